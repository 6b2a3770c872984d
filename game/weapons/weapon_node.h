// WeaponNode: the hand-held weapon: its build from the definition (model, markers, reflex sight, overlay),
// its fields and its live change of attachments.
#pragma once

#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/math/aabb.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/weapon_def.h"
#include "game/catalog/weapon_slot.h"
#include "game/player/weapon_grip.h"
#include "game/weapons/ballistics.h"
#include "game/weapons/cartridge_library.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Label3D;
class MeshInstance3D;
class ModelScene;
class SubViewport;
class XRController3D;
}  // namespace engine

namespace game {

class CombatNet;
class DroppedWeapon;
class ManualAction;
class WeaponScope;

/// The weapon as the player holds it. It builds its visible model and its marker points from its
/// definition once, when it first enters the tree, and again only after a live change of attachments.
///
/// Build order (`build_from_def`): take over two-hand flag, fire interval and haptic strength; reset the
/// attachment multipliers; then the model, the markers, the reflex sight's aim, the overlay and the utility
/// behaviour. The model is, in this order of precedence: a child "Model" supplied by a scene; an assembly
/// from the catalog when the weapon is modular, not an overlay weapon, and its kept selection is not the
/// factory one (turned by the definition, scaled by `model_scale` or not at all); else the complete model
/// from the tree's resource cache, given the weapon palette, turned by the definition and scaled by
/// `model_scale` or to `target_length_m` measured on its visible meshes under the turn alone.
///
/// Markers are direct children looked up by exact name (`Muzzle`, `GripRear`, `GripFront`, `ScopeEye`,
/// `RestPoint`), bare points without rotation; one that exists already (from a scene) is left as it is.
/// The weapon's frame: barrel along -Z, +Y up, +X right. The weapon joins the group "weapon_node" every time
/// it enters the tree. Main thread only.
///
/// In the hand (`attach`): the frame step runs, in order, the report retry and the kick decay, the support
/// grip, the grace and release check (which ends the step when the weapon is let go), the pose, the scope
/// view and the launcher ammunition; the physics step runs the cooldown, the rest probe and the trigger.
/// The weapon decides no hit and sends no shot: `fire_requested` goes to its owner. It reports its slot
/// state and attachments to `CombatNet` under the root by itself. Let go without a hand-over it emits
/// `dropped` and hangs from the hand until its owner acts; two frames later a release guard puts an
/// unclaimed weapon on the ground.
class WeaponNode : public engine::Node3D, public WeaponIdentity, public WeaponGrip
{
public:
    enum class SlotState
    {
        IN_HAND = 0,
        IN_SLOT = 1,
        ON_GROUND = 2,
        ON_WALL = 3,
    };
    enum class Grip
    {
        NONE = 0,
        ONE_HAND = 1,
        TWO_HANDS = 2,
    };

    static constexpr double GRAB_RADIUS = 0.17;
    static constexpr double TEAR_RADIUS = 0.4;
    static constexpr double RELEASE_GRACE_S = 0.2;
    static constexpr uint32_t WEAPON_RENDER_LAYER_BIT = 1u << 19;
    static constexpr double KICK_OFFSET = 0.015;
    static constexpr engine::Vector3 EJECT_PORT_LOCAL{0.028, 0.075, 0.03};
    static constexpr double DEFAULT_FIRE_INTERVAL_S = 0.45;
    static constexpr double DEFAULT_HAPTIC_STRENGTH = 0.6;
    static constexpr double KICK_DECAY = 0.35;
    static constexpr double STABILITY_TWO_HANDS = 0.6;
    static constexpr double STABILITY_RESTED = 0.25;
    static constexpr double REST_MAX_DIST = 0.25;
    static constexpr double REST_MAX_TILT_SIN = 0.48;
    static constexpr double SHOT_PULSE_S = 0.08;
    static constexpr double PREVIEW_LIFETIME_S = 1.2;
    static constexpr double WARM_UP_LIFETIME_S = 0.1;
    static constexpr uint64_t PELLET_SEED_BASE = 377073;
    static constexpr double REPORT_RETRY_S = 0.5;
    static constexpr double LAUNCHER_LABEL_S = 1.6;
    /// Two hands closer than this (squared) take the rear hand's forward as the barrel.
    static constexpr double MIN_HAND_GAP_SQ = 0.0025;
    /// A cooldown at most this counts as run out (the cooldown is summed from step times in double).
    static constexpr double COOLDOWN_EPSILON = 1e-9;
    /// Frames after `dropped` at which the release guard looks.
    static constexpr int RELEASE_GUARD_FRAMES = 2;
    static constexpr std::array<std::string_view, 3> LAUNCHER_AMMO_KINDS = {"he", "smoke", "blend"};
    static constexpr std::string_view NODE_AMMO_LABEL = "AmmoLabel";
    static constexpr std::string_view NODE_PREVIEW_LINE = "PreviewLine";
    static constexpr std::string_view NODE_LOCOMOTION = "Locomotion";
    /// The German name the label shows for a launcher kind (the kind itself when it has none).
    [[nodiscard]] static std::string_view launcher_ammo_name(std::string_view kind);
    /// Longest measured model length that counts as not measurable.
    static constexpr double MIN_MEASURABLE_LENGTH_M = 0.001;

