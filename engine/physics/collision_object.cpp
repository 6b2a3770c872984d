// CollisionObject: the world object of a body node, kept at the node's pose and shapes.
#include "engine/physics/collision_object.h"

#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_space.h"

namespace engine {

// Keeps one world object in step with its node while the node is in a tree. Pose and shape changes
// only queue the node with the space; its next flush calls sync_to_world(), which writes the pose
// and, when flagged, rebuilds the shapes. Layer and mask go to the world directly. Simulated poses
// travel the other way, under a flag that stops them from queuing the node again.
PhysicsSpace* CollisionObject::space() const
{
    return is_inside_tree() ? &PhysicsSpace::of(*get_tree()) : nullptr;
}

void CollisionObject::set_collision_layer(uint32_t layer)
{
    // Kept even outside a tree, as _enter_tree() gives it to the next world object.
    _layer = layer;
    if (PhysicsSpace* s = space(); s != nullptr && _id != NULL_PHYSICS_OBJECT)
    {
        s->world().set_layer(_id, layer);
    }
}

void CollisionObject::set_collision_mask(uint32_t mask)
{
    _mask = mask;
    if (PhysicsSpace* s = space(); s != nullptr && _id != NULL_PHYSICS_OBJECT)
    {
        s->world().set_mask(_id, mask);
    }
}

void CollisionObject::set_collision_layer_bit(int bit, bool on)
{
    if (bit >= 0 && bit < 32)
    {
        // Shifting by 32 or more would be undefined, hence the range check. Bit 2 on layer 1 gives
        // 5.
        const uint32_t b = 1u << bit;
        set_collision_layer(on ? (_layer | b) : (_layer & ~b));
    }
}

void CollisionObject::set_collision_mask_bit(int bit, bool on)
{
    if (bit >= 0 && bit < 32)
    {
        const uint32_t b = 1u << bit;
        set_collision_mask(on ? (_mask | b) : (_mask & ~b));
    }
}

void CollisionObject::shapes_changed()
{
    _shapes_dirty = true;
    _mark();
}

void CollisionObject::_mark()
{
    // _marked keeps the node from being queued again before its next sync.
    if (_marked || _id == NULL_PHYSICS_OBJECT)
    {
        return;
    }
    if (PhysicsSpace* s = space())
    {
        _marked = true;
        s->mark_dirty(this);
    }
}

void CollisionObject::sync_to_world()
{
    _marked = false;
    PhysicsSpace* s = space();
    if (s == nullptr || _id == NULL_PHYSICS_OBJECT)
    {
        return;
    }
    // Not world(): that would flush again.
    PhysicsWorld& w = s->world_unflushed();
    w.set_pose(_id, global_transform());
    if (!_shapes_dirty)
    {
        return;
    }
    _shapes_dirty = false;
    w.clear_shapes(_id);
    for (const auto& child : children())
    {
        auto* shape = dynamic_cast<CollisionShape*>(child.get());
        // The world's shapes were just cleared, so a child skipped here stops colliding.
        if (shape != nullptr && shape->is_inside_tree() && !shape->is_disabled() &&
            !shape->is_queued_for_deletion())
        {
            w.add_shape(_id, shape->shape(), shape->transform());
            // Records the offset now in use, so a later move of the body alone does not trigger a
            // shape rebuild.
            shape->shape_applied();
        }
    }
}

void CollisionObject::apply_simulated_pose(const Transform3D& pose)
{
    _applying = true;
    // Keep the node's own scale: the simulation moves and turns it only.
    Transform3D scaled = pose;
    // Read before the node is overwritten: a node scaled by 2 keeps that scale under the new
    // rotation.
    const Vector3 s = global_transform().basis.get_scale();
    scaled.basis = pose.basis * Basis::from_scale(s);
    // The transform hooks this runs may free the body or its parent.
    const ObjectRef<CollisionObject> self(this);
    set_global_transform(scaled);
    // If a hook freed this object, writing the member would touch dead memory.
    if (self.get() != nullptr)
    {
        _applying = false;
    }
}

void CollisionObject::_enter_tree()
{
    PhysicsSpace& s = PhysicsSpace::of(*get_tree());
    PhysicsWorld& w = s.world_unflushed();
    _id = w.create_object(body_kind(), global_transform(), object_id());
    w.set_layer(_id, _layer);
    w.set_mask(_id, _mask);
    _shapes_dirty = true;
    _marked = false;
    _object_created();
    // Needs the new _id and a cleared _marked, otherwise it returns early; the next flush then
    // adds the shapes.
    _mark();
}

void CollisionObject::_exit_tree()
{
    if (_id != NULL_PHYSICS_OBJECT)
    {
        PhysicsSpace::of(*get_tree()).world_unflushed().destroy_object(_id);
        // An entry still queued in the space does no harm, since sync_to_world() returns on a null
        // id.
        _id = NULL_PHYSICS_OBJECT;
    }
    _marked = false;
}

void CollisionObject::_global_transform_dirty()
{
    if (!_applying)
    {
        _mark();
    }
}

}  // namespace engine
