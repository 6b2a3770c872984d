// Picture tests of the 3D panel on the GLES device (off-screen): the quad shows its page upright and
// unmirrored to a head before it, and the first-run flow's page shows before the head camera.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/color_rect.h"
#include "tests/game/menus/first_run_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace game::test {
namespace {

constexpr int W = 320;
constexpr int H = 200;

class FirstRunRenderTest : public FirstRunFixture
{
public:
    void SetUp() override
    {
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        FirstRunFixture::SetUp();
        tree().extension<engine::RenderSync>().set_device(device);
        tree().extension<engine::MainViewport>().set_size({W, H});
    }
    engine::Image picture(const std::string& name)
    {
        harness.step_frames(2);
        engine::Image image = device->read_main();
        if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr && !image.is_empty())
        {
            (void)engine::save_png(image, std::string(keep) + "/" + name + ".png");
        }
        return image;
    }
    static bool close_to(const engine::Color& a, const engine::Color& b, double eps = 0.08)
    {
        return std::abs(a.r - b.r) < eps && std::abs(a.g - b.g) < eps && std::abs(a.b - b.b) < eps;
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
};

TEST_F(FirstRunRenderTest, TheQuadShowsItsPageUprightAndUnmirrored)
{
    // A page of three colours: a green band at the top, red on the left and blue on the right below it.
    auto* panel = harness.root()->create_child<VRPanel3D>(VRPanel3D::NODE_NAME);
    auto* page = panel->mount_ui(std::make_unique<engine::Control>("Page"));
    auto band = [page](const char* name, engine::Color color, double l, double t, double r, double b) {
        auto* rect = page->create_child<engine::ColorRect>(name);
        rect->set_color(color);
        rect->set_anchor(0, l);
        rect->set_anchor(1, t);
        rect->set_anchor(2, r);
        rect->set_anchor(3, b);
    };
    band("Top", engine::Color{0.0, 1.0, 0.0, 1.0}, 0.0, 0.0, 1.0, 0.3);
    band("Left", engine::Color{1.0, 0.0, 0.0, 1.0}, 0.0, 0.3, 0.5, 1.0);
    band("Right", engine::Color{0.0, 0.0, 1.0, 1.0}, 0.5, 0.3, 1.0, 1.0);
    // The head 1.6 m before the quad, as the flow places it.
    auto* camera = harness.root()->create_child<engine::Camera3D>("Camera");
    camera->set_position({0.0, 0.0, 1.0});
    camera->make_current();

    const engine::Image image = picture("vr_panel_bands");
    ASSERT_FALSE(image.is_empty());
    EXPECT_TRUE(close_to(image.get_pixel(W / 2, H / 2 - 40), engine::Color{0.0, 1.0, 0.0, 1.0}));
    EXPECT_TRUE(close_to(image.get_pixel(W / 2 - 40, H / 2 + 20), engine::Color{1.0, 0.0, 0.0, 1.0}));
    EXPECT_TRUE(close_to(image.get_pixel(W / 2 + 40, H / 2 + 20), engine::Color{0.0, 0.0, 1.0, 1.0}));
}

TEST_F(FirstRunRenderTest, TheWelcomePageShowsBeforeTheHeadCamera)
{
    load_rig();
    auto* camera = tree().current_scene()->get_node<engine::XRCamera3D>(std::string(NODE_XR_ORIGIN) + "/" +
                                                                        std::string(NODE_HEAD_CAMERA));
    camera->make_current();
    FirstRunFlow* flow = add_flow();
    flow->start_flow();
    const engine::Image image = picture("first_run_welcome_3d");
    ASSERT_FALSE(image.is_empty());
    // The panel stands 1.6 m ahead, 0.05 m below the eyes: its page's background below the text, the
    // background of the view beside it.
    EXPECT_TRUE(close_to(image.get_pixel(W / 2 - 40, H / 2 + 30), BrowserTheme::PAGE_BG, 0.03));
    EXPECT_FALSE(close_to(image.get_pixel(20, H / 2), BrowserTheme::PAGE_BG, 0.03));
}

}  // namespace
}  // namespace game::test
