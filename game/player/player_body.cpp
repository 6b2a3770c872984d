// PlayerBody: start-up (model, tables, hiding, belt band, neck cap), input, tint, eye height and the frame
// loop. The pose step itself is in player_body_pose.cpp.
#include "game/player/player_body.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/scene_tree.h"
#include "engine/io/config_file.h"
#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace game {

using engine::Basis;
using engine::Color;
using engine::Quaternion;
using engine::Transform3D;
using engine::Vector3;

namespace {

/// One flag for every body of the run: the body-tracking permission is asked once.
bool s_permission_asked = false;

// The order counts: position f also picks the row of FIST_DEG, and f == 1 marks the index finger
// in _cache_hands(). Bone names are built as side + "Hand" + name + 1..3, for example
// "LeftHandIndex2".
constexpr std::array<const char*, 5> FINGER_NAMES = {"Thumb", "Index", "Middle", "Ring", "Pinky"};
constexpr std::array<const char*, 4> HEAD_BONES = {"neck", "Head", "head_end", "headfront"};

// Depth-first search in child order that tests the given node itself before its children. The node
// must not be null, since its children are read without a check.
template <class T>
T* find_first(engine::Node* node)
{
    if (auto* hit = dynamic_cast<T*>(node); hit != nullptr)
    {
        return hit;
    }
    for (const auto& child : node->children())
    {
        if (T* hit = find_first<T>(child.get()); hit != nullptr)
        {
            return hit;
        }
    }
    return nullptr;
}

// Same walk as find_first(), but the start node's own name is not tested. A child is tested before
// its subtree, and that subtree before the next sibling.
engine::Node* find_named(engine::Node* node, std::string_view name)
{
    for (const auto& child : node->children())
    {
        if (child->name() == name)
        {
            return child.get();
        }
        if (engine::Node* hit = find_named(child.get(), name); hit != nullptr)
        {
            return hit;
        }
    }
    return nullptr;
}

// An instance without a mesh does not end the search; its children and later siblings are still
// looked at. Callers may therefore read mesh() of the result without a null check.
engine::MeshInstance3D* find_mesh_with_mesh(engine::Node* node)
{
    if (auto* mi = dynamic_cast<engine::MeshInstance3D*>(node); mi != nullptr && mi->mesh() != nullptr)
    {
        return mi;
    }
    for (const auto& child : node->children())
    {
        if (auto* hit = find_mesh_with_mesh(child.get()); hit != nullptr)
        {
            return hit;
        }
    }
    return nullptr;
}

/// The local axis (0 x, 1 y, 2 z) that carries most of a bone's length direction.
int length_axis(const Basis& rest_rot, const Vector3& dir)
{
    // Transposing undoes a rotation only when the basis is orthonormal, so callers pass an
    // orthonormalized rest rotation.
    const Vector3 local = rest_rot.transposed().xform(dir);
    const double ax = std::abs(local.x);
    const double ay = std::abs(local.y);
    const double az = std::abs(local.z);
    // The sign is ignored and a tie goes to y, then to x. A local direction of (0.1, -0.98, 0.1)
    // gives 1, and (0.7, 0.1, -0.7) gives 0.
    if (ay >= ax && ay >= az)
    {
        return 1;
    }
    return ax >= az ? 0 : 2;
}

// The text is cut at 255 characters, which is why the log lines below are put together from
// several calls. Arguments go through C varargs: pass const char*, not std::string.
std::string fmt(const char* format, auto... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return buffer;
}

}  // namespace

PlayerBody::PlayerBody()
    : PlayerBody("PlayerBody")
{
}

PlayerBody::PlayerBody(std::string_view name)
    : engine::Node3D(name)
{
    // Index 0 is the left side and 1 the right, here as in the first two entries of _limbs. The
    // sign says which way along X the body's middle lies when _cache_hands() orients the palm.
    _sides[0].sign = 1;
    _sides[0].prefix = "Left";
    _sides[1].sign = -1;
    _sides[1].prefix = "Right";
}

PlayerBody::~PlayerBody() = default;

// Clears the class-wide flag, so the next body that wants the permission may ask for it again.
void PlayerBody::reset_class_state()
{
    s_permission_asked = false;
}

bool PlayerBody::permission_asked()
{
    return s_permission_asked;
}

engine::Skeleton3D* PlayerBody::skeleton() const
{
    return _skeleton.get();
}

// A negative result stands for a bone that cannot be found, also while there is no skeleton.
// Callers test for it before they index _rest with the number.
int PlayerBody::_bone(std::string_view name) const
{
    engine::Skeleton3D* sk = _skeleton.get();
    return sk == nullptr ? -1 : sk->find_bone(name);
}

// A missing bone is skipped silently, so a model may lack optional bones. The skeleton itself is
// not checked: a bone number >= 0 must come from a skeleton that is still held.
void PlayerBody::_set_bone(int bone, const Transform3D& pose)
{
    if (bone >= 0)
    {
        _skeleton.get()->set_bone_global_pose(bone, pose);
    }
}

// Gives the identity for a missing bone, which a caller cannot tell from a bone that really sits
// at the origin unrotated.
Transform3D PlayerBody::_global(int bone) const
{
    return bone >= 0 ? _skeleton.get()->get_bone_global_pose(bone) : Transform3D::IDENTITY;
}

Transform3D PlayerBody::bone_global(std::string_view bone) const
{
    return _global(_bone(bone));
}

void PlayerBody::set_bone(std::string_view bone, const Transform3D& pose)
{
    if (_skeleton.get() != nullptr)
    {
        _set_bone(_bone(bone), pose);
    }
}

engine::Vector2 PlayerBody::clavicle(int side) const
{
    // The mask maps whatever number is passed onto 0 (left) or 1 (right), so the array is not
    // left: 2 reads the left side and -1 the right. The getters below do the same.
    return _sides[static_cast<size_t>(side & 1)].clav;
}
double PlayerBody::swivel(int side) const
{
    return _sides[static_cast<size_t>(side & 1)].swivel;
}
double PlayerBody::grip_weight(int side) const
{
    return _sides[static_cast<size_t>(side & 1)].wgrip_w;
}
double PlayerBody::elbow_weight(int side) const
{
    return _sides[static_cast<size_t>(side & 1)].track_w;
}
double PlayerBody::finger_trigger(int side) const
{
    return _sides[static_cast<size_t>(side & 1)].trigger;
}
double PlayerBody::finger_grip(int side) const
{
    return _sides[static_cast<size_t>(side & 1)].grip;
}

