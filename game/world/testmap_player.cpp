// TestmapPlayer: walking, sprinting, jumping, step climbing by ray probes, wading and mouse look.
#include "game/world/testmap_player.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/camera_3d.h"
#include "engine/ui/input_event.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game {

namespace {

constexpr double MIN_WISH_SQ = 0.0001;
// About 6 degrees: walking more nearly parallel to a wall than that does not count as running into
// it.
constexpr double BLOCKED_WALL_DOT = -0.1;
constexpr double BLOCKED_PROGRESS = 0.4;
constexpr double SHIN_PROBE_UP = 0.05;
constexpr double PROBE_START = 0.1;
// A smooth ramp must be steeper than about 17 degrees, met head-on, before its face counts as a
// step (sin 17.5° ≈ 0.3).
constexpr double SHIN_FACING_DOT = -0.3;
constexpr double LANDING_BEYOND = 0.1;
constexpr double LANDING_BELOW = 0.05;
constexpr double LANDING_TOLERANCE = 0.01;
constexpr double RISE_TOLERANCE = 0.005;
// The cosine of 60 degrees: a tread tilted further than that is not stood on.
constexpr double MIN_FLOOR_NORMAL_Y = 0.5;
constexpr double HEADROOM_AHEAD = 0.45;
constexpr double HEADROOM_CLEARANCE = 0.05;
constexpr double CAMERA_TOLERANCE = 1e-6;
constexpr double SETTLE_ABOVE = 0.05;
constexpr double SETTLE_BELOW = 0.5;

void write_stdout(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is usually held back in a buffer; flushing hands the line to a reading
    // process before the run ends.
    std::fflush(stdout);
}

}  // namespace

TestmapPlayer::TestmapPlayer()
    : engine::CharacterBody(NODE_NAME)
{
    add_child(std::make_unique<engine::CollisionShape>(
        "CollisionShape", engine::PhysicsShape::capsule(CAPSULE_RADIUS, CAPSULE_HEIGHT)));
    auto camera = std::make_unique<engine::Camera3D>(CAMERA_NAME);
    camera->set_position({0.0, EYE_HEIGHT, 0.0});
    camera->set_far(CAMERA_FAR);
    camera->make_current();
    // Ownership passes to the node tree; `_camera` is only a handle to the child, and the users of
    // camera() test it for null.
    _camera = static_cast<engine::Camera3D*>(add_child(std::move(camera)));
    set_physics_process(true);
}

engine::Camera3D* TestmapPlayer::camera() const
{
    return _camera.get();
}

double TestmapPlayer::wat_faktor(double fuesse_y, double wasser_y)
{
    // A level that is not finite means there is no water. Feet exactly at the surface still count
    // as dry.
    if (!std::isfinite(wasser_y) || fuesse_y >= wasser_y)
    {
        return 1.0;
    }
    return WAT_MULT;
}

double TestmapPlayer::kamera_ziel(double basis_hoehe, bool im_wasser)
{
    return im_wasser ? basis_hoehe - WAT_SINK_M : basis_hoehe;
}

void TestmapPlayer::_enter_tree()
{
    engine::CharacterBody::_enter_tree();
    // The flag keeps a later re-entry into the tree from moving the reset point to wherever the
    // walker is by then.
    if (!_reset_taken)
    {
        // The scene adds the walker before it places it: the reset point is where the scene put it first.
        _reset_taken = true;
        _reset_point = global_position();
    }
}

void TestmapPlayer::_ready()
{
    engine::SceneTree* tree = get_tree();
    if (tree != nullptr)
    {
        engine::InputState::of(*tree).event_applied.connect(this, &TestmapPlayer::handle_input);
    }
    if (engine::Camera3D* cam = camera())
    {
        cam->make_current();
    }
}

void TestmapPlayer::handle_input(const engine::InputEvent& event)
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    if (event.type == engine::InputEventType::MOUSE_BUTTON && event.pressed && !mouse_captured)
    {
        // Held for the whole run: Esc, not a second click, ends it.
        mouse_captured = true;
        engine::InputState::of(*tree).set_mouse_captured(true);
        return;
    }
    if (event.type == engine::InputEventType::MOUSE_MOTION && mouse_captured)
    {
        // Yaw turns the whole body, from whose basis _physics_process takes the walking
        // directions. Pitch goes to the camera alone, so looking up or down does not tilt the
        // walk.
        rotate_y(-event.relative.x * MOUSE_SENS);
        if (engine::Camera3D* cam = camera())
        {
            engine::Vector3 rot = cam->rotation();
            rot.x = std::clamp(rot.x - event.relative.y * MOUSE_SENS, -PITCH_LIMIT, PITCH_LIMIT);
            rot.y = 0.0;
            rot.z = 0.0;
            cam->set_rotation(rot);
        }
        return;
    }
    if (event.is_key_press(engine::Key::ESCAPE) && !event.echo)
    {
        // The line's receiver may free this walker; the tree outlives it.
        const std::string line(ESC_LINE);
        if (out)
        {
            // `out` is a member and would be destroyed along with the walker while it is still
            // running; the local copy keeps the callable alive until it returns.
            const std::function<void(const std::string&)> sink = out;
            sink(line);
        }
        else
        {
            write_stdout(line);
        }
        tree->quit(0);
    }
}

