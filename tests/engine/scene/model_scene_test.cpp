// Tests for glTF models as node subtrees: the export/import round trip, skins to skeletons, clips, the cache.
#include "engine/scene/model_scene.h"

#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/io/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "tests/engine/math/math_expect.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using test::near;
using test::same_rotation;

constexpr double EPS = 1e-5;  // the file keeps 32-bit floats

/// Figure -> Armature -> {Hips -> Spine -> Hat, Body (skinned)}, Figure -> Prop; clips "walk" and "wave".
GltfDocument make_document()
{
    GltfDocument doc;
    // 4 by 4 pixels of four bytes each need exactly 64 bytes.
    Image picture = Image::from_data(4, 4, Image::Format::RGBA8, std::vector<uint8_t>(64, 200));
    // Stored as encoded PNG bytes, so the importer has to decode a real picture to get its
    // texture.
    doc.images.push_back({"skin_png", "image/png", encode_png(picture).bytes});
    GltfMaterial mat;
    mat.name = "Skin";
    mat.base_color = {0.8, 0.6, 0.4, 1.0};
    // An index into doc.images; the second material has no picture.
    mat.base_color_image = 0;
    doc.materials.push_back(mat);
    GltfMaterial plain;
    plain.name = "Felt";
    plain.base_color = {0.1, 0.2, 0.3, 1.0};
    doc.materials.push_back(plain);

    GltfSurface s;
    s.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    s.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // Four bone indices per vertex, with four matching weights below. Vertex 0 follows joint 0
    // fully, vertices 1 and 2 follow joint 1. The numbers are places in the skin's joint list, not
    // node indices.
    s.bones = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    s.weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    s.indices = {0, 1, 2};
    s.material = 0;
    doc.meshes.push_back({"BodyMesh", {s}, 0});
    // The same triangle without bones and weights makes a rigid mesh.
    GltfSurface hat = s;
    hat.bones.clear();
    hat.weights.clear();
    hat.material = 1;
    doc.meshes.push_back({"HatMesh", {hat}, 0});

    // Writes the link in both directions, the parent's index in the child and the child's index in
    // the parent. A parent must be added before its children, and indices are returned because
    // push_back may move the nodes in memory.
    auto add = [&](std::string name, Transform3D t, int parent) {
        GltfNode n;
        n.name = std::move(name);
        n.transform = t;
        n.parent = parent;
        doc.nodes.push_back(n);
        const int index = static_cast<int>(doc.nodes.size()) - 1;
        if (parent >= 0)
        {
            doc.nodes[static_cast<size_t>(parent)].children.push_back(index);
        }
        return index;
    };
    // The order of these calls fixes the indices: Figure 0, Armature 1, Hips 2, Spine 3, Hat 4,
    // Body 5, Prop 6. The tests use the numbers directly, so a new node belongs at the end.
    const int figure = add("Figure", {Basis::from_euler_deg({0, 30, 0}), {1, 0, -2}}, -1);
    const int armature = add("Armature", {Basis::IDENTITY, {0, 0.1, 0}}, figure);
    const int hips = add("Hips", {Basis::from_euler_deg({10, 0, 5}), {0, 1, 0}}, armature);
    doc.nodes[static_cast<size_t>(hips)].mesh = 1;  // a rigid part on the joint itself
    const int spine = add("Spine", {Basis::from_euler_deg({-15, 20, 0}), {0, 0.3, 0}}, hips);
    const int hat_node = add("Hat", {Basis::IDENTITY, {0, 0.25, 0}}, spine);
    doc.nodes[static_cast<size_t>(hat_node)].mesh = 1;
    // glTF ignores the transform of a skinned mesh's node. The large offset makes it visible if
    // the import were to apply it.
    const int body = add("Body", {Basis::IDENTITY, {5, 5, 5}}, armature);
    doc.nodes[static_cast<size_t>(body)].mesh = 0;
    doc.nodes[static_cast<size_t>(body)].skin = 0;
    const int prop = add("Prop", Transform3D::IDENTITY, figure);
    doc.roots = {figure};

    GltfSkin skin;
    skin.name = "FigureSkin";
    // This order gives the bone numbers in the surface their meaning: 0 is Hips, 1 is Spine.
    skin.joints = {hips, spine};
    // One matrix for each joint, in the same order.
    skin.inverse_binds = {Transform3D::IDENTITY, Transform3D::IDENTITY};
    doc.skins.push_back(skin);

    GltfAnimation walk;
    walk.name = "walk";
    walk.loop = true;
    walk.length = 1.0;
    GltfChannel rot;
    rot.node = spine;
    rot.path = GltfChannelPath::ROTATION;
    rot.times = {0.0, 0.5, 1.0};
    // Out to 40 degrees and back, so a linear sample at 0.25 s is 20 degrees.
    rot.rotations = {Quaternion::IDENTITY, Quaternion::from_euler_deg({40, 0, 0}), Quaternion::IDENTITY};
    GltfChannel step;
    step.node = hips;
    step.path = GltfChannelPath::TRANSLATION;
    // Holds the first height until the second key at 0.5 s instead of sliding towards it.
    step.interpolation = GltfInterpolation::STEP;
    step.times = {0.0, 0.5};
    step.vectors = {{0, 1, 0}, {0, 0.8, 0}};
    walk.channels = {rot, step};
    GltfAnimation wave;
    wave.name = "wave";
    wave.length = 2.0;
    GltfChannel move;
    // Prop is not a joint, so this channel must become a track on a node and not on a bone.
    move.node = prop;
    move.path = GltfChannelPath::TRANSLATION;
    move.times = {0.0, 2.0};
    move.vectors = {{0, 0, 0}, {2, 0, 0}};
    wave.channels = {move};
    doc.animations = {walk, wave};
    return doc;
}

