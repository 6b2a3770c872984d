/*
 * Shows each reported shot as a projectile and a glowing streak flying along the reported
 * trajectory, with an impact effect at its end. The signal leads to `_on_shot_fired`, which checks
 * the point count, picks the cartridge kind and has a record added to `_shots`; for other peers'
 * shots it also starts a muzzle flash and a sound. `_process` then moves each record by speed
 * times frame time until it arrives or runs out of time. The visible nodes are children of this
 * node and the records only refer to them, so a record must pass through `_release` before it is
 * dropped.
 */
#include "game/effects/shot_visuals.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/math/transform3d.h"
#include "engine/net/multiplayer_root.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/viewport.h"
#include "game/effects/acoustics.h"
#include "game/net/combat_net.h"
#include "game/weapons/ballistics.h"
#include "game/weapons/held_weapons.h"
#include "game/weapons/pistol_weapon.h"
#include "game/weapons/shot_fx.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace game {

using engine::Basis;
using engine::PackedVector3Array;
using engine::Transform3D;
using engine::Vector3;

namespace {

// Very large coordinates are cut off at the buffer's end by `snprintf`, not written past it.
std::string point_text(const Vector3& p)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%.2f, %.2f, %.2f)", p.x, p.y, p.z);
    return buffer;
}

// A `PistolWeapon` counts whatever its cartridge kind; other weapons count by their cartridge.
// `weapon` must not be null, because the second test dereferences it.
bool fires_pistol_cartridges(const WeaponNode* weapon)
{
    return dynamic_cast<const PistolWeapon*>(weapon) != nullptr ||
           weapon->cartridge_kind() == CartridgeLibrary::Kind::PISTOL;
}

}  // namespace

ShotVisuals::ShotVisuals()
{
    set_name(NODE_NAME);
}

ShotVisuals::~ShotVisuals() = default;

// Any kind other than PISTOL flies at the rifle's speed.
double ShotVisuals::speed_for(CartridgeLibrary::Kind kind)
{
    return kind == CartridgeLibrary::Kind::PISTOL ? PistolBallistics::MUZZLE_VELOCITY
                                                  : M40Ballistics::MUZZLE_VELOCITY;
}

int64_t ShotVisuals::own_peer_id() const
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return 0;
    }
    return tree->extension<engine::TreeMultiplayer>().default_root().unique_id();
}

void ShotVisuals::_enter_tree()
{
    // Entering the tree again must not connect a second time, or each shot would be drawn twice.
    // The lookup happens only on entry, so `CombatNet` has to be under the root by then.
    if (_bound)
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    auto* net = dynamic_cast<CombatNet*>(tree->root()->find_child(CombatNet::NODE_NAME));
    if (net != nullptr)
    {
        net->shot_fired_received.connect(this, &ShotVisuals::_on_shot_fired);
        _bound = true;
    }
}

// --- One shot ---

void ShotVisuals::_on_shot_fired(int64_t shooter_id, const Vector3& origin,
                                 const PackedVector3Array& trajectory)
{
    const auto count = static_cast<int64_t>(trajectory.size());
    const uint64_t now_ms = get_tree() != nullptr ? get_tree()->clock().ticks_msec() : 0;
    // One point has no direction and no segment to fly along.
    if (count < 2)
    {
        (void)_log_limit.log_with(engine::LogLevel::INFO, "short", now_ms, [count] {
            return "SHOTVISUALS: Trajektorie zu kurz (" + std::to_string(count) + " Punkte) — übersprungen";
        });
        return;
    }
    // An overlong trajectory is dropped whole. Cutting it would end the flight in mid-air and look
    // for the impact at the wrong place.
    if (count > MAX_TRAJECTORY_POINTS)
    {
        (void)_log_limit.warn_with("long", now_ms, [count] {
            return "ShotVisuals: Trajektorie mit " + std::to_string(count) +
                   " Punkten verworfen (höchstens " + std::to_string(MAX_TRAJECTORY_POINTS) + ")";
        });
        return;
    }
    const CartridgeLibrary::Kind kind = _kind_for(shooter_id);
    (void)_log_limit.log_with(engine::LogLevel::INFO, "shot", now_ms, [&] {
        return "SHOTVISUALS: shot_fired shooter=" + std::to_string(shooter_id) +
               " pts=" + std::to_string(count) +
               " kind=" + (kind == CartridgeLibrary::Kind::PISTOL ? "pistol" : "rifle") +
               " start=" + point_text(trajectory.front()) + " ende=" + point_text(trajectory.back());
    });
    _spawn_shot(shooter_id, trajectory, kind);
    // Own shots get only the projectile, streak and impact from this class; flash and sound here
    // are for other peers.
    if (shooter_id != own_peer_id())
    {
        engine::SceneTree* tree = get_tree();
        ShotFX::muzzle_flash(tree, Transform3D{Basis::IDENTITY, origin}, 1.0);
        auto* acoustics = tree != nullptr
                              ? dynamic_cast<Acoustics*>(tree->root()->find_child(Acoustics::NODE_NAME))
                              : nullptr;
        // Either the acoustics node gets the whole path or a plain sound plays at the origin,
        // never both, so the shot is not doubled.
        if (acoustics != nullptr)
        {
            acoustics->remote_shot(trajectory);
        }
        else
        {
            ShotFX::remote_shot_sound(tree, origin);
        }
    }
}

