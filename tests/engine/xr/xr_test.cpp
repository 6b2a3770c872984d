// Tests for the XR server: simulated controllers (poses, edges, pulses), body tracker, OpenXR without
// runtime.
#include "engine/xr/xr_server.h"

#include "engine/scene/viewport.h"
#include "engine/xr/openxr_interface.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace engine {
namespace {

// Drives the XR server through a simulated interface and checks what the scene nodes, their
// signals and the main view make of it. The fixture builds a rig with one origin and a controller
// node per hand. A test scripts state on `sim`, steps frames so the server carries it to the
// nodes, then reads the nodes or the signal recorders. Haptic pulses run the other way, from node
// to interface, and are checked without a frame step. The last test leaves the rig aside and
// registers a real OpenXR interface that finds no runtime.
class XRRigTest : public ::testing::Test
{
protected:
    // Both controllers end up connected but without a pose, so a test starts with inactive nodes
    // and has to report a pose itself.
    XRRigTest()
    {
        // The server takes ownership, so `sim` is a borrowed pointer. The cast is sound because
        // the object was created as this type in the same call.
        sim = static_cast<SimulatedXRInterface*>(
            server.add_interface(std::make_unique<SimulatedXRInterface>()));
        sim->initialize();
        origin = harness.root()->create_child<XROrigin3D>("XROrigin3D");
        left = origin->create_child<XRController3D>("LeftHand", "left_hand");
        right = origin->create_child<XRController3D>("RightHand", "right_hand");
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
    }

