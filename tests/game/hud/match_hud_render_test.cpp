// Picture tests of the match HUD on the GLES device (off-screen): the HUD shows over a wall closer than its
// quad; and its canvas in play and in the spawn choice, written for review.
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "game/hud/mode_strips.h"
#include "tests/game/hud/match_hud_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;

// Size of the main viewport in the wall test. Its probes follow from it: the middle is pixel (160,
// 100), and (4, 4) lies in the corner outside the quad.
constexpr int W = 320;
constexpr int H = 200;

/// The canvas over a mid grey, so that white text shows in a review picture.
void save_over_grey(const engine::Image& canvas, const std::string& name)
{
    engine::Image out(canvas.width(), canvas.height(), engine::Image::Format::RGBA8);
    for (int y = 0; y < canvas.height(); ++y)
    {
        for (int x = 0; x < canvas.width(); ++x)
        {
            const engine::Color c = canvas.get_pixel(x, y);
            const double g = 0.35;
            // Blends the canvas colour by its alpha over the grey and writes an opaque pixel. A
            // fully transparent pixel gives 0.35, opaque white gives 1.0, and white at alpha 0.5
            // gives 0.5 + 0.175 = 0.675.
            out.set_pixel(x, y,
                          engine::Color{c.r * c.a + g * (1 - c.a), c.g * c.a + g * (1 - c.a),
                                        c.b * c.a + g * (1 - c.a), 1.0});
        }
    }
    // A failed ASSERT leaves this helper but not the calling test, which goes on to its next
    // picture.
    ASSERT_TRUE(engine::save_png(out, std::string(VT_TEST_OUTPUT_DIR) + "/" + name + ".png").ok);
}

// Compares channel by channel and ignores alpha. The limit is strict: with the default eps a red
// of 0.9 accepts values between 0.8 and 1.0, without the ends.
bool close_to(const engine::Color& a, const engine::Color& b, double eps = 0.1)
{
    return std::abs(a.r - b.r) < eps && std::abs(a.g - b.g) < eps && std::abs(a.b - b.b) < eps;
}

TEST(MatchHudRenderTest, ShowsOverAWallCloserThanItsQuad)
{
    // Without an off-screen device there is nothing to read back, so the test is skipped and does
    // not fail on such machines.
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        GTEST_SKIP() << "kein GLES 3 ohne Fenster: " << r.message;
    }
    test::HudFixture f;
    f.harness.tree().extension<engine::RenderSync>().set_device(r.device);
    f.harness.tree().extension<engine::MainViewport>().set_size({W, H});
    auto* camera = f.harness.root()->create_child<engine::Camera3D>("Camera");
    camera->make_current();
    auto* wall = f.harness.root()->create_child<engine::MeshInstance3D>("Wall");
    // Centred at z = -0.6 and 0.1 thick, the wall has its front face 0.55 from the camera. At 6 by
    // 6 it reaches about 79 degrees to either side, so it fills the picture behind the HUD.
    wall->set_mesh(std::make_shared<engine::BoxMesh>(engine::Vector3{6.0, 6.0, 0.1}));
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    // The scene has no light. Unshaded, the wall shows its plain albedo, which the pixel checks
    // compare against.
    mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    mat->albedo_color = engine::Color{0.9, 0.1, 0.1, 1.0};
    wall->set_material_override(mat);
    wall->set_position({0.0, 0.0, -0.6});
    f.hud->attach_to_camera(camera);

    // Steps the scene itself, so state changes go before the call. It writes the picture to the
    // test output, and also to VT_RENDER_TEST_DIR if that is set and the image has content. A
    // failed save is ignored because the pixel checks use the returned image.
    auto picture = [&](const std::string& name) {
        // A page drawn after the frame's hand-over shows one frame later.
        f.harness.step_frames(2);
        engine::Image image = r.device->read_main();
        if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr && !image.is_empty())
        {
            (void)engine::save_png(image, std::string(keep) + "/" + name + ".png");
        }
        (void)engine::save_png(image, std::string(VT_TEST_OUTPUT_DIR) + "/" + name + ".png");
        return image;
    };
    const engine::Color wall_color{0.9, 0.1, 0.1, 1.0};
    // Nothing shown: the transparent canvas leaves the wall.
    engine::Image image = picture("match_hud_idle");
    // Has to stop the test here, since the pixel reads below need an image with content.
    ASSERT_FALSE(image.is_empty());
    EXPECT_TRUE(close_to(image.get_pixel(W / 2, H / 2), wall_color));

    // The loading panel's dark box covers the middle although the wall stands before the quad.
    f.event(
        Dictionary{{"type", "match_started"}, {"map", "maps/example_valley.vtmap"}, {"time_limit", 900.0}});
    // Confirms the loading phase first, so that a wrong pixel below points at the drawing and not
    // at the event.
    ASSERT_EQ(f.state->phase, Phase::MAP_LOADING);
    image = picture("match_hud_over_wall");
    const engine::Color mid = image.get_pixel(W / 2, H / 2);
    // Dark, far from the wall's 0.9 (the GPU's mip chain of the page may round a step either way).
    EXPECT_LT(mid.r, 0.25) << mid.r;
    EXPECT_TRUE(close_to(image.get_pixel(4, 4), wall_color)) << "beside the quad the wall shows";
}