// --- Start-up ---

void PlayerBody::_ready()
{
    // After a failed start _started stays false, and _process() returns at once even if
    // update_state() switches processing on later.
    if (!_start())
    {
        return;
    }
    _started = true;
    // A body below an XR origin reads its own pose and can run at once. A body fed from outside is
    // switched on by update_state().
    if (_self_driven)
    {
        set_process(true);
    }
}

bool PlayerBody::_start()
{
    engine::SceneTree* tree = get_tree();
    const std::string path(MODEL_PATH);
    // Without a tree there is no resource cache to ask, so this ends in the same warning and false
    // result as a model that cannot be loaded.
    std::unique_ptr<engine::Node3D> model =
        tree != nullptr ? tree->extension<engine::ResourceCache>().instantiate_model(path) : nullptr;
    if (model == nullptr)
    {
        engine::log_warning("PlayerBody: Mannequin-GLB nicht ladbar (" + path + ") — Koerper aus.");
        return false;
    }
    // _skin_with_mesh() finds the model by this name among the body's children.
    model->set_name(NODE_MANNEQUIN);
    auto* mannequin = static_cast<engine::Node3D*>(add_child(std::move(model)));
    // The model is the body's first child.
    move_child(mannequin, 0);
    auto* skeleton = find_first<engine::Skeleton3D>(mannequin);
    if (skeleton == nullptr)
    {
        engine::log_warning("PlayerBody: Mannequin-GLB ohne Skelett (" + path + ") — Koerper aus.");
        return false;
    }
    _skeleton = engine::ObjectRef<engine::Skeleton3D>(skeleton);
    if (auto* clips = find_first<engine::ClipPlayer>(mannequin); clips != nullptr)
    {
        // The bones are posed from the tracked head and hands, so the model's own clips must not
        // play on the same skeleton.
        clips->set_active(false);
    }
    // The tables come first: _cache_hands() reads _rest and the arm entries of _limbs, and the
    // hiding steps further down need _rest, _hips and _spine.
    _build_tables();
    _cache_hands();

    // Only a direct parent counts. An origin further up the tree leaves the body waiting for
    // update_state().
    _self_driven = dynamic_cast<engine::XROrigin3D*>(parent()) != nullptr;
    // Overwrites whatever was set before the body entered the tree; a different choice has to be
    // made after _ready().
    snap_weapon_grip = _self_driven;
    if (_self_driven)
    {
        _load_eye_height();
    }

    // Dropping the whole figure is supported only with head and arms switched off as well. Other
    // combinations log a warning and go on below as if show_body were true.
    if (!show_body)
    {
        if (show_head || show_arms)
        {
            engine::log_warning(
                "PlayerBody: show_body=false ohne show_head+show_arms=false nicht unterstuetzt — "
                "Figur bleibt sichtbar.");
        }
        else
        {
            if (engine::MeshInstance3D* skin = _skin_with_mesh(); skin != nullptr)
            {
                // Only the mesh goes. The skeleton stays and can still be posed, so the belt
                // attached to its hips bone keeps its place.
                skin->set_mesh(nullptr);
            }
            else
            {
                engine::log_warning("PlayerBody: kein Skin-Mesh gefunden — Figur koennte sichtbar bleiben.");
            }
            if (show_belt)
            {
                _make_belt();
            }
            return true;
        }
    }

    const std::vector<Chain> chains = _hidden_chains();
    if (!chains.empty())
    {
        // The geometry is rewritten first from the rest tables, then the bones are shrunk. The
        // shrinking also covers the cases in which the rewrite returns without a change, such as a
        // mesh with blend shapes.
        _strip_hidden_geometry(chains);
        for (const Chain& chain : chains)
        {
            for (const int bone : chain.bones)
            {
                // Tiny but not zero: a zero scale would make the bone's basis singular, with no
                // inverse and no usable axes.
                skeleton->set_bone_pose_scale(bone, {0.001, 0.001, 0.001});
            }
        }
    }
    if (show_belt)
    {
        _make_belt();
    }
    if (ego_view)
    {
        if (engine::MeshInstance3D* skin = _skin_with_mesh(); skin != nullptr)
        {
            // Replaces the skin's layer mask, so only cameras that include this layer draw it.
            // With shadows off, a figure lacking head or arms casts no shadow of that shape.
            skin->set_layers(EGO_LAYER_BIT);
            skin->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        }
        // The cap belongs to the ego view alone; a body with a hidden head outside that view gets
        // none.
        if (!show_head)
        {
            _make_neck_cap();
        }
    }
    return true;
}

