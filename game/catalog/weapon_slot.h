// WeaponSlot and SlotSet: holster and wall slots with their radii, the sidearm rule and a nearest-slot
// search.
#pragma once

#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Object;
}

namespace game {

struct WeaponDef;

/// What the sidearm rule needs of a weapon object. The weapon node implements it; `is_sidearm` asks any
/// object for it with a dynamic_cast, so an object that is no weapon simply does not count.
class WeaponIdentity
{
public:
    virtual ~WeaponIdentity() = default;
    [[nodiscard]] virtual std::string profile_name() const = 0;
    /// The weapon's definition, or null for a weapon built without one.
    [[nodiscard]] virtual const WeaponDef* weapon_def() const = 0;
};

/// A place where a weapon rests when no hand holds it: the back holster, either hip holster or a hook of the
/// weapon wall. Per kind it fixes the snap radius (a released weapon within it goes into the slot) and the
/// take radius (a hand within it takes the weapon out). A slot does not know whether it is occupied; its
/// owner keeps track. Plain record, unchanged after creation.
class WeaponSlot
{
public:
    static constexpr std::string_view KIND_BACK = "back";
    static constexpr std::string_view KIND_HIP_R = "hip_r";
    static constexpr std::string_view KIND_HIP_L = "hip_l";
    static constexpr std::string_view KIND_WALL = "wall";
    static constexpr std::array<std::string_view, 4> KINDS = {KIND_BACK, KIND_HIP_R, KIND_HIP_L, KIND_WALL};
    static constexpr std::array<double, 4> DEFAULT_RADII = {0.45, 0.35, 0.35, 0.30};  ///< snap, per KINDS
    static constexpr std::array<double, 4> TAKE_RADII = {0.22, 0.18, 0.18, 0.30};     ///< take, per KINDS
    static constexpr double FALLBACK_RADIUS_M = 0.25;       ///< snap radius of an unknown kind
    static constexpr double FALLBACK_TAKE_RADIUS_M = 0.18;  ///< take radius of an unknown kind
    static constexpr double SIDEARM_MAX_LENGTH = 0.35;      ///< metres

    explicit WeaponSlot(std::string id = "", std::string kind = std::string(KIND_BACK),
                        const engine::Transform3D& anchor_local = engine::Transform3D::IDENTITY,
                        std::string weapon_id = "", std::string hand = "");

    [[nodiscard]] static bool is_valid_kind(std::string_view kind);
    /// Snap radius of a kind; for an unknown kind 0.25 with the warning "WeaponSlot: unbekanntes kind ...".
    [[nodiscard]] static double default_radius(std::string_view kind);
    /// Whether a weapon object counts as a sidearm: one without definition when its profile name begins
    /// with "pistol"; else category "pistol" or "melee", or a target length of at most 0.35 m (0 counts as
    /// short). Null and objects that are no weapon are not sidearms.
    [[nodiscard]] static bool is_sidearm(const engine::Object* weapon);
    [[nodiscard]] static bool is_sidearm(const WeaponIdentity* weapon);

    [[nodiscard]] double radius() const;
    /// Take radius of the kind; 0.18 for an unknown kind, without a warning.
    [[nodiscard]] double take_radius() const;
    /// The owner's world frame times the anchor.
    [[nodiscard]] engine::Transform3D world_anchor(const engine::Transform3D& frame) const;
    [[nodiscard]] double distance_to(const engine::Transform3D& frame, const engine::Vector3& position) const;
    /// "WeaponSlot(<id> kind=<kind> wall_weapon=<weapon id> hand=<hand>)".
    [[nodiscard]] std::string to_string() const;

    std::string id;                    ///< taken over by the weapon as its current slot id
    std::string kind;                  ///< one of KINDS
    engine::Transform3D anchor_local;  ///< anchor pose in the owner's frame
    std::string weapon_id;             ///< the weapon a wall slot belongs to
    std::string hand;  ///< the hand the slot serves ("right", the hip's side, "" for the wall)
};

/// A small set of slots in one frame with a nearest-slot search. The frame comes from `anchor_frame`, which
/// stands for the anchor node: it gives the node's world transform, or nothing while the node is missing or
/// outside the tree (the identity is used then).
class SlotSet
{
public:
    std::function<std::optional<engine::Transform3D>()> anchor_frame;

    /// The anchor's world transform, else the identity.
    [[nodiscard]] engine::Transform3D frame() const;
    /// Appends the slot and returns it; null for null, and null with the warning "SlotSet: Slot ... mit
    /// unbekanntem kind ..." for an invalid kind. Duplicate ids or kinds are accepted.
    WeaponSlot* add(std::unique_ptr<WeaponSlot> slot);
    [[nodiscard]] size_t count() const { return _slots.size(); }
    /// The first slot of a kind in insertion order, or null.
    [[nodiscard]] WeaponSlot* slot_for(std::string_view kind) const;
    /// The nearest qualifying slot: candidates are all slots, or those whose kind is in `kinds`; each
    /// qualifies within `max_dist` when that is above 0, else within its own snap radius (limits
    /// inclusive). On equal distance the earlier slot wins. Null when none qualifies.
    [[nodiscard]] WeaponSlot* nearest(const engine::Vector3& position,
                                      const std::vector<std::string>& kinds = {},
                                      double max_dist = 0.0) const;

private:
    std::vector<std::unique_ptr<WeaponSlot>> _slots;
};

}  // namespace game