/// The document written as .glb and read back, as the asset generator and the game do.
GltfDocument round_trip(const GltfDocument& doc)
{
    const GltfWriteResult written = write_glb(doc);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(written.ok) << written.message;
    GltfReadResult read = parse_gltf(written.bytes);
    EXPECT_TRUE(read.ok) << read.message;
    // A member of a local object is not moved by itself on return; without std::move the whole
    // document would be copied.
    return std::move(read.document);
}

TEST(ModelSceneTest, RoundTripKeepsNamesTransformsBoneRestsAndClipSamples)
{
    const GltfDocument source = make_document();
    // The source document is kept beside the imported model, so the values can be compared with
    // what was written.
    const std::shared_ptr<const ModelScene> model = ModelScene::from_document(round_trip(source), "figure");
    std::unique_ptr<Node3D> root = model->instantiate();
    // The given name goes to an extra root above the file's own; the file's Figure is its child.
    EXPECT_EQ(root->name(), "figure");

    auto* figure = root->get_node<Node3D>("Figure");
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(near(figure->transform(), source.nodes[0].transform, EPS));
    auto* armature = root->get_node<Node3D>("Figure/Armature");
    ASSERT_NE(armature, nullptr);
    EXPECT_TRUE(near(armature->transform(), source.nodes[1].transform, EPS));

    // The skin became a skeleton under the joints' parent, with the joints' names and transforms as rests.
    auto* skeleton = root->get_node<Skeleton3D>("Figure/Armature/FigureSkin");
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->get_bone_count(), 2);
    EXPECT_EQ(skeleton->get_bone_name(0), "Hips");
    // Spine's parent is bone 0, a place in the skeleton and not the node index 2 that Hips has in
    // the file.
    EXPECT_EQ(skeleton->get_bone_parent(1), 0);
    EXPECT_TRUE(near(skeleton->get_bone_rest(0), source.nodes[2].transform, EPS));
    EXPECT_TRUE(near(skeleton->get_bone_rest(1), source.nodes[3].transform, EPS));
    // No clip has run, so the pose is still the rest: the global pose of Spine is the rest of Hips
    // times the rest of Spine, parent first.
    EXPECT_TRUE(
        near(skeleton->get_bone_global_pose(1), source.nodes[2].transform * source.nodes[3].transform, EPS));

    // The skinned mesh sits directly under its skeleton, unmoved; the hat hangs from the Spine bone.
    auto* body = skeleton->find_child<MeshInstance3D>("Body");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(near(body->transform(), Transform3D::IDENTITY));
    ASSERT_NE(body->mesh(), nullptr);
    EXPECT_EQ(body->mesh()->resource_name(), "BodyMesh");
    auto material = std::dynamic_pointer_cast<StandardMaterial3D>(body->mesh()->surface_get_material(0));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->resource_name(), "Skin");
    EXPECT_TRUE(near(material->albedo_color, {0.8, 0.6, 0.4, 1.0}, EPS));
    auto texture = std::dynamic_pointer_cast<Texture2D>(material->albedo_texture);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->has_mipmaps());
    // The skin's joint order already equals the skeleton's bone order, so the indices come through
    // unchanged.
    EXPECT_EQ(body->mesh()->surface_get_arrays(0).bones, source.meshes[0].surfaces[0].bones);
    auto* attachment = skeleton->find_child<BoneAttachment3D>("Spine_Attachment");
    ASSERT_NE(attachment, nullptr);
    EXPECT_EQ(attachment->bone_name(), "Spine");
    // Hips is a joint and carries a mesh too. The joint becomes a bone, and the mesh gets a node
    // of its own under that bone's attachment.
    auto* hips_mesh = skeleton->get_node<MeshInstance3D>("Hips_Attachment/Hips");
    ASSERT_NE(hips_mesh, nullptr);
    EXPECT_EQ(hips_mesh->mesh()->resource_name(), "HatMesh");
    auto* hat = attachment->find_child<MeshInstance3D>("Hat");
    ASSERT_NE(hat, nullptr);
    // The hat keeps its local transform, because the attachment takes the place of its former
    // parent Spine.
    EXPECT_TRUE(near(hat->transform(), source.nodes[4].transform, EPS));

    // Animations became clips with paths from the root; their samples match the file's keys.
    auto* player = root->find_child<ClipPlayer>(NODE_MODEL_CLIP_PLAYER);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->clip_names(), (std::vector<std::string>{"walk", "wave"}));
    AnimationClipRef walk = player->get_clip("walk");
    EXPECT_TRUE(walk->loop());
    EXPECT_NEAR(walk->length(), 1.0, EPS);
    // A joint's track names the skeleton and, after the colon, the bone. The path starts below the
    // instance's root, so the root's own name is not in it.
    const int spine_track = walk->find_track("Figure/Armature/FigureSkin:Spine", TrackType::ROTATION);
    ASSERT_GE(spine_track, 0);
    // 0.25 s is halfway to the 40 degree key at 0.5 s.
    EXPECT_TRUE(
        same_rotation(walk->sample_rotation(spine_track, 0.25), Quaternion::from_euler_deg({20, 0, 0}), EPS));
    const int hips_track = walk->find_track("Figure/Armature/FigureSkin:Hips", TrackType::POSITION);
    ASSERT_GE(hips_track, 0);
    // Sampled just before the second key, where a linear track would already be down at about 0.8.
    EXPECT_TRUE(near(walk->sample_vector(hips_track, 0.49), {0, 1, 0}, EPS));  // step keys stay steps
    AnimationClipRef wave = player->get_clip("wave");
    EXPECT_FALSE(wave->loop());
    EXPECT_GE(wave->find_track("Figure/Prop", TrackType::POSITION), 0);

    // A second instance shares the resources.
    std::unique_ptr<Node3D> second = model->instantiate();
    auto* body2 = second->get_node<MeshInstance3D>("Figure/Armature/FigureSkin/Body");
    ASSERT_NE(body2, nullptr);
    // Compared by pointer: the instances have separate nodes but the same mesh and the same clips.
    EXPECT_EQ(body2->mesh(), body->mesh());
    EXPECT_EQ(second->find_child<ClipPlayer>(NODE_MODEL_CLIP_PLAYER)->get_clip("walk"), walk);
}

