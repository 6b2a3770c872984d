// Benchmarks of skeletal animation: posing a 60-bone skeleton from clips, and importing a skinned model.
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/io/gltf_document.h"
#include "engine/scene/animation_graph.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/skeleton_3d.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using namespace engine;

// Measures what a 60-bone animated figure costs per frame and per load. The two posing benchmarks
// build a Rig, attach a player or a graph with clips from make_clip(), then time a tree step
// followed by read_globals(). The three loading benchmarks share make_skinned_glb(), which writes
// a comparable figure to bytes, and time parsing, the full import, or instancing alone. Inputs are
// built before the timed loop, so their cost stays out of the results.
constexpr int BONES = 60;
constexpr double FRAME_S = 1.0 / 60.0;

/// A humanoid-sized tree: a spine of 10 bones with five limbs of 10 bones each.
void add_bones(Skeleton3D& skeleton)
{
    for (int i = 0; i < BONES; ++i)
    {
        // Bones 1 to 9 chain onto the one before; 10, 20, 30, 40 and 50 start limbs at bone 9; the
        // rest chain again, so 11 hangs on 10. A parent's index is always lower than its child's.
        const int parent = i == 0 ? -1 : (i < 10 ? i - 1 : (i % 10 == 0 ? 9 : i - 1));
        skeleton.add_bone("bone" + std::to_string(i), parent,
                          {Basis::from_euler_deg({5.0, 0.0, 2.0}), {0.0, 0.1, 0.01 * (i % 10)}});
    }
}

/// A clip with a rotation track per bone (keys every 1/30 s) and a position track on the root.
std::shared_ptr<AnimationClip> make_clip(const std::string& name, double amplitude_deg, double length_s)
{
    auto clip = std::make_shared<AnimationClip>(name, length_s, true);
    // The extra key closes the clip at its end: 1.0 s gives 31 keys, the last at 30/30 s, and 0.7
    // s gives 22, the last at 21/30 s.
    const int keys = static_cast<int>(length_s * 30.0) + 1;
    for (int b = 0; b < BONES; ++b)
    {
        const int t = clip->add_track(TrackType::ROTATION, "Skeleton:bone" + std::to_string(b));
        for (int k = 0; k < keys; ++k)
        {
            // k / (keys - 1) runs from 0 to 1, one full sine period, so the first and last key
            // hold the same angle and the loop has no jump. This needs at least two keys. The b *
            // 0.1 offset gives every bone a different angle at the same moment.
            const double phase = 2.0 * 3.14159265358979 * k / (keys - 1) + b * 0.1;
            clip->insert_rotation_key(t, k / 30.0,
                                      Quaternion::from_euler_deg({amplitude_deg * std::sin(phase), 0, 0}));
        }
    }
    const int root = clip->add_track(TrackType::POSITION, "Skeleton:bone0");
    for (int k = 0; k < keys; ++k)
    {
        clip->insert_vector_key(root, k / 30.0, {0.0, 1.0 + 0.02 * std::sin(k * 0.3), 0.0});
    }
    return clip;
}

/// Sums the bones' global origins so the compiler keeps the recomputation.
double read_globals(const Skeleton3D& skeleton)
{
    double sum = 0.0;
    for (int b = 0; b < skeleton.get_bone_count(); ++b)
    {
        sum += skeleton.get_bone_global_pose(b).origin.y;
    }
    return sum;
}

// A tree with a model node and its skeleton, ready for a player or graph to be added under the
// model. The clock is declared before the tree because the tree is built on it and must be
// destroyed first.
struct Rig
{
    VirtualClock clock;
    SceneTree tree{clock};
    Node3D* model = nullptr;
    Skeleton3D* skeleton = nullptr;

    Rig()
    {
        model = tree.root()->create_child<Node3D>("Model");
        // The clip tracks address their targets as "Skeleton:bone0" and so on, so this node name
        // has to match them.
        skeleton = model->create_child<Skeleton3D>("Skeleton");
        add_bones(*skeleton);
    }
};

