// MatchRemoteAvatar: placement, the synthetic pose, legs, name plate, tint, the shot log and death.
#include "game/avatars/match_remote_avatar.h"

#include "engine/core/peer_text.h"
#include "engine/core/scene_tree.h"
#include "engine/core/timer.h"
#include "engine/math/math_funcs.h"
#include "engine/scene/animation_clip.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/scene/viewport.h"
#include "game/effects/shot_visuals.h"
#include "game/match/match_team.h"
#include "game/net/combat_net.h"
#include "game/player/player_body.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

using engine::Basis;
using engine::Quaternion;
using engine::Transform3D;
using engine::Vector3;

// Turns network updates for one remote player into a moving body. set_state and set_pose store
// positions, poses and clock stamps; _process later reads them to pose the body, move the node and
// its plate, and advance the leg clip, whose rotations are written in a deferred call. _ready has
// to build body and leg tables before any of that shows. Combat signals fill a shot log and report
// the kill, which stops processing and, after a timer, hands the skeleton to a RagdollHelper.
// _human_dead gates both update methods until one of them sees a jump away from the death spot and
// undoes it all through _human_exit_death.
template <class T>
T* first_of_kind(engine::Node* node)
{
    // Depth first in child order: a child is tested before its own subtree, and the node passed in
    // is not tested itself.
    for (const auto& child : node->children())
    {
        if (auto* hit = dynamic_cast<T*>(child.get()))
        {
            return hit;
        }
        if (T* below = first_of_kind<T>(child.get()))
        {
            return below;
        }
    }
    return nullptr;
}

