// WireCodec: the tagged binary form of Variants and of remote-call packets, with a bounded decoder.
#pragma once

#include "engine/core/variant.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// How a packet travels. The numbers are on the wire.
enum class TransferMode : uint8_t
{
    RELIABLE = 0,            ///< delivered once and in order
    UNRELIABLE = 1,          ///< may be lost or arrive out of order
    ORDERED_UNRELIABLE = 2,  ///< may be lost; one older than an already delivered one is dropped
};

/// Bounds every decoder enforces. Anything larger is refused before memory is reserved for it.
struct WireLimits
{
    /// Largest packet accepted or sent. Map chunks are sized by the server, so this is generous.
    static constexpr size_t MAX_PACKET_BYTES = 4u * 1024u * 1024u;
    /// Deepest nesting of Arrays and Dictionaries (a top-level value is depth 1).
    static constexpr int MAX_DEPTH = 64;
    /// Values inside Arrays and Dictionaries plus strings inside packed string arrays, per packet; bounds
    /// how much memory a small packet can make the decoder allocate.
    static constexpr size_t MAX_ELEMENTS = 100000;
    /// Dictionary entries per packet, all dictionaries together: no record a peer sends comes near it,
    /// and it bounds the index work a packet can cause whatever its keys.
    static constexpr size_t MAX_DICTIONARY_ENTRIES = 16384;
    static constexpr size_t MAX_PATH_BYTES = 1024;
    static constexpr size_t MAX_METHOD_BYTES = 255;
    static constexpr size_t MAX_ARGS = 255;
};

/// First byte of every packet.
enum class PacketKind : uint8_t
{
    CALL = 1,
    HANDSHAKE_ASSIGN = 2,  ///< server to client: protocol version and the client's unique id
    HANDSHAKE_ACK = 3,     ///< client to server: protocol version
};

/// Version carried in both handshake packets; a peer speaking another version is disconnected.
inline constexpr uint32_t WIRE_PROTOCOL_VERSION = 1;

/// Outcome of a decode; `message` is a German text for the warning of the receiver.
struct WireDecodeResult
{
    bool ok = false;
    std::string message;
};

/// A decoded remote call.
struct WireCall
{
    TransferMode mode = TransferMode::RELIABLE;
    uint32_t sequence = 0;  ///< only for ORDERED_UNRELIABLE
    std::string path;       ///< node path relative to the multiplayer root
    std::string method;
    std::vector<Variant> args;
};

/// Appends the tagged form of `value` (see docs/wire-format.md).
void wire_encode_variant(const Variant& value, std::vector<uint8_t>& out);

/// Decodes exactly one value that fills all of `bytes`. Never trusts a length: every count is checked against
/// the bytes left and the limits before anything is allocated. Returns nil when not ok.
[[nodiscard]] Variant wire_decode_variant(std::span<const uint8_t> bytes, WireDecodeResult& result);

/// Writes a whole call packet into `out` (cleared first).
void wire_encode_call(TransferMode mode, uint32_t sequence, std::string_view path, std::string_view method,
                      std::span<const Variant> args, std::vector<uint8_t>& out);

/// Decodes a call packet (kind byte included). Trailing bytes, bad tags, bad UTF-8, lengths beyond the
/// packet and the limits above all make it fail.
[[nodiscard]] WireDecodeResult wire_decode_call(std::span<const uint8_t> packet, WireCall& call);

}  // namespace engine
