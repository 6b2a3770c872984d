// CollisionShape: a node that gives its parent body one collision shape at its local transform.
#pragma once

#include "engine/physics/physics_shape.h"
#include "engine/scene/node_3d.h"

namespace engine {

class CollisionObject;

/// One shape of the CollisionObject that is its parent, placed by this node's local transform (the offset
/// from the body). A disabled shape, or one under anything but a collision object, collides nowhere.
class CollisionShape : public Node3D
{
public:
    explicit CollisionShape(std::string_view name = "CollisionShape")
        : Node3D(name)
    {
    }
    CollisionShape(std::string_view name, PhysicsShape shape)
        : Node3D(name)
        , _shape(std::move(shape))
    {
    }

    [[nodiscard]] const PhysicsShape& shape() const { return _shape; }
    void set_shape(const PhysicsShape& shape);
    [[nodiscard]] bool is_disabled() const { return _disabled; }
    void set_disabled(bool disabled);
    /// The body this shape belongs to, or null.
    [[nodiscard]] CollisionObject* body() const;
    /// Records the local transform the body's world object was given (called by the body).
    void shape_applied() { _applied_local = transform(); }

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _global_transform_dirty() override;

private:
    void _tell_body();

    PhysicsShape _shape;
    bool _disabled = false;
    Transform3D _applied_local;
};

}  // namespace engine
