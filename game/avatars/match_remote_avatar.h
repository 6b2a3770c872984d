// MatchRemoteAvatar: the visible body of one other human player, with walking legs, name plate, team tint
// and the ragdoll fall on death.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/transform3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/node_3d.h"
#include "engine/scene/skeleton_3d.h"
#include "game/avatars/ragdoll_helper.h"
#include "game/player/local_store.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Label3D;
}  // namespace engine

namespace game {

class CombatNet;
class PlayerBody;

/// The avatar of one remote human player (bots specialise it): a 3D node at the player's world position
/// under the manager, which sits at the world origin. It owns the remote `PlayerBody` "Body" (the soldier)
/// and feeds it every frame, either the relayed pose unchanged (`set_pose`) or, while none has arrived, a
/// synthetic pose from the listed head positions (`set_state`): a gliding position, a yaw from the
/// direction of motion and hands at hip height. Once a relayed pose arrived, listed positions only keep the
/// avatar fresh.
///
/// Legs: at the end of each frame, after the body posed the skeleton, the six leg bones get the rotations
/// of the body's stopped clip player's walk or run clip at a tempo matched to the measured ground speed,
/// cross-faded on a clip change; no other bone is written. The soldier rig (bone "Hips") has no idle clip:
/// standing still leaves the body's own leg pose.
///
/// Death: the kill feed naming `peer_id` freezes the avatar and its body; 0.4 s later the `RagdollHelper`
/// "HumanRagdoll" falls along the logged shot that passed nearest the chest. An update more than 1.5 m
/// from the death spot revives it; nearer ones only keep it fresh.
class MatchRemoteAvatar : public engine::Node3D
{
public:
    static constexpr double LERP_TIME_S = 0.2;
    static constexpr double MOVE_YAW_MIN_M = 0.05;
    static constexpr double HIP_RATIO = 0.53;
    static constexpr double HIP_MIN = 0.3;
    static constexpr double HAND_OFFSET_X = 0.28;
    static constexpr double NAME_TAG_DISTANCE = 12.0;
    static constexpr double NAME_TAG_HEIGHT = 0.4;
    static constexpr int NAME_TAG_FONT_SIZE = 48;
    /// Names come from the server: the plate shows them printable only, cut to this many code points (the
    /// nickname rule's length, as the kill feed shows them).
    static constexpr size_t MAX_NAME_CHARS = LocalStore::NICKNAME_MAX_CHARS;
    static constexpr double NAME_TAG_PIXEL_SIZE = 0.002;
    static constexpr std::string_view CLIP_IDLE = "Idle";
    static constexpr std::string_view CLIP_WALK = "Walk";
    static constexpr std::string_view CLIP_JOG = "Jog_Fwd";
    static constexpr double IDLE_MAX_SPEED = 0.15;
    static constexpr double WALK_MAX_SPEED = 1.6;
    static constexpr double WALK_NATURAL_MPS = 0.979;
    static constexpr double JOG_NATURAL_MPS = 2.62;
    static constexpr double BLEND_TIME_S = 0.25;
    static constexpr double SPEED_SMOOTH = 6.0;
    static constexpr int64_t SPEED_STALE_MS = 600;
    static constexpr double SOLDIER_WALK_MPS = 1.4;
    static constexpr double SOLDIER_RUN_MPS = 3.2;
    static constexpr double HUMAN_RAGDOLL_DELAY_S = 0.4;
    static constexpr size_t HUMAN_SHOT_LOG_MAX = 16;
    static constexpr double HUMAN_CHEST_DROP_M = 0.4;
    static constexpr double HUMAN_RESPAWN_JUMP_M = 1.5;
    static constexpr std::string_view BODY_NAME = "Body";
    static constexpr std::string_view LABEL_NAME = "NamePlate";
    static constexpr std::string_view RAGDOLL_NAME = "HumanRagdoll";
    static constexpr std::string_view RAGDOLL_DELAY_NAME = "HumanRagdollDelay";
    static constexpr std::string_view COMBAT_RETRY_NAME = "CombatRetry";

    /// A leg rig: its six leg bones (thigh, shin, foot; left then right), clips and natural speeds.
    struct LegRig
    {
        std::array<std::string_view, 6> bones;
        std::string_view idle;
        std::string_view walk;
        std::string_view jog;
        double walk_mps = 0.0;
        double jog_mps = 0.0;
    };
    static constexpr LegRig DEFAULT_RIG{{"thigh_l", "calf_l", "foot_l", "thigh_r", "calf_r", "foot_r"},
                                        CLIP_IDLE,
                                        CLIP_WALK,
                                        CLIP_JOG,
                                        WALK_NATURAL_MPS,
                                        JOG_NATURAL_MPS};
    static constexpr LegRig SOLDIER_RIG{
        {"LeftUpLeg", "LeftLeg", "LeftFoot", "RightUpLeg", "RightLeg", "RightFoot"},
        "",
        "walk",
        "run",
        SOLDIER_WALK_MPS,
        SOLDIER_RUN_MPS};
    struct ClipPick
    {
        std::string_view clip;
        double tempo = 1.0;
    };
    /// The clip and tempo for a displayed ground speed.
    [[nodiscard]] static ClipPick pick_clip(const LegRig& rig, double speed);

    MatchRemoteAvatar();
    explicit MatchRemoteAvatar(std::string_view name);

    // Set by the manager before the avatar enters the tree.
    int64_t peer_id = 0;
    int64_t last_seen_ms = 0;
    /// The combat node to listen to; looked up under the root while unset.
    engine::ObjectRef<CombatNet> combat;

