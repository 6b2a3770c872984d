// GrenadeFX: pooled grenade sounds, bursts, lights and craters.
#include "game/effects/grenade_fx.h"

#include "engine/core/scene_tree.h"
#include "engine/io/image.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/math/transform3d.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "game/effects/effect_lookup.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace game {

using engine::Basis;
using engine::Color;
using engine::ParticleParams;
using engine::Transform3D;
using engine::Vector3;

namespace {

// One cache for all pools, created on first use. It also holds null for names whose load failed.
std::unordered_map<std::string, std::shared_ptr<engine::AudioStream>>& sound_cache()
{
    static std::unordered_map<std::string, std::shared_ptr<engine::AudioStream>> cache;
    return cache;
}

// Makes a new material on each call. The texture is plain white with a soft alpha, so the visible
// colour comes from the particles through the vertex colour.
std::shared_ptr<engine::StandardMaterial3D> particle_material(bool additive)
{
    auto m = std::make_shared<engine::StandardMaterial3D>();
    m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    m->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    m->blend_mode =
        additive ? engine::StandardMaterial3D::BlendMode::ADD : engine::StandardMaterial3D::BlendMode::MIX;
    m->billboard_mode = engine::StandardMaterial3D::BillboardMode::PARTICLES;
    m->vertex_color_use_as_albedo = true;
    m->albedo_texture = GrenadeFX::soft_texture();
    m->receive_shadows = false;
    return m;
}

std::shared_ptr<engine::Mesh> particle_quad(double side, bool additive)
{
    auto quad = std::make_shared<engine::QuadMesh>(engine::Vector2{side, side});
    quad->set_material(particle_material(additive));
    return quad;
}

/// The shared parts of the three emitters: one-shot, world space, up, the culling box and the quad.
ParticleParams base_params(int amount, double lifetime, double explosiveness, double spread_deg,
                           double quad_side, bool additive)
{
    ParticleParams p;
    p.amount = amount;
    p.lifetime = lifetime;
    p.one_shot = true;
    p.explosiveness = explosiveness;
    p.local_coords = false;
    p.visibility_aabb = engine::AABB{{-20.0, -2.0, -20.0}, {40.0, 30.0, 40.0}};
    p.direction = Vector3::UP;
    p.spread_deg = spread_deg;
    p.draw_mesh = particle_quad(quad_side, additive);
    // The static cast holds because `particle_quad` returns a QuadMesh, which is a PrimitiveMesh.
    // Another kind of mesh there would need a change here.
    p.draw_material =
        p.draw_mesh ? std::static_pointer_cast<engine::PrimitiveMesh>(p.draw_mesh)->material() : nullptr;
    return p;
}

ParticleParams fire_params()
{
    // Mixed and not additive, because the ramp below ends in dark smoke colours, which additive
    // blending would make almost invisible.
    ParticleParams p = base_params(16, 0.85, 1.0, 120.0, 1.8, false);
    p.emission_shape = ParticleParams::EmissionShape::SPHERE;
    p.emission_sphere_radius = 0.5;
    p.initial_velocity_min = 2.0;
    p.initial_velocity_max = 7.0;
    p.damping_min = 2.5;
    p.damping_max = 4.0;
    // Upward, so the fireball rises while its particles are damped; the sparks get a strong
    // downward pull instead.
    p.gravity = {0.0, 1.2, 0.0};
    p.scale_min = 0.8;
    p.scale_max = 1.4;
    p.scale_curve = {{0.0, 0.35}, {0.4, 1.0}, {1.0, 1.5}};
    p.color_ramp.add_stop(0.0, Color{1.0, 0.86, 0.45, 1.0});
    p.color_ramp.add_stop(0.3, Color{1.0, 0.5, 0.12, 0.95});
    p.color_ramp.add_stop(0.65, Color{0.28, 0.16, 0.09, 0.6});
    // The last stop has alpha 0, so the particles fade out instead of vanishing at the end of
    // their life.
    p.color_ramp.add_stop(1.0, Color{0.12, 0.11, 0.1, 0.0});
    p.fixed_fps = 0.0;  // every rendered frame
    return p;
}

ParticleParams sparks_params()
{
    ParticleParams p = base_params(44, 1.1, 1.0, 70.0, 0.17, true);
    p.initial_velocity_min = 5.0;
    // The value for a radius of 9 m. `_burst` overwrites it with its own 14.0 times a scale before
    // each restart, so a change here must be made there as well.
    p.initial_velocity_max = 14.0;
    p.gravity = {0.0, -14.0, 0.0};
    p.scale_min = 0.5;
    p.scale_max = 1.2;
    p.scale_curve = {{0.0, 1.0}, {1.0, 0.15}};
    p.color = Color{1.0, 0.72, 0.35, 1.0};
    return p;
}

ParticleParams dust_params()
{
    ParticleParams p = base_params(16, 2.6, 0.9, 100.0, 1.0, false);
    p.initial_velocity_min = 1.5;
    // Like the sparks' maximum, this is repeated in `_burst`, which scales it with the radius.
    p.initial_velocity_max = 5.5;
    p.damping_min = 1.5;
    p.damping_max = 2.5;
    p.gravity = {0.0, 0.4, 0.0};
    p.scale_min = 1.6;
    p.scale_max = 3.0;
    p.scale_curve = {{0.0, 0.35}, {1.0, 1.0}};
    p.color = Color{0.46, 0.38, 0.3, 1.0};
    // The ramp is white and changes only alpha, so the brown of `color` keeps its tint while the
    // dust fades.
    p.color_ramp.add_stop(0.0, Color{1.0, 1.0, 1.0, 0.95});
    p.color_ramp.add_stop(1.0, Color{1.0, 1.0, 1.0, 0.0});
    return p;
}

engine::Particles3D* make_emitter(engine::Node* parent, std::string_view name, ParticleParams params)
{
    auto* emitter = parent->create_child<engine::Particles3D>(name);
    // Top level, so the emitter stays where `_burst` puts it, whatever the pool's own transform
    // is. The sounds, craters and lights in `build` do the same.
    emitter->set_top_level(true);
    emitter->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    emitter->params = std::move(params);
    // Built idle; the restart in `_burst` sets it off.
    emitter->set_emitting(false);
    return emitter;
}

}  // namespace

