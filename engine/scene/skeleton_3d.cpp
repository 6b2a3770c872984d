// Skeleton3D: bone table, pose splitting and composing, the global pose cache and attachment updates.
#include "engine/scene/skeleton_3d.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/bone_pose_modifier_3d.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Stores a bone hierarchy in arrays indexed by bone number and computes skeleton-space poses on
// demand. Pose setters write a bone's position, rotation and scale and call _pose_changed, which
// marks its subtree stale; _fresh_global later recomputes just the stale chain above the bone it
// is asked for. While the skeleton is in a tree, two frame hooks run _on_frame_end, which lets
// modifiers change the pose, moves the attachments and emits pose_updated if anything changed.
// Both walks rely on one invariant: below a stale bone, everything is stale.
Skeleton3D::~Skeleton3D()
{
    _unhook_frame();
}

int Skeleton3D::add_bone(std::string_view name, int parent, const Transform3D& rest)
{
    if (name.empty() || _bone_index.contains(std::string(name)))
    {
        log_warning("Skeleton3D: Knochenname leer oder doppelt: '" + std::string(name) + "'");
        return -1;
    }
    // -1 makes a root. Any other parent must already exist, so a bone cannot be its own ancestor
    // and the climbs towards the root come to an end.
    if (parent != -1 && !_valid(parent))
    {
        log_warning("Skeleton3D: Elternknochen fehlt für '" + std::string(name) + "'");
        return -1;
    }
    Bone bone;
    bone.name = name;
    bone.parent = parent;
    bone.rest = rest;
    // A new bone starts posed at its rest.
    _split(rest, bone);
    _bones.push_back(std::move(bone));
    const int index = get_bone_count() - 1;
    _bone_index.emplace(std::string(name), index);
    // _children, _globals and _stale grow in step with _bones, since one bone number indexes all
    // four.
    _children.emplace_back();
    if (parent >= 0)
    {
        _children[static_cast<size_t>(parent)].push_back(index);
    }
    _globals.emplace_back();
    // Starts stale, so the empty entry in _globals is computed before it is first read.
    _stale.push_back(1);
    _pose_changed(index);
    return index;
}

int Skeleton3D::find_bone(std::string_view name) const
{
    const auto it = _bone_index.find(std::string(name));
    return it == _bone_index.end() ? -1 : it->second;
}

std::string Skeleton3D::get_bone_name(int bone) const
{
    return _valid(bone) ? _bones[static_cast<size_t>(bone)].name : std::string();
}

int Skeleton3D::get_bone_parent(int bone) const
{
    return _valid(bone) ? _bones[static_cast<size_t>(bone)].parent : -1;
}

std::vector<int> Skeleton3D::get_bone_children(int bone) const
{
    return _valid(bone) ? _children[static_cast<size_t>(bone)] : std::vector<int>{};
}

void Skeleton3D::clear_bones()
{
    _bones.clear();
    _bone_index.clear();
    _children.clear();
    _globals.clear();
    _stale.clear();
    // No bones are left to mark; the call still raises the version and makes the next frame pass
    // report the change.
    _pose_changed(-1);
}

Transform3D Skeleton3D::get_bone_rest(int bone) const
{
    return _valid(bone) ? _bones[static_cast<size_t>(bone)].rest : Transform3D::IDENTITY;
}

void Skeleton3D::set_bone_rest(int bone, const Transform3D& rest)
{
    if (_valid(bone))
    {
        // Leaves the current pose alone; reset_bone_pose is what copies the rest into it.
        _bones[static_cast<size_t>(bone)].rest = rest;
    }
}

Transform3D Skeleton3D::get_bone_global_rest(int bone) const
{
    if (!_valid(bone))
    {
        return Transform3D::IDENTITY;
    }
    Transform3D t = _bones[static_cast<size_t>(bone)].rest;
    // Nothing is cached here: each call climbs to the root and multiplies every parent on the
    // left. A child at (0, 0.5, 0) under a root at (0, 1, 0), both unrotated, ends at (0, 1.5, 0).
    for (int p = _bones[static_cast<size_t>(bone)].parent; p >= 0; p = _bones[static_cast<size_t>(p)].parent)
    {
        t = _bones[static_cast<size_t>(p)].rest * t;
    }
    return t;
}

Transform3D Skeleton3D::_compose(const Bone& bone)
{
    // Scale acts along the bone's own axes before the rotation, the counterpart of _split. Shear
    // has no place in these three parts, so a sheared pose does not come back unchanged.
    return {Basis::from_quaternion(bone.rotation).scaled_local(bone.scale), bone.position};
}

void Skeleton3D::_split(const Transform3D& t, Bone& bone)
{
    bone.position = t.origin;
    Vector3 scale = t.basis.get_scale();
    Quaternion rotation = t.basis.get_rotation_quaternion();
    // A mirrored basis reports all scales negative; keep that sign in the scale so composing gives it back.
    bone.scale = scale;
    // A collapsed basis can yield a rotation that is not finite; identity keeps it from spreading
    // to all bones below.
    bone.rotation = rotation.is_finite() ? rotation.normalized() : Quaternion::IDENTITY;
}

