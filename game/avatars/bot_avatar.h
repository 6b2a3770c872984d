// BotAvatar: the avatar of one server bot (negative peer id): the skinned bot model with a rifle in its
// right hand, an animation graph built at run time (speed blend of idle, walk and jog, an engage loop,
// one-shots and a held death), the relayed movement state, death with a ragdoll and revival with a fade.
#pragma once

#include "engine/core/object.h"
#include "engine/math/basis.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/avatars/match_remote_avatar.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class AnimationGraph;
class StateMachineGraphNode;
class Timer;
class Tween;
struct StateTransition;
}  // namespace engine

namespace game {

class MatchNet;

/// A server bot as the client shows it. The manager creates it for every negative peer id and feeds it
/// voice positions (`set_state`) and relayed poses (`set_pose`); the bot itself listens to `MatchNet` for
/// its relayed movement state and to `CombatNet` for shots and its kill feed, filtering by `peer_id`.
///
/// Node layout under the avatar node (the head anchor): "Body", the model 1.65 m below, with "RifleMount"
/// (following `hand_r`) and "Rifle" in its skeleton and the graph "AnimTree"; the name plate; later the
/// one-shot timer "RagdollDelay" and the ragdoll "Ragdoll".
///
/// Until the first relayed state the movement state is inferred from the speed of the positions; from then
/// on the server decides for good. State 4 plays the held death clip and, 0.4 s later, drops the ragdoll
/// along the logged shot that passed the chest; any other state revives: the body fades out in place,
/// jumps to the latest position and fades in there.
class BotAvatar : public MatchRemoteAvatar
{
public:
    // --- Model and animation ---
    static constexpr std::string_view MODEL_SCENE = "assets/avatars/orvandel_ual/ual1_standard.glb";
    static constexpr std::string_view RIFLE_SCENE = "assets/weapons/m40_rifle.glb";
    static constexpr double MODEL_Y_OFFSET = -1.65;
    static constexpr engine::Vector3 MODEL_FORWARD_LOCAL{0.0, 0.0, 1.0};
    static constexpr double MODEL_YAW_OFFSET = 3.14159265358979323846;
    static constexpr std::string_view RIFLE_HAND_BONE = "hand_r";
    /// The finger bone the grip is measured towards (the root of the middle finger).
    static constexpr std::string_view RIFLE_FINGER_BONE = "middle_01_r";
    /// The grip sits this share of the way from the wrist to the middle finger's root, in the palm.
    static constexpr double RIFLE_GRIP_SHARE = 0.55;
    static constexpr double RIFLE_SCALE = 1.0;
    static constexpr double TINT_STRENGTH = 0.55;
    static constexpr std::string_view CLIP_ENGAGE = "Rifle_Idle";
    static constexpr std::string_view CLIP_ENGAGE_FALLBACK = "Pistol_Idle";
    static constexpr std::string_view CLIP_SHOOT = "Rifle_Fire";
    static constexpr std::string_view CLIP_SHOOT_FALLBACK = "Pistol_Shoot";
    static constexpr std::string_view CLIP_DEATH = "Death01";
    static constexpr std::string_view CLIP_HIT_CHEST = "Hit_Chest";
    static constexpr std::string_view CLIP_HIT_HEAD = "Hit_Head";
    static constexpr std::string_view SM_MOTION = "Motion";
    static constexpr std::string_view SM_ENGAGE = "Engage";
    static constexpr std::string_view SM_SHOOT = "Shoot";
    static constexpr std::string_view SM_HIT_CHEST = "Hit_Chest";
    static constexpr std::string_view SM_HIT_HEAD = "Hit_Head";
    static constexpr std::string_view SM_DEATH = "Death";
    static constexpr double CROSSFADE_S = 0.2;
    static constexpr double BLEND_IDLE_MPS = 0.0;
    static constexpr double BLEND_WALK_MPS = WALK_NATURAL_MPS;
    static constexpr double BLEND_JOG_MPS = JOG_NATURAL_MPS;
    static constexpr double BLEND_MAX_MPS = 4.0;
    static constexpr double BLEND_SMOOTH_S = 0.25;
    static constexpr double WALK_STEP_M = 0.95;
    static constexpr double JOG_STEP_M = 0.85;
    static constexpr double CADENCE_MIN = 1.0;
    static constexpr double CADENCE_MAX = 4.5;
    static constexpr double FOOT_SYNC_MIN = 0.6;
    static constexpr double FOOT_SYNC_MAX = 2.0;
    static constexpr double PARAM_EPSILON = 0.0005;
    static constexpr std::string_view P_BLEND = "Motion/Speed/blend_position";
    static constexpr std::string_view P_WALK_SCALE = "Motion/Speed/Walk/WalkTs/scale";
    static constexpr std::string_view P_JOG_SCALE = "Motion/Speed/Jog/JogTs/scale";
    static constexpr std::string_view TREE_NAME = "AnimTree";
    static constexpr std::string_view RIFLE_MOUNT_NAME = "RifleMount";
    static constexpr std::string_view RIFLE_NAME = "Rifle";