void PlayerBody::_build_tables()
{
    engine::Skeleton3D* sk = _skeleton.get();
    const int n = sk->get_bone_count();
    _rest.resize(static_cast<size_t>(n));
    for (int b = 0; b < n; ++b)
    {
        // Rest transforms in skeleton space, indexed by bone number. They do not change with the
        // pose, so later steps may pose or scale bones and still compute from these.
        _rest[static_cast<size_t>(b)] = sk->get_bone_global_rest(b);
    }
    _hips = _bone("Hips");
    // The order is fixed: _make_neck_cap() reads entry 3 as the neck.
    _spine = {_bone("Spine02"), _bone("Spine01"), _bone("Spine"), _bone("neck")};
    _head_bone = _bone("Head");
    // Arms first, legs after. Entries 0 and 1 line up with _sides[0] and _sides[1], which the
    // hinge test below and _cache_hands() rely on.
    const std::array<std::array<const char*, 3>, 4> limbs = {{
        {"LeftArm", "LeftForeArm", "LeftHand"},
        {"RightArm", "RightForeArm", "RightHand"},
        {"LeftUpLeg", "LeftLeg", "LeftFoot"},
        {"RightUpLeg", "RightLeg", "RightFoot"},
    }};
    for (size_t i = 0; i < limbs.size(); ++i)
    {
        Limb& l = _limbs[i];
        l = Limb{};
        l.upper = _bone(limbs[i][0]);
        l.lower = _bone(limbs[i][1]);
        l.end = _bone(limbs[i][2]);
        // A limb with a missing bone keeps its default values; users have to ask valid() before
        // reading lengths or directions.
        if (!l.valid())
        {
            continue;
        }
        const Transform3D& ru = _rest[static_cast<size_t>(l.upper)];
        const Transform3D& rl = _rest[static_cast<size_t>(l.lower)];
        const Transform3D& re = _rest[static_cast<size_t>(l.end)];
        // Segment lengths in the rest pose, in skeleton units. With a = 0.28 and b = 0.25 the
        // fully stretched limb reaches 0.53.
        l.a = (rl.origin - ru.origin).length();
        l.b = (re.origin - rl.origin).length();
        l.rest_upper_dir = (rl.origin - ru.origin).normalized();
        l.rest_lower_dir = (re.origin - rl.origin).normalized();
        // Any scale is removed here, because length_axis() inverts these rotations by transposing
        // them.
        l.rest_upper_rot = ru.basis.orthonormalized();
        l.rest_lower_rot = rl.basis.orthonormalized();
        l.upper_axis = length_axis(l.rest_upper_rot, l.rest_upper_dir);
        l.lower_axis = length_axis(l.rest_lower_rot, l.rest_lower_dir);
        if (i < 2)
        {
            // For two unit vectors the length of the cross product is the sine of the angle
            // between them. An elbow bent by 10 degrees in the rest pose gives 0.17 and a usable
            // hinge; one bent by 2 degrees gives 0.035, too little for a dependable direction, and
            // has_hinge stays false.
            const Vector3 c = l.rest_upper_dir.cross(l.rest_lower_dir);
            if (c.length() > 0.05)
            {
                l.has_hinge = true;
                l.hinge = c.normalized();
            }
        }
    }
    _feet = {_bone("LeftFoot"), _bone("RightFoot")};
    for (Side& s : _sides)
    {
        s.shoulder = _bone(s.prefix + "Shoulder");
    }
}

void PlayerBody::_cache_hands()
{
    engine::Skeleton3D* sk = _skeleton.get();
    for (size_t i = 0; i < 2; ++i)
    {
        Side& s = _sides[i];
        s.arm_twist = _bone(s.prefix + "ArmTwist");
        s.forearm_twist = _bone(s.prefix + "ForeArmTwist");
        // Both twist bones or neither: with one of the two missing, no rest rotation is stored and
        // the side counts as having no twist.
        s.has_twist = s.arm_twist >= 0 && s.forearm_twist >= 0;
        if (s.has_twist)
        {
            // get_bone_rest() is the rest relative to the parent bone, unlike the skeleton-space
            // transforms in _rest.
            s.arm_twist_rest = sk->get_bone_rest(s.arm_twist).basis.get_rotation_quaternion();
            s.forearm_twist_rest = sk->get_bone_rest(s.forearm_twist).basis.get_rotation_quaternion();
            // The twist turns about the forearm's length, expressed in the twist bone's own frame.
            const Limb& arm = _limbs[i];
            if (arm.valid())
            {
                const Basis twist_rot = _rest[static_cast<size_t>(s.forearm_twist)].basis.orthonormalized();
                s.forearm_twist_axis = twist_rot.transposed().xform(arm.rest_lower_dir).normalized();
            }
        }
        const int hand = _bone(s.prefix + "Hand");
        const int middle = _bone(s.prefix + "HandMiddle1");
        const int thumb = _bone(s.prefix + "HandThumb1");
        const int pinky = _bone(s.prefix + "HandPinky1");
        // The frame needs all four bones: hand to middle finger gives the length, pinky to thumb
        // the width. Without it the side gets no finger entries either.
        s.has_hand_frame = hand >= 0 && middle >= 0 && thumb >= 0 && pinky >= 0;
        // Cleared before the early exit, so a side without a hand frame holds no fingers from an
        // earlier call.
        s.fingers.clear();
        if (!s.has_hand_frame)
        {
            continue;
        }
        Vector3 d = (_rest[static_cast<size_t>(middle)].origin - _rest[static_cast<size_t>(hand)].origin)
                        .normalized();
        // Points across the palm from the little finger to the thumb. It need not be at a right
        // angle to d, since only the plane of the two is used for the normal.
        const Vector3 l = _rest[static_cast<size_t>(thumb)].origin - _rest[static_cast<size_t>(pinky)].origin;
        Vector3 n = d.cross(l).normalized();
        // The palm normal points toward the body's middle. A hand lying flat in a plane through X (a T-pose
        // hand with its fingers along X) gives no X component to decide by: there the palm faces down, so
        // both sides come out as mirror images.
        double inward = s.sign > 0 ? -n.x : n.x;
        // A right T-pose hand with d = (-1, 0, 0) and the thumb toward +Z has n = (0, 1, 0). Its
        // inward value becomes -1, so n is flipped to (0, -1, 0), palm down. The left hand comes
        // out that way without a flip.
        if (std::abs(n.x) < 1e-9)
        {
            inward = -n.y;
        }
        if (inward < 0.0)
        {
            n = -n;
        }
        // Takes out what rounding left of n in d, so that the three axes of the frame are at right
        // angles and of unit length.
        d = (d - n * d.dot(n)).normalized();
        s.hand_frame = Basis{d, n, d.cross(n)};
        // Tells on which side of the third axis the thumb lies. For T-pose hands with thumbs
        // toward +Z, d x n is (0, 0, -1) on the left and (0, 0, 1) on the right, giving -1 and +1.
        s.thumb_sign = l.dot(d.cross(n)) >= 0.0 ? 1.0 : -1.0;
        // Fingers curl toward the palm: about d x n, expressed in each finger bone's own rest frame.
        const Vector3 curl_axis = d.cross(n);
        for (size_t f = 0; f < FINGER_NAMES.size(); ++f)
        {
            for (int k = 1; k <= 3; ++k)
            {
                const int bone = _bone(s.prefix + "Hand" + FINGER_NAMES[f] + std::to_string(k));
                // A finger bone the model lacks is left out, so s.fingers may hold fewer than
                // fifteen entries and its position does not identify a finger.
                if (bone < 0)
                {
                    continue;
                }
                Finger finger;
                finger.bone = bone;
                finger.index = f == 1;
                finger.rest_local = sk->get_bone_rest(bone).basis.get_rotation_quaternion();
                // Turning d about d x n by a positive angle moves it toward n, so positive curl
                // angles close the hand on both sides. The axis is stored in the bone's own frame
                // because the curl is applied with the parent-relative rest rotation.
                finger.curl_axis_local = _rest[static_cast<size_t>(bone)]
                                             .basis.orthonormalized()
                                             .transposed()
                                             .xform(curl_axis)
                                             .normalized();
                // Bone names count from 1 to 3, the table columns from 0 to 2.
                finger.fist_rad = engine::deg_to_rad(FIST_DEG[f][static_cast<size_t>(k - 1)]);
                s.fingers.push_back(finger);
            }
        }
    }
}

