// CollisionShape: tells its body when the shape, its offset or its presence changes.
#include "engine/physics/collision_shape.h"

#include "engine/physics/collision_object.h"

namespace engine {

void CollisionShape::set_shape(const PhysicsShape& shape)
{
    _shape = shape;
    _tell_body();
}

void CollisionShape::set_disabled(bool disabled)
{
    if (_disabled != disabled)
    {
        _disabled = disabled;
        _tell_body();
    }
}

CollisionObject* CollisionShape::body() const
{
    return dynamic_cast<CollisionObject*>(parent());
}

void CollisionShape::_enter_tree()
{
    _tell_body();
}

void CollisionShape::_exit_tree()
{
    _tell_body();
}

void CollisionShape::_global_transform_dirty()
{
    // The body moving marks its shapes too; only a change of the offset itself needs new shapes.
    if (!(transform() == _applied_local))
    {
        _tell_body();
    }
}

void CollisionShape::_tell_body()
{
    if (CollisionObject* b = body())
    {
        b->shapes_changed();
    }
}

}  // namespace engine