void ShotVisuals::_spawn_shot(int64_t shooter_id, const PackedVector3Array& trajectory,
                              CartridgeLibrary::Kind kind)
{
    if (trajectory.size() < 2)
    {
        return;
    }
    // Makes room before adding: at the limit the oldest shot disappears without an impact and the
    // count stays at `MAX_SHOTS_IN_FLIGHT`.
    while (static_cast<int>(_shots.size()) >= MAX_SHOTS_IN_FLIGHT)
    {
        _release(_shots.front());
        _shots.erase(_shots.begin());
    }
    Shot shot;
    shot.pts = trajectory;
    shot.speed = speed_for(kind);

    std::unique_ptr<engine::Node3D> visual = CartridgeLibrary::projectile(kind);
    visual->set_name(std::string(PROJECTILE_PREFIX) + std::to_string(shooter_id));
    visual->set_top_level(true);
    // Remembered because each later transform replaces the whole basis; `_advance` multiplies this
    // scale back in, or the model would lose its size.
    shot.scale = visual->scale();
    // Taken before the move below, which leaves `visual` empty.
    engine::Node3D* node = visual.get();
    if (add_child(std::move(visual)) == nullptr)
    {
        return;
    }
    const Vector3 dir = trajectory[1] - trajectory[0];
    // Two equal first points give no direction to turn to, so only the position is set.
    if (dir.length_squared() > MIN_DIR_SQ)
    {
        node->set_global_transform(
            Transform3D{CartridgeLibrary::flight_basis(dir).scaled(shot.scale), trajectory[0]});
    }
    else
    {
        node->set_global_position(trajectory[0]);
    }
    shot.node = node;

    auto* tracer = create_child<engine::MeshInstance3D>(NODE_TRACER);
    tracer->set_top_level(true);
    // Stays hidden until `_update_tracer` has a length and a facing for it.
    tracer->hide();
    tracer->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    tracer->set_mesh(_tracer_quad());
    // Mesh and material are shared by all streaks, so a change to either shows on every shot in
    // flight.
    tracer->set_material_override(_tracer_material());
    shot.streak = tracer;

    _shots.push_back(std::move(shot));
    // `_process` switches itself off when no shots are left, so each new shot has to switch it on
    // again.
    set_process(true);
}

// The signal does not say which weapon fired, so the kind is inferred, and only for the own
// player. Every other shooter's shot is shown as a rifle's.
CartridgeLibrary::Kind ShotVisuals::_kind_for(int64_t shooter_id) const
{
    if (shooter_id != own_peer_id())
    {
        return CartridgeLibrary::Kind::RIFLE;
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return CartridgeLibrary::Kind::RIFLE;
    }
    // What the hands hold fired the shot; a pistol in its holster or on a wall says nothing about it.
    const std::vector<WeaponNode*> held = HeldWeapons::in_hands(tree);
    if (!held.empty())
    {
        return std::any_of(held.begin(), held.end(), fires_pistol_cartridges) ? CartridgeLibrary::Kind::PISTOL
                                                                              : CartridgeLibrary::Kind::RIFLE;
    }
    // With empty hands, any weapon in the group that fires pistol cartridges is enough for PISTOL.
    for (engine::Node* node : tree->get_nodes_in_group(WeaponNode::GROUP))
    {
        const auto* weapon = dynamic_cast<const WeaponNode*>(node);
        if (weapon != nullptr && fires_pistol_cartridges(weapon))
        {
            return CartridgeLibrary::Kind::PISTOL;
        }
    }
    return CartridgeLibrary::Kind::RIFLE;
}

// --- Flight ---

