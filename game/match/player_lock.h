// PlayerLock: whether the local player may act now (move, fire, throw, send poses).
#pragma once

namespace engine {
class Node;
}

namespace game {

/// The single question movement, weapons, grenades and the pose sender ask before the player acts. No state.
class PlayerLock
{
public:
    /// False when `node` is null or outside a tree, or when the tree has no `MatchState` service; otherwise
    /// `MatchState::player_locked()`.
    [[nodiscard]] static bool active(const engine::Node* node);
};

}  // namespace game