    // Must stay declared before `server`, whose initialiser already uses the tree; members are
    // initialised in declaration order.
    test::TreeHarness harness;
    XRServer& server = XRServer::of(harness.tree());
    SimulatedXRInterface* sim = nullptr;
    // The tree owns these nodes. A test that frees them must not use the pointers afterwards.
    XROrigin3D* origin = nullptr;
    XRController3D* left = nullptr;
    XRController3D* right = nullptr;
};

TEST_F(XRRigTest, ControllersFollowTheirPoseInTheOriginsSpace)
{
    // Moving the origin separates the two spaces: x = 10 + 0.2 gives 10.2 globally, while the
    // local position stays 0.2.
    origin->set_position({10.0, 0.0, 0.0});
    sim->set_pose("right_hand", "aim", Transform3D{Basis{}, {0.2, 1.3, -0.4}});
    sim->set_pose("right_hand", "grip", Transform3D{Basis{}, {0.2, 1.2, -0.3}});
    // The third argument picks the pose, so two nodes can share one tracker. `right` was created
    // without it and follows "aim".
    auto* grip = origin->create_child<XRController3D>("RightGrip", "right_hand", "grip");
    EXPECT_FALSE(right->get_is_active());

    harness.step_frames(1);

    EXPECT_TRUE(right->get_is_active());
    EXPECT_TRUE(right->get_has_tracking_data());
    EXPECT_EQ(right->global_position(), (Vector3{10.2, 1.3, -0.4}));
    EXPECT_EQ(grip->position(), (Vector3{0.2, 1.2, -0.3}));
    EXPECT_FALSE(left->get_is_active());  // connected, but no pose reported yet

    // Lost tracking keeps the last transform.
    test::SignalRecorder<bool> tracking(right->tracking_changed);
    // The trailing false marks tracking as lost. The far-off position (5, 5, 5) would show up at
    // once if the node still applied it.
    sim->set_pose("right_hand", "aim", Transform3D{Basis{}, {5.0, 5.0, 5.0}}, false);
    harness.step_frames(1);
    // Losing tracking is not a disconnect: the controller stays active, and just the tracking flag
    // drops, with a single signal.
    EXPECT_TRUE(right->get_is_active());
    EXPECT_FALSE(right->get_has_tracking_data());
    EXPECT_EQ(right->position(), (Vector3{0.2, 1.3, -0.4}));
    ASSERT_EQ(tracking.count(), 1u);
    EXPECT_FALSE(std::get<0>(tracking.last()));
}

struct EdgeCase
{
    // Becomes the suffix of the generated test name, so it has to be unique and limited to
    // letters, digits and underscores.
    const char* name;
    std::vector<bool> frames;  ///< the scripted state of "trigger_click" per frame
    // Signal counts expected over the whole sequence, not per frame.
    size_t presses;
    size_t releases;
};

class XRButtonEdgeTest : public XRRigTest, public ::testing::WithParamInterface<EdgeCase>
{
};

TEST_P(XRButtonEdgeTest, SignalsFireOnEdgesOnly)
{
    const EdgeCase& c = GetParam();
    test::SignalRecorder<const std::string&> pressed(right->button_pressed);
    test::SignalRecorder<const std::string&> released(right->button_released);
    // The left hand is never touched, so a signal here would mean that events leak between
    // trackers.
    test::SignalRecorder<const std::string&> left_pressed(left->button_pressed);
    for (bool down : c.frames)
    {
        sim->set_button("right_hand", "trigger_click", down);
        // One step per scripted value lets every change be seen as its own edge.
        harness.step_frames(1);
        // The query reports the current level and stays true while the button is held, unlike the
        // signals.
        EXPECT_EQ(right->is_button_pressed("trigger_click"), down);
    }
    EXPECT_EQ(pressed.count(), c.presses);
    EXPECT_EQ(released.count(), c.releases);
    EXPECT_EQ(left_pressed.count(), 0u);
    // NeverPressed records nothing, so there is no last entry to read.
    if (!pressed.empty())
    {
        EXPECT_EQ(std::get<0>(pressed.last()), "trigger_click");
    }
}

// An edge is a change from the previous frame, with "not pressed" before the first. TwoTaps {true,
// false, true, false} presses in frames 1 and 3 and releases in 2 and 4, giving 2 and 2.
// HeldDownIsOnePress ends while still down, hence no release.
const EdgeCase EDGE_CASES[] = {
    {"HeldDownIsOnePress", {true, true, true}, 1, 0},
    {"TapPressesAndReleases", {true, false}, 1, 1},
    {"TwoTaps", {true, false, true, false}, 2, 2},
    {"NeverPressed", {false, false}, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Edges, XRButtonEdgeTest, ::testing::ValuesIn(EDGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRRigTest, AnalogInputsAndSticksAreReadAndSignalled)
{
    test::SignalRecorder<const std::string&, double> floats(left->input_float_changed);
    test::SignalRecorder<const std::string&, Vector2> sticks(left->input_vector2_changed);
    sim->set_float("left_hand", "trigger", 0.75);
    sim->set_float("left_hand", "grip", 0.25);
    sim->set_vector2("left_hand", "primary", {0.5, -1.0});
    harness.step_frames(1);

    EXPECT_DOUBLE_EQ(left->get_float("trigger"), 0.75);
    EXPECT_DOUBLE_EQ(left->get_float("grip"), 0.25);
    EXPECT_EQ(left->get_vector2("primary"), (Vector2{0.5, -1.0}));
    EXPECT_DOUBLE_EQ(right->get_float("trigger"), 0.0);
    // One signal per changed input: "trigger" and "grip" make two, the single stick makes one.
    EXPECT_EQ(floats.count(), 2u);
    EXPECT_EQ(sticks.count(), 1u);

    // A disconnect releases what was held and zeroes the sticks.
    sim->set_button("left_hand", "grip_click", true);
    // The press has to reach the node in a frame of its own; otherwise the disconnect would find
    // nothing held to release.
    harness.step_frames(1);
    test::SignalRecorder<const std::string&> released(left->button_released);
    sim->set_controller_connected("left_hand", false);
    harness.step_frames(1);
    EXPECT_EQ(released.count(), 1u);
    EXPECT_FALSE(left->is_button_pressed("grip_click"));
    EXPECT_EQ(left->get_vector2("primary"), (Vector2{}));
}

TEST_F(XRRigTest, HapticPulsesAreRecordedWithEveryParameter)
{
    // The arguments after the action are frequency, amplitude, duration and delay.
    right->trigger_haptic_pulse("haptic", 0.0, 0.8, 0.07, 0.0);
    // Amplitude 1.5 is recorded as 1.0 and delay -1.0 as 0.0.
    left->trigger_haptic_pulse("haptic", 0.0, 1.5, 0.25, -1.0);  // clamped into range

    ASSERT_EQ(sim->pulses().size(), 2u);
    const XRHapticPulse& a = sim->pulses()[0];
    EXPECT_EQ(a.tracker, "right_hand");
    EXPECT_EQ(a.action, "haptic");
    EXPECT_DOUBLE_EQ(a.frequency_hz, 0.0);
    EXPECT_DOUBLE_EQ(a.amplitude, 0.8);
    EXPECT_DOUBLE_EQ(a.duration_s, 0.07);
    EXPECT_DOUBLE_EQ(a.delay_s, 0.0);
    EXPECT_EQ(sim->pulses()[1].tracker, "left_hand");
    EXPECT_DOUBLE_EQ(sim->pulses()[1].amplitude, 1.0);
    EXPECT_DOUBLE_EQ(sim->pulses()[1].delay_s, 0.0);

    // Non-finite values never reach the runtime.
    sim->clear_pulses();
    // A NaN amplitude or an infinite duration drops the whole pulse instead of being clamped like
    // the values above.
    right->trigger_haptic_pulse("haptic", 0.0, std::nan(""), 0.1, 0.0);
    right->trigger_haptic_pulse("haptic", 0.0, 0.5, std::numeric_limits<double>::infinity(), 0.0);
    EXPECT_TRUE(sim->pulses().empty());

    // Without an initialised interface nothing is sent; a detached controller sends nothing either.
    sim->clear_pulses();
    // `detached` holds ownership, which keeps `left` alive outside the tree for the next call.
    // Ignoring the return value would destroy the node.
    auto detached = origin->remove_child(left);
    left->trigger_haptic_pulse("haptic", 0.0, 0.5, 0.1, 0.0);
    sim->uninitialize();
    // `right` is still in the tree, so here the uninitialised interface alone has to stop the
    // pulse.
    right->trigger_haptic_pulse("haptic", 0.0, 0.5, 0.1, 0.0);
    EXPECT_TRUE(sim->pulses().empty());
}

/// The handler of the first controller on the right hand frees the whole rig, its own node included; the
/// second node on the same tracker must not be called and nothing may touch the freed nodes.
TEST_F(XRRigTest, ButtonHandlerMayFreeTheRig)
{
    auto* grip = origin->create_child<XRController3D>("RightGrip", "right_hand", "grip");
    test::SignalRecorder<const std::string&> grip_pressed(grip->button_pressed);
    int calls = 0;
    right->button_pressed.connect(right, [&](const std::string&) {
        ++calls;
        // Deleting the origin also destroys `left`, `right` and `grip`, and with them the signal
        // that is being emitted at this moment.
        delete harness.root()->remove_child(origin).release();
    });
    sim->set_button("right_hand", "grip_click", true);
    sim->set_pose("right_hand", "aim", Transform3D{});

    // The second frame shows that the server also copes with the freed nodes after the update in
    // which they vanished.
    harness.step_frames(2);

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(grip_pressed.count(), 0u);
    EXPECT_EQ(harness.root()->get_child_count(), 0);
}

TEST_F(XRRigTest, TrackingHandlerMayFreeTheController)
{
    // Frees just this node, in the middle of the pose update; `left` must still get its own pose
    // in the same frame.
    right->tracking_changed.connect(right, [&](bool) { delete origin->remove_child(right).release(); });
    sim->set_pose("right_hand", "aim", Transform3D{});
    sim->set_pose("left_hand", "aim", Transform3D{Basis{}, {1.0, 0.0, 0.0}});
    harness.step_frames(1);
    EXPECT_EQ(origin->get_child_count(), 1);
    EXPECT_EQ(left->position(), (Vector3{1.0, 0.0, 0.0}));
}

TEST_F(XRRigTest, BodyTrackerReportsJointsAndFlags)
{
    EXPECT_EQ(server.get_body_tracker(XRServer::BODY_TRACKER_NAME), nullptr);
    sim->set_body_tracker_present(true);
    sim->set_body_tracking_data(true);
    // Valid without the tracked bits. The two flags together have the value 3, which is compared
    // as a number below.
    const uint32_t valid_only = XRBodyTracker::POSITION_VALID | XRBodyTracker::ORIENTATION_VALID;
    sim->set_body_joint(XRBodyTracker::Joint::LEFT_LOWER_ARM, Transform3D{Basis{}, {-0.3, 1.3, 0.0}},
                        valid_only);
    harness.step_frames(1);

    // Looked up by its literal path, so a change to the value of BODY_TRACKER_NAME makes this test
    // fail.
    auto body = server.get_body_tracker("/user/body_tracker");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->has_tracking_data());
    EXPECT_EQ(body->get_joint_transform(XRBodyTracker::Joint::LEFT_LOWER_ARM).origin,
              (Vector3{-0.3, 1.3, 0.0}));
    EXPECT_EQ(body->get_joint_flags(XRBodyTracker::Joint::LEFT_LOWER_ARM), 3u);
    // A joint that was never reported carries no flags, even though the tracker itself has data.
    EXPECT_EQ(body->get_joint_flags(XRBodyTracker::Joint::RIGHT_HAND), 0u);

    sim->set_body_tracker_present(false);
    harness.step_frames(1);
    EXPECT_EQ(server.get_body_tracker(XRServer::BODY_TRACKER_NAME), nullptr);
}

TEST_F(XRRigTest, DisplaySettingsAndThePrimaryInterface)
{
    EXPECT_EQ(server.primary_interface(), sim);
    EXPECT_TRUE(server.renders_to_xr());
    EXPECT_EQ(sim->get_available_display_refresh_rates(), (std::vector<double>{72.0, 80.0, 90.0, 120.0}));
    EXPECT_TRUE(sim->set_display_refresh_rate(90.0));
    // 75 is not in the list of rates, so it is refused and the earlier 90 stays in force.
    EXPECT_FALSE(sim->set_display_refresh_rate(75.0));
    EXPECT_DOUBLE_EQ(sim->get_display_refresh_rate(), 90.0);
    sim->set_render_target_size_multiplier(1.5);
    EXPECT_DOUBLE_EQ(sim->get_render_target_size_multiplier(), 1.5);
    // Levels above the highest are clamped: 7 becomes 3.
    sim->set_foveation_level(7);
    EXPECT_EQ(sim->get_foveation_level(), 3);
    sim->set_foveation_support(true, false);
    EXPECT_FALSE(sim->supports_foveation());

    // Uninitialising ends rendering to XR and empties the rate list, but the interface stays
    // registered and can still be found by name.
    sim->uninitialize();
    EXPECT_FALSE(server.renders_to_xr());
    EXPECT_TRUE(sim->get_available_display_refresh_rates().empty());
    EXPECT_EQ(server.find_interface("Simulated"), sim);
    EXPECT_EQ(server.find_interface("OpenXR"), nullptr);
}

TEST_F(XRRigTest, HeadCameraFollowsTheHeadAndTheMainViewFollowsTheXRState)
{
    auto* camera = origin->create_child<XRCamera3D>("XRCamera3D");
    origin->set_position({0.0, 0.0, 5.0});
    sim->set_head_transform(Transform3D{Basis{}, {0.0, 1.7, 0.0}});
    harness.step_frames(1);
    // Head height 1.7 plus the origin's z of 5.
    EXPECT_EQ(camera->global_position(), (Vector3{0.0, 1.7, 5.0}));
    EXPECT_TRUE(camera->is_current());
    MainViewport& view = harness.tree().extension<MainViewport>();
    EXPECT_TRUE(view.use_xr());

    sim->set_head_transform(Transform3D{Basis{}, {0.0, 0.4, 0.0}}, false);  // lost: stays put
    harness.step_frames(1);
    EXPECT_EQ(camera->position(), (Vector3{0.0, 1.7, 0.0}));
    sim->uninitialize();
    // The main view picks up the changed XR state during a frame, so the step is needed before the
    // check.
    harness.step_frames(1);
    EXPECT_FALSE(view.use_xr());
}

TEST_F(XRRigTest, AnInputOnlyInterfaceDrivesTrackersButNeverTheView)
{
    // The desktop's mouse and keyboard: controllers and the head camera move, the picture stays in the
    // window, and there is no display to tune and nothing to vibrate.
    auto* camera = origin->create_child<XRCamera3D>("XRCamera3D");
    // The fixture has already started the interface as a display, so it is shut down before the
    // mode changes and then started again.
    sim->uninitialize();
    sim->set_input_only(true);
    sim->initialize();
    test::SignalRecorder<const std::string&> pressed(right->button_pressed);
    sim->set_head_transform(Transform3D{Basis{}, {0.0, 1.6, 0.0}});
    sim->set_pose("right_hand", "aim", Transform3D{Basis{}, {0.2, 1.3, -0.4}});
    sim->set_button("right_hand", "trigger_click", true);
    harness.step_frames(2);
    EXPECT_EQ(camera->position(), (Vector3{0.0, 1.6, 0.0}));
    EXPECT_EQ(right->position(), (Vector3{0.2, 1.3, -0.4}));
    // The button stays down for both frames and still counts as one press.
    EXPECT_EQ(pressed.count(), 1U);
    EXPECT_FALSE(server.renders_to_xr());
    // The interface is initialised, yet an input-only one does not count as primary.
    EXPECT_EQ(server.primary_interface(), nullptr);
    EXPECT_FALSE(harness.tree().extension<MainViewport>().use_xr());
    EXPECT_TRUE(sim->get_available_display_refresh_rates().empty());
    EXPECT_FALSE(sim->set_display_refresh_rate(90.0));
    // Tried through the server and directly on the interface, because both routes must record
    // nothing.
    server.trigger_haptic_pulse("haptic", "right_hand", 0.0, 1.0, 0.1, 0.0);
    sim->trigger_haptic_pulse("haptic", "right_hand", 0.0, 1.0, 0.1, 0.0);
    EXPECT_TRUE(sim->pulses().empty());
}

TEST(OpenXRInterfaceTest, WithoutRuntimeItStaysCleanlyUninitialised)
{
    // Point the loader at a runtime manifest that does not exist, whatever this machine has installed.
    ::setenv("XR_RUNTIME_JSON", "/nonexistent/veltrane_no_runtime.json", 1);
    test::TreeHarness harness;
    XRServer& server = XRServer::of(harness.tree());
    auto* openxr = server.add_interface(std::make_unique<OpenXRInterface>());
    // Must exist before the first initialize() so that the message is captured.
    test::LogCapture log;

    EXPECT_FALSE(openxr->initialize());
    EXPECT_FALSE(openxr->initialize());  // a retry fails the same way

    EXPECT_FALSE(openxr->is_initialized());
    // A failed start leaves the interface registered, but it does not become primary.
    EXPECT_EQ(server.find_interface("OpenXR"), openxr);
    EXPECT_EQ(server.primary_interface(), nullptr);
    EXPECT_TRUE(openxr->get_available_display_refresh_rates().empty());
    EXPECT_FALSE(openxr->set_display_refresh_rate(72.0));
    // Matches the logged text word for word; rewording the message breaks this test.
    EXPECT_TRUE(log.contains("OpenXRInterface: Keine OpenXR-Laufzeit verfügbar"));
    // Frames must run with the dead interface registered, and uninitialize() must tolerate one
    // that never started.
    harness.step_frames(2);
    openxr->uninitialize();
    ::unsetenv("XR_RUNTIME_JSON");
}

}  // namespace
}  // namespace engine