    // --- Server state ---
    static constexpr int STATE_IDLE = 0;
    static constexpr int STATE_WALK = 1;
    static constexpr int STATE_JOG = 2;
    static constexpr int STATE_ENGAGE = 3;
    static constexpr int STATE_DEAD = 4;
    static constexpr double IDLE_SPEED_MAX_MPS = 0.3;
    static constexpr double WALK_SPEED_MAX_MPS = 2.6;
    static constexpr double RAGDOLL_DELAY_S = 0.4;
    static constexpr double RAGDOLL_CHEST_DROP_M = 0.65;
    static constexpr size_t SHOT_LOG_MAX = 16;
    static constexpr double RESPAWN_FADE_S = 0.25;
    static constexpr double WIRE_RETRY_S = 1.0;
    static constexpr double DIAG_SPEED_STEP = 0.25;
    static constexpr std::string_view BOT_RAGDOLL_NAME = "Ragdoll";
    static constexpr std::string_view BOT_RAGDOLL_DELAY_NAME = "RagdollDelay";
    static constexpr std::string_view WIRE_RETRY_NAME = "WireRetry";

    BotAvatar();
    explicit BotAvatar(std::string_view name);
    ~BotAvatar() override;

    /// -1 until the bot enters the tree, then the last applied code (any integer).
    int state = -1;
    double speed_mps = 0.0;
    engine::ObjectRef<MatchNet> net;
    engine::ObjectRef<CombatNet> combat_net;

    void set_state(const engine::Vector3& pos, int64_t now_ms) override;
    void set_pose(const engine::Transform3D& head, const engine::Transform3D& left,
                  const engine::Transform3D& right, int64_t now_ms) override;

    /// Applies a movement state; a negative speed keeps `speed_mps`.
    void apply_state(int new_state, double new_speed_mps = -1.0);
    /// A relayed state: applies it and makes the bot server-authoritative for good.
    void apply_server_state(int s, double speed_mps_wire);

    /// A one-shot over the current loop: "Hit_Chest", "Hit_Head", "Death01" or the shoot clip in use. False
    /// without a graph, while dead, for any other clip or when the model lacks its state.
    bool play_one_shot(std::string_view clip);
    bool play_shoot();
    bool play_hit(std::string_view zone = "chest");
    [[nodiscard]] bool has_engage_state() const;
    /// The avatar node's world +Z without its vertical part: where the model looks.
    [[nodiscard]] engine::Vector3 model_forward() const;

    // --- Gait ---
    [[nodiscard]] double gait_cadence_for(int s, double mps) const;
    [[nodiscard]] double gait_scale_for(int s, double mps) const;
    [[nodiscard]] double step_length_for(int s, double mps) const;

