// Which connection of the tree's default root is an acknowledged match link.
#include "game/net/match_link.h"

#include "engine/net/multiplayer_root.h"

namespace game {

// Holds one acknowledged peer by weak reference and compares it, on each query, with whatever the
// default root carries now, so a replaced or destroyed connection stops counting without a call to
// forget().
MatchLink::MatchLink(engine::SceneTree& tree)
    : _tree(tree)
{
}

void MatchLink::acknowledge(const std::shared_ptr<engine::NetPeer>& peer)
{
    _acknowledged = peer;
}

void MatchLink::forget(const engine::NetPeer* peer)
{
    if (peer == nullptr || _acknowledged.lock().get() == peer)
    {
        _acknowledged.reset();
    }
}

bool MatchLink::is_up() const
{
    const std::shared_ptr<engine::NetPeer> acknowledged = _acknowledged.lock();
    // Checked first because two null peers would compare equal below, and the status call would
    // then dereference null.
    if (acknowledged == nullptr)
    {
        return false;
    }
    const engine::MultiplayerRoot& root = _tree.extension<engine::TreeMultiplayer>().default_root();
    return root.peer() == acknowledged &&
           acknowledged->connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
}

}  // namespace game
