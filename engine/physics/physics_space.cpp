// PhysicsSpace: steps the tree's world, keeps bodies at their nodes and delivers simulation results.
#include "engine/physics/physics_space.h"

#include "engine/physics/area.h"
#include "engine/physics/collision_object.h"

namespace engine {

PhysicsSpace::PhysicsSpace(SceneTree& tree)
    : _tree(tree)
{
    _hook = _tree.add_frame_hook(FrameStage::AFTER_PHYSICS_STEP, [this](double delta) { step(delta); });
}

PhysicsSpace::~PhysicsSpace()
{
    _tree.remove_frame_hook(_hook);
}

PhysicsWorld& PhysicsSpace::world()
{
    flush();
    return _world;
}

RayHit PhysicsSpace::intersect_ray(const RayQuery& query)
{
    flush();
    return _world.intersect_ray(query);
}

std::vector<ShapeOverlap> PhysicsSpace::intersect_shape(const ShapeQuery& query)
{
    flush();
    return _world.intersect_shape(query);
}

RayHit PhysicsSpace::cast_shape(const ShapeQuery& query)
{
    flush();
    return _world.cast_shape(query);
}

Node* PhysicsSpace::collider_node(ObjectId owner)
{
    return dynamic_cast<Node*>(object_from_id(owner));
}

void PhysicsSpace::mark_dirty(CollisionObject* object)
{
    _dirty.push_back(object->object_id());
}

void PhysicsSpace::flush()
{
    // Syncing reads poses and shapes only; it never calls out, so the list cannot grow meanwhile.
    for (ObjectId id : _dirty)
    {
        if (auto* body = dynamic_cast<CollisionObject*>(object_from_id(id)))
        {
            body->sync_to_world();
        }
    }
    _dirty.clear();
}

void PhysicsSpace::step(double dt)
{
    flush();
    _world.step(dt);
    // Writing poses back notifies nodes (they may override transform hooks, which may free bodies and so
    // change the world's lists): resolve each by id, from a copy.
    const std::vector<PoseUpdate> moved = _world.moved_bodies();
    for (const PoseUpdate& u : moved)
    {
        if (auto* body = dynamic_cast<CollisionObject*>(object_from_id(u.owner)))
        {
            body->apply_simulated_pose(u.pose);
        }
    }
    // Signal handlers may free areas, bodies or stop the tree: deliver from a copy, re-resolving both ends.
    _events = _world.area_events();
    const std::vector<AreaEvent> events = _events;
    for (const AreaEvent& e : events)
    {
        auto* area = dynamic_cast<Area*>(object_from_id(e.area_owner));
        Node* other = collider_node(e.other_owner);
        if (area != nullptr && other != nullptr)
        {
            area->deliver_overlap(other, e.other_kind, e.entered);
        }
    }
}

}  // namespace engine
