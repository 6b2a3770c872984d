// Benchmarks of the GLES 3 renderer off-screen (EGL, llvmpipe here): a map-sized scene at 1280 × 720.
#include "bench/render_counters.h"
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/core/user_paths.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/file_access.h"
#include "engine/render/environment.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"
#include "game/catalog/game_package.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/weapon_scope.h"
#include "game/world/terrain_arrays.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_terrain.h"
#include "game/world/vtmap_world.h"
#include "game/world/weather.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace engine;

// Samples per side, one more than the cells: 257 samples over 256 m give 256 cells of exactly 1 m,
// 66,049 vertices and 131,072 triangles.
constexpr int TERRAIN_SAMPLES = 257;
constexpr double TERRAIN_SIDE_M = 256.0;

/// A stand-in water surface: two moving normal waves, Fresnel-tinted, alpha-blended.
const char* const WATER_STAND_IN = R"(
#define VT_BLEND_MIX
uniform vec4 deep : source_color = vec4(0.05, 0.2, 0.3, 1.0);
uniform vec4 shallow : source_color = vec4(0.2, 0.5, 0.6, 1.0);
void fragment()
{
    vec2 p = WORLD_POSITION.xz;
    vec3 n = normalize(vec3(sin(p.x * 0.7 + TIME) * 0.1, 1.0, cos(p.y * 0.9 + TIME * 1.3) * 0.1));
    float fresnel = pow(1.0 - max(dot(n, VIEW_DIR), 0.0), 3.0);
    ALBEDO = mix(deep.rgb, shallow.rgb, fresnel);
    ALPHA = 0.7 + 0.3 * fresnel;
    ROUGHNESS = 0.1;
}
)";

// Selects only the ground's material in terrain_material; the mesh is the same for both, so a
// difference between the two comes from shading.
enum class TerrainKind
{
    VERTEX_COLOUR = 0,
    SPLAT = 1,
};

// Builds the ground from a formula, so the same geometry arises in every run without a map file.
// Vertices lie row by row, with sample (x, z) at index z * n + x, and the index loop below relies
// on that order.
std::shared_ptr<Mesh> terrain_mesh()
{
    SurfaceArrays a;
    const int n = TERRAIN_SAMPLES;
    const double step = TERRAIN_SIDE_M / (n - 1);
    // Stays within 3 m above and below zero, so the water plane at -0.5 m cuts through it and
    // fills only the hollows.
    const auto height = [](double x, double z) {
        return 3.0 * std::sin(x * 0.05) * std::cos(z * 0.04);
    };
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            // Centres the grid on the origin: x = 0 lies at -128 m, x = 128 at 0 and x = 256 at
            // +128 m.
            const double wx = x * step - TERRAIN_SIDE_M / 2;
            const double wz = z * step - TERRAIN_SIDE_M / 2;
            a.vertices.push_back({wx, height(wx, wz), wz});
            // Slopes come from the height function one step to either side, not from stored
            // vertices, so the border samples need no special case.
            const Vector3 dx{2 * step, height(wx + step, wz) - height(wx - step, wz), 0};
            const Vector3 dz{0, height(wx, wz + step) - height(wx, wz - step), 2 * step};
            // The order of the cross product matters: dz × dx points up, dx × dz would point down
            // and light the ground from below. On flat ground with a 1 m step it gives (0, 4, 0),
            // normalized to (0, 1, 0).
            a.normals.push_back(dz.cross(dx).normalized());
            // Maps the sine from -1..1 to 0..1, so the red channel runs from 0 to 0.3 and the
            // green one from 0.5 to 0.7.
            const double t = 0.5 + 0.5 * std::sin(wx * 0.1 + wz * 0.07);
            a.colors.push_back({0.3 * t, 0.5 + 0.2 * t, 0.2, 1.0});
        }
    }
    // Both loops stop one sample early because each cell reaches to the next row and column.
    for (int z = 0; z + 1 < n; ++z)
    {
        for (int x = 0; x + 1 < n; ++x)
        {
            const int i = z * n + x;
            // Two triangles per cell with the same winding, sharing the edge from i + 1 to i + n.
            // Cell 0 yields (0, 257, 1) and (1, 257, 258).
            a.indices.insert(a.indices.end(), {i, i + n, i + 1, i + 1, i + n, i + n + 1});
        }
    }
    auto mesh = std::make_shared<Mesh>();
    mesh->add_surface(PrimitiveType::TRIANGLES, std::move(a));
    return mesh;
}

