// RagdollHelper: shot picking, building, the fall, settling and taking apart.
#include "game/avatars/ragdoll_helper.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/ragdoll_bodies.h"
#include "engine/physics/rigid_body.h"
#include "engine/scene/animation_graph.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/scene/viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace game {

namespace {

using engine::Transform3D;
using engine::Vector3;

/// Distance from `p` to the segment a..b; a segment shorter than 1 mm² squared counts as its start.
double segment_distance(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 ab = b - a;
    const double len2 = ab.length_squared();
    // Guards the division by len2 below.
    if (len2 < 0.000001)
    {
        return p.distance_to(a);
    }
    // t is the place of the nearest point along the segment, held within its ends. For a at x = 0,
    // b at x = 2 and p at x = 3, t would be 1.5, is held at 1, and the distance is 1.
    const double t = std::clamp((p - a).dot(ab) / len2, 0.0, 1.0);
    return p.distance_to(a + ab * t);
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    // A text shorter than the prefix yields a shorter piece and compares unequal, so no length
    // check is needed.
    return text.substr(0, prefix.size()) == prefix;
}

/// The share of speed lost per second that a library damping of `rate` per second amounts to.
double damping_share(double rate)
{
    // Rate 0 gives 0, rate 1 about 0.63, and higher rates approach 1.
    return 1.0 - std::exp(-rate);
}

}  // namespace

RagdollHelper::RagdollHelper(std::string_view name)
    : engine::Node3D(name)
{
}

double RagdollHelper::bone_radius(std::string_view bone)
{
    // These radii also enter the capsule heights in setup, so a change here alters both measures.
    // The prefix test covers numbered spine bones in both spellings, for example "Spine2"; names
    // not matched above get the thin limb radius.
    if (bone == HEAD_BONE)
    {
        return 0.11;
    }
    if (starts_with(bone, "spine") || starts_with(bone, "Spine") || bone == "pelvis" || bone == "Hips")
    {
        return 0.13;
    }
    return 0.07;
}

PickedShot RagdollHelper::pick_shot(const std::vector<LoggedShot>& shots, const Vector3& victim_pos,
                                    int64_t now_ms)
{
    // Starting at the limit means a path has to pass closer than this to count. The comparison is
    // strict, so of two equally near paths the earlier logged one wins. With none near enough the
    // result stays as constructed.
    double best = MAX_SHOT_MISS_M;
    PickedShot result;
    for (const LoggedShot& shot : shots)
    {
        // Age is counted from the stamp in the log, so now_ms must come from the same clock that
        // stamped the shots.
        if (now_ms - shot.ms > SHOT_FRESH_MS)
        {
            continue;
        }
        const std::vector<Vector3> single{shot.origin};
        const std::vector<Vector3>& points = shot.traj.empty() ? single : shot.traj;
        // The first segment runs from the shot's origin to the first path point, so the stretch
        // before that point is tested as well.
        Vector3 start = shot.origin;
        for (const Vector3& p : points)
        {
            const double d = segment_distance(victim_pos, start, p);
            if (d < best)
            {
                best = d;
                const Vector3 seg = p - start;
                if (seg.length() > 0.001)
                {
                    // The direction is that of the nearest segment, not of the whole shot, so a
                    // bent path pushes the body the way it was heading when it passed.
                    result = {true, shot.origin, seg.normalized(), shot.ms, d};
                }
            }
            start = p;
        }
    }
    return result;
}