// Describes what has to disappear as chains: the bones, the point their skin is pulled to, the
// weight share above which a vertex is pulled, the radius around the point that keeps its shape,
// and the visible bone that takes over the weights.
std::vector<PlayerBody::Chain> PlayerBody::_hidden_chains() const
{
    std::vector<Chain> chains;
    // May still be -1 when the model has neither bone; _strip_hidden_geometry() gives up in that
    // case before an anchor is written.
    const int default_anchor = _bone("Spine") >= 0 ? _bone("Spine") : _hips;
    auto add = [&](const std::vector<std::string>& names, const std::string& collapse, double threshold,
                   double keep, const std::string& anchor) {
        Chain c;
        for (const std::string& name : names)
        {
            // Names the model does not have are dropped. The chain is returned even if it ends up
            // empty, and _strip_hidden_geometry() filters such chains out.
            if (const int b = _bone(name); b >= 0)
            {
                c.bones.push_back(b);
            }
        }
        // When this bone is missing the value is -1: no vertex is pulled in, but the weights still
        // move to the anchor.
        c.collapse = _bone(collapse);
        c.threshold = threshold;
        c.keep_radius = keep;
        c.anchor = anchor.empty() || _bone(anchor) < 0 ? default_anchor : _bone(anchor);
        chains.push_back(std::move(c));
    };
    auto hand_bones = [](const std::string& p) {
        std::vector<std::string> names{p + "Hand"};
        for (const char* f : FINGER_NAMES)
        {
            for (int k = 1; k <= 3; ++k)
            {
                names.push_back(p + "Hand" + f + std::to_string(k));
            }
        }
        return names;
    };
    if (!show_head)
    {
        // The low threshold takes in nearly everything the head bones touch: a share above 5
        // percent is enough to pull a vertex to the neck, unless it lies within 0.05 of it.
        add({HEAD_BONES.begin(), HEAD_BONES.end()}, "neck", 0.05, 0.05, "");
    }
    // The arm chains include the hand and finger bones, so show_hands is not consulted when the
    // arms are hidden.
    if (!show_arms)
    {
        for (const Side& s : _sides)
        {
            std::vector<std::string> names{s.prefix + "Shoulder", s.prefix + "Arm", s.prefix + "ForeArm",
                                           s.prefix + "ArmTwist", s.prefix + "ForeArmTwist"};
            for (const std::string& h : hand_bones(s.prefix))
            {
                names.push_back(h);
            }
            add(names, s.prefix + "Shoulder", 0.25, 0.05, "");
        }
    }
    else if (!show_hands)
    {
        for (const Side& s : _sides)
        {
            // The hand shrinks into the wrist and its remaining skin follows the forearm instead
            // of the spine, so the end of the sleeve moves with the visible arm.
            add(hand_bones(s.prefix), s.prefix + "Hand", 0.5, 0.03, s.prefix + "ForeArm");
        }
    }
    return chains;
}

