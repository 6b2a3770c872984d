// Node3D: a node with a position, rotation and scale in 3D, and visibility.
#pragma once

#include "engine/core/node.h"
#include "engine/math/transform3d.h"

namespace engine {

/// A node placed in 3D space.
///
/// Transforms: `transform()` is relative to the parent when the parent is a Node3D (the direct parent only:
/// a plain Node between two Node3Ds breaks the chain, and the child below it is placed in world space).
/// `global_transform()` is the world transform; it is computed on demand and cached. Changing a node's
/// transform, top-level flag or parent marks the cached world transforms of its whole Node3D subtree stale
/// (a subtree already stale is not walked again, so moving many nodes stays cheap). A top-level node ignores
/// its parent's transform: its local transform is its world transform.
///
/// Conventions: −Z is forward, +Y up, +X right; rotation Euler angles compose Y·X·Z (yaw, then pitch, then
/// roll), in radians (`rotation`) or degrees (`rotation_degrees`). Setting rotation or scale keeps the other.
///
/// Parenting: `reparent()` keeps the world pose (the local transform is recomputed under the new parent, from
/// the NOTIFICATION_UNPARENTING / NOTIFICATION_PARENTED pair of the move); `remove_child` / `add_child` keep
/// the local transform.
///
/// Visibility: `is_visible()` is the node's own flag; `is_visible_in_tree()` is true when the node and every
/// Node3D ancestor up the direct-parent chain are visible. `visibility_changed` is emitted by the node whose
/// own flag changed.
class Node3D : public Node
{
public:
    Node3D() = default;
    explicit Node3D(std::string_view name)
        : Node(name)
    {
    }

    Signal<> visibility_changed;

    // --- Local transform ---

    [[nodiscard]] const Transform3D& transform() const { return _local; }
    void set_transform(const Transform3D& transform);
    [[nodiscard]] Vector3 position() const { return _local.origin; }
    void set_position(const Vector3& position);
    [[nodiscard]] const Basis& basis() const { return _local.basis; }
    void set_basis(const Basis& basis);
    /// Euler angles in radians (x pitch, y yaw, z roll), Y·X·Z.
    [[nodiscard]] Vector3 rotation() const;
    void set_rotation(const Vector3& euler);
    [[nodiscard]] Vector3 rotation_degrees() const;
    void set_rotation_degrees(const Vector3& euler_deg);
    [[nodiscard]] Quaternion quaternion() const;
    void set_quaternion(const Quaternion& q);
    [[nodiscard]] Vector3 scale() const;
    void set_scale(const Vector3& scale);

    /// Moves along the node's own axes.
    void translate_object_local(const Vector3& offset);
    /// Rotates about the parent-frame axis through the node's origin.
    void rotate(const Vector3& axis, double angle);
    /// Rotates about its own axis.
    void rotate_object_local(const Vector3& axis, double angle);
    void rotate_x(double angle) { rotate({1.0, 0.0, 0.0}, angle); }
    void rotate_y(double angle) { rotate({0.0, 1.0, 0.0}, angle); }
    void rotate_z(double angle) { rotate({0.0, 0.0, 1.0}, angle); }

    // --- World transform ---

    [[nodiscard]] const Transform3D& global_transform() const;
    /// Sets the local transform so that the world transform becomes `transform`.
    void set_global_transform(const Transform3D& transform);
    [[nodiscard]] Vector3 global_position() const { return global_transform().origin; }
    void set_global_position(const Vector3& position);
    [[nodiscard]] const Basis& global_basis() const { return global_transform().basis; }
    void set_global_basis(const Basis& basis);
    [[nodiscard]] Vector3 global_rotation() const { return global_transform().basis.get_euler(); }
    void set_global_rotation(const Vector3& euler);

    /// A world point in this node's local space, and back.
    [[nodiscard]] Vector3 to_local(const Vector3& global_point) const;
    [[nodiscard]] Vector3 to_global(const Vector3& local_point) const;

    /// Turns the node so that −Z points at `target` (world point), keeping its position and scale.
    void look_at(const Vector3& target, const Vector3& up = Vector3::UP);
    /// Moves the node to `position` (world) and turns it towards `target`.
    void look_at_from_position(const Vector3& position, const Vector3& target,
                               const Vector3& up = Vector3::UP);

    /// The parent when it is a Node3D and this node is not top-level: the frame `transform()` is in.
    [[nodiscard]] Node3D* parent_3d() const;

    [[nodiscard]] bool is_top_level() const { return _top_level; }
    /// A top-level node keeps its world transform when the flag changes.
    void set_top_level(bool top_level);

    // --- Visibility ---

    [[nodiscard]] bool is_visible() const { return _visible; }
    void set_visible(bool visible);
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    [[nodiscard]] bool is_visible_in_tree() const;

protected:
    /// Subclasses that override this call Node3D::_notification first (parenting keeps the caches right).
    void _notification(int what) override;
    /// Called when this node's world transform became stale (its own or an ancestor's change). It may free
    /// this node, its children or its ancestors (the walk looks each up again), though deferring is cleaner;
    /// read global_transform() later, not from here, when many nodes move at once.
    virtual void _global_transform_dirty() {}

private:
    void _invalidate_global();
    void _set_local_from_global(const Transform3D& global);
    [[nodiscard]] Transform3D _parent_global() const;

    Transform3D _local;
    mutable Transform3D _global;
    mutable bool _global_dirty = true;
    bool _top_level = false;
    bool _visible = true;
    bool _keep_global_on_move = false;  ///< a reparent is under way: restore _pending_global once parented
    Transform3D _pending_global;        ///< the world pose to restore after a reparent
};

}  // namespace engine