bool RagdollHelper::setup(engine::Skeleton3D* skel)
{
    if (skel == nullptr)
    {
        return false;
    }
    skeleton = skel;
    // The same bone test picks the rig in MatchRemoteAvatar, so the two have to change together.
    // It decides both the bone list and which bone takes the chest push.
    const bool soldier = skel->find_bone("Hips") >= 0;
    const auto& names = soldier ? SOLDIER_BONE_NAMES : BONE_NAMES;
    _chest_bone = soldier ? SOLDIER_CHEST_BONE : CHEST_BONE;
    std::vector<std::pair<std::string_view, int>> found;
    for (std::string_view name : names)
    {
        const int index = skel->find_bone(name);
        if (index >= 0)
        {
            found.emplace_back(name, index);
        }
    }
    // Returns before any node is created, so after a failure the caller has just the helper itself
    // to free.
    if (found.size() < 4)
    {
        engine::log_warning(
            engine::vformat("RAGDOLL: Skelett hat zu wenige bekannte Knochen (%d) — kein Ragdoll",
                            static_cast<int64_t>(found.size())));
        return false;
    }

    auto* sim = skel->create_child<engine::RagdollBodies>(SIM_NAME);
    // Detached from the skeleton's transform and set to identity, so the world-space poses below
    // can be used unchanged. It is still the skeleton's child, which is why teardown has to free
    // it separately.
    sim->set_top_level(true);
    sim->set_global_transform(Transform3D());
    simulator = sim;

    const Transform3D skel_world = skel->global_transform();
    // Turns rest lengths from skeleton units into metres: at scale 0.01 a bone of 40 units is 0.4
    // m long. One axis is read, so the scale is taken to be uniform.
    const double skel_scale = skel_world.basis.get_scale().x;
    double lowest = std::numeric_limits<double>::infinity();
    for (const auto& [name, index] : found)
    {
        // The nearest ancestor that has a body.
        std::string parent;
        // Bones in between that have no body are bridged. A bone with no such ancestor keeps an
        // empty parent name.
        for (int up = skel->get_bone_parent(index); up >= 0 && parent.empty(); up = skel->get_bone_parent(up))
        {
            for (const auto& [other, other_index] : found)
            {
                if (other_index == up)
                {
                    parent = std::string(BODY_PREFIX) + std::string(other);
                    break;
                }
            }
        }
        const int rest_parent = skel->get_bone_parent(index);
        const double radius = bone_radius(name);
        double height = ROOT_CAPSULE_HEIGHT_M;
        // The length is the rest distance to the direct parent bone, whether or not that one has a
        // body. A limb of 0.4 m with radius 0.07 gets 0.54 m; one of 0.5 m would get 0.64 and is
        // held at 0.6. A bone without a parent has nothing to measure and keeps the root height.
        if (rest_parent >= 0)
        {
            const double length = skel->get_bone_global_rest(index).origin.distance_to(
                                      skel->get_bone_global_rest(rest_parent).origin) *
                                  skel_scale;
            height = std::clamp(length + 2.0 * radius, 0.15, 0.6);
        }
        // A capsule is at least its two caps tall (the root's 0.25 m is below the pelvis's 0.26 m).
        height = std::max(height, 2.0 * radius);
        // Uses the current pose, not the rest pose, so the fall starts from the stance the player
        // died in.
        Transform3D pose = skel_world * skel->get_bone_global_pose(index);
        // Bodies get a pure rotation; _write_poses puts the bone's scale back.
        pose.basis = pose.basis.orthonormalized();

        engine::RagdollBone desc;
        desc.name = std::string(BODY_PREFIX) + std::string(name);
        desc.pose = pose;
        desc.shape = engine::PhysicsShape::capsule(radius, height);
        desc.parent = parent;
        desc.layer = RAGDOLL_LAYER;
        // The ragdoll's own layer is absent here, so its overlapping capsules do not look for
        // contacts with one another.
        desc.mask = WORLD_LAYER | RAGDOLL_FLOOR_LAYER;
        desc.linear_damping = damping_share(LINEAR_DAMP_RATE);
        desc.angular_damping = damping_share(ANGULAR_DAMP_RATE);
        engine::RigidBody* body = sim->add_bone(desc);
        if (body == nullptr)
        {
            // A skipped body gets no entry in either list below. bones and _bone_index grow
            // together, and _write_poses relies on the same position meaning the same bone in
            // both.
            continue;
        }
        bones.emplace_back(std::string(name), engine::ObjectRef<engine::RigidBody>(body));
        _bone_index.push_back(index);
        // Half the height is the reach of an upright capsule; the extra radius is spare room, so
        // the floor placed below does not cut into a body. Origin 0.5, height 0.54 and radius 0.07
        // give 0.16.
        lowest = std::min(lowest, pose.origin.y - (height * 0.5 + radius));
    }

    const double top = lowest - GROUND_PAD_M;
    auto* ground = create_child<engine::StaticBody>(FLOOR_NAME);
    // Keeps the floor in place even if the helper's parent moves.
    ground->set_top_level(true);
    const Vector3 here = global_position();
    // The box is centred on its origin, so lowering it by half its thickness puts its upper face
    // at top.
    ground->set_global_transform(Transform3D({}, {here.x, top - GROUND_THICKNESS_M * 0.5, here.z}));
    // On a layer of its own and looking for ragdoll bodies alone, the floor is there for the
    // corpse and not as general world geometry.
    ground->set_collision_layer(RAGDOLL_FLOOR_LAYER);
    ground->set_collision_mask(RAGDOLL_LAYER);
    ground->add_child(std::make_unique<engine::CollisionShape>(
        "Shape", engine::PhysicsShape::box({GROUND_SIZE_M, GROUND_THICKNESS_M, GROUND_SIZE_M})));
    _floor = ground;
    return true;
}

