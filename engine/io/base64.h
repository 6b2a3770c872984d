// Base64 (standard alphabet, with padding) encoding and strict decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Encodes bytes with the standard alphabet (A-Z a-z 0-9 + /) and '=' padding to a multiple of 4.
[[nodiscard]] std::string base64_encode(std::string_view bytes);
[[nodiscard]] std::string base64_encode(std::span<const uint8_t> bytes);

/// Decodes the canonical form only: length a multiple of 4, no white space, characters of the standard
/// alphabet, at most two '=' and only at the end, and zero bits in the unused part of the last character
/// (so every byte string has exactly one accepted encoding). Anything else gives nothing.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);
[[nodiscard]] std::optional<std::vector<uint8_t>> base64_decode_bytes(std::string_view text);

}  // namespace engine
