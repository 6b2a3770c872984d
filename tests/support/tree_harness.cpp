// TreeHarness: fixed-step driving of a SceneTree on a virtual clock.
#include "tests/support/tree_harness.h"

#include <algorithm>
#include <cmath>

namespace engine::test {
namespace {

/// Leftovers below this are rounding noise of the caller's arithmetic, not a frame.
constexpr double MIN_FRAME_S = 1e-9;

}  // namespace

TreeHarness::TreeHarness(double frame_s)
    : _frame_s(frame_s > 0.0 ? frame_s : DEFAULT_FRAME_S)
{
}

void TreeHarness::step(double seconds)
{
    // A non-finite span would never be used up.
    while (std::isfinite(seconds) && seconds > MIN_FRAME_S)
    {
        // A remainder within rounding of a full frame is that frame, so step(0.5) is exactly 30 frames.
        double delta = std::min(seconds, _frame_s);
        if (seconds - delta < MIN_FRAME_S)
        {
            delta = seconds;
        }
        step_once(delta);
        seconds -= delta;
    }
}

void TreeHarness::step_frames(int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        step_once(_frame_s);
    }
}

void TreeHarness::step_once(double delta)
{
    _clock.advance(delta);
    _tree.step(delta);
}

}  // namespace engine::test