GrenadeFX::GrenadeFX(std::string_view name)
    : Node3D(name)
{
    _rng.randomize();
}

GrenadeFX::~GrenadeFX()
{
    // The delayed starts capture `this` and write to `_sounds`, so those still pending are
    // cancelled before the pool is gone.
    if (engine::SceneTree* tree = get_tree())
    {
        for (Sound& s : _sounds)
        {
            if (s.pending != 0)
            {
                tree->cancel_timer(s.pending);
            }
        }
    }
}

// --- class-level ---

GrenadeFX* GrenadeFX::pool_for(engine::SceneTree* tree)
{
    if (tree == nullptr || tree->root() == nullptr)
    {
        return nullptr;
    }
    if (auto* pool = dynamic_cast<GrenadeFX*>(tree->first_node_in_group(POOL_GROUP)))
    {
        return pool;
    }
    // `_enter_tree` puts the new pool into `POOL_GROUP`, so the next call finds it there and makes
    // no second one.
    return tree->root()->create_child<GrenadeFX>(NODE_NAME, NODE_NAME);
}

std::shared_ptr<engine::AudioStream> GrenadeFX::stream(std::string_view name)
{
    auto& cache = sound_cache();
    const std::string key(name);
    if (const auto it = cache.find(key); it != cache.end())
    {
        return it->second;
    }
    std::shared_ptr<engine::AudioStream> sound = load_package_sound(std::string(SOUND_DIR) + key + ".ogg");
    // A null result is stored too, so a missing sound is looked up once and then stays silent
    // until `reset_shared`.
    cache.emplace(key, sound);
    return sound;
}

const std::shared_ptr<engine::Texture2D>& GrenadeFX::soft_texture()
{
    static const std::shared_ptr<engine::Texture2D> texture = [] {
        constexpr int SIZE = 64;
        engine::Image image(SIZE, SIZE, engine::Image::Format::RGBA8);
        const double half = SIZE / 2.0;
        for (int y = 0; y < SIZE; ++y)
        {
            for (int x = 0; x < SIZE; ++x)
            {
                const double dx = x + 0.5 - half;
                const double dy = y + 0.5 - half;
                // Falls in a straight line from the centre to 0 at 32 pixels. Pixel (48, 32) lies
                // about 16.5 from the centre and gets 0.48; the corners lie beyond the radius and
                // are clamped to 0.
                const double a = std::clamp(1.0 - std::sqrt(dx * dx + dy * dy) / half, 0.0, 1.0);
                image.set_pixel(x, y, Color{1.0, 1.0, 1.0, a});
            }
        }
        return engine::Texture2D::create_from_image(image);
    }();
    return texture;
}

