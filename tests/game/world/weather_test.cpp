// Tests of the weather service: presets on the current scene, the look snapshot and its restore, the server
// weather held in IDLE, skies, the map sky, a map world's hand-off, the development switches, and handlers
// that free the service.
#include "game/world/weather.h"

#include "game/catalog/game_package.h"
#include "game/match/match_state.h"
#include "game/world/skybox_katalog.h"
#include "game/world/testmap_scene.h"
#include "game/world/vtmap_world.h"
#include "game/world/weather_presets.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/core/timer.h"
#include "engine/core/warning_limiter.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/render/texture.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/world_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace game {
namespace {

using engine::Color;
using engine::Environment;

// These paths are keys in the scene registry. start() binds them to factories that build the
// scenes in code, so no scene file is read.
constexpr std::string_view SCENE_WITH_LOOK = "scenes/test/with_look";
constexpr std::string_view SCENE_BARE = "scenes/test/bare";

/// A scene with its own look: an environment node with a plain colour background and a white sun of energy
/// 1.0 pitched −30°.
std::unique_ptr<engine::Node> make_scene_with_look()
{
    auto scene = std::make_unique<engine::Node3D>("HubScene");
    auto env = std::make_shared<Environment>();
    env->background_mode = Environment::BackgroundMode::COLOR;
    env->background_color = Color{0.2, 0.3, 0.4};
    auto env_node = std::make_unique<engine::WorldEnvironment>("HubEnv");
    // The node shares ownership of the environment. A test that keeps its own shared_ptr can
    // therefore still compare and inspect the object after a preset has swapped it out.
    env_node->set_environment(env);
    scene->add_child(std::move(env_node));
    auto sun = std::make_unique<engine::DirectionalLight3D>();
    sun->set_name("HubSun");
    sun->set_rotation_degrees({-30.0, 0.0, 0.0});
    scene->add_child(std::move(sun));
    return scene;
}

// Compares each channel on its own with an inclusive tolerance and ignores alpha.
bool rgb_near(const Color& a, const Color& b, double eps = 1e-6)
{
    return std::abs(a.r - b.r) <= eps && std::abs(a.g - b.g) <= eps && std::abs(a.b - b.b) <= eps;
}

/// A tree with MatchState and Weather as services (in the start-up order) and the two test scenes.
class WeatherTest : public ::testing::Test
{
protected:
    // Starts without switches. A test that needs some calls start() again, which replaces this
    // first tree.
    void SetUp() override { start({}); }

    // Builds a fresh tree and both services. A second call destroys the previous harness, so node
    // pointers, environments' nodes and recorders taken from the earlier tree must not be used
    // afterwards; state and weather are reassigned here.
    void start(std::vector<std::string> user_args)
    {
        // The switches go behind a "--" separator, which marks them as user arguments.
        std::vector<std::string> args{"--"};
        args.insert(args.end(), user_args.begin(), user_args.end());
        _harness = std::make_unique<engine::test::TreeHarness>();
        // The context is set before the services are added, so the switches are in place whenever
        // a service reads them.
        tree().set_context(engine::make_engine_context(args, _env));
        tree().scene_registry().register_scene(SCENE_WITH_LOOK, make_scene_with_look);
        tree().scene_registry().register_scene(SCENE_BARE,
                                               []() { return std::make_unique<engine::Node3D>("Bare"); });
        // The tree takes ownership; state and weather are borrowed pointers that are valid only
        // while their nodes live.
        state = static_cast<MatchState*>(tree().add_service(std::make_unique<MatchState>()));
        weather = static_cast<Weather*>(tree().add_service(std::make_unique<Weather>()));
    }

    engine::SceneTree& tree() { return _harness->tree(); }
    void step(int frames = 1) { _harness->step_frames(frames); }
    void open(std::string_view path)
    {
        // A failed ASSERT leaves just this helper, not the calling test, so later lines of the
        // test still run after a failed scene change.
        ASSERT_TRUE(tree().change_scene(path));
        step();
    }
    // Looks the node up afresh on each call, as does sun(), because applying a preset can create
    // these nodes and a restore can remove them.
    engine::WorldEnvironment* env_node() { return Weather::find_environment_node(tree().current_scene()); }
    engine::DirectionalLight3D* sun() { return Weather::find_sun(tree().current_scene()); }
    void server_weather(std::string_view name)
    {
        // Sends the event through MatchState instead of calling the service, so the link between
        // the two is tested as well.
        state->apply_server_event(engine::Dictionary{{"type", "weather"}, {"preset", std::string(name)}});
    }
    void set_phase(Phase phase)
    {
        const Phase old = state->phase;
        // The phase is stored before the signal goes out, so a handler that reads state->phase
        // sees the same value as its first argument.
        state->phase = phase;
        state->phase_changed.emit(phase, old);
    }

