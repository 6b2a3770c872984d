// MatchLink: which connection of the tree's default root is an acknowledged match link.
#pragma once

#include "engine/core/scene_tree.h"

#include <memory>

namespace engine {
class NetPeer;
}

namespace game {

/// The connection a join service has had acknowledged by its match server (`join_ack` true). Combat
/// messages count only while it is the transport of the tree's default root and reports connected: a
/// server that never acknowledged the join, or the party master on the same root, drives no match. A tree
/// extension, so the join service and `CombatNet` meet without looking each other up.
class MatchLink : public engine::TreeExtension
{
public:
    explicit MatchLink(engine::SceneTree& tree);

    /// `peer` is the acknowledged match link from now on (replacing any earlier one).
    void acknowledge(const std::shared_ptr<engine::NetPeer>& peer);
    /// Forgets the acknowledged link when it is `peer` (any when null).
    void forget(const engine::NetPeer* peer = nullptr);
    /// The acknowledged link is the default root's transport and connected.
    [[nodiscard]] bool is_up() const;

private:
    engine::SceneTree& _tree;
    std::weak_ptr<engine::NetPeer> _acknowledged;
};

}  // namespace game