    static constexpr std::string_view GROUP = "weapon_node";
    static constexpr std::string_view NODE_MODEL = "Model";
    static constexpr std::string_view NODE_OVERLAY = "AttachOverlay";
    static constexpr std::string_view NODE_MANUAL_ACTION = "ManualAction";
    static constexpr std::string_view NODE_UTILITY = "UtilityBehavior";
    static constexpr std::string_view NODE_ATTACH_GRAB = "AttachGrab";
    static constexpr std::string_view MARKER_MUZZLE = "Muzzle";
    static constexpr std::string_view MARKER_GRIP_REAR = "GripRear";
    static constexpr std::string_view MARKER_GRIP_FRONT = "GripFront";
    static constexpr std::string_view MARKER_SCOPE_EYE = "ScopeEye";
    static constexpr std::string_view MARKER_REST_POINT = "RestPoint";
    /// Node metadata of a preview line: such a node and its subtree are left out of the mesh extent.
    static constexpr std::string_view META_POINTS = "points";
    static constexpr std::string_view FALLBACK_PROFILE = "m40";
    static constexpr std::string_view FALLBACK_DISPLAY_NAME = "M40 Sniper";

    WeaponNode();
    explicit WeaponNode(std::string_view name);
    ~WeaponNode() override;

    /// A new, not yet built plain weapon node holding the registry's definition of `def_id`; null when the
    /// registry has none.
    [[nodiscard]] static std::unique_ptr<WeaponNode> create(std::string_view def_id);

    // --- Signals (their handlers, and `fire_gate`, may free the weapon) ---
    engine::Signal<const engine::Vector3&, const engine::Vector3&> fire_requested;  ///< origin, direction
    engine::Signal<> dropped;
    engine::Signal<int> state_changed;  ///< the new SlotState as a number
    engine::Signal<> attachments_changed;

    // --- Exported settings (the build from a definition overwrites the first three) ---
    bool two_hands_enabled = true;
    double fire_interval = DEFAULT_FIRE_INTERVAL_S;
    double haptic_strength = DEFAULT_HAPTIC_STRENGTH;
    bool local_preview = true;

    // --- Public fields ---
    SlotState slot_state = SlotState::IN_HAND;
    std::string current_slot_id;
    Grip grip_mode = Grip::NONE;
    bool rested = false;
    /// The kept selection, always in the catalog's difference form.
    AttachmentSelection attachments;
    /// The multipliers of the current build; none means every multiplier is 1.
    std::optional<AttachmentStats> attach_stats;
    /// While set and answering true, shots are blocked.
    std::function<bool()> fire_gate;
    /// Replaces the controllers' own button state for every button the weapon and its children read.
    std::function<bool(engine::Node* hand, std::string_view action)> hand_input;
    bool show_trajectory_line = false;
    std::string launcher_ammo = "he";
    /// Weapons that enter the tree while this is true get an attachments-by-hand child.
    static bool attach_grab_enabled;

    // Grip fields that other code reads by name.
    engine::ObjectRef<engine::Node3D> _trigger_hand;
    engine::ObjectRef<engine::Node3D> _support_hand;
    /// True while the scope image is rendered (the head camera near the scope's eye point); false for
    /// weapons without a scope.
    bool _scope_active = false;
    /// The scope's off-screen view "ScopeView" while it exists (weak: empty for a weapon without scope and
    /// after a teardown); it renders only while the scope is active.
    engine::ObjectRef<engine::SubViewport> _scope_viewport;
    std::string _trigger_anchor_name = std::string(MARKER_GRIP_REAR);
    std::string _support_anchor_name = std::string(MARKER_GRIP_FRONT);
    /// The body carrying the weapon on the ground, or empty.
    engine::ObjectRef<DroppedWeapon> dropped_body;