TEST(MatchHudRenderTest, CanvasPicturesForReview)
{
    // The override is set before the HUD reads it, so the clock and score labels are part of the
    // pictures whatever the environment says.
    test::HudFixture f(test::HudFixture::with_before([](MatchHUD& h) { h.debug_board_override = 1; }));
    f.loadout = "Festes Loadout: M40 · keine Sekundärwaffe";
    ModeInfo::set_mode("conquest");
    f.event(
        Dictionary{{"type", "match_started"}, {"map", "maps/example_valley.vtmap"}, {"time_limit", 900.0}});
    f.event(Dictionary{{"type", "round_start"}});
    Array cps;
    // Owner per zone, with -1 for nobody. Zone C, at index 2, is the unowned one and also the one
    // being captured, by team 1 at 0.4.
    const int owners[] = {0, 1, -1, 0};
    int k = 0;
    for (const char* id : {"A", "B", "C", "D"})
    {
        cps.push_back(Dictionary{{"id", id},
                                 {"label", id},
                                 {"owner", owners[k]},
                                 {"capturer", k == 2 ? 1 : -1},
                                 {"progress", k == 2 ? 0.4 : 0.0}});
        ++k;
    }
    f.hud->set_conquest("conquest", cps, 120, 95, 300);
    const char* names[][2] = {{"Gegner1", "Bot1"},
                              {"[BOT] Alpha", "Gegner2"},
                              {"Spieler", "Bot3"},
                              {"Bot4", "Spieler"},
                              {"Gegner1", "[BOT] Beta"}};
    int i = 0;
    for (const auto& n : names)
    {
        // Even entries let team A kill B and odd ones the reverse, so both colourings appear.
        // Entry 1 is a headshot and entry 2 has no weapon name, which gives the feed its special
        // rows.
        f.event(Dictionary{{"type", "kill"},
                           {"killer", n[0]},
                           {"killer_team", i % 2 == 0 ? "A" : "B"},
                           {"victim", n[1]},
                           {"victim_team", i % 2 == 0 ? "B" : "A"},
                           {"headshot", i == 1},
                           {"weapon", i == 2 ? "" : "M40"}});
        ++i;
    }
    f.event(Dictionary{{"type", "hp"}, {"hp", 42}});
    f.state->hit_confirmed.emit(false, true);
    // One frame is enough to redraw the canvas with everything reported so far, so a single
    // picture holds all of it.
    f.harness.step_frames(1);
    // Reads the HUD's own canvas and not a device's frame, which is why this test needs no skip.
    save_over_grey(f.hud->_viewport->image(), "match_hud_active");

    f.event(Dictionary{
        {"type", "spawn_select"},
        {"points",
         Array{Dictionary{{"id", 0}, {"name", "A1"}, {"point_id", "A1"}, {"pos", Array{10.0, 0.0, 10.0}}},
               Dictionary{{"id", 1}, {"name", "B1"}, {"point_id", "B1"}, {"pos", Array{80.0, 0.0, 60.0}}}}}});
    // Has to follow the event, because opening the spawn choice empties the countdown line. The
    // value is rounded up, so 3.4 shows as 4.
    f.state->spawn_auto_countdown_tick.emit(3.4);
    f.harness.step_frames(1);
    save_over_grey(f.hud->_viewport->image(), "match_hud_spawn");

    // Stored in the state before the death event, so the rows are there when the death page opens.
    f.state->scoreboard_rows = Array{Dictionary{{"name", "Gegner1"}, {"kills", 7}, {"deaths", 2}},
                                     Dictionary{{"name", "[BOT] Alpha"}, {"kills", 3}, {"deaths", 5}}};
    f.event(Dictionary{{"type", "death"}, {"killer", "Bot1"}, {"respawn_seconds", 5.0}});
    f.harness.step_frames(1);
    save_over_grey(f.hud->_viewport->image(), "match_hud_death");
}

}  // namespace
}  // namespace game
