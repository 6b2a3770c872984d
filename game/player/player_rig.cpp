// PlayerRig: locomotion, turning, sprint, stance and ground following of the XR origin.
#include "game/player/player_rig.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/match/player_lock.h"
#include "game/player/controls_map.h"
#include "game/player/settings.h"
#include "game/player/wrist_menu_control.h"

#include <algorithm>
#include <cmath>

namespace game {

namespace {

// The ground ray begins slightly above the highest climbable step, so a step of exactly STEP_UP_M
// is still hit from above.
constexpr double GROUND_RAY_START_M = PlayerRig::STEP_UP_M + 0.05;
constexpr double MIN_SLIDE_STEP_SQ = 0.0000001;
constexpr double MIN_WALL_STEP_M = 0.00001;
// The squared horizontal part of a unit normal. 0.01 means a length of 0.1, which corresponds to a
// surface tilted about 5.7 degrees from level.
constexpr double MIN_WALL_NORMAL_SQ = 0.01;
constexpr double MIN_MOVE_SQ = 0.000001;
constexpr double MIN_STICK = 0.001;
constexpr double MIN_SMOOTH_TURN = 0.001;
constexpr double LIFT_MIN_M = 0.001;
/// Frame deltas subtracted from the cooldown leave rounding crumbs; below this the cooldown has run out.
constexpr double COOLDOWN_DONE_S = 1e-9;

// Compares without regard to case. Any text other than "right" counts as left, so an unknown
// setting still gives a working pair of hands.
bool is_right(std::string_view side)
{
    return engine::to_lower_ascii(side) == "right";
}

}  // namespace

PlayerRig::PlayerRig()
    : engine::Node3D(NODE_NAME)
{
}

PlayerRig::~PlayerRig() = default;

// --- Tree ---

void PlayerRig::_ready()
{
    _resolve_nodes();
    set_process(true);
    set_physics_process(true);
}

void PlayerRig::_process(double delta)
{
    // Resolved again each frame because the rig may be moved under another origin or its hands may
    // appear later.
    _resolve_nodes();
    if (terrain_follow)
    {
        // Comes before the menu and lock checks, so the player keeps falling or standing correctly
        // while input is paused.
        follow_ground(delta);
    }
    // The open menu only pauses the sticks: the feet stay on the ground and a running sprint stays on.
    if (const WristMenuControl* menu = _wrist_menu(); menu != nullptr && menu->is_open())
    {
        return;
    }
    if (PlayerLock::active(this))
    {
        // A false result means a listener of the signal destroyed this rig. Nothing may touch a
        // member after that, hence the immediate return here and after _sprint_update.
        if (!_set_sprinting(false))
        {
            return;
        }
        // A locked player cannot walk or sprint but may still turn.
        _turn_step(delta);
        return;
    }
    if (!_sprint_update())
    {
        return;
    }
    // Runs after the sprint update, since the walking speed reads _sprinting.
    _move_step(delta);
    _turn_step(delta);
}

void PlayerRig::_physics_process(double delta)
{
    _resolve_nodes();
    update_stance(delta);
}

void PlayerRig::_resolve_nodes()
{
    engine::XROrigin3D* o = _origin.get();
    if (o == nullptr || o != parent())
    {
        // Missing, or the rig was moved under another node: the children of the old origin are not ours.
        engine::XROrigin3D* now = dynamic_cast<engine::XROrigin3D*>(parent());
        if (now != o)
        {
            _camera.reset();
            _left_hand.reset();
            _right_hand.reset();
        }
        o = now;
        _origin = o;
    }
    if (o == nullptr)
    {
        return;
    }
    // Each node is searched for only while its handle is empty, so a settled rig costs no tree
    // search.
    if (!_camera)
    {
        _camera = o->find_child<engine::Camera3D>(NODE_HEAD_CAMERA);
    }
    if (!_left_hand)
    {
        _left_hand = o->find_child<engine::XRController3D>(NODE_LEFT_HAND);
    }
    if (!_right_hand)
    {
        _right_hand = o->find_child<engine::XRController3D>(NODE_RIGHT_HAND);
    }
}

Settings* PlayerRig::_settings() const
{
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr ? tree->get_service<Settings>(Settings::NODE_NAME) : nullptr;
}

engine::PhysicsSpace* PlayerRig::_space() const
{
    engine::SceneTree* tree = get_tree();
    return tree != nullptr ? &engine::PhysicsSpace::of(*tree) : nullptr;
}

WristMenuControl* PlayerRig::_wrist_menu() const
{
    // The menu is known just through the hub. Before setup, or with a hub that is no
    // WristMenuHost, there is none and the sticks are not paused by it.
    if (!_hub_set)
    {
        return nullptr;
    }
    const auto* host = dynamic_cast<const WristMenuHost*>(_hub.get());
    return host != nullptr ? host->wrist_menu() : nullptr;
}

// --- Operations ---

void PlayerRig::setup(engine::Node* hub)
{
    // A null hub leaves an earlier one in place. A real one also switches on the hub bounds used
    // by _clamp_to_bounds.
    if (hub == nullptr)
    {
        return;
    }
    _hub = hub;
    _hub_set = true;
}

engine::XRController3D* PlayerRig::move_hand() const
{
    return is_right(move_stick()) ? right_hand() : left_hand();
}

engine::XRController3D* PlayerRig::turn_hand() const
{
    // The opposite choice of move_hand, so the two sticks never land on the same controller.
    return is_right(move_stick()) ? left_hand() : right_hand();
}

double PlayerRig::stability_factor() const
{
    switch (_stance)
    {
    case Stance::STANDING:
        return 1.0;
    case Stance::CROUCH:
        return 0.65;
    case Stance::PRONE:
        return 0.5;
    }
    return 1.0;
}

Stance PlayerRig::classify_height(double h, double standing_min, double crouch_min, int previous,
                                  double hysteresis)
{
    // A negative previous value means there is no history, and the plain thresholds apply without
    // hysteresis.
    if (previous < 0)
    {
        if (h >= standing_min)
        {
            return Stance::STANDING;
        }
        return h >= crouch_min ? Stance::CROUCH : Stance::PRONE;
    }
    // One class per call: standing only drops to crouching, prone only rises to crouching.
    if (previous == static_cast<int>(Stance::STANDING))
    {
        // With standing_min = 1.3 and hysteresis = 0.05, a standing player stays standing down to
        // 1.25, while a crouching one must reach 1.35 to stand. Heights in between change nothing,
        // so the stance does not flicker.
        return h >= standing_min - hysteresis ? Stance::STANDING : Stance::CROUCH;
    }
    if (previous == static_cast<int>(Stance::CROUCH))
    {
        if (h >= standing_min + hysteresis)
        {
            return Stance::STANDING;
        }
        return h < crouch_min - hysteresis ? Stance::PRONE : Stance::CROUCH;
    }
    return h >= crouch_min + hysteresis ? Stance::CROUCH : Stance::PRONE;
}

engine::Transform3D PlayerRig::snap_around_head(const engine::Transform3D& origin_xf,
                                                const engine::Vector3& head, double angle)
{
    // Turns the origin about the vertical line through the head, so the view rotates without
    // shifting. With the head at (1, 0, 0), the origin at zero and a quarter turn, the origin
    // moves to (1, 0, 1).
    const engine::Basis r = engine::Basis::from_axis_angle(engine::Vector3::UP, angle);
    return engine::Transform3D{r * origin_xf.basis, head + r * (origin_xf.origin - head)};
}

// --- Stance ---

void PlayerRig::update_stance(double delta)
{
    const engine::Camera3D* cam = camera();
    const engine::XROrigin3D* o = origin();
    if (cam == nullptr || o == nullptr)
    {
        return;
    }
    // Measured from the XR origin and not from the ground, so jumps in terrain height do not
    // change the stance.
    const double h = cam->global_position().y - o->global_position().y;
    if (!std::isfinite(h))
    {
        // A broken pose must not poison the filter for the rest of the run.
        return;
    }
    if (!_filtered_height_m)
    {
        // The first sample starts the filter directly; easing up from zero would report a prone
        // player at the beginning.
        _filtered_height_m = h;
    }
    else
    {
        const double dt = std::isfinite(delta) ? delta : 0.0;
        // The exponential makes the smoothing independent of the frame rate: a rate times dt of
        // 0.1 gives k of about 0.095. The clamp also turns a negative delta into no change.
        const double k = std::clamp(1.0 - std::exp(-HEIGHT_FILTER_PER_S * dt), 0.0, 1.0);
        *_filtered_height_m += (h - *_filtered_height_m) * k;
    }
    _head_height_m = *_filtered_height_m;
    const Stance next = classify_height(_head_height_m, standing_min_m(), crouch_min_m(),
                                        static_cast<int>(_stance), STANCE_HYSTERESIS_M);
    if (next != _stance)
    {
        // Stored before the signal, so that listeners asking for the stance get the new one.
        _stance = next;
        stance_changed.emit(static_cast<int>(next), _head_height_m);
    }
}

// --- Sprint, move and turn ---

bool PlayerRig::_set_sprinting(bool on)
{
    if (on == _sprinting)
    {
        return true;
    }
    _sprinting = on;
    // The id is copied to the stack because a listener may delete this rig during emit. Looking it
    // up afterwards tells the caller whether the object still exists without reading a member.
    const engine::ObjectId self = object_id();
    sprint_changed.emit(on);
    return engine::object_from_id(self) != nullptr;
}

bool PlayerRig::_sprint_update()
{
    const engine::XRController3D* left = left_hand();
    const engine::XRController3D* right = right_hand();
    bool wish = false;
    // Sprint needs both controllers, an upright stance and the bound button held. It is worked out
    // anew each frame, so letting go of any condition ends it.
    if (sprint_enabled && left != nullptr && right != nullptr && _stance == Stance::STANDING &&
        ControlsMap::is_down(ControlsMap::binding(_settings(), ControlsMap::SLOT_SPRINT), left, right))
    {
        const engine::XRController3D* hand = move_hand();
        wish = hand != nullptr && hand->get_vector2(STICK_ACTION).y >= SPRINT_MIN_FORWARD;
    }
    return _set_sprinting(wish);
}

void PlayerRig::_move_step(double delta)
{
    engine::XROrigin3D* o = origin();
    const engine::Camera3D* cam = camera();
    const engine::XRController3D* hand = move_hand();
    if (o == nullptr || cam == nullptr || left_hand() == nullptr || right_hand() == nullptr ||
        hand == nullptr)
    {
        return;
    }
    const engine::Vector2 stick = hand->get_vector2(STICK_ACTION);
    const double m = stick.length();
    // Strict: a deflection equal to the deadzone does not move.
    if (!std::isfinite(m) || m <= deadzone() || m < MIN_STICK)
    {
        return;
    }
    // The head's view direction flattened to the ground, so looking up or down does not change the
    // walking speed.
    engine::Vector3 forward = -cam->global_basis().z;
    forward.y = 0.0;
    // Looking straight up or down leaves only rounding noise of the horizontal part, whose direction means
    // nothing: no direction, so no move (below).
    forward = forward.length_squared() < MIN_MOVE_SQ ? engine::Vector3::ZERO : forward.normalized();
    // A quarter turn clockwise seen from above: forward (0, 0, -1) gives right (1, 0, 0).
    const engine::Vector3 right{-forward.z, 0.0, forward.x};
    const engine::Vector3 move = forward * stick.y + right * stick.x;
    if (move.length_squared() < MIN_MOVE_SQ)
    {
        return;
    }
    const double speed = walk_speed() * (_sprinting ? SPRINT_MULT : 1.0);
    // Linear in the deflection: no rescale above the deadzone and no cap.
    engine::Vector3 step = move.normalized() * (speed * delta * m);
    const engine::Vector3 feet = o->global_position();
    if (terrain_follow)
    {
        // A water level that is not finite means no water. Wading slows the step before the wall
        // test, so the test sees the distance really walked.
        if (std::isfinite(water_level) && feet.y < water_level - WADE_DEPTH_M)
        {
            step *= WADE_FACTOR;
        }
        step = wall_slide(feet, step);
    }
    engine::Vector3 p = feet + step;
    // Applied last, so that sliding along a wall cannot carry the player over the edge.
    _clamp_to_bounds(p);
    o->set_global_position(p);
}

void PlayerRig::_clamp_to_bounds(engine::Vector3& p) const
{
    const engine::Rect2& r = bounds_rect;
    // The bounds come from a downloaded map: a non-finite rectangle counts as empty, and a negative size
    // clamps between its smaller and larger end (std::clamp with swapped bounds is undefined).
    const bool usable = r.position.is_finite() && r.size.is_finite();
    if (usable && (r.size.x != 0.0 || r.size.y != 0.0))
    {
        const engine::Vector2 end = r.position + r.size;
        // Sorting the ends handles negative sizes: position 10 with size -4 clamps to 6 through
        // 10. The rectangle's y is the world's z.
        p.x = std::clamp(p.x, std::min(r.position.x, end.x), std::max(r.position.x, end.x));
        p.z = std::clamp(p.z, std::min(r.position.y, end.y), std::max(r.position.y, end.y));
        return;
    }
    // The hub area serves as the fallback when no usable map bounds are set. Without a hub either,
    // the position stays unlimited.
    if (_hub_set)
    {
        p.x = std::clamp(p.x, HUB_BOUNDS_MIN.x, HUB_BOUNDS_MAX.x);
        p.z = std::clamp(p.z, HUB_BOUNDS_MIN.y, HUB_BOUNDS_MAX.y);
    }
}

void PlayerRig::_turn_step(double delta)
{
    engine::XROrigin3D* o = origin();
    const engine::Camera3D* cam = camera();
    const engine::XRController3D* hand = turn_hand();
    if (o == nullptr || cam == nullptr || left_hand() == nullptr || right_hand() == nullptr ||
        hand == nullptr)
    {
        return;
    }
    const std::string mode = engine::to_lower_ascii(turn_mode());
    if (mode == "off")
    {
        return;
    }
    const engine::Vector2 t = hand->get_vector2(STICK_ACTION);
    // Counts down before the stick is read, so the wait passes even while the stick is at rest.
    _snap_cooldown_s = std::max(0.0, _snap_cooldown_s - delta);
    double angle = 0.0;
    if (mode == "smooth")
    {
        // Written as a negated comparison so that a NaN axis value also ends here instead of
        // reaching the transform.
        if (!(std::abs(t.x) > MIN_SMOOTH_TURN))
        {
            return;
        }
        // Pushing right is positive on the stick but a negative, clockwise angle. Half deflection
        // at 90 degrees per second over 0.02 s turns by 0.9 degrees.
        angle = engine::deg_to_rad(-t.x * smooth_speed_deg() * delta);
    }
    else
    {
        // Each mode text other than "off" and "smooth" snaps. A held stick snaps again whenever
        // the cooldown has run out; it need not return to the middle.
        if (_snap_cooldown_s > COOLDOWN_DONE_S || !(std::abs(t.x) > SNAP_THRESHOLD))
        {
            return;
        }
        // Pushed right turns right: clockwise seen from above, a negative angle.
        angle = engine::deg_to_rad(snap_degrees()) * (t.x > 0.0 ? -1.0 : 1.0);
        _snap_cooldown_s = SNAP_COOLDOWN_S;
    }
    o->set_global_transform(snap_around_head(o->global_transform(), cam->global_position(), angle));
    // Turning about the head moves the origin sideways, which can put the feet below rising
    // ground.
    _lift_out();
}

// --- Ground and walls ---

std::optional<double> PlayerRig::ground_height(engine::PhysicsSpace& space, const engine::Vector3& feet)
{
    engine::RayQuery query;
    // Starting above the feet finds ground the player has walked into; the deep end finds the
    // floor far below. The result is a world height, or nothing when the ray hits nothing.
    query.from = feet + engine::Vector3{0.0, GROUND_RAY_START_M, 0.0};
    query.to = feet - engine::Vector3{0.0, GROUND_RAY_DEPTH_M, 0.0};
    query.mask = WELT_MASK;
    const engine::RayHit hit = space.intersect_ray(query);
    if (!hit.hit)
    {
        return std::nullopt;
    }
    return hit.position.y;
}

void PlayerRig::follow_ground(double delta)
{
    engine::XROrigin3D* o = origin();
    engine::PhysicsSpace* space = _space();
    if (o == nullptr || space == nullptr)
    {
        return;
    }
    const double dt = std::isfinite(delta) ? delta : 0.0;
    engine::Vector3 p = o->global_position();
    const std::optional<double> ground = ground_height(*space, p);
    if (!ground)
    {
        // Beyond the match world's collision: no fall, only a try to come back on top.
        _lift_out();
        return;
    }
    const double h = *ground;
    // Ground above the feet or at most SNAP_DOWN_M below them is taken at once, which keeps the
    // feet on stairs and slopes without a fall at each edge.
    if (h >= p.y - SNAP_DOWN_M)
    {
        p.y = h;
        _fall_speed = 0.0;
    }
    else
    {
        // The fall speed is negative and grows from frame to frame. With GRAVITY at 10 and dt at
        // 0.1, the first step reaches -1 and drops 0.1 m; max stops the drop at the ground.
        _fall_speed -= GRAVITY * dt;
        p.y = std::max(h, p.y + _fall_speed * dt);
        if (p.y <= h)
        {
            _fall_speed = 0.0;
        }
    }
    o->set_global_position(p);
}

void PlayerRig::_lift_out()
{
    engine::XROrigin3D* o = origin();
    engine::PhysicsSpace* space = _space();
    if (!terrain_follow || o == nullptr || space == nullptr)
    {
        return;
    }
    engine::Vector3 p = o->global_position();
    engine::RayQuery query;
    // Begins well above the feet to find a surface the player has sunk below.
    query.from = p + engine::Vector3{0.0, LIFT_PROBE_M, 0.0};
    query.to = p - engine::Vector3{0.0, LIFT_RAY_DEPTH_M, 0.0};
    query.mask = WELT_MASK;
    const engine::RayHit hit = space->intersect_ray(query);
    // This only raises. Ground at or below the feet is left to follow_ground, so the fall is not
    // cut short here.
    if (hit.hit && hit.position.y > p.y + LIFT_MIN_M)
    {
        p.y = hit.position.y;
        _fall_speed = 0.0;
        o->set_global_position(p);
    }
}

void PlayerRig::snap_to_ground()
{
    engine::XROrigin3D* o = origin();
    engine::PhysicsSpace* space = _space();
    if (o == nullptr || space == nullptr)
    {
        return;
    }
    // Places the feet on the surface in one step, upward or downward, and works even when
    // terrain_follow is off. Without a hit the height stays, but the fall speed is still cleared.
    _fall_speed = 0.0;
    engine::Vector3 p = o->global_position();
    engine::RayQuery query;
    query.from = p + engine::Vector3{0.0, SNAP_RAY_START_M, 0.0};
    query.to = p - engine::Vector3{0.0, GROUND_RAY_DEPTH_M, 0.0};
    query.mask = WELT_MASK;
    const engine::RayHit hit = space->intersect_ray(query);
    if (hit.hit)
    {
        p.y = hit.position.y;
        o->set_global_position(p);
    }
}

engine::Vector3 PlayerRig::wall_slide(const engine::Vector3& feet, const engine::Vector3& step) const
{
    engine::PhysicsSpace* space = _space();
    if (space == nullptr || step.length_squared() < MIN_SLIDE_STEP_SQ)
    {
        return step;
    }
    const std::optional<engine::Vector3> n = _wall_normal(*space, feet, step);
    if (!n)
    {
        return step;
    }
    // Removes the part of the step that runs into the wall. A step of (0.03, 0, 0.04) against the
    // normal (-1, 0, 0) becomes (0, 0, 0.04).
    const engine::Vector3 slid = step - *n * step.dot(*n);
    // The shortened step is probed again from the same feet. Pushing straight into a wall leaves
    // almost nothing, which _wall_normal treats as no step, so that remainder is returned as it
    // is.
    if (!_wall_normal(*space, feet, slid))
    {
        return slid;
    }
    // A second wall after sliding along the first: a corner, the player stands still.
    return engine::Vector3::ZERO;
}

std::optional<engine::Vector3> PlayerRig::_wall_normal(engine::PhysicsSpace& space,
                                                       const engine::Vector3& feet,
                                                       const engine::Vector3& step) const
{
    const double length = step.length();
    // Negated so that a NaN length stops here too, before the division by it.
    if (!(length >= MIN_WALL_STEP_M))
    {
        return std::nullopt;
    }
    const engine::Vector3 dir = step / length;
    for (const double height : WALL_RAY_HEIGHTS_M)
    {
        engine::RayQuery query;
        query.from = feet + engine::Vector3{0.0, height, 0.0};
        // The ray reaches past the step by the body's radius, so the player stops with the body in
        // front of the wall and not with its centre in it.
        query.to = query.from + dir * (length + BODY_RADIUS_M);
        query.mask = WELT_MASK;
        const engine::RayHit hit = space.intersect_ray(query);
        if (!hit.hit)
        {
            continue;
        }
        const engine::Vector3 flat{hit.normal.x, 0.0, hit.normal.z};
        // A nearly horizontal surface (a slope, a step's top) is no wall: try the next height.
        if (flat.length_squared() >= MIN_WALL_NORMAL_SQ)
        {
            // Flattened, so sliding along a slanted wall cannot push the step up or down.
            return flat.normalized();
        }
    }
    return std::nullopt;
}

// --- Configuration ---

std::string PlayerRig::move_stick() const
{
    // The index into STORE_KEYS has to match the setting asked for; the five stored settings use
    // entries 0 to 4.
    return _config_text(Config::MOVE_STICK, STORE_KEYS[0].second, DEFAULT_MOVE_STICK);
}

double PlayerRig::deadzone() const
{
    return _config_number(Config::DEADZONE, STORE_KEYS[1].second, DEFAULT_DEADZONE);
}

std::string PlayerRig::turn_mode() const
{
    return _config_text(Config::TURN_MODE, STORE_KEYS[2].second, DEFAULT_TURN_MODE);
}

double PlayerRig::snap_degrees() const
{
    return _config_number(Config::SNAP_DEGREES, STORE_KEYS[3].second, DEFAULT_SNAP_DEGREES);
}

double PlayerRig::smooth_speed_deg() const
{
    return _config_number(Config::SMOOTH_SPEED, STORE_KEYS[4].second, DEFAULT_SMOOTH_SPEED_DEG);
}

double PlayerRig::walk_speed() const
{
    // The empty key marks a value that players cannot store, so it comes from the project settings
    // or the default. The two stance limits do the same.
    return _config_number(Config::SPEED, {}, DEFAULT_SPEED);
}

double PlayerRig::standing_min_m() const
{
    return _config_number(Config::STANDING_MIN, {}, DEFAULT_STANDING_MIN_M);
}

double PlayerRig::crouch_min_m() const
{
    return _config_number(Config::CROUCH_MIN, {}, DEFAULT_CROUCH_MIN_M);
}

namespace {

// Indexed by the Config value, so the order here must follow the enum.
constexpr std::array<std::string_view, 8> CONFIG_NAMES{
    PlayerRig::SETTING_MOVE_STICK,   PlayerRig::SETTING_DEADZONE,     PlayerRig::SETTING_TURN_MODE,
    PlayerRig::SETTING_SNAP_DEGREES, PlayerRig::SETTING_SMOOTH_SPEED, PlayerRig::SETTING_SPEED,
    PlayerRig::SETTING_STANDING_MIN, PlayerRig::SETTING_CROUCH_MIN,
};

}  // namespace

double PlayerRig::_config_number(Config config, std::string_view store_key, double fallback) const
{
    if (!store_key.empty())
    {
        if (const Settings* settings = _settings())
        {
            // Settings alone decides: its typed read gives its key's default for an unusable value.
            return settings->get_number(store_key);
        }
    }
    const engine::SceneTree* tree = get_tree();
    const engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    if (context == nullptr)
    {
        return fallback;
    }
    const std::string_view name = CONFIG_NAMES[static_cast<size_t>(config)];
    const engine::Variant value = context->settings.get(name);
    if (value.is_nil())
    {
        return fallback;
    }
    // A whole number in the project settings is accepted for a decimal one, so 2 works as well as
    // 2.0.
    if (const int64_t* whole = value.get_if<int64_t>())
    {
        return static_cast<double>(*whole);
    }
    // An infinite or NaN value falls through to the warning and the fallback, and so does a value
    // of another type.
    if (const double* real = value.get_if<double>(); real != nullptr && std::isfinite(*real))
    {
        return *real;
    }
    _warn_project_setting(config, value.to_text(), engine::real_to_text(fallback));
    return fallback;
}

std::string PlayerRig::_config_text(Config config, std::string_view store_key,
                                    std::string_view fallback) const
{
    // Unlike _config_number there is no check for an empty key, so callers must pass a real one;
    // both callers do.
    if (const Settings* settings = _settings())
    {
        return settings->get_text(store_key);
    }
    const engine::SceneTree* tree = get_tree();
    const engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    if (context == nullptr)
    {
        return std::string(fallback);
    }
    const engine::Variant value = context->settings.get(CONFIG_NAMES[static_cast<size_t>(config)]);
    if (value.is_nil())
    {
        return std::string(fallback);
    }
    if (const std::string* text = value.get_if<std::string>())
    {
        return *text;
    }
    _warn_project_setting(config, value.to_text(), engine::Variant(std::string(fallback)).to_text());
    return std::string(fallback);
}

void PlayerRig::_warn_project_setting(Config config, std::string_view value, std::string_view fallback) const
{
    // One bit per setting limits the warning to once per rig. These getters run each frame and
    // would otherwise flood the log.
    const uint32_t bit = 1U << static_cast<uint32_t>(config);
    if ((_warned_settings & bit) != 0U)
    {
        return;
    }
    _warned_settings |= bit;
    engine::log_warning("PlayerRig: ungültiger Wert für die Projekteinstellung '" +
                        std::string(CONFIG_NAMES[static_cast<size_t>(config)]) + "' (" + std::string(value) +
                        "), es gilt " + std::string(fallback));
}

}  // namespace game
