// TreeHarness: a headless SceneTree on a virtual clock, stepped at a fixed frame time by tests.
#pragma once

#include "engine/core/clock.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"

namespace engine::test {

/// Owns a VirtualClock and a SceneTree on it. Each frame advances the clock by its delta before the tree runs
/// it.
class TreeHarness
{
public:
    static constexpr double DEFAULT_FRAME_S = 1.0 / 60.0;

    explicit TreeHarness(double frame_s = DEFAULT_FRAME_S);

    /// Runs frames of the frame time until `seconds` are used up; the last frame may be shorter.
    void step(double seconds);
    /// Runs `frames` frames of the frame time.
    void step_frames(int frames);
    /// Runs exactly one frame of `delta` seconds.
    void step_once(double delta);

    [[nodiscard]] SceneTree& tree() { return _tree; }
    [[nodiscard]] Node* root() { return _tree.root(); }
    [[nodiscard]] VirtualClock& clock() { return _clock; }
    [[nodiscard]] double frame_time() const { return _frame_s; }

private:
    double _frame_s;
    VirtualClock _clock;
    SceneTree _tree{_clock};
};

}  // namespace engine::test