// Casts against what the body itself collides with and returns the nearest hit's data through the
// optional pointers, which stay untouched on a miss. Without a tree it reports a miss.
bool TestmapPlayer::_ray(const engine::Vector3& from, const engine::Vector3& to, engine::Vector3* point,
                         engine::Vector3* normal)
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return false;
    }
    engine::RayQuery query;
    query.from = from;
    query.to = to;
    query.mask = collision_mask();
    if (physics_id() != engine::NULL_PHYSICS_OBJECT)
    {
        // The probes start inside the walker's own capsule, so its body has to be left out.
        query.exclude.push_back(physics_id());
    }
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    if (!hit.hit)
    {
        return false;
    }
    if (point != nullptr)
    {
        *point = hit.position;
    }
    if (normal != nullptr)
    {
        *normal = hit.normal;
    }
    return true;
}

// Puts the feet on the first surface below a point just over the head. Starting that high also
// finds ground the capsule is sunk into; the ray ends 0.5 below the feet, and with nothing hit the
// position stays as it is.
bool TestmapPlayer::settle_feet()
{
    const engine::Vector3 centre = global_position();
    const double half = half_height();
    engine::Vector3 point;
    if (!_ray(centre + engine::Vector3{0.0, half + SETTLE_ABOVE, 0.0},
              centre - engine::Vector3{0.0, half + SETTLE_BELOW, 0.0}, &point, nullptr))
    {
        return false;
    }
    set_global_position({centre.x, point.y + half, centre.z});
    return true;
}

// Meant to run after a slide that got stuck: four probes (shin, step top, landing, headroom) must
// all agree before the body is moved, so a refusal leaves position and velocity unchanged.
bool TestmapPlayer::try_step_up(const engine::Vector3& wish)
{
    const engine::Vector3 flat{wish.x, 0.0, wish.z};
    // Standing counts from before this step's slide too: walking into an edge can lift the capsule's
    // rounded bottom off the floor for that one slide.
    if (!(is_on_floor() || _floor_before_slide) || flat.length_squared() < MIN_WISH_SQ)
    {
        return false;
    }
    const engine::Vector3 dir = flat.normalized();
    const double half = half_height();
    const engine::Vector3 centre = global_position();
    const double feet = centre.y - half;
    const engine::Vector3 base{centre.x, 0.0, centre.z};
    // Replaces a point's height, so the probes share horizontal positions and differ only in y.
    const auto at = [](const engine::Vector3& p, double y) {
        return engine::Vector3{p.x, y, p.z};
    };

    // Shin: something ahead, with a face turned against the walk.
    engine::Vector3 shin_hit;
    engine::Vector3 shin_normal;
    const double shin_y = feet + SHIN_PROBE_UP;
    if (!_ray(at(base + dir * PROBE_START, shin_y), at(base + dir * STEP_PROBE_DIST, shin_y), &shin_hit,
              &shin_normal) ||
        shin_normal.dot(dir) > SHIN_FACING_DOT)
    {
        return false;
    }
    // Step top: the same ray just above the highest step must pass, or the obstacle is too tall.
    const double top_y = feet + STEP_HEIGHT + 0.01;
    if (_ray(at(base + dir * PROBE_START, top_y), at(base + dir * STEP_PROBE_DIST, top_y), nullptr, nullptr))
    {
        return false;
    }
    // Landing: the tread just beyond the face.
    const engine::Vector3 land = shin_hit + dir * LANDING_BEYOND;
    engine::Vector3 land_hit;
    engine::Vector3 land_normal;
    // Looks straight down from just above the highest step to just below the feet; a miss means
    // there is no tread behind the face.
    if (!_ray(at(land, feet + STEP_HEIGHT + 0.05), at(land, feet - LANDING_BELOW), &land_hit, &land_normal))
    {
        return false;
    }
    const double new_feet = land_hit.y;
    const double rise = new_feet - feet;
    // A rise of 0 is refused as well: the ray then found the floor the walker already stands on,
    // and there is nothing to climb.
    if (new_feet < feet - LANDING_TOLERANCE || rise > STEP_HEIGHT + RISE_TOLERANCE || rise <= 0.0 ||
        land_normal.y < MIN_FLOOR_NORMAL_Y)
    {
        return false;
    }
    // Headroom: the whole capsule must fit above the tread.
    const engine::Vector3 head = base + dir * HEADROOM_AHEAD;
    if (_ray(at(head, new_feet + HEADROOM_CLEARANCE), at(head, new_feet + 2.0 * half + HEADROOM_CLEARANCE),
             nullptr, nullptr))
    {
        return false;
    }
    // Lifts the body straight up, with x and z unchanged; the small extra height keeps the capsule
    // from starting the next slide in contact with the tread.
    set_global_position({centre.x, new_feet + half + STEP_LIFT_EPS, centre.z});
    // A call before any physics step has no step length yet and uses one tick. get_tree() cannot
    // be null here, because the shin ray could not have hit without a tree.
    _slide(_step_delta > 0.0 ? _step_delta : 1.0 / get_tree()->physics_ticks_per_second());
    return true;
}

