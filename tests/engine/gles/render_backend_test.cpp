// Tests for choosing the render device, the frame-rate figure, the screenshot helper and the key mapping.
#include "engine/gles/render_backend.h"

#include "engine/gles/screenshot.h"
#include "engine/gles/sdl_window.h"
#include "engine/io/file_access.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/display_info.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/input_event.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace engine {
namespace {

// Checks how the choice of render device, window input, frame timing and screenshots show up in a
// scene tree. Each result is read back from objects that belong to the same tree: RenderSync and
// DisplayInfo for the device, InputState for keys, and a PNG on disk for the picture. Tests that
// draw with GLES first create an offscreen device and skip when that fails, so a machine without
// GLES 3 does not count as a failure. The key mapping needs no tree and is compared as a plain
// table.
TEST(RenderBackendTest, WithoutGlesTheNullDeviceDrawsAfterOneLine)
{
    test::TreeHarness harness;
    test::LogCapture log;
    // The result keeps its defaults apart from the message and so stands for a failed creation.
    // The message comes back in brackets in the log line below.
    GlesRenderDevice::CreateResult none;
    none.message = "keine Anzeige";
    const std::shared_ptr<RenderDevice> device = use_render_device(harness.tree(), std::move(none));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->name(), "null");
    EXPECT_EQ(harness.tree().extension<RenderSync>().device(), device);
    EXPECT_FALSE(DisplayInfo::of(harness.tree()).has_display());
    // The total is checked as well as the text, so a second line about the same fallback would
    // fail here.
    ASSERT_EQ(log.all().size(), 1u);
    EXPECT_EQ(log.count("Render: GLES 3 nicht verfügbar (keine Anzeige), es zeichnet das Null-Gerät"), 1u);
}

TEST(RenderBackendTest, OffscreenDeviceMeansThereIsADisplay)
{
    test::TreeHarness harness;
    GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    // The result is moved away here, so ok and message have to be read before this call.
    use_render_device(harness.tree(), std::move(r));
    EXPECT_TRUE(DisplayInfo::of(harness.tree()).has_display());
    EXPECT_EQ(DisplayInfo::of(harness.tree()).device_name(), "gles3");
}

TEST(RenderBackendTest, WindowInputIsAppliedBeforeItsSignalAndAHandlerMayFreeTheScene)
{
    test::TreeHarness harness;
    Node* scene = harness.root()->create_child<Node>("Scene");
    InputState& input = InputState::of(harness.tree());
    std::vector<bool> held_when_seen;
    // The connection is tied to the scene, so it ends when the scene does. The handler notes
    // whether W is held at the moment the signal arrives, which shows if the state was updated
    // first.
    input.event_applied.connect(scene, [&](const InputEvent& event) {
        held_when_seen.push_back(input.is_held(Key::W));
        if (event.is_cancel())
        {
            // The worst candidate: the scene that listens goes away inside its own handler.
            (void)harness.root()->remove_child(scene);
        }
    });
    deliver_window_input(harness.tree(), InputEvent::key_event(Key::W, true));
    deliver_window_input(harness.tree(), InputEvent::key_event(Key::ESCAPE, true));
    deliver_window_input(harness.tree(), InputEvent::key_event(Key::W, false));
    // W down is seen with W already held, and ESCAPE finds it still held. ESCAPE also removes the
    // scene, so the release of W adds no third entry.
    EXPECT_EQ(held_when_seen, (std::vector<bool>{true, true}));
    // The release still reaches the input state although nobody listens any more.
    EXPECT_FALSE(input.is_held(Key::W));
}

TEST(DisplayInfoTest, FramesPerSecondIsZeroUntilASecondWasMeasured)
{
    // With 1/50 s a frame, 30 frames make 0.6 s, which is too short for a figure. 60 frames make
    // 1.2 s, so one full second has been measured.
    test::TreeHarness harness(1.0 / 50.0);
    DisplayInfo& info = DisplayInfo::of(harness.tree());
    EXPECT_EQ(info.frames_per_second(), 0.0);
    harness.step_frames(30);
    EXPECT_EQ(info.frames_per_second(), 0.0) << "not a whole second yet";
    harness.step_frames(30);
    EXPECT_NEAR(info.frames_per_second(), 50.0, 0.01);
    info.set_frames_per_second_override(72.0);
    EXPECT_EQ(info.frames_per_second(), 72.0);
    // Clearing the override brings the measured 50 back without another frame, so the override
    // must not overwrite the measurement.
    info.set_frames_per_second_override(std::nullopt);
    EXPECT_NEAR(info.frames_per_second(), 50.0, 0.01);
}