const std::shared_ptr<engine::Texture2D>& GrenadeFX::scorch_texture()
{
    static const std::shared_ptr<engine::Texture2D> texture = [] {
        constexpr int SIZE = 64;
        engine::Image image(SIZE, SIZE, engine::Image::Format::RGBA8);
        // The fixed seed gives the same speckles in each run. A number is drawn for every pixel,
        // so the pattern also depends on the order of the loops.
        engine::RandomNumberGenerator rng(4711);
        const double half = SIZE / 2.0;
        for (int y = 0; y < SIZE; ++y)
        {
            for (int x = 0; x < SIZE; ++x)
            {
                const double dx = x + 0.5 - half;
                const double dy = y + 0.5 - half;
                const double d = std::sqrt(dx * dx + dy * dy) / half;
                const double edge = std::clamp(1.0 - d, 0.0, 1.0);
                const double j = rng.randf_range(0.75, 1.0);
                // The factor 1.4 pushes the middle over the cap, so it is an even 0.92 even with
                // the lowest jitter (1.4 × 0.75 = 1.05). The noise shows towards the rim: at half
                // the radius the alpha lies between about 0.72 and 0.92.
                const double a = std::clamp(std::pow(edge, 0.55) * 1.4 * j, 0.0, 0.92);
                image.set_pixel(x, y, Color{0.05, 0.045, 0.04, a});
            }
        }
        return engine::Texture2D::create_from_image(image);
    }();
    return texture;
}

void GrenadeFX::reset_shared()
{
    // The next `stream` call for a name loads it again, including names stored as null.
    sound_cache().clear();
}

// --- building ---

void GrenadeFX::_enter_tree()
{
    add_to_group(POOL_GROUP);
    build();
}

void GrenadeFX::build()
{
    // Entering the tree and each public effect call come through here, so the children are made by
    // whichever happens first, and once only.
    if (_built)
    {
        return;
    }
    _built = true;
    // Asked once for the life of the pool. The "Gunshot" bus has to exist before this runs, or the
    // players stay on "Master" without its reverb.
    const std::string bus = effects_bus(this);
    for (int i = 0; i < MAX_SOUNDS; ++i)
    {
        auto* player = create_child<engine::AudioStreamPlayer3D>("Snd" + std::to_string(i));
        player->set_top_level(true);
        player->set_bus(bus);
        player->set_unit_size(SOUND_UNIT_SIZE);
        player->set_max_distance(SOUND_MAX_DISTANCE);
        _sounds[i].player = player;
    }
    for (int i = 0; i < MAX_BURSTS; ++i)
    {
        _bursts[i].fire = make_emitter(this, "Fire", fire_params());
        _bursts[i].sparks = make_emitter(this, "Sparks", sparks_params());
        _bursts[i].dust = make_emitter(this, "Dust", dust_params());
    }
    for (int i = 0; i < MAX_CRATERS; ++i)
    {
        auto* decal = create_child<engine::Decal>("Crater" + std::to_string(i));
        decal->set_top_level(true);
        decal->hide();
        decal->set_albedo_texture(scorch_texture());
        decal->set_cull_mask(1);
        _craters[i].decal = decal;
    }
    auto* blast = create_child<engine::OmniLight3D>("BlastLight");
    blast->set_top_level(true);
    blast->set_light_color(Color{1.0, 0.62, 0.25, 1.0});
    blast->set_shadow_enabled(false);
    blast->set_light_energy(0.0);
    blast->hide();
    _blast_light = blast;
    auto* flash = create_child<engine::OmniLight3D>("FlashLight");
    flash->set_top_level(true);
    flash->set_light_color(Color{0.95, 0.97, 1.0, 1.0});
    flash->set_shadow_enabled(false);
    flash->set_light_energy(0.0);
    flash->hide();
    _flash_light = flash;
    auto* sphere = create_child<engine::MeshInstance3D>("FlashSphere");
    sphere->set_top_level(true);
    // Radius 1 (height 2), so the scale set in `explode_flash` and `_process` is the radius in
    // metres.
    sphere->set_mesh(std::make_shared<engine::SphereMesh>(1.0, 2.0, 16, 8));
    _flash_material = std::make_shared<engine::StandardMaterial3D>();
    _flash_material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    _flash_material->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    _flash_material->blend_mode = engine::StandardMaterial3D::BlendMode::ADD;
    // Both sides are drawn, so the flash also shows to a camera inside the growing sphere.
    _flash_material->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
    _flash_material->albedo_color = Color{1.0, 1.0, 1.0, 1.0};
    _flash_material->receive_shadows = false;
    sphere->set_material_override(_flash_material);
    sphere->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    sphere->hide();
    _flash_sphere = sphere;
}