    [[nodiscard]] const std::string& display_name() const { return _display_name; }
    /// Also the plate's text; kept printable and cut to MAX_NAME_CHARS code points.
    void set_display_name(std::string_view name);
    /// "A", "B" or "" (none learned yet).
    [[nodiscard]] const std::string& team() const { return _team; }
    /// Stores the normalised team and tints body and plate with its colour as the viewer sees it now (""
    /// keeps an earlier body tint and turns the plate white).
    void set_team(std::string_view team);

    /// A listed head position at clock reading `now_ms`.
    virtual void set_state(const engine::Vector3& pos, int64_t now_ms);
    /// A relayed pose frame at clock reading `now_ms`.
    virtual void set_pose(const engine::Transform3D& head, const engine::Transform3D& left,
                          const engine::Transform3D& right, int64_t now_ms);
    [[nodiscard]] bool has_real_pose() const { return _has_real_pose; }

    // --- Inspection (tests, diagnostics) ---
    [[nodiscard]] PlayerBody* body() const;
    [[nodiscard]] engine::Label3D* label() const;
    [[nodiscard]] engine::Skeleton3D* skeleton() const { return _skel.get(); }
    [[nodiscard]] const LegRig& leg_rig() const { return _rig; }
    [[nodiscard]] std::vector<std::string> leg_clips() const;
    [[nodiscard]] const std::map<std::string, int>& leg_bone_index() const { return _leg_bone_idx; }
    [[nodiscard]] const std::string& leg_clip() const { return _leg_clip; }
    [[nodiscard]] double leg_time() const { return _leg_time; }
    [[nodiscard]] double leg_speed() const { return _leg_speed; }
    [[nodiscard]] double head_yaw() const { return _head_yaw; }
    [[nodiscard]] bool is_dead() const { return _human_dead; }
    [[nodiscard]] const std::string& kill_zone() const { return _human_kill_zone; }
    [[nodiscard]] bool ragdoll_pending() const { return _human_ragdoll_timer.get() != nullptr; }
    [[nodiscard]] RagdollHelper* ragdoll() const { return _human_ragdoll.get(); }
    [[nodiscard]] const PickedShot& last_shot() const { return _human_last_shot; }
    [[nodiscard]] const std::vector<LoggedShot>& shot_log() const { return _human_shot_log; }
    /// Takes a speed sample (public for the table tests).
    void measure_speed(const engine::Vector3& pos, int64_t now_ms);
    /// Writes the current leg clip's rotations now (the end-of-frame write, for tests).
    void apply_leg_clip();

protected:
    void _ready() override;
    void _process(double delta) override;
    void _physics_process(double delta) override;
    /// Tints the body with a team colour (the player body's skin here; bots tint their own model).
    virtual void _tint_body(const engine::Color& color);

    // Shared with the bot, which brings its own body.
    void _init_leg_loops();
    void _update_leg_loops(double delta);
    [[nodiscard]] std::map<std::string, engine::Quaternion> _sample_legs(const std::string& clip,
                                                                         double time) const;
    [[nodiscard]] std::map<std::string, engine::Quaternion> _current_leg_quats() const;
    void _update_label(const engine::Vector3& anchor);
    void _human_wire_combat();
    void _human_on_shot_fired(int64_t shooter_id, const engine::Vector3& origin,
                              const engine::PackedVector3Array& trajectory);
    void _human_on_kill_feed(int64_t killer_id, int64_t victim_id, const std::string& zone, double distance_m,
                             const std::string& weapon);
    void _human_enter_death(const std::string& zone);
    void _human_activate_ragdoll();
    void _human_teardown_ragdoll();
    void _human_exit_death();
    void _set_updating(bool on);
    [[nodiscard]] int64_t _now_ms() const;
    [[nodiscard]] engine::Color _tint_color() const;

    std::string _display_name;
    std::string _team;

    engine::Vector3 _pos;
    engine::Vector3 _target;
    double _head_yaw = 0.0;
    bool _has_pose = false;
    bool _has_real_pose = false;
    engine::Transform3D _pose_head;
    engine::Transform3D _pose_left;
    engine::Transform3D _pose_right;
    engine::NodeRef _body;
    engine::NodeRef _label;
    engine::ObjectRef<engine::Skeleton3D> _skel;
    engine::ObjectRef<engine::ClipPlayer> _anim;

    LegRig _rig = DEFAULT_RIG;
    /// Clip name → leg bone → rotation track index (clips covering all six bones only).
    std::map<std::string, std::map<std::string, int>> _leg_tracks;
    std::map<std::string, int> _leg_bone_idx;
    double _leg_time = 0.0;
    std::string _leg_clip;
    double _leg_speed = 0.0;
    double _leg_display = 0.0;
    std::map<std::string, engine::Quaternion> _blend_from;
    double _blend_t = 1.0;
    engine::Vector3 _last_net_pos;
    int64_t _last_net_ms = 0;
    bool _leg_pending = false;

    bool _human_dead = false;
    engine::Vector3 _human_death_pos;
    std::string _human_kill_zone;
    std::vector<LoggedShot> _human_shot_log;
    PickedShot _human_last_shot;
    engine::NodeRef _human_ragdoll_timer;
    engine::ObjectRef<RagdollHelper> _human_ragdoll;
    bool _human_wired = false;
    engine::NodeRef _human_retry_timer;
    int _twist_steps = -1;  ///< physics steps until the late head twist, -1 for none
    engine::Vector3 _twist_dir;
};

}  // namespace game
