// Node3D transform caching, parenting and visibility.
#include "engine/scene/node_3d.h"

namespace engine {

// Writes only the local transform. The global one is a cache: _invalidate_global() marks it stale
// and global_transform() rebuilds it on the next read, so every write to _local here must be
// followed by that call.
void Node3D::set_transform(const Transform3D& transform)
{
    _local = transform;
    _invalidate_global();
}

void Node3D::set_position(const Vector3& position)
{
    _local.origin = position;
    _invalidate_global();
}

void Node3D::set_basis(const Basis& basis)
{
    _local.basis = basis;
    _invalidate_global();
}

Vector3 Node3D::rotation() const
{
    // Read from the pure rotation: Euler angles of a non-uniformly scaled basis mean nothing.
    return Basis::from_quaternion(_local.basis.get_rotation_quaternion()).get_euler();
}

void Node3D::set_rotation(const Vector3& euler)
{
    // Scale has no field of its own and lives in the basis, so it must be read before the basis is
    // overwritten.
    const Vector3 s = scale();
    _local.basis = Basis::from_euler(euler).scaled_local(s);
    _invalidate_global();
}

Vector3 Node3D::rotation_degrees() const
{
    return Basis::from_quaternion(_local.basis.get_rotation_quaternion()).get_euler_deg();
}

void Node3D::set_rotation_degrees(const Vector3& euler_deg)
{
    const Vector3 s = scale();
    _local.basis = Basis::from_euler_deg(euler_deg).scaled_local(s);
    _invalidate_global();
}

Quaternion Node3D::quaternion() const
{
    return _local.basis.get_rotation_quaternion();
}

void Node3D::set_quaternion(const Quaternion& q)
{
    const Vector3 s = scale();
    // Normalizing keeps the length of q from leaking into the basis as extra scale.
    _local.basis = Basis::from_quaternion(q.normalized()).scaled_local(s);
    _invalidate_global();
}

Vector3 Node3D::scale() const
{
    return _local.basis.get_scale();
}

void Node3D::set_scale(const Vector3& scale)
{
    // Starting from the pure rotation makes the new scale replace the old one: 2 followed by
    // set_scale of 3 gives 3, not 6. Any shear in the basis is dropped too.
    const Basis rotation = Basis::from_quaternion(_local.basis.get_rotation_quaternion());
    _local.basis = rotation.scaled_local(scale);
    _invalidate_global();
}

void Node3D::translate_object_local(const Vector3& offset)
{
    _local = _local.translated_local(offset);
    _invalidate_global();
}

void Node3D::rotate(const Vector3& axis, double angle)
{
    _local.basis = _local.basis.rotated(axis, angle);
    _invalidate_global();
}

void Node3D::rotate_object_local(const Vector3& axis, double angle)
{
    _local.basis = _local.basis.rotated_local(axis, angle);
    _invalidate_global();
}

// Null for a top-level node and also when the direct parent is not a Node3D, so a plain node in
// between cuts the transform chain.
Node3D* Node3D::parent_3d() const
{
    if (_top_level)
    {
        return nullptr;
    }
    return dynamic_cast<Node3D*>(parent());
}

Transform3D Node3D::_parent_global() const
{
    const Node3D* p = parent_3d();
    return p != nullptr ? p->global_transform() : Transform3D::IDENTITY;
}

const Transform3D& Node3D::global_transform() const
{
    if (_global_dirty)
    {
        const Node3D* p = parent_3d();
        // The recursion climbs only as far as the nearest ancestor with a valid cache. With an
        // unrotated, unscaled parent at (10,0,0), a local origin of (1,0,0) gives (11,0,0).
        _global = p != nullptr ? p->global_transform() * _local : _local;
        _global_dirty = false;
    }
    return _global;
}

void Node3D::_set_local_from_global(const Transform3D& global)
{
    const Node3D* p = parent_3d();
    // Solves parent * local = global for local: an unrotated, unscaled parent at (10,0,0) and a
    // target of (12,0,0) store (2,0,0). The parent's basis must be invertible, so none of its
    // scale axes may be zero.
    _local = p != nullptr ? p->global_transform().affine_inverse() * global : global;
    _invalidate_global();
}

void Node3D::set_global_transform(const Transform3D& transform)
{
    _set_local_from_global(transform);
}

void Node3D::set_global_position(const Vector3& position)
{
    Transform3D g = global_transform();
    g.origin = position;
    _set_local_from_global(g);
}

void Node3D::set_global_basis(const Basis& basis)
{
    Transform3D g = global_transform();
    g.basis = basis;
    _set_local_from_global(g);
}

void Node3D::set_global_rotation(const Vector3& euler)
{
    Transform3D g = global_transform();
    g.basis = Basis::from_euler(euler).scaled_local(g.basis.get_scale());
    _set_local_from_global(g);
}

Vector3 Node3D::to_local(const Vector3& global_point) const
{
    return global_transform().affine_inverse().xform(global_point);
}

Vector3 Node3D::to_global(const Vector3& local_point) const
{
    return global_transform().xform(local_point);
}

void Node3D::look_at(const Vector3& target, const Vector3& up)
{
    look_at_from_position(global_position(), target, up);
}

void Node3D::look_at_from_position(const Vector3& position, const Vector3& target, const Vector3& up)
{
    // The new pose is built from an identity basis, so the global scale is saved here and put back
    // after the turn.
    const Vector3 s = global_transform().basis.get_scale();
    Transform3D g{Basis::IDENTITY, position};
    g = g.looking_at(target, up);
    g.basis = g.basis.scaled_local(s);
    _set_local_from_global(g);
}

void Node3D::set_top_level(bool top_level)
{
    if (top_level == _top_level)
    {
        return;
    }
    // Must be read before the flag flips, because parent_3d() depends on it. Under a plain parent
    // at (10,0,0), local (1,0,0) becomes (11,0,0) when switched on, and the node stays in place.
    const Transform3D g = global_transform();
    _top_level = top_level;
    _set_local_from_global(g);
}

void Node3D::set_visible(bool visible)
{
    if (visible == _visible)
    {
        return;
    }
    _visible = visible;
    visibility_changed.emit();
}

bool Node3D::is_visible_in_tree() const
{
    // Follows parent() rather than parent_3d(), so a hidden ancestor also hides top-level nodes.
    // The walk ends at the first parent that is not a Node3D.
    for (const Node3D* n = this; n != nullptr; n = dynamic_cast<const Node3D*>(n->parent()))
    {
        if (!n->_visible)
        {
            return false;
        }
    }
    return true;
}

void Node3D::_notification(int what)
{
    switch (what)
    {
    case NOTIFICATION_UNPARENTING:
        if (is_moving())
        {
            // A reparent: keep the world pose, read while the old parent still places this node.
            _pending_global = global_transform();
            _keep_global_on_move = true;
        }
        break;
    case NOTIFICATION_PARENTED:
        if (_keep_global_on_move)
        {
            // Cleared before the call below, which runs hooks: one of them could start another
            // move that sets the flag again, or free this node.
            _keep_global_on_move = false;
            _set_local_from_global(_pending_global);
        }
        else
        {
            // A plain attach keeps the local transform, so the global one now depends on the new
            // parent.
            _invalidate_global();
        }
        break;
    default:
        break;
    }
}

void Node3D::_invalidate_global()
{
    // Set before the hook runs, so a hook that reads global_transform() gets the new pose.
    _global_dirty = true;
    // A hook may free this node, a child or an ancestor (a body's hook while the simulation writes poses
    // back): the walk re-checks this node after each call out and reads the child list afresh. When the list
    // changed under a call it starts over; children already stale are skipped, so nobody is missed.
    const ObjectRef<Node3D> self(this);
    _global_transform_dirty();
    size_t i = 0;
    while (self.get() != nullptr && i < children().size())
    {
        auto* c = dynamic_cast<Node3D*>(children()[i].get());
        // Invariant: a stale node's Node3D descendants (through non-top-level links) are stale too, so the
        // walk stops at a child already stale.
        if (c != nullptr && !c->_top_level && !c->_global_dirty)
        {
            c->_invalidate_global();
            if (self.get() == nullptr)
            {
                return;
            }
            // Here c may already be freed, so it is only compared, never dereferenced. If A's hook
            // removes A from A, B, C, then B moves to index 0 and a plain increment would skip it.
            if (i >= children().size() || children()[i].get() != c)
            {
                i = 0;
                continue;
            }
        }
        ++i;
    }
}

}  // namespace engine