engine::RigidBody* RagdollHelper::bone_body(std::string_view bone) const
{
    // Names are stored without BODY_PREFIX, so callers pass the plain bone name. A missing bone or
    // a vanished body gives null.
    for (const auto& [name, body] : bones)
    {
        if (name == bone)
        {
            return body.get();
        }
    }
    return nullptr;
}

engine::StaticBody* RagdollHelper::floor() const
{
    return dynamic_cast<engine::StaticBody*>(_floor.get());
}

std::vector<Vector3> RagdollHelper::_body_positions() const
{
    std::vector<Vector3> out;
    out.reserve(bones.size());
    for (const auto& [name, body] : bones)
    {
        const engine::RigidBody* b = body.get();
        // A vanished body still takes a slot, so an index means the same bone in two snapshots
        // that are compared later.
        out.push_back(b != nullptr ? b->global_position() : Vector3());
    }
    return out;
}

void RagdollHelper::_stop_animators()
{
    engine::Skeleton3D* skel = skeleton.get();
    engine::Node* node = skel != nullptr ? skel->parent() : nullptr;
    // Looks at the skeleton's parent and up to three nodes above it, not at siblings or children.
    // An animator left running there could overwrite the poses taken from the bodies.
    for (int i = 0; i < 4 && node != nullptr; ++i, node = node->parent())
    {
        if (auto* graph = dynamic_cast<engine::AnimationGraph*>(node); graph != nullptr && graph->is_active())
        {
            graph->set_active(false);
            _stopped.push_back({engine::NodeRef(graph), true, {}, 0.0, 1.0, false});
        }
        else if (auto* player = dynamic_cast<engine::ClipPlayer*>(node);
                 player != nullptr && (player->is_playing() || !player->current_clip().empty()))
        {
            // Clip, position and speed are recorded before stop(), so the restart does not depend
            // on what stop() leaves in the player.
            _stopped.push_back({engine::NodeRef(player), false, player->current_clip(),
                                player->current_position(), player->speed_scale(), player->is_playing()});
            player->stop();
        }
    }
}

void RagdollHelper::_restore_animators()
{
    for (const StoppedAnimator& record : _stopped)
    {
        engine::Node* node = record.node.get();
        if (record.graph)
        {
            // An animator deleted in the meantime gives null here and is passed over.
            if (auto* graph = dynamic_cast<engine::AnimationGraph*>(node))
            {
                graph->set_active(true);
            }
        }
        else if (auto* player = dynamic_cast<engine::ClipPlayer*>(node))
        {
            player->set_speed_scale(record.speed_scale);
            // A player that held a clip without playing it gets its speed back but is not started.
            if (record.playing && !record.clip.empty())
            {
                player->play(record.clip);
                // Comes after play, which selects the clip that the position belongs to.
                player->seek(record.position, true);
            }
        }
    }
    // Emptied so that a second teardown does not restart animators again.
    _stopped.clear();
}

bool RagdollHelper::activate(const PickedShot& shot, std::string_view zone)
{
    engine::RagdollBodies* sim = simulator.get();
    // Refuses without a successful setup, after a teardown, and while a fall is already running,
    // so the impulses are not applied twice.
    if (bones.empty() || sim == nullptr || active)
    {
        return false;
    }
    // Set before the twist below, because twist_head does nothing while the ragdoll is inactive.
    active = true;
    frozen = false;
    _stop_animators();
    sim->start_simulation();
    // Without a known shot the body is pushed along the world's -Z axis, whichever way it faces.
    const Vector3 dir = shot.valid ? shot.dir : Vector3{0.0, 0.0, -1.0};
    if (engine::RigidBody* chest = bone_body(_chest_bone))
    {
        chest->apply_central_impulse(dir * IMPULSE_CHEST_NS);
    }
    engine::RigidBody* head = bone_body(HEAD_BONE);
    if (head != nullptr)
    {
        head->apply_central_impulse(dir * IMPULSE_HEAD_NS);
        if (zone == "head")
        {
            twist_head(dir);
        }
    }
    _age_s = 0.0;
    _settle_s = 0.0;
    _probe_s = 0.0;
    // A full metre stands for "still moving" until the first probe window has been measured.
    _last_probe_delta = 1.0;
    _probe_ref = _body_positions();
    _start_pos = _probe_ref;
    _diag_frame = 0;
    // Negative means not fixed yet, so moved_m() measures live until the later diagnostic frame
    // stores a value.
    _fixed_moved = -1.0;
    set_physics_process(true);
    engine::log_warning(engine::vformat("RAGDOLL_DIAG activate: bones=%d zone=%s dir=%s anim_off=%d",
                                        static_cast<int64_t>(bones.size()), std::string(zone), dir,
                                        static_cast<int64_t>(_stopped.size())));
    return true;
}

