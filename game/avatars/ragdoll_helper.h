// RagdollHelper: the physical ragdoll of a dead remote avatar, and the picker of the shot that killed it.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class RagdollBodies;
class RigidBody;
class Skeleton3D;
class StaticBody;
}  // namespace engine

namespace game {

/// One entry of an avatar's log of recent server shots: the shot's origin, its trajectory points in flight
/// order and the millisecond tick count at receipt.
struct LoggedShot
{
    engine::Vector3 origin;
    std::vector<engine::Vector3> traj;
    int64_t ms = 0;
};

/// The shot `pick_shot` chose; `valid` false is the empty record.
struct PickedShot
{
    bool valid = false;
    engine::Vector3 origin;
    engine::Vector3 dir;  ///< unit direction of the segment that passed the victim
    int64_t ms = 0;
    double miss_m = 0.0;  ///< metres from the victim point to that segment
};

/// A child node of a dead avatar (one instance per death) that turns its skeleton into a ragdoll on the
/// physics library: a `RagdollBodies` "RagdollSim" under the skeleton with one capsule body "PB_<bone>" per
/// listed bone that exists, each joined by a cone joint to the body of its nearest bodied ancestor, and its
/// own floor "RagdollFloor". Bodies sit on RAGDOLL_LAYER and meet the static world (1) and every ragdoll
/// floor (64), not each other, so corpses near each other share their floors. The simulator and the floor
/// are top-level: an avatar that moves or turns after its death does not drag its corpse along. Each 60 Hz
/// step writes the bodies back as the bones' global poses; the corpse freezes once still (at the earliest
/// 0.5 s after activation), after 4 s at the latest, and at once beyond 150 m from the camera.
///
/// Calling order: add as the avatar's child, `setup`, `pick_shot` over the avatar's log, `activate`, zero or
/// more `twist_head`; on revival `teardown`, then free the node. Never reparent a live ragdoll: a body that
/// leaves the tree loses its joints.
class RagdollHelper : public engine::Node3D
{
public:
    static constexpr std::string_view HEAD_BONE = "Head";
    static constexpr std::string_view CHEST_BONE = "spine_02";
    static constexpr std::string_view SOLDIER_CHEST_BONE = "Spine01";
    static constexpr uint32_t RAGDOLL_LAYER = 16;
    static constexpr uint32_t RAGDOLL_FLOOR_LAYER = 64;
    static constexpr uint32_t WORLD_LAYER = 1;
    static constexpr double IMPULSE_CHEST_NS = 3.0;
    static constexpr double IMPULSE_HEAD_NS = 2.0;
    static constexpr double MAX_SHOT_MISS_M = 2.5;
    static constexpr int64_t SHOT_FRESH_MS = 1200;
    static constexpr double SETTLE_TIMEOUT_S = 4.0;
    static constexpr double MIN_FREEZE_AGE_S = 0.5;
    static constexpr double STILL_MOVE_EPS_M = 0.01;
    static constexpr double PROBE_WINDOW_S = 0.25;
    static constexpr double FAR_CULL_DISTANCE_M = 150.0;
    static constexpr double ROOT_CAPSULE_HEIGHT_M = 0.25;
    static constexpr double GROUND_SIZE_M = 40.0;
    static constexpr double GROUND_THICKNESS_M = 0.2;
    static constexpr double GROUND_PAD_M = 0.05;
    /// Damping as rates per second; the bodies get the share lost per second, 1 - e^(-rate).
    static constexpr double LINEAR_DAMP_RATE = 0.6;
    static constexpr double ANGULAR_DAMP_RATE = 1.2;
    static constexpr double HEAD_TWIST_OFFSET_M = 0.12;
    static constexpr std::string_view SIM_NAME = "RagdollSim";
    static constexpr std::string_view FLOOR_NAME = "RagdollFloor";
    static constexpr std::string_view BODY_PREFIX = "PB_";

