// Benchmark of the weapon build: every weapon id built as a weapon node entering a tree, with the model
// caches cold (a fresh tree and process cache each time) and warm, and one assembled ar1 with its draw
// surfaces.
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/render/mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/resource_cache.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/game_package.h"
#include "game/catalog/reflex_sight.h"
#include "game/catalog/weapon_builder.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/weapon_node.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using engine::SceneTree;
using engine::VirtualClock;
using game::WeaponNode;

/// The package the build wrote, and the weapon data read once.
std::vector<std::string> weapon_ids()
{
    game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
    return game::WeaponRegistry::ids();
}

/// Draw surfaces below `node`: one per surface of every mesh instance.
int draw_surfaces(const engine::Node* node)
{
    int n = 0;
    if (const auto* mi = dynamic_cast<const engine::MeshInstance3D*>(node); mi != nullptr && mi->mesh())
    {
        n += mi->mesh()->surface_count();
    }
    for (const auto& c : node->children())
    {
        n += draw_surfaces(c.get());
    }
    return n;
}

/// Builds every id under the root and frees them again; returns how many built.
int build_all(SceneTree& tree, const std::vector<std::string>& ids)
{
    int built = 0;
    std::vector<engine::Node*> nodes;
    for (const std::string& id : ids)
    {
        std::unique_ptr<WeaponNode> w = WeaponNode::create(id);
        if (w)
        {
            nodes.push_back(tree.root()->add_child(std::move(w)));
            ++built;
        }
    }
    for (engine::Node* n : nodes)
    {
        const std::unique_ptr<engine::Node> gone = tree.root()->remove_child(n);
    }
    return built;
}

void BM_BuildAllWeaponsColdCaches(benchmark::State& state)
{
    const std::vector<std::string> ids = weapon_ids();
    int built = 0;
    for (auto _ : state)
    {
        game::WeaponBuilder::reset();
        game::WeaponMaterials::reset();
        VirtualClock clock;
        SceneTree tree(clock);
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        built = build_all(tree, ids);
    }
    state.counters["weapons"] = built;
}
BENCHMARK(BM_BuildAllWeaponsColdCaches)->Unit(benchmark::kMillisecond);

void BM_BuildAllWeaponsWarmCaches(benchmark::State& state)
{
    const std::vector<std::string> ids = weapon_ids();
    VirtualClock clock;
    SceneTree tree(clock);
    tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
    int built = build_all(tree, ids);  // fills the caches
    for (auto _ : state)
    {
        built = build_all(tree, ids);
    }
    state.counters["weapons"] = built;
}
BENCHMARK(BM_BuildAllWeaponsWarmCaches)->Unit(benchmark::kMillisecond);

/// ar1 with a suppressor: not the factory selection, so the model is assembled from its pieces.
void BM_BuildAssembledAr1(benchmark::State& state)
{
    (void)weapon_ids();
    VirtualClock clock;
    SceneTree tree(clock);
    tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
    const game::AttachmentSelection selection{{"muzzle", "muzzle_suppressor_01"}};
    int surfaces = 0;
    for (auto _ : state)
    {
        std::unique_ptr<WeaponNode> w = WeaponNode::create("ar1");
        w->set_attachments(selection);
        engine::Node* n = tree.root()->add_child(std::move(w));
        surfaces = draw_surfaces(n);
        const std::unique_ptr<engine::Node> gone = tree.root()->remove_child(n);
    }
    state.counters["draw_surfaces"] = surfaces;
}
BENCHMARK(BM_BuildAssembledAr1)->Unit(benchmark::kMicrosecond);

}  // namespace