    // Declared before _harness and thus destroyed after it, as is _env. The capture also survives
    // a repeated start(), so log counts add up over all trees of one test.
    engine::test::LogCapture logs;
    engine::MapEnvironment _env;
    std::unique_ptr<engine::test::TreeHarness> _harness;
    MatchState* state = nullptr;
    Weather* weather = nullptr;
};

TEST_F(WeatherTest, EveryPresetLightsTheSceneAndFogAndSunFollowTheTable)
{
    open(SCENE_WITH_LOOK);
    struct Case
    {
        std::string_view name;
        bool fog;
        double sun_energy;
    };
    const Case cases[] = {
        {"mittag", false, 1.2}, {"abend", true, 0.9}, {"regen", true, 0.25}, {"nacht", true, 0.35}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_TRUE(weather->apply_preset(c.name));
        EXPECT_EQ(weather->current_preset(), c.name);
        // Fetched again for each case, since an application may install another Environment
        // object.
        const std::shared_ptr<Environment>& env = env_node()->environment();
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(env->fog_enabled, c.fog);
        EXPECT_EQ(env->background_mode, Environment::BackgroundMode::SKY);
        EXPECT_EQ(env->tonemap_mode, Environment::ToneMapper::ACES);
        EXPECT_NEAR(sun()->light_energy(), c.sun_energy, 1e-9);
        const WeatherPreset* p = WeatherPresets::get_preset(c.name);
        const engine::Vector3 deg = sun()->rotation_degrees();
        EXPECT_NEAR(deg.x, p->sun_deg.x, 0.01);
        // Yaw comes back in (−180°, 180°]; compare on the circle.
        EXPECT_NEAR(std::remainder(deg.y - p->sun_deg.y, 360.0), 0.0, 0.01);
        EXPECT_TRUE(rgb_near(sun()->light_color(), p->sun_color));
    }
    // One snapshot for the scene, taken before the first application.
    EXPECT_EQ(weather->snapshot_scene(), tree().current_scene());
    // Two entries for the scene's environment and sun. The count stays at two after four presets,
    // because later applications must not save a preset's look as the original.
    EXPECT_EQ(weather->snapshot_size(), 2U);
}

TEST_F(WeatherTest, RestorePutsTheVeryEnvironmentObjectAndTheSunBack)
{
    open(SCENE_WITH_LOOK);
    // Holding a reference keeps the object alive while the preset's environment is in place, so
    // the pointer comparison after the restore is meaningful.
    const std::shared_ptr<Environment> original = env_node()->environment();
    engine::test::SignalRecorder<> restored(weather->hub_restored);
    ASSERT_TRUE(weather->apply_preset("nacht"));
    // The preset works on a different object. That is why the original still has its colour and
    // background mode below, without anything being copied back into it.
    EXPECT_NE(env_node()->environment(), original);
    weather->restore_hub();
    EXPECT_EQ(env_node()->environment(), original);
    EXPECT_TRUE(rgb_near(original->background_color, Color{0.2, 0.3, 0.4}));
    EXPECT_EQ(original->background_mode, Environment::BackgroundMode::COLOR);
    EXPECT_DOUBLE_EQ(sun()->light_energy(), 1.0);
    EXPECT_TRUE(rgb_near(sun()->light_color(), Color{1.0, 1.0, 1.0}));
    EXPECT_NEAR(sun()->rotation_degrees().x, -30.0, 1e-9);
    EXPECT_EQ(weather->current_preset(), "");
    EXPECT_EQ(restored.count(), 1U);
    EXPECT_TRUE(logs.contains("[Weather] Hub-Zustand wiederhergestellt"));
    // Without a snapshot a restore does nothing more than clear the map sky.
    weather->set_map_sky("sky_14");
    weather->restore_hub();
    EXPECT_EQ(weather->map_sky(), "");
    // Still one: the second restore found no snapshot and so emitted nothing.
    EXPECT_EQ(restored.count(), 1U);
}

TEST_F(WeatherTest, UnknownPresetFallsBackToMittagAndNoSceneChangesNothing)
{
    engine::test::SignalRecorder<const std::string&> applied(weather->preset_applied);
    // The name is valid; the call fails because no scene is open. It must leave neither a current
    // preset nor a snapshot behind.
    EXPECT_FALSE(weather->apply_preset("nacht"));
    EXPECT_EQ(weather->current_preset(), "");
    EXPECT_EQ(weather->snapshot_scene(), nullptr);
    open(SCENE_WITH_LOOK);
    // The fallback counts as success. Both current_preset() and the signal carry the name that was
    // really applied, not the one requested.
    EXPECT_TRUE(weather->apply_preset("quirksmodus"));
    EXPECT_EQ(weather->current_preset(), "mittag");
    ASSERT_EQ(applied.count(), 1U);
    EXPECT_EQ(std::get<0>(applied.last()), "mittag");
    EXPECT_TRUE(logs.contains("Weather: unbekanntes Preset 'quirksmodus' — Fallback 'mittag'"));
    EXPECT_TRUE(logs.contains("[Weather] angewendet: mittag (Szene=HubScene, fog=false, sun_energy=1.20)"));

    // A server's flood of unknown names of 65,000 characters: one short line per interval.
    _harness->step(engine::WarningLimiter::DEFAULT_INTERVAL_MS / 1000.0);
    // The line break and the length test two things at once: the log has to show "x?yyy" in place
    // of the break, and has to cut the name to keep the line under 200 characters.
    const std::string huge = "x\n" + std::string(65000, 'y');
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_TRUE(weather->apply_preset(huge));
    }
    // No time passes between the 50 calls, so they share one limiter interval and leave one line.
    ASSERT_EQ(logs.count("Weather: unbekanntes Preset 'x?yyy"), 1u);
    for (const std::string& line : logs.warnings())
    {
        EXPECT_LT(line.size(), 200u);
    }
}

