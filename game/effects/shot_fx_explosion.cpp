// ShotFXExplosion: pooled fireballs with one light and three sound players.
#include "game/effects/shot_fx_explosion.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_server.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/math/transform3d.h"
#include "engine/net/multiplayer_root.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/effects/effect_lookup.h"
#include "game/net/combat_net.h"
#include "game/weapons/held_weapons.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace game {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

namespace {

// State shared by all pools of the process. `sound_looked_up` tells "not tried yet" from "tried
// and missing", which a null `sound` alone cannot.
struct Shared
{
    std::shared_ptr<engine::Mesh> sphere;
    std::shared_ptr<engine::AudioStream> sound;
    bool sound_looked_up = false;
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Makes a new material for each sphere, because `_process` fades a blast through its material's
// alpha. With one shared material, a fresh blast would jump the fading ones back to full
// brightness. Culling is off so that a camera inside the ball still sees its far side.
std::shared_ptr<engine::StandardMaterial3D> blast_material()
{
    auto m = std::make_shared<engine::StandardMaterial3D>();
    m->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    m->blend_mode = engine::StandardMaterial3D::BlendMode::ADD;
    m->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
    m->albedo_color = engine::Color{1.0, 0.72, 0.38, 1.0};
    m->emission_enabled = true;
    m->emission = engine::Color{1.0, 0.66, 0.28, 1.0};
    m->emission_energy_multiplier = 1.6;
    m->receive_shadows = false;
    return m;
}

/// Depth first from `node`: the first weapon node of `category`.
bool tree_has_category(const engine::Node* node, std::string_view category)
{
    // `node` must not be null. A weapon of another category does not end the branch: its children
    // are searched as well.
    if (const auto* weapon = dynamic_cast<const WeaponNode*>(node))
    {
        if (weapon->weapon_category() == category)
        {
            return true;
        }
    }
    const int count = node->get_child_count();
    for (int i = 0; i < count; ++i)
    {
        if (tree_has_category(node->get_child(i), category))
        {
            return true;
        }
    }
    return false;
}

}  // namespace

ShotFXExplosion::ShotFXExplosion()
    : ShotFXExplosion(NODE_NAME)
{
}

ShotFXExplosion::ShotFXExplosion(std::string_view name)
    : Node3D(name)
{
}

ShotFXExplosion::~ShotFXExplosion() = default;

// --- class-level ---

ShotFXExplosion* ShotFXExplosion::pool_for(engine::SceneTree* tree)
{
    if (tree == nullptr || tree->root() == nullptr)
    {
        return nullptr;
    }
    // A first group member of another type fails the cast, and a new pool is made. That pool joins
    // the group in its own `_enter_tree`, which is how the next call finds it instead of making
    // one more.
    if (auto* pool = dynamic_cast<ShotFXExplosion*>(tree->first_node_in_group(POOL_GROUP)))
    {
        return pool;
    }
    return tree->root()->create_child<ShotFXExplosion>(POOL_NAME, POOL_NAME);
}

// Does the build work ahead of the first blast. The sound players are not part of it:
// `_play_sound` adds them one by one as blasts happen.
ShotFXExplosion* ShotFXExplosion::warm(engine::SceneTree* tree)
{
    ShotFXExplosion* pool = pool_for(tree);
    if (pool != nullptr)
    {
        pool->_build();
    }
    return pool;
}

void ShotFXExplosion::detonate(engine::SceneTree* tree, const Vector3& at, double radius_m)
{
    if (ShotFXExplosion* pool = pool_for(tree))
    {
        pool->blast(at, radius_m);
    }
}

const std::shared_ptr<engine::Mesh>& ShotFXExplosion::sphere_mesh()
{
    Shared& s = shared();
    if (!s.sphere)
    {
        // Radius 1 and height 2, so a node's uniform scale is the fireball's radius in world
        // units. `blast`, `_process` and `last_radius` all rely on this.
        s.sphere = std::make_shared<engine::SphereMesh>(1.0, 2.0, 20, 10);
    }
    return s.sphere;
}

std::shared_ptr<engine::AudioStream> ShotFXExplosion::explosion_stream()
{
    Shared& s = shared();
    if (!s.sound_looked_up)
    {
        // Set before the load, so a missing file costs one lookup and not one per blast.
        s.sound_looked_up = true;
        s.sound = load_package_sound(EXPLOSION_SOUND);
    }
    return s.sound;
}

void ShotFXExplosion::reset_shared()
{
    shared() = Shared{};
    legacy_shot_trigger = true;
}

// --- node ---

void ShotFXExplosion::_enter_tree()
{
    add_to_group(POOL_GROUP);
    // Binding comes before `_update_processing`, which reads `_bound` to decide whether frames are
    // still needed for retries.
    _try_bind();
    _update_processing();
}

void ShotFXExplosion::_try_bind()
{
    // Called on entering the tree and again every processed frame. Without this check each call
    // would connect once more, and one shot would then run `_on_shot` several times.
    if (_bound)
    {
        return;
    }
    CombatNet* net = root_combat_net(this);
    if (net == nullptr)
    {
        return;
    }
    net->shot_fired_received.connect(
        this, [this](int64_t shooter, const Vector3&, const engine::PackedVector3Array& trajectory) {
            _on_shot(shooter, trajectory);
        });
    _bound = true;
}

// Frames are needed for two reasons: retrying the bind and animating blasts. A bound pool with no
// active blast stops processing, so whatever changes `_bound` or `_active` must call this
// afterwards.
void ShotFXExplosion::_update_processing()
{
    set_process(!_bound || !_active.empty());
}

void ShotFXExplosion::_build()
{
    if (_built)
    {
        return;
    }
    _built = true;
    (void)sphere_mesh();
    (void)explosion_stream();
    for (int i = 0; i < MAX_BLASTS; ++i)
    {
        auto* sphere = create_child<engine::MeshInstance3D>("Blast" + std::to_string(i));
        // Top level, so the transform set by `blast` is a world transform whatever the pool's own
        // is.
        sphere->set_top_level(true);
        sphere->hide();
        sphere->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        sphere->set_mesh(sphere_mesh());
        auto material = blast_material();
        sphere->set_material_override(material);
        // A sphere and its material stay paired as they move between `_free` and `_active`; the
        // fade would otherwise act on a different ball.
        _free.push_back(Sphere{sphere, std::move(material)});
    }
    auto* light = create_child<engine::OmniLight3D>("BlastLight");
    light->set_top_level(true);
    light->set_light_color(LIGHT_COLOR);
    light->set_light_energy(0.0);
    light->set_omni_range(5.0);
    light->set_shadow_enabled(false);
    light->hide();
    _light = light;
}

void ShotFXExplosion::blast(const Vector3& at, double radius_m)
{
    _build();
    // References to spheres freed from outside are dropped first, so the entry taken below has a
    // live node.
    std::erase_if(_free, [](const Sphere& s) { return !s.node; });
    if (_free.empty())
    {
        // Cut the oldest blast short and take its sphere.
        while (!_active.empty() && _free.empty())
        {
            // New blasts are appended, so the front is the oldest. One whose sphere has been freed
            // gives nothing back, and the loop goes on to the next oldest.
            Blast oldest = std::move(_active.front());
            _active.erase(_active.begin());
            if (oldest.sphere)
            {
                oldest.sphere->hide();
                _free.push_back(Sphere{oldest.sphere, oldest.material});
            }
        }
        // Reached only when no sphere is left alive. The call then ends without light or sound.
        if (_free.empty())
        {
            return;
        }
    }
    Sphere sphere = std::move(_free.back());
    _free.pop_back();
    // A sphere taken from a running blast still has its faded alpha; only blasts that ran to their
    // end were reset.
    sphere.material->albedo_color.a = 1.0;
    // Final visual radius, smaller than the blast radius passed in. A radius of 4 gives 4 × 0.35 =
    // 1.4 and starts at 1.4 × 0.28 = 0.392; a radius of 1 would give 0.35 and is raised to 0.7.
    const double r = std::max(VISUAL_MIN_M, radius_m * VISUAL_FACTOR);
    const double s = r * BLAST_START_FACTOR;
    sphere.node->set_global_transform(Transform3D{Basis::from_scale({s, s, s}), at});
    sphere.node->show();
    // Must go to the back: the light fade, `last_position` and `last_radius` take the last entry
    // as the newest blast.
    _active.push_back(Blast{sphere.node, sphere.material, 0.0, r});

    if (engine::OmniLight3D* light = _light.get())
    {
        light->set_global_transform(Transform3D{Basis::IDENTITY, at + Vector3{0.0, 0.2, 0.0}});
        // The one light jumps to the newest blast, even while older ones still glow. A radius of 4
        // gives a range of 6.4; a radius of 2 gives 3.2, raised to 4.
        light->set_omni_range(std::max(LIGHT_MIN_RANGE, radius_m * LIGHT_RANGE_FACTOR));
        light->set_light_energy(LIGHT_ENERGY);
        light->show();
    }
    _play_sound(at);
    // An idle, bound pool has processing off; without this call the new sphere would stay at its
    // start size.
    _update_processing();
}

void ShotFXExplosion::_play_sound(const Vector3& at)
{
    const std::shared_ptr<engine::AudioStream> stream = explosion_stream();
    if (!stream)
    {
        return;
    }
    std::erase_if(_sounds, [](const auto& ref) { return !ref; });
    engine::AudioStreamPlayer3D* player = nullptr;
    // Players are added until there are `MAX_SOUNDS`, then reused in turn. After the third one
    // `_next_sound` is 3 % 3 = 0, so the fourth blast takes the first player, the one used longest
    // ago. Players freed from outside were removed above and are replaced here.
    if (static_cast<int>(_sounds.size()) < MAX_SOUNDS)
    {
        player = create_child<engine::AudioStreamPlayer3D>("BlastSound" + std::to_string(_sounds.size()));
        player->set_top_level(true);
        player->set_stream(stream);
        player->set_bus(effects_bus(this));
        player->set_max_distance(SOUND_MAX_DISTANCE);
        player->set_unit_size(SOUND_UNIT_SIZE);
        _sounds.emplace_back(player);
        _next_sound = static_cast<int>(_sounds.size()) % MAX_SOUNDS;
    }
    else
    {
        player = _sounds[static_cast<size_t>(_next_sound % static_cast<int>(_sounds.size()))].get();
        _next_sound = (_next_sound + 1) % MAX_SOUNDS;
    }
    player->set_global_transform(Transform3D{Basis::IDENTITY, at});
    player->play();
}

void ShotFXExplosion::_process(double delta)
{
    _try_bind();
    if (_active.empty())
    {
        _update_processing();
        return;
    }
    // Entries are erased during the walk, so `i` moves on only past a blast that stays.
    size_t i = 0;
    while (i < _active.size())
    {
        Blast& b = _active[i];
        if (!b.sphere)
        {
            // Freed from outside: dropped, not returned to the pool.
            _active.erase(_active.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        b.t += delta;
        const double u = b.t / BLAST_TIME;
        if (u >= 1.0)
        {
            b.sphere->hide();
            b.material->albedo_color.a = 1.0;
            _free.push_back(Sphere{b.sphere, b.material});
            _active.erase(_active.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Cubic ease-out: fast growth first, then slowing. Halfway (u = 0.5) k is 1 - 0.125 =
        // 0.875 and the scale is 0.28 + 0.72 × 0.875 = 0.91 of the final radius, while alpha is
        // already down to 0.5.
        const double k = 1.0 - (1.0 - u) * (1.0 - u) * (1.0 - u);
        const double s = b.r * (BLAST_START_FACTOR + (1.0 - BLAST_START_FACTOR) * k);
        // Only the basis changes; the position stays where `blast` put it.
        b.sphere->set_basis(Basis::from_scale({s, s, s}));
        b.material->albedo_color.a = std::clamp(1.0 - u, 0.0, 1.0);
        ++i;
    }
    if (engine::OmniLight3D* light = _light.get())
    {
        // Checked after the walk, so blasts that ended in this frame no longer hold the light on.
        if (_active.empty())
        {
            light->hide();
            light->set_light_energy(0.0);
        }
        else
        {
            // Only the newest blast drives the brightness. At t = 0.225, half of `BLAST_TIME`, the
            // energy is 2.5.
            const double t = _active.back().t;
            light->set_light_energy(LIGHT_ENERGY * std::clamp(1.0 - t / BLAST_TIME, 0.0, 1.0));
        }
    }
    _update_processing();
}

// --- legacy launcher trigger ---

void ShotFXExplosion::_on_shot(int64_t shooter_id, const engine::PackedVector3Array& trajectory)
{
    if (!legacy_shot_trigger || trajectory.size() < 2)
    {
        return;
    }
    engine::SceneTree* tree = get_tree();
    if (tree == nullptr)
    {
        return;
    }
    const int own = tree->extension<engine::TreeMultiplayer>().default_root().unique_id();
    // An own id of 0 counts as having no identity, so it matches no shooter, not even one reported
    // as 0.
    if (own == 0 || shooter_id != own)
    {
        return;
    }
    // The signal carries no weapon, so two signs must agree: the profile of the last fire request
    // and the launcher present now.
    if (!_last_fire_was_launcher() || !local_weapon_explosive())
    {
        return;
    }
    blast(trajectory.back(), DEFAULT_RADIUS_M);
}

bool ShotFXExplosion::_last_fire_was_launcher() const
{
    const CombatNet* net = root_combat_net(this);
    if (net == nullptr)
    {
        return false;
    }
    const std::string& profile = net->last_fire_profile();
    // The weapon id is the part before the first colon: "abc:2" gives "abc". Without a colon
    // `find` returns npos and the whole text is the id.
    const std::string id = profile.substr(0, profile.find(':'));
    if (id.empty())
    {
        return false;
    }
    const WeaponRegistry::DefPtr def = WeaponRegistry::get_def(id);
    return def && def->category == EXPLOSIVE_CATEGORY;
}

std::vector<const WeaponNode*> ShotFXExplosion::_held_weapons() const
{
    std::vector<const WeaponNode*> held;
    for (WeaponNode* weapon : HeldWeapons::in_hands(get_tree()))
    {
        held.push_back(weapon);
    }
    return held;
}

bool ShotFXExplosion::local_weapon_explosive() const
{
    const std::vector<const WeaponNode*> held = _held_weapons();
    // Held weapons decide alone: with another weapon in hand, a launcher lying elsewhere does not
    // count. The walk over the whole tree is left for empty hands.
    if (!held.empty())
    {
        return std::any_of(held.begin(), held.end(), [](const WeaponNode* w) {
            return w != nullptr && w->weapon_category() == EXPLOSIVE_CATEGORY;
        });
    }
    const engine::SceneTree* tree = get_tree();
    return tree != nullptr && tree->root() != nullptr && tree_has_category(tree->root(), EXPLOSIVE_CATEGORY);
}

// --- inspection ---

Vector3 ShotFXExplosion::last_position() const
{
    if (_active.empty() || !_active.back().sphere)
    {
        // Infinity cannot be mistaken for a real blast at the origin.
        const double inf = std::numeric_limits<double>::infinity();
        return Vector3{inf, inf, inf};
    }
    return _active.back().sphere->global_position();
}

double ShotFXExplosion::last_radius() const
{
    if (_active.empty() || !_active.back().sphere)
    {
        return 0.0;
    }
    // One axis is enough, as the scale is uniform.
    return _active.back().sphere->global_basis().get_scale().x;
}

bool ShotFXExplosion::light_active() const
{
    return _light && _light->is_visible() && _light->light_energy() > 0.0;
}

}  // namespace game
