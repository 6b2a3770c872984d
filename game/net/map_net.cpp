// The map messages of the match link.
#include "game/net/map_net.h"

#include "engine/net/multiplayer_root.h"

namespace game {

using engine::RpcPermission;
using engine::SERVER_PEER_ID;
using engine::TransferMode;

// Carries the map info and chunk messages over the match link. The two sends address the server
// peer, and the two s_ handlers hand what arrives straight to their signals, so checking it is the
// listener's job. The c_ handlers have empty bodies: a request that arrives at this end does
// nothing.
MapNet::MapNet(std::string_view name)
    : Node(name)
{
}

const engine::RemoteMethodTable& MapNet::remote_methods() const
{
    constexpr auto RELIABLE = TransferMode::RELIABLE;
    // Built on the first call and shared by all instances: it holds member pointers, not objects.
    static const engine::RemoteMethodTable table =
        engine::RemoteMethodTable()
            .method("c_map_info_request", RpcPermission::ANY_PEER, RELIABLE, 0, &MapNet::c_map_info_request)
            .method("c_map_chunk_request", RpcPermission::ANY_PEER, RELIABLE, 0, &MapNet::c_map_chunk_request)
            .method("s_map_info", RpcPermission::SERVER_ONLY, RELIABLE, 0, &MapNet::s_map_info)
            .method("s_map_chunk", RpcPermission::SERVER_ONLY, RELIABLE, 0, &MapNet::s_map_chunk);
    return table;
}

void MapNet::send_info_request()
{
    engine::rpc_id(this, SERVER_PEER_ID, "c_map_info_request");
}

void MapNet::send_chunk_request(const std::string& sha, int64_t index)
{
    engine::rpc_id(this, SERVER_PEER_ID, "c_map_chunk_request", sha, index);
}

void MapNet::c_map_info_request()
{
}
void MapNet::c_map_chunk_request(const std::string&, int64_t)
{
}

void MapNet::s_map_info(const engine::Dictionary& info)
{
    map_info_received.emit(info);
}

void MapNet::s_map_chunk(const std::string& sha, int64_t index, const engine::PackedByteArray& data)
{
    map_chunk_received.emit(sha, index, data);
}

}  // namespace game