// --- sounds ---

bool GrenadeFX::sound_pending(int index) const
{
    const engine::SceneTree* tree = get_tree();
    // An id of 0 stands for no timer.
    return tree != nullptr && _sounds[index].pending != 0 && tree->is_timer_pending(_sounds[index].pending);
}

void GrenadeFX::_play(std::string_view sound, const Vector3& at, double extra_delay, double pitch,
                      double gain_db)
{
    const std::shared_ptr<engine::AudioStream> stream_ = stream(sound);
    // Tested before a slot is taken, so a missing sound does not cut off one that is playing.
    if (!stream_)
    {
        return;
    }
    build();
    // The slots are used strictly in turn, with no look at whether they are busy: when all have
    // been used, the one started longest ago is stopped and reused.
    Sound& slot = _sounds[_next_sound];
    _next_sound = (_next_sound + 1) % MAX_SOUNDS;
    engine::AudioStreamPlayer3D* player = slot.player.get();
    if (player == nullptr)
    {
        return;
    }
    // Stays 0 without a camera, so only `extra_delay` counts then.
    double dist = 0.0;
    if (const engine::Camera3D* camera = current_camera(this))
    {
        dist = (camera->global_position() - at).length();
    }
    // The cap applies to the travel time alone; `extra_delay` is added in full. The distance is
    // taken once, now, so a listener who moves during the wait does not change the start.
    const double delay = std::min(dist / SPEED_OF_SOUND, SOUND_DELAY_MAX_S) + extra_delay;
    engine::SceneTree* tree = get_tree();
    if (tree != nullptr && slot.pending != 0)
    {
        // A start still pending for this player belonged to its previous sound.
        tree->cancel_timer(slot.pending);
    }
    slot.pending = 0;
    // The player is stopped and fully set up before the wait, so the timer has only to start it.
    player->stop();
    player->set_stream(stream_);
    player->set_global_transform(Transform3D{Basis::IDENTITY, at});
    player->set_pitch_scale(pitch);
    player->set_volume_db(gain_db);
    if (delay > SOUND_DELAY_MIN_S && tree != nullptr)
    {
        engine::ObjectRef<engine::AudioStreamPlayer3D> ref(player);
        // `_next_sound` has already moved on, so the index comes from the slot's position in the
        // array. The callback needs it to find its slot again.
        const int index = static_cast<int>(&slot - _sounds.data());
        slot.pending = tree->create_timer(delay, this, [this, ref, index] {
            // Cleared as the timer fires, so neither the next `_play` on this slot nor the
            // destructor cancels an id that is spent.
            _sounds[index].pending = 0;
            if (ref)
            {
                ref->play();
            }
        });
    }
    else
    {
        player->play();
    }
}

// --- effects ---

void GrenadeFX::_burst(const Vector3& at, double radius_m)
{
    Burst& burst = _bursts[_next_burst];
    _next_burst = (_next_burst + 1) % MAX_BURSTS;
    // A radius of 9 m is the size the fire was laid out for: 4.5 m gives 0.5, 3 m is raised to
    // 0.45 and 18 m is cut to 1.7. The whole emitter is scaled, and lifted by half of it so a
    // larger fireball starts higher.
    const double f = std::clamp(radius_m / 9.0, 0.45, 1.7);
    if (engine::Particles3D* fire = burst.fire.get())
    {
        fire->set_global_transform(
            Transform3D{Basis::from_scale({f, f, f}), at + Vector3{0.0, f * 0.5, 0.0}});
        fire->restart();
    }
    // Sparks and dust keep their size and get faster instead. Even at the lowest scale of 0.5
    // their maxima, 7 and 2.75, stay above the fixed minima of 5 and 1.5.
    const double s = std::clamp(radius_m / 9.0, 0.5, 1.6);
    if (engine::Particles3D* sparks = burst.sparks.get())
    {
        sparks->set_global_transform(Transform3D{Basis::IDENTITY, at + Vector3{0.0, 0.2, 0.0}});
        sparks->params.initial_velocity_max = 14.0 * s;
        sparks->restart();
    }
    if (engine::Particles3D* dust = burst.dust.get())
    {
        dust->set_global_transform(Transform3D{Basis::IDENTITY, at + Vector3{0.0, 0.3, 0.0}});
        dust->params.initial_velocity_max = 5.5 * s;
        dust->restart();
    }
}

