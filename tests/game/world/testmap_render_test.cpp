// Pictures of the example map's test run under every weather preset, rendered off-screen with GLES 3: the
// world builder's terrain and objects, the weather's environment and the walker's camera together.
#include "game/catalog/game_package.h"
#include "game/hub/hub.h"
#include "game/match/match_state.h"
#include "game/player/settings.h"
#include "game/world/testmap_player.h"
#include "game/world/testmap_scene.h"
#include "game/world/vtmap_world.h"
#include "game/world/weather.h"
#include "game/world/weather_presets.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace game {
namespace {

constexpr int W = 320;
constexpr int H = 180;

/// What the device's ACES curve makes of a colour (exposure 1).
double aces(double x)
{
    return std::clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

engine::Color aces(const engine::Color& c)
{
    return {aces(c.r), aces(c.g), aces(c.b), 1.0};
}

double luminance(const engine::Color& c)
{
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

/// The mean colour of a picture's rectangle [x0, x1) × [y0, y1).
engine::Color mean_of(const engine::Image& image, int x0, int y0, int x1, int y1)
{
    engine::Color sum{0.0, 0.0, 0.0, 0.0};
    int n = 0;
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
        {
            sum = sum + image.get_pixel(x, y);
            ++n;
        }
    }
    return n > 0 ? sum * (1.0 / n) : sum;
}

class ExampleMapPictureTest : public ::testing::TestWithParam<const char*>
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
        set_game_package_dir(engine::test::test_package_dir());
    }

    /// Runs the test run of the example map with its weather set to `preset` and renders a few frames.
    engine::Image run(const std::string& preset)
    {
        const engine::ReadResult file =
            engine::read_file(engine::test::test_package_dir() + "/maps/beispielkarte.vtmap");
        EXPECT_TRUE(file.ok);
        engine::JsonParseResult parsed = engine::parse_json(file.data);
        engine::Dictionary doc = parsed.value.as_dictionary();
        doc.set("weather", preset);
        const std::string path = dir.path() + "/karte_" + preset + ".vtmap";
        EXPECT_TRUE(engine::write_file_atomic(path, engine::to_json(doc)).ok);

        engine::SceneTree& tree = harness.tree();
        tree.set_context(
            engine::make_engine_context({"--user-data-dir=" + dir.path(), "--", "--testmap", path}, env));
        tree.add_service(std::make_unique<MatchState>());
        weather = static_cast<Weather*>(tree.add_service(std::make_unique<Weather>()));
        // The settings service sets the view's quality (render scale, MSAA) as in the executable.
        tree.add_service(std::make_unique<Settings>());
        Hub::register_scene(tree.scene_registry());
        TestmapScene::register_scene(tree.scene_registry(), TestmapOutput{[](const std::string&) {},
                                                                          [](const std::string&) {
                                                                          }});
        tree.extension<engine::RenderSync>().set_device(device);
        tree.extension<engine::MainViewport>().set_size({W, H});
        EXPECT_TRUE(tree.change_scene(Hub::SCENE_PATH));
        harness.step_frames(4);
        engine::Image image = device->read_main();
        if (const char* keep = std::getenv("VT_RENDER_TEST_DIR"); keep != nullptr && !image.is_empty())
        {
            (void)engine::save_png(image, std::string(keep) + "/example_map_" + preset + ".png");
        }
        return image;
    }

    engine::Camera3D* camera()
    {
        auto* scene = harness.tree().current_scene();
        auto* player =
            scene != nullptr ? scene->find_child<TestmapPlayer>(TestmapPlayer::NODE_NAME) : nullptr;
        return player != nullptr ? player->camera() : nullptr;
    }

    engine::Vector2i projected(const engine::Vector3& world)
    {
        const engine::Vector3 ndc = camera()->project_to_ndc(world, static_cast<double>(W) / H);
        return {static_cast<int>((ndc.x + 1.0) * 0.5 * W), static_cast<int>((1.0 - ndc.y) * 0.5 * H)};
    }

