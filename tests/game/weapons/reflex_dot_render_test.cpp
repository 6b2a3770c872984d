// The reflex dot rendered off-screen (EGL surfaceless; skipped where there is no EGL): it stays on the
// sight axis as the eye moves behind the glass, and each eye of a stereo pair sees it over a far mark.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/catalog/reflex_sight.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <cmath>
#include <cstdlib>

namespace game {
namespace {

using engine::Color;
using engine::Image;
using engine::Transform3D;
using engine::Vector3;

// Odd sizes put a pixel centre on the view's axis, where the dot's full core lies.
constexpr int W = 161;
constexpr int H = 121;

/// Red enough to belong to the dot or its soft edge.
bool is_dot(const Color& c)
{
    return c.r > 0.5 && c.g < 0.6 * c.r && c.b < 0.6 * c.r;
}

/// The centroid of the red dot pixels in x0..x0+w, or (-1, -1) without any.
std::pair<double, double> dot_centre(const Image& image, int x0, int w)
{
    double sx = 0.0;
    double sy = 0.0;
    double n = 0.0;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = x0; x < x0 + w; ++x)
        {
            if (is_dot(image.get_pixel(x, y)))
            {
                sx += x - x0 + 0.5;
                sy += y + 0.5;
                n += 1.0;
            }
        }
    }
    return n > 0.0 ? std::pair{sx / n, sy / n} : std::pair{-1.0, -1.0};
}

class ReflexDotRenderTest : public test::WeaponTreeTest
{
protected:
    void SetUp() override
    {
        test::WeaponTreeTest::SetUp();
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        harness.tree().extension<engine::RenderSync>().set_device(device);
        harness.tree().extension<engine::MainViewport>().set_size({W, H});
        auto env = std::make_shared<engine::Environment>();
        env->background_mode = engine::Environment::BackgroundMode::COLOR;
        env->background_color = {0.82, 0.87, 0.93};
        harness.root()->create_child<engine::WorldEnvironment>("Sky")->set_environment(env);
        auto w = WeaponNode::create("sr1");
        w->set_attachments({{"sight", "sight_collimator"}});
        w->set_transform(Transform3D{engine::Basis::from_euler({0.05, 0.4, 0.0}), {0.3, 1.2, -0.5}});
        weapon = static_cast<WeaponNode*>(harness.root()->add_child(std::move(w)));
        glass = weapon->reflex_glass();
        ASSERT_NE(glass, nullptr);
        const auto* mat =
            dynamic_cast<const engine::ShaderMaterial*>(glass->get_surface_override_material(0).get());
        ASSERT_NE(mat, nullptr);
        ASSERT_TRUE(mat->shader());
        axis = glass->global_transform()
                   .basis.xform(std::get<Vector3>(mat->get_shader_parameter("sight_axis")))
                   .normalized();
        centre = glass->global_transform().xform(glass->mesh()->get_aabb().get_center());
        camera = harness.root()->create_child<engine::Camera3D>("Eye");
        camera->set_fov(28.0);
    }

    void look_from(const Vector3& eye)
    {
        camera->set_position(eye);
        camera->look_at(eye + axis, std::abs(axis.y) > 0.99 ? Vector3{0, 0, -1} : Vector3::UP);
    }

    Image render()
    {
        harness.step_frames(1);
        Image image = device->read_main();
        keep(image);
        return image;
    }

