// Skeleton3D: bones with names, parents, rests and local poses; global poses computed on demand.
#pragma once

#include "engine/core/signal.h"
#include "engine/math/quaternion.h"
#include "engine/math/transform3d.h"
#include "engine/scene/node_3d.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class BoneAttachment3D;

/// A hierarchy of bones in the skeleton's own space (the node's local frame).
///
/// Each bone has a name (unique in the skeleton), a parent bone (-1 for a root; a parent always has a lower
/// index, so bones are added parents first), a rest transform relative to its parent and a local pose made
/// of position, rotation (unit quaternion) and scale, which starts equal to the rest. The global pose of a
/// bone is its parent's global pose times its local pose: the bone's transform in skeleton space.
///
/// Global poses are cached per bone: changing a bone's local pose marks it and its descendants stale (the
/// walk stops at a bone already stale, whose descendants are stale too), and a read recomputes only the stale
/// bones on the chain from the nearest fresh ancestor down to the bone read. So code that interleaves writes
/// and reads (a pose solver placing the shoulder after the clavicle) pays for the chains it reads, not for a
/// pass over the whole skeleton at every read; reading every bone after posing many costs one pass.
/// `set_bone_global_pose` writes the local pose (parent's global inverse times the given transform, split
/// into position, rotation and scale); there is no separate override layer, so a later local write takes
/// full effect.
///
/// Once per frame, after the tasks stage, the skeleton runs its switched-on BonePoseModifier3D children (in
/// child order), then moves its attachments; poses written later in the frame (deferred calls) move the
/// attachments once more at the frame's end.
///
/// Bone attachments (BoneAttachment3D children) are moved to their bones' global poses in every frame in
/// which the pose changed (and when they enter), so they follow whatever posed the skeleton in that frame:
/// clip players, the animation graph, game code or a ragdoll.
///
/// Index arguments out of range are ignored by setters and give identity or defaults from getters.
class Skeleton3D : public Node3D
{
public:
    Skeleton3D() = default;
    explicit Skeleton3D(std::string_view name)
        : Node3D(name)
    {
    }
    ~Skeleton3D() override;

    /// Emitted after the attachments moved for a changed pose (at most twice a frame, see the class comment).
    Signal<> pose_updated;

    // --- Bones ---

    /// Adds a bone with the given parent (-1 or an existing bone) and rest. Returns its index, or -1 with a
    /// warning when the name is empty or taken or the parent does not exist.
    int add_bone(std::string_view name, int parent = -1, const Transform3D& rest = Transform3D::IDENTITY);
    [[nodiscard]] int get_bone_count() const { return static_cast<int>(_bones.size()); }
    /// The bone's index, or -1.
    [[nodiscard]] int find_bone(std::string_view name) const;
    [[nodiscard]] std::string get_bone_name(int bone) const;
    [[nodiscard]] int get_bone_parent(int bone) const;
    /// Direct children in index order.
    [[nodiscard]] std::vector<int> get_bone_children(int bone) const;
    /// Removes every bone (attachments lose their bone until one of that name exists again).
    void clear_bones();

    // --- Rest ---

    [[nodiscard]] Transform3D get_bone_rest(int bone) const;
    void set_bone_rest(int bone, const Transform3D& rest);
    /// The rest in skeleton space (the rests of the bone and its ancestors composed).
    [[nodiscard]] Transform3D get_bone_global_rest(int bone) const;

    // --- Local pose ---

    /// The local pose as a transform (rotation and scale, then position).
    [[nodiscard]] Transform3D get_bone_pose(int bone) const;
    /// Replaces the whole local pose; the transform is split into position, rotation and scale.
    void set_bone_pose(int bone, const Transform3D& pose);
    [[nodiscard]] Vector3 get_bone_pose_position(int bone) const;
    [[nodiscard]] Quaternion get_bone_pose_rotation(int bone) const;
    [[nodiscard]] Vector3 get_bone_pose_scale(int bone) const;
    void set_bone_pose_position(int bone, const Vector3& position);
    /// The rotation is normalised; a zero or non-finite quaternion is ignored.
    void set_bone_pose_rotation(int bone, const Quaternion& rotation);
    void set_bone_pose_scale(int bone, const Vector3& scale);
    /// Sets the local pose of one bone back to its rest.
    void reset_bone_pose(int bone);
    /// Sets every bone's local pose back to its rest.
    void reset_bone_poses();

    // --- Global pose ---

    /// The bone's current pose in skeleton space.
    [[nodiscard]] Transform3D get_bone_global_pose(int bone) const;
    /// Poses the bone so that its skeleton-space transform equals `pose`: its local position, rotation and
    /// scale are all replaced (descendants keep their local poses and so move with it). Exact when the
    /// ancestors' scales are uniform; under a non-uniform parent scale the shear a rotation would need is
    /// dropped, since a local pose holds no shear.
    void set_bone_global_pose(int bone, const Transform3D& pose);

    /// Counts pose changes (any local pose write); tests and caches compare it.
    [[nodiscard]] uint64_t pose_version() const { return _pose_version; }

protected:
    void _notification(int what) override;

private:
    friend class BoneAttachment3D;

    struct Bone
    {
        std::string name;
        int parent = -1;
        Transform3D rest;
        Vector3 position;
        Quaternion rotation;
        Vector3 scale{1.0, 1.0, 1.0};
    };

    [[nodiscard]] bool _valid(int bone) const { return bone >= 0 && bone < static_cast<int>(_bones.size()); }
    static Transform3D _compose(const Bone& bone);
    static void _split(const Transform3D& t, Bone& bone);
    /// Marks the skeleton changed; `bone` (>= 0) and its descendants become stale, -1 marks every bone.
    void _pose_changed(int bone);
    /// Makes the bone's global pose fresh (and every stale ancestor's) and returns it.
    const Transform3D& _fresh_global(int bone) const;
    void _register_attachment(BoneAttachment3D* attachment);
    void _unregister_attachment(BoneAttachment3D* attachment);
    void _on_frame_end(bool run_modifiers);
    /// Runs the switched-on modifiers; false when one of them freed this skeleton.
    bool _run_modifiers();
    void _hook_frame();
    void _unhook_frame();

    std::vector<Bone> _bones;
    std::unordered_map<std::string, int> _bone_index;
    std::vector<std::vector<int>> _children;  ///< direct children per bone, in index order
    mutable std::vector<Transform3D> _globals;
    mutable std::vector<char> _stale;  ///< per bone; a stale bone's descendants are all stale
    mutable std::vector<int> _chain;   ///< scratch of _fresh_global
    uint64_t _pose_version = 0;
    bool _frame_dirty = true;  ///< the pose changed since the attachments were last moved
    uint64_t _frame_hook = 0;
    uint64_t _late_hook = 0;
    SceneTree* _hooked_tree = nullptr;
    std::vector<ObjectRef<BoneAttachment3D>> _attachments;
};

}  // namespace engine
