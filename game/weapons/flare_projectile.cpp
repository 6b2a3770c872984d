// FlareProjectile: flight, zero search, metrics, visuals, trail and burn-down.
#include "game/weapons/flare_projectile.h"

#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"

#include <algorithm>
#include <cmath>

namespace game {

using engine::Basis;
using engine::Vector3;

namespace {

/// One step of the flight model: the velocity first, then the position with the new velocity.
void flight_step(Vector3& position, Vector3& velocity, double dt)
{
    // The speed is read once, before the velocity changes, so all three axes get the same drag
    // factor. Scaling the velocity by the speed makes the deceleration grow with its square: at 65
    // m/s it is 0.006 × 65² = 25.35 m/s².
    const double speed = velocity.length();
    velocity +=
        (velocity * (-FlareProjectile::DRAG_K * speed) - Vector3{0.0, FlareProjectile::GRAVITY, 0.0}) * dt;
    position += velocity * dt;
}

/// The height at `distance` of a flight in the vertical plane at `elevation` (fixed steps).
double height_at(double elevation, double distance)
{
    // This is the scheme of flight_step reduced to two axes. Keep the two in step, or the zero
    // elevation found here will no longer fit the flight that is flown.
    double x = 0.0;
    double y = 0.0;
    double vx = FlareProjectile::V0 * std::cos(elevation);
    double vy = FlareProjectile::V0 * std::sin(elevation);
    const double dt = FlareProjectile::ZERO_STEP_S;
    for (double t = 0.0; t < FlareProjectile::MAX_LIFETIME; t += dt)
    {
        const double speed = std::sqrt(vx * vx + vy * vy);
        vx += -FlareProjectile::DRAG_K * speed * vx * dt;
        vy += (-FlareProjectile::DRAG_K * speed * vy - FlareProjectile::GRAVITY) * dt;
        const double nx = x + vx * dt;
        const double ny = y + vy * dt;
        // The first step that crosses the distance is interpolated linearly between its two ends,
        // so the result does not jump by a whole step as the elevation changes slightly.
        if (nx >= distance && x < distance)
        {
            return y + (ny - y) * (distance - x) / (nx - x);
        }
        x = nx;
        y = ny;
    }
    // Reached only when no step crossed the distance within the lifetime; the last height is
    // returned then.
    return y;
}

std::shared_ptr<engine::StandardMaterial3D> glow_material(const engine::Color& albedo)
{
    auto m = std::make_shared<engine::StandardMaterial3D>();
    m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    m->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    // Additive blending scales what is added by alpha, so the burn-down can fade a part by
    // lowering the alpha alone.
    m->blend_mode = engine::StandardMaterial3D::BlendMode::ADD;
    m->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
    m->albedo_color = albedo;
    return m;
}

}  // namespace

std::optional<FlareProjectile::Sample> FlareProjectile::Metrics::drop_at(double distance) const
{
    for (const auto& [at, sample] : samples)
    {
        // Exact comparison works because whole metres have an exact double value: 20.0 finds its
        // sample, 20.5 finds none. Nothing is interpolated between samples.
        if (static_cast<double>(at) == distance)
        {
            return sample;
        }
    }
    return std::nullopt;
}

FlareProjectile::FlareProjectile()
    : Node3D(NODE_NAME)
{
}

FlareProjectile::~FlareProjectile() = default;

FlareProjectile* FlareProjectile::spawn(engine::Node* parent, const Vector3& origin, const Vector3& direction)
{
    if (parent == nullptr)
    {
        return nullptr;
    }
    auto made = std::make_unique<FlareProjectile>();
    // Set before the node enters the tree, so the parent's transform never carries the flare
    // along.
    made->set_top_level(true);
    // The tree owns the flare from here on; the returned pointer is only a view of a node that
    // later frees itself.
    auto* flare = static_cast<FlareProjectile*>(parent->add_child(std::move(made)));
    if (flare == nullptr)
    {
        return nullptr;
    }
    flare->set_global_position(origin);
    flare->aim(direction);
    return flare;
}

double FlareProjectile::zero_elevation_angle()
{
    double lo = 0.0;
    double hi = ZERO_ANGLE_CAP;
    // Bisection on the height at the zero distance, which rises with the elevation for angles this
    // small. The tolerance ends it first: 0.05 halved 17 times is about 0.0000004, below
    // 0.0000005, so the 48 halvings are only an upper bound. Each pass integrates a whole flight
    // to 8 m in steps of 0.0002 s, so avoid calling this every frame.
    for (int i = 0; i < ZERO_HALVINGS && hi - lo >= ZERO_TOLERANCE; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        if (height_at(mid, ZERO_DISTANCE) > 0.0)
        {
            hi = mid;
        }
        else
        {
            lo = mid;
        }
    }
    return (lo + hi) / 2.0;
}

FlareProjectile::Metrics FlareProjectile::flight_metrics(double dt)
{
    Metrics m;
    m.zero_angle = zero_elevation_angle();
    m.angle_deg = engine::rad_to_deg(m.zero_angle);
    // Written as a negation so that NaN is refused along with zero and negative steps, which would
    // never advance the loop below. The angles are already filled in; the samples stay empty.
    if (!(dt > 0.0))
    {
        return m;
    }
    Vector3 position;
    Vector3 v{V0 * std::cos(m.zero_angle), V0 * std::sin(m.zero_angle), 0.0};
    double t = 0.0;
    double path = 0.0;
    size_t next_sample = 0;
    while (t < MAX_LIFETIME && path < MAX_RANGE)
    {
        const Vector3 before = position;
        flight_step(position, v, dt);
        path += (position - before).length();
        t += dt;
        m.apogee = std::max(m.apogee, position.y);
        m.reach_x = std::max(m.reach_x, position.x);
        // A loop rather than a single test, because one long step can pass several distances. Each
        // sample takes the time and height at the end of the crossing step, and its drop is the
        // signed height, negative below the origin.
        while (next_sample < SAMPLE_DISTANCES.size() && position.x >= SAMPLE_DISTANCES[next_sample])
        {
            m.samples.emplace_back(SAMPLE_DISTANCES[next_sample], Sample{t, position.y});
            ++next_sample;
        }
    }
    m.lifetime = t;
    return m;
}

void FlareProjectile::aim(const Vector3& direction)
{
    // The limit is on the squared length, so directions shorter than 0.001 fall back to straight
    // ahead, -Z.
    Vector3 dir = direction.length_squared() < 0.000001 ? Vector3{0.0, 0.0, -1.0} : direction.normalized();
    const Vector3 right = dir.cross(Vector3::UP);
    // A positive turn about this axis raises the aim: for (0, 0, -1) the axis is (1, 0, 0) and the
    // turn tilts the direction towards +Y. A nearly vertical aim has no such axis and is flown
    // without elevation.
    if (right.length_squared() > 0.000001)
    {
        dir = Basis::from_axis_angle(right.normalized(), zero_elevation_angle()).xform(dir);
    }
    velocity = dir * V0;
    flying = true;
    elapsed = 0.0;
    distance_flown = 0.0;
}

void FlareProjectile::_enter_tree()
{
    // Entering the tree again must not create a second set of child nodes.
    if (!_built)
    {
        _built = true;
        _build_visuals();
    }
    set_physics_process(true);
}

void FlareProjectile::_build_visuals()
{
    using Shadow = engine::GeometryInstance3D::ShadowCasting;
    // The materials are made for each flare, not shared, since the burn-down changes their alpha.
    _body_mat = glow_material(engine::Color{1.0, 0.62, 0.18, 1.0});
    _body_mat->emission_enabled = true;
    _body_mat->emission = engine::Color{1.0, 0.62, 0.18, 1.0};
    _body_mat->emission_energy_multiplier = 3.0;
    _body_mat->receive_shadows = false;
    auto body_mesh = std::make_shared<engine::SphereMesh>(BODY_RADIUS, BODY_RADIUS * 2.0, 16, 8);
    body_mesh->set_material(_body_mat);
    auto* body = create_child<engine::MeshInstance3D>(NODE_BODY);
    body->set_mesh(std::move(body_mesh));
    body->set_cast_shadow(Shadow::OFF);

    _core_mat = glow_material(engine::Color{1.0, 0.95, 0.8, 1.0});
    auto core_mesh = std::make_shared<engine::SphereMesh>(CORE_RADIUS, CORE_RADIUS * 2.0, 12, 6);
    core_mesh->set_material(_core_mat);
    auto* core = create_child<engine::MeshInstance3D>(NODE_CORE);
    core->set_mesh(std::move(core_mesh));
    core->set_cast_shadow(Shadow::OFF);

    auto* light = create_child<engine::OmniLight3D>(NODE_LIGHT);
    light->set_light_color(engine::Color{1.0, 0.66, 0.26, 1.0});
    light->set_light_energy(LIGHT_ENERGY);
    light->set_omni_range(LIGHT_RANGE);
    light->set_shadow_enabled(false);
    light->set_distance_fade_enabled(true);
    light->set_distance_fade_begin(60.0);
    light->set_distance_fade_length(20.0);
    _light = light;

    _trail_mat = glow_material(engine::Color{1.0, 0.55, 0.15, 0.55});
    _trail_mesh = std::make_shared<engine::ImmediateMesh>();
    auto* trail = create_child<engine::MeshInstance3D>(NODE_TRAIL);
    trail->set_mesh(_trail_mesh);
    trail->set_cast_shadow(Shadow::OFF);
    _trail_node = trail;
}

void FlareProjectile::_rebuild_trail()
{
    if (!_trail_mesh)
    {
        return;
    }
    // The strip is rebuilt from nothing each time, because the vertices are local to the flare and
    // the flare has moved since the last build.
    _trail_mesh->clear_surfaces();
    if (_trail.size() + 1 < 2)
    {
        return;
    }
    _trail_mesh->surface_begin(engine::PrimitiveType::LINE_STRIP, _trail_mat);
    for (const Vector3& p : _trail)
    {
        _trail_mesh->surface_add_vertex(to_local(p));
    }
    // The strip ends at the flare's own origin, so a single stored point already gives the two
    // vertices a line needs.
    _trail_mesh->surface_add_vertex(Vector3{});
    (void)_trail_mesh->surface_end();
}

void FlareProjectile::_land(const Vector3& at)
{
    flying = false;
    set_global_position(at);
    velocity = Vector3{};
    burn_left = BURN_S;
    // Emitted last, so handlers see the flare at rest in its final place with the full burn time
    // ahead.
    landed.emit(at);
}

void FlareProjectile::_physics_process(double delta)
{
    if (flying)
    {
        Vector3 position = global_position();
        double left = delta;
        // Cuts the tick into equal sub-steps plus a rest: 1/90 s gives two of 1/240 s and one of
        // about 0.0028 s. A rest below 0.00001 s, such as rounding residue, is dropped.
        while (left >= MIN_REST_S)
        {
            const double step = std::min(left, SUBSTEP);
            left -= step;
            const Vector3 before = position;
            flight_step(position, velocity, step);
            distance_flown += (position - before).length();
            elapsed += step;
            if (distance_flown >= MAX_RANGE || elapsed >= MAX_LIFETIME)
            {
                // The remainder of the tick is discarded; burning starts with the next one.
                _land(position);
                return;
            }
        }
        // Must precede the trail rebuild, which converts points with the node's current transform.
        set_global_position(position);
        if (_trail.empty() || (position - _trail.back()).length() >= TRAIL_MIN_STEP)
        {
            if (_trail.size() >= TRAIL_MAX_POINTS)
            {
                _trail.erase(_trail.begin());
            }
            _trail.push_back(position);
            _rebuild_trail();
        }
        return;
    }
    // A flare that was never aimed also comes here, because flying starts out false.
    burn_left = std::max(0.0, burn_left - delta);
    const double f = burn_left / BURN_S;
    if (engine::OmniLight3D* light = _light.get())
    {
        // Burning starts at 60 % of the flight energy, 2.7, and falls linearly: with 4 s left it
        // is 1.35.
        light->set_light_energy(LIGHT_ENERGY * 0.6 * f);
    }
    if (_body_mat)
    {
        _body_mat->albedo_color.a = std::max(0.05, f);
    }
    if (_trail_mat)
    {
        _trail_mat->albedo_color.a = 0.55 * f;
    }
    if (burn_left <= 0.0)
    {
        queue_free();
    }
}

}  // namespace game