// Both instances use the same clips, so this checks that the pose is written to the skeleton below
// the playing instance only.
TEST(ModelSceneTest, InstancePlaysItsClipsOnItsOwnSkeleton)
{
    test::TreeHarness harness{0.125};
    const std::shared_ptr<const ModelScene> model =
        ModelScene::from_document(round_trip(make_document()), "m");
    auto* a = harness.root()->add_child(model->instantiate());
    auto* b = harness.root()->add_child(model->instantiate());
    auto* player = a->find_child<ClipPlayer>(NODE_MODEL_CLIP_PLAYER);
    ASSERT_TRUE(player->play("walk"));
    harness.step(0.25);
    auto* skeleton_a = a->get_node<Skeleton3D>("Figure/Armature/FigureSkin");
    auto* skeleton_b = b->get_node<Skeleton3D>("Figure/Armature/FigureSkin");
    EXPECT_TRUE(
        same_rotation(skeleton_a->get_bone_pose_rotation(1), Quaternion::from_euler_deg({20, 0, 0}), EPS));
    // Instance b plays nothing, so its Spine still has its rest pose.
    EXPECT_TRUE(near(skeleton_b->get_bone_pose(1), skeleton_b->get_bone_rest(1), EPS));
    // The hat's attachment follows the animated bone by the end of the frame.
    auto* attachment = skeleton_a->find_child<BoneAttachment3D>("Spine_Attachment");
    // Both values are computed from the same pose in memory, so a far tighter tolerance holds here
    // than for values compared with the source document.
    EXPECT_TRUE(near(attachment->transform(), skeleton_a->get_bone_global_pose(1), 1e-9));
}