// Builds a new mesh without the hidden parts and gives it to the skin. The loaded mesh is only
// read, so other users of that resource keep it whole.
void PlayerBody::_strip_hidden_geometry(const std::vector<Chain>& all_chains)
{
    engine::Skeleton3D* sk = _skeleton.get();
    auto* skin = find_first<engine::MeshInstance3D>(sk);
    if (skin == nullptr || skin->mesh() == nullptr)
    {
        return;
    }
    const std::shared_ptr<engine::Mesh>& mesh = skin->mesh();
    // The new mesh is built from the surface arrays alone and would lose the shapes, so such a
    // mesh is left as it is.
    if (mesh->blend_shape_count() > 0)
    {
        engine::log_warning("PlayerBody: BlendShapes im Mannequin — Gewichts-Umschreibung uebersprungen.");
        return;
    }
    // Points into all_chains, which must stay unchanged during the call. From here on chain
    // numbers count within this filtered list.
    std::vector<const Chain*> chains;
    for (const Chain& c : all_chains)
    {
        if (!c.bones.empty())
        {
            chains.push_back(&c);
        }
    }
    // Without spine and hips the default anchor is -1, which must not get into the bone indices of
    // the mesh.
    if (chains.empty() || (_bone("Spine") < 0 && _hips < 0))
    {
        return;
    }
    // Per skeleton bone: the first chain that holds it.
    std::vector<int> chain_of(static_cast<size_t>(sk->get_bone_count()), -1);
    for (size_t c = 0; c < chains.size(); ++c)
    {
        for (const int b : chains[c]->bones)
        {
            if (chain_of[static_cast<size_t>(b)] < 0)
            {
                chain_of[static_cast<size_t>(b)] = static_cast<int>(c);
            }
        }
    }
    auto out = std::make_shared<engine::Mesh>();
    for (int si = 0; si < mesh->surface_count(); ++si)
    {
        engine::SurfaceArrays arrays = mesh->surface_get_arrays(si);
        const engine::PrimitiveType primitive = mesh->surface_get_primitive_type(si);
        const size_t n = arrays.vertex_count();
        // The rewrite expects exactly four bone influences per vertex. Surfaces laid out
        // otherwise, and those not made of triangles, pass into the new mesh unchanged.
        const bool skinned = arrays.bones.size() == 4 * n && arrays.weights.size() == 4 * n && n > 0;
        if (skinned && primitive == engine::PrimitiveType::TRIANGLES)
        {
            std::vector<char> collapsed(n, 0);
            std::vector<double> sums(chains.size());
            for (size_t v = 0; v < n; ++v)
            {
                std::fill(sums.begin(), sums.end(), 0.0);
                for (size_t k = 0; k < 4; ++k)
                {
                    const int32_t b = arrays.bones[4 * v + k];
                    // Bone numbers come from the mesh data, so they are checked against the
                    // skeleton's bone count before they are used as an index.
                    if (b >= 0 && static_cast<size_t>(b) < chain_of.size() &&
                        chain_of[static_cast<size_t>(b)] >= 0)
                    {
                        // Adds up the vertex's weight per chain. With hidden arms, 0.6 on LeftArm,
                        // 0.3 on LeftForeArm and 0.1 on Spine give the left arm chain 0.9, above
                        // its threshold of 0.25.
                        sums[static_cast<size_t>(chain_of[static_cast<size_t>(b)])] +=
                            arrays.weights[4 * v + k];
                    }
                }
                int best = -1;
                double best_sum = 0.0;
                for (size_t c = 0; c < chains.size(); ++c)
                {
                    // The strict comparison leaves best at -1 when no hidden bone has weight, and
                    // on a tie keeps the earlier chain.
                    if (sums[c] > best_sum)
                    {
                        best_sum = sums[c];
                        best = static_cast<int>(c);
                    }
                }
                if (best < 0)
                {
                    continue;
                }
                const Chain& chain = *chains[static_cast<size_t>(best)];
                if (chain.collapse >= 0 && best_sum > chain.threshold)
                {
                    const Vector3 point = _rest[static_cast<size_t>(chain.collapse)].origin;
                    // Skin close to the joint keeps its shape and forms the edge of the opening.
                    // Everything farther out lands on one point, so triangles lying wholly there
                    // have no area and draw nothing.
                    if ((arrays.vertices[v] - point).length() > chain.keep_radius)
                    {
                        arrays.vertices[v] = point;
                        collapsed[v] = 1;
                    }
                }
                // Also runs for vertices that were not pulled in, and for influences of chains
                // other than the best one; otherwise the shrunken bones would still drag that
                // skin. Weights stay as they are, so their sum does not change.
                for (size_t k = 0; k < 4; ++k)
                {
                    const int32_t b = arrays.bones[4 * v + k];
                    if (b >= 0 && static_cast<size_t>(b) < chain_of.size() &&
                        chain_of[static_cast<size_t>(b)] >= 0)
                    {
                        arrays.bones[4 * v + k] =
                            chains[static_cast<size_t>(chain_of[static_cast<size_t>(b)])]->anchor;
                    }
                }
            }
            // Needles: triangles from a collapsed corner that reach far into the visible skin.
            std::vector<int32_t> corners = arrays.triangle_corners(primitive);
            std::vector<int32_t> kept;
            kept.reserve(corners.size());
            // Squared once here, so the edge tests below need no square roots.
            const double needle2 = NEEDLE_MAX * NEEDLE_MAX;
            for (size_t t = 0; t + 2 < corners.size(); t += 3)
            {
                const auto a = static_cast<size_t>(corners[t]);
                const auto b = static_cast<size_t>(corners[t + 1]);
                const auto c = static_cast<size_t>(corners[t + 2]);
                // Long triangles without a collapsed corner are ordinary skin and stay, whatever
                // their size.
                if (collapsed[a] != 0 || collapsed[b] != 0 || collapsed[c] != 0)
                {
                    const Vector3& pa = arrays.vertices[a];
                    const Vector3& pb = arrays.vertices[b];
                    const Vector3& pc = arrays.vertices[c];
                    // One edge over the limit is enough to drop the triangle. Short ones remain
                    // and close the skin toward the collapse point.
                    if ((pa - pb).length_squared() > needle2 || (pb - pc).length_squared() > needle2 ||
                        (pc - pa).length_squared() > needle2)
                    {
                        continue;
                    }
                }
                kept.insert(kept.end(), {corners[t], corners[t + 1], corners[t + 2]});
            }
            // Only the index list shrinks. The vertices stay in place, so the other per-vertex
            // arrays still match by position.
            arrays.indices = std::move(kept);
        }
        const int added = out->add_surface(primitive, std::move(arrays), mesh->surface_get_material(si));
        // A negative result means the surface was not added, so there is nothing to name.
        if (added >= 0)
        {
            out->surface_set_name(added, mesh->surface_get_name(si));
        }
    }
    skin->set_mesh(out);
}

void PlayerBody::_make_belt()
{
    if (_hips < 0)
    {
        return;
    }
    engine::Skeleton3D* sk = _skeleton.get();
    // create_child passes its extra arguments to the constructor, whose first one is the node name: the
    // bone is named afterwards.
    auto* belt = sk->create_child<engine::BoneAttachment3D>(NODE_BELT);
    belt->set_bone_name("Hips");
    auto* band = belt->create_child<engine::MeshInstance3D>(NODE_BELT_BAND);
    band->set_mesh(std::make_shared<engine::CylinderMesh>(0.17, 0.17, 0.11, 24, 1));
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->albedo_color = Color(0.16, 0.14, 0.12, 1.0);
    material->roughness = 0.85;
    band->set_material_override(material);
    // Cancels the rest rotation of the hips bone, so the band stands upright in the skeleton
    // whatever way the bone's axes point. The offset is given in skeleton axes and turned as well:
    // for a bone resting at 90 degrees about X, (0, 0.02, 0) becomes (0, 0, -0.02).
    const Basis inv = _rest[static_cast<size_t>(_hips)].basis.orthonormalized().transposed();
    band->set_transform(Transform3D{inv, inv.xform(Vector3(0.0, 0.02, 0.0))});
}