TEST_F(WeatherTest, ServerWeatherWaitsInIdleAndIdleRestoresTheLook)
{
    open(SCENE_WITH_LOOK);
    const std::shared_ptr<Environment> original = env_node()->environment();
    // The match state starts in IDLE, where server weather is stored and the scene keeps its own
    // look.
    server_weather("abend");
    server_weather("nacht");  // only the last one waits
    EXPECT_EQ(weather->current_preset(), "");
    EXPECT_EQ(weather->pending_preset(), "nacht");
    EXPECT_TRUE(logs.contains("[Weather] vorgemerkt (Hub-IDLE): nacht"));
    // Leaving IDLE applies the waiting preset and empties the slot, so it can't be applied a
    // second time.
    set_phase(Phase::ACTIVE);
    EXPECT_EQ(weather->current_preset(), "nacht");
    EXPECT_EQ(weather->pending_preset(), "");
    server_weather("regen");  // outside IDLE: at once
    EXPECT_EQ(weather->current_preset(), "regen");
    state->reset_to_hub();
    EXPECT_EQ(weather->current_preset(), "");
    EXPECT_EQ(env_node()->environment(), original);
    // A preset held in IDLE and followed by another IDLE emission is dropped.
    server_weather("abend");
    state->reset_to_hub();
    EXPECT_EQ(weather->pending_preset(), "");
    // Entering ACTIVE shows that the preset is really gone: had "abend" survived the second IDLE
    // emission, it would be applied now.
    set_phase(Phase::ACTIVE);
    EXPECT_EQ(weather->current_preset(), "");
}

