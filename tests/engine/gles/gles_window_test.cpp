// The desktop window against the off-screen device: the same scene gives the same picture on the screen.
// Runs on the X display in DISPLAY, or on a private Xvfb when DISPLAY is unset; skipped without either.
#include "engine/gles/gles_render_device.h"

#include "engine/gles/sdl_window.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/tree_harness.h"
#include "tests/support/x_display.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
// Xlib last: its macros (None, Bool, Status) would shadow names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
namespace {

constexpr int W = 160;
constexpr int H = 90;

/// A floor, a red box, a white ball and a blue pillar under a shadow-casting sun and the procedural sky
/// (ambient light from the sky, fog, ACES), seen from above and in front.
void build_scene(Node3D* scene)
{
    auto add = [scene](std::shared_ptr<Mesh> mesh, const Color& albedo, const Vector3& pos) {
        auto material = std::make_shared<StandardMaterial3D>();
        material->albedo_color = albedo;
        auto* node = scene->create_child<MeshInstance3D>("Mesh");
        node->set_mesh(std::move(mesh));
        node->set_material_override(std::move(material));
        node->set_position(pos);
    };
    auto floor = std::make_shared<PlaneMesh>();
    floor->set_size({40.0, 40.0});
    add(floor, {0.55, 0.5, 0.42}, {0, 0, 0});
    add(std::make_shared<BoxMesh>(), {0.85, 0.1, 0.08}, {-1.2, 0.5, -1.0});
    add(std::make_shared<SphereMesh>(0.6, 1.2, 24, 12), {0.9, 0.9, 0.9}, {1.0, 0.6, 0.2});
    add(std::make_shared<CylinderMesh>(), {0.15, 0.25, 0.8}, {0.2, 1.0, -3.0});

    auto* sun = scene->create_child<DirectionalLight3D>("Sun");
    sun->set_rotation_degrees({-40.0, 35.0, 0.0});
    sun->set_light_energy(1.1);
    sun->set_shadow_enabled(true);

    auto env = std::make_shared<Environment>();
    env->background_mode = Environment::BackgroundMode::SKY;
    env->sky = std::make_shared<Sky>();
    auto sky = std::make_shared<ProceduralSkyMaterial>();
    sky->sky_top_color = {0.15, 0.3, 0.75};
    sky->sky_horizon_color = {0.55, 0.65, 0.8};
    env->sky->sky_material = sky;
    env->ambient_light_source = Environment::AmbientSource::SKY;
    env->fog_enabled = true;
    env->fog_density = 0.03;
    env->fog_sky_affect = 0.0;
    env->tonemap_mode = Environment::ToneMapper::ACES;
    scene->create_child<WorldEnvironment>("Env")->set_environment(env);

    auto* cam = scene->create_child<Camera3D>("Camera");
    cam->set_position({0.0, 1.8, 3.4});
    cam->look_at({0.0, 0.6, -1.0});
}

/// One frame of the scene on `device` at the window's size; the tree is kept so the frame's resources stay.
struct SceneRun
{
    test::TreeHarness harness;

    void draw(const std::shared_ptr<GlesRenderDevice>& device)
    {
        harness.tree().extension<RenderSync>().set_device(device);
        harness.tree().extension<MainViewport>().set_size({W, H});
        build_scene(harness.root()->create_child<Node3D>("Scene"));
        harness.step_frames(1);
    }
};

/// What the X server shows in the window of the context current on this thread, as RGBA8 with row 0 at
/// the top; empty when it cannot be read.
Image shown_on_screen()
{
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
    {
        return {};
    }
    ::Display* display = info.info.x11.display;
    XSync(display, False);
    XImage* shot = XGetImage(display, info.info.x11.window, 0, 0, W, H, AllPlanes, ZPixmap);
    if (shot == nullptr)
    {
        return {};
    }
    Image image(W, H, Image::Format::RGBA8);
    auto channel = [](unsigned long pixel, unsigned long mask) {
        const int shift = std::countr_zero(mask);
        const unsigned long top = mask >> shift;
        return static_cast<double>((pixel & mask) >> shift) / static_cast<double>(top);
    };
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const unsigned long p = XGetPixel(shot, x, y);
            image.set_pixel(
                x, y,
                {channel(p, shot->red_mask), channel(p, shot->green_mask), channel(p, shot->blue_mask), 1.0});
        }
    }
    XDestroyImage(shot);
    return image;
}