void GrenadeFX::_blast_light_at(const Vector3& at, double radius_m)
{
    engine::OmniLight3D* light = _blast_light.get();
    if (light == nullptr)
    {
        return;
    }
    light->set_global_transform(Transform3D{Basis::IDENTITY, at + Vector3{0.0, 0.8, 0.0}});
    // 9 m gives a range of 16.2 m; 3 m is raised to 6 and 20 m is cut to 30.
    light->set_omni_range(std::clamp(1.8 * radius_m, 6.0, 30.0));
    light->set_light_energy(BLAST_LIGHT_ENERGY);
    light->show();
    // There is one blast light, so a further explosion moves it and starts its fade again.
    _blast_timer = 0.0;
}

void GrenadeFX::_crater(const Vector3& at, double radius_m)
{
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    engine::RayQuery query;
    // Starting above the point lets the ray find the ground even when the explosion lies on the
    // surface or slightly below it. With no ground within 1.5 m under the point there is no
    // crater.
    query.from = at + Vector3{0.0, 0.6, 0.0};
    query.to = at - Vector3{0.0, 1.5, 0.0};
    query.mask = GROUND_MASK;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    // Leaving before a slot is taken keeps the oldest crater when no new one is made.
    if (!hit.hit)
    {
        return;
    }
    Crater& crater = _craters[_next_crater];
    _next_crater = (_next_crater + 1) % MAX_CRATERS;
    engine::Decal* decal = crater.decal.get();
    if (decal == nullptr)
    {
        return;
    }
    const Vector3 n = hit.normal.length_squared() > 0.0001 ? hit.normal.normalized() : Vector3::UP;
    Basis tilt = Basis::IDENTITY;
    // Near vertical the cross product below shrinks towards zero and gives no usable axis, so
    // surfaces within about 8° of level keep the untilted decal. The absolute value covers a
    // normal pointing straight down.
    if (std::abs(n.dot(Vector3::UP)) <= 0.99)
    {
        const Vector3 axis = Vector3::UP.cross(n).normalized();
        tilt = Basis::from_axis_angle(axis, std::acos(std::clamp(Vector3::UP.dot(n), -1.0, 1.0)));
    }
    const double spin = _rng.randf_range(0.0, 2.0 * engine::PI);
    // The spin acts first, about the decal's own up axis, and the tilt then lays it on the
    // surface. The other order would turn the tilted decal about the world's up and off the slope.
    const Basis basis = tilt * Basis::from_axis_angle(Vector3::UP, spin);
    // 9 m gives a decal about 4 m wide; 3 m is raised to 1.6 and 20 m is cut to 6.
    const double d = std::clamp(0.45 * radius_m, 1.6, 6.0);
    decal->set_global_transform(Transform3D{basis, hit.position});
    decal->set_size({d, 1.0, d});
    decal->set_albedo_mix(1.0);
    decal->show();
    // A decal taken over starts a fresh timeline: the new crater stays its full time.
    crater.age = 0.0;
}

void GrenadeFX::explode_he(const Vector3& at, double radius_m, bool launcher)
{
    build();
    _burst(at, radius_m);
    _blast_light_at(at, radius_m);
    _crater(at, radius_m);
    // `randi_range` includes both ends, hence the size minus 1.
    const std::string_view sound =
        launcher ? LAUNCHER_SOUND : HE_SOUNDS[static_cast<size_t>(_rng.randi_range(0, HE_SOUNDS.size() - 1))];
    _play(sound, at, 0.0, _rng.randf_range(0.94, 1.06), 4.0);
    // Last, because it reads the timers and ages that the calls above have set.
    _update_processing();
}

