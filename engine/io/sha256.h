// SHA-256 digests: one-shot helpers and an incremental hasher.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace engine {

using Sha256Digest = std::array<uint8_t, 32>;

/// Incremental SHA-256: update() any number of times, then finish(). finish() also resets the hasher so
/// it can start a new message.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view data);
    void update(std::span<const uint8_t> data);
    [[nodiscard]] Sha256Digest finish();
    /// finish() as 64 lower-case hex characters.
    [[nodiscard]] std::string finish_hex();
    /// Drops what was hashed so far.
    void reset();

private:
    struct State;
    std::unique_ptr<State> _state;
};

[[nodiscard]] Sha256Digest sha256_bytes(std::string_view data);
/// The digest as 64 lower-case hex characters.
[[nodiscard]] std::string sha256_hex(std::string_view data);
/// Lower-case hex of any byte sequence (digests, ids).
[[nodiscard]] std::string to_hex(std::span<const uint8_t> bytes);

}  // namespace engine