void PlayerBody::_make_neck_cap()
{
    const int neck = _spine[3];
    if (neck < 0)
    {
        return;
    }
    engine::Skeleton3D* sk = _skeleton.get();
    auto* cap = sk->create_child<engine::BoneAttachment3D>(NODE_NECK_CAP);
    cap->set_bone_name("neck");
    auto* mesh = cap->create_child<engine::MeshInstance3D>(NODE_NECK_CAP_MESH);
    mesh->set_mesh(std::make_shared<engine::CylinderMesh>(0.06, 0.075, 0.14, 12, 1));
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->albedo_color = Color(0.24, 0.27, 0.2, 1.0);
    material->roughness = 0.9;
    mesh->set_material_override(material);
    // Same layer and shadow setting as the skin in _start(), so cap and body show up in the same
    // views.
    mesh->set_layers(EGO_LAYER_BIT);
    mesh->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    // Undoes the bone's rest rotation as for the belt; the cap sits 0.05 below the neck joint in
    // skeleton axes.
    const Basis inv = _rest[static_cast<size_t>(neck)].basis.orthonormalized().transposed();
    mesh->set_transform(Transform3D{inv, inv.xform(Vector3(0.0, -0.05, 0.0))});
}

// Null when the model is absent or no instance in it has a mesh, which includes a skin whose mesh
// _start() has taken away.
engine::MeshInstance3D* PlayerBody::_skin_with_mesh() const
{
    for (const auto& child : children())
    {
        if (child->name() == NODE_MANNEQUIN)
        {
            return find_mesh_with_mesh(child.get());
        }
    }
    return nullptr;
}

// --- Tint ---

void PlayerBody::set_tint(const Color& team_color, double strength)
{
    // w = 0 gives a and w = 1 gives b, alpha included. The weight is not limited here.
    auto lerp = [](const Color& a, const Color& b, double w) {
        return Color(a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w,
                     a.a + (b.a - a.a) * w);
    };
    engine::MeshInstance3D* skin = find_mesh_with_mesh(this);
    auto* band = dynamic_cast<engine::MeshInstance3D*>(find_named(this, NODE_BELT_BAND));
    // The first call records the original colours and makes this body's own material copies, since
    // changing a shared material would tint other users too. It happens once, so the first call
    // has to come after start-up, when skin and belt exist.
    if (!_tinted)
    {
        _tinted = true;
        if (skin != nullptr)
        {
            const int surfaces = skin->mesh()->surface_count();
            for (int s = 0; s < surfaces; ++s)
            {
                auto material =
                    std::dynamic_pointer_cast<engine::StandardMaterial3D>(skin->get_active_material(s));
                // One entry per surface in both lists, with white and null as fillers where there
                // is no standard material, so index s means the same surface in each.
                _tint_bases.push_back(material != nullptr ? material->albedo_color
                                                          : Color(1.0, 1.0, 1.0, 1.0));
                std::shared_ptr<engine::StandardMaterial3D> copy =
                    material != nullptr ? material->duplicate() : nullptr;
                if (copy != nullptr)
                {
                    skin->set_surface_override_material(s, copy);
                }
                _tint_copies.push_back(std::move(copy));
            }
        }
        if (band != nullptr)
        {
            if (auto material =
                    std::dynamic_pointer_cast<engine::StandardMaterial3D>(band->material_override());
                material != nullptr)
            {
                _belt_base = material->albedo_color;
                _belt_copy = material->duplicate();
                band->set_material_override(_belt_copy);
            }
        }
    }
    for (size_t s = 0; s < _tint_copies.size(); ++s)
    {
        if (_tint_copies[s] != nullptr)
        {
            // Blends from the recorded colour, not the present one, so repeated calls do not add
            // up: a red of 0.2 toward 1.0 at strength 0.5 gives 0.6 each time.
            _tint_copies[s]->albedo_color = lerp(_tint_bases[s], team_color, strength);
        }
    }
    if (_belt_copy != nullptr)
    {
        // The belt takes the team colour more strongly than the skin; the clamp keeps the raised
        // weight from overshooting that colour.
        _belt_copy->albedo_color =
            lerp(_belt_base, team_color, engine::clamp(strength + TINT_BELT_EXTRA, 0.0, 1.0));
    }
}

// --- Input ---

engine::XROrigin3D* PlayerBody::_origin() const
{
    return dynamic_cast<engine::XROrigin3D*>(parent());
}

// Stores the pose and leaves the work to the next _process(). On a self-driven body these values
// are overwritten there by the tracked ones.
void PlayerBody::update_state(const Transform3D& head, const Transform3D& left, const Transform3D& right,
                              double ground)
{
    _head = head;
    _left = left;
    _right = right;
    _ground = ground;
    _remote_flag = true;
    _has_pose = true;
    set_process(true);
}

void PlayerBody::set_finger_curl(std::string_view side, double trigger, double grip)
{
    if (side != "l" && side != "r")
    {
        return;
    }
    Side& s = _sides[side == "l" ? 0 : 1];
    // A value that is not finite keeps the previous curl, and 1.3 becomes 1.0. Side names other
    // than "l" and "r" have already been ignored.
    s.trigger = std::isfinite(trigger) ? engine::clamp(trigger, 0.0, 1.0) : s.trigger;
    s.grip = std::isfinite(grip) ? engine::clamp(grip, 0.0, 1.0) : s.grip;
}