/// The terrain material: the vertex-colour one, or the real splat shader of the package with the built
/// terrain arrays over a 65 × 65 material grid of bands and patches with blend layers (null when the package
/// has no arrays).
std::shared_ptr<Material> terrain_material(TerrainKind kind)
{
    if (kind == TerrainKind::VERTEX_COLOUR)
    {
        auto m = std::make_shared<StandardMaterial3D>();
        m->vertex_color_use_as_albedo = true;
        return m;
    }
    // Comes before the load, which is given a resource path and not the package folder.
    game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
    const std::shared_ptr<const game::TerrainArrays> arrays =
        game::TerrainArrays::load(game::TerrainArrays::RESOURCE_PATH);
    if (arrays == nullptr)
    {
        // The null travels through MapScene::build as false and ends in a skipped benchmark, so no
        // frame with a substitute material gets timed.
        return nullptr;
    }
    constexpr int M = 65;
    std::vector<uint8_t> ids(M * M);
    game::TerrainMix mix;
    mix.ids.resize(M * M);
    mix.weights.resize(M * M);
    for (int z = 0; z < M; ++z)
    {
        for (int x = 0; x < M; ++x)
        {
            const size_t i = static_cast<size_t>(z * M + x);
            // Integer division makes patches 6 samples wide and 9 deep, and the remainder keeps
            // ids within 0..19. At x = 13, z = 20 the id is 2 + 2 * 3 = 8.
            ids[i] = static_cast<uint8_t>(((x / 6) + (z / 9) * 3) % 20);
            // An offset of 7 modulo 20 never gives the base id again, so the blend layer always
            // names another material: 8 goes with 15.
            mix.ids[i] = static_cast<uint8_t>((ids[i] + 7) % 20);
            // Varies from sample to sample between 0 and 199. At x = 13, z = 20 it is (481 + 220)
            // % 200 = 101.
            mix.weights[i] = static_cast<uint8_t>((x * 37 + z * 11) % 200);
        }
    }
    return game::VtmapTerrain::make_terrain_material_from(arrays.get(), ids, M, TERRAIN_SIDE_M,
                                                          TERRAIN_SIDE_M, mix);
}

/// The map-sized scene: terrain, 200 objects of five kinds (shared meshes and materials), optional water,
/// a sun (its shadow optional) and the procedural sky, seen at 1280 × 720 from a walking height.
struct MapScene
{
    // Declared before the tree, which is constructed with it. No caller advances it, so simulated
    // time stands still while the frames are timed.
    VirtualClock clock;
    SceneTree tree{clock};
    std::shared_ptr<GlesRenderDevice> device;