Transform3D Skeleton3D::get_bone_pose(int bone) const
{
    return _valid(bone) ? _compose(_bones[static_cast<size_t>(bone)]) : Transform3D::IDENTITY;
}

void Skeleton3D::set_bone_pose(int bone, const Transform3D& pose)
{
    if (_valid(bone))
    {
        _split(pose, _bones[static_cast<size_t>(bone)]);
        _pose_changed(bone);
    }
}

Vector3 Skeleton3D::get_bone_pose_position(int bone) const
{
    return _valid(bone) ? _bones[static_cast<size_t>(bone)].position : Vector3{};
}

Quaternion Skeleton3D::get_bone_pose_rotation(int bone) const
{
    return _valid(bone) ? _bones[static_cast<size_t>(bone)].rotation : Quaternion::IDENTITY;
}

Vector3 Skeleton3D::get_bone_pose_scale(int bone) const
{
    return _valid(bone) ? _bones[static_cast<size_t>(bone)].scale : Vector3{1.0, 1.0, 1.0};
}

void Skeleton3D::set_bone_pose_position(int bone, const Vector3& position)
{
    if (_valid(bone))
    {
        _bones[static_cast<size_t>(bone)].position = position;
        _pose_changed(bone);
    }
}

void Skeleton3D::set_bone_pose_rotation(int bone, const Quaternion& rotation)
{
    // A zero or non-finite quaternion cannot be normalised, so the old rotation stays. The limit
    // on the squared length corresponds to a length of 1e-6.
    if (_valid(bone) && rotation.is_finite() && rotation.length_squared() > 1e-12)
    {
        _bones[static_cast<size_t>(bone)].rotation = rotation.normalized();
        _pose_changed(bone);
    }
}

void Skeleton3D::set_bone_pose_scale(int bone, const Vector3& scale)
{
    if (_valid(bone))
    {
        _bones[static_cast<size_t>(bone)].scale = scale;
        _pose_changed(bone);
    }
}

void Skeleton3D::reset_bone_pose(int bone)
{
    if (_valid(bone))
    {
        Bone& b = _bones[static_cast<size_t>(bone)];
        // Passing the bone's own rest is fine because _split writes only position, scale and
        // rotation.
        _split(b.rest, b);
        _pose_changed(bone);
    }
}

void Skeleton3D::reset_bone_poses()
{
    for (Bone& b : _bones)
    {
        _split(b.rest, b);
    }
    // One call marks all bones and raises the version once instead of once per bone.
    _pose_changed(-1);
}

const Transform3D& Skeleton3D::_fresh_global(int bone) const
{
    const auto index = static_cast<size_t>(bone);
    if (_stale[index] == 0)
    {
        return _globals[index];
    }
    // Climb to the nearest fresh ancestor (every bone above a fresh one is fresh), then compose downward.
    _chain.clear();
    // With bones 0, 1, 2 in a line and 1 and 2 stale, asking for 2 collects 2 and 1 and stops at
    // 0. The reversed loop then computes 1 before 2.
    for (int b = bone; b >= 0 && _stale[static_cast<size_t>(b)] != 0;
         b = _bones[static_cast<size_t>(b)].parent)
    {
        _chain.push_back(b);
    }
    for (auto it = _chain.rbegin(); it != _chain.rend(); ++it)
    {
        const auto i = static_cast<size_t>(*it);
        const Bone& b = _bones[i];
        const Transform3D local = _compose(b);
        // The parent's entry is valid here: it is either the fresh bone where the climb stopped or
        // was computed one step earlier.
        _globals[i] = b.parent >= 0 ? _globals[static_cast<size_t>(b.parent)] * local : local;
        _stale[i] = 0;
    }
    return _globals[index];
}

Transform3D Skeleton3D::get_bone_global_pose(int bone) const
{
    if (!_valid(bone))
    {
        return Transform3D::IDENTITY;
    }
    return _fresh_global(bone);
}

void Skeleton3D::set_bone_global_pose(int bone, const Transform3D& pose)
{
    if (!_valid(bone))
    {
        return;
    }
    const int parent = _bones[static_cast<size_t>(bone)].parent;
    // Takes the parent's global pose out of the target. With an unrotated parent at (0, 1, 0), a
    // target of (0, 3, 0) is stored as (0, 2, 0), so moving the parent later carries the bone
    // along.
    const Transform3D local = parent >= 0 ? get_bone_global_pose(parent).affine_inverse() * pose : pose;
    set_bone_pose(bone, local);
}