void TestmapPlayer::_physics_process(double delta)
{
    _step_delta = delta;
    // The floor state is still the one left by the last slide of the previous step; on the floor
    // no fall speed builds up.
    if (!is_on_floor())
    {
        velocity.y -= GRAVITY * delta;
    }
    const engine::Basis& basis = global_basis();
    const engine::Vector3 forward = -basis.z;
    const engine::Vector3 right = basis.x;
    engine::Vector3 dir = auto_move_dir;
    engine::SceneTree* tree = get_tree();
    const engine::InputState* input = tree != nullptr ? &engine::InputState::of(*tree) : nullptr;
    // A set auto_move_dir takes precedence over the keys. Opposite keys cancel out to zero.
    if (dir.length_squared() == 0.0 && input != nullptr)
    {
        if (input->is_held(engine::Key::W))
        {
            dir += forward;
        }
        if (input->is_held(engine::Key::S))
        {
            dir -= forward;
        }
        if (input->is_held(engine::Key::D))
        {
            dir += right;
        }
        if (input->is_held(engine::Key::A))
        {
            dir -= right;
        }
    }
    const bool sprint = input != nullptr && input->is_held(engine::Key::SHIFT);
    const double feet_before = global_position().y - half_height();
    double speed = sprint ? SPRINT_SPEED : WALK_SPEED;
    if (wat_faktor(feet_before, wasser_level) < 1.0)
    {
        speed *= WAT_MULT;
    }
    if (dir.length_squared() > 0.0)
    {
        // Normalising first keeps a diagonal walk, such as W with D, as fast as a straight one.
        dir = dir.normalized() * speed;
    }
    velocity.x = dir.x;
    velocity.z = dir.z;
    if (is_on_floor() && input != nullptr && input->is_held(engine::Key::SPACE))
    {
        velocity.y = JUMP_SPEED;
    }
    const engine::Vector3 before = global_position();
    // _slide renews the floor state, so the old one is kept for try_step_up and cleared again
    // after it; a call from outside the step then goes by the current state alone.
    _floor_before_slide = is_on_floor();
    _slide(delta);
    const engine::Vector3 wish{dir.x, 0.0, dir.z};
    if (wish.length_squared() > MIN_WISH_SQ)
    {
        const engine::Vector3 wish_dir = wish.normalized();
        bool blocked = is_on_wall() && get_wall_normal().dot(wish_dir) < BLOCKED_WALL_DOT;
        if (!blocked)
        {
            const engine::Vector3 after = global_position();
            const double moved = engine::Vector3{after.x - before.x, 0.0, after.z - before.z}.length();
            // Catches edges that the slide does not report as a wall. At a wish of 4 m/s and a
            // step of 1/60 s the way would be 0.067 m, so less than about 0.027 m counts as
            // blocked.
            blocked = moved < BLOCKED_PROGRESS * (wish * delta).length();
        }
        if (blocked)
        {
            (void)try_step_up(wish);
        }
    }
    _floor_before_slide = false;
    // Compares the world height itself, not the distance fallen. The velocity is cleared too, or
    // the fall speed gathered so far would carry on at the reset point.
    if (global_position().y < KILL_Y_DROP_M)
    {
        set_global_position(_reset_point);
        velocity = {};
    }
    _update_camera_height(delta);
}

void TestmapPlayer::_slide(double delta)
{
    // Vertical speed comes from jumps and gravity only: a slide along an edge or a sloped contact may take
    // speed away but never adds upward speed, or a walk into a low edge would launch the walker.
    const double vertical_before = velocity.y;
    move_and_slide_for(delta);
    // A fall at -3 that comes out of the slide at +1.2 is cut to 0; a jump at 5 stopped by a
    // ceiling keeps its 0, since the smaller value wins.
    velocity.y = std::min(velocity.y, std::max(vertical_before, 0.0));
}

void TestmapPlayer::_update_camera_height(double delta)
{
    engine::Camera3D* cam = camera();
    if (cam == nullptr)
    {
        return;
    }
    const double feet = global_position().y - half_height();
    const double target = kamera_ziel(EYE_HEIGHT, wat_faktor(feet, wasser_level) < 1.0);
    engine::Vector3 pos = cam->position();
    if (std::abs(pos.y - target) <= CAMERA_TOLERANCE)
    {
        return;
    }
    // Covers a share of the remaining distance per step. The cap at 1 makes a long step land on
    // the target instead of overshooting it.
    pos.y += (target - pos.y) * std::min(1.0, CAMERA_BLEND_RATE * delta);
    cam->set_position(pos);
}

}  // namespace game
