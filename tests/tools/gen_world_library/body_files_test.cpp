// The soldier, the bot and the hands, imported the way the game imports them: skeleton, bones, axes, eye
// height, skin weights and clip coverage.
#include "engine/io/gltf_document.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/skeleton_3d.h"
#include "tests/tools/gen_world_library/package_test_support.h"
#include "tools/gen_world_library/body_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tools {
namespace {

// `root` owns the node tree, and `skeleton` and `clips` point into it, so both are valid only as
// long as this struct lives. Moving the struct is fine because the nodes themselves stay in place.
// Both pointers are null when the file has no such node.
struct Imported
{
    engine::GltfDocument doc;
    std::unique_ptr<engine::Node3D> root;
    engine::Skeleton3D* skeleton = nullptr;
    engine::ClipPlayer* clips = nullptr;
    int skinned_meshes = 0;
};

Imported import(const std::string& rel)
{
    Imported m;
    const engine::GltfReadResult r = engine::parse_gltf(test::package_bytes(rel));
    // A parse error is recorded but does not end the import. The tests therefore check `skeleton`
    // and `clips` for null with ASSERT before they use them.
    EXPECT_TRUE(r.ok) << rel;
    m.doc = r.document;
    const auto scene = engine::ModelScene::from_document(m.doc, "Model");
    m.root = scene->instantiate();
    // The lambda calls itself for the children, which needs a named std::function. The first
    // skeleton found is kept, while a later ClipPlayer would replace an earlier one.
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (auto* s = dynamic_cast<engine::Skeleton3D*>(n); s != nullptr && m.skeleton == nullptr)
        {
            m.skeleton = s;
            for (int i = 0; i < s->get_child_count(); ++i)
            {
                // Only direct children of the skeleton count as skinned meshes. A mesh elsewhere
                // in the tree leaves the count too low and fails the tests.
                m.skinned_meshes += dynamic_cast<engine::MeshInstance3D*>(s->get_child(i)) != nullptr ? 1 : 0;
            }
        }
        if (auto* c = dynamic_cast<engine::ClipPlayer*>(n))
        {
            m.clips = c;
        }
        for (int i = 0; i < n->get_child_count(); ++i)
        {
            walk(n->get_child(i));
        }
    };
    walk(m.root.get());
    return m;
}

// Returns the bone's position in the rest pose with all parent bones applied. An unknown bone is
// reported as a failure and gives the zero vector, so the skeleton is never asked for a negative
// index.
engine::Vector3 rest_at(const engine::Skeleton3D& s, const std::string& bone)
{
    const int i = s.find_bone(bone);
    EXPECT_GE(i, 0) << bone;
    return i >= 0 ? s.get_bone_global_rest(i).origin : engine::Vector3{};
}

// The thumb sits beside the index finger, the pinky on the far side of the hand.
void expect_thumb_beside_index(const engine::Skeleton3D& s, const std::string& prefix)
{
    // The comparison uses the first joint of each finger in the rest pose. It holds for both hands
    // without a sign for left or right, as it looks at distances alone.
    const engine::Vector3 thumb = rest_at(s, prefix + "Thumb1");
    const double to_index = (rest_at(s, prefix + "Index1") - thumb).length();
    const double to_pinky = (rest_at(s, prefix + "Pinky1") - thumb).length();
    EXPECT_LT(to_index, to_pinky) << prefix;
}

// Weights are stored flat, four per vertex: those of vertex 2 are at 8 to 11. Each group has to
// add up to 1, otherwise the skinned vertex would be pulled out of place. ASSERT ends this helper
// at the first bad vertex, but the calling test goes on.
void expect_weights(const engine::GltfDocument& doc)
{
    ASSERT_EQ(doc.skins.size(), 1u);
    for (const engine::GltfMesh& mesh : doc.meshes)
    {
        for (const engine::GltfSurface& s : mesh.surfaces)
        {
            ASSERT_EQ(s.weights.size(), s.positions.size() * 4);
            for (size_t v = 0; v < s.positions.size(); ++v)
            {
                double sum = 0.0;
                for (int k = 0; k < 4; ++k)
                {
                    sum += s.weights[v * 4 + k];
                }
                ASSERT_NEAR(sum, 1.0, 1e-5);
            }
        }
    }
}

