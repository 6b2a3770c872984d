// Tests for the stand-alone XR start scene: its start lines, the headset output and the turning cube.
#include "game/player/start_xr.h"

#include "engine/core/scene_tree.h"
#include "engine/core/variant.h"
#include "engine/scene/viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

// Each case gets a fresh TreeHarness, so neither the registered interface nor the viewport flag
// can leak from one case into the next. The interface is added, given its rates and initialised
// before change_scene, because the start line is expected after a single frame. The first case
// offers 72, 120 and 90 out of order, so taking the first or the last entry instead of the maximum
// would fail.
TEST(StartXrTest, LogsTheStartAndTakesTheHighestRefreshRate)
{
    struct Case
    {
        const char* name;
        bool registered;
        bool initialised;
        std::vector<double> rates;
        const char* line;  ///< null: "XR_OK" with the rate the runtime already runs at
        bool use_xr;
    };
    const Case cases[] = {
        {"initialised", true, true, {72.0, 120.0, 90.0}, "XR_OK: OpenXR initialized, refresh=120.0", true},
        {"no_rates", true, true, {}, nullptr, true},
        {"not_initialised", true, false, {72.0}, "XR_FAIL: OpenXR not initialized", false},
        {"no_interface", false, false, {}, "XR_FAIL: OpenXR not initialized", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine::test::TreeHarness h;
        if (c.registered)
        {
            // The unique_ptr hands ownership to the server and the raw pointer is kept for setup
            // alone. The downcast holds because the object passed in is a SimulatedXRInterface.
            auto* xr =
                static_cast<engine::SimulatedXRInterface*>(engine::XRServer::of(h.tree()).add_interface(
                    std::make_unique<engine::SimulatedXRInterface>("OpenXR")));
            xr->set_available_display_refresh_rates(c.rates);
            if (c.initialised)
            {
                xr->initialize();
            }
        }
        std::string line = c.line != nullptr ? c.line : "";
        if (c.line == nullptr)
        {
            // With no rates on offer the expected number is read from the interface instead of
            // being written down, and Variant turns it into text. It is read before the scene
            // runs, so it is the untouched rate.
            const double rate =
                engine::XRServer::of(h.tree()).find_interface("OpenXR")->get_display_refresh_rate();
            line = "XR_OK: OpenXR initialized, refresh=" + engine::Variant(rate).to_text();
        }
        StartXr::register_scene(h.tree().scene_registry());
        // The capture starts before the scene change, so a line logged while the scene is entered
        // counts too.
        engine::test::LogCapture log;
        ASSERT_TRUE(h.tree().change_scene(StartXr::SCENE_PATH));
        h.step_frames(1);
        // The whole list is compared, so a second info line fails the case just as a wrong text
        // does.
        EXPECT_EQ(log.infos(), std::vector<std::string>{line});
        EXPECT_EQ(h.tree().extension<engine::MainViewport>().use_xr(), c.use_xr);
    }
}

TEST(StartXrTest, TurnsItsCubeAboutTheVerticalAxis)
{
    engine::test::TreeHarness h;
    engine::test::LogCapture log;
    StartXr::register_scene(h.tree().scene_registry());
    ASSERT_TRUE(h.tree().change_scene(StartXr::SCENE_PATH));
    h.step_frames(1);
    auto* cube = h.tree().current_scene()->find_child<engine::Node3D>("Cube");
    ASSERT_NE(cube, nullptr);
    // Read after the first frame, so whatever that frame already turned drops out of the
    // difference.
    const double before = cube->rotation().y;
    h.step(1.0);
    // One second turns the cube by 0.5. The tolerance leaves room for rounding, while x has to
    // stay at zero.
    EXPECT_NEAR(cube->rotation().y - before, 0.5, 1e-9);
    EXPECT_NEAR(cube->rotation().x, 0.0, 1e-12);

    // Without a cube the scene just runs.
    cube->queue_free();
    // queue_free defers the removal, so frames must pass before the lookup. These frames also run
    // the scene without its cube. The pointer must not be used from here on, hence the search by
    // name.
    h.step_frames(2);
    EXPECT_EQ(h.tree().current_scene()->find_child("Cube"), nullptr);
}

}  // namespace
}  // namespace game
