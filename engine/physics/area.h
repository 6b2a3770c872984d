// Area: a collision object that detects bodies and areas overlapping it and stops nothing.
#pragma once

#include "engine/core/signal.h"
#include "engine/physics/collision_object.h"

#include <vector>

namespace engine {

/// Detects overlaps with the objects it meets by the layer rule (bodies and other areas). After each physics
/// step it emits `body_exited` / `area_exited` for overlaps that ended, then `body_entered` / `area_entered`
/// for the new ones, with the other node. Handlers may free this area, the other node or anything else: an
/// event whose area or other node is gone by its turn is dropped.
class Area : public CollisionObject
{
public:
    explicit Area(std::string_view name = "Area")
        : CollisionObject(name)
    {
    }

    Signal<Node*> body_entered;
    Signal<Node*> body_exited;
    Signal<Node*> area_entered;
    Signal<Node*> area_exited;

    [[nodiscard]] BodyKind body_kind() const override { return BodyKind::AREA; }

    /// Nodes overlapping as of the last physics step.
    [[nodiscard]] std::vector<Node*> get_overlapping_bodies() const;
    [[nodiscard]] std::vector<Node*> get_overlapping_areas() const;

    /// Emits one overlap change (called by the space).
    void deliver_overlap(Node* other, BodyKind other_kind, bool entered);

private:
    [[nodiscard]] std::vector<Node*> _overlapping(bool areas) const;
};

}  // namespace engine