TEST(ModelSceneTest, SkinnedVerticesNameSkeletonBonesWhateverTheSkinsJointOrder)
{
    // The skin lists the child joint first; the skeleton orders its bones parents first (Hips 0, Spine 1).
    GltfDocument doc = make_document();
    // Now joint 0 is Spine and joint 1 is Hips, the reverse of the skeleton's order.
    std::swap(doc.skins[0].joints[0], doc.skins[0].joints[1]);
    doc.meshes[0].surfaces[0].bones = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // Hips, Spine, Spine
    const auto model = ModelScene::from_document(doc, "Figure");
    ASSERT_NE(model, nullptr);
    const std::unique_ptr<Node3D> instance = model->instantiate();
    auto* skeleton = instance->get_node<Skeleton3D>("Figure/Armature/FigureSkin");
    ASSERT_NE(skeleton, nullptr);
    ASSERT_EQ(skeleton->find_bone("Hips"), 0);
    ASSERT_EQ(skeleton->find_bone("Spine"), 1);
    auto* body = skeleton->find_child<MeshInstance3D>("Body");
    ASSERT_NE(body, nullptr);
    const std::vector<int32_t>& bones = body->mesh()->surface_get_arrays(0).bones;
    // The first of each vertex's four indices, hence 0, 4 and 8. The file's 1, 0, 0 must have
    // become 0, 1, 1, or the vertices would follow the wrong bones.
    EXPECT_EQ(bones[0], 0);
    EXPECT_EQ(bones[4], 1);
    EXPECT_EQ(bones[8], 1);
    // The same order as the skeleton's keeps the shared mesh.
    const auto plain = ModelScene::from_document(make_document(), "Figure");
    const std::unique_ptr<Node3D> again = plain->instantiate();
    // With no index to change, the instance uses the very mesh object of the model and not a copy.
    EXPECT_EQ(again->get_node<MeshInstance3D>("Figure/Armature/FigureSkin/Body")->mesh(), plain->meshes()[0]);
}

TEST(ModelSceneTest, BrokenPartsAreDroppedWithAWarning)
{
    test::LogCapture logs;
    GltfDocument doc = make_document();
    // The entry stays in the list with bytes that do not decode, so the material's image index is
    // still valid and only the texture is lost.
    doc.images[0].bytes = "not a picture";
    doc.skins.clear();
    // Node 5 is Body. Its skin index has to go together with the list, or it would point into an
    // empty one.
    doc.nodes[5].skin = -1;
    const std::shared_ptr<const ModelScene> model = ModelScene::from_document(doc, "m");
    std::unique_ptr<Node3D> root = model->instantiate();
    EXPECT_TRUE(logs.contains("ModelScene: Bild 'skin_png' nicht lesbar"));
    auto material = std::dynamic_pointer_cast<StandardMaterial3D>(model->materials()[0]);
    EXPECT_EQ(material->albedo_texture, nullptr);
    // Without a skin the joints stay plain nodes, and their tracks move them.
    auto* spine = root->get_node<Node3D>("Figure/Armature/Hips/Spine");
    ASSERT_NE(spine, nullptr);
    // The track now has a plain node path without a colon, since there is no skeleton to hold a
    // Spine bone.
    EXPECT_GE(model->clips()[0]->find_track("Figure/Armature/Hips/Spine", TrackType::ROTATION), 0);
}