    // Call once, before any sync. It returns false without an off-screen device or without a
    // ground material; the tree is then incomplete and must not be drawn.
    bool build(TerrainKind terrain, bool water, bool shadows)
    {
        GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
        if (!r.ok)
        {
            return false;
        }
        device = r.device;
        // The device and the viewport size are in place before the first sync, which happens only
        // in run_map_frames.
        tree.extension<RenderSync>().set_device(device);
        tree.extension<MainViewport>().set_size({1280, 720});
        Node* scene = tree.root()->create_child<Node3D>("Map");

        std::shared_ptr<Material> ground_material = terrain_material(terrain);
        if (ground_material == nullptr)
        {
            return false;
        }
        auto* ground = scene->create_child<MeshInstance3D>("Terrain");
        ground->set_mesh(terrain_mesh());
        ground->set_material_override(ground_material);

        // The objects below share these five meshes, 40 objects to each, so the scene has many
        // instances but few different resources.
        std::vector<std::shared_ptr<Mesh>> kinds;
        auto box = std::make_shared<BoxMesh>();
        box->set_size({2.0, 2.5, 6.0});
        kinds.push_back(box);
        auto cyl = std::make_shared<CylinderMesh>();
        kinds.push_back(cyl);
        auto sphere = std::make_shared<SphereMesh>();
        kinds.push_back(sphere);
        auto wall = std::make_shared<BoxMesh>();
        wall->set_size({6.0, 2.0, 0.4});
        kinds.push_back(wall);
        auto torus = std::make_shared<TorusMesh>();
        kinds.push_back(torus);
        for (size_t k = 0; k < kinds.size(); ++k)
        {
            auto m = std::make_shared<StandardMaterial3D>();
            m->albedo_color = {0.3 + 0.1 * static_cast<double>(k), 0.4, 0.5};
            // The material sits on the mesh's surface and not on the instance, so all 40 users of
            // a mesh share it. Red rises from 0.3 for the first kind to 0.7 for the fifth.
            kinds[k]->surface_set_material(0, m);
        }
        for (int i = 0; i < 200; ++i)
        {
            auto* obj = scene->create_child<MeshInstance3D>("Object");
            obj->set_mesh(kinds[static_cast<size_t>(i) % kinds.size()]);
            // Steps of about 137.5 degrees, the golden angle, spread the objects evenly around the
            // centre instead of lining them up in spokes.
            const double a = i * 2.399963;
            // Grows from 8 m to 107.5 m for the last object, which keeps every centre inside the
            // terrain's half side of 128 m.
            const double rad = 8.0 + 0.5 * i;
            obj->set_position({rad * std::cos(a), 1.0, rad * std::sin(a)});
            obj->set_rotation_degrees({0.0, i * 17.0, 0.0});
        }
        if (water)
        {
            // As large as the whole terrain, so the transparent surface passes over all of the
            // ground and the depth test decides where it shows.
            auto plane = std::make_shared<PlaneMesh>();
            plane->set_size({TERRAIN_SIDE_M, TERRAIN_SIDE_M});
            auto* w = scene->create_child<MeshInstance3D>("Water");
            w->set_mesh(plane);
            w->set_material_override(std::make_shared<ShaderMaterial>(Shader::from_source(WATER_STAND_IN)));
            w->set_position({0.0, -0.5, 0.0});
        }
        auto* sun = scene->create_child<DirectionalLight3D>("Sun");
        sun->set_rotation_degrees({-50.0, 30.0, 0.0});
        sun->set_shadow_enabled(shadows);
        auto env = std::make_shared<Environment>();
        env->background_mode = Environment::BackgroundMode::SKY;
        env->sky = std::make_shared<Sky>();
        env->sky->sky_material = std::make_shared<ProceduralSkyMaterial>();
        env->tonemap_mode = Environment::ToneMapper::ACES;
        env->fog_enabled = true;
        scene->create_child<WorldEnvironment>("Env")->set_environment(env);
        auto* cam = scene->create_child<Camera3D>("Camera");
        // The height function is zero along x = 0, so the camera stands 6 m above the ground and
        // looks across the middle of the object spiral.
        cam->set_position({0.0, 6.0, 60.0});
        cam->look_at({0.0, 0.0, 0.0});
        return true;
    }
};

void run_map_frames(benchmark::State& state, TerrainKind terrain, bool water, bool shadows = false)
{
    // Built inside the benchmark function, which the library may call several times while it finds
    // an iteration count. Each call gets a new tree and device, and none of that setup falls into
    // the timed loop.
    MapScene map;
    if (!map.build(terrain, water, shadows))
    {
        state.SkipWithError("kein GLES 3 ohne Fenster, oder keine Terrain-Arrays im Paket");
        return;
    }
    RenderSync& sync = map.tree.extension<RenderSync>();
    // Warm-up: resources that are created when first drawn are paid for here and not in the first
    // measured frame.
    for (int i = 0; i < 3; ++i)
    {
        sync.sync();
    }
    // Drains the warm-up's work, which would otherwise be waited for in the first timed finish.
    map.device->finish();
    bench::RenderCounters counters;
    for (auto _ : state)
    {
        sync.sync();
        // Part of the measurement: GL commands may return before they are carried out, so without
        // this wait the loop would time little more than their submission.
        map.device->finish();
        counters.add(map.device->frame_stats());
    }
    counters.report(state);
}

