// CollisionObject: the base node of static, rigid and character bodies and areas.
#pragma once

#include "engine/physics/physics_world.h"
#include "engine/scene/node_3d.h"

#include <cstdint>

namespace engine {

class PhysicsSpace;

/// A node that is one object of its tree's physics world while it is inside the tree. Its collision shapes
/// are its `CollisionShape` children (each placed by its own local transform); its pose is its global
/// transform (scale stripped). Layer and mask start at 1; two objects meet when either one's mask holds a bit
/// of the other's layer. Entering the tree creates the world object, leaving it (moved or freed) destroys it;
/// a moved node gets a fresh one in its new tree.
class CollisionObject : public Node3D
{
public:
    [[nodiscard]] virtual BodyKind body_kind() const = 0;

    [[nodiscard]] uint32_t collision_layer() const { return _layer; }
    void set_collision_layer(uint32_t layer);
    [[nodiscard]] uint32_t collision_mask() const { return _mask; }
    void set_collision_mask(uint32_t mask);
    /// One bit (0..31) of the layer or mask.
    void set_collision_layer_bit(int bit, bool on);
    void set_collision_mask_bit(int bit, bool on);

    /// The world object while inside a tree, else 0.
    [[nodiscard]] PhysicsObjectId physics_id() const { return _id; }
    /// The tree's physics space, or null outside a tree.
    [[nodiscard]] PhysicsSpace* space() const;

    /// Re-reads the shape children at the next use of the world (called by CollisionShape).
    void shapes_changed();
    /// Brings the world object to the node (pose, then shapes when they changed). Called by the space.
    void sync_to_world();
    /// Sets the node to a pose the simulation produced without marking it as moved by code.
    void apply_simulated_pose(const Transform3D& pose);

protected:
    explicit CollisionObject(std::string_view name)
        : Node3D(name)
    {
    }
    void _enter_tree() override;
    void _exit_tree() override;
    void _global_transform_dirty() override;
    /// Called right after the world object was made (and shapes were added), to apply kind-specific settings.
    virtual void _object_created() {}

private:
    void _mark();

    PhysicsObjectId _id = NULL_PHYSICS_OBJECT;
    uint32_t _layer = DEFAULT_LAYER;
    uint32_t _mask = DEFAULT_LAYER;
    bool _shapes_dirty = true;
    bool _marked = false;
    bool _applying = false;
};

/// A body that never moves by itself; it follows its node (a screen on a hand, a wall of a map).
class StaticBody : public CollisionObject
{
public:
    explicit StaticBody(std::string_view name = "StaticBody")
        : CollisionObject(name)
    {
    }
    [[nodiscard]] BodyKind body_kind() const override { return BodyKind::STATIC; }
};

}  // namespace engine