void GrenadeFX::explode_flash(const Vector3& at, double radius_m)
{
    build();
    _flash_timer = 0.0;
    _active_flash = true;
    if (engine::OmniLight3D* light = _flash_light.get())
    {
        light->set_global_transform(Transform3D{Basis::IDENTITY, at + Vector3{0.0, 0.3, 0.0}});
        // 10 m gives 14 m; below about 8.6 m the range stays at 12.
        light->set_omni_range(std::clamp(1.4 * radius_m, 12.0, 40.0));
        light->set_light_energy(FLASH_ENERGY);
        light->show();
    }
    if (engine::MeshInstance3D* sphere = _flash_sphere.get())
    {
        sphere->set_global_transform(
            Transform3D{Basis::from_scale({0.4, 0.4, 0.4}), at + Vector3{0.0, 0.2, 0.0}});
        _flash_material->albedo_color.a = 1.0;
        sphere->show();
    }
    _play(FLASH_SOUND, at, 0.0, 1.0, 2.0);
    _update_processing();
}

void GrenadeFX::smoke_start(const Vector3& at)
{
    build();
    const auto pick = static_cast<size_t>(_rng.randi_range(0, SMOKE_SOUNDS.size() - 1));
    // Sound only: no timer or age starts here, so processing needs no update. The same goes for
    // `pin_sound`.
    _play(SMOKE_SOUNDS[pick], at, 0.0, 1.0, -2.0);
}

void GrenadeFX::pin_sound(const Vector3& at)
{
    build();
    _play(PIN_SOUND, at, 0.0, _rng.randf_range(0.95, 1.08), -6.0);
}

// --- per frame ---

void GrenadeFX::_update_processing()
{
    bool craters = false;
    for (const Crater& c : _craters)
    {
        // For an age, as for the two timers, a negative value means idle and 0 means just started,
        // so the test has to include 0.
        craters = craters || c.age >= 0.0;
    }
    set_process(_blast_timer >= 0.0 || _flash_timer >= 0.0 || craters);
}

void GrenadeFX::_process(double delta)
{
    if (_blast_timer >= 0.0)
    {
        _blast_timer += delta;
        const double b = std::clamp(_blast_timer / BLAST_LIGHT_TIME, 0.0, 1.0);
        if (engine::OmniLight3D* light = _blast_light.get())
        {
            // The squared fall makes the light drop quickly: halfway through it has a quarter of
            // its energy left.
            light->set_light_energy(BLAST_LIGHT_ENERGY * (1.0 - b) * (1.0 - b));
            if (b >= 1.0)
            {
                light->hide();
            }
        }
        // Outside the test for the light, so the timer also ends when the light no longer exists;
        // otherwise processing would never stop.
        if (b >= 1.0)
        {
            _blast_timer = -1.0;
        }
    }
    if (_flash_timer >= 0.0)
    {
        _flash_timer += delta;
        const double f = std::clamp(_flash_timer / FLASH_TIME, 0.0, 1.0);
        if (engine::OmniLight3D* light = _flash_light.get())
        {
            light->set_light_energy(FLASH_ENERGY * (1.0 - f) * (1.0 - f));
        }
        if (engine::MeshInstance3D* sphere = _flash_sphere.get())
        {
            // The radius grows from 0.4 to 3.2 m while the alpha falls in a straight line; halfway
            // it is 1.8 m at alpha 0.5.
            const double s = 0.4 + 2.8 * f;
            sphere->set_basis(Basis::from_scale({s, s, s}));
            _flash_material->albedo_color.a = 1.0 - f;
        }
        if (f >= 1.0)
        {
            if (_flash_light)
            {
                _flash_light->hide();
            }
            if (_flash_sphere)
            {
                _flash_sphere->hide();
            }
            _flash_timer = -1.0;
            _active_flash = false;
        }
    }
    for (Crater& crater : _craters)
    {
        if (crater.age < 0.0)
        {
            continue;
        }
        crater.age += delta;
        engine::Decal* decal = crater.decal.get();
        if (decal == nullptr)
        {
            // A crater whose decal is gone is marked idle, so it does not keep processing on.
            crater.age = -1.0;
            continue;
        }
        if (crater.age >= CRATER_LIFETIME_S + CRATER_FADE_S)
        {
            decal->hide();
            decal->set_albedo_mix(0.0);
            crater.age = -1.0;
        }
        else if (crater.age > CRATER_LIFETIME_S)
        {
            // Fully visible for the lifetime, then down in a straight line to 0 over the fade
            // time.
            decal->set_albedo_mix(1.0 - (crater.age - CRATER_LIFETIME_S) / CRATER_FADE_S);
        }
    }
    // Switches processing off in the frame in which the last effect ends.
    _update_processing();
}

}  // namespace game
