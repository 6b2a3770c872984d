// Benchmarks of the 3D scene: world transforms after moving a parent, and a render frame of many instances.
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/render/material.h"
#include "engine/render/null_render_device.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace engine;

/// A chain of `depth` nodes with `width` leaves under its end: move the top, read every leaf's world pose.
void BM_GlobalTransformAfterParentMove(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    Node3D root;
    Node3D* end = &root;
    for (int i = 0; i < 8; ++i)
    {
        end = end->create_child<Node3D>("Link");
        end->set_position({0.0, 0.1, 0.0});
    }
    std::vector<Node3D*> leaves;
    for (int i = 0; i < width; ++i)
    {
        leaves.push_back(end->create_child<Node3D>("Leaf"));
        leaves.back()->set_position({0.01 * i, 0.0, 0.0});
    }
    double x = 0.0;
    for (auto _ : state)
    {
        root.set_position({x += 0.001, 0.0, 0.0});
        double sum = 0.0;
        for (const Node3D* leaf : leaves)
        {
            sum += leaf->global_position().x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * width);
}
BENCHMARK(BM_GlobalTransformAfterParentMove)->Arg(100)->Arg(10000);

/// One tree frame handing `count` mesh instances (sharing one mesh and material) to the null device.
void BM_RenderFrameOfMeshInstances(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    VirtualClock clock;
    SceneTree tree(clock);
    auto device = std::make_shared<NullRenderDevice>();
    tree.extension<RenderSync>().set_device(device);
    auto mesh = std::make_shared<BoxMesh>();
    mesh->set_material(std::make_shared<StandardMaterial3D>());
    auto* world = tree.root()->create_child<Node3D>("World");
    world->create_child<Camera3D>("Camera");
    for (int i = 0; i < count; ++i)
    {
        auto* node = world->create_child<MeshInstance3D>("M");
        node->set_mesh(mesh);
        node->set_position({static_cast<double>(i % 100), 0.0, static_cast<double>(i / 100)});
    }
    for (auto _ : state)
    {
        clock.advance(1.0 / 60.0);
        tree.step(1.0 / 60.0);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["instances"] = static_cast<double>(device->last_frame().worlds[0].meshes.size());
}
BENCHMARK(BM_RenderFrameOfMeshInstances)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