/// Whether the clip has a rotation track on every one of `bones`.
bool covers(const engine::ClipPlayer& player, const std::string& clip, const std::vector<std::string>& bones)
{
    const engine::AnimationClipRef c = player.get_clip(clip);
    if (c == nullptr)
    {
        return false;
    }
    for (const std::string& b : bones)
    {
        bool found = false;
        for (const engine::AnimationTrack& t : c->tracks())
        {
            // The colon in front of the name makes the match exact: without it, a track for
            // "ForeArm" would also count for the bone "Arm". Position and scale tracks do not
            // count.
            found = found || (t.type == engine::TrackType::ROTATION && t.path.ends_with(":" + b));
        }
        if (!found)
        {
            return false;
        }
    }
    return true;
}

TEST(BodyFilesTest, SoldierHasEveryBoneItsEyesAndLegClips)
{
    const Imported m = import(SOLDIER_PATH);
    ASSERT_NE(m.skeleton, nullptr);
    EXPECT_EQ(m.skinned_meshes, 1);
    // With the loops below the list grows to 56 names: 8 on the body's axis, and for each side 9
    // limb bones plus 5 fingers with 3 joints.
    std::vector<std::string> bones = {"Hips", "Spine02", "Spine01",  "Spine",
                                      "neck", "Head",    "head_end", "headfront"};
    for (const char* side : {"Left", "Right"})
    {
        const std::string p = side;
        for (const char* b :
             {"Shoulder", "Arm", "ForeArm", "Hand", "ArmTwist", "ForeArmTwist", "UpLeg", "Leg", "Foot"})
        {
            bones.push_back(p + b);
        }
        for (const char* f : {"Thumb", "Index", "Middle", "Ring", "Pinky"})
        {
            for (int k = 1; k <= 3; ++k)
            {
                bones.push_back(p + "Hand" + f + std::to_string(k));
            }
        }
    }
    for (const std::string& b : bones)
    {
        EXPECT_GE(m.skeleton->find_bone(b), 0) << b;
    }
    // The bone "headfront" marks the eyes, so its height has to match the constant exactly, apart
    // from rounding.
    EXPECT_NEAR(rest_at(*m.skeleton, "headfront").y, SOLDIER_EYE_HEIGHT, 1e-6);
    EXPECT_GT(rest_at(*m.skeleton, "LeftHand").x, 0.3);  // facing +Z: the figure's left is +X
    expect_thumb_beside_index(*m.skeleton, "LeftHand");
    expect_thumb_beside_index(*m.skeleton, "RightHand");
    // The toes lie further along +Z than the ankle, which proves the facing direction
    // independently of left and right.
    EXPECT_GT(rest_at(*m.skeleton, "LeftToeBase").z, rest_at(*m.skeleton, "LeftFoot").z);
    EXPECT_NEAR(rest_at(*m.skeleton, "LeftFoot").y, 0.08, 1e-6);
    expect_weights(m.doc);
    ASSERT_NE(m.clips, nullptr);
    const std::vector<std::string> legs = {"LeftUpLeg",  "LeftLeg",  "LeftFoot",
                                           "RightUpLeg", "RightLeg", "RightFoot"};
    // Both gaits need a rotation track on all six leg bones. A bone without one would not be
    // turned by the clip.
    EXPECT_TRUE(covers(*m.clips, "walk", legs));
    EXPECT_TRUE(covers(*m.clips, "run", legs));
    // With the two clips checked above, the count rules out any further clip in the file.
    EXPECT_EQ(m.clips->clip_names().size(), 2u);
}