    // --- Set-up ---
    /// The owner's stored selection. Without a definition nothing happens; an empty selection (the factory
    /// parts) is taken as it is, for any weapon; a selection the catalog rejects
    /// warns "WeaponNode: ungültige Aufsätze für '<id>' ignoriert" and leaves `attachments` empty; otherwise
    /// `attachments` becomes its difference form. It shapes the model only before the first build.
    void set_attachments(const AttachmentSelection& selection);
    /// Builds model, markers and behaviours once (see the class comment); later calls do nothing until a
    /// live change of attachments.
    virtual void build_from_def();
    /// Rebuilds with a new selection while the weapon lives (attachments by hand). False, changing nothing,
    /// without definition, without catalog entry or for a selection the catalog rejects.
    bool apply_attachments_live(const AttachmentSelection& selection);
    /// Clears both hands and anchors, grip NONE, not rested; moves nothing and emits nothing.
    void detach();
    /// When two hands hold the weapon, forgets the support hand and goes back to one hand.
    void release_support();
    /// Takes the weapon into `controller`: built, trigger hand, one hand at `GripRear`, a child of the
    /// controller, 0.2 s grace, IN_HAND with `current_slot_id` "", and a report attempt even without change.
    /// The build, the move and `state_changed` call out: their handlers may free the weapon or the hand, and
    /// the attach stops there (the caller checks a weak handle).
    void attach(engine::Node3D* controller);
    /// ON_WALL for a "wall" slot, else IN_SLOT, with the slot's id; false for null.
    bool enter_slot(const WeaponSlot* slot);
    /// From IN_SLOT or ON_WALL: ON_GROUND without a body; otherwise nothing.
    void leave_slot();
    /// From IN_HAND: ON_GROUND, then a dropped-weapon body under the current parent (once); otherwise
    /// nothing.
    void mark_on_ground();

    // --- Firing ---
    /// The weapon id, or for a launcher with smoke or blend rounds the id, ":" and the kind.
    [[nodiscard]] std::string fire_profile_name() const;
    /// The next launcher kind ("he", "smoke", "blend", wrapping), shown on the label for 1.6 s with a pulse.
    void cycle_launcher_ammo();
    /// The rest probe: rested when a static body lies within 0.25 m below `RestPoint` and the barrel is
    /// within about 28.7° of level.
    void evaluate_rest();
    /// The aim stability factor: 0.6 with two hands, 0.25 rested, times the rig's stance factor, divided by
    /// the "steady" multiplier.
    [[nodiscard]] double stability() const;
    /// A preview line through the world points (nothing for fewer than two), freed after `lifetime`.
    void show_tracer(const std::vector<engine::Vector3>& points, double lifetime = PREVIEW_LIFETIME_S);
    /// One hidden 0.1 s preview line from 100 m below the origin straight down, and the casing pool warmed.
    void warm_up_shot();
    [[nodiscard]] const BallisticsProfile& ballistics() const { return ballistics_class(ballistics_id()); }
    [[nodiscard]] static const BallisticsProfile& ballistics_class(std::string_view ballistics_id)
    {
        return ballistics_for(ballistics_id);
    }
    /// {"muzzle_velocity", "drag_k", "zero_angle"} of the weapon's ballistics.
    [[nodiscard]] engine::Dictionary ballistics_constants() const;
    [[nodiscard]] CartridgeLibrary::Kind cartridge_kind() const
    {
        return CartridgeLibrary::kind_for(ballistics_id());
    }
    [[nodiscard]] CartridgeLibrary::Kind _cartridge_kind() const { return cartridge_kind(); }
    [[nodiscard]] engine::Vector3 _eject_port_local() const { return eject_port_local(); }

