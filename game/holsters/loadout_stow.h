// LoadoutStow: clears every weapon in play and stows the two loadout weapons into the holsters.
#pragma once

namespace engine {
class SceneTree;
}

namespace game {

/// Static operations on a tree; each does nothing without one. Main thread only.
class LoadoutStow
{
public:
    /// Frees every dropped body (with its weapon), clears every owner and holster, frees every weapon node
    /// and restocks the weapon walls. Frees take effect at the end of the frame.
    static void clear(engine::SceneTree& tree);
    /// Re-reads the loadout, picks the holsters and the right hand's owners and stows the primary into
    /// [back, right hip, left hip] and the secondary into [right hip, left hip, back]; then marks both belt
    /// holsters taken.
    static void stow_loadout(engine::SceneTree& tree);
    /// `clear` now, `stow_loadout` one frame later. Two restarts in one frame clear twice and stow twice; the
    /// second stow finds both owners carrying and adds nothing.
    static void restart(engine::SceneTree& tree);
};

}  // namespace game