/// One frame of a clip player playing one clip, then every bone's global pose read.
void BM_PoseSkeletonClipPlayer(benchmark::State& state)
{
    Rig rig;
    auto* player = rig.model->create_child<ClipPlayer>("ClipPlayer");
    player->add_clip("walk", make_clip("walk", 20.0, 1.0));
    player->add_clip("run", make_clip("run", 35.0, 0.7));
    player->play("walk");
    const bool fade = state.range(0) != 0;
    int frame = 0;
    for (auto _ : state)
    {
        // The switch comes every 30 frames, 0.5 s of tree time, while the fade is given 1.0, so a
        // new fade starts before the last one has run out. Without fading, the counter is not
        // touched.
        if (fade && frame++ % 30 == 0)
        {
            // Keep a cross-fade running: two clips sampled and blended every frame.
            player->play(player->current_clip() == "walk" ? "run" : "walk", 1.0);
        }
        rig.tree.step(FRAME_S);
        benchmark::DoNotOptimize(read_globals(*rig.skeleton));
    }
    state.SetLabel(fade ? "cross-fading" : "one clip");
}
BENCHMARK(BM_PoseSkeletonClipPlayer)->Arg(0)->Arg(1);

/// One frame of an animation graph: a synchronised 1D blend space of two clips, then the global poses.
void BM_PoseSkeletonBlendSpace(benchmark::State& state)
{
    Rig rig;
    auto* graph = rig.model->create_child<AnimationGraph>("AnimTree");
    graph->library().add_clip("walk", make_clip("walk", 20.0, 1.0));
    graph->library().add_clip("run", make_clip("run", 35.0, 0.7));
    auto space = std::make_shared<BlendSpace1DGraphNode>();
    space->set_range(0.0, 4.0);
    space->set_sync(true);
    space->add_point("Walk", std::make_shared<ClipGraphNode>("walk"), 1.0);
    space->add_point("Run", std::make_shared<ClipGraphNode>("run"), 3.0);
    auto machine = std::make_shared<StateMachineGraphNode>();
    machine->add_state("Motion", space);
    graph->set_root_part(machine);
    machine->start("Motion");
    graph->set_active(true);
    // 2.2 lies between the points at 1.0 and 3.0, 60 % of the way to "Run", so both clips
    // contribute. On either point a single clip would be enough. The parameter's prefix is the
    // state name given to add_state().
    graph->set_parameter("Motion/blend_position", 2.2);
    for (auto _ : state)
    {
        rig.tree.step(FRAME_S);
        benchmark::DoNotOptimize(read_globals(*rig.skeleton));
    }
}
BENCHMARK(BM_PoseSkeletonBlendSpace);