    // --- Hands ---
    /// The button `action` on `hand`: `hand_input` when set, else the controller's own state.
    [[nodiscard]] bool _pressed(const engine::Node* hand, std::string_view action) const;
    /// The first controller beside the trigger hand under the same parent, or null.
    [[nodiscard]] engine::XRController3D* _other_hand() const;
    /// Another member of "weapon_node" is held by `hand`.
    [[nodiscard]] bool _hand_holds_other_weapon(const engine::Node* hand) const;
    /// The pose formulas: the one-hand pose is the inverse of the held marker's local transform; the
    /// two-hand pose (relative to the rear hand R) aims the barrel from R to F, up from R's Y, each grip
    /// off its hand by half the gap difference.
    [[nodiscard]] static engine::Transform3D one_hand_local(const engine::Transform3D& marker_local);
    [[nodiscard]] static engine::Transform3D two_hand_local(const engine::Vector3& grip_rear_local,
                                                            const engine::Vector3& grip_front_local,
                                                            const engine::Transform3D& rear_hand_xf,
                                                            const engine::Transform3D& front_hand_xf);

    // --- WeaponGrip ---
    [[nodiscard]] int grip_state() const override { return static_cast<int>(grip_mode); }
    [[nodiscard]] engine::Node3D* grip_trigger_hand() const override { return _trigger_hand.get(); }
    [[nodiscard]] std::string grip_trigger_anchor_name() const override { return _trigger_anchor_name; }
    [[nodiscard]] engine::Node3D* grip_support_hand() const override { return _support_hand.get(); }
    [[nodiscard]] std::string grip_support_anchor_name() const override { return _support_anchor_name; }

    // --- Queries ---
    [[nodiscard]] bool is_built() const { return _built; }
    /// The child "ManualAction" of a reloadable weapon, or null.
    [[nodiscard]] ManualAction* manual_action() const;
    [[nodiscard]] const WeaponDef* weapon_def() const override { return _def.get(); }
    [[nodiscard]] const std::shared_ptr<const WeaponDef>& weapon_def_ptr() const { return _def; }
    void set_weapon_def(std::shared_ptr<const WeaponDef> def) { _def = std::move(def); }
    [[nodiscard]] std::string profile_name() const override;
    [[nodiscard]] std::string display_name() const;
    [[nodiscard]] std::string weapon_category() const;
    [[nodiscard]] bool is_utility() const;
    [[nodiscard]] bool is_held_by(const engine::Node* hand) const;
    /// The world transform of `Muzzle`, or the weapon's own when it has none.
    [[nodiscard]] engine::Transform3D muzzle_transform() const;
    /// The multiplier `key` of the current build, 1 when absent.
    [[nodiscard]] double attach_mult(std::string_view key) const;
    /// The kick travel, ballistics id, eject port and scope flag: the definition's, else the class's
    /// fallback.
    [[nodiscard]] double kick_offset() const;
    [[nodiscard]] std::string ballistics_id() const;
    [[nodiscard]] engine::Vector3 eject_port_local() const;
    /// Whether the build has a scope: an assembly's scope flag, else the definition's `scope`, else the
    /// fallback.
    [[nodiscard]] bool has_scope() const;
    /// Whether the model was assembled by the builder (and not loaded complete).
    [[nodiscard]] bool is_assembled() const { return _assembly.has_value(); }
    /// The scope view (see WeaponScope), null until a build with a scope made one; it stays for the
    /// weapon's life, built or torn down.
    [[nodiscard]] WeaponScope* scope_view() const { return _scope.get(); }
    /// The reflex glass of the current assembly or overlay, null without.
    [[nodiscard]] engine::MeshInstance3D* reflex_glass() const;
    /// How far the overlay moved `Muzzle` forward (0 without overlay).
    [[nodiscard]] double overlay_muzzle_shift() const { return _overlay_shift; }
    /// Whether the last live change has not been reported yet.
    [[nodiscard]] bool attachments_dirty() const { return _attachments_dirty; }
    /// The current push-back along +Z, the time to the next shot, the pellet previews drawn so far, the
    /// grace left after `attach`.
    [[nodiscard]] double kick() const { return _kick; }
    [[nodiscard]] double cooldown() const { return _cooldown; }
    [[nodiscard]] uint64_t shot_counter() const { return _shot_counter; }
    [[nodiscard]] double release_grace() const { return _grace; }
    /// The preview lines made so far that still exist.
    [[nodiscard]] std::vector<engine::Node3D*> preview_lines() const;

