// MapNet: the map messages of the match link (map info and numbered chunks of the map file).
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/net/remote_method.h"

#include <cstdint>
#include <string>

namespace game {

/// The map message node, mounted by its join service directly under the root as "MapNet" while a match
/// connection is open. Calls follow the match link's rules (receiving end only, channel 0, server-to-client
/// methods only from peer 1 with the declared types); the sends go to peer 1 with no check of the
/// connection.
class MapNet : public engine::Node, public engine::RemoteReceiver
{
public:
    static constexpr const char* NODE_NAME = "MapNet";

    explicit MapNet(std::string_view name = NODE_NAME);

    [[nodiscard]] const engine::RemoteMethodTable& remote_methods() const override;

    /// s_map_info(info): the map info record (kind, name, sha256, size, chunks), unchecked.
    engine::Signal<const engine::Dictionary&> map_info_received;
    /// s_map_chunk(sha, index, data): one piece of a map file; empty data is the server's refusal.
    engine::Signal<const std::string&, int64_t, const engine::PackedByteArray&> map_chunk_received;

    void send_info_request();
    void send_chunk_request(const std::string& sha, int64_t index);

    // --- remote methods ---
    void c_map_info_request();
    void c_map_chunk_request(const std::string& sha, int64_t index);
    void s_map_info(const engine::Dictionary& info);
    void s_map_chunk(const std::string& sha, int64_t index, const engine::PackedByteArray& data);
};

}  // namespace game
