// RangeBallistics: launch, flight, hits, hit sounds and impact marks of the shooting range.
#include "game/hub/range_ballistics.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/scene_tree.h"
#include "engine/core/variant.h"
#include "engine/physics/area.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"
#include "game/hub/range_target.h"
#include "game/weapons/ballistics.h"
#include "game/weapons/cartridge_library.h"

#include <cmath>

namespace game {

namespace {

using engine::Vector3;

// Simulates shots step by step and turns what they strike into target hits or fading marks. fire
// and fire_profile append to _shots and switch physics processing on; _physics_process then drives
// _step for each entry and switches itself off once the list is empty. _step passes a ray hit to
// _resolve_hit, which either leaves a mark or tells the target, plays a sound and reports to the
// nearest receiver above. A report may fire new shots, so no reference into _shots is used after a
// hit has been resolved.
constexpr engine::Color MARK_COLOR{0.62, 0.56, 0.45, 1.0};

/// One impact mark: fully visible for its hold time, then fading to transparent, then released.
class ImpactMark : public engine::MeshInstance3D
{
public:
    ImpactMark()
        : engine::MeshInstance3D(RangeBallistics::NODE_MARK)
    {
        set_process(true);
    }

protected:
    // A mark lasts 5.5 s in all: 4.0 s held, then 1.5 s fading. At age 4.75 s t is 0.5, so the
    // alpha is half that of MARK_COLOR.
    void _process(double delta) override
    {
        _age += delta;
        if (_age < RangeBallistics::MARK_HOLD_S)
        {
            return;
        }
        if (_fade == nullptr)
        {
            // The fade needs a material of its own; the shared one stays opaque for the other marks.
            if (auto shared = std::dynamic_pointer_cast<engine::StandardMaterial3D>(get_active_material(0)))
            {
                _fade = shared->duplicate();
                set_material_override(_fade);
            }
        }
        const double t = (_age - RangeBallistics::MARK_HOLD_S) / RangeBallistics::MARK_FADE_S;
        // Without a standard material there is nothing to fade; the mark then keeps its look but
        // is still released when t reaches 1.
        if (_fade != nullptr)
        {
            _fade->albedo_color.a = MARK_COLOR.a * std::max(0.0, 1.0 - t);
        }
        if (t >= 1.0)
        {
            // Stops further calls, so the release is requested once.
            set_process(false);
            queue_free();
        }
    }

private:
    double _age = 0.0;
    std::shared_ptr<engine::StandardMaterial3D> _fade;
};

}  // namespace

RangeBallistics::RangeBallistics(std::string_view name)
    : engine::Node3D(name)
{
}

RangeBallistics::~RangeBallistics() = default;

void RangeBallistics::fire(const engine::Transform3D& muzzle)
{
    fire_profile(muzzle, M40Ballistics::MUZZLE_VELOCITY, M40Ballistics::DRAG_K,
                 M40Ballistics::zero_elevation_angle(), static_cast<int>(CartridgeLibrary::Kind::RIFLE));
}

// Turns the muzzle's forward axis upwards about the horizontal axis at right angles to it. For a
// level muzzle facing (0, 0, -1) the cross product with UP is (1, 0, 0), and a positive angle
// about that axis lifts the direction towards +Y.
Vector3 RangeBallistics::launch_direction(const engine::Transform3D& muzzle, double zero_angle)
{
    Vector3 dir = (-muzzle.basis.z).normalized();
    const Vector3 axis = dir.cross(Vector3::UP);
    // The length of the cross product is the sine of the angle to the vertical. Within about 0.06
    // degrees of it the axis has no usable direction, so the shot leaves unraised.
    if (axis.length_squared() > 0.000001)
    {
        dir = dir.rotated(axis.normalized(), zero_angle).normalized();
    }
    return dir;
}

void RangeBallistics::fire_profile(const engine::Transform3D& muzzle, double velocity, double drag_k,
                                   double zero_angle, int kind)
{
    // A negative kind is inferred from the speed alone and replaced here, so the stored kind is
    // not negative.
    if (kind < 0)
    {
        kind = std::abs(velocity - PistolBallistics::MUZZLE_VELOCITY) <= PISTOL_LOOK_TOLERANCE
                   ? static_cast<int>(CartridgeLibrary::Kind::PISTOL)
                   : static_cast<int>(CartridgeLibrary::Kind::RIFLE);
    }
    Projectile shot;
    shot.position = muzzle.origin;
    shot.start = muzzle.origin;
    shot.velocity = launch_direction(muzzle, zero_angle) * velocity;
    shot.drag_k = drag_k;
    shot.kind = kind;
    // Any kind other than PISTOL gets the rifle look.
    std::unique_ptr<engine::Node3D> visual = CartridgeLibrary::projectile(
        kind == static_cast<int>(CartridgeLibrary::Kind::PISTOL) ? CartridgeLibrary::Kind::PISTOL
                                                                 : CartridgeLibrary::Kind::RIFLE);
    if (visual != nullptr)
    {
        // Top level, so the visual takes world coordinates, as shot.position does, whatever this
        // node's own transform is.
        visual->set_top_level(true);
        visual->set_transform({CartridgeLibrary::flight_basis(shot.velocity), shot.position});
        // The tree owns the visual; the shot keeps just a reference that may go null. A shot
        // without a visual flies and hits all the same.
        shot.visual = static_cast<engine::Node3D*>(add_child(std::move(visual)));
    }
    _shots.push_back(std::move(shot));
    set_physics_process(true);
}

void RangeBallistics::_physics_process(double delta)
{
    // Launch order; a hit's listeners may fire again, so the list is walked by index.
    for (size_t i = 0; i < _shots.size();)
    {
        // The size is read anew each round, so a shot fired from a hit's report joins the end of
        // the list and makes its first step in this same pass.
        if (_step(_shots[i], delta))
        {
            ++i;
            continue;
        }
        // Indexed afresh, because a shot added during _step may have moved the vector's storage.
        _release(_shots[i]);
        _shots.erase(_shots.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (_shots.empty())
    {
        set_physics_process(false);
    }
}

bool RangeBallistics::_step(Projectile& shot, double dt)
{
    shot.age += dt;
    // The age is a sum of step times: 240 steps of 1/60 s count as the full life.
    if (shot.age > MAX_LIFE - AGE_EPSILON)
    {
        // At 1/60 s this is reached on the 240th step, before any movement, so a shot moves 239
        // times at most.
        return false;
    }
    // Drag grows with the square of the speed and points against the flight. The velocity is
    // updated first and the new one moves the shot: at 1/60 s gravity adds 0.1635 m/s downwards
    // per step, so a level shot already sinks about 2.7 mm in its first step.
    Vector3 accel = shot.velocity * (-shot.drag_k * shot.velocity.length());
    accel.y -= GRAVITY;
    shot.velocity += accel * dt;
    const Vector3 next = shot.position + shot.velocity * dt;

    engine::SceneTree* tree = get_tree();
    if (tree != nullptr)
    {
        engine::RayQuery query;
        query.from = shot.position;
        query.to = next;
        query.mask = RAY_MASK;
        query.collide_with_areas = true;
        query.collide_with_bodies = true;
        // The ray spans the whole step, so nothing thin is skipped between two positions: at 600
        // m/s and 1/60 s it is 10 m long.
        const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
        if (hit.hit)
        {
            // A copy, because the report may fire again and grow _shots, which would leave the
            // reference dangling while _resolve_hit still reads it.
            const Projectile copy = shot;
            _resolve_hit(copy, hit.position, hit.normal,
                         engine::PhysicsSpace::collider_node(hit.collider_owner));
            return false;
        }
    }
    shot.position = next;
    if (engine::Node3D* visual = shot.visual.get())
    {
        visual->set_transform({CartridgeLibrary::flight_basis(shot.velocity), next});
    }
    return next.y >= FLOOR_Y;
}

void RangeBallistics::_resolve_hit(const Projectile& shot, const Vector3& point, const Vector3& normal,
                                   engine::Node* collider)
{
    // Straight line from the muzzle to the hit, not the length of the curved path.
    const double distance = (point - shot.start).length();
    // Positive when the hit lies below the muzzle, negative when it lies above.
    const double drop = shot.start.y - point.y;
    auto* area = dynamic_cast<engine::Area*>(collider);
    RangeTarget* target = nullptr;
    std::string zone = std::string(RangeTarget::ZONE_BODY);
    if (area != nullptr)
    {
        // An area without the metadata counts as a body zone.
        zone = area->get_meta(RangeTarget::META_ZONE, engine::Variant(std::string(RangeTarget::ZONE_BODY)))
                   .as_string("body");
        target = dynamic_cast<RangeTarget*>(area->parent());
    }
    // Reached for bodies as well as for areas that do not sit directly under a RangeTarget.
    if (target == nullptr)
    {
        _impact_mark(point, normal);
        return;
    }
    // Copied before on_hit, so the report does not need the target any more.
    const std::string target_name = target->name();
    const engine::ObjectRef<RangeBallistics> self(this);
    // A fallen target ignores this call, but the sound and the report below follow all the same.
    target->on_hit(zone, distance);
    if (!self)
    {
        return;
    }
    _hit_sound(point, zone);
    // Walks up and stops at the first receiver, so one hit is reported once at most; with no
    // receiver above it goes unreported.
    for (engine::Node* n = parent(); n != nullptr; n = n->parent())
    {
        if (auto* receiver = dynamic_cast<RangeHitReceiver*>(n))
        {
            receiver->report_hit(distance, drop, zone, target_name);
            break;
        }
    }
}

void RangeBallistics::_hit_sound(const Vector3& at, std::string_view zone)
{
    const std::string_view path = zone == RangeTarget::ZONE_HEAD ? SOUND_HIT_HEAD : SOUND_HIT;
    // Recorded before the file is looked up, so last_hit_sound names the chosen path even when
    // nothing can be played.
    _last_sound = std::string(path);
    std::shared_ptr<engine::AudioStreamPCM> stream;
    if (game_package_has(path))
    {
        if (const std::optional<std::string> file = game_package_file(path))
        {
            stream = engine::load_audio_file(*file).stream;
        }
    }
    if (stream == nullptr)
    {
        return;
    }
    auto* player = create_child<engine::AudioStreamPlayer3D>(NODE_HIT_SOUND);
    player->set_top_level(true);
    player->set_position(at);
    player->set_volume_db(HIT_SOUND_DB);
    player->set_stream(stream);
    // The callback holds a reference rather than a raw pointer, so it does nothing if the player
    // is already gone.
    const engine::ObjectRef<engine::AudioStreamPlayer3D> ref(player);
    player->finished.connect(this, [ref]() {
        if (engine::AudioStreamPlayer3D* p = ref.get())
        {
            p->queue_free();
        }
    });
    player->play();
}

// Builds a right-handed basis whose Y axis is the normal, the axis of the disc. For a floor normal
// (0, 1, 0) the columns are (0, 0, 1), (0, 1, 0) and (-1, 0, 0).
engine::Basis RangeBallistics::mark_basis(const Vector3& normal)
{
    // A zero or tiny normal cannot be normalized and is treated as pointing up.
    Vector3 n = normal.length_squared() > 0.0001 ? normal.normalized() : Vector3::UP;
    // Within about 8 degrees of the vertical UP is almost parallel to n and its cross product
    // nearly vanishes, so the X axis serves as reference instead.
    const Vector3 ref = std::abs(n.dot(Vector3::UP)) > 0.99 ? Vector3{1.0, 0.0, 0.0} : Vector3::UP;
    const Vector3 right = ref.cross(n).normalized();
    return engine::Basis{right, n, right.cross(n)};
}

void RangeBallistics::_impact_mark(const Vector3& at, const Vector3& normal)
{
    if (_mark_mesh == nullptr)
    {
        auto mesh = std::make_shared<engine::CylinderMesh>(MARK_RADIUS, MARK_RADIUS, MARK_HEIGHT, 6, 1);
        auto mat = std::make_shared<engine::StandardMaterial3D>();
        mat->albedo_color = MARK_COLOR;
        // Needed although the colour starts opaque: the copy each mark fades inherits this mode,
        // and the alpha would have no effect without it.
        mat->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
        mesh->surface_set_material(0, mat);
        _mark_mesh = mesh;
    }
    const engine::Basis basis = mark_basis(normal);
    auto mark = std::make_unique<ImpactMark>();
    mark->set_mesh(_mark_mesh);
    mark->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    mark->set_top_level(true);
    // The lift runs along the normal and exceeds the disc's height of 0.009, which keeps the mark
    // from coinciding with the surface.
    mark->set_transform({basis, at + basis.y * MARK_LIFT});
    add_child(std::move(mark));
}

// Ends the visual but leaves the entry in the list; the caller erases it.
void RangeBallistics::_release(Projectile& shot)
{
    if (engine::Node3D* visual = shot.visual.get())
    {
        visual->queue_free();
    }
    shot.visual.reset();
}

}  // namespace game