    /// The box around the corners of the local bounds of every visible mesh below `root`, carried by
    /// `frame` in place of the root's own transform and by each child's transform below it; nodes with the
    /// metadata "points" are skipped with their subtree, invisible mesh nodes contribute nothing (their
    /// children still do). A zero box at the origin without any mesh.
    [[nodiscard]] static engine::AABB mesh_extent(const engine::Node* root, const engine::Transform3D& frame);
    /// The turn of `model_rotation_deg`: (about Y) × (about X) × (about Z).
    [[nodiscard]] static engine::Basis model_rotation(const engine::Vector3& degrees);

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;
    void _physics_process(double delta) override;

    // Values of a weapon without definition.
    [[nodiscard]] virtual std::string _fallback_profile() const { return std::string(FALLBACK_PROFILE); }
    [[nodiscard]] virtual double _fallback_kick() const { return KICK_OFFSET; }
    [[nodiscard]] virtual engine::Vector3 _fallback_eject_port() const { return EJECT_PORT_LOCAL; }
    [[nodiscard]] virtual std::string _fallback_ballistics_id() const { return "m40"; }
    [[nodiscard]] virtual bool _fallback_has_scope() const { return true; }

    /// A fresh instance of a package model: the tree's resource cache while in a tree, else the builder's
    /// process cache; null (warned by the cache) when it does not load.
    [[nodiscard]] std::unique_ptr<engine::Node3D> _instance_model(std::string_view package_path) const;
    /// Adds a marker of that name at `offset` unless a direct child of that name exists; a required marker
    /// with a zero offset is not made and warns "WeaponNode: Marker '<name>' fehlt und die Def liefert
    /// keinen Offset".
    void _ensure_marker(std::string_view name, const engine::Vector3& offset, bool required);

private:
    /// What the weapon keeps of a build result (the root belongs to the tree).
    struct Assembly
    {
        bool has_scope = false;
        engine::Transform3D scope_eye;
        engine::ObjectRef<engine::MeshInstance3D> reflex_glass;
        std::string reflex_part;
        double muzzle_len = 0.0;
    };

    void _build_model();
    bool _build_assembly();
    void _build_complete_model();
    void _build_markers();
    void _aim_reflex_sight();
    void _build_overlay();
    void _build_utility_behavior();
    void _build_scope_view();
    void _remove_scope_view();
    void _add_manual_action();
    void _rebind_manual_action();
    void _add_attach_grab();
    void _free_preview_lines();
    void _free_child(std::string_view name);
    [[nodiscard]] bool _wants_modified_build() const;

    // Grip (weapon_node_grip.cpp)
    /// Sets and announces a changed slot state and reports it; false when a handler freed this weapon.
    bool _set_slot_state(SlotState state);
    void _update_support_grip();
    /// False when the weapon was let go this frame (the step ends).
    bool _release_check(double delta);
    /// False when a handler of the move into the new hand freed this weapon.
    bool _hand_over();
    void _update_pose();
    void _guard_release();
    void _become_dropped();
    void _pulse(double strength, double duration_s) const;
    [[nodiscard]] engine::Transform3D _marker_local(std::string_view name) const;

    // Firing and reports (weapon_node_fire.cpp)
    void _fire();
    [[nodiscard]] bool _gates_allow();
    void _local_preview(const engine::Vector3& origin, const engine::Vector3& dir);
    void _update_launcher(double delta);
    void _attempt_report();
    [[nodiscard]] CombatNet* _combat_net() const;

    std::shared_ptr<const WeaponDef> _def;
    bool _built = false;
    bool _entered_once = false;
    bool _attachments_dirty = false;
    std::optional<Assembly> _assembly;
    std::optional<Assembly> _overlay;
    double _overlay_shift = 0.0;
    std::unique_ptr<WeaponScope> _scope;

    // Grip state
    engine::Transform3D _trigger_anchor_xf;
    engine::Transform3D _support_anchor_xf;
    double _grace = 0.0;
    /// The frame at which the release guard looks; 0 while none waits.
    uint64_t _guard_frame = 0;

    // Firing state
    bool _trigger_prev = false;
    double _cooldown = 0.0;
    double _kick = 0.0;
    uint64_t _shot_counter = 0;
    std::vector<engine::ObjectRef<engine::Node3D>> _preview_lines;
    bool _launcher_prev = false;
    engine::ObjectRef<engine::Label3D> _ammo_label;
    double _label_left = 0.0;

    // Report state
    std::string _last_key;
    int _last_token = 0;
    double _retry_left = 0.0;
    int _attach_token = -1;
};

}  // namespace game
