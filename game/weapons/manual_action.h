// ManualAction: reloading and cycling a weapon by hand, and keeping its ammunition in step with the server.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/math/aabb.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/reload_spec.h"
#include "game/weapons/weapon_ammo.h"
#include "game/weapons/weapon_children.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class AudioStream;
class AudioStreamPlayer3D;
}  // namespace engine

namespace game {

class CombatNet;
class WeaponNode;

/// The child "ManualAction" of a reloadable weapon node. While the weapon is held in one hand, the player's
/// other (free) hand works its moving parts: bolt, slide or charging handle, feed cover, the seated
/// magazine, and fresh magazines or cartridges from a chest pouch; a pump gun is worked between both hands.
/// Every step is a named action on the weapon's `WeaponAmmo`; an accepted action goes to the match server
/// with a sequence number, and the server's snapshot replaces the prediction once it has answered the newest
/// action. It is the weapon's last gate before a shot (`ShotCycle`) and keeps the free hand from becoming
/// the support hand while it works (`HandShare`).
///
/// All geometry is in the weapon node's own space (barrel along -Z): a bolt pulled back moves towards +Z.
/// Parts are bound by name anywhere below the weapon, with their rest positions and boxes taken once, and
/// again by `rebind_model()`. Frame step after the weapon's own (it is the weapon's child); main thread only.
class ManualAction : public engine::Node3D, public HandShare, public ShotCycle
{
public:
    enum class Hold
    {
        NONE = 0,
        BOLT = 1,
        MAG_PULL = 2,
        MAG = 3,
        COVER = 4,
    };

    static constexpr double BOLT_LIFT_DEG = 70.0;
    static constexpr double LIFT_REACH = 0.04;
    static constexpr double BOLT_TEAR = 0.28;
    static constexpr double COVER_LIFT = 0.04;
    static constexpr double COVER_SWITCH = 0.032;
    static constexpr double PUMP_FOLLOW = 0.15;
    static constexpr double PUMP_CLOSE_SLACK = 0.02;
    static constexpr double LOCKED_T = 0.03;
    static constexpr double LOCKED_ROT = 0.08;
    static constexpr double OPEN_T = 0.97;
    static constexpr double SLIDE_BACK_RATE = 6.0;
    static constexpr double SLIDE_SNAP_RATE = 14.0;
    static constexpr double RECOIL_S = 0.09;
    static constexpr double SETTLE_RATE = 4.0;
    static constexpr double LIFT_RATE = 5.0;
    static constexpr double COVER_RATE = 6.0;
    static constexpr double DRY_COOLDOWN_S = 0.25;
    static constexpr double LIFT_FULL = 0.95;

    static constexpr double MAG_PULL_DIST = 0.05;
    static constexpr double MAG_INSERT_RADIUS = 0.09;
    static constexpr double MAG_SEAT_S = 0.07;
    static constexpr double MAG_MAGNET_DEPTH = 0.75;
    static constexpr double POUCH_SIDE = 0.2;
    static constexpr double POUCH_FORWARD = 0.1;
    static constexpr double POUCH_DROP = 0.38;
    static constexpr double POUCH_GRAB = 0.11;
    static constexpr double POUCH_STOW = 0.13;
    static constexpr int POUCH_STUBS = 8;
    static constexpr double POUCH_SIDE_HYSTERESIS = 0.06;
    static constexpr double FALL_GRAVITY = 9.81;
    static constexpr double FALL_RAY_DROP = 0.04;
    static constexpr double FALL_REST_LIFT = 0.03;
    static constexpr double FALL_LIFETIME_S = 8.0;
    static constexpr uint32_t FALL_MASK = 1;
    static constexpr engine::Vector3 HAND_HOLD_OFFSET{0.0, 0.025, -0.02};

    static constexpr double SOUND_UNIT_SIZE = 6.0;
    static constexpr double SOUND_MAX_DISTANCE = 120.0;

    static constexpr std::string_view NODE_NAME = "ManualAction";
    static constexpr std::string_view NODE_POUCH = "MagPouch";
    static constexpr std::string_view NODE_HELD_MAG = "HeldMag";
    static constexpr std::string_view NODE_HELD_ROUND = "HeldRound";
    static constexpr std::string_view NODE_MAG_EJECT = "MagEject";