TEST_F(WeatherTest, BareSceneGetsCreatedNodesThatTheRestoreRemoves)
{
    open(SCENE_BARE);
    engine::test::SignalRecorder<const std::string&> applied(weather->preset_applied);
    // ACTIVE comes first so that both server events apply at once; in IDLE the first would be
    // overwritten while waiting.
    set_phase(Phase::ACTIVE);
    server_weather("mittag");
    server_weather("abend");
    engine::Node* scene = tree().current_scene();
    ASSERT_NE(scene->find_child(Weather::NODE_ENV), nullptr);
    ASSERT_NE(scene->find_child(Weather::NODE_SUN), nullptr);
    ASSERT_EQ(applied.count(), 2U);
    EXPECT_EQ(std::get<0>(applied.at(0)), "mittag");
    EXPECT_EQ(std::get<0>(applied.at(1)), "abend");
    EXPECT_TRUE(env_node()->environment()->fog_enabled);
    EXPECT_NEAR(sun()->light_energy(), 0.9, 0.01);
    weather->restore_hub();
    // Gives the removal of the created nodes a frame to finish before the lookups.
    step();
    EXPECT_EQ(scene->find_child(Weather::NODE_ENV), nullptr);
    EXPECT_EQ(scene->find_child(Weather::NODE_SUN), nullptr);
}

TEST_F(WeatherTest, WithoutMatchStateTheHandlersActDirectly)
{
    open(SCENE_WITH_LOOK);
    // remove_child hands ownership back and reset() destroys the node. From here on state dangles,
    // so the test calls the handlers directly instead of using server_weather() or set_phase().
    std::unique_ptr<engine::Node> gone = tree().root()->remove_child(state);
    gone.reset();
    weather->_on_server_weather("regen");
    EXPECT_EQ(weather->current_preset(), "regen");
    weather->_on_phase_changed(Phase::IDLE, Phase::ACTIVE);
    // Without a match state, even a change to IDLE restores nothing, and the preset stays.
    EXPECT_EQ(weather->current_preset(), "regen");
}

/// A game package with small stand-in panoramas at the catalog paths (the asset generator makes the real
/// ones); every other package path is missing.
class SkyPackage
{
public:
    SkyPackage()
        : _old(game_package_dir())
    {
        // The 4 × 2 size is a marker: a test that finds a panorama of width 4 knows that the
        // picture came from this package.
        const engine::Image image(4, 2, engine::Image::Format::RGB8);
        for (std::string path :
             {std::string(WeatherPresets::PANORAMA_SKY_PATH), SkyboxKatalog::textur_pfad("sky_14")})
        {
            const std::string file = _dir.path() + "/" + path;
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            // EXPECT instead of ASSERT, because ASSERT returns from the function and can't be used
            // in a constructor.
            EXPECT_TRUE(engine::save_png(image, file).ok);
        }
        set_game_package_dir(_dir.path());
    }
    // The package directory is a global setting, so it has to be put back for later tests. This
    // body runs before _dir is destroyed, so the setting never points at a deleted directory.
    ~SkyPackage() { set_game_package_dir(_old); }
    // A copy would reset the global directory a second time when it is destroyed, so copying is
    // ruled out.
    SkyPackage(const SkyPackage&) = delete;
    SkyPackage& operator=(const SkyPackage&) = delete;

private:
    engine::test::TempDir _dir;
    std::string _old;
};