/// Argument `shadows`: 0 draws the sun without its shadow, 1 with its shadow map.
void BM_MapFrameVertexColour(benchmark::State& state)
{
    run_map_frames(state, TerrainKind::VERTEX_COLOUR, false, state.range(0) != 0);
}
void BM_MapFrameSplat(benchmark::State& state)
{
    // Drawn without the sun's shadow, so its partner for comparison is the vertex-colour frame
    // with shadows at 0.
    run_map_frames(state, TerrainKind::SPLAT, false);
}
void BM_MapFrameVertexColourWithWaterStandIn(benchmark::State& state)
{
    // Shadows stay off here as well; against the vertex-colour frame with shadows at 0, the water
    // plane is the only addition.
    run_map_frames(state, TerrainKind::VERTEX_COLOUR, true);
}

/// The example map as the world builder makes it (terrain, water, library objects with their models), as the
/// current scene under the weather service, so its own preset lights it as in the test run; seen from above
/// its centre. Argument `shadows`: 0 switches the world's sun shadow off, 1 keeps it on.
void BM_ExampleMapFrame(benchmark::State& state)
{
    const std::string package = VT_BENCH_PACKAGE_DIR;
    game::set_game_package_dir(package);
    const ReadResult file = read_file(package + "/maps/beispielkarte.vtmap");
    const game::VtmapLoadResult map = game::VtmapReader::parse(file.data);
    GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
    // Either failure ends in a skip, and the map's message wins when both occur.
    if (!map.ok || !r.ok)
    {
        state.SkipWithError(!map.ok ? "Beispielkarte nicht lesbar" : "kein GLES 3 ohne Fenster");
        return;
    }
    VirtualClock clock;
    SceneTree tree(clock);
    // Set before the scene is built, because the builder passes this cache on for the library
    // objects' models.
    tree.extension<ResourceCache>().set_package_dir(package);
    tree.extension<RenderSync>().set_device(r.device);
    tree.extension<MainViewport>().set_size({1280, 720});
    auto* weather = static_cast<game::Weather*>(tree.add_service(std::make_unique<game::Weather>()));
    constexpr std::string_view SCENE = "bench/beispielkarte";
    // The builder captures the tree and the map by reference; both are locals that outlive its use
    // in the steps below.
    tree.scene_registry().register_scene(SCENE, [&tree, &map]() -> std::unique_ptr<Node> {
        std::unique_ptr<game::VtmapWorld> world = game::VtmapWorld::build_from_data(
            map.data, game::VtmapWorld::load_manifest(), true, &tree.extension<ResourceCache>());
        // Added while the world is still being built, so the camera is already there when the
        // scene enters the tree.
        auto* cam = world->create_child<Camera3D>("Camera");
        cam->set_position({0.0, 25.0, 70.0});
        cam->look_at({0.0, 0.0, 0.0});
        return world;
    });
    (void)tree.change_scene(SCENE);
    // The scene and the weather get three steps to settle, and only then are they checked.
    for (int i = 0; i < 3; ++i)
    {
        tree.step(1.0 / 60.0);
    }
    Node* added = tree.current_scene();
    // Without a preset the map would be lit differently and the figures would not be comparable,
    // so the run is skipped.
    if (added == nullptr || weather->current_preset().empty())
    {
        state.SkipWithError("das Wetter der Beispielkarte greift nicht");
        return;
    }
    if (auto* sun = added->find_child<DirectionalLight3D>(game::VtmapWorld::NODE_SUN); sun != nullptr)
    {
        // Set after the last tree step. From here on only sync runs, so no node's frame step can
        // change the switch again before the measurement.
        sun->set_shadow_enabled(state.range(0) != 0);
    }
    RenderSync& sync = tree.extension<RenderSync>();
    for (int i = 0; i < 3; ++i)
    {
        sync.sync();
    }
    r.device->finish();
    // Taken before the timed loop, so reading back and saving cost nothing in the result. Every
    // run writes to the same path, and the image that remains is that of the last one.
    if (const char* png = std::getenv("VT_RENDER_BENCH_PNG"); png != nullptr)
    {
        (void)save_png(r.device->read_main(), png);  // to look at what was measured
    }
    bench::RenderCounters counters;
    for (auto _ : state)
    {
        sync.sync();
        r.device->finish();
        counters.add(r.device->frame_stats());
    }
    counters.report(state);
    // Builds one more frame after the timing, only to count the mesh instances in its first world.
    state.counters["mesh_instances"] = static_cast<double>(sync.build_frame().worlds.front().meshes.size());
}