TEST(ModelSceneTest, SkinnedMeshNodeThatParentsItsJointsKeepsItsMesh)
{
    // Body (mesh, skin) -> Hips -> Spine: the skeleton hangs under the mesh's own node.
    GltfDocument doc = make_document();
    GltfDocument small;
    small.meshes = {doc.meshes[0]};
    // The materials are not copied into the small document, so the surface's old index 0 would
    // point at nothing.
    small.meshes[0].surfaces[0].material = -1;
    auto add = [&](std::string name, int parent) {
        GltfNode n;
        n.name = std::move(name);
        n.parent = parent;
        n.transform = {Basis::IDENTITY, {0, 0.5, 0}};
        small.nodes.push_back(n);
        const int index = static_cast<int>(small.nodes.size()) - 1;
        if (parent >= 0)
        {
            small.nodes[static_cast<size_t>(parent)].children.push_back(index);
        }
        return index;
    };
    const int body = add("Body", -1);
    small.nodes[static_cast<size_t>(body)].mesh = 0;
    small.nodes[static_cast<size_t>(body)].skin = 0;
    const int hips = add("Hips", body);
    const int spine = add("Spine", hips);
    // Body is the only root; the joints are reached through it.
    small.roots = {body};
    GltfSkin skin;
    skin.name = "BodySkin";
    skin.joints = {hips, spine};
    skin.inverse_binds = {Transform3D::IDENTITY, Transform3D::IDENTITY};
    small.skins.push_back(skin);

    const std::shared_ptr<const ModelScene> model = ModelScene::from_document(round_trip(small), "m");
    std::unique_ptr<Node3D> root = model->instantiate();
    // The skeleton goes under the joints' parent, which here is the mesh's own node, so the path
    // runs through Body.
    auto* skeleton = root->get_node<Skeleton3D>("Body/BodySkin");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->get_bone_count(), 2);
    // The mesh itself sits below the skeleton in a node that is again named Body, giving
    // Body/BodySkin/Body.
    auto* mesh = skeleton->find_child<MeshInstance3D>("Body");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->mesh(), model->meshes()[0]);
}

// The document is built in memory and handed straight to from_document, so neither the writer nor
// the reader takes part and only the building of nodes is tested.
TEST(ModelSceneTest, NodeChainsThousandsDeepBuildWithoutRecursion)
{
    GltfDocument doc;
    constexpr int DEPTH = 5000;
    for (int i = 0; i < DEPTH; ++i)
    {
        GltfNode n;
        n.name = "N" + std::to_string(i);
        // The first node gets -1, which marks it as having no parent; the last one gets no
        // children.
        n.parent = i - 1;
        if (i + 1 < DEPTH)
        {
            n.children = {i + 1};
        }
        doc.nodes.push_back(n);
    }
    doc.roots = {0};
    const std::shared_ptr<const ModelScene> model = ModelScene::from_document(doc, "deep");
    std::unique_ptr<Node3D> root = model->instantiate();
    const Node* node = root.get();
    int depth = 0;
    while (node->get_child_count() > 0)
    {
        node = node->get_child(0);
        ++depth;
    }
    // The walk starts at the extra root "deep", one level above N0, so it takes as many steps as
    // there are nodes in the file.
    EXPECT_EQ(depth, DEPTH);
    EXPECT_EQ(node->name(), "N4999");
}