TEST_F(WeatherTest, SkyIdsPickPanoramaOrProceduralSkyAndTheFogColour)
{
    const SkyPackage package;
    open(SCENE_WITH_LOOK);
    const WeatherPreset* abend = WeatherPresets::get_preset("abend");
    // The factor equals the panorama energy of "abend". The catalog colour (0.48, 0.58, 0.71) is
    // dimmed with the picture to (0.384, 0.464, 0.568).
    const Color catalog_fog = Color{0.48, 0.58, 0.71} * 0.8;
    struct Case
    {
        const char* name;
        std::string_view sky;
        std::string_view map_sky;
        bool panorama;
        Color fog;
    };
    // The rows fix the order of choice: a sky passed to apply_preset beats the map sky, an empty
    // one lets the map sky stand in, and with neither the sky is procedural. An unknown id, or a
    // catalog id whose picture the package lacks, also ends in the procedural sky with the
    // preset's plain fog colour.
    const Case cases[] = {
        {"pack_panorama", "sky_panorama", "", true, Color{0.95, 0.72, 0.48}},
        {"forced_procedural", "prozedural", "sky_panorama", false, Color{0.85, 0.55, 0.35}},
        {"nothing_anywhere", "", "", false, abend->fog_color},
        {"map_sky_stands_in", "", "sky_panorama", true, abend->panorama_fog_color},
        {"catalog_sky", "sky_14", "", true, catalog_fog},
        {"unknown_sky", "sky_999", "", false, abend->fog_color},
        {"catalog_sky_without_picture", "sky_98", "", false, abend->fog_color},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The restore has to precede set_map_sky, because it clears the map sky. It also leaves no
        // preset in force, so the new map sky is stored without being shown.
        weather->restore_hub();
        weather->set_map_sky(c.map_sky);
        ASSERT_TRUE(weather->apply_preset("abend", c.sky));
        const std::shared_ptr<Environment>& env = env_node()->environment();
        ASSERT_NE(env->sky, nullptr);
        auto* pano = dynamic_cast<engine::PanoramaSkyMaterial*>(env->sky->sky_material.get());
        auto* proc = dynamic_cast<engine::ProceduralSkyMaterial*>(env->sky->sky_material.get());
        EXPECT_EQ(pano != nullptr, c.panorama);
        // With the check above, exactly one of the two materials is present in each case.
        EXPECT_EQ(proc != nullptr, !c.panorama);
        if (pano != nullptr)
        {
            EXPECT_DOUBLE_EQ(pano->energy_multiplier, 0.8);
            ASSERT_NE(pano->panorama, nullptr);
            EXPECT_EQ(pano->panorama->width(), 4);
        }
        if (proc != nullptr)
        {
            EXPECT_TRUE(rgb_near(proc->sky_top_color, abend->sky_top));
            EXPECT_TRUE(rgb_near(proc->ground_horizon_color, abend->ground_horizon));
        }
        EXPECT_EQ(env->tonemap_mode, Environment::ToneMapper::ACES);
        EXPECT_TRUE(rgb_near(env->fog_light_color, c.fog, 1e-9));
        // The ambient light stays with the preset's own colour, whichever sky was chosen.
        EXPECT_EQ(env->ambient_light_source, Environment::AmbientSource::COLOR);
        EXPECT_TRUE(rgb_near(env->ambient_light_color, abend->ambient_color));
    }
}

TEST_F(WeatherTest, MapSkyShowsAtOnceOnlyUnderAPresetOtherThanMittag)
{
    const SkyPackage package;
    open(SCENE_WITH_LOOK);
    // Dereferences the sky without a check, so it may be called only once a preset is in force;
    // the scene's own look is a plain colour.
    const auto is_panorama = [this]() {
        return dynamic_cast<engine::PanoramaSkyMaterial*>(
                   env_node()->environment()->sky->sky_material.get()) != nullptr;
    };
    const std::shared_ptr<Environment> original = env_node()->environment();
    weather->set_map_sky("sky_14");  // no preset in force: only stored
    EXPECT_EQ(env_node()->environment(), original);
    EXPECT_EQ(weather->map_sky(), "sky_14");
    ASSERT_TRUE(weather->apply_preset("mittag"));
    EXPECT_TRUE(is_panorama());
    weather->set_map_sky("prozedural");  // mittag: waits for the next application
    EXPECT_TRUE(is_panorama());
    // Applying without a sky argument picks up the stored "prozedural", which "mittag" had left
    // waiting.
    ASSERT_TRUE(weather->apply_preset("abend"));
    EXPECT_FALSE(is_panorama());
    // Under "abend" the change shows at once, without another apply_preset call.
    weather->set_map_sky("sky_panorama");
    EXPECT_TRUE(is_panorama());
    EXPECT_EQ(weather->current_preset(), "abend");
}

TEST_F(WeatherTest, MapWorldAppliesItsWeatherToItsOwnEnvironment)
{
    const SkyPackage package;
    open(SCENE_BARE);
    const engine::Dictionary doc{{"version", 1}, {"weather", "nacht"}, {"weather_sky", "sky_panorama"}};
    std::unique_ptr<VtmapWorld> built = VtmapWorld::build_from_data(doc, {}, true);
    // Entering the tree is what makes the world apply its weather, so weather_applied() holds as
    // soon as add_child returns. The scene owns the world from here; the pointer is borrowed.
    auto* world = static_cast<VtmapWorld*>(tree().current_scene()->add_child(std::move(built)));
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(world->weather_applied());
    auto* env = world->find_child<engine::WorldEnvironment>(VtmapWorld::NODE_ENVIRONMENT);
    auto* world_sun = world->find_child<engine::DirectionalLight3D>(VtmapWorld::NODE_SUN);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(world_sun, nullptr);
    EXPECT_NE(dynamic_cast<engine::PanoramaSkyMaterial*>(env->environment()->sky->sky_material.get()),
              nullptr);
    EXPECT_NEAR(world_sun->light_energy(), 0.35, 1e-9);
    EXPECT_TRUE(env->environment()->fog_enabled);
    EXPECT_TRUE(rgb_near(env->environment()->ambient_light_color, Color{0.1, 0.14, 0.25}));
    // The world brought its own environment and sun, so the service must not add a second
    // environment to the scene.
    EXPECT_EQ(tree().current_scene()->find_child(Weather::NODE_ENV), nullptr);
}

