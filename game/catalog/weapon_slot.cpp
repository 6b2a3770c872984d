// WeaponSlot and SlotSet: radii per kind, the sidearm rule and the nearest-slot search.
#include "game/catalog/weapon_slot.h"

#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/text_format.h"
#include "game/catalog/weapon_def.h"

#include <algorithm>

namespace game {

namespace {

// Gives the position of a kind in `KINDS`, or -1. That position also indexes `DEFAULT_RADII` and
// `TAKE_RADII`, so the three arrays must keep the same order: "hip_l" gives 2, hence a snap radius
// of 0.35 and a take radius of 0.18. The match is exact and case-sensitive.
int kind_index(std::string_view kind)
{
    const auto it = std::find(WeaponSlot::KINDS.begin(), WeaponSlot::KINDS.end(), kind);
    return it == WeaponSlot::KINDS.end() ? -1 : static_cast<int>(it - WeaponSlot::KINDS.begin());
}

}  // namespace

WeaponSlot::WeaponSlot(std::string id_, std::string kind_, const engine::Transform3D& anchor_local_,
                       std::string weapon_id_, std::string hand_)
    : id(std::move(id_))
    , kind(std::move(kind_))
    , anchor_local(anchor_local_)
    , weapon_id(std::move(weapon_id_))
    , hand(std::move(hand_))
{
}

bool WeaponSlot::is_valid_kind(std::string_view kind)
{
    return kind_index(kind) >= 0;
}

double WeaponSlot::default_radius(std::string_view kind)
{
    const int index = kind_index(kind);
    if (index < 0)
    {
        engine::log_warning(
            engine::vformat("WeaponSlot: unbekanntes kind '%s' — Fallback-Radius 0.25", std::string(kind)));
        return FALLBACK_RADIUS_M;
    }
    return DEFAULT_RADII[static_cast<size_t>(index)];
}

double WeaponSlot::radius() const
{
    // Goes through `default_radius`, so an unknown kind logs its warning on every call, unlike
    // `take_radius`.
    return default_radius(kind);
}

double WeaponSlot::take_radius() const
{
    const int index = kind_index(kind);
    return index < 0 ? FALLBACK_TAKE_RADIUS_M : TAKE_RADII[static_cast<size_t>(index)];
}

bool WeaponSlot::is_sidearm(const engine::Object* weapon)
{
    // The cast gives null both for a null object and for one that does not implement
    // `WeaponIdentity`; the other overload turns either into false.
    return is_sidearm(dynamic_cast<const WeaponIdentity*>(weapon));
}

bool WeaponSlot::is_sidearm(const WeaponIdentity* weapon)
{
    if (weapon == nullptr)
    {
        return false;
    }
    const WeaponDef* def = weapon->weapon_def();
    if (def == nullptr)
    {
        return weapon->profile_name().starts_with("pistol");
    }
    if (def->category == "pistol" || def->category == "melee")
    {
        return true;
    }
    // Reached for any other category, so a short weapon counts whatever it is called: 0.30 m
    // passes, 0.36 m does not.
    return def->target_length_m <= SIDEARM_MAX_LENGTH;
}

engine::Transform3D WeaponSlot::world_anchor(const engine::Transform3D& frame) const
{
    // The frame stands on the left because the anchor is expressed in the owner's space; swapped
    // factors would apply the two poses in the wrong order.
    return frame * anchor_local;
}

double WeaponSlot::distance_to(const engine::Transform3D& frame, const engine::Vector3& position) const
{
    return world_anchor(frame).origin.distance_to(position);
}

std::string WeaponSlot::to_string() const
{
    return engine::vformat("WeaponSlot(%s kind=%s wall_weapon=%s hand=%s)", id, kind, weapon_id, hand);
}

engine::Transform3D SlotSet::frame() const
{
    // Calling an empty `std::function` throws, so a set without a callback has to be caught here.
    if (anchor_frame)
    {
        if (std::optional<engine::Transform3D> f = anchor_frame())
        {
            return *f;
        }
    }
    return engine::Transform3D::IDENTITY;
}

WeaponSlot* SlotSet::add(std::unique_ptr<WeaponSlot> slot)
{
    if (!slot)
    {
        return nullptr;
    }
    if (!WeaponSlot::is_valid_kind(slot->kind))
    {
        engine::log_warning(engine::vformat(
            "SlotSet: Slot '%s' mit unbekanntem kind '%s' — nicht aufgenommen", slot->id, slot->kind));
        // The parameter owns the slot, so a rejected one is destroyed on return and a raw pointer
        // kept by the caller would dangle.
        return nullptr;
    }
    // The vector holds pointers, so the slots themselves stay where they are when it grows and the
    // returned address remains valid.
    _slots.push_back(std::move(slot));
    return _slots.back().get();
}

WeaponSlot* SlotSet::slot_for(std::string_view kind) const
{
    for (const std::unique_ptr<WeaponSlot>& slot : _slots)
    {
        if (slot->kind == kind)
        {
            return slot.get();
        }
    }
    return nullptr;
}

WeaponSlot* SlotSet::nearest(const engine::Vector3& position, const std::vector<std::string>& kinds,
                             double max_dist) const
{
    // Fetched once, so all slots are measured against the same pose.
    const engine::Transform3D f = frame();
    WeaponSlot* best = nullptr;
    double best_dist = 0.0;
    for (const std::unique_ptr<WeaponSlot>& slot : _slots)
    {
        if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), slot->kind) == kinds.end())
        {
            continue;
        }
        const double dist = slot->distance_to(f, position);
        // Without `max_dist` each slot has its own limit, so the closest slot need not win: at
        // 0.40 m from a hip slot (limit 0.35) and 0.42 m from the back slot (limit 0.45) the
        // result is the back slot.
        const double limit = max_dist > 0.0 ? max_dist : slot->radius();
        // Strictly nearer only: on equal distance the earlier slot stays.
        if (dist <= limit && (best == nullptr || dist < best_dist))
        {
            best = slot.get();
            best_dist = dist;
        }
    }
    return best;
}

}  // namespace game