void Skeleton3D::_pose_changed(int bone)
{
    // Set before the early return below: a write to a bone that is already stale must still reach
    // the attachments and raise the version.
    _frame_dirty = true;
    ++_pose_version;
    if (bone < 0)
    {
        std::fill(_stale.begin(), _stale.end(), char{1});
        return;
    }
    if (_stale[static_cast<size_t>(bone)] != 0)
    {
        return;
    }
    // Depth first over the subtree; a stale bone's subtree is stale already, so the walk stops there.
    _chain.clear();
    _chain.push_back(bone);
    while (!_chain.empty())
    {
        const auto b = static_cast<size_t>(_chain.back());
        _chain.pop_back();
        _stale[b] = 1;
        for (const int c : _children[b])
        {
            if (_stale[static_cast<size_t>(c)] == 0)
            {
                _chain.push_back(c);
            }
        }
    }
}

void Skeleton3D::_notification(int what)
{
    Node3D::_notification(what);
    if (what == NOTIFICATION_ENTER_TREE)
    {
        _hook_frame();
    }
    else if (what == NOTIFICATION_EXIT_TREE)
    {
        _unhook_frame();
    }
}

void Skeleton3D::_hook_frame()
{
    // Removes earlier hooks first, so hooking twice does not run each pass twice.
    _unhook_frame();
    SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    // The hooks hold a reference that is looked up on each call, not a bare pointer, so a call
    // after the skeleton is gone does nothing.
    ObjectRef<Skeleton3D> self(this);
    _hooked_tree = tree;
    // Two passes: after the tasks (so the frame's renderer sync, at RENDER, already sees the attachments
    // moved for poses written by physics, processing, tweens and tasks), and at RENDER again for poses
    // written by deferred calls (so the frame ends consistent either way).
    _frame_hook = tree->add_frame_hook(FrameStage::TASKS, [self](double) {
        if (Skeleton3D* skeleton = self.get())
        {
            skeleton->_on_frame_end(true);
        }
    });
    _late_hook = tree->add_frame_hook(FrameStage::RENDER, [self](double) {
        if (Skeleton3D* skeleton = self.get())
        {
            skeleton->_on_frame_end(false);
        }
    });
    // Makes the first pass in the tree place the attachments even if no pose was written.
    _frame_dirty = true;
}

void Skeleton3D::_unhook_frame()
{
    // Clearing the tree pointer below makes a second call harmless, as when the destructor runs
    // after the node has left the tree.
    if (_hooked_tree != nullptr)
    {
        _hooked_tree->remove_frame_hook(_frame_hook);
        _hooked_tree->remove_frame_hook(_late_hook);
    }
    _hooked_tree = nullptr;
    _frame_hook = 0;
    _late_hook = 0;
}

void Skeleton3D::_register_attachment(BoneAttachment3D* attachment)
{
    ObjectRef<BoneAttachment3D> ref(attachment);
    if (std::find(_attachments.begin(), _attachments.end(), ref) == _attachments.end())
    {
        _attachments.push_back(ref);
    }
}

void Skeleton3D::_unregister_attachment(BoneAttachment3D* attachment)
{
    const ObjectRef<BoneAttachment3D> ref(attachment);
    std::erase(_attachments, ref);
}

void Skeleton3D::_on_frame_end(bool run_modifiers)
{
    // Modifiers run in the TASKS pass only, so a modifier that adds to the pose is not applied
    // twice a frame. A false result means the skeleton is gone and no member may be touched.
    if (run_modifiers && !_run_modifiers())
    {
        return;
    }
    if (!_frame_dirty)
    {
        return;
    }
    // Cleared before the signal goes out, so a pose written by a handler sets it again and is
    // picked up by a later pass.
    _frame_dirty = false;
    // The loop below uses each reference without a null check and depends on this clean-up.
    std::erase_if(_attachments, [](const ObjectRef<BoneAttachment3D>& a) { return a.get() == nullptr; });
    // Moving an attachment only sets its transform (no call out), so the list cannot change meanwhile.
    for (const ObjectRef<BoneAttachment3D>& ref : _attachments)
    {
        ref.get()->_follow(*this);
    }
    // Handlers may free this skeleton: nothing touches it after the emission.
    pose_updated.emit();
}

bool Skeleton3D::_run_modifiers()
{
    // Over a snapshot: each call may free a modifier or this skeleton.
    std::vector<ObjectRef<BonePoseModifier3D>> modifiers;
    for (const auto& child : children())
    {
        if (auto* modifier = dynamic_cast<BonePoseModifier3D*>(child.get()); modifier != nullptr)
        {
            modifiers.emplace_back(modifier);
        }
    }
    const ObjectRef<Skeleton3D> self(this);
    for (const ObjectRef<BonePoseModifier3D>& ref : modifiers)
    {
        BonePoseModifier3D* modifier = ref.get();
        // Checked right before the call, because an earlier modifier may have freed, switched off
        // or moved this one.
        if (modifier == nullptr || !modifier->is_active() || modifier->parent() != this)
        {
            continue;
        }
        // Modifiers run in child order, each working on the pose the previous ones left.
        modifier->_modify_pose(*this);
        // The reference lives on the stack, so this test does not read the skeleton's memory if
        // the modifier freed it.
        if (self.get() == nullptr)
        {
            return false;
        }
    }
    return true;
}

}  // namespace engine