TEST_F(WeatherTest, WeatherSwitchActsOnceTheFirstSceneExistsAndTheMapReplacesIt)
{
    start({"--weather=regen"});
    // Three frames without a scene show that the switch isn't used up while it has nothing to act
    // on.
    step(3);  // no scene yet: the switch waits
    EXPECT_TRUE(weather->dev_switches_pending());
    EXPECT_EQ(weather->current_preset(), "");
    open(SCENE_WITH_LOOK);
    step();
    EXPECT_FALSE(weather->dev_switches_pending());
    EXPECT_EQ(weather->current_preset(), "regen");

    // In a test run the world readies inside the scene's first frame, before the service's next frame: the
    // switch still comes first and the map's weather wins.
    start({"--weather=regen"});
    // Created after start(), because the recorder must listen to the new service and not to the
    // one just destroyed.
    engine::test::SignalRecorder<const std::string&> applied(weather->preset_applied);
    tree().scene_registry().register_scene("scenes/test/with_world", []() {
        auto scene = std::make_unique<engine::Node3D>("WorldScene");
        scene->add_child(VtmapWorld::build_from_data(engine::Dictionary{{"weather", "abend"}}, {}, true));
        return scene;
    });
    open("scenes/test/with_world");
    // Both applications happen within the single frame that open() steps. The order matters: if
    // the switch came second, it would overwrite the map's weather.
    ASSERT_EQ(applied.count(), 2U);
    EXPECT_EQ(std::get<0>(applied.at(0)), "regen");
    EXPECT_EQ(std::get<0>(applied.at(1)), "abend");
    // Further frames prove that the switch doesn't fire again later.
    step(5);
    EXPECT_EQ(weather->current_preset(), "abend");
}

TEST_F(WeatherTest, InATestRunTheSwitchesPassTheHubByAndTheMapShowsItsOwnWeather)
{
    // A test run passes through the hub for a frame on its way to the test-run scene, whose map brings its
    // own weather: a weather switch changes nothing there, and the cycle starts on the test-run scene.
    struct Case
    {
        const char* dev_switch;
        std::vector<std::string> applied;  ///< on the test-run scene, in order
    };
    // With "--weather" the map's "regen" is the one application. With "--cycle-weather" the cycle
    // first applies its opening "mittag", then the map's "regen" replaces it.
    const Case cases[] = {{"--weather=nacht", {"regen"}}, {"--cycle-weather", {"mittag", "regen"}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dev_switch);
        // The map path need not exist, since the scene registered below builds its world from
        // data.
        start({"--testmap=/nowhere/karte.vtmap", c.dev_switch});
        tree().scene_registry().register_scene(TestmapScene::SCENE_PATH, []() {
            auto scene = std::make_unique<engine::Node3D>("TestmapScene");
            scene->add_child(VtmapWorld::build_from_data(engine::Dictionary{{"weather", "regen"}}, {}, true));
            return scene;
        });
        engine::test::SignalRecorder<const std::string&> applied(weather->preset_applied);
        open(SCENE_WITH_LOOK);  // the hub
        step(3);
        EXPECT_EQ(applied.count(), 0U);
        // No snapshot either: the service didn't touch the hub at all, rather than changing it and
        // putting it back.
        EXPECT_EQ(weather->snapshot_scene(), nullptr);
        open(TestmapScene::SCENE_PATH);
        step(3);
        // ASSERT keeps the loop below from reading past the recorded emissions.
        ASSERT_EQ(applied.count(), c.applied.size());
        for (size_t i = 0; i < c.applied.size(); ++i)
        {
            EXPECT_EQ(std::get<0>(applied.at(i)), c.applied[i]);
        }
        EXPECT_EQ(weather->current_preset(), "regen");
        EXPECT_FALSE(weather->dev_switches_pending());
    }
    // The log capture outlives both trees, so these two counts cover both cases.
    EXPECT_EQ(logs.count("(Szene=HubScene"), 0U);
    EXPECT_EQ(logs.count("[Weather] angewendet: nacht"), 0U);
}

