// The hub as a player sees it, rendered off-screen with GLES 3 (skipped without EGL): the real hub scene,
// its sky and sun, the weapon walls and the ground, seen from the head camera posed by a simulated headset.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/math/basis.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/font.h"
#include "engine/xr/xr_camera_3d.h"
#include "game/hub/weapon_wall.h"
#include "game/player/rig_nodes.h"
#include "tests/game/hub/hub_scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace game::test {
namespace {

using engine::Color;
using engine::Vector3;

constexpr int W = 320;
constexpr int H = 180;

double luminance(const Color& c)
{
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

class HubPictureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
        }
        device = r.device;
        device->set_label_font(
            engine::Font::load(engine::test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
        // A headset that only tracks (not the one the hub renders to), so the main view stays one picture.
        run = std::make_unique<HubSceneRun>(HubSceneOptions{.xr_name = "Desktop", .first_run_done = true});
        engine::SceneTree& tree = run->harness.tree();
        tree.extension<engine::RenderSync>().set_device(device);
        tree.extension<engine::MainViewport>().set_size({W, H});
        hub = run->start();
        ASSERT_NE(hub, nullptr);
        run->harness.step_frames(2);
        // Only the hub itself: no XR error page before the head, and no body, hands or holstered weapons
        // under the untracked hands in front of the camera.
        for (const auto& child : hub->children())
        {
            if (dynamic_cast<FirstRunFlow*>(child.get()) != nullptr)
            {
                child->queue_free();
            }
        }
        auto* origin = hub->find_child<engine::Node3D>(NODE_XR_ORIGIN);
        ASSERT_NE(origin, nullptr);
        for (const auto& child : origin->children())
        {
            if (auto* n = dynamic_cast<engine::Node3D*>(child.get()); n != nullptr && n != head_camera())
            {
                n->hide();
            }
        }
        run->harness.step_frames(1);
    }

    /// The head at `eye` (hub coordinates; the XR origin stands at the hub's origin) looking at `target`.
    engine::Image look(const Vector3& eye, const Vector3& target, const std::string& name)
    {
        engine::Transform3D head;
        head.origin = eye;
        head = head.looking_at(target, Vector3::UP);
        run->sim->set_head_transform(head);
        run->harness.step_frames(3);
        engine::Image image = device->read_main();
        if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr && !image.is_empty())
        {
            (void)engine::save_png(image, std::string(keep) + "/hub_" + name + ".png");
        }
        return image;
    }

    engine::Camera3D* head_camera() const
    {
        auto* origin = hub->find_child<engine::Node3D>(NODE_XR_ORIGIN);
        return origin != nullptr ? origin->find_child<engine::Camera3D>(NODE_HEAD_CAMERA) : nullptr;
    }

    /// Where the head camera sees `world` in the picture (x, y; off the picture when behind or beside it).
    engine::Vector2i projected(const Vector3& world) const
    {
        const engine::Camera3D* cam = head_camera();
        if (cam->global_transform().affine_inverse().xform(world).z >= 0.0)
        {
            return {-1, -1};
        }
        const Vector3 ndc = cam->project_to_ndc(world, static_cast<double>(W) / H);
        return {static_cast<int>((ndc.x + 1.0) * 0.5 * W), static_cast<int>((1.0 - ndc.y) * 0.5 * H)};
    }