    /// The action sounds: key and package file.
    static constexpr std::array<std::array<std::string_view, 2>, 9> SOUNDS = {{
        {"bolt_open", "assets/audio/weapons/actions/bolt_pull_v2.ogg"},
        {"bolt_close", "assets/audio/weapons/actions/bolt_pull_v3.ogg"},
        {"bolt_lock", "assets/audio/weapons/actions/bolt_pull_v1.ogg"},
        {"mag_remove", "assets/audio/weapons/actions/magazine_remove_v1.ogg"},
        {"mag_insert", "assets/audio/weapons/actions/magazine_insert_v4.ogg"},
        {"pouch", "assets/audio/weapons/actions/magazine_remove_v2.ogg"},
        {"dry", "assets/audio/weapons/actions/empty_magazine_click_v1.ogg"},
        {"shell", "assets/audio/weapons/actions/shotgun_reload_v1.ogg"},
        {"cover", "assets/audio/weapons/actions/magazine_insert_v2.ogg"},
    }};

    ManualAction();
    ~ManualAction() override;

    // --- Signals (their handlers may free the weapon, and so this node, or the hands) ---
    /// After every accepted action, a shot, an adopted snapshot, a bolt grip and the end of any hold.
    engine::Signal<> state_changed;
    /// With each audible dry click.
    engine::Signal<> dry_fire;

    // --- State ---
    ReloadSpec spec;
    WeaponAmmo ammo;
    /// Stands in for the head camera when the pouch is placed.
    std::optional<engine::Vector3> head_override;

    // --- ShotCycle ---
    [[nodiscard]] bool permit_fire() override;
    void on_fired() override;
    /// The ammunition can fire, the bolt is locked and neither bolt nor cover is held.
    [[nodiscard]] bool can_fire() const;

    // --- HandShare ---
    [[nodiscard]] bool is_busy() const override { return _hold != Hold::NONE; }
    [[nodiscard]] bool claims(const engine::Node3D* hand, const engine::Vector3& anchor_world) const override;
    /// `claims` without a support anchor: the hand has a grab target.
    [[nodiscard]] bool claims(const engine::Node3D* hand) const;

    /// After the weapon's model was rebuilt: glow off, seating stopped, parts found again and posed.
    void rebind_model();

    // --- Queries ---
    [[nodiscard]] int hold_state() const { return static_cast<int>(_hold); }
    [[nodiscard]] double bolt_travel() const { return _bolt_t; }
    [[nodiscard]] double slide_travel() const { return std::max(_bolt_t, _recoil); }
    [[nodiscard]] double bolt_lift() const { return _bolt_rot; }
    [[nodiscard]] double cover_open_amount() const { return _cover_t; }
    /// The seat of the magazine in weapon space: the centre of its rest box, else `mag_offset`.
    [[nodiscard]] engine::Vector3 mag_seat() const;
    /// The grab target of a hand at `p` (weapon space) and the world position `world`: "bolt", "cover",
    /// "mag", "pouch" or "".
    [[nodiscard]] std::string grab_target(const engine::Vector3& p, const engine::Vector3& world,
                                          double* distance = nullptr) const;
    /// The carried object while the hold is MAG, else null.
    [[nodiscard]] engine::Node3D* held_object() const { return _held_mag.get(); }
    [[nodiscard]] engine::Node3D* pouch() const { return _pouch.get(); }
    [[nodiscard]] engine::Vector3 pouch_position() const { return _pouch_pos; }
    /// The falling objects that still exist.
    [[nodiscard]] std::vector<engine::Node3D*> falling_objects() const;
    [[nodiscard]] engine::Node3D* bolt_part() const { return _bolt.get(); }
    [[nodiscard]] engine::Node3D* mag_part() const { return _mag.get(); }
    [[nodiscard]] engine::Node3D* cover_part() const { return _cover.get(); }
    [[nodiscard]] engine::Node3D* glowing_node() const { return _glowing.get(); }
    [[nodiscard]] const engine::AABB& bolt_rest_box() const { return _bolt_box; }
    [[nodiscard]] const engine::AABB& mag_rest_box() const { return _mag_box; }
    /// The handle point in weapon space (see the bolt pose).
    [[nodiscard]] engine::Vector3 handle_point() const;
    [[nodiscard]] bool spring_armed() const { return _spring; }

    // --- What the magazine eject and the tests use ---
    [[nodiscard]] WeaponNode* _weapon() const;
    [[nodiscard]] bool _has_mag_slot() const { return !ammo.is_single(); }
    /// Applies an action through the player lock, sends it and emits `state_changed`; false when refused
    /// (nothing emitted). After a true, callers touch this node and the hand only through weak handles.
    bool _act(std::string_view action);
    /// The carried copy of the magazine ("HeldMag"), the held cartridge ("HeldRound") or the plain box.
    [[nodiscard]] std::unique_ptr<engine::Node3D> _clone_mag() const;
    /// The union of the mesh boxes at or below `node`, in the node's own space.
    [[nodiscard]] static engine::AABB _aabb_of(const engine::Node* node);
    [[nodiscard]] double _mag_length() const;
    [[nodiscard]] engine::Vector3 _mag_dir() const;
    void _play(std::string_view key);
    void _haptic(engine::Node3D* hand, double strength, double duration_s) const;
    /// A node under this one starts to fall (placed on its own) with `velocity`.
    void _add_falling(engine::Node3D* node, const engine::Vector3& velocity);
    /// Shows the magazine part exactly while a magazine is seated.
    void _show_mag();