    // --- Inspection (tests, diagnostics) ---
    [[nodiscard]] std::string tree_state() const;
    [[nodiscard]] std::string current_clip() const;
    [[nodiscard]] double clip_time() const;
    [[nodiscard]] bool anim_running() const;
    [[nodiscard]] double foot_sync_scale() const;
    [[nodiscard]] double current_cadence() const;
    [[nodiscard]] engine::AnimationGraph* anim_tree() const;
    [[nodiscard]] engine::StateMachineGraphNode* playback() const;
    [[nodiscard]] engine::Node3D* model() const;
    [[nodiscard]] engine::MeshInstance3D* skin() const { return _skin.get(); }
    [[nodiscard]] const std::string& loop_clip() const { return _cur_clip; }
    [[nodiscard]] double blend_target() const { return _blend_target; }
    [[nodiscard]] double blend_current() const { return _blend_cur; }
    [[nodiscard]] bool is_bot_dead() const { return _dead; }
    [[nodiscard]] bool server_authoritative() const { return _server_authoritative; }
    [[nodiscard]] bool respawn_frozen() const { return _respawn_freeze; }
    [[nodiscard]] bool ragdoll_delay_pending() const { return _ragdoll_timer.get() != nullptr; }
    [[nodiscard]] RagdollHelper* bot_ragdoll() const { return _ragdoll.get(); }
    [[nodiscard]] const std::string& bot_kill_zone() const { return _kill_zone; }
    [[nodiscard]] const PickedShot& bot_last_shot() const { return _last_shot; }
    [[nodiscard]] const std::vector<LoggedShot>& bot_shot_log() const { return _shot_log; }
    [[nodiscard]] bool wired() const { return _wired; }
    /// The rifle's orientation on the hand for this model (barrel along the hand toward the fingers).
    [[nodiscard]] static engine::Basis rifle_basis();

protected:
    void _ready() override;
    void _process(double delta) override;
    void _tint_body(const engine::Color& color) override;

private:
    void _build_model();
    void _build_rifle();
    void _build_tree();
    void _set_state_animation(int s, double mps);
    [[nodiscard]] std::string_view _home() const;
    [[nodiscard]] bool _one_shot_running() const;
    void _point_returns_home();
    void _write_params(bool force);
    void _smooth_blend(double delta);
    [[nodiscard]] double _clip_length(std::string_view clip) const;
    [[nodiscard]] std::string _shoot_clip() const;
    [[nodiscard]] std::string _engage_clip() const;

    void _wire_events();
    void _track_velocity(const engine::Vector3& pos, int64_t now_ms);
    void _on_net_pose(int64_t sender_peer, const engine::Transform3D& head, const engine::Transform3D& left,
                      const engine::Transform3D& right, int64_t s, double speed);
    void _on_shot_fired(int64_t shooter_id, const engine::Vector3& origin,
                        const engine::PackedVector3Array& trajectory);
    void _on_kill_feed(int64_t killer_id, int64_t victim_id, const std::string& zone, double distance_m,
                       const std::string& weapon);
    void _enter_death();
    void _activate_ragdoll();
    void _exit_death();
    void _snap_respawn();
    void _collect_fade_meshes();
    void _set_model_alpha(double alpha);
    void _make_private(engine::MeshInstance3D* mesh);

    engine::NodeRef _model;
    engine::ObjectRef<engine::Skeleton3D> _skeleton;
    engine::ObjectRef<engine::MeshInstance3D> _skin;
    engine::NodeRef _tree;
    /// State name → clip, in the order Engage, Shoot, Hit_Chest, Hit_Head, Death.
    std::vector<std::pair<std::string, std::string>> _sm_states;
    struct ShotReturn
    {
        std::string state;
        std::shared_ptr<engine::StateTransition> to_motion;
        std::shared_ptr<engine::StateTransition> to_engage;
    };
    std::vector<ShotReturn> _shot_return;
    std::string _cur_clip;
    double _blend_cur = 0.0;
    double _blend_target = 0.0;
    double _walk_scale_cur = 1.0;
    double _walk_scale_target = 1.0;
    double _jog_scale_cur = 1.0;
    double _jog_scale_target = 1.0;
    /// Per mesh, the base albedo of each surface, captured when its materials were copied.
    std::map<const engine::MeshInstance3D*, std::vector<engine::Color>> _instanced_bases;

    bool _server_authoritative = false;
    engine::Vector3 _prev_target;
    int64_t _prev_target_ms = -1;
    bool _dead = false;
    engine::NodeRef _ragdoll_timer;
    engine::ObjectRef<RagdollHelper> _ragdoll;
    std::vector<LoggedShot> _shot_log;
    PickedShot _last_shot;
    std::string _kill_zone;
    bool _respawn_freeze = false;
    engine::ObjectRef<engine::Tween> _respawn_tween;
    std::vector<engine::ObjectRef<engine::MeshInstance3D>> _fade_meshes;
    bool _fade_collected = false;
    bool _wired = false;
    engine::NodeRef _wire_timer;
    int _diag_state = -2;
    double _diag_speed = -1.0;
    bool _updating = false;
};

}  // namespace game
