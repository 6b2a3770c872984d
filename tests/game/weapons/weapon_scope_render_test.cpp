// The scope picture on real pixels (EGL surfaceless; skipped where there is no EGL): a red box on the line
// of sight 10 m ahead shows in the off-screen picture with black corners, and boxes 1 m to the right and 1 m
// above it land in the right and upper halves, in the off-screen picture and on the quad seen from the eye.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/math/basis.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/weapon_node.h"
#include "game/weapons/weapon_scope.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace game {
namespace {

using engine::Color;
using engine::Image;
using engine::Transform3D;
using engine::Vector3;

constexpr int W = 160;
constexpr int H = 160;

bool is_red(const Color& c)
{
    return c.r > 0.6 && c.g < 0.3 && c.b < 0.3;
}
bool is_green(const Color& c)
{
    return c.g > 0.6 && c.r < 0.3 && c.b < 0.3;
}
bool is_blue(const Color& c)
{
    return c.b > 0.6 && c.r < 0.3 && c.g < 0.3;
}

struct Centroid
{
    double x = -1.0;
    double y = -1.0;
    int samples = 0;
};

/// The mean position of the pixels `pick` accepts, looking at every `step`th pixel of every `step`th row.
Centroid centroid(const Image& image, const std::function<bool(const Color&)>& pick, int step = 1)
{
    Centroid c;
    double sx = 0.0;
    double sy = 0.0;
    for (int y = 0; y < image.height(); y += step)
    {
        for (int x = 0; x < image.width(); x += step)
        {
            if (pick(image.get_pixel(x, y)))
            {
                sx += x + 0.5;
                sy += y + 0.5;
                ++c.samples;
            }
        }
    }
    if (c.samples > 0)
    {
        c.x = sx / c.samples;
        c.y = sy / c.samples;
    }
    return c;
}

class WeaponScopeRenderTest : public test::WeaponTreeTest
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
        env->background_color = {0.55, 0.7, 0.9};
        env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
        env->ambient_light_color = {0.6, 0.6, 0.6};
        harness.root()->create_child<engine::WorldEnvironment>("Sky")->set_environment(env);
        scene = harness.root()->create_child<engine::Node3D>("Range");
        // The rifle in a hand (only then does its scope render), the hand placed so that the rifle stands
        // 1.5 m up, turned a little to the left, so the line of sight is no world axis.
        auto* hand = scene->create_child<engine::Node3D>("Hand");
        weapon = static_cast<M40Weapon*>(hand->add_child(M40Weapon::instantiate_scene()));
        weapon->hand_input = [](engine::Node*, std::string_view action) {
            return action == "grip_click";
        };
        weapon->attach(hand);
        hand->set_global_transform(Transform3D{engine::Basis::from_euler({0.0, 0.3, 0.0}), {0.4, 1.5, 0.0}} *
                                   weapon->transform().affine_inverse());
        head = scene->create_child<engine::Camera3D>("Head");
        head->set_fov(40.0);
        head->set_near(0.01);
        head->make_current();
        harness.step_frames(1);
        eye = weapon->find_child<engine::Node3D>(WeaponNode::MARKER_SCOPE_EYE)->global_transform();
        // Targets 10 m down the line of sight: red on it, green 1 m to its right, blue 1 m above it.
        box_at(eye.xform({0.0, 0.0, -10.0}), {1, 0, 0}, 0.5);
        box_at(eye.xform({1.0, 0.0, -10.0}), {0, 1, 0}, 0.4);
        box_at(eye.xform({0.0, 1.0, -10.0}), {0, 0, 1}, 0.4);
    }

    void box_at(const Vector3& at, const Color& colour, double side)
    {
        auto* node = scene->create_child<engine::MeshInstance3D>("Target");
        auto box = std::make_shared<engine::BoxMesh>();
        box->set_size({side, side, side});
        node->set_mesh(box);
        auto m = std::make_shared<engine::StandardMaterial3D>();
        m->albedo_color = colour;
        m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        node->set_material_override(m);
        node->set_global_transform(Transform3D{eye.basis, at});
    }

    /// The head camera at the eye point, looking down the line of sight; the scope switches on.
    void look_through()
    {
        head->set_global_transform(eye);
        harness.step_frames(3);
        ASSERT_TRUE(weapon->_scope_active);
    }

    /// With VT_RENDER_TEST_DIR set, keeps the picture there as PNG to look at.
    static void keep(const Image& image, const std::string& what)
    {
        if (const char* dir = std::getenv("VT_RENDER_TEST_DIR"); dir != nullptr)
        {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            (void)engine::save_png(image, std::string(dir) + "/" + info->test_suite_name() + "_" +
                                              info->name() + "_" + what + ".png");
        }
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    engine::Node3D* scene = nullptr;
    M40Weapon* weapon = nullptr;
    engine::Camera3D* head = nullptr;
    Transform3D eye;
};