    static void keep(const Image& image)
    {
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
        {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            static int n = 0;
            (void)engine::save_png(image, std::string(dir) + "/" + info->test_suite_name() + "_" +
                                              info->name() + "_" + std::to_string(n++) + ".png");
        }
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    WeaponNode* weapon = nullptr;
    engine::MeshInstance3D* glass = nullptr;
    engine::Camera3D* camera = nullptr;
    Vector3 axis;
    Vector3 centre;
};

TEST_F(ReflexDotRenderTest, DotStaysOnTheAxisAsTheEyeMoves)
{
    const Vector3 eye = centre - axis * 0.2;
    const Vector3 side = axis.cross(Vector3::UP).normalized();
    const Vector3 up = side.cross(axis).normalized();
    for (const Vector3& d : {Vector3{}, side * -0.009, side * 0.009, up * 0.005})
    {
        SCOPED_TRACE(::testing::Message() << "offset " << d.x << " " << d.y << " " << d.z);
        look_from(eye + d);
        const Image image = render();
        const auto [x, y] = dot_centre(image, 0, W);
        ASSERT_GE(x, 0.0) << "no red dot";
        EXPECT_NEAR(x, W / 2.0, 1.5);
        EXPECT_NEAR(y, H / 2.0, 1.5);
        const Color c = image.get_pixel(static_cast<int>(x), static_cast<int>(y));
        EXPECT_GT(c.r, 0.75);
        EXPECT_LT(c.g, 0.35);
        EXPECT_LT(c.b, 0.35);
    }
}

TEST_F(ReflexDotRenderTest, EachEyeOfAStereoPairSeesTheDotOverTheFarMark)
{
    // A glass wide enough for both eyes (0.4 m, 0.5 m ahead) with an activated dot material along -Z, and a
    // dark mark 900 m out on that axis. The weapon stays out of the way.
    weapon->set_visible(false);
    auto* pane = harness.root()->create_child<engine::MeshInstance3D>("Pane");
    auto quad = std::make_shared<engine::QuadMesh>();
    quad->set_size({0.4, 0.3});
    pane->set_mesh(quad);
    std::shared_ptr<engine::ShaderMaterial> dot = ReflexSight::make_material();
    ReflexSight::activate(dot.get(), Vector3{0, 0, -1}, Transform3D::IDENTITY);
    pane->set_material_override(dot);
    pane->set_position({0, 1.5, -0.5});
    auto* mark = harness.root()->create_child<engine::MeshInstance3D>("Mark");
    auto box = std::make_shared<engine::BoxMesh>();
    box->set_size({20, 20, 20});
    mark->set_mesh(box);
    auto dark = std::make_shared<engine::StandardMaterial3D>();
    dark->albedo_color = {0.05, 0.05, 0.05, 1.0};
    dark->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    mark->set_material_override(dark);
    mark->set_position({0, 1.5, -900});
    camera->set_position({0, 1.5, 0});
    camera->look_at({0, 1.5, -1});
    camera->set_far(4000.0);
    harness.step_frames(1);
    engine::RenderFrame frame = harness.tree().extension<engine::RenderSync>().build_frame();
    engine::RenderView& main = frame.views.back();
    main.size = {2 * W, H};
    const engine::Projection projection = camera->get_projection(static_cast<double>(W) / H);
    for (const double s : {-0.5, 0.5})
    {
        engine::RenderEye eye;
        eye.transform = camera->global_transform().translated_local({s * 0.064, 0, 0});
        eye.projection = projection;
        main.eyes.push_back(eye);
    }
    device->draw_frame(frame);
    const Image pair = device->read_main();
    keep(pair);
    for (const int x0 : {0, W})
    {
        SCOPED_TRACE(x0);
        const auto [x, y] = dot_centre(pair, x0, W);
        ASSERT_GE(x, 0.0) << "no red dot";
        // Each eye's dot lies on its own line parallel to the axis, so both are at their image's centre,
        // where the 900 m mark is (64 mm at 900 m is far below a pixel).
        EXPECT_NEAR(x, W / 2.0, 1.0);
        EXPECT_NEAR(y, H / 2.0, 1.0);
        int dark_pixels = 0;
        for (int dy = -4; dy <= 4; ++dy)
        {
            for (int dx = -4; dx <= 4; ++dx)
            {
                const Color c = pair.get_pixel(x0 + W / 2 + dx, H / 2 + dy);
                dark_pixels += c.r < 0.2 && c.g < 0.2 && c.b < 0.2 ? 1 : 0;
            }
        }
        EXPECT_GT(dark_pixels, 0) << "the far mark is behind the dot";
    }
    // Only those two dots: the eyes see no dot of the other eye's line.
    int dots = 0;
    for (int x = 0; x < 2 * W; ++x)
    {
        for (int y = 0; y < H; ++y)
        {
            dots += is_dot(pair.get_pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_LE(dots, 2 * 9);
}

}  // namespace
}  // namespace game