TEST(ModelSceneTest, AChainAsDeepAsTheReaderAllowsEntersAndLeavesATree)
{
    GltfDocument doc;
    for (int i = 0; i < GLTF_MAX_NODE_DEPTH; ++i)
    {
        GltfNode n;
        n.name = "N" + std::to_string(i);
        n.parent = i - 1;
        if (i + 1 < GLTF_MAX_NODE_DEPTH)
        {
            n.children = {i + 1};
        }
        doc.nodes.push_back(n);
    }
    doc.roots = {0};
    // Unlike the deeper chain above, this one is written and parsed again, so the reader has to
    // accept a chain of exactly its limit.
    const std::shared_ptr<const ModelScene> model = ModelScene::from_document(round_trip(doc), "deep");
    test::TreeHarness harness;
    // Kept for comparison at the end, so the check does not depend on what the harness itself puts
    // under the root.
    const int before = harness.root()->get_child_count();
    Node* instance = harness.root()->add_child(model->instantiate());
    harness.step_frames(1);
    const Node* leaf = instance;
    while (leaf->get_child_count() > 0)
    {
        leaf = leaf->get_child(0);
    }
    // Entering has to reach the deepest node, not just the upper levels.
    EXPECT_TRUE(leaf->is_inside_tree());
    EXPECT_EQ(leaf->name(), "N" + std::to_string(GLTF_MAX_NODE_DEPTH - 1));
    instance->queue_free();
    // The queued instance is freed in this frame, the whole chain with it; the pointers instance
    // and leaf must not be used afterwards.
    harness.step_frames(1);
    EXPECT_EQ(harness.root()->get_child_count(), before);
}

TEST(ResourceCacheTest, LoadsAModelOncePerPathAndTellsWhatExists)
{
    test::TempDir dir;
    // The directories have to exist before the model can be saved into them.
    ASSERT_TRUE(make_dirs(dir.file("assets/avatars")).ok);
    ASSERT_TRUE(save_glb_file(dir.file("assets/avatars/figure.glb"), make_document()).ok);
    test::TreeHarness harness;
    ResourceCache& cache = harness.tree().extension<ResourceCache>();
    // The paths given to the cache are relative to this directory, so it is set before the first
    // load.
    cache.set_package_dir(dir.path());

    EXPECT_FALSE(cache.is_cached("assets/avatars/figure.glb"));
    const std::shared_ptr<const ModelScene> first = cache.load_model("assets/avatars/figure.glb");
    ASSERT_NE(first, nullptr);
    // Doubled slashes and "." are tidied away before the lookup, so different spellings of one
    // path share an entry.
    EXPECT_TRUE(cache.is_cached("assets//avatars/./figure.glb"));
    EXPECT_EQ(cache.load_model("assets/avatars/figure.glb"), first);
    std::unique_ptr<Node3D> instance = cache.instantiate_model("assets/avatars/figure.glb");
    ASSERT_NE(instance, nullptr);
    // The name comes from the file's name figure.glb, not from the root node "Figure" inside it.
    EXPECT_EQ(instance->name(), "figure");

    // A registered scene counts as existing although there is no such file in the package
    // directory.
    harness.tree().scene_registry().register_scene("scenes/testmap", [] { return std::make_unique<Node>(); });
    struct ExistsCase
    {
        const char* path;
        bool exists;
    };
    // Besides the model file and the registered scene nothing exists: a directory does not count,
    // and neither do paths that climb out of the package directory or start at the file system's
    // root.
    const ExistsCase cases[] = {
        {"assets/avatars/figure.glb", true},
        {"scenes/testmap", true},
        {"assets/avatars", false},
        {"assets/none.glb", false},
        {"../figure.glb", false},
        {"", false},
        {"/etc/passwd", false},
    };
    for (const ExistsCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(cache.exists(c.path), c.exists);
    }

    test::LogCapture logs;
    EXPECT_EQ(cache.load_model("assets/none.glb"), nullptr);
    EXPECT_EQ(cache.load_model("../outside.glb"), nullptr);
    // One warning for each of the two failed loads, the missing file and the path leading outside.
    EXPECT_EQ(logs.count("ResourceCache: Modell nicht ladbar: "), 2u);
    // A failed load leaves no entry behind.
    EXPECT_FALSE(cache.is_cached("assets/none.glb"));
}

}  // namespace
}  // namespace engine