void RagdollHelper::twist_head(const Vector3& shot_dir)
{
    engine::RigidBody* head = bone_body(HEAD_BONE);
    if (head == nullptr || !active)
    {
        return;
    }
    // A sleeping body has to be woken for the push to show.
    head->set_sleeping(false);
    // Gives a horizontal axis across the shot: direction (0, 0, -1) yields (1, 0, 0). A shot
    // straight up or down leaves almost no length to normalise, so a fixed axis takes its place.
    Vector3 side = shot_dir.cross(Vector3::UP);
    if (side.length() < 0.01)
    {
        side = {1.0, 0.0, 0.0};
    }
    // Applied away from the body's origin, so the head spins as well as being pushed sideways.
    head->apply_impulse(side.normalized() * IMPULSE_HEAD_NS, {0.0, HEAD_TWIST_OFFSET_M, 0.0});
}

void RagdollHelper::freeze()
{
    // A second call changes nothing.
    if (frozen || !active)
    {
        return;
    }
    for (const auto& [name, body] : bones)
    {
        if (engine::RigidBody* b = body.get())
        {
            b->set_linear_velocity({});
            b->set_angular_velocity({});
            b->set_sleeping(true);
        }
    }
    // Frozen bodies are static until taken apart, so nothing that lands on the corpse wakes bodies whose
    // pose the skeleton no longer follows.
    if (engine::RagdollBodies* sim = simulator.get())
    {
        sim->stop_simulation();
    }
    // active stays true, so activate refuses to start again until teardown has run. The skeleton
    // keeps the pose written last.
    frozen = true;
}

bool RagdollHelper::is_settled() const
{
    if (frozen || !active)
    {
        return true;
    }
    // Sleep alone is not enough: the fall must have reached its minimum age and the last probe
    // must have shown hardly any movement.
    if (_age_s < MIN_FREEZE_AGE_S || _last_probe_delta > STILL_MOVE_EPS_M)
    {
        return false;
    }
    for (const auto& [name, body] : bones)
    {
        const engine::RigidBody* b = body.get();
        // A body that no longer exists counts as at rest; otherwise it would hold up the freeze
        // until the timeout.
        if (b != nullptr && !b->is_sleeping())
        {
            return false;
        }
    }
    return true;
}

double RagdollHelper::_current_moved() const
{
    double moved = 0.0;
    const std::vector<Vector3> now = _body_positions();
    for (size_t i = 0; i < now.size() && i < _start_pos.size(); ++i)
    {
        // The result is the largest move of a single bone, not an average, so one swinging arm is
        // enough to raise it.
        moved = std::max(moved, now[i].distance_to(_start_pos[i]));
    }
    return moved;
}

double RagdollHelper::moved_m() const
{
    // Once fixed, the value no longer follows later movement.
    return _fixed_moved >= 0.0 ? _fixed_moved : _current_moved();
}

void RagdollHelper::_write_poses()
{
    engine::Skeleton3D* skel = skeleton.get();
    // Expects a live skeleton; _physics_process checks that before calling. Bodies live in world
    // space, so the inverse brings their poses back into the skeleton's.
    const Transform3D to_skeleton = skel->global_transform().affine_inverse();
    for (size_t i = 0; i < bones.size(); ++i)
    {
        const engine::RigidBody* body = bones[i].second.get();
        if (body == nullptr)
        {
            continue;
        }
        Transform3D pose = to_skeleton * body->global_transform();
        // The skeleton's own scale is not the bone's: keep every bone at unit local scale.
        const Vector3 s = skel->get_bone_global_pose(_bone_index[i]).basis.get_scale();
        pose.basis = pose.basis.orthonormalized().scaled_local(s);
        skel->set_bone_global_pose(_bone_index[i], pose);
    }
}

