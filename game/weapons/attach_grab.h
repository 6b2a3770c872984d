// AttachGrab: attachments by hand: the free hand takes an optional part off the held weapon, carries it and
// mounts it again on a free slot that accepts it.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/aabb.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/attachment_catalog.h"
#include "game/weapons/weapon_children.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class AudioStream;
class AudioStreamPlayer3D;
class XRController3D;
}  // namespace engine

namespace game {

class WeaponNode;

/// The child "AttachGrab" of a weapon node (made by the weapon while its class-wide switch
/// `attach_grab_enabled` is on). Every frame, after the weapon has updated its grip: the dropped parts fall;
/// with the weapon held, the free hand (the other hand with one hand on the weapon, the support hand with
/// two) hovers, grabs (`PENDING`), pulls a part off relative to the trigger hand (`CARRY`: the weapon is
/// rebuilt live without it and the choice stored) and lets it go on a free accepting slot (mounted, rebuilt,
/// stored) or elsewhere (it falls and vanishes after 6 s). Only optional slots that hold a part are offered.
/// It starts nothing while a map loadout is active. Positions are taken in the weapon node's space; the
/// parts' space is the weapon node's own for an overlay weapon, else its `Model`'s transform. Part boxes are
/// cached by slot and part until the parts change. The grabbing hand, the carried part, the preview and the
/// dropped parts are held weakly; the latter three are this node's children and go with the weapon.
/// Main thread only.
class AttachGrab : public engine::Node3D, public HandShare
{
public:
    enum class Hold
    {
        NONE = 0,
        PENDING = 1,
        CARRY = 2,
    };

    static constexpr std::string_view NODE_NAME = "AttachGrab";
    static constexpr std::string_view NODE_GHOST = "AttachGhost";
    static constexpr std::string_view NODE_SOUND = "AttachSound";
    static constexpr double GRAB_REACH = 0.05;
    static constexpr double GRAB_REACH_TWO = 0.07;
    static constexpr double HOVER_REACH = 0.09;
    static constexpr double PULL_DIST = 0.06;
    static constexpr double PULL_DIST_TWO = 0.1;
    static constexpr double SNAP_RADIUS = 0.1;
    static constexpr double SNAP_PREVIEW = 0.2;
    static constexpr double GHOST_GROW = 1.03;
    static constexpr double FALL_LIFETIME = 6.0;
    static constexpr double GRAVITY = 9.81;
    static constexpr double FALL_PROBE = 0.03;  ///< the ray reaches this far below the next position
    static constexpr double REST_LIFT = 0.02;   ///< a landed part rests this far above the hit
    static constexpr uint32_t STATIC_WORLD_LAYER = 1;
    static constexpr double SOUND_UNIT_SIZE = 6.0;
    static constexpr double SOUND_MAX_DISTANCE = 60.0;
    static constexpr std::string_view SND_PULL = "assets/audio/weapons/actions/magazine_remove_v1.ogg";
    static constexpr std::string_view SND_SNAP = "assets/audio/weapons/actions/magazine_insert_v4.ogg";

    AttachGrab();
    ~AttachGrab() override;

    /// On entering PENDING, on entering CARRY and on every return to NONE.
    engine::Signal<> state_changed;
    /// False: changes reach the weapon but are never written to the loadout file.
    bool persist = true;

    [[nodiscard]] bool is_busy() const override { return _state != Hold::NONE; }
    [[nodiscard]] bool claims(const engine::Node3D* hand, const engine::Vector3& anchor_world) const override;
    [[nodiscard]] int hold_state() const { return static_cast<int>(_state); }
    /// The carried part's id in CARRY, else "".
    [[nodiscard]] std::string held_part() const;

    struct Nearest
    {
        std::string slot;
        std::string part;
        double distance = 0.0;
    };
    /// The nearest part that can be taken for a world position; {"", "", infinity} without one.
    [[nodiscard]] Nearest nearest(const engine::Vector3& hand_world) const;
    /// The world position of the box centre of the part a slot holds now (the slot's mount for an empty
    /// slot).
    [[nodiscard]] engine::Vector3 part_centre(std::string_view slot) const;
    /// The preview node, or null.
    [[nodiscard]] engine::Node3D* preview() const { return _ghost.get(); }
    /// The carried part node, or null.
    [[nodiscard]] engine::Node3D* carried() const { return _carried.get(); }
    /// The dropped parts still alive, and whether each rests.
    [[nodiscard]] std::vector<std::pair<engine::Node3D*, bool>> dropped_parts() const;

    /// Distance from a point to a box (0 inside).
    [[nodiscard]] static double box_distance(const engine::AABB& box, const engine::Vector3& p);

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    struct Dropped
    {
        engine::ObjectRef<engine::Node3D> node;
        engine::Vector3 velocity;
        double age = 0.0;
        bool rest = false;
    };
    struct Box
    {
        engine::AABB local;   ///< in the part's own space
        engine::AABB weapon;  ///< in the weapon node's space
    };

    [[nodiscard]] WeaponNode* _weapon() const;
    [[nodiscard]] std::string _weapon_id() const;
    [[nodiscard]] AttachmentSelection _full() const;
    [[nodiscard]] static std::string _part_in(const AttachmentSelection& sel, std::string_view slot);
    [[nodiscard]] static AttachmentSelection _with(AttachmentSelection sel, std::string_view slot,
                                                   std::string_view part);
    [[nodiscard]] engine::Transform3D _parts_space() const;
    [[nodiscard]] engine::Transform3D _mount(std::string_view slot) const;
    [[nodiscard]] const Box& _box(std::string_view slot, std::string_view part) const;
    [[nodiscard]] engine::Vector3 _to_weapon(const engine::Vector3& world) const;
    [[nodiscard]] engine::Vector3 _trigger_offset(const engine::Node3D* hand) const;
    [[nodiscard]] engine::Node3D* _free_hand() const;

    void _update_dropped(double delta);
    void _hover(engine::Node3D* hand, bool fresh, const engine::Vector3& local);
    void _pull(engine::Node3D* hand, bool down);
    void _take_off(engine::Node3D* hand);
    void _carry(engine::Node3D* hand, bool down);
    void _release();
    void _drop_carried();
    void _abort();
    void _to_none();
    void _store(const AttachmentSelection& selection) const;
    void _show_preview(std::string_view kind, std::string_view slot, std::string_view part, double grow);
    void _remove_preview();
    /// The best free slot for the carried part and the distance of its centre from its place there.
    [[nodiscard]] std::pair<std::string, double> _best_free_slot() const;
    void _pulse(engine::Node3D* hand, double strength, double duration_s) const;
    void _play(std::string_view path);

    Hold _state = Hold::NONE;
    engine::ObjectRef<engine::Node3D> _hand;
    std::map<const engine::Node*, bool> _grip_prev;
    std::string _slot;
    std::string _part;
    engine::Transform3D _grab_pose;  ///< the hand's pose in the weapon node's space at the grab
    engine::Vector3 _grab_offset;    ///< the hand's offset from the trigger hand at the grab, world
    engine::ObjectRef<engine::Node3D> _carried;
    engine::Transform3D _carry_offset;
    engine::Vector3 _carry_centre;  ///< the carried part's box centre in its own space
    mutable std::map<std::pair<std::string, std::string>, Box> _boxes;
    engine::ObjectRef<engine::Node3D> _ghost;
    std::string _ghost_key;
    std::vector<Dropped> _dropped;
    engine::ObjectRef<engine::AudioStreamPlayer3D> _sound;
};

}  // namespace game
