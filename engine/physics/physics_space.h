// PhysicsSpace: the physics world of one scene tree, stepped at the tree's physics rate, with node-aware
// queries.
#pragma once

#include "engine/core/scene_tree.h"
#include "engine/physics/physics_world.h"

#include <vector>

namespace engine {

class CollisionObject;
class Node;

/// The tree's physics world (`PhysicsSpace::of(tree)`), created on first use. It steps the world once per
/// fixed physics step, after the nodes' `_physics_process` (AFTER_PHYSICS_STEP), then moves the nodes of
/// rigid bodies to their simulated poses and emits the areas' enter and exit signals.
///
/// Poses: a body is where its node is whenever the world is used. Nodes that move mark themselves, and every
/// query and step first brings the marked bodies to their nodes' poses, so a static body under a moving hand
/// follows it, and rays cast from per-frame code see the current poses.
class PhysicsSpace : public TreeExtension
{
public:
    explicit PhysicsSpace(SceneTree& tree);
    ~PhysicsSpace() override;

    [[nodiscard]] static PhysicsSpace& of(SceneTree& tree) { return tree.extension<PhysicsSpace>(); }

    /// The world, after bringing moved bodies to their nodes.
    [[nodiscard]] PhysicsWorld& world();
    /// The world as it is, for the bodies' own bookkeeping (no flush).
    [[nodiscard]] PhysicsWorld& world_unflushed() { return _world; }

    [[nodiscard]] RayHit intersect_ray(const RayQuery& query);
    [[nodiscard]] std::vector<ShapeOverlap> intersect_shape(const ShapeQuery& query);
    [[nodiscard]] RayHit cast_shape(const ShapeQuery& query);
    /// The node of a query result's collider (null when it is gone).
    [[nodiscard]] static Node* collider_node(ObjectId owner);

    /// Steps the world by `dt` (the tree does this every physics step; tests may call it directly).
    void step(double dt);

    /// Called by a collision object whose pose or shapes changed.
    void mark_dirty(CollisionObject* object);
    /// Brings every marked body to its node now.
    void flush();

private:
    SceneTree& _tree;
    PhysicsWorld _world;
    FrameHookId _hook = 0;
    std::vector<ObjectId> _dirty;
    std::vector<AreaEvent> _events;  ///< copy delivered after the step, so handlers may change the world
};

}  // namespace engine