void RagdollHelper::_physics_process(double delta)
{
    if (!active || frozen || skeleton.get() == nullptr)
    {
        return;
    }
    // Comes before the freeze checks at the end, so the skeleton already shows the pose in which
    // the bodies are stopped.
    _write_poses();
    _age_s += delta;
    if (_age_s < MIN_FREEZE_AGE_S)
    {
        for (const auto& [name, body] : bones)
        {
            engine::RigidBody* b = body.get();
            // Keeps the physics from putting bodies to rest early in the fall, when a limb may
            // pause for a moment.
            if (b != nullptr && b->is_sleeping())
            {
                b->set_sleeping(false);
            }
        }
    }
    _probe_s += delta;
    if (_probe_s >= PROBE_WINDOW_S)
    {
        _probe_s = 0.0;
        const std::vector<Vector3> now = _body_positions();
        double largest = 0.0;
        for (size_t i = 0; i < now.size() && i < _probe_ref.size(); ++i)
        {
            // Compares with the positions one probe window ago, so slow creeping over the window
            // is noticed even when a single step shows next to nothing.
            largest = std::max(largest, now[i].distance_to(_probe_ref[i]));
        }
        _last_probe_delta = largest;
        _probe_ref = now;
    }
    if (_diag_frame >= 0)
    {
        ++_diag_frame;
        // Counts physics steps since activate. The reports come at steps 6 and 36, after which the
        // counter turns negative and this block is skipped.
        if (_diag_frame == 6)
        {
            engine::log_warning(engine::vformat("RAGDOLL_DIAG f6: moved=%.3f m", moved_m()));
        }
        else if (_diag_frame == 36)
        {
            // From here on moved_m() returns this value.
            _fixed_moved = _current_moved();
            int64_t sleeping = 0;
            for (const auto& [name, body] : bones)
            {
                const engine::RigidBody* b = body.get();
                sleeping += b != nullptr && b->is_sleeping() ? 1 : 0;
            }
            engine::log_warning(engine::vformat("RAGDOLL_DIAG f36: moved=%.3f m frozen=%s sleeping=%d/%d",
                                                _fixed_moved, frozen ? "true" : "false", sleeping,
                                                static_cast<int64_t>(bones.size())));
            // This reports the problem in the log and has no effect on the fall.
            if (_fixed_moved < 0.02)
            {
                engine::log_error(engine::vformat("RAGDOLL_DIAG: Physik bewegt die Bones NICHT (%.3f m) — "
                                                  "Animator-Override oder Bodies simulieren nicht",
                                                  _fixed_moved));
            }
            _diag_frame = -1;
        }
    }
    if (is_settled())
    {
        freeze();
        return;
    }
    // Runs from activation whether or not the bodies move, so the timeout limits the whole fall
    // and ends one that keeps twitching.
    _settle_s += delta;
    if (_settle_s >= SETTLE_TIMEOUT_S)
    {
        freeze();
        return;
    }
    const engine::Viewport* view = engine::viewport_of(this);
    const engine::Camera3D* camera = view != nullptr ? view->get_camera_3d() : nullptr;
    if (camera != nullptr && _age_s >= MIN_FREEZE_AGE_S)
    {
        // Measured to the helper's own node, not to the bodies that may have rolled away from it.
        // The age condition lets a distant corpse fall for the minimum time before it is stopped.
        const double distance = camera->global_position().distance_to(global_position());
        if (distance > FAR_CULL_DISTANCE_M)
        {
            engine::log_warning(
                engine::vformat("RAGDOLL_DIAG cull: cam %.1f m weg — Leiche eingefroren", distance));
            freeze();
        }
    }
}

void RagdollHelper::teardown()
{
    active = false;
    frozen = false;
    set_physics_process(false);
    if (engine::Skeleton3D* skel = skeleton.get())
    {
        for (int index : _bone_index)
        {
            // Has to happen before the animators return, so they start from reset bones and not
            // from the corpse's pose.
            skel->reset_bone_pose(index);
        }
    }
    _restore_animators();
    if (engine::RagdollBodies* sim = simulator.get())
    {
        sim->stop_simulation();
        sim->queue_free();
    }
    simulator = nullptr;
    // Both lists are emptied together to keep their positions matched. With no bones left activate
    // returns false, so another fall needs a new setup. The floor is the helper's child and goes
    // when the caller frees the helper.
    bones.clear();
    _bone_index.clear();
}

}  // namespace game