TEST(BodyFilesTest, BotHasItsBonesEightClipsAndDistinctGaits)
{
    const Imported m = import(BOT_PATH);
    ASSERT_NE(m.skeleton, nullptr);
    EXPECT_EQ(m.skinned_meshes, 1);
    for (const char* b : {"hand_r", "pelvis", "spine_01", "spine_02", "spine_03", "neck_01", "Head",
                          "upperarm_l", "lowerarm_l", "upperarm_r", "lowerarm_r", "thigh_l", "calf_l",
                          "thigh_r", "calf_r", "foot_l", "foot_r"})
    {
        EXPECT_GE(m.skeleton->find_bone(b), 0) << b;
    }
    EXPECT_LT(m.skeleton->find_bone("Hips"), 0);  // the default naming, not the soldier's
    // Toes along +Z.
    const engine::Vector3 toe = rest_at(*m.skeleton, "ball_l") - rest_at(*m.skeleton, "foot_l");
    // The cosine of 5 degrees is about 0.996, and less 0.2 that is about 0.796, so the foot may
    // deviate up to roughly 37 degrees from +Z. The room is needed because the direction from
    // ankle to ball may also slope downwards.
    EXPECT_GT(toe.normalized().dot({0, 0, 1}), std::cos(5.0 * 3.14159265 / 180.0) - 0.2);
    EXPECT_GT(toe.z, std::abs(toe.x));
    expect_weights(m.doc);
    ASSERT_NE(m.clips, nullptr);
    for (const char* c :
         {"Idle", "Walk", "Jog_Fwd", "Pistol_Idle", "Pistol_Shoot", "Hit_Chest", "Hit_Head", "Death01"})
    {
        EXPECT_TRUE(m.clips->has_clip(c)) << c;
    }
    EXPECT_EQ(m.clips->clip_names().size(), 8u);
    EXPECT_FALSE(m.clips->has_clip("Rifle_Idle"));
    const std::vector<std::string> legs = {"thigh_l", "calf_l", "foot_l", "thigh_r", "calf_r", "foot_r"};
    EXPECT_TRUE(covers(*m.clips, "Walk", legs));
    EXPECT_TRUE(covers(*m.clips, "Jog_Fwd", legs));
    // Walking and running must differ in length by more than 0.3, so one clip stored under both
    // names would fail.
    EXPECT_GT(std::abs(m.clips->get_clip("Walk")->length() - m.clips->get_clip("Jog_Fwd")->length()), 0.3);
}

TEST(BodyFilesTest, HandsCarryTheFourPoses)
{
    for (const char* path : {LEFT_HAND_PATH, RIGHT_HAND_PATH})
    {
        SCOPED_TRACE(path);
        const Imported m = import(path);
        ASSERT_NE(m.skeleton, nullptr);
        EXPECT_EQ(m.skinned_meshes, 1);
        expect_weights(m.doc);
        ASSERT_NE(m.clips, nullptr);
        // Poses are stored as clips too. One joint each of index finger, middle finger and thumb
        // stands for the whole hand here.
        for (const char* pose : {"Default pose", "Grip", "Grip Shaft", "Pistol"})
        {
            EXPECT_TRUE(covers(*m.clips, pose, {"Index1", "Middle1", "Thumb1"})) << pose;
        }
        // Fingers point forward (−Z) from the wrist.
        EXPECT_LT(rest_at(*m.skeleton, "Middle3").z, rest_at(*m.skeleton, "Wrist").z - 0.1);
        // The hand files name their bones without a side, such as "Thumb1", so the prefix is
        // empty.
        expect_thumb_beside_index(*m.skeleton, "");
    }
    // The hands mirror each other.
    const Imported left = import(LEFT_HAND_PATH);
    const Imported right = import(RIGHT_HAND_PATH);
    // Mirroring swaps the sign of x: a left thumb at 0.03 needs a right one at -0.03.
    EXPECT_NEAR(rest_at(*left.skeleton, "Thumb1").x, -rest_at(*right.skeleton, "Thumb1").x, 1e-6);
}

}  // namespace
}  // namespace tools