    /// The default bone naming and the soldier naming (chosen when the skeleton has "Hips"), parents first.
    static constexpr std::array<std::string_view, 14> BONE_NAMES = {
        "pelvis",     "spine_01",   "spine_02",   "spine_03", "neck_01", "Head",    "upperarm_l",
        "lowerarm_l", "upperarm_r", "lowerarm_r", "thigh_l",  "calf_l",  "thigh_r", "calf_r"};
    static constexpr std::array<std::string_view, 14> SOLDIER_BONE_NAMES = {
        "Hips",        "Spine02",  "Spine01",      "Spine",     "neck",    "Head",       "LeftArm",
        "LeftForeArm", "RightArm", "RightForeArm", "LeftUpLeg", "LeftLeg", "RightUpLeg", "RightLeg"};

    explicit RagdollHelper(std::string_view name = "Ragdoll");

    /// Capsule radius of a bone: "Head" 0.11 m; names beginning "spine" / "Spine", "pelvis" and "Hips"
    /// 0.13 m; every other 0.07 m.
    [[nodiscard]] static double bone_radius(std::string_view bone);
    /// The logged shot whose path passes nearest `victim_pos` (within MAX_SHOT_MISS_M, at most
    /// SHOT_FRESH_MS old at `now_ms`); ties keep the older shot and the earlier segment.
    [[nodiscard]] static PickedShot pick_shot(const std::vector<LoggedShot>& shots,
                                              const engine::Vector3& victim_pos, int64_t now_ms);

    /// Builds the bodies and the floor at the skeleton's current pose without starting them. False for no
    /// skeleton or fewer than 4 listed bones (warned). Call after this node is in the tree.
    bool setup(engine::Skeleton3D* skel);
    /// Starts the fall along the shot's `dir` ((0, 0, -1) for the empty record); zone "head" twists the
    /// head too. False without bones or when already active.
    bool activate(const PickedShot& shot, std::string_view zone = "chest");
    /// Rolls the head about the shot's axis (nothing without a head body or when inactive).
    void twist_head(const engine::Vector3& shot_dir);
    /// Stops every body and puts it to sleep; nothing when frozen or inactive.
    void freeze();
    [[nodiscard]] bool is_settled() const;
    /// Undoes everything: bones back to rest, animators restored, the simulator stopped and freed.
    void teardown();
    /// Largest displacement of any bone body from where it was at activation; fixed at physics frame 36.
    [[nodiscard]] double moved_m() const;

    engine::ObjectRef<engine::Skeleton3D> skeleton;
    engine::ObjectRef<engine::RagdollBodies> simulator;
    /// Bone name and its body, in list order; emptied by teardown.
    std::vector<std::pair<std::string, engine::ObjectRef<engine::RigidBody>>> bones;
    bool active = false;
    bool frozen = false;

    /// The body of a bone, or null.
    [[nodiscard]] engine::RigidBody* bone_body(std::string_view bone) const;
    [[nodiscard]] engine::StaticBody* floor() const;

protected:
    void _physics_process(double delta) override;

private:
    struct StoppedAnimator
    {
        engine::NodeRef node;
        bool graph = false;
        std::string clip;
        double position = 0.0;
        double speed_scale = 1.0;
        bool playing = false;
    };

    void _stop_animators();
    void _restore_animators();
    void _write_poses();
    [[nodiscard]] double _current_moved() const;
    [[nodiscard]] std::vector<engine::Vector3> _body_positions() const;

    std::vector<int> _bone_index;  ///< per entry of `bones`, its skeleton index
    engine::NodeRef _floor;
    std::string _chest_bone;
    double _settle_s = 0.0;
    double _age_s = 0.0;
    double _probe_s = 0.0;
    std::vector<engine::Vector3> _probe_ref;
    double _last_probe_delta = 1.0;
    std::vector<StoppedAnimator> _stopped;
    int _diag_frame = 0;
    std::vector<engine::Vector3> _start_pos;
    double _fixed_moved = -1.0;
};

}  // namespace game
