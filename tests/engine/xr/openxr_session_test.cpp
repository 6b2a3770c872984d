// OpenXRInterface against the project's scripted test runtime (loaded by the OpenXR loader through its
// manifest): session, refresh rates, submitted stereo frames, controller input, haptics, focus and loss,
// and the ways initialisation fails. (Without any runtime: xr_test.cpp.)
#include "engine/xr/openxr_interface.h"

#include "engine/gles/gles_render_device.h"
#include "engine/gles/gles_xr_binding.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"
#include "tests/support/xr_test_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Debian's OpenXR loader 1.0.20 keeps a dispatch table of every instance it created after xrDestroyInstance:
// its own allocation, freed by nobody, not anything of ours.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer looks this function up by its exact name, which is why it has C linkage. The
    // pattern hides any leak whose allocation stack passes through the loader library, so handles
    // left open are caught by the runtime's alive counters in the tests instead.
    return "leak:libopenxr_loader.so\n";
}

namespace engine {
namespace {

using Command = test::XrTestRuntimeState::Command;

// Counts lines, not occurrences: a line that holds the text twice adds one. An empty text matches
// each line.
size_t count_containing(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
    {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

// Joins the scripted runtime, an offscreen GLES device and a scene tree with origin, camera and
// right controller. Each test gets a fresh set. The session is not started here, so a test can
// first script extensions, failures or sizes and then call initialize itself.
class OpenXRSessionTest : public ::testing::Test
{
protected:
    // A failed assertion or a skip returns at once and leaves the pointers below null. GoogleTest
    // then does not run the test body, so the tests can use them unchecked.
    void SetUp() override
    {
        ASSERT_TRUE(runtime.ok()) << runtime.error();
        GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        harness.tree().extension<RenderSync>().set_device(device);
        // The server takes ownership of the interface. The raw pointer kept here is only for
        // access and is valid as long as the tree lives.
        openxr = static_cast<OpenXRInterface*>(server().add_interface(std::make_unique<OpenXRInterface>()));
        // The binding ties the session to the same device that RenderSync draws with, and is set
        // before any test calls initialize.
        openxr->set_graphics_binding(make_xr_graphics_binding(device));
        origin = harness.root()->create_child<XROrigin3D>("XROrigin3D");
        camera = origin->create_child<XRCamera3D>("XRCamera3D");
        // The second argument is the tracker name that the input test also passes to
        // get_controller_tracker. In the script this hand has index 1.
        right = origin->create_child<XRController3D>("RightHand", "right_hand");
    }

    XRServer& server() { return XRServer::of(harness.tree()); }
    // Shared state in both directions: tests write what the runtime shall report or refuse, and
    // read back what the engine asked of it.
    test::XrTestRuntimeState& script() { return runtime.state(); }

    // The runtime outlives the tree, whose XR server releases the session on the way out.
    test::XrTestRuntime runtime;
    // Members are destroyed in reverse order, so the tree goes before the runtime. Declaring this
    // one above the runtime would turn that round.
    test::TreeHarness harness;
    std::shared_ptr<GlesRenderDevice> device;
    OpenXRInterface* openxr = nullptr;
    XROrigin3D* origin = nullptr;
    XRCamera3D* camera = nullptr;
    XRController3D* right = nullptr;
};

TEST_F(OpenXRSessionTest, InitialisesWithTheRuntimesRatesAndRequestsTheChosenOne)
{
    test::LogCapture log;
    ASSERT_TRUE(openxr->initialize());
    EXPECT_TRUE(openxr->is_initialized());
    EXPECT_EQ(openxr->runtime_name(), "Veltrane Testlaufzeit");
    EXPECT_EQ(openxr->get_available_display_refresh_rates(), (std::vector<double>{72.0, 90.0, 120.0}));
    EXPECT_EQ(openxr->get_display_refresh_rate(), 72.0);
    EXPECT_EQ(script().egl_binding, "egl");
    EXPECT_EQ(script().swapchain_width, 512);  // both eyes side by side
    EXPECT_EQ(script().swapchain_height, 256);
    EXPECT_TRUE(log.warnings().empty());

    EXPECT_TRUE(openxr->set_display_refresh_rate(120.0));
    EXPECT_EQ(script().requested_rates, (std::vector<float>{120.0f}));
    EXPECT_EQ(script().refresh_rate, 120.0f);
    EXPECT_EQ(openxr->get_display_refresh_rate(), 120.0);
    EXPECT_FALSE(openxr->set_display_refresh_rate(100.0));  // not offered: not even asked
    EXPECT_EQ(script().requested_rates.size(), 1u);
    EXPECT_FALSE(openxr->supports_foveation());
    EXPECT_EQ(server().get_body_tracker(XRServer::BODY_TRACKER_NAME), nullptr);

    // The bindings suggested for the common controllers, checked on the touch profile.
    const auto& touch = script().suggested["/interaction_profiles/oculus/touch_controller"];
    // One action can have a different path for each hand: ax_button is A on the right controller
    // and X on the left. The list covers values, clicks, poses and the haptic output.
    for (const char* binding :
         {"trigger → /user/hand/right/input/trigger/value", "ax_button → /user/hand/right/input/a/click",
          "ax_button → /user/hand/left/input/x/click", "by_button → /user/hand/left/input/y/click",
          "menu_button → /user/hand/left/input/menu/click", "primary → /user/hand/left/input/thumbstick",
          "grip_click → /user/hand/right/input/squeeze/value", "aim → /user/hand/left/input/aim/pose",
          "haptic → /user/hand/right/output/haptic"})
    {
        EXPECT_NE(std::find(touch.begin(), touch.end(), binding), touch.end()) << binding;
    }
    EXPECT_EQ(script().suggested.count("/interaction_profiles/khr/simple_controller"), 1u);

    // After the shutdown each counter has to be back at zero, so a handle that was created but not
    // destroyed shows up here.
    openxr->uninitialize();
    EXPECT_EQ(script().instances_alive, 0);
    EXPECT_EQ(script().sessions_alive, 0);
    EXPECT_EQ(script().swapchains_alive, 0);
    EXPECT_EQ(script().spaces_alive, 0);
}

TEST_F(OpenXRSessionTest, EveryRenderedFrameIsSubmittedWithTwoEyePictures)
{
    // A thin red post just ahead of the head: each eye sees it at its own place.
    auto post = std::make_shared<BoxMesh>(Vector3{0.02, 2.0, 0.02});
    auto red = std::make_shared<StandardMaterial3D>();
    red->albedo_color = Color(1.0, 0.0, 0.0, 1.0);
    red->shading_mode = StandardMaterial3D::ShadingMode::UNSHADED;
    auto* mesh = origin->create_child<MeshInstance3D>("Post");
    mesh->set_mesh(post);
    mesh->set_material_override(red);
    mesh->set_position({0.0, 1.6, -0.3});
    // The head is at height 1.6 and the post 0.3 in front of it, so the post crosses the middle of
    // both pictures.
    script().head = test::XrTestRuntime::pose(Transform3D{Basis{}, {0.0, 1.6, 0.0}});
    ASSERT_TRUE(openxr->initialize());

    harness.step_frames(3);

    // Three steps give exactly three submitted frames: the session is already running within the
    // first step, and none is left out or sent twice.
    ASSERT_EQ(script().frames.size(), 3u);
    EXPECT_TRUE(harness.tree().extension<MainViewport>().use_xr());
    EXPECT_TRUE(camera->position().is_equal_approx({0.0, 1.6, 0.0}));
    const test::XrTestFrame& frame = script().frames.back();
    ASSERT_EQ(frame.layer_count, 1u);
    ASSERT_EQ(frame.views.size(), 2u);
    EXPECT_EQ(frame.views[0].rect.offset.x, 0);
    // Both views share one image. The right eye's rectangle starts where the 256 pixels of the
    // left one end.
    EXPECT_EQ(frame.views[1].rect.offset.x, 256);
    EXPECT_EQ(frame.views[1].rect.extent.width, 256);
    // The eyes sit 0.032 to either side of the head, 0.064 apart.
    EXPECT_NEAR(frame.views[0].pose.position.x, -0.032f, 1e-5f);
    EXPECT_NEAR(frame.views[1].pose.position.x, 0.032f, 1e-5f);

    const Image image = runtime.frame_image();
    if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
    {
        (void)save_png(image, std::string(dir) + "/openxr_stereo_frame.png");  // to look at
    }
    // The size is settled before the pixel search, which reads columns up to 511 and row 128.
    ASSERT_EQ(image.width(), 512);
    ASSERT_EQ(image.height(), 256);
    // The post's centre column in each half: the left eye sees it right of its centre, the right eye left.
    auto post_column = [&](int x0) {
        double sum = 0.0;
        int n = 0;
        for (int x = x0; x < x0 + 256; ++x)
        {
            const Color c = image.get_pixel(x, 128);
            if (c.r > 0.8 && c.g < 0.2 && c.b < 0.2)
            {
                // The column is counted from the start of its half, so both results lie between 0
                // and 255 and 128 is the centre for either eye.
                sum += x - x0;
                ++n;
            }
        }
        // The average over the red pixels gives the middle of the post. -1 means no red was found,
        // which the checks below turn into a failure.
        return n > 0 ? sum / n : -1.0;
    };
    const double left_eye = post_column(0);
    const double right_eye = post_column(256);
    ASSERT_GE(left_eye, 0.0);
    ASSERT_GE(right_eye, 0.0);
    // From an eye 0.032 to the side, a post 0.3 ahead appears shifted by about 0.107 of its
    // distance. Swapped eyes would reverse both signs, and two equal pictures would fail one of
    // the two checks.
    EXPECT_GT(left_eye, 128.0 + 10.0);
    EXPECT_LT(right_eye, 128.0 - 10.0);
}

TEST_F(OpenXRSessionTest, ScriptedControllerInputReachesTheController)
{
    ASSERT_TRUE(openxr->initialize());
    test::SignalRecorder<const std::string&> pressed(right->button_pressed);
    test::SignalRecorder<const std::string&> released(right->button_released);
    test::XrTestHand& hand = script().hands[1];
    // Aim and grip get different positions, so the checks can tell which of them moves the node
    // (aim) and which is only found on the tracker (grip).
    hand.aim = test::XrTestRuntime::pose(Transform3D{Basis{}, {0.2, 1.3, -0.4}});
    hand.grip = test::XrTestRuntime::pose(Transform3D{Basis{}, {0.2, 1.2, -0.3}});
    hand.values["input/trigger/value"] = 0.8f;
    hand.values["input/a/click"] = 1.0f;
    // The analogue values also yield clicks: the trigger at 0.8 counts as pressed, the squeeze at
    // 0.3 does not.
    hand.values["input/squeeze/value"] = 0.3f;
    hand.vectors["input/thumbstick"] = {0.5f, -0.25f};

    harness.step_frames(1);

    EXPECT_TRUE(right->get_is_active());
    EXPECT_TRUE(right->get_has_tracking_data());
    EXPECT_TRUE(right->position().is_equal_approx({0.2, 1.3, -0.4}));
    EXPECT_TRUE(right->is_button_pressed("ax_button"));
    EXPECT_TRUE(right->is_button_pressed("trigger_click"));
    EXPECT_FALSE(right->is_button_pressed("grip_click"));
    EXPECT_FALSE(right->is_button_pressed("by_button"));
    EXPECT_NEAR(right->get_float("trigger"), 0.8, 1e-6);
    EXPECT_NEAR(right->get_float("grip"), 0.3, 1e-6);
    EXPECT_NEAR(right->get_vector2("primary").x, 0.5, 1e-6);
    EXPECT_NEAR(right->get_vector2("primary").y, -0.25, 1e-6);
    // The two signals are ax_button and trigger_click.
    EXPECT_EQ(pressed.count(), 2u);
    auto grip_pose = server().get_controller_tracker("right_hand")->get_pose("grip");
    ASSERT_NE(grip_pose, nullptr);
    EXPECT_TRUE(grip_pose->transform.origin.is_equal_approx({0.2, 1.2, -0.3}));

    hand.values["input/a/click"] = 0.0f;
    harness.step_frames(1);
    EXPECT_FALSE(right->is_button_pressed("ax_button"));
    // Only the A button was let go. The trigger still stands at 0.8, so its click must not be
    // released along with it.
    ASSERT_EQ(released.count(), 1u);
    EXPECT_EQ(std::get<0>(released.last()), "ax_button");

    // A pose that is not finite never reaches the tree: the controller stays, flagged untracked.
    hand.aim.position.x = std::numeric_limits<float>::quiet_NaN();
    hand.values["input/trigger/value"] = std::numeric_limits<float>::infinity();
    harness.step_frames(1);
    EXPECT_FALSE(right->get_has_tracking_data());
    EXPECT_TRUE(right->position().is_equal_approx({0.2, 1.3, -0.4}));
    // An infinite trigger value is dropped as well, and the last finite one, 0.8, stays in force.
    EXPECT_NEAR(right->get_float("trigger"), 0.8, 1e-6);

    // Switched off: buttons let go, poses kept but untracked.
    hand.aim.position.x = 0.2f;
    hand.values["input/trigger/value"] = 0.9f;
    hand.values["input/b/click"] = 1.0f;
    harness.step_frames(1);
    // Pressing B first gives the switch-off below a button that really has to be released.
    EXPECT_TRUE(right->is_button_pressed("by_button"));
    hand.active = false;
    // The scripted values stay as they are; only the active flag changes. The release and the zero
    // trigger therefore come from the hand being inactive.
    harness.step_frames(1);
    EXPECT_FALSE(right->is_button_pressed("by_button"));
    EXPECT_FALSE(right->is_button_pressed("trigger_click"));
    EXPECT_EQ(right->get_float("trigger"), 0.0);
    EXPECT_FALSE(right->get_has_tracking_data());
}

TEST_F(OpenXRSessionTest, HapticPulseReachesTheRuntimeWithItsAmplitudeAndDuration)
{
    ASSERT_TRUE(openxr->initialize());
    harness.step_frames(1);
    // The arguments after the action are frequency, amplitude, duration and delay, with times in
    // seconds. A frequency of 0 leaves the choice to the runtime, and 0.05 s arrives as 50,000,000
    // ns.
    right->trigger_haptic_pulse("haptic", 0.0, 0.6, 0.05, 0.0);
    right->trigger_haptic_pulse("haptic", 160.0, 0.2, 0.01, 0.05);  // waits for its delay
    // No frame has run since the calls: a pulse without delay is sent at once, while the delayed
    // one is held back.
    ASSERT_EQ(script().haptics.size(), 1u);
    // This reference points into the vector. It must not be used after the step below, where the
    // second pulse is appended and may move the storage.
    const test::XrTestHaptic& pulse = script().haptics[0];
    EXPECT_EQ(pulse.action, "haptic");
    EXPECT_EQ(pulse.subaction, "/user/hand/right");
    EXPECT_FLOAT_EQ(pulse.amplitude, 0.6f);
    EXPECT_EQ(pulse.duration_ns, 50'000'000);
    EXPECT_EQ(pulse.frequency_hz, XR_FREQUENCY_UNSPECIFIED);

    // At 72 Hz the fourth frame is the first beyond the delay (4 / 72 = 0.056 s), so eight frames
    // leave a margin.
    harness.step_frames(8);  // 8 frames at 72 Hz ≥ 0.05 s of display time
    ASSERT_EQ(script().haptics.size(), 2u);
    EXPECT_FLOAT_EQ(script().haptics[1].frequency_hz, 160.0f);
    EXPECT_EQ(script().haptics[1].duration_ns, 10'000'000);
}

TEST_F(OpenXRSessionTest, FocusLossReleasesInputAndIsVisibleUntilFocusReturns)
{
    ASSERT_TRUE(openxr->initialize());
    test::SignalRecorder<bool> focus(server().focus_changed);
    script().hands[1].values["input/a/click"] = 1.0f;
    harness.step_frames(1);
    EXPECT_TRUE(openxr->has_focus());
    EXPECT_TRUE(right->is_button_pressed("ax_button"));
    // The first frame brings exactly one focus signal, which the count of 2 further down builds
    // on.
    ASSERT_EQ(focus.count(), 1u);

    // A queued command takes effect during the next stepped frame, so each one is followed by a
    // step before the checks.
    script().commands.push_back(Command::LOSE_FOCUS);
    harness.step_frames(1);
    EXPECT_TRUE(openxr->is_initialized());
    EXPECT_FALSE(openxr->has_focus());
    // The script still holds the button at 1.0. The release comes from the lost focus alone, and
    // for the same reason the button is pressed again below without a new value being written.
    EXPECT_FALSE(right->is_button_pressed("ax_button"));
    ASSERT_EQ(focus.count(), 2u);
    EXPECT_FALSE(std::get<0>(focus.last()));
    const size_t frames = script().frames.size();
    harness.step_frames(1);
    EXPECT_EQ(script().frames.size(), frames + 1);  // still visible: frames go on

    script().commands.push_back(Command::REGAIN_FOCUS);
    harness.step_frames(1);
    EXPECT_TRUE(openxr->has_focus());
    EXPECT_TRUE(right->is_button_pressed("ax_button"));
    EXPECT_TRUE(std::get<0>(focus.last()));
}

TEST_F(OpenXRSessionTest, LossPendingAndExitReleaseEverythingWithOneWarning)
{
    const struct
    {
        Command command;
        const char* warning;
    } cases[] = {{Command::LOSS_PENDING, "geht verloren"},
                 {Command::REQUEST_EXIT, "hat die Sitzung beendet"}};
    // Both rounds use the same interface, so the second one also shows that it can be initialised
    // again after a session was lost.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.warning);
        ASSERT_TRUE(openxr->initialize());
        harness.step_frames(2);
        EXPECT_TRUE(harness.tree().extension<MainViewport>().use_xr());
        // The capture begins after the session is up, so the count below covers only what the loss
        // itself logs.
        test::LogCapture log;
        script().commands.push_back(c.command);
        harness.step_frames(1);
        EXPECT_FALSE(openxr->is_initialized());
        EXPECT_EQ(log.warnings().size(), 1u);
        EXPECT_EQ(count_containing(log.warnings(), c.warning), 1u);
        EXPECT_EQ(script().instances_alive, 0);
        EXPECT_EQ(script().sessions_alive, 0);
        EXPECT_EQ(script().swapchains_alive, 0);
        EXPECT_FALSE(harness.tree().extension<MainViewport>().use_xr());
        const size_t frames = script().frames.size();
        harness.step_frames(2);
        // Frames go on in the tree but none reaches the runtime, and the unchanged warning count
        // shows that the loss is not reported again on each frame.
        EXPECT_EQ(script().frames.size(), frames);
        EXPECT_EQ(log.warnings().size(), 1u);
    }
}

TEST_F(OpenXRSessionTest, FailuresLeaveItUninitialisedWithOneWarningAndNothingHeld)
{
    // The first two cases each leave out one required extension and expect its name in the
    // warning. The other two offer both and fail at a later step.
    const struct
    {
        const char* name;
        std::vector<std::string> extensions;
        bool fail_session;
        bool fail_swapchain;
        const char* warning;
    } cases[] = {
        {"ohne EGL",
         {"XR_KHR_opengl_es_enable", "XR_FB_display_refresh_rate"},
         false,
         false,
         "XR_MNDX_egl_enable"},
        {"ohne GLES", {"XR_MNDX_egl_enable"}, false, false, "XR_KHR_opengl_es_enable"},
        {"Sitzung",
         {"XR_KHR_opengl_es_enable", "XR_MNDX_egl_enable"},
         true,
         false,
         "XR-Sitzung konnte nicht"},
        {"Swapchain",
         {"XR_KHR_opengl_es_enable", "XR_MNDX_egl_enable"},
         false,
         true,
         "Swapchain konnte nicht"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each round writes all three settings, so no failure scripted for one case carries over
        // into the next.
        script().extensions = c.extensions;
        script().fail_session_create = c.fail_session;
        script().fail_swapchain_create = c.fail_swapchain;
        test::LogCapture log;
        EXPECT_FALSE(openxr->initialize());
        EXPECT_FALSE(openxr->is_initialized());
        // Fatal because the next line reads the first warning for its failure message.
        ASSERT_EQ(log.warnings().size(), 1u);
        EXPECT_EQ(count_containing(log.warnings(), c.warning), 1u) << log.warnings()[0];
        EXPECT_EQ(script().instances_alive, 0);
        // In the swapchain case a session already exists when the failure comes, so zero here
        // means that initialize took its earlier steps back.
        EXPECT_EQ(script().sessions_alive, 0);
        EXPECT_EQ(script().swapchains_alive, 0);
        EXPECT_EQ(script().spaces_alive, 0);
        EXPECT_TRUE(openxr->get_available_display_refresh_rates().empty());
        // After a failed start the tree still has to step normally, with the main viewport drawing
        // without XR.
        harness.step_frames(1);
        EXPECT_FALSE(harness.tree().extension<MainViewport>().use_xr());
    }
}

TEST_F(OpenXRSessionTest, WithoutTheRefreshRateExtensionTheRuntimesOneRateIsOffered)
{
    script().extensions = {"XR_KHR_opengl_es_enable", "XR_MNDX_egl_enable"};
    script().refresh_rate = 90.0f;
    ASSERT_TRUE(openxr->initialize());
    harness.step_frames(1);
    EXPECT_EQ(openxr->get_available_display_refresh_rates(), (std::vector<double>{90.0}));
    EXPECT_EQ(openxr->get_display_refresh_rate(), 90.0);
    // Choosing the rate that is already the only one succeeds without a call to the runtime, as
    // the empty request list confirms. Any other rate is refused.
    EXPECT_TRUE(openxr->set_display_refresh_rate(90.0));
    EXPECT_FALSE(openxr->set_display_refresh_rate(120.0));
    EXPECT_TRUE(script().requested_rates.empty());
}

TEST_F(OpenXRSessionTest, OfferedFoveationIsSupportedAndEachLevelChangeReachesTheSwapchain)
{
    script().extensions = {"XR_KHR_opengl_es_enable", "XR_MNDX_egl_enable", "XR_FB_foveation",
                           "XR_FB_foveation_configuration", "XR_FB_swapchain_update_state"};
    EXPECT_FALSE(openxr->supports_foveation());  // not before the runtime said so
    ASSERT_TRUE(openxr->initialize());
    EXPECT_TRUE(openxr->supports_foveation());
    EXPECT_EQ(script().swapchain_foveation_flags, XR_SWAPCHAIN_CREATE_FOVEATION_SCALED_BIN_BIT_FB);

    harness.step_frames(1);
    openxr->set_foveation_level(2);
    harness.step_frames(2);
    openxr->set_foveation_level(0);
    harness.step_frames(1);
    // The first 0 belongs to the fresh swapchain. Level 2 appears once although two frames ran, so
    // a level is sent when it changes and not on each frame.
    EXPECT_EQ(script().foveation_levels, (std::vector<int>{0, 2, 0}));
    // A foveation profile is needed only while a level is being applied, and none may remain
    // afterwards.
    EXPECT_EQ(script().foveation_profiles_alive, 0);

    // A new swapchain (another render-target size) gets the level again.
    openxr->set_foveation_level(3);
    // Level and size change before the same frame. The new swapchain gets level 3 once, which
    // makes four entries in total rather than five.
    openxr->set_render_target_size_multiplier(0.5);
    harness.step_frames(1);
    EXPECT_EQ(script().foveation_levels.back(), 3);
    EXPECT_EQ(script().foveation_levels.size(), 4u);
    EXPECT_EQ(script().foveation_profiles_alive, 0);

    // Without the swapchain update there is no way to apply a level: unsupported.
    openxr->uninitialize();
    script().extensions = {"XR_KHR_opengl_es_enable", "XR_MNDX_egl_enable", "XR_FB_foveation",
                           "XR_FB_foveation_configuration"};
    ASSERT_TRUE(openxr->initialize());
    EXPECT_FALSE(openxr->supports_foveation());
    EXPECT_EQ(script().swapchain_foveation_flags, 0u);
}

TEST_F(OpenXRSessionTest, TheRenderTargetMultiplierSizesTheSwapchain)
{
    openxr->set_render_target_size_multiplier(1.5);
    ASSERT_TRUE(openxr->initialize());
    // The eye size is 256 × 1.5 = 384, and the swapchain holds two of them side by side, so it is
    // 768 wide.
    EXPECT_EQ(openxr->eye_size(), (Vector2i{384, 384}));
    EXPECT_EQ(script().swapchain_width, 768);
    openxr->set_render_target_size_multiplier(0.5);
    // On a running session the new factor takes effect with the next frame: 256 × 0.5 = 128 per
    // eye, 256 in total.
    harness.step_frames(1);
    EXPECT_EQ(script().swapchain_width, 256);
    // The swapchain was replaced, not added to: the old one must be gone by now.
    EXPECT_EQ(script().swapchains_alive, 1);
    ASSERT_FALSE(script().frames.empty());
    // The submitted rectangle has to shrink with the swapchain, or the right eye would reach
    // beyond the image.
    EXPECT_EQ(script().frames.back().views[1].rect.extent.width, 128);
}

}  // namespace
}  // namespace engine