/// The example map seen along its shore (from the land, 1.7 m above the ground, across the basin), with its
/// water shader or with the water hidden.
void run_shore_frames(benchmark::State& state, bool water)
{
    const std::string package = VT_BENCH_PACKAGE_DIR;
    game::set_game_package_dir(package);
    const ReadResult file = read_file(package + "/maps/beispielkarte.vtmap");
    const game::VtmapLoadResult map = game::VtmapReader::parse(file.data);
    GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
    if (!map.ok || !r.ok)
    {
        state.SkipWithError(!map.ok ? "Beispielkarte nicht lesbar" : "kein GLES 3 ohne Fenster");
        return;
    }
    VirtualClock clock;
    SceneTree tree(clock);
    tree.extension<ResourceCache>().set_package_dir(package);
    tree.extension<RenderSync>().set_device(r.device);
    tree.extension<MainViewport>().set_size({1280, 720});
    // Unlike the other example map benchmarks, this one adds the world directly, without the
    // weather service and without tree steps, so the view stays as built.
    std::unique_ptr<game::VtmapWorld> world = game::VtmapWorld::build_from_data(
        map.data, game::VtmapWorld::load_manifest(), true, &tree.extension<ResourceCache>());
    Node* added = tree.root()->add_child(std::move(world));
    auto* wasser = dynamic_cast<Node3D*>(added->find_child("Wasser"));
    if (wasser == nullptr)
    {
        state.SkipWithError("Beispielkarte ohne Wasser");
        return;
    }
    // Hidden rather than removed: both variants keep the same tree and the same camera, and their
    // difference is the cost of drawing the water.
    wasser->set_visible(water);
    // The basin's lowest grid point, and the first point beyond it toward +x that lies 0.5 m above the water.
    const Dictionary terrain = map.data.get("terrain", Variant()).as_dictionary();
    const std::vector<float> heights = game::VtmapReader::decode_heights(terrain);
    const int n = static_cast<int>(terrain.get("resolution", Variant()).as_int(0));
    const double size = terrain.get("size_x_m", Variant()).as_float(1.0);
    const double level = map.data.get("water_level", Variant()).as_float(0.0);
    size_t low = 0;
    for (size_t i = 0; i < heights.size(); ++i)
    {
        // The strict comparison keeps the first of several equally low points, so the choice does
        // not vary between runs.
        low = heights[i] < heights[low] ? i : low;
    }
    // Splits the row-major index: with n = 5 and low = 13 the row is 2 and the column is 3.
    const int lz = static_cast<int>(low) / n;
    int sx = static_cast<int>(low) % n;
    // Walks along the row until the ground is at least 0.5 m above the water. With level 0 and
    // heights -2, -0.4, 0.3, 0.8 it stops at the fourth; if no point is high enough, it ends at
    // the last column.
    while (sx + 1 < n && heights[static_cast<size_t>(lz * n + sx)] < level + 0.5)
    {
        ++sx;
    }
    // Distance between samples, one fewer cell than samples. The x size serves both axes, so the
    // positions below assume a square terrain.
    const double cell = size / (n - 1);
    // Takes the water level as its height and not the bed's, so the camera aims at the surface.
    const Vector3 basin{-size / 2 + (static_cast<int>(low) % n) * cell, level, -size / 2 + lz * cell};
    const Vector3 shore{-size / 2 + sx * cell, heights[static_cast<size_t>(lz * n + sx)] + 1.7,
                        -size / 2 + lz * cell};
    auto* cam = added->create_child<Camera3D>("Camera");
    // Stands 3 m further inland but keeps the height taken at the shore point, so 1.7 m refers to
    // that point. The target is shifted 6 m in z, which makes the view cross the shore at a slant.
    cam->set_position(shore + Vector3{3.0, 0.0, 0.0});
    cam->look_at(basin + Vector3{0.0, 0.0, 6.0});
    RenderSync& sync = tree.extension<RenderSync>();
    for (int i = 0; i < 3; ++i)
    {
        sync.sync();
    }
    r.device->finish();
    // Separate variables for the wet and the dry variant, so one image does not overwrite the
    // other.
    if (const char* png = std::getenv(water ? "VT_RENDER_BENCH_SHORE_PNG" : "VT_RENDER_BENCH_DRY_PNG");
        png != nullptr)
    {
        (void)save_png(r.device->read_main(), png);
    }
    bench::RenderCounters counters;
    for (auto _ : state)
    {
        sync.sync();
        r.device->finish();
        counters.add(r.device->frame_stats());
    }
    counters.report(state);
}