    Hold _hold = Hold::NONE;
    engine::ObjectRef<engine::Node3D> _hold_hand;
    int64_t _seq = 0;
    int64_t _ack = 0;

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    struct Falling
    {
        engine::ObjectRef<engine::Node3D> node;
        engine::Vector3 velocity;
        double age = 0.0;
        bool rest = false;
    };
    struct GripMemory
    {
        engine::ObjectId hand = 0;
        bool pressed = false;
    };

    void _start();
    void _bind_parts();
    void _find_network();
    void _on_ammo_state(const std::string& weapon_id, const engine::PackedInt32Array& snapshot,
                        int64_t ack_seq);

    // Hands and holds
    [[nodiscard]] engine::Vector3 _to_weapon(const engine::Vector3& world) const;
    [[nodiscard]] bool _grip_pressed(const engine::Node3D* hand) const;
    [[nodiscard]] bool& _grip_memory(const engine::Node3D* hand);
    void _start_grab(engine::Node3D* hand, const std::string& target);
    void _release();
    void _update_glow(engine::Node3D* free_hand);

    // Bolt, pump, cover (manual_action.cpp)
    [[nodiscard]] bool _locked() const { return _bolt_t <= LOCKED_T && _bolt_rot <= LOCKED_ROT; }
    void _hold_bolt(engine::Node3D* hand);
    void _settle_bolt(double delta);
    void _work_pump(double delta);
    void _hold_cover(engine::Node3D* hand);
    void _step_cover_shown(double delta);
    void _pose_bolt();
    void _throw_casings(int32_t chamber);

    // Magazine, pouch, falling (manual_action_mag.cpp)
    void _grab_mag(engine::Node3D* hand);
    void _hold_mag_pull(engine::Node3D* hand);
    void _make_carried();
    void _remove_carried();
    void _carry(engine::Node3D* hand);
    void _let_go_carried(engine::Node3D* hand);
    [[nodiscard]] bool _in_insert_zone(const engine::Vector3& p) const;
    void _place_mag_part(double out);
    void _step_seat(double delta);
    void _step_falling(double delta);
    void _build_pouch();
    void _update_pouch(engine::Node3D* free_hand);
    void _update_pouch_markers();
    void _take_from_pouch(engine::Node3D* hand);

    // Weapon space to a part's parent space
    [[nodiscard]] engine::Transform3D _parent_from_weapon(const engine::Node3D* part) const;
    [[nodiscard]] engine::AABB _weapon_box(const engine::Node3D* part) const;

    bool _started = false;
    engine::ObjectRef<engine::Node3D> _bolt;
    engine::ObjectRef<engine::Node3D> _mag;
    engine::ObjectRef<engine::Node3D> _cover;
    engine::Vector3 _bolt_rest;
    engine::Vector3 _mag_rest;
    engine::Vector3 _cover_rest;
    engine::AABB _bolt_box;
    engine::AABB _mag_box;

    engine::Vector3 _grab_pos;
    double _grab_t = 0.0;
    double _grab_lift = 0.0;

    double _bolt_t = 0.0;
    double _bolt_rot = 0.0;
    double _recoil = 0.0;
    bool _spring = false;
    double _pump_ref = 0.0;
    bool _pump_ref_set = false;
    double _cover_t = 0.0;
    std::array<GripMemory, 4> _grip_prev{};
    double _dry_cd = 0.0;

    bool _net_found = false;
    engine::ObjectRef<CombatNet> _cn;

    std::array<engine::ObjectRef<engine::AudioStreamPlayer3D>, 2> _players;
    int _next_player = 0;
    std::vector<std::pair<std::string_view, std::shared_ptr<engine::AudioStream>>> _streams;
    engine::ObjectRef<engine::Node3D> _glowing;

    engine::ObjectRef<engine::Node3D> _held_mag;
    engine::ObjectRef<engine::Node3D> _pouch;
    std::vector<engine::ObjectRef<engine::Node3D>> _pouch_markers;
    engine::Vector3 _pouch_pos;
    double _pouch_side = 1.0;
    double _seat_t = 0.0;
    std::vector<Falling> _falling;
};

}  // namespace game
