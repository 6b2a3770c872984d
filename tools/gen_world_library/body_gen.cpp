// Bodies are bone lists: every bone has a head point in the rest pose (model space, metres, +Y up, facing
// +Z) and a box of flesh from its head toward its first child. Rest rotations are the identity, so a bone's
// local rest transform is the offset from its parent's head, and clips rotate bones about those heads.
#include "tools/gen_world_library/body_gen.h"

#include "engine/math/quaternion.h"
#include "tools/gen_world_library/mesh_kit.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace tools {

namespace {

using engine::Quaternion;
using engine::Transform3D;
using engine::Vector3;

// Generates skinned figures and hands, with their animation clips, as glTF documents. A model
// function fills a rig with bones, describes motion as tracks that name those bones, and passes
// both to build, which makes nodes, mesh, skin and animations. A bone's position in the rig's list
// is its identity throughout: parents, joints and vertex influences refer to it. Parents must
// therefore be added before their children. add_bodies finally registers the four models with the
// package writer, together with a check that parses the encoded bytes again.
struct Bone
{
    std::string name;
    int parent;
    Vector3 head;
    double thickness;  ///< half size of the flesh box across the bone; 0 for none
    Swatch swatch;
};

// Bones are addressed by name while a rig is being built and by list index afterwards. Names
// should be unique, since a lookup returns the first match.
class Rig
{
public:
    int add(const std::string& name, const std::string& parent, const Vector3& head, double thickness = 0.0,
            Swatch swatch = Swatch::CLOTH)
    {
        // The parent is looked up at this moment. One not added yet, or "", gives -1, and build
        // then hangs the bone under the root node.
        bones.push_back({name, find(parent), head, thickness, swatch});
        return static_cast<int>(bones.size()) - 1;
    }
    [[nodiscard]] int find(const std::string& name) const
    {
        for (size_t i = 0; i < bones.size(); ++i)
        {
            if (bones[i].name == name)
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    std::vector<Bone> bones;
};

/// A clip: per bone, rotation keys about an axis (degrees), sampled evenly over the length.
struct Track
{
    std::string bone;
    Vector3 axis;
    std::vector<double> degrees;  ///< evenly spaced keys; the first time is 0, the last the clip's length
};

// Tracks refer to bones by name, so the same track helpers serve rigs with different naming.
struct Clip
{
    std::string name;
    double length;
    bool loop;
    std::vector<Track> tracks;
};

/// A swinging track: `keys` + 1 keys of amplitude × sin(2π t / length + phase) + offset.
Track swing(const std::string& bone, const Vector3& axis, double amplitude, double phase, double offset = 0.0,
            int keys = 8)
{
    Track t{bone, axis, {}};
    // The bound is inclusive: 8 keys give 9 values, and the last equals the first because a full
    // period has passed, so a looping clip closes without a jump. With amplitude 10 and phase 0,
    // key 2 is 10 and key 6 is -10.
    for (int i = 0; i <= keys; ++i)
    {
        t.degrees.push_back(offset + amplitude * std::sin(2.0 * std::numbers::pi * i / keys + phase));
    }
    return t;
}

Track hold(const std::string& bone, const Vector3& axis, double degrees)
{
    // Two equal keys span the clip from start to end; build would place a single key at time 0
    // only.
    return {bone, axis, {degrees, degrees}};
}

/// Leg tracks of a gait: thighs swing in opposite phase, knees bend on the forward swing, feet follow.
std::vector<Track> gait(const std::string& thigh_l, const std::string& calf_l, const std::string& foot_l,
                        const std::string& thigh_r, const std::string& calf_r, const std::string& foot_r,
                        double swing_deg)
{
    const Vector3 x(1, 0, 0);
    const double pi = std::numbers::pi;
    // A negative turn about X moves a leg that points down toward +Z, so the left thigh starts its
    // forward swing at time 0. The calf's offset equals its amplitude, which keeps the knee from
    // bending the wrong way: a swing of 25 gives 15 ± 15, so 0 to 30 degrees, with the most bend
    // in mid-swing. The right leg uses the same curves shifted by half a period.
    return {swing(thigh_l, x, -swing_deg, 0.0),
            swing(calf_l, x, swing_deg * 0.6, pi / 2.0, swing_deg * 0.6),
            swing(foot_l, x, swing_deg * 0.3, 0.0),
            swing(thigh_r, x, -swing_deg, pi),
            swing(calf_r, x, swing_deg * 0.6, 3.0 * pi / 2.0, swing_deg * 0.6),
            swing(foot_r, x, swing_deg * 0.3, pi)};
}

// The node order is fixed: node 0 is the root, the bones follow in rig order, and the mesh node
// comes last. Bone i is therefore node first_joint + i, which the skin and the animation channels
// rely on.
engine::GltfDocument build(const std::string& root_name, const std::string& skin_name, const Rig& rig,
                           const std::vector<Clip>& clips)
{
    engine::GltfDocument doc;
    engine::GltfNode root;
    root.name = root_name;
    doc.nodes.push_back(root);
    doc.roots.push_back(0);
    const int first_joint = 1;
    for (size_t i = 0; i < rig.bones.size(); ++i)
    {
        const Bone& b = rig.bones[i];
        engine::GltfNode n;
        n.name = b.name;
        const Vector3 parent_head = b.parent >= 0 ? rig.bones[static_cast<size_t>(b.parent)].head : Vector3{};
        // Heads are in model space but nodes store local offsets. With Hips at height 1.0 and
        // Spine02 at 1.1, the node of Spine02 gets 0.1.
        n.transform.origin = b.head - parent_head;
        n.parent = b.parent >= 0 ? first_joint + b.parent : 0;
        doc.nodes.push_back(n);
        // The parent's node must already exist here, which holds because a parent index from the
        // rig is lower than the bone's own.
        doc.nodes[static_cast<size_t>(n.parent)].children.push_back(first_joint + static_cast<int>(i));
    }
    // The flesh: a box per bone from its head toward its first child (or a short stub), skinned to it alone.
    engine::GltfSurface surface;
    for (size_t i = 0; i < rig.bones.size(); ++i)
    {
        const Bone& b = rig.bones[i];
        // Bones of zero thickness, such as end and twist bones, get no box but remain joints, and
        // they can still mark where their parent's box ends.
        if (b.thickness <= 0.0)
        {
            continue;
        }
        // The stub for a bone without children points 5 cm upward.
        Vector3 end = b.head + Vector3(0.0, 0.05, 0.0);
        // The first child in the order of adding sets the direction: for Hips that is Spine02, not
        // a leg. Reordering the add calls therefore changes the shape.
        for (const Bone& c : rig.bones)
        {
            if (c.parent == static_cast<int>(i))
            {
                end = c.head;
                break;
            }
        }
        MeshKit kit;
        const Vector3 t(b.thickness, b.thickness, b.thickness);
        // The child may lie on either side of the head, so the corners are sorted per axis before
        // the thickness is added. Hips at 1.0 with its child at 1.1 and thickness 0.12 covers
        // heights 0.88 to 1.22.
        kit.box("Skin", b.swatch, b.head.min(end) - t, b.head.max(end) + t);
        // The kit is new for this bone and holds one box in one swatch, so the first surface is
        // the whole of it.
        const KitSurface& s = kit.surfaces().front();
        // Taken before the vertices are appended. The kit's indices start at 0 for each box and
        // need this offset within the merged surface.
        const auto base = static_cast<int32_t>(surface.positions.size());
        for (size_t v = 0; v < s.positions.size(); ++v)
        {
            surface.positions.push_back(s.positions[v]);
            surface.normals.push_back(s.normals[v]);
            surface.uvs.push_back(palette_uv(b.swatch));
            surface.colors.push_back(palette_colour(static_cast<int>(b.swatch)));
            // A vertex has four influence slots. Full weight on the first makes the box follow its
            // bone rigidly; the other three have weight 0, so their index 0 has no effect.
            surface.bones.insert(surface.bones.end(), {static_cast<int32_t>(i), 0, 0, 0});
            surface.weights.insert(surface.weights.end(), {1.0, 0.0, 0.0, 0.0});
        }
        for (const int32_t idx : s.indices)
        {
            surface.indices.push_back(base + idx);
        }
    }
    engine::GltfMaterial material;
    material.name = "Skin";
    material.metallic = 0.0;
    material.roughness = 0.8;
    doc.materials.push_back(material);
    // Index 0 is the one material added above.
    surface.material = 0;
    engine::GltfMesh mesh;
    mesh.name = root_name + "_Mesh";
    mesh.surfaces.push_back(std::move(surface));
    doc.meshes.push_back(std::move(mesh));
    engine::GltfSkin skin;
    skin.name = skin_name;
    for (size_t i = 0; i < rig.bones.size(); ++i)
    {
        skin.joints.push_back(first_joint + static_cast<int>(i));
        Transform3D inverse;
        // With identity rest rotations the inverse bind is a plain shift: a head at height 1.45
        // gets -1.45, which moves it to the joint's origin. In the rest pose joint and inverse
        // cancel out, so the vertices stay where the boxes put them.
        inverse.origin = -rig.bones[i].head;
        skin.inverse_binds.push_back(inverse);
    }
    skin.skeleton = first_joint;
    doc.skins.push_back(skin);
    engine::GltfNode body;
    body.name = root_name + "_Mesh";
    body.mesh = 0;
    body.skin = 0;
    // A skinned mesh is a scene root of its own: parent transforms never move skinned vertices.
    doc.roots.push_back(static_cast<int>(doc.nodes.size()));
    // The root entry above used the node count before this push, which is the index this node
    // receives. Another node added in between would break that link.
    doc.nodes.push_back(body);
    for (const Clip& c : clips)
    {
        engine::GltfAnimation a;
        a.name = c.name;
        a.length = c.length;
        a.loop = c.loop;
        for (const Track& t : c.tracks)
        {
            const int bone = rig.find(t.bone);
            // A track whose bone is not in the rig is dropped without a message, so a misspelt
            // name shows up as missing motion.
            if (bone < 0)
            {
                continue;
            }
            engine::GltfChannel ch;
            ch.node = first_joint + bone;
            ch.path = engine::GltfChannelPath::ROTATION;
            const size_t n = t.degrees.size();
            for (size_t k = 0; k < n; ++k)
            {
                // Keys are spread evenly from 0 to the clip's length: 3 keys over 1.2 s lie at 0,
                // 0.6 and 1.2. The test for more than one key avoids dividing by zero.
                ch.times.push_back(n > 1 ? c.length * static_cast<double>(k) / static_cast<double>(n - 1)
                                         : 0.0);
                ch.rotations.push_back(
                    Quaternion::from_axis_angle(t.axis, t.degrees[k] * std::numbers::pi / 180.0));
            }
            a.channels.push_back(std::move(ch));
        }
        doc.animations.push_back(std::move(a));
    }
    return doc;
}

/// The fingers of one hand: `prefix` + finger + 1..3, fanned from the palm along `out` (+X or −X).
void add_fingers(Rig& rig, const std::string& hand, const std::string& prefix, const Vector3& palm,
                 double out, double scale)
{
    const char* names[] = {"Thumb", "Index", "Middle", "Ring", "Pinky"};
    for (int f = 0; f < 5; ++f)
    {
        // Index to pinky get 0.02, 0, -0.02 and -0.04 times the scale, so the middle finger lies
        // on the palm's axis. The thumb does not use this value.
        const double spread = (2 - f) * 0.02 * scale;
        // The thumb starts closer to the wrist, slightly lower and off to the +Z side; the other
        // four start in a row farther out.
        Vector3 at = f == 0 ? palm + Vector3(out * 0.02 * scale, -0.01 * scale, 0.035 * scale)
                            : palm + Vector3(out * 0.09 * scale, 0.0, spread);
        std::string parent = hand;
        for (int k = 1; k <= 3; ++k)
        {
            const std::string name = prefix + names[f] + std::to_string(k);
            rig.add(name, parent, at, 0.008 * scale, Swatch::SKIN);
            // Each link becomes the parent of the next, so turning the first joint carries the
            // rest of the finger along.
            parent = name;
            // The step is taken after the bone is added, so when the loop ends the position is the
            // fingertip.
            at = at + Vector3(out * 0.028 * scale, 0.0, f == 0 ? 0.012 * scale : 0.0);
        }
        // The tip bone has no flesh; it gives the third link a child, without which its box would
        // be an upward stub.
        rig.add(prefix + names[f] + "_end", parent, at);
    }
}

}  // namespace

engine::GltfDocument soldier_model()
{
    Rig r;
    // Facing +Z, so the figure's left is +X.
    r.add("Hips", "", {0.0, 1.0, 0.0}, 0.12, Swatch::CLOTH_DARK);
    // Added before the legs so that the box of Hips runs up the spine.
    r.add("Spine02", "Hips", {0.0, 1.1, 0.0}, 0.12, Swatch::CLOTH);
    r.add("Spine01", "Spine02", {0.0, 1.22, 0.0}, 0.13, Swatch::CLOTH);
    r.add("Spine", "Spine01", {0.0, 1.34, 0.0}, 0.14, Swatch::CLOTH);
    r.add("neck", "Spine", {0.0, 1.5, 0.0}, 0.05, Swatch::SKIN);
    r.add("Head", "neck", {0.0, 1.58, 0.0}, 0.09, Swatch::SKIN);
    // Comes before headfront for the same reason: the box of Head should reach up to the crown,
    // not forward to the face.
    r.add("head_end", "Head", {0.0, 1.76, 0.0});
    r.add("headfront", "Head", {0.0, SOLDIER_EYE_HEIGHT, 0.09});
    // Both halves come from the same numbers with x mirrored, so a change to one side applies to
    // the other.
    for (const double side : {1.0, -1.0})
    {
        const std::string p = side > 0 ? "Left" : "Right";
        r.add(p + "Shoulder", "Spine", {side * 0.04, 1.45, 0.0}, 0.04, Swatch::CLOTH);
        r.add(p + "Arm", p + "Shoulder", {side * 0.18, 1.45, 0.0}, 0.045, Swatch::CLOTH);
        r.add(p + "ArmTwist", p + "Arm", {side * 0.31, 1.45, 0.0});
        r.add(p + "ForeArm", p + "Arm", {side * 0.45, 1.45, 0.0}, 0.04, Swatch::CLOTH);
        r.add(p + "ForeArmTwist", p + "ForeArm", {side * 0.57, 1.45, 0.0});
        r.add(p + "Hand", p + "ForeArm", {side * 0.7, 1.45, 0.0}, 0.03, Swatch::SKIN);
        // side is also the direction in which the fingers run, +X for the left hand and -X for the
        // right. The prefix yields names such as "LeftHandIndex1".
        add_fingers(r, p + "Hand", p + "Hand", {side * 0.7, 1.45, 0.0}, side, 1.0);
        r.add(p + "UpLeg", "Hips", {side * 0.1, 0.95, 0.0}, 0.07, Swatch::CLOTH_DARK);
        r.add(p + "Leg", p + "UpLeg", {side * 0.1, 0.52, 0.0}, 0.055, Swatch::CLOTH_DARK);
        r.add(p + "Foot", p + "Leg", {side * 0.1, 0.08, 0.0}, 0.045, Swatch::BLACK);
        r.add(p + "ToeBase", p + "Foot", {side * 0.1, 0.03, 0.15}, 0.03, Swatch::BLACK);
        r.add(p + "Toe_End", p + "ToeBase", {side * 0.1, 0.03, 0.22});
    }
    // Both gaits share the same curves; running differs by a shorter cycle and a wider swing. The
    // bone names must match those added above.
    const std::vector<Clip> clips = {
        {"walk", 1.1, true,
         gait("LeftUpLeg", "LeftLeg", "LeftFoot", "RightUpLeg", "RightLeg", "RightFoot", 25.0)},
        {"run", 0.7, true,
         gait("LeftUpLeg", "LeftLeg", "LeftFoot", "RightUpLeg", "RightLeg", "RightFoot", 42.0)},
    };
    return build("Soldier", "Skeleton", r, clips);
}

engine::GltfDocument bot_model()
{
    Rig r;
    // A joint on the ground without flesh. The pelvis hangs below it in the hierarchy, 0.98 m
    // higher up.
    r.add("root", "", {0.0, 0.0, 0.0});
    r.add("pelvis", "root", {0.0, 0.98, 0.0}, 0.12, Swatch::BOT_JOINT);
    r.add("spine_01", "pelvis", {0.0, 1.08, 0.0}, 0.12, Swatch::BOT_BODY);
    r.add("spine_02", "spine_01", {0.0, 1.2, 0.0}, 0.13, Swatch::BOT_BODY);
    r.add("spine_03", "spine_02", {0.0, 1.32, 0.0}, 0.14, Swatch::BOT_BODY);
    r.add("neck_01", "spine_03", {0.0, 1.48, 0.0}, 0.05, Swatch::BOT_JOINT);
    r.add("Head", "neck_01", {0.0, 1.56, 0.0}, 0.1, Swatch::BOT_BODY);
    r.add("head_end", "Head", {0.0, 1.76, 0.0});
    for (const double side : {1.0, -1.0})
    {
        const std::string s = side > 0 ? "_l" : "_r";
        r.add("clavicle" + s, "spine_03", {side * 0.04, 1.43, 0.0}, 0.04, Swatch::BOT_BODY);
        r.add("upperarm" + s, "clavicle" + s, {side * 0.18, 1.43, 0.0}, 0.045, Swatch::BOT_BODY);
        r.add("lowerarm" + s, "upperarm" + s, {side * 0.45, 1.43, 0.0}, 0.04, Swatch::BOT_BODY);
        r.add("hand" + s, "lowerarm" + s, {side * 0.7, 1.43, 0.0}, 0.035, Swatch::BOT_JOINT);
        r.add("middle_01" + s, "hand" + s, {side * 0.8, 1.43, 0.0}, 0.015, Swatch::BOT_JOINT);
        r.add("middle_end" + s, "middle_01" + s, {side * 0.88, 1.43, 0.0});
        r.add("thigh" + s, "pelvis", {side * 0.1, 0.93, 0.0}, 0.07, Swatch::BOT_BODY);
        r.add("calf" + s, "thigh" + s, {side * 0.1, 0.5, 0.0}, 0.055, Swatch::BOT_BODY);
        r.add("foot" + s, "calf" + s, {side * 0.1, 0.08, 0.0}, 0.045, Swatch::BOT_JOINT);
        r.add("ball" + s, "foot" + s, {side * 0.1, 0.03, 0.15}, 0.03, Swatch::BOT_JOINT);
        r.add("ball_end" + s, "ball" + s, {side * 0.1, 0.03, 0.22});
    }
    const Vector3 x(1, 0, 0);
    const Vector3 z(0, 0, 1);
    auto legs = [](double deg) {
        return gait("thigh_l", "calf_l", "foot_l", "thigh_r", "calf_r", "foot_r", deg);
    };
    // A swing of 0 still produces leg tracks, with zero at each key. The clip therefore sets the
    // legs to their rest pose itself.
    std::vector<Track> idle = legs(0.0);
    idle.push_back(swing("spine_02", x, 1.5, 0.0));
    // Aiming: the right arm straight forward at shoulder height, the hand rolled so its back (+Z, the
    // rifle's top) faces up and its fingers (−X, the barrel) point ahead; the left arm down at the side.
    const Vector3 y(0, 1, 0);
    auto aim = [&] {
        // Turning the right upper arm by 90 degrees about Y takes it from -X to +Z. The forearm
        // turn is about its own length, so it rolls the hand without moving the wrist. The left
        // arm turns 75 of the 90 degrees toward straight down, which keeps it a little away from
        // the body.
        return std::vector<Track>{hold("upperarm_r", y, 90.0), hold("lowerarm_r", x, -90.0),
                                  hold("upperarm_l", z, -75.0)};
    };
    std::vector<Track> pistol_idle = legs(0.0);
    // aim() returns a new vector that lives as long as the loop, so its tracks can be moved out.
    for (Track& t : aim())
    {
        pistol_idle.push_back(std::move(t));
    }
    Clip shoot{"Pistol_Shoot", 0.3, false, aim()};
    // The keys fall at 0, 0.15 and 0.3 s. Ending at 0 brings the spine back to the aiming pose,
    // which the other tracks hold throughout.
    shoot.tracks.push_back({"spine_03", x, {0.0, -5.0, 0.0}});  // the recoil's kick
    // Both hit clips use one bone that tips backward and returns by 0.4 s; they carry no tracks
    // for the arms or legs.
    Clip hit_chest{"Hit_Chest", 0.4, false, {{"spine_02", x, {0.0, -18.0, 0.0}}}};
    Clip hit_head{"Hit_Head", 0.4, false, {{"neck_01", x, {0.0, -30.0, 0.0}}}};
    // Unlike the hits, the last keys are not 0: the pelvis reaches -40 degrees at 0.6 s and ends
    // at -85, so the body finishes lying almost flat on its back.
    Clip death{
        "Death01", 1.2, false, {{"pelvis", x, {0.0, -40.0, -85.0}}, {"spine_02", x, {0.0, -10.0, -5.0}}}};
    const std::vector<Clip> clips = {
        {"Idle", 2.0, true, idle},
        {"Walk", 1.25, true, legs(24.0)},
        {"Jog_Fwd", 0.9, true, legs(40.0)},
        {"Pistol_Idle", 1.0, true, pistol_idle},
        shoot,
        hit_chest,
        hit_head,
        death,
    };
    return build("UAL1_Standard", "Skeleton", r, clips);
}

engine::GltfDocument hand_model(bool left)
{
    // A hand in its controller's frame: the wrist at the origin, fingers forward along −Z, palm facing the
    // other hand (left hand's palm toward +X).
    Rig r;
    // Mirrors the sideways offsets; the left hand uses +1.
    const double out = left ? 1.0 : -1.0;
    r.add("Wrist", "", {0.0, 0.0, 0.06}, 0.025, Swatch::SKIN);
    r.add("Palm", "Wrist", {0.0, 0.0, 0.0}, 0.03, Swatch::SKIN);
    // Fingers run along −Z here: build them along X and turn the bone heads afterwards.
    Rig fingers;
    // This helper rig needs its own Palm at index 0 so that the finger roots find a parent. The
    // copy loop starts at 1 because the real Palm is already in the result.
    fingers.add("Palm", "", {0.0, 0.0, 0.0});
    add_fingers(fingers, "Palm", "", {0.0, 0.0, 0.0}, 1.0, 1.0);
    for (size_t i = 1; i < fingers.bones.size(); ++i)
    {
        const Bone& b = fingers.bones[i];
        // The finger direction X becomes -Z, and the sideways spread Z becomes X at half width,
        // with its sign set by the hand. For the left hand the first index bone at (0.09, 0, 0.02)
        // goes to (0.01, 0, -0.09).
        const Vector3 turned(out * b.head.z * 0.5 - 0.0, b.head.y, -b.head.x);
        // The parent is looked up again by name in the result rig. This works because the chain is
        // copied from palm to tip, so a parent is there before its child.
        r.add(b.name, fingers.bones[static_cast<size_t>(b.parent)].name, turned, b.thickness, b.swatch);
    }
    auto curl = [](double amount) {
        std::vector<Track> t;
        for (const char* f : {"Thumb", "Index", "Middle", "Ring", "Pinky"})
        {
            for (int k = 1; k <= 3; ++k)
            {
                // The first joint takes 80 percent of the bend: 75 gives -60, -75 and -75 degrees.
                // The names must match those made by add_fingers with an empty prefix.
                t.push_back(hold(std::string(f) + std::to_string(k), Vector3(1, 0, 0),
                                 -amount * (k == 1 ? 0.8 : 1.0)));
            }
        }
        return t;
    };
    std::vector<Track> pistol = curl(70.0);
    for (Track& t : pistol)
    {
        // rfind with position 0 tests for a leading "Index", so the three joints of that finger
        // are replaced and the others keep their curl of 70.
        if (t.bone.rfind("Index", 0) == 0)
        {
            t.degrees = {-25.0, -25.0};  // the trigger finger stays half open
        }
    }
    // The keys within each track are equal, so these clips are still poses and their length of 1 s
    // does not affect the shape.
    const std::vector<Clip> clips = {
        {"Default pose", 1.0, true, curl(8.0)},
        {"Grip", 1.0, true, curl(75.0)},
        {"Grip Shaft", 1.0, true, curl(55.0)},
        {"Pistol", 1.0, true, pistol},
    };
    return build(left ? "LeftHand" : "RightHand", "Skeleton", r, clips);
}

namespace {

void add_model(PackageWriter& writer, const std::string& path, engine::GltfDocument doc)
{
    // The closure shares ownership of the document, so copying the closure does not copy the mesh
    // data.
    auto shared = std::make_shared<const engine::GltfDocument>(std::move(doc));
    writer.add(path, [shared]() {
        engine::GltfWriteResult glb = engine::write_glb(*shared);
        if (!glb.ok)
        {
            // A failure is reported as empty bytes with a message; success is the reverse.
            return GeneratedFile{{}, glb.message};
        }
        const engine::GltfReadResult back = engine::parse_gltf(glb.bytes);
        // Parsing the encoded bytes checks the result as a reader would see it. A mere warning
        // counts as failure too, and exactly one skin must have survived.
        if (!back.ok || !back.warnings.empty() || back.document.skins.size() != 1)
        {
            return GeneratedFile{{}, "glTF-Selbstprüfung fehlgeschlagen"};
        }
        return GeneratedFile{std::move(glb.bytes), {}};
    });
}

}  // namespace

// The four documents are built during this call; encoding and checking happen when the registered
// functions are run.
void add_bodies(PackageWriter& writer)
{
    add_model(writer, SOLDIER_PATH, soldier_model());
    add_model(writer, BOT_PATH, bot_model());
    add_model(writer, LEFT_HAND_PATH, hand_model(true));
    add_model(writer, RIGHT_HAND_PATH, hand_model(false));
}

}  // namespace tools
