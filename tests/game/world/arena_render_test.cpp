// The flat arena as a player sees it from a spawn point, rendered off-screen with GLES 3 (skipped without
// EGL): the label of the spawn the player stands on fades out, so it does not fill the view, while it stays
// readable from a few metres off.
#include "game/match/conquest_view.h"
#include "game/world/match_world.h"

#include "engine/core/variant.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/font.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Vector3;

constexpr int W = 320;
constexpr int H = 180;

/// How much of the picture shows the team colour of the labels (38e06a) more than the arena's ground.
double team_colour_share(const engine::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
    {
        for (int x = 0; x < image.width(); ++x)
        {
            const engine::Color c = image.get_pixel(x, y);
            n += (c.g > 0.6 && c.g > c.r + 0.3 && c.g > c.b + 0.15) ? 1 : 0;
        }
    }
    return static_cast<double>(n) / (image.width() * image.height());
}

TEST(ArenaPictureTest, TheSpawnLabelThePlayerStandsOnFadesOutAndFarOnesStay)
{
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    r.device->set_label_font(engine::Font::load(engine::test::test_package_dir() + "/fonts/DejaVuSans.ttf"));
    engine::test::TreeHarness harness;
    harness.tree().extension<engine::RenderSync>().set_device(r.device);
    harness.tree().extension<engine::MainViewport>().set_size({W, H});
    const auto point = [](const char* id, double x, double z) {
        return Dictionary{{"id", id}, {"pos", Array{x, z}}};
    };
    const Dictionary data{
        {"map_size", Array{100, 100}},
        {"teams", Array{Dictionary{{"color", "38e06a"},
                                   {"spawn_points", Array{point("A4", 20, 50), point("A1", 20, 80)}}}}}};
    auto* world =
        static_cast<MatchWorld*>(harness.root()->add_child(MatchWorld::build_from_spawn_data(data)));
    auto* sun = world->create_child<engine::DirectionalLight3D>("Sun");
    sun->set_rotation_degrees({-50.0, 30.0, 0.0});
    // The Part's label: font size 220, 1.5 m above the point, now with a near fade.
    auto* a4 = world->find_child<engine::Label3D>("SpawnLabel1");
    ASSERT_NE(a4, nullptr);
    EXPECT_EQ(a4->text(), "A4");
    EXPECT_EQ(a4->font_size(), 220);
    EXPECT_EQ(a4->near_fade_hidden(), ConquestView::LABEL_HIDDEN_WITHIN_M);
    EXPECT_EQ(a4->near_fade_shown(), ConquestView::LABEL_SHOWN_BEYOND_M);

    auto* camera = world->create_child<engine::Camera3D>("Head");
    struct Case
    {
        const char* name;
        Vector3 eye;
        Vector3 look_at;
        double min_share;
        double max_share;
    };
    const Case cases[] = {
        // Standing on A4 as the spawn teleport puts the player, facing the map's centre: before the fade the
        // label filled about 45 % of the view.
        {"on A4, toward the centre", {20.0, 1.65, 50.0}, {50.0, 1.65, 50.0}, 0.0, 0.002},
        {"on A4, toward A1", {20.0, 1.65, 50.0}, {20.0, 1.5, 80.0}, 0.0, 0.002},
        // The same label from 8 m off: readable.
        {"A4 from 8 m", {28.0, 1.65, 50.0}, {20.0, 1.5, 50.0}, 0.001, 0.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        camera->look_at_from_position(c.eye, c.look_at, Vector3::UP);
        camera->make_current();
        harness.step_frames(1);
        const engine::Image image = r.device->read_main();
        if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr)
        {
            (void)engine::save_png(image,
                                   std::string(keep) + "/arena_" + std::to_string(&c - cases) + ".png");
        }
        const double share = team_colour_share(image);
        EXPECT_GE(share, c.min_share);
        EXPECT_LE(share, c.max_share);
    }
}

}  // namespace
}  // namespace game