bool PlayerBody::_collect_self_pose()
{
    engine::XROrigin3D* origin = _origin();
    if (origin == nullptr)
    {
        return false;
    }
    engine::XRCamera3D* camera = origin->find_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
    // Falls back to the first XR camera among the origin's direct children when none is found by
    // name.
    if (camera == nullptr)
    {
        for (const auto& child : origin->children())
        {
            if ((camera = dynamic_cast<engine::XRCamera3D*>(child.get())) != nullptr)
            {
                break;
            }
        }
    }
    if (camera == nullptr)
    {
        return false;
    }
    _head = camera->global_transform();
    const std::array<std::string_view, 2> names = {NODE_LEFT_HAND, NODE_RIGHT_HAND};
    for (size_t i = 0; i < 2; ++i)
    {
        auto* controller = origin->find_child<engine::XRController3D>(names[i]);
        Transform3D& hand = i == 0 ? _left : _right;
        // A missing or untracked controller yields the identity, not the hand's last position, so
        // an old pose is not held on to.
        hand = controller != nullptr && controller->get_has_tracking_data() ? controller->global_transform()
                                                                            : Transform3D::IDENTITY;
        if (show_arms && controller != nullptr)
        {
            set_finger_curl(i == 0 ? "l" : "r", controller->get_float("trigger"),
                            controller->get_float("grip"));
        }
    }
    // The origin's height serves as the floor for a self-driven body; update_state() supplies it
    // for the others.
    _ground = origin->global_position().y;
    _remote_flag = false;
    return true;
}

PoseFrame PlayerBody::get_pose()
{
    // Reads the tracked nodes again, so the caller gets the present pose, not that of the last
    // frame. Finger curl and ground are refreshed along the way. If no camera is found, the last
    // stored pose is returned.
    if (_self_driven)
    {
        _collect_self_pose();
    }
    return {_head, _left, _right};
}

// --- Eye height ---

std::string PlayerBody::_eye_height_path() const
{
    engine::SceneTree* tree = get_tree();
    // An empty path means there is no place to store the height; both callers then skip the file.
    if (tree == nullptr || tree->context() == nullptr)
    {
        return {};
    }
    const std::string& dir = tree->context()->paths.user_data_dir();
    return dir.empty() ? std::string() : dir + "/" + std::string(EYE_CAL_FILE);
}

void PlayerBody::calibrate_eye_height(double height, bool persist)
{
    // Tested before the clamp, because NaN fails every comparison and could pass through it into
    // the scale.
    if (!std::isfinite(height))
    {
        return;
    }
    eye_height = engine::clamp(height, EYE_CAL_MIN, EYE_CAL_MAX);
    // The whole body is scaled evenly: eyes 5 percent above MODEL_EYE_HEIGHT give 1.05 on each
    // axis. The clamp above also limits the scale.
    const double s = eye_height / MODEL_EYE_HEIGHT;
    set_scale({s, s, s});
    if (!persist)
    {
        return;
    }
    const std::string path = _eye_height_path();
    if (path.empty())
    {
        return;
    }
    // Starts from an empty config, so the file is replaced and afterwards holds this one entry.
    engine::ConfigFile file;
    file.set_value("player", "eye_height", engine::Variant(eye_height));
    // A failed write is ignored: the body keeps its scale for this run.
    (void)file.save(path);
}

void PlayerBody::_load_eye_height()
{
    const std::string path = _eye_height_path();
    if (path.empty())
    {
        return;
    }
    engine::ConfigFile file;
    if (!file.load(path).ok)
    {
        return;
    }
    // A readable file without the entry yields the model's own height. The NaN fallback in the
    // next step marks a value that cannot be read as a number.
    const engine::Variant value = file.get_value("player", "eye_height", engine::Variant(MODEL_EYE_HEIGHT));
    const double h = value.as_float(std::numeric_limits<double>::quiet_NaN());
    // A value that is no finite number counts as unreadable.
    if (std::isfinite(h))
    {
        // Goes through the same clamp and scaling as a fresh measurement, but without writing the
        // value straight back.
        calibrate_eye_height(h, false);
    }
}

void PlayerBody::_auto_calibrate(double dt)
{
    if (_calibrated)
    {
        return;
    }
    engine::XROrigin3D* origin = _origin();
    auto* camera = origin != nullptr ? origin->find_child<engine::XRCamera3D>(NODE_HEAD_CAMERA) : nullptr;
    if (camera == nullptr)
    {
        return;
    }
    // Height above the origin, so moving the origin up or down in the world does not count as
    // growing or shrinking.
    const double h = camera->global_position().y - origin->global_position().y;
    if (!std::isfinite(h))
    {
        // Restarts the steady second; never becomes the reference.
        _steady_s = 0.0;
        return;
    }
    // Compared with the height at which the steady period began, not with the previous frame, so a
    // slow drift out of the band also restarts it. Heights below the standing minimum, such as
    // when sitting, keep the timer at zero.
    if (h < EYE_CAL_STAND_MIN || h > EYE_CAL_MAX || std::abs(h - _reference_h) > EYE_CAL_STABLE_BAND)
    {
        _reference_h = h;
        _steady_s = 0.0;
        return;
    }
    // The frame that sets the reference adds no time; counting begins with the next frame inside
    // the band.
    _steady_s += dt;
    if (_steady_s >= EYE_CAL_STABLE_TIME_S)
    {
        // Runs once per body. The height of this last frame, not an average, is applied and saved,
        // and replaces the one loaded at start-up.
        _calibrated = true;
        calibrate_eye_height(h, true);
    }
}

// --- Frame loop ---

void PlayerBody::_process(double delta)
{
    if (!_started || _skeleton.get() == nullptr)
    {
        return;
    }
    if (_self_driven)
    {
        // Without a camera the frame is dropped and the figure keeps its last pose.
        if (!_collect_self_pose())
        {
            return;
        }
        // Comes before _apply_pose(), so a new scale already holds for the pose of this frame.
        _auto_calibrate(delta);
        if (_on_android())
        {
            _log_body_tracking(delta);
            _log_arm(delta);
            if (body_tracking_enabled())
            {
                _request_body_permission();
            }
        }
    }
    else if (!_has_pose)
    {
        return;
    }
    _apply_pose(delta);
}

// --- Body tracking: enable test, tracker, permission and the status line ---

