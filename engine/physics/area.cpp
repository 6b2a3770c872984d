// Area: overlap signals and the list of overlapping nodes.
#include "engine/physics/area.h"

#include "engine/physics/physics_space.h"

namespace engine {

// Answers overlap queries by filtering the world's overlap list by object kind, and turns each
// change the space hands in into one of four signals.
std::vector<Node*> Area::get_overlapping_bodies() const
{
    return _overlapping(false);
}

std::vector<Node*> Area::get_overlapping_areas() const
{
    return _overlapping(true);
}

std::vector<Node*> Area::_overlapping(bool areas) const
{
    std::vector<Node*> out;
    PhysicsSpace* s = space();
    if (s == nullptr || physics_id() == NULL_PHYSICS_OBJECT)
    {
        return out;
    }
    // Reading without a flush leaves marked nodes unsynced, so a query does not change the world.
    PhysicsWorld& w = s->world_unflushed();
    for (PhysicsObjectId id : w.overlapping(physics_id()))
    {
        if ((w.object_kind(id) == BodyKind::AREA) != areas)
        {
            continue;
        }
        // An owner that no longer resolves to a Node is skipped, so the result holds no null
        // pointers.
        if (Node* n = PhysicsSpace::collider_node(w.object_owner(id)))
        {
            out.push_back(n);
        }
    }
    return out;
}

void Area::deliver_overlap(Node* other, BodyKind other_kind, bool entered)
{
    if (other_kind == BodyKind::AREA)
    {
        (entered ? area_entered : area_exited).emit(other);
    }
    else
    {
        (entered ? body_entered : body_exited).emit(other);
    }
}

}  // namespace engine