void BM_ExampleMapShoreWater(benchmark::State& state)
{
    run_shore_frames(state, true);
}
void BM_ExampleMapShoreNoWater(benchmark::State& state)
{
    run_shore_frames(state, false);
}

/// The example map as in BM_ExampleMapFrame (sun shadow on), seen by a head 8 cm behind the eye point of an
/// M40 held in a hand high over the map, looking down its scope: the scope view renders the shared world
/// a second time at `range(0)` pixels on a side (1024 or 512), or is switched off (0) with the same main
/// view.
void BM_ExampleMapScope(benchmark::State& state)
{
    const std::string package = VT_BENCH_PACKAGE_DIR;
    game::set_game_package_dir(package);
    const ReadResult file = read_file(package + "/maps/beispielkarte.vtmap");
    const game::VtmapLoadResult map = game::VtmapReader::parse(file.data);
    GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
    if (!map.ok || !r.ok)
    {
        state.SkipWithError(!map.ok ? "Beispielkarte nicht lesbar" : "kein GLES 3 ohne Fenster");
        return;
    }
    VirtualClock clock;
    SceneTree tree(clock);
    tree.extension<ResourceCache>().set_package_dir(package);
    tree.extension<RenderSync>().set_device(r.device);
    tree.extension<MainViewport>().set_size({1280, 720});
    auto* weather = static_cast<game::Weather*>(tree.add_service(std::make_unique<game::Weather>()));
    constexpr std::string_view SCENE = "bench/beispielkarte_scope";
    // No camera here, in contrast to BM_ExampleMapFrame: the head camera is added later, because
    // its place depends on the rifle.
    tree.scene_registry().register_scene(SCENE, [&tree, &map]() -> std::unique_ptr<Node> {
        return game::VtmapWorld::build_from_data(map.data, game::VtmapWorld::load_manifest(), true,
                                                 &tree.extension<ResourceCache>());
    });
    (void)tree.change_scene(SCENE);
    for (int i = 0; i < 3; ++i)
    {
        tree.step(1.0 / 60.0);
    }
    Node* added = tree.current_scene();
    if (added == nullptr || weather->current_preset().empty())
    {
        state.SkipWithError("das Wetter der Beispielkarte greift nicht");
        return;
    }
    // The rifle in a hand (only a held rifle renders its scope) over the map's centre, aimed at a point on
    // the far side, slightly down.
    auto* hand = added->create_child<Node3D>("Hand");
    auto* rifle = static_cast<game::M40Weapon*>(hand->add_child(game::M40Weapon::instantiate_scene()));
    // Stands in for a controller: the grip reads as held all the time and every other action as
    // released.
    rifle->hand_input = [](Node*, std::string_view action) {
        return action == "grip_click";
    };
    rifle->attach(hand);
    // The rifle's world transform is the hand's times its own local one, so multiplying by the
    // inverse puts the rifle itself, not the hand, at the wanted pose. This has to follow attach,
    // which may change the local transform. The line of sight falls 22 m over 100 m, about 12
    // degrees.
    hand->set_global_transform(
        Transform3D{Basis::IDENTITY, {0.0, 22.0, 40.0}}.looking_at({0.0, 0.0, -60.0}, Vector3::UP) *
        rifle->transform().affine_inverse());
    auto* head = added->create_child<Camera3D>("Head");
    head->set_fov(90.0);
    // Close enough that the scope, only centimetres in front of the head, is not cut away by the
    // near plane.
    head->set_near(0.01);
    head->make_current();
    // One step with the hand in its new place before the eye marker is read.
    tree.step(1.0 / 60.0);
    const Transform3D eye = rifle->find_child<Node3D>(game::WeaponNode::MARKER_SCOPE_EYE)->global_transform();
    // A camera looks along its own -z, so 0.08 along +z puts the head behind the eye point, facing
    // it. Orthonormalizing removes any scale from the marker's basis.
    head->set_global_transform(Transform3D{eye.basis.orthonormalized(), eye.xform({0.0, 0.0, 0.08})});
    // The scope gets these steps to respond to the head's position before its state is checked.
    for (int i = 0; i < 3; ++i)
    {
        tree.step(1.0 / 60.0);
    }
    game::WeaponScope* scope = rifle->scope_view();
    if (scope == nullptr || !scope->is_active())
    {
        state.SkipWithError("das Zielfernrohr schaltet nicht ein");
        return;
    }
    const int side = static_cast<int>(state.range(0));
    if (side == 0)
    {
        // Switched off only after the check above, so the variant with 0 pixels has the same rifle
        // and head pose as the others. No tree step follows that could switch it on again.
        scope->set_active(false);
    }
    else
    {
        scope->set_budget(side);
    }
    RenderSync& sync = tree.extension<RenderSync>();
    for (int i = 0; i < 3; ++i)
    {
        sync.sync();
    }
    r.device->finish();
    if (const char* png = std::getenv("VT_RENDER_BENCH_SCOPE_PNG"); png != nullptr)
    {
        (void)save_png(r.device->read_main(), std::string(png) + "_" + std::to_string(side) + ".png");
        if (side != 0)
        {
            (void)save_png(r.device->read_view(scope->viewport()->viewport_id()),
                           std::string(png) + "_" + std::to_string(side) + "_view.png");
        }
    }
    bench::RenderCounters counters;
    for (auto _ : state)
    {
        sync.sync();
        r.device->finish();
        counters.add(r.device->frame_stats());
    }
    counters.report(state);
    // Tells the variants apart in the report, as the scope counts as a view of its own only while
    // it is rendered.
    state.counters["views"] = static_cast<double>(sync.build_frame().views.size());
}

// Side by side in one run, with medians over repetitions, so the budgets compare like with like.
BENCHMARK(BM_ExampleMapFrame)
    ->ArgName("shadows")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The argument 0 is the baseline; subtracting its median from the others leaves the cost of the
// scope view at each size.
BENCHMARK(BM_ExampleMapScope)
    ->ArgName("scope_px")
    ->Arg(0)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MapFrameVertexColour)
    ->ArgName("shadows")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MapFrameSplat)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Registered right before its counterpart with water, so the two run one after the other under
// similar machine load.
BENCHMARK(BM_ExampleMapShoreNoWater)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ExampleMapShoreWater)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_MapFrameVertexColourWithWaterStandIn)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