/// A skinned figure of 60 joints and `vertices` vertices with two 1 s clips, written as .glb.
std::string make_skinned_glb(int vertices)
{
    // Node indices are fixed by the order of insertion: 0 is the figure, 1 to 60 are the joints,
    // 61 is the body mesh. The skin, the channels and the child lists refer to nodes by these
    // numbers.
    GltfDocument doc;
    GltfNode root;
    root.name = "Figure";
    doc.nodes.push_back(root);
    doc.roots = {0};
    GltfSkin skin;
    skin.name = "Skin";
    for (int i = 0; i < BONES; ++i)
    {
        GltfNode joint;
        joint.name = "bone" + std::to_string(i);
        joint.transform = {Basis::from_euler_deg({5.0, 0.0, 2.0}), {0.0, 0.1, 0.01 * (i % 10)}};
        // The same tree as in add_bones(), shifted by one for the figure node: bone 0 hangs on
        // node 0, and bone 10 (node 11) on node 10, which is bone 9.
        const int parent = i == 0 ? 0 : 1 + (i < 10 ? i - 1 : (i % 10 == 0 ? 9 : i - 1));
        joint.parent = parent;
        doc.nodes.push_back(joint);
        // The joint was just appended, so its index is size - 1. Its parent is already in the list
        // because parents come first.
        doc.nodes[static_cast<size_t>(parent)].children.push_back(static_cast<int>(doc.nodes.size()) - 1);
        skin.joints.push_back(static_cast<int>(doc.nodes.size()) - 1);
        skin.inverse_binds.push_back(Transform3D::IDENTITY);
    }
    doc.skins.push_back(skin);
    GltfSurface s;
    for (int v = 0; v < vertices; ++v)
    {
        s.positions.push_back({std::sin(v * 0.01), v * 0.0005, std::cos(v * 0.01)});
        s.normals.push_back({0, 1, 0});
        s.uvs.push_back({v * 0.001, 0.5});
        // Four bone slots per vertex, two of them used, with weights that sum to 1. The modulo
        // wraps at the end: vertex 59 takes bones 59 and 0.
        s.bones.insert(s.bones.end(), {v % BONES, (v + 1) % BONES, 0, 0});
        s.weights.insert(s.weights.end(), {0.75, 0.25, 0.0, 0.0});
    }
    // Each vertex belongs to at most one triangle: 3000 vertices give 1000, and a remainder of one
    // or two stays unused.
    for (int t = 0; t + 2 < vertices; t += 3)
    {
        s.indices.insert(s.indices.end(), {t, t + 1, t + 2});
    }
    doc.materials.push_back({"Skin"});
    // Has to be set before the surface is copied into the mesh below.
    s.material = 0;
    doc.meshes.push_back({"Body", {s}, 0});
    GltfNode body;
    body.name = "Body";
    body.mesh = 0;
    body.skin = 0;
    body.parent = 0;
    doc.nodes.push_back(body);
    doc.nodes[0].children.push_back(static_cast<int>(doc.nodes.size()) - 1);
    for (const char* name : {"walk", "run"})
    {
        GltfAnimation anim;
        anim.name = name;
        anim.loop = true;
        anim.length = 1.0;
        for (int b = 0; b < BONES; ++b)
        {
            GltfChannel ch;
            ch.node = 1 + b;
            ch.path = GltfChannelPath::ROTATION;
            // 31 keys from 0 to 30/30 s, so the last one falls on the clip's length of 1.0 s.
            for (int k = 0; k <= 30; ++k)
            {
                ch.times.push_back(k / 30.0);
                ch.rotations.push_back(Quaternion::from_euler_deg({10.0 * std::sin(k * 0.2 + b), 0, 0}));
            }
            anim.channels.push_back(ch);
        }
        doc.animations.push_back(anim);
    }
    return write_glb(doc).bytes;
}

/// Parsing a skinned .glb into plain data.
void BM_ParseSkinnedModel(benchmark::State& state)
{
    const std::string bytes = make_skinned_glb(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        GltfReadResult r = parse_gltf(bytes);
        benchmark::DoNotOptimize(r.document.nodes.size());
    }
    // Widened before multiplying, so that iterations times file size is computed in 64 bits. It
    // makes the report show throughput beside the time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseSkinnedModel)->Arg(3000)->Arg(12000)->Unit(benchmark::kMicrosecond);

/// The whole first load of a skinned model: parse, build meshes, skeleton and clips, instance once.
void BM_ImportSkinnedModel(benchmark::State& state)
{
    const std::string bytes = make_skinned_glb(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // Document, model and instance all die at the end of the iteration, so their teardown is
        // part of the measured time.
        GltfReadResult r = parse_gltf(bytes);
        std::shared_ptr<const ModelScene> model = ModelScene::from_document(r.document, "figure");
        std::unique_ptr<Node3D> instance = model->instantiate();
        benchmark::DoNotOptimize(instance.get());
    }
}
BENCHMARK(BM_ImportSkinnedModel)->Arg(3000)->Arg(12000)->Unit(benchmark::kMicrosecond);

/// Instancing a model that is already loaded (what every further avatar costs).
void BM_InstantiateLoadedModel(benchmark::State& state)
{
    const std::string bytes = make_skinned_glb(3000);
    GltfReadResult r = parse_gltf(bytes);
    std::shared_ptr<const ModelScene> model = ModelScene::from_document(r.document, "figure");
    for (auto _ : state)
    {
        // The instance is freed in every round, which counts towards the time and keeps memory
        // from growing with the iterations.
        std::unique_ptr<Node3D> instance = model->instantiate();
        benchmark::DoNotOptimize(instance.get());
    }
}
BENCHMARK(BM_InstantiateLoadedModel)->Unit(benchmark::kMicrosecond);

}  // namespace