bool PlayerBody::body_tracking_enabled() const
{
    // The body's own switch comes first; the player's setting can only narrow it. With no settings
    // service in the tree, tracking counts as wanted.
    if (!use_body_tracking)
    {
        return false;
    }
    engine::SceneTree* tree = get_tree();
    auto* settings = tree != nullptr ? tree->get_service<Settings>(Settings::NODE_NAME) : nullptr;
    return settings == nullptr || settings->get_truth(Settings::K_BODY_TRACKING);
}

engine::XRBodyTracker* PlayerBody::_body_tracker() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return nullptr;
    }
    auto tracker = engine::XRServer::of(*tree).get_body_tracker(BODY_TRACKER_NAME);
    // A tracker without data counts as none. The raw pointer gives the caller no share in
    // ownership, so fetch it anew when needed and do not store it.
    return tracker != nullptr && tracker->has_tracking_data() ? tracker.get() : nullptr;
}

Vector3 PlayerBody::_origin_to_skeleton_dir(const Vector3& v) const
{
    engine::XROrigin3D* origin = _origin();
    engine::Skeleton3D* sk = _skeleton.get();
    if (origin == nullptr || sk == nullptr)
    {
        return v;
    }
    // Goes from origin space to world and on to skeleton space, turning directions only; positions
    // play no part. The full inverse is needed because calibration scales the body. It also
    // changes lengths: at a body scale of 1.25 a vector of length 1 comes out as 0.8.
    return sk->global_basis().inverse().xform(origin->global_basis().xform(v));
}

bool PlayerBody::_on_android() const
{
    engine::SceneTree* tree = get_tree();
    // A true result also proves that tree and context exist, which lets the permission calls below
    // use them without testing again.
    return tree != nullptr && tree->context() != nullptr &&
           tree->context()->platform.has_feature(engine::FEATURE_ANDROID);
}

bool PlayerBody::_android_permission_granted() const
{
    // Platforms other than Android have no such permission to grant, so they report it as given.
    if (!_on_android())
    {
        return true;
    }
    return get_tree()->context()->platform.permissions().is_granted(std::string(BODY_TRACKING_PERMISSION));
}

void PlayerBody::_request_body_permission()
{
    if (s_permission_asked)
    {
        return;
    }
    // Set before the check, so the request goes out at most once per run, whichever body comes
    // first, and a refusal is not followed by another prompt.
    s_permission_asked = true;
    if (!_android_permission_granted())
    {
        // The answer is not needed here: _log_body_tracking() asks for the present state each time
        // it writes its line.
        get_tree()->context()->platform.permissions().request(std::string(BODY_TRACKING_PERMISSION),
                                                              [](bool) {});
    }
}

void PlayerBody::_log_body_tracking(double dt)
{
    // Sums frame times and writes about one line per second; the remainder is dropped at the
    // reset.
    _body_log_s += dt;
    if (_body_log_s < 1.0)
    {
        return;
    }
    _body_log_s = 0.0;
    engine::SceneTree* tree = get_tree();
    const auto tracker = engine::XRServer::of(*tree).get_body_tracker(BODY_TRACKER_NAME);
    const bool data = tracker != nullptr && tracker->has_tracking_data();
    auto truth = [](bool v) {
        return v ? "true" : "false";
    };
    std::string line =
        fmt("VTR_BODY an=%s berechtigung=%s tracker=%s daten=%s", truth(body_tracking_enabled()),
            truth(_android_permission_granted()), truth(tracker != nullptr), truth(data));
    if (data)
    {
        using J = engine::XRBodyTracker::Joint;
        const std::array<std::pair<const char*, J>, 6> joints = {{
            {"Lschulter", J::LEFT_SHOULDER},
            {"Lellbogen", J::LEFT_LOWER_ARM},
            {"Lhand", J::LEFT_HAND},
            {"Rschulter", J::RIGHT_SHOULDER},
            {"Rellbogen", J::RIGHT_LOWER_ARM},
            {"Rhand", J::RIGHT_HAND},
        }};
        // Stays zero when no head camera is found; the joint positions are then logged relative to
        // the origin.
        Vector3 head_rel;
        if (engine::XROrigin3D* origin = _origin(); origin != nullptr)
        {
            if (auto* camera = origin->find_child<engine::XRCamera3D>(NODE_HEAD_CAMERA); camera != nullptr)
            {
                head_rel = camera->global_position() - origin->global_position();
            }
        }
        for (const auto& [label, joint] : joints)
        {
            const Vector3 rel = tracker->get_joint_transform(joint).origin - head_rel;
            line += fmt(" | %s flags=%d rel=(%.2f,%.2f,%.2f)", label,
                        static_cast<int>(tracker->get_joint_flags(joint)), rel.x, rel.y, rel.z);
        }
    }
    line += fmt(" | gewicht L=%.2f R=%.2f", _sides[0].track_w, _sides[1].track_w);
    engine::log_info(line);
}

void PlayerBody::_log_arm(double dt)
{
    _arm_log_s += dt;
    if (_arm_log_s < 0.5)
    {
        return;
    }
    _arm_log_s = 0.0;
    std::string line = "VTR_ARM";
    // Expresses the controller's rotation relative to the head, so turning the head and hands
    // together leaves the logged angles unchanged.
    const Basis head_inv = _head.basis.orthonormalized().transposed();
    for (size_t i = 0; i < 2; ++i)
    {
        const Side& s = _sides[i];
        const Transform3D& ctl = i == 0 ? _left : _right;
        const Vector3 e = (head_inv * ctl.basis.orthonormalized()).get_euler_deg();
        const double deg = 180.0 / engine::PI;
        line +=
            fmt(" | %s ctl(p%.0f y%.0f r%.0f) tw=%.0f/%.0f wrist=%.0f/%.0f%s sw=%.0f", i == 0 ? "L" : "R",
                e.x, e.y, e.z, s.hand_ran ? s.twist_raw * deg : 0.0, s.hand_ran ? s.twist_limited * deg : 0.0,
                s.hand_ran ? s.wrist_bend * deg : 0.0, s.hand_ran ? s.wrist_limit * deg : 0.0,
                s.hand_ran && s.wrist_acted ? "*" : "", s.swivel * deg);
    }
    engine::log_info(line);
}

}  // namespace game