void ShotVisuals::_process(double delta)
{
    if (_shots.empty())
    {
        set_process(false);
        return;
    }
    // Impacts call out into the effect pool; the records are taken out first so nothing it does can touch
    // the list being walked.
    std::vector<Shot> shots = std::move(_shots);
    // A moved-from vector is valid but its content is unspecified; clearing makes it surely empty
    // for shots that arrive during the walk.
    _shots.clear();
    std::vector<Shot> kept;
    kept.reserve(shots.size());
    const std::optional<Vector3> camera = _camera_position();
    for (Shot& shot : shots)
    {
        shot.elapsed += delta;
        // The projectile was freed from outside; `_release` still removes its streak.
        // `_update_tracer` relies on this check, as it uses the node without testing it.
        if (!shot.node)
        {
            _release(shot);
            continue;
        }
        // A flight that takes too long ends without an impact effect.
        if (shot.elapsed > MAX_FLIGHT_S)
        {
            _release(shot);
            continue;
        }
        // True means the shot has arrived and its nodes are already released, so the record is
        // just dropped.
        if (_advance(shot, delta))
        {
            continue;
        }
        // Runs after the move because it reads the projectile's new position and `travel`.
        _update_tracer(shot, camera);
        kept.push_back(std::move(shot));
    }
    // Shots that arrived while the step ran (none today) come after the ones already flying.
    for (Shot& shot : _shots)
    {
        kept.push_back(std::move(shot));
    }
    // The order stays oldest first, which `_spawn_shot` needs when it drops the front entry.
    _shots = std::move(kept);
    if (_shots.empty())
    {
        set_process(false);
    }
}

bool ShotVisuals::_advance(Shot& shot, double delta)
{
    const PackedVector3Array& pts = shot.pts;
    const int last = static_cast<int>(pts.size()) - 1;
    const double step = shot.speed * delta;
    // The frame's distance is a budget spent segment by segment, so a fast bullet can pass several
    // points in one frame. With 10 m to spend on segments of 4 m and 20 m, the first uses 4, and
    // the other 6 give `seg` 1 and `t` 6 / 20 = 0.3.
    double budget = step;
    while (budget > 0.0 && shot.seg < last)
    {
        const Vector3& a = pts[shot.seg];
        const Vector3& b = pts[shot.seg + 1];
        const double length = (b - a).length();
        // Near-zero segments are skipped at no cost, which also keeps the division by `length`
        // below from blowing up.
        if (length < MIN_SEGMENT_M)
        {
            ++shot.seg;
            shot.t = 0.0;
            continue;
        }
        const double remaining = (1.0 - shot.t) * length;
        // An exact fit goes to the other branch and starts the next segment at 0, so `t` stays
        // below 1.
        if (budget < remaining)
        {
            shot.t += budget / length;
            budget = 0.0;
        }
        else
        {
            budget -= remaining;
            ++shot.seg;
            shot.t = 0.0;
        }
    }
    // Counts only the distance really flown: if the path ends 3 m into a 10 m step, 3 is added.
    shot.travel += step - budget;

    if (shot.seg >= last)
    {
        if (engine::Node3D* node = shot.node.get())
        {
            node->set_global_position(pts[last]);
        }
        // Frees only nodes; `pts` still refers to the record's own points and stays valid for the
        // impact.
        _release(shot);
        _impact_at_end(pts);
        shot.seg = last;
        shot.t = 2.0;
        return true;
    }
    const Vector3& a = pts[shot.seg];
    const Vector3& b = pts[shot.seg + 1];
    const Vector3 pos = a + (b - a) * std::clamp(shot.t, 0.0, 1.0);
    engine::Node3D* node = shot.node.get();
    // On a segment too short to give a direction the projectile keeps the orientation it had.
    if ((b - a).length_squared() > MIN_DIR_SQ)
    {
        node->set_global_transform(
            Transform3D{CartridgeLibrary::flight_basis(b - a).scaled(shot.scale), pos});
    }
    else
    {
        node->set_global_position(pos);
    }
    return false;
}

std::optional<Vector3> ShotVisuals::_camera_position() const
{
    if (const engine::Viewport* view = engine::viewport_of(this))
    {
        if (const engine::Camera3D* camera = view->get_camera_3d())
        {
            return camera->global_position();
        }
    }
    return std::nullopt;
}