/// With VT_RENDER_TEST_DIR set, keeps the picture as GlesWindowTest_<what>.png there to look at.
void keep(const Image& image, const std::string& what)
{
    if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr && !image.is_empty())
    {
        (void)save_png(image, std::string(dir) + "/GlesWindowTest_" + what + ".png");
    }
}

/// The largest difference of any colour channel between two pictures of one size, in 0..255 steps.
int largest_difference(const Image& a, const Image& b)
{
    int worst = 0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            const Color ca = a.get_pixel(x, y);
            const Color cb = b.get_pixel(x, y);
            for (const double d : {ca.r - cb.r, ca.g - cb.g, ca.b - cb.b})
            {
                worst = std::max(worst, static_cast<int>(std::lround(std::abs(d) * 255.0)));
            }
        }
    }
    return worst;
}

TEST(GlesWindowTest, TheWindowShowsThePictureTheOffscreenDeviceDraws)
{
    test::XDisplay::OpenResult display = test::XDisplay::open();
    if (display.display == nullptr)
    {
        GTEST_SKIP() << display.why_not;
    }
    GlesRenderDevice::CreateResult offscreen = GlesRenderDevice::create_offscreen();
    if (!offscreen.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << offscreen.message;
    }
    SdlWindow::OpenResult window = SdlWindow::open("Fenstertest", {W, H});
    if (!window.ok && !display.display->started_server())
    {
        GTEST_SKIP() << "kein Fenster auf " << display.display->name() << ": " << window.message;
    }
    ASSERT_TRUE(window.ok) << "no window on the test's own Xvfb " << display.display->name() << ": "
                           << window.message;
    ASSERT_EQ(window.window->drawable_size(), (Vector2i{W, H}));
    GlesRenderDevice::CreateResult on_screen = GlesRenderDevice::create(std::move(window.window));
    ASSERT_TRUE(on_screen.ok) << on_screen.message;
    {
        SceneRun screen_run;
        SceneRun offscreen_run;
        screen_run.draw(on_screen.device);
        offscreen_run.draw(offscreen.device);

        const Image reference = offscreen.device->read_main();
        ASSERT_EQ(reference.width(), W);
        ASSERT_EQ(reference.height(), H);
        keep(reference, "offscreen");
        // A picture worth comparing: sky above, the lit red box, the sky-lit floor.
        const Color sky = reference.get_pixel(W / 2, 2);
        EXPECT_GT(sky.b, sky.r + 0.1) << "blue sky at the top";
        EXPECT_GT(reference.get_pixel(W / 2, H - 3).r, 0.2) << "lit floor at the bottom";

        const Image window_view = on_screen.device->read_main();
        ASSERT_EQ(window_view.width(), W);
        EXPECT_LE(largest_difference(window_view, reference), 2) << "the main view drawn for the window";

        ASSERT_TRUE(on_screen.device->context().make_current());
        const Image shown = shown_on_screen();
        keep(shown, "shown");
        ASSERT_EQ(shown.width(), W) << "the window's picture could not be read from the X server";
        EXPECT_LE(largest_difference(shown, reference), 2) << "the picture the window shows";
    }
    // The window and its context go before the display they are on.
    on_screen.device.reset();
}

TEST(GlesWindowTest, WithoutADisplayServerNamedNoneIsAskedAndNothingPrints)
{
    // The environment as a headless machine has it, restored afterwards.
    struct Saved
    {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    {
        const char* v = std::getenv(name);
        saved.push_back({name, v != nullptr ? std::optional<std::string>(v) : std::nullopt});
        ::unsetenv(name);
    }
    SdlWindow::OpenResult window;
    std::string printed;
    {
        const test::StderrCapture err;
        window = SdlWindow::open("Fenstertest", {W, H});
        printed = err.text();
    }
    for (const Saved& s : saved)
    {
        if (s.value)
        {
            ::setenv(s.name, s.value->c_str(), 1);
        }
    }
    EXPECT_FALSE(window.ok);
    EXPECT_NE(window.message.find("weder DISPLAY noch WAYLAND_DISPLAY"), std::string::npos) << window.message;
    EXPECT_EQ(printed, "") << "no library's own lines (XDG_RUNTIME_DIR)";
}

}  // namespace
}  // namespace engine