    static Color mean_around(const engine::Image& image, engine::Vector2i p, int r)
    {
        Color sum{0, 0, 0, 0};
        int n = 0;
        for (int y = std::max(0, p.y - r); y <= std::min(H - 1, p.y + r); ++y)
        {
            for (int x = std::max(0, p.x - r); x <= std::min(W - 1, p.x + r); ++x)
            {
                sum = sum + image.get_pixel(x, y);
                ++n;
            }
        }
        return n > 0 ? sum * (1.0 / n) : sum;
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    std::unique_ptr<HubSceneRun> run;
    Hub* hub = nullptr;
};

TEST_F(HubPictureTest, TheMainWallsNamesReadFromInFrontOfTheWall)
{
    auto* wall = hub->find_child<WeaponWall>("WeaponWall");
    ASSERT_NE(wall, nullptr);
    const std::string id = wall->order().at(3);
    engine::Node3D* hook = wall->marker_for(id);
    ASSERT_NE(hook, nullptr);
    // Standing 1.3 m in front of the hook (the wall's front faces −Z of its root), looking at it.
    const Vector3 at = hook->global_position();
    const Vector3 front = -wall->wall_root()->global_basis().z.normalized();
    const engine::Image image = look(at + front * 1.3 + Vector3{0.0, -0.1, 0.0}, at, "wall");
    // Under this hook and its neighbours in the row: white letters, as many on each side of the label's
    // middle (a label cut on its left, edge-on or turned away shows none or only half).
    for (int k = 2; k <= 4; ++k)
    {
        const std::string& other = wall->order().at(static_cast<size_t>(k));
        SCOPED_TRACE(other);
        const Vector3 label_at = wall->marker_for(other)->global_position() - Vector3{0.0, 0.14, 0.0};
        const engine::Vector2i c = projected(label_at);
        ASSERT_TRUE(c.x > 60 && c.x < W - 60 && c.y > 8 && c.y < H - 8);
        int left = 0;
        int right = 0;
        for (int y = c.y - 7; y <= c.y + 7; ++y)
        {
            for (int x = c.x - 56; x <= c.x + 56; ++x)
            {
                const Color p = image.get_pixel(x, y);
                if (p.r > 0.6 && p.g > 0.6 && p.b > 0.6)
                {
                    (x < c.x ? left : right) += 1;
                }
            }
        }
        EXPECT_GT(left, 4) << "letters left of the label's middle";
        EXPECT_GT(right, 4) << "and right of it";
    }
}

TEST_F(HubPictureTest, TheSunShadowsATexturedGroundThatReachesTheHorizon)
{
    auto* sun = hub->find_child<engine::DirectionalLight3D>("Sun");
    ASSERT_NE(sun, nullptr);
    EXPECT_TRUE(sun->shadow_enabled());
    // Toward the open wall (its board stands 4.4 m ahead along +Z): the sun, high behind the player's left,
    // throws the board's shadow toward the player onto the ground in front of it.
    const engine::Image image = look({0.0, 1.6, 0.0}, {2.0, 0.0, 3.0}, "shadow");
    const engine::Vector2i shade = projected({2.5, 0.0, 3.4});
    const engine::Vector2i lit = projected({2.5, 0.0, 1.2});
    ASSERT_TRUE(shade.x >= 0 && lit.x >= 0);
    const double shaded = luminance(mean_around(image, shade, 2));
    const double open = luminance(mean_around(image, lit, 2));
    EXPECT_LT(shaded, open * 0.75) << "the board's shadow on the ground: " << shaded << " vs " << open;

    // The ground is textured: its pixels differ from one another, not one flat colour.
    const engine::Vector2i g = projected({1.0, 0.0, 1.5});
    double mean = 0.0;
    double square = 0.0;
    int n = 0;
    for (int y = g.y - 6; y <= g.y + 6; ++y)
    {
        for (int x = g.x - 6; x <= g.x + 6; ++x)
        {
            const double l = luminance(image.get_pixel(x, y));
            mean += l;
            square += l * l;
            ++n;
        }
    }
    mean /= n;
    EXPECT_GT(std::sqrt(std::max(0.0, square / n - mean * mean)), 0.01) << "a texture, not a flat plane";

    // Far out, 900 m toward the range (a pixel below the horizon), the ground still stands under the fog:
    // hiding it changes that point. The lobby's old 60 m plane ended in an edge a few pixels lower.
    const engine::Image far_with = look({0.0, 1.6, 0.0}, {0.0, 1.2, -100.0}, "horizon");
    const engine::Vector2i far_point = projected({0.0, 0.0, -900.0});
    ASSERT_TRUE(far_point.x >= 0 && far_point.y < H);
    auto* ground = hub->find_child<engine::MeshInstance3D>("Ground");
    ASSERT_NE(ground, nullptr);
    ground->hide();
    run->harness.step_frames(1);
    const engine::Image far_without = device->read_main();
    const Color a = mean_around(far_with, far_point, 1);
    const Color b = mean_around(far_without, far_point, 1);
    EXPECT_GT(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 0.01)
        << "the ground reaches that far";
}

}  // namespace
}  // namespace game::test