void ShotVisuals::_update_tracer(Shot& shot, const std::optional<Vector3>& camera) const
{
    engine::MeshInstance3D* tracer = shot.streak.get();
    if (tracer == nullptr)
    {
        return;
    }
    // Near its start the shot shows no streak.
    if (shot.travel < TRACER_START_M)
    {
        tracer->hide();
        return;
    }
    // The highest segment index is the point count minus 2, since `s + 1` is read as well.
    const int s = std::min(shot.seg, static_cast<int>(shot.pts.size()) - 2);
    Vector3 dir = shot.pts[s + 1] - shot.pts[s];
    if (dir.length_squared() < MIN_DIR_SQ)
    {
        tracer->hide();
        return;
    }
    dir = dir.normalized();
    const Vector3 head = shot.node->global_position();
    // Early in the flight the streak is only as long as the path flown, so it does not reach back
    // behind the start. It is one straight quad along the current segment and does not bend at
    // corners.
    const double length = std::min(TRACER_LEN, shot.travel);

    // Without a camera the quad is turned towards a point straight above the projectile.
    const Vector3 camera_pos = camera ? *camera : head + Vector3::UP * NO_CAMERA_UP_M;
    const Vector3 to_cam = camera_pos - head;
    const double dist = to_cam.length();
    // The width axis is perpendicular to both flight and line of sight, which turns the flat quad
    // to the viewer. Looking straight along the flight makes the cross product vanish, and the
    // streak is hidden.
    Vector3 right = dir.cross(to_cam);
    if (right.length_squared() < MIN_DIR_SQ)
    {
        tracer->hide();
        return;
    }
    right = right.normalized();
    // Grows with distance so that far streaks do not thin out to nothing, between `TRACER_W_MIN`
    // at the camera and the cap `TRACER_W_MAX`.
    const double width = std::clamp(dist * TRACER_W_PER_M + TRACER_W_MIN, TRACER_W_MIN, TRACER_W_MAX);
    const Vector3 normal = right.cross(dir);
    // The quad is centred on its origin, so its centre lies half a length behind the head: with
    // the head at 10 m and a length of 4 m it is at 8 m and covers 6 to 10.
    tracer->set_global_transform(
        Transform3D{Basis{right * width, dir * length, normal}, head - dir * (length / 2.0)});
    tracer->show();
}

// The trajectory holds points but no surface normal, so a short ray along the last segment finds
// the surface again.
void ShotVisuals::_impact_at_end(const PackedVector3Array& pts)
{
    engine::SceneTree* tree = get_tree();
    if (pts.size() < 2 || tree == nullptr)
    {
        return;
    }
    Vector3 dir = pts.back() - pts[pts.size() - 2];
    if (dir.length_squared() < MIN_DIR_SQ)
    {
        return;
    }
    dir = dir.normalized();
    engine::RayQuery query;
    // Starting before the end point lets the ray hit a surface the point lies on or slightly
    // inside; running past it catches one just beyond. A shot that ended in open air hits nothing
    // and leaves no mark.
    query.from = pts.back() - dir * IMPACT_RAY_BACK_M;
    query.to = pts.back() + dir * IMPACT_RAY_AHEAD_M;
    query.mask = IMPACT_RAY_MASK;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    if (hit.hit)
    {
        ShotFX::impact(tree, hit.position, hit.normal, true);
    }
}

// Either node may already be gone; the other is still freed.
void ShotVisuals::_release(Shot& shot)
{
    if (engine::Node3D* node = shot.node.get())
    {
        node->queue_free();
    }
    if (engine::MeshInstance3D* tracer = shot.streak.get())
    {
        tracer->queue_free();
    }
}

// --- Shared resources ---

const std::shared_ptr<engine::Mesh>& ShotVisuals::_tracer_quad()
{
    static const std::shared_ptr<engine::Mesh> mesh = [] {
        auto quad = std::make_shared<engine::QuadMesh>();
        // A unit quad lets the basis columns in `_update_tracer` be the streak's width and length
        // directly.
        quad->set_size({1.0, 1.0});
        return std::shared_ptr<engine::Mesh>(quad);
    }();
    return mesh;
}

const std::shared_ptr<engine::StandardMaterial3D>& ShotVisuals::_tracer_material()
{
    static const std::shared_ptr<engine::StandardMaterial3D> material = [] {
        auto texture = std::make_shared<engine::GradientTexture2D>();
        engine::Gradient gradient;
        // Opaque at the bullet, 0.45 at 35 % of the length and clear at the tail: on a 4 m streak
        // the 0.45 point lies 1.4 m behind the head.
        gradient.add_stop(0.0, engine::Color{1.0, 1.0, 1.0, 1.0});
        gradient.add_stop(0.35, engine::Color{1.0, 1.0, 1.0, 0.45});
        gradient.add_stop(1.0, engine::Color{1.0, 1.0, 1.0, 0.0});
        texture->set_gradient(gradient);
        texture->set_size(8, 64);
        texture->set_fill(engine::GradientTexture2D::Fill::LINEAR);
        // Down the picture's height, which the quad maps to its length: v = 0 is the bullet end.
        texture->set_fill_points({0.0, 0.0}, {0.0, 1.0});
        auto m = std::make_shared<engine::StandardMaterial3D>();
        m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        m->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
        m->blend_mode = engine::StandardMaterial3D::BlendMode::ADD;
        m->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
        m->receive_shadows = false;
        m->albedo_color = TRACER_COLOR;
        m->albedo_texture = texture;
        return m;
    }();
    return material;
}

}  // namespace game