    std::shared_ptr<engine::GlesRenderDevice> device;
    engine::test::TempDir dir;
    engine::MapEnvironment env;
    engine::test::TreeHarness harness;
    Weather* weather = nullptr;
};

TEST_P(ExampleMapPictureTest, LooksLikeAnOutdoorMap)
{
    const std::string name = GetParam();
    const engine::Image image = run(name);
    ASSERT_EQ(image.width(), W);
    ASSERT_EQ(image.height(), H);
    ASSERT_EQ(weather->current_preset(), name);
    ASSERT_NE(camera(), nullptr);
    const WeatherPreset& preset = *WeatherPresets::get_preset(name);

    int transparent = 0;
    for (int y = 0; y < H; ++y)
    {
        for (int x = 0; x < W; ++x)
        {
            transparent += image.get_pixel(x, y).a < 0.999 ? 1 : 0;
        }
    }
    EXPECT_EQ(transparent, 0) << "the picture is opaque everywhere";

    // The sky band (the top tenth): between the tone-mapped horizon and zenith colours, toward the fog
    // colour by the preset's sky affect.
    const engine::Color sky = mean_of(image, 0, 0, W, H / 10);
    engine::Color lo = preset.sky_horizon * preset.sky_energy;
    engine::Color hi = preset.sky_top * preset.sky_energy;
    if (preset.fog_enabled)
    {
        lo = lo + (preset.fog_color - lo) * preset.fog_sky_affect;
        hi = hi + (preset.fog_color - hi) * preset.fog_sky_affect;
    }
    lo = aces(lo);
    hi = aces(hi);
    constexpr double SKY_TOLERANCE = 0.06;
    EXPECT_GE(sky.r, std::min(lo.r, hi.r) - SKY_TOLERANCE);
    EXPECT_LE(sky.r, std::max(lo.r, hi.r) + SKY_TOLERANCE);
    EXPECT_GE(sky.g, std::min(lo.g, hi.g) - SKY_TOLERANCE);
    EXPECT_LE(sky.g, std::max(lo.g, hi.g) + SKY_TOLERANCE);
    EXPECT_GE(sky.b, std::min(lo.b, hi.b) - SKY_TOLERANCE);
    EXPECT_LE(sky.b, std::max(lo.b, hi.b) + SKY_TOLERANCE);
    if (name == "mittag")
    {
        EXPECT_GT(sky.b, sky.r + 0.1) << "a blue noon sky";
        EXPECT_GT(sky.b, sky.g);
    }

    // Ground in front of the walker (above the test run's hint bar at the bottom edge) and the building's
    // face: lit, never black, never blown out.
    const engine::Color ground = mean_of(image, W / 4, H * 15 / 20, W * 3 / 4, H * 18 / 20);
    // Night grass under the moon sits near 0.036; black would be below 0.01.
    EXPECT_GT(luminance(ground), 0.03) << "the ground is lit: " << luminance(ground);
    EXPECT_LT(luminance(ground), 0.9) << "and not saturated";
    // The barracks ahead on the right (placed at (−14, 0, −6)); the face in view gets no sun in most
    // presets, so only the ambient light keeps it from black.
    const engine::Vector2i face = projected({-14.0, 1.5, -6.0});
    ASSERT_TRUE(face.x > 2 && face.x < W - 3 && face.y > 2 && face.y < H - 3) << "the building is in view";
    const engine::Color building = mean_of(image, face.x - 2, face.y - 2, face.x + 3, face.y + 3);
    EXPECT_GT(std::max({building.r, building.g, building.b}), 0.05) << "ambient light reaches the building";
    // The face is lit as the ground around it is, by the ambient light and by the sun's (or moon's) light
    // bouncing off the ground: at night it was near black (RGB 4–17) while the moonlit grass showed.
    EXPECT_GT(luminance(building), 0.6 * luminance(ground))
        << "the building's face " << luminance(building) << " beside the ground " << luminance(ground);
}

INSTANTIATE_TEST_SUITE_P(Presets, ExampleMapPictureTest,
                         ::testing::Values("mittag", "abend", "regen", "nacht"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
}  // namespace game