TEST_F(WeaponScopeRenderTest, OffScreenPictureShowsTheTargetUprightWithABlackRim)
{
    look_through();
    const Image picture = device->read_view(weapon->_scope_viewport->viewport_id());
    keep(picture, "view");
    ASSERT_EQ(picture.width(), 1024);
    ASSERT_EQ(picture.height(), 1024);

    EXPECT_GE(centroid(picture, is_red, 8).samples, 20);
    int black_corners = 0;
    for (const auto& [x, y] :
         {std::pair{4, 4}, std::pair{1019, 4}, std::pair{4, 1019}, std::pair{1019, 1019}})
    {
        const Color c = picture.get_pixel(x, y);
        black_corners += c.r + c.g + c.b < 0.25 ? 1 : 0;
    }
    EXPECT_GE(black_corners, 3);

    const Centroid red = centroid(picture, is_red, 4);
    const Centroid green = centroid(picture, is_green, 4);
    const Centroid blue = centroid(picture, is_blue, 4);
    ASSERT_GT(green.samples, 0);
    ASSERT_GT(blue.samples, 0);
    EXPECT_NEAR(red.x, 512.0, 30.0) << "on the line of sight";
    EXPECT_NEAR(red.y, 512.0, 30.0);
    EXPECT_GT(green.x, 512.0) << "right of the line of sight: the right half";
    EXPECT_NEAR(green.y, 512.0, 30.0);
    EXPECT_LT(blue.y, 512.0) << "above it: the upper half (row 0 at the top)";
    EXPECT_NEAR(blue.x, 512.0, 30.0);
    // 5×: 1 m at 10 m is tan⁻¹(0.1) of a 20° picture, about 0.567 of its half side.
    EXPECT_NEAR((green.x - 512.0) / 512.0, 0.1 / std::tan(10.0 * 3.14159265358979 / 180.0), 0.05);

    // At 10× the right box moves out into the black rim; the red one stays in the middle.
    weapon->scope_view()->step_zoom();
    harness.step_frames(1);
    const Image zoomed = device->read_view(weapon->_scope_viewport->viewport_id());
    keep(zoomed, "view10x");
    EXPECT_EQ(centroid(zoomed, is_green, 4).samples, 0);
    EXPECT_GE(centroid(zoomed, is_red, 8).samples, 20);
}

TEST_F(WeaponScopeRenderTest, QuadSeenFromTheEyeShowsThePictureUpright)
{
    look_through();
    const Image seen = device->read_main();
    keep(seen, "eye");
    const Vector3 image_at = weapon->scope_view()->image()->global_position();
    const engine::Vector3 ndc = head->project_to_ndc(image_at, 1.0);
    const double cx = (ndc.x + 1.0) * 0.5 * W;
    const double cy = (1.0 - ndc.y) * 0.5 * H;
    // The disc's radius in pixels, from the quad's size and distance.
    const double distance = (image_at - head->global_position()).length();
    const double radius = 0.015 / distance / std::tan(20.0 * 3.14159265358979 / 180.0) * (H / 2.0);
    ASSERT_GT(radius, 20.0);

    const Centroid red = centroid(seen, is_red);
    const Centroid green = centroid(seen, is_green);
    const Centroid blue = centroid(seen, is_blue);
    ASSERT_GT(red.samples, 0);
    ASSERT_GT(green.samples, 0);
    ASSERT_GT(blue.samples, 0);
    EXPECT_NEAR(red.x, cx, 0.1 * radius);
    EXPECT_NEAR(red.y, cy, 0.1 * radius);
    EXPECT_GT(green.x, cx) << "the right half as the eye sees it";
    EXPECT_NEAR(green.y, cy, 0.15 * radius);
    EXPECT_LT(blue.y, cy) << "the upper half as the eye sees it";
    EXPECT_NEAR(blue.x, cx, 0.15 * radius);
    // Magnified: the right box sits about 0.57 of the disc's radius out, where the naked eye would see it
    // at about a third.
    EXPECT_GT((green.x - cx) / radius, 0.45);
    EXPECT_LT((green.x - cx) / radius, 0.7);
    // The picture ends at the disc: nothing of it outside the radius.
    for (const Centroid& c : {red, green, blue})
    {
        EXPECT_LT(std::hypot(c.x - cx, c.y - cy), radius);
    }
}

TEST_F(WeaponScopeRenderTest, WithTheEyeAwayTheQuadIsHiddenAndTheViewStopped)
{
    // A view from 2 m behind: the scope is off, the picture quad hidden.
    look_through();
    head->set_global_transform(Transform3D{eye.basis, eye.xform({0.3, 0.2, 2.0})});
    harness.step_frames(3);
    ASSERT_FALSE(weapon->_scope_active);
    EXPECT_FALSE(weapon->scope_view()->image()->is_visible());
    EXPECT_EQ(weapon->_scope_viewport->update_mode(), engine::SubViewport::UpdateMode::DISABLED);
    keep(device->read_main(), "behind");
}

}  // namespace
}  // namespace game