double horizontal_distance(const Vector3& a, const Vector3& b)
{
    // Height is left out, so a head that crouches, bobs or jumps adds nothing to the walking
    // speed.
    return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace

MatchRemoteAvatar::MatchRemoteAvatar()
    : MatchRemoteAvatar("MatchRemoteAvatar")
{
}

MatchRemoteAvatar::MatchRemoteAvatar(std::string_view name)
    : engine::Node3D(name)
{
}

MatchRemoteAvatar::ClipPick MatchRemoteAvatar::pick_clip(const LegRig& rig, double speed)
{
    // Tempo is the shown speed over the clip's own speed, which keeps the feet in step with the
    // ground. With the soldier rig, 0.7 m/s gives the walk at 0.5 and 2.4 m/s the run at 0.75. The
    // limits belong to the faster clip: exactly 1.6 m/s already runs.
    if (speed < IDLE_MAX_SPEED)
    {
        return {rig.idle, 1.0};
    }
    if (speed < WALK_MAX_SPEED)
    {
        return {rig.walk, speed / rig.walk_mps};
    }
    return {rig.jog, speed / rig.jog_mps};
}

PlayerBody* MatchRemoteAvatar::body() const
{
    // Null before the body exists and also when _body holds a node of another type, so callers
    // have to test the result.
    return dynamic_cast<PlayerBody*>(_body.get());
}

engine::Label3D* MatchRemoteAvatar::label() const
{
    return dynamic_cast<engine::Label3D*>(_label.get());
}

int64_t MatchRemoteAvatar::_now_ms() const
{
    const engine::SceneTree* tree = get_tree();
    // Reads 0 outside the tree. The update methods get their stamps from the caller, and those
    // must come from this same clock, because _update_leg_loops subtracts one from the other.
    return tree != nullptr ? static_cast<int64_t>(tree->clock().ticks_msec()) : 0;
}

engine::Color MatchRemoteAvatar::_tint_color() const
{
    return MatchTeam::avatar_color(_team);
}

void MatchRemoteAvatar::set_display_name(std::string_view name)
{
    // Stored even while there is no plate yet; _ready copies the stored name into the plate it
    // creates.
    _display_name = engine::display_peer_text(name, MAX_NAME_CHARS);
    if (engine::Label3D* plate = label())
    {
        plate->set_text(_display_name);
    }
}

void MatchRemoteAvatar::set_team(std::string_view team)
{
    // Before _ready there is no plate to colour, so the stored team is what counts; _ready calls
    // this method again once body and plate exist.
    _team = MatchTeam::normalize(engine::Variant(std::string(team)));
    if (!_team.empty())
    {
        _tint_body(_tint_color());
    }
    if (engine::Label3D* plate = label())
    {
        plate->set_modulate(_team.empty() ? engine::Color(1.0, 1.0, 1.0, 1.0) : _tint_color());
    }
}

void MatchRemoteAvatar::_tint_body(const engine::Color& color)
{
    if (PlayerBody* b = body())
    {
        b->set_tint(color);
    }
}

void MatchRemoteAvatar::_ready()
{
    // A body that is already set is kept, which lets a derived class supply its own.
    if (_body.get() == nullptr)
    {
        _body = create_child<PlayerBody>(BODY_NAME);
    }
    // Has to follow the body's creation, because it searches that node's subtree for the clip
    // player and the skeleton.
    _init_leg_loops();
    if (_label.get() == nullptr)
    {
        auto* plate = create_child<engine::Label3D>(LABEL_NAME);
        plate->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
        plate->set_font_size(NAME_TAG_FONT_SIZE);
        plate->set_pixel_size(NAME_TAG_PIXEL_SIZE);
        plate->set_text(_display_name);
        _label = plate;
    }
    if (!_team.empty())
    {
        // The copy keeps the argument independent of _team, which set_team overwrites.
        set_team(std::string(_team));
    }
    _human_wire_combat();
    // There is no position to show yet; the first set_state or set_pose turns processing on.
    set_process(false);
}

// --- Placement ---

void MatchRemoteAvatar::measure_speed(const Vector3& pos, int64_t now_ms)
{
    // A speed needs an earlier sample and a later stamp. The first sample is just stored, and a
    // second one with the same stamp keeps the old speed instead of dividing by zero. Example: 0.3
    // m in 100 ms gives 3.0 m/s.
    if (_last_net_ms != 0 && now_ms - _last_net_ms > 0)
    {
        _leg_speed =
            horizontal_distance(_last_net_pos, pos) / (static_cast<double>(now_ms - _last_net_ms) / 1000.0);
    }
    _last_net_pos = pos;
    _last_net_ms = now_ms;
}

void MatchRemoteAvatar::set_state(const Vector3& pos, int64_t now_ms)
{
    if (_human_dead)
    {
        // The distance includes height, and the limit itself still counts as near: 1.5 m away
        // leaves the player dead, 1.6 m revives it.
        if (pos.distance_to(_human_death_pos) <= HUMAN_RESPAWN_JUMP_M)
        {
            last_seen_ms = now_ms;
            return;
        }
        _human_exit_death();
        // Setting both puts the avatar at its new place at once instead of letting it glide there
        // from the corpse. The direction computed below is then zero, so the old yaw stays.
        _pos = _target = pos;
        _has_pose = true;
        if (_has_real_pose)
        {
            // A pose-driven player revived by a listed position (locked, sending no poses while it picks a
            // spawn) stands there at once: the stored pose, hands included, moves to it.
            const Vector3 shift = pos - _pose_head.origin;
            _pose_head.origin += shift;
            _pose_left.origin += shift;
            _pose_right.origin += shift;
        }
    }
    // _has_real_pose is not cleared again in this class, so after the first relayed pose the code
    // below is no longer reached.
    if (_has_real_pose)
    {
        last_seen_ms = now_ms;
        set_process(true);
        return;
    }
    if (_has_pose)
    {
        Vector3 direction = pos - _pos;
        direction.y = 0.0;
        // The step is measured from the gliding _pos, and tiny steps do not turn the body. Yaw 0
        // faces -Z: a move along -Z gives atan2(0, 1) = 0, a move along +X gives a quarter turn of
        // -90 degrees.
        if (direction.length() >= MOVE_YAW_MIN_M)
        {
            _head_yaw = std::atan2(-direction.x, -direction.z);
        }
        measure_speed(pos, now_ms);
    }
    else
    {
        // The first position is taken as it is, since there is nothing to glide from, and it
        // starts the speed measurement.
        _pos = pos;
        _has_pose = true;
        _last_net_pos = pos;
        _last_net_ms = now_ms;
    }
    _target = pos;
    last_seen_ms = now_ms;
    set_process(true);
}

void MatchRemoteAvatar::set_pose(const Transform3D& head, const Transform3D& left, const Transform3D& right,
                                 int64_t now_ms)
{
    if (_human_dead)
    {
        if (head.origin.distance_to(_human_death_pos) <= HUMAN_RESPAWN_JUMP_M)
        {
            last_seen_ms = now_ms;
            return;
        }
        // Must come before measure_speed: it zeroes _last_net_ms, so the jump from corpse to spawn
        // is stored as a first sample and not measured as a sprint.
        _human_exit_death();
    }
    measure_speed(head.origin, now_ms);
    _has_real_pose = true;
    _pose_head = head;
    _pose_left = left;
    _pose_right = right;
    _pos = _target = head.origin;
    last_seen_ms = now_ms;
    set_process(true);
}

void MatchRemoteAvatar::_process(double delta)
{
    PlayerBody* b = body();
    if (_has_real_pose)
    {
        if (b != nullptr)
        {
            b->update_state(_pose_head, _pose_left, _pose_right, 0.0);
        }
        set_global_position(_pose_head.origin);
        _update_label(_pose_head.origin);
    }
    else
    {
        // Covers a share of the remaining way per frame: 0.02 s moves a tenth of it, and a frame
        // of 0.2 s or longer lands on the target. The clamp prevents overshooting after a long
        // frame.
        _pos = _pos + (_target - _pos) * engine::clamp(delta / LERP_TIME_S, 0.0, 1.0);
        set_global_position(_pos);
        const Basis yaw = Basis::from_axis_angle({0.0, 1.0, 0.0}, _head_yaw);
        // Takes y as the height above the floor: a head at 1.7 m puts the hands at about 0.9 m, a
        // head at 0.5 m at the 0.3 m minimum.
        const double hand_height = std::max(_pos.y * HIP_RATIO, HIP_MIN);
        const Vector3 right_axis = yaw.x;
        const Vector3 drop{0.0, _pos.y - hand_height, 0.0};
        const Transform3D head{yaw, _pos};
        const Transform3D left{yaw, _pos - right_axis * HAND_OFFSET_X - drop};
        const Transform3D right{yaw, _pos + right_axis * HAND_OFFSET_X - drop};
        if (b != nullptr)
        {
            b->update_state(head, left, right, 0.0);
        }
        _update_label(_pos);
    }
    _update_leg_loops(delta);
}

void MatchRemoteAvatar::_update_label(const Vector3& anchor)
{
    engine::Label3D* plate = label();
    if (plate == nullptr)
    {
        return;
    }
    plate->set_global_position(anchor + Vector3{0.0, NAME_TAG_HEIGHT, 0.0});
    const engine::Viewport* view = engine::viewport_of(this);
    const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
    // Distance is taken from the camera to the head, not to the plate. Without a camera the plate
    // keeps its last visibility.
    if (camera != nullptr)
    {
        plate->set_visible(camera->global_position().distance_to(anchor) <= NAME_TAG_DISTANCE);
    }
}

// --- Legs ---

void MatchRemoteAvatar::_init_leg_loops()
{
    PlayerBody* b = body();
    if (b == nullptr)
    {
        return;
    }
    auto* anim = first_of_kind<engine::ClipPlayer>(b);
    auto* skel = first_of_kind<engine::Skeleton3D>(b);
    // Both are needed. Returning here leaves the references unset, and _update_leg_loops then does
    // nothing.
    if (anim == nullptr || skel == nullptr)
    {
        return;
    }
    _anim = anim;
    _skel = skel;
    _rig = skel->find_bone("Hips") >= 0 ? SOLDIER_RIG : DEFAULT_RIG;
    _leg_bone_idx.clear();
    for (std::string_view bone : _rig.bones)
    {
        const int index = skel->find_bone(bone);
        // A bone the skeleton lacks is left out of the map, and the writing loop in apply_leg_clip
        // walks this map, so it does not meet an invalid index.
        if (index >= 0)
        {
            _leg_bone_idx[std::string(bone)] = index;
        }
    }
    _leg_tracks.clear();
    for (std::string_view clip_name : {_rig.idle, _rig.walk, _rig.jog})
    {
        if (clip_name.empty() || !anim->has_clip(clip_name))
        {
            continue;
        }
        const engine::AnimationClipRef clip = anim->get_clip(clip_name);
        std::map<std::string, int> tracks;
        for (int t = 0; t < clip->track_count(); ++t)
        {
            const engine::AnimationTrack& track = clip->track(t);
            if (track.type != engine::TrackType::ROTATION)
            {
                continue;
            }
            const std::string_view bone = track.bone_name();
            if (std::find(_rig.bones.begin(), _rig.bones.end(), bone) != _rig.bones.end())
            {
                // emplace keeps the first track if a bone has two, so the map's size counts
                // distinct bones.
                tracks.emplace(std::string(bone), t);
            }
        }
        // A clip that lacks even one leg bone is dropped whole, because part of a leg would
        // otherwise stand still while the rest walks. pick_clip may still name such a clip;
        // _sample_legs then returns an empty map and no bone is written.
        if (tracks.size() == _rig.bones.size())
        {
            _leg_tracks[std::string(clip_name)] = std::move(tracks);
        }
    }
}

std::vector<std::string> MatchRemoteAvatar::leg_clips() const
{
    std::vector<std::string> out;
    for (const auto& [name, tracks] : _leg_tracks)
    {
        out.push_back(name);
    }
    return out;
}

std::map<std::string, Quaternion> MatchRemoteAvatar::_sample_legs(const std::string& clip_name,
                                                                  double time) const
{
    std::map<std::string, Quaternion> out;
    // Reads the clip's data directly, so the player does not have to be playing. An unknown clip
    // or a vanished player gives an empty map, which callers treat as nothing to write or to blend
    // from.
    const engine::ClipPlayer* anim = _anim.get();
    const auto tracks = _leg_tracks.find(clip_name);
    if (anim == nullptr || tracks == _leg_tracks.end())
    {
        return out;
    }
    const engine::AnimationClipRef clip = anim->get_clip(clip_name);
    if (clip == nullptr)
    {
        return out;
    }
    for (const auto& [bone, track] : tracks->second)
    {
        out[bone] = clip->sample_rotation(track, time);
    }
    return out;
}

std::map<std::string, Quaternion> MatchRemoteAvatar::_current_leg_quats() const
{
    std::map<std::string, Quaternion> out;
    const engine::Skeleton3D* skel = _skel.get();
    if (skel == nullptr)
    {
        return out;
    }
    // Supplies the start of a cross-fade when no leg clip was running, so the legs leave from the
    // pose they show.
    for (const auto& [bone, index] : _leg_bone_idx)
    {
        out[bone] = skel->get_bone_pose_rotation(index);
    }
    return out;
}

void MatchRemoteAvatar::_update_leg_loops(double delta)
{
    if (_anim.get() == nullptr || _skel.get() == nullptr || _leg_tracks.empty())
    {
        return;
    }
    // When updates stop for more than 600 ms the target falls to 0, so a player whose data dries
    // up slows to a stand instead of walking on the spot.
    const double target = _last_net_ms != 0 && _now_ms() - _last_net_ms <= SPEED_STALE_MS ? _leg_speed : 0.0;
    // Eases toward the target: at 0.02 s per frame 12 % of the gap closes, so a jump from 0 to 3.0
    // m/s shows as 0.36 in the first frame.
    _leg_display += (target - _leg_display) * engine::clamp(delta * SPEED_SMOOTH, 0.0, 1.0);
    const ClipPick pick = pick_clip(_rig, _leg_display);
    if (pick.clip.empty())
    {
        // A rig without an idle clip ends here when slow. Clearing the name stops further writes
        // in apply_leg_clip and makes the next start blend from the skeleton's own pose.
        _leg_clip.clear();
        return;
    }
    if (pick.clip != _leg_clip)
    {
        // Has to read the old clip and its time before the lines below overwrite them.
        _blend_from = _leg_clip.empty() ? _current_leg_quats() : _sample_legs(_leg_clip, _leg_time);
        _leg_clip = pick.clip;
        _leg_time = 0.0;
        _blend_t = 0.0;
    }
    const engine::AnimationClipRef clip = _anim.get()->get_clip(_leg_clip);
    const double length = clip != nullptr ? clip->length() : 0.0;
    _leg_time += delta * pick.tempo;
    // Wraps the loop: at length 1.0 a time of 1.02 becomes 0.02. A missing or zero-length clip
    // stays at 0, which keeps fmod from dividing by zero.
    _leg_time = length > 0.0 ? engine::clamp(std::fmod(_leg_time, length), 0.0, length) : 0.0;
    if (_blend_t < 1.0)
    {
        _blend_t = std::min(1.0, _blend_t + delta / BLEND_TIME_S);
    }
    // The flag allows one queued write at a time, however often this runs before the deferred call
    // is made.
    if (!_leg_pending)
    {
        if (engine::SceneTree* tree = get_tree())
        {
            _leg_pending = true;
            tree->call_deferred(this, [this] { apply_leg_clip(); });
        }
    }
}

void MatchRemoteAvatar::apply_leg_clip()
{
    // Cleared before the early return below; otherwise one skipped write would block all later
    // ones.
    _leg_pending = false;
    engine::Skeleton3D* skel = _skel.get();
    if (skel == nullptr || _anim.get() == nullptr || _leg_clip.empty())
    {
        return;
    }
    const std::map<std::string, Quaternion> sampled = _sample_legs(_leg_clip, _leg_time);
    for (const auto& [bone, index] : _leg_bone_idx)
    {
        const auto to = sampled.find(bone);
        if (to == sampled.end())
        {
            continue;
        }
        Quaternion rotation = to->second;
        const auto from = _blend_from.find(bone);
        // _blend_t is 0.4 after 0.1 s of the 0.25 s fade. A bone without a starting rotation takes
        // the new clip's value at once.
        if (_blend_t < 1.0 && from != _blend_from.end())
        {
            rotation = from->second.slerp(to->second, _blend_t);
        }
        skel->set_bone_pose_rotation(index, rotation);
    }
}

// --- Shots and death ---

void MatchRemoteAvatar::_human_wire_combat()
{
    // The retry timer calls this method too, so the flag keeps the signals from being connected
    // twice.
    if (_human_wired)
    {
        return;
    }
    if (combat.get() == nullptr)
    {
        if (const engine::SceneTree* tree = get_tree())
        {
            combat = tree->root()->find_child<CombatNet>(CombatNet::NODE_NAME);
        }
    }
    CombatNet* net = combat.get();
    if (net == nullptr)
    {
        // One timer is created and reused; its timeout runs this method again until the combat
        // node turns up.
        if (_human_retry_timer.get() == nullptr)
        {
            auto* timer = create_child<engine::Timer>(COMBAT_RETRY_NAME);
            timer->set_wait_time(1.0);
            timer->timeout.connect(this, &MatchRemoteAvatar::_human_wire_combat);
            timer->start();
            _human_retry_timer = timer;
        }
        return;
    }
    net->kill_feed_received.connect(this, &MatchRemoteAvatar::_human_on_kill_feed);
    net->shot_fired_received.connect(this, &MatchRemoteAvatar::_human_on_shot_fired);
    _human_wired = true;
    // Stopped first, because queue_free does not delete the node at once.
    if (engine::Node* timer = _human_retry_timer.get())
    {
        static_cast<engine::Timer*>(timer)->stop();
        timer->queue_free();
    }
    _human_retry_timer = nullptr;
}

void MatchRemoteAvatar::_human_on_shot_fired(int64_t /*shooter_id*/, const Vector3& origin,
                                             const engine::PackedVector3Array& trajectory)
{
    // Server data: a path longer than the shot visuals draw is dropped, so no peer can make the log hold
    // (and the death search walk) arbitrarily many points.
    if (trajectory.size() > static_cast<size_t>(ShotVisuals::MAX_TRAJECTORY_POINTS))
    {
        return;
    }
    // Shots of all shooters are logged, stamped on arrival. Which one killed is decided later by
    // distance and age alone.
    _human_shot_log.push_back(
        {origin, std::vector<Vector3>(trajectory.begin(), trajectory.end()), _now_ms()});
    // The log runs from oldest to newest, so the seventeenth entry pushes out the first.
    if (_human_shot_log.size() > HUMAN_SHOT_LOG_MAX)
    {
        _human_shot_log.erase(_human_shot_log.begin());
    }
}

void MatchRemoteAvatar::_human_on_kill_feed(int64_t /*killer_id*/, int64_t victim_id, const std::string& zone,
                                            double /*distance_m*/, const std::string& /*weapon*/)
{
    // A repeated kill notice changes nothing while the avatar is dead, so the first zone and death
    // spot stay.
    if (victim_id != peer_id || _human_dead)
    {
        return;
    }
    _human_enter_death(zone);
}

void MatchRemoteAvatar::_set_updating(bool on)
{
    // The body has processing of its own and must be switched along with this node. Physics
    // processing is left alone, since the late head twist runs on it while the avatar is dead.
    set_process(on);
    if (PlayerBody* b = body())
    {
        b->set_process(on);
    }
}

void MatchRemoteAvatar::_human_enter_death(const std::string& zone)
{
    _human_dead = true;
    _human_kill_zone = zone;
    // This is the place last drawn, which may lag behind the last received position during a
    // glide. The update methods measure the respawn jump from here.
    _human_death_pos = global_position();
    _set_updating(false);
    if (_human_ragdoll_timer.get() != nullptr)
    {
        return;
    }
    // The shot is picked when this timer fires, so shots that arrive during the delay still take
    // part.
    auto* timer = create_child<engine::Timer>(RAGDOLL_DELAY_NAME);
    timer->set_one_shot(true);
    timer->set_wait_time(HUMAN_RAGDOLL_DELAY_S);
    timer->timeout.connect(this, &MatchRemoteAvatar::_human_activate_ragdoll);
    timer->start();
    _human_ragdoll_timer = timer;
}

void MatchRemoteAvatar::_human_activate_ragdoll()
{
    // Released before the checks below, so ragdoll_pending() turns false even when no ragdoll
    // follows.
    if (engine::Node* timer = _human_ragdoll_timer.get())
    {
        timer->queue_free();
    }
    _human_ragdoll_timer = nullptr;
    engine::Skeleton3D* skel = _skel.get();
    if (!_human_dead || _human_ragdoll.get() != nullptr || skel == nullptr)
    {
        return;
    }
    auto* ragdoll = create_child<RagdollHelper>(RAGDOLL_NAME);
    // On failure _human_ragdoll stays unset and the avatar simply remains frozen where it stood.
    if (!ragdoll->setup(skel))
    {
        ragdoll->queue_free();
        return;
    }
    // The node sits at head height, so the aim point is lowered to the chest: a head at 1.7 m
    // gives 1.3 m.
    const Vector3 victim = global_position() - Vector3{0.0, HUMAN_CHEST_DROP_M, 0.0};
    _human_last_shot = RagdollHelper::pick_shot(_human_shot_log, victim, _now_ms());
    const std::string zone = _human_kill_zone;
    _human_kill_zone.clear();
    ragdoll->activate(_human_last_shot, "");
    _human_ragdoll = ragdoll;
    // The twist takes its axis from the shot, so it needs a valid one.
    if (zone == "head" && _human_last_shot.valid)
    {
        _twist_dir = _human_last_shot.dir;
        // Counted down in _physics_process: the first step leaves 1 and returns, the second
        // reaches 0 and twists.
        _twist_steps = 2;
        set_physics_process(true);
    }
}

void MatchRemoteAvatar::_physics_process(double /*delta*/)
{
    if (_twist_steps < 0)
    {
        set_physics_process(false);
        return;
    }
    if (--_twist_steps > 0)
    {
        return;
    }
    _twist_steps = -1;
    set_physics_process(false);
    RagdollHelper* ragdoll = _human_ragdoll.get();
    // The ragdoll may have been removed or have come to rest since the twist was scheduled; it
    // then gets no impulse.
    if (ragdoll != nullptr && ragdoll->active && !ragdoll->frozen)
    {
        ragdoll->twist_head(_twist_dir);
    }
}

void MatchRemoteAvatar::_human_teardown_ragdoll()
{
    // A revival within the delay must cancel the pending fall, or the timer would fire on a living
    // player.
    if (engine::Node* timer = _human_ragdoll_timer.get())
    {
        static_cast<engine::Timer*>(timer)->stop();
        timer->queue_free();
    }
    _human_ragdoll_timer = nullptr;
    if (RagdollHelper* ragdoll = _human_ragdoll.get())
    {
        // Needed before queue_free: the simulation hangs under the skeleton, not under the helper,
        // so freeing the helper alone would leave it and the fallen bone poses behind.
        ragdoll->teardown();
        ragdoll->queue_free();
    }
    _human_ragdoll = nullptr;
    _human_last_shot = {};
    _human_kill_zone.clear();
    _twist_steps = -1;
}

void MatchRemoteAvatar::_human_exit_death()
{
    _human_dead = false;
    _human_teardown_ragdoll();
    // Makes the next sample a first one. The shot log is kept, since pick_shot sorts out old
    // entries by age.
    _last_net_ms = 0;
    // Comes after the teardown, so the body resumes on a skeleton that has been reset.
    _set_updating(true);
}

}  // namespace game