TEST_F(WeatherTest, CycleSwitchStartsOnceAndStepsThroughThePresets)
{
    // The switch is given twice to show that it starts a single timer, which the count of Timer
    // children below confirms.
    start({"--cycle-weather", "--cycle-weather"});
    open(SCENE_WITH_LOOK);
    step();  // the service's next frame sees the scene
    EXPECT_EQ(weather->current_preset(), "mittag");
    EXPECT_TRUE(logs.contains("[Weather] Zeittunnel-Dev-Modus: alle 8 s durch mittag, abend, regen, nacht"));
    int timers = 0;
    for (int i = 0; i < weather->get_child_count(); ++i)
    {
        timers += dynamic_cast<engine::Timer*>(weather->get_child(i)) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(timers, 1);
    // The cycle has already shown "mittag", so the first tick brings "abend". After "nacht" it
    // wraps round to "mittag".
    const char* expected[] = {"abend", "regen", "nacht", "mittag", "abend"};
    for (const char* name : expected)
    {
        SCOPED_TRACE(name);
        _harness->step(Weather::CYCLE_INTERVAL_S);
        EXPECT_EQ(weather->current_preset(), name);
    }
    // The cycle pays no heed to the phase: IDLE restores only until the next tick.
    state->reset_to_hub();
    EXPECT_EQ(weather->current_preset(), "");
    // The restore cleared the preset but not the cycle's position: the last tick was "abend", so
    // this one gives "regen" and not "mittag".
    _harness->step(Weather::CYCLE_INTERVAL_S);
    EXPECT_EQ(weather->current_preset(), "regen");
}

TEST_F(WeatherTest, HandlersMayFreeTheServiceFromInside)
{
    struct Case
    {
        const char* name;
        bool on_restore;
    };
    for (const Case c : {Case{"preset_applied", false}, Case{"hub_restored", true}})
    {
        SCOPED_TRACE(c.name);
        start({});
        open(SCENE_BARE);
        // The connections are bound to the root, which outlives the service.
        engine::Node* root = tree().root();
        Weather* w = weather;
        // Captures copies of the pointers. The service is destroyed when owned goes out of scope,
        // while its signal is still emitting, so the code after the emission must not touch its
        // members.
        auto free_service = [root, w]() {
            std::unique_ptr<engine::Node> owned = root->remove_child(w);
        };
        if (c.on_restore)
        {
            w->hub_restored.connect(root, free_service);
        }
        else
        {
            // preset_applied passes a name, so the handler is wrapped to drop the argument.
            w->preset_applied.connect(root, [free_service](const std::string&) { free_service(); });
        }
        set_phase(Phase::ACTIVE);
        server_weather("nacht");
        // In the first case the service was already freed by the line above, so this emission must
        // no longer reach it. In the second, this reset triggers the restore whose signal frees
        // it. Afterwards weather dangles.
        state->reset_to_hub();
        EXPECT_EQ(tree().get_service(Weather::NODE_NAME), nullptr);
        // Runs two more frames so that anything still scheduled for the freed service would show
        // itself.
        step(2);
    }
}

TEST_F(WeatherTest, FreeingTheSceneDropsItsSnapshotQuietly)
{
    open(SCENE_WITH_LOOK);
    ASSERT_TRUE(weather->apply_preset("regen"));
    // Changing the scene frees the one the snapshot belongs to, without any restore in between.
    open(SCENE_BARE);
    step();
    EXPECT_EQ(weather->snapshot_scene(), nullptr);
    weather->restore_hub();  // entries of the freed scene are skipped
    // The preset name is cleared even though there was nothing left to put back.
    EXPECT_EQ(weather->current_preset(), "");
    ASSERT_TRUE(weather->apply_preset("nacht"));
    // The old snapshot doesn't block a new one: the next application saves the look of the scene
    // that is open now.
    EXPECT_EQ(weather->snapshot_scene(), tree().current_scene());
}

}  // namespace
}  // namespace game