TEST(ScreenshotTest, WritesTheMainViewAsPng)
{
    // Declared before the harness, so this result is destroyed after the tree that was drawn with
    // it.
    GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    test::TreeHarness harness;
    harness.tree().extension<MainViewport>().set_size({64, 48});
    Node* scene = harness.root()->create_child<Node3D>("Scene");
    auto material = std::make_shared<StandardMaterial3D>();
    material->albedo_color = {0, 1, 0};
    // The scene has no light, so a shaded box could come out dark. Unshaded, the green of the
    // albedo reaches the picture directly.
    material->shading_mode = StandardMaterial3D::ShadingMode::UNSHADED;
    auto* box = scene->create_child<MeshInstance3D>("Box");
    box->set_mesh(std::make_shared<BoxMesh>());
    box->set_material_override(material);
    // The camera stays at the origin and looks along negative z, so the box lands in the middle of
    // the view.
    box->set_position({0, 0, -3});
    scene->create_child<Camera3D>("Cam");

    test::TempDir dir;
    const std::string path = dir.path() + "/shot.png";
    const ScreenshotResult shot = render_screenshot(harness.tree(), *r.device, path);
    ASSERT_TRUE(shot.ok) << shot.message;
    const ImageLoadResult read = load_image(path);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.image.width(), 64);
    EXPECT_EQ(read.image.height(), 48);
    // Pixel (32, 24) is the centre of the 64 × 48 picture and must hit the box. Pixel (1, 1) near
    // the corner must miss it and show the background, which proves that the box does not fill the
    // view.
    EXPECT_GT(read.image.get_pixel(32, 24).g, 0.9);
    EXPECT_LT(read.image.get_pixel(1, 1).g, 0.5);
}

TEST(SdlWindowTest, KeysAreMappedByPhysicalPosition)
{
    struct Case
    {
        int scancode;
        Key key;
    };
    // Several physical keys share one Key: keypad enter counts as ENTER, and shift, ctrl and alt
    // do not tell left from right. SDL places 0 after 9 while Key starts at DIGIT_0, so the digits
    // are checked at 0, 1 and 9. F1 stands for keys without a mapping, which give NONE.
    const Case cases[] = {{SDL_SCANCODE_W, Key::W},
                          {SDL_SCANCODE_A, Key::A},
                          {SDL_SCANCODE_S, Key::S},
                          {SDL_SCANCODE_D, Key::D},
                          {SDL_SCANCODE_ESCAPE, Key::ESCAPE},
                          {SDL_SCANCODE_KP_ENTER, Key::ENTER},
                          {SDL_SCANCODE_0, Key::DIGIT_0},
                          {SDL_SCANCODE_9, static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 9)},
                          {SDL_SCANCODE_1, static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 1)},
                          {SDL_SCANCODE_LSHIFT, Key::SHIFT},
                          {SDL_SCANCODE_B, Key::B},
                          {SDL_SCANCODE_C, Key::C},
                          {SDL_SCANCODE_E, Key::E},
                          {SDL_SCANCODE_Q, Key::Q},
                          {SDL_SCANCODE_R, Key::R},
                          {SDL_SCANCODE_T, Key::T},
                          {SDL_SCANCODE_V, Key::V},
                          {SDL_SCANCODE_X, Key::X},
                          {SDL_SCANCODE_Z, Key::Z},
                          {SDL_SCANCODE_RCTRL, Key::CTRL},
                          {SDL_SCANCODE_LALT, Key::ALT},
                          {SDL_SCANCODE_F1, Key::NONE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scancode);
        EXPECT_EQ(key_from_scancode(c.scancode), c.key);
    }
}

}  // namespace
}  // namespace engine
