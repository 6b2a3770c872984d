// ShotFX: pooled muzzle flashes, impacts and shot sounds.
#include "game/weapons/shot_fx.h"

#include "engine/audio/audio_loader.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/io/image.h"
#include "engine/math/basis.h"
#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/viewport.h"
#include "game/catalog/game_package.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace game {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

namespace {

/// A white radial gradient: opacity `inner` at the centre, `mid` at `mid_at` of the radius, 0 at the edge
/// (radius = half the width), linear between.
std::shared_ptr<engine::Texture2D> radial_texture(int size, double inner, double mid, double mid_at)
{
    engine::Image image(size, size, engine::Image::Format::RGBA8);
    const double half = size / 2.0;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            // The half-pixel offset samples pixel centres, which keeps the gradient symmetric:
            // with size 64, x = 0 gives -0.984 and x = 63 gives +0.984. Corner pixels have r above
            // 1 and keep opacity 0, so the quad's square outline does not show.
            const double dx = (x + 0.5 - half) / half;
            const double dy = (y + 0.5 - half) / half;
            const double r = std::sqrt(dx * dx + dy * dy);
            double a = 0.0;
            if (r < mid_at)
            {
                // Both branches give `mid` at r = mid_at, so there is no visible ring. With the
                // flash values (1.0, 0.55, 0.35), r = 0.175 gives 0.775 here, and r = 0.675 gives
                // 0.275 in the outer branch.
                a = inner + (mid - inner) * (r / mid_at);
            }
            else if (r < 1.0)
            {
                a = mid * (1.0 - (r - mid_at) / (1.0 - mid_at));
            }
            // The colour stays white and only the opacity varies; the tint comes from the albedo
            // colour of the material that uses the texture.
            image.set_pixel(x, y, engine::Color{1.0, 1.0, 1.0, std::clamp(a, 0.0, 1.0)});
        }
    }
    return engine::Texture2D::create_from_image(image);
}

std::shared_ptr<engine::Mesh> square_quad(double side)
{
    auto quad = std::make_shared<engine::QuadMesh>();
    quad->set_size({side, side});
    return quad;
}

}  // namespace

ShotFX::ShotFX(std::string_view name)
    : Node3D(name)
{
    _rng.randomize();
}

ShotFX::~ShotFX() = default;

// --- class-level ---

ShotFX* ShotFX::pool_for(engine::SceneTree* tree)
{
    if (tree == nullptr || tree->root() == nullptr)
    {
        return nullptr;
    }
    if (auto* pool = dynamic_cast<ShotFX*>(tree->first_node_in_group(POOL_GROUP)))
    {
        return pool;
    }
    auto* pool = tree->root()->create_child<ShotFX>(NODE_NAME);
    // The group is joined on entering (and again at ready), so the next call finds this pool.
    pool->add_to_group(POOL_GROUP);
    return pool;
}

ShotFX* ShotFX::warm(engine::SceneTree* tree)
{
    ShotFX* pool = pool_for(tree);
    if (pool != nullptr)
    {
        // Building here moves the cost of making nodes, drawing textures and loading the sample
        // ahead of the first shot, which would otherwise pay it inside its own call.
        pool->_ensure_nodes();
    }
    return pool;
}

void ShotFX::muzzle_flash(engine::SceneTree* tree, const Transform3D& at, double size)
{
    if (ShotFX* pool = pool_for(tree))
    {
        pool->flash(at, size);
    }
}

void ShotFX::impact(engine::SceneTree* tree, const Vector3& at, const Vector3& normal, bool dust)
{
    if (ShotFX* pool = pool_for(tree))
    {
        pool->show_impact(at, normal, dust);
    }
}

void ShotFX::remote_shot_sound(engine::SceneTree* tree, const Vector3& at)
{
    if (ShotFX* pool = pool_for(tree))
    {
        pool->shot_sound(at);
    }
}

// --- shared resources ---

const std::shared_ptr<engine::Mesh>& ShotFX::flash_mesh()
{
    static const std::shared_ptr<engine::Mesh> mesh = square_quad(FLASH_SIZE);
    return mesh;
}

const std::shared_ptr<engine::Texture2D>& ShotFX::flash_texture()
{
    static const std::shared_ptr<engine::Texture2D> texture = radial_texture(64, 1.0, 0.55, 0.35);
    return texture;
}

const std::shared_ptr<engine::StandardMaterial3D>& ShotFX::flash_material()
{
    // One material serves all flash quads, so changing its colour or opacity would change every
    // flash at once. That is why flashes do not fade: they are shown at full strength and then
    // hidden.
    static const std::shared_ptr<engine::StandardMaterial3D> material = [] {
        auto m = std::make_shared<engine::StandardMaterial3D>();
        m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        m->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
        m->blend_mode = engine::StandardMaterial3D::BlendMode::ADD;
        m->billboard_mode = engine::StandardMaterial3D::BillboardMode::ENABLED;
        m->albedo_color = engine::Color{1.0, 0.85, 0.45, 0.95};
        m->albedo_texture = flash_texture();
        m->receive_shadows = false;
        return m;
    }();
    return material;
}

const std::shared_ptr<engine::AudioStream>& ShotFX::shot_stream()
{
    // The lambda runs once per process, so a missing file is logged once and the null result is
    // kept; the file is not looked for again later.
    static const std::shared_ptr<engine::AudioStream> stream = []() -> std::shared_ptr<engine::AudioStream> {
        const std::optional<std::string> file = game_package_file(SHOT_WAV);
        if (!file || !game_package_has(SHOT_WAV))
        {
            engine::log_warning("ShotFX: Schuss-Sound fehlt: " + std::string(SHOT_WAV));
            return nullptr;
        }
        engine::AudioLoadResult loaded = engine::load_audio_file(*file);
        return loaded.stream;
    }();
    return stream;
}

const std::shared_ptr<engine::Mesh>& ShotFX::unit_quad()
{
    static const std::shared_ptr<engine::Mesh> mesh = square_quad(1.0);
    return mesh;
}

const std::shared_ptr<engine::Texture2D>& ShotFX::dust_texture()
{
    static const std::shared_ptr<engine::Texture2D> texture = radial_texture(64, 0.9, 0.45, 0.5);
    return texture;
}

const std::shared_ptr<engine::Texture2D>& ShotFX::spark_texture()
{
    static const std::shared_ptr<engine::Texture2D> texture = radial_texture(32, 1.0, 0.7, 0.25);
    return texture;
}

// Returns a new material on each call, because impacts fade by writing their own opacity and a
// shared one would fade them all together. Opacity starts at 0 and stays there until show_impact
// sets it.
std::shared_ptr<engine::StandardMaterial3D>
ShotFX::_quad_material(const std::shared_ptr<engine::Texture2D>& texture, double r, double g, double b,
                       bool additive)
{
    auto m = std::make_shared<engine::StandardMaterial3D>();
    m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    m->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    m->blend_mode =
        additive ? engine::StandardMaterial3D::BlendMode::ADD : engine::StandardMaterial3D::BlendMode::MIX;
    m->billboard_mode = engine::StandardMaterial3D::BillboardMode::ENABLED;
    m->albedo_color = engine::Color{r, g, b, 0.0};
    m->albedo_texture = texture;
    m->receive_shadows = false;
    return m;
}

// --- pool ---

void ShotFX::_ready()
{
    // Joining here also lets pool_for find a pool that was put into the tree by other means than
    // pool_for itself.
    add_to_group(POOL_GROUP);
}

void ShotFX::_ensure_nodes()
{
    if (_built)
    {
        return;
    }
    // The flag is never cleared, so a node that is destroyed later is not replaced; the operations
    // drop its dead reference and go on with the rest.
    _built = true;
    while (static_cast<int>(_flashes_free.size() + _flashes_active.size()) < MAX_FLASHES)
    {
        auto* quad = create_child<engine::MeshInstance3D>("Flash" + std::to_string(_flashes_made++));
        // Top level detaches the quad from the pool's transform, so it stays at the world position
        // given to it. The impact roots, the light and the sound players are set up the same way.
        quad->set_top_level(true);
        quad->hide();
        quad->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        quad->set_mesh(flash_mesh());
        quad->set_material_override(flash_material());
        _flashes_free.emplace_back(quad);
    }
    while (static_cast<int>(_impacts_free.size() + _impacts_active.size()) < MAX_IMPACTS)
    {
        Impact slot;
        auto* root = create_child<engine::Node3D>("Impact" + std::to_string(_impacts_made++));
        root->set_top_level(true);
        root->hide();
        slot.root = root;
        // The dust blends normally and can cover what lies behind it, while the spark is additive
        // and only brightens.
        slot.dust_mat = _quad_material(dust_texture(), 0.74, 0.64, 0.5, false);
        slot.spark_mat = _quad_material(spark_texture(), 1.0, 0.86, 0.5, true);
        auto* dust = root->create_child<engine::MeshInstance3D>("Dust");
        dust->set_mesh(unit_quad());
        dust->set_material_override(slot.dust_mat);
        dust->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        auto* spark = root->create_child<engine::MeshInstance3D>("Spark");
        spark->set_mesh(unit_quad());
        spark->set_material_override(slot.spark_mat);
        spark->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        slot.dust = dust;
        slot.spark = spark;
        _impacts_free.push_back(std::move(slot));
    }
    if (!_flash_light)
    {
        auto* light = create_child<engine::OmniLight3D>("FlashLight");
        light->set_top_level(true);
        light->set_omni_range(FLASH_LIGHT_RANGE);
        light->set_light_energy(FLASH_LIGHT_ENERGY);
        light->set_light_color(engine::Color{1.0, 0.82, 0.5, 1.0});
        light->set_shadow_enabled(false);
        light->hide();
        _flash_light = light;
    }
    while (static_cast<int>(_sounds_free.size() + _sounds_busy.size()) < MAX_SOUNDS)
    {
        auto* player =
            create_child<engine::AudioStreamPlayer3D>("ShotSound" + std::to_string(_sounds_made++));
        player->set_top_level(true);
        player->set_stream(shot_stream());
        player->set_volume_db(0.0);
        player->set_max_distance(SOUND_MAX_DISTANCE);
        player->set_unit_size(SOUND_UNIT_SIZE);
        // Connected once per player, since this block runs once. The lambda holds a reference that
        // is tested before use, because the player may be gone by the time the signal arrives.
        player->finished.connect(this, [this, ref = SoundRef(player)] {
            if (ref)
            {
                _on_sound_finished(ref.get());
            }
        });
        _sounds_free.emplace_back(player);
    }
}

// Takes a free quad, or the oldest active one when none is free. New flashes are appended, so the
// front of the active list is the oldest: a fifth flash within 0.06 s takes the quad of the first.
void ShotFX::flash(const Transform3D& at, double size)
{
    _ensure_nodes();
    std::erase_if(_flashes_free, [](const auto& ref) { return !ref; });
    if (_flashes_free.empty())
    {
        if (_flashes_active.empty())
        {
            return;
        }
        engine::ObjectRef<engine::MeshInstance3D> oldest = _flashes_active.front().node;
        _flashes_active.erase(_flashes_active.begin());
        if (oldest)
        {
            oldest->hide();
            _flashes_free.push_back(oldest);
        }
        // Still empty when the oldest entry's node was already destroyed. That entry is now gone
        // from the list and this flash is skipped.
        if (_flashes_free.empty())
        {
            return;
        }
    }
    engine::MeshInstance3D* quad = _flashes_free.back().get();
    _flashes_free.pop_back();
    const double roll = _rng.randf_range(0.0, 2.0 * engine::PI);
    const Basis basis = Basis::from_axis_angle(Vector3{0.0, 0.0, 1.0}, roll).scaled({size, size, size});
    quad->set_global_transform(Transform3D{basis, at.origin});
    quad->show();
    _flashes_active.push_back(Flash{quad, 0.0});
    // All flashes share this light, so it jumps to the newest one and takes its brightness from
    // that size: 0.5 gives energy 1.5, and 1.0 or more gives 3.0. A new flash of size 0.3 or less
    // switches it off even while a larger flash is still showing.
    if (engine::OmniLight3D* light = _flash_light.get())
    {
        light->set_global_transform(Transform3D{Basis::IDENTITY, at.origin});
        light->set_light_energy(FLASH_LIGHT_ENERGY * std::min(size, 1.0));
        light->set_visible(size > FLASH_LIGHT_MIN_SIZE);
    }
    _update_processing();
}

void ShotFX::shot_sound(const Vector3& at)
{
    _ensure_nodes();
    std::erase_if(_sounds_free, [](const auto& ref) { return !ref; });
    if (_sounds_free.empty())
    {
        if (_sounds_busy.empty())
        {
            return;
        }
        SoundRef oldest = _sounds_busy.front();
        // The player leaves the busy list before it is stopped, so a finished signal raised by the
        // stop would find no entry and could not put the player on the free list twice.
        _sounds_busy.erase(_sounds_busy.begin());
        if (oldest)
        {
            oldest->stop();
            _sounds_free.push_back(oldest);
        }
        if (_sounds_free.empty())
        {
            return;
        }
    }
    SoundRef player = _sounds_free.back();
    _sounds_free.pop_back();
    player->set_global_transform(Transform3D{Basis::IDENTITY, at});
    player->play();
    // Frame processing is not needed for sounds: _on_sound_finished returns the player to the free
    // list when playback ends.
    _sounds_busy.push_back(player);
}

void ShotFX::_on_sound_finished(engine::AudioStreamPlayer3D* player)
{
    const auto it = std::find_if(_sounds_busy.begin(), _sounds_busy.end(),
                                 [player](const SoundRef& ref) { return ref.get() == player; });
    if (it != _sounds_busy.end())
    {
        // The reference is copied out first because erase invalidates the iterator. A player that
        // is not in the busy list is ignored, which keeps it from being listed as free twice.
        SoundRef ref = *it;
        _sounds_busy.erase(it);
        _sounds_free.push_back(ref);
    }
}

void ShotFX::show_impact(const Vector3& at, const Vector3& normal, bool dust)
{
    _ensure_nodes();
    std::erase_if(_impacts_free, [](const Impact& slot) { return !slot.root; });
    if (_impacts_free.empty())
    {
        if (_impacts_active.empty())
        {
            return;
        }
        // The slot is moved as a whole, so a root always travels with its own quads and materials.
        Impact oldest = std::move(_impacts_active.front());
        _impacts_active.erase(_impacts_active.begin());
        if (oldest.root)
        {
            oldest.root->hide();
            _impacts_free.push_back(std::move(oldest));
        }
        if (_impacts_free.empty())
        {
            return;
        }
    }
    Impact slot = std::move(_impacts_free.back());
    _impacts_free.pop_back();
    // The limit 0.0001 is on the squared length, so normals no longer than 0.01 are replaced by
    // straight up instead of being normalized.
    const Vector3 n = normal.length_squared() > 0.0001 ? normal.normalized() : Vector3::UP;
    double factor = 1.0;
    if (const engine::Viewport* view = engine::viewport_of(this))
    {
        if (const engine::Camera3D* camera = view->get_camera_3d())
        {
            // Beyond 40 m the impact grows with distance so it keeps about the same size on
            // screen: 20 m gives 1, 100 m gives 2.5, and from 400 m on it stays at 10. Without a
            // viewport or camera the factor remains 1.
            factor =
                std::clamp((camera->global_position() - at).length() / IMPACT_FAR_REF, 1.0, IMPACT_FAR_MAX);
        }
    }
    // Slots are reused, so time, factor, dust flag and base must all be set again here; old values
    // would end the new impact early or put it in the wrong place.
    slot.t = 0.0;
    slot.factor = factor;
    slot.dust_on = dust;
    slot.base = at + n * (IMPACT_STANDOFF * factor);
    slot.root->set_global_transform(Transform3D{Basis::IDENTITY, slot.base});
    slot.root->show();
    if (slot.dust)
    {
        slot.dust->set_visible(dust);
        // The 0.5 and the 0.42 below are what _age_impacts yields at time 0, as are the spark's
        // full size and 0.9. They must be changed together, or the effect jumps on its first aged
        // frame.
        const double s = IMPACT_DUST_SIZE * factor * 0.5;
        slot.dust->set_transform(Transform3D{Basis::from_scale({s, s, s}), {}});
        slot.dust_mat->albedo_color.a = dust ? 0.42 : 0.0;
    }
    if (slot.spark)
    {
        slot.spark->show();
        const double s = IMPACT_SPARK_SIZE * factor;
        slot.spark->set_transform(Transform3D{Basis::from_scale({s, s, s}), {}});
        slot.spark_mat->albedo_color.a = 0.9;
    }
    _impacts_active.push_back(std::move(slot));
    _update_processing();
}

void ShotFX::_update_processing()
{
    // Must be called after each change to either active list; otherwise new effects would not age,
    // or the frame step would keep running with nothing to do.
    set_process(!_flashes_active.empty() || !_impacts_active.empty());
}

void ShotFX::_process(double delta)
{
    _age_impacts(delta);
    _age_flashes(delta);
    _update_processing();
}

void ShotFX::_age_impacts(double delta)
{
    size_t i = 0;
    while (i < _impacts_active.size())
    {
        Impact& slot = _impacts_active[i];
        slot.t += delta;
        // Slots live for the dust time of 0.55 s even when the dust is off, so a spark-only impact
        // holds its slot well after its spark has vanished at 0.1 s.
        if (!slot.root || slot.t >= IMPACT_DUST_TIME)
        {
            // `slot` refers into the vector, so its content is moved out before erase shifts the
            // later entries down. The index then stays put, because the next impact now sits at i.
            Impact done = std::move(slot);
            _impacts_active.erase(_impacts_active.begin() + static_cast<std::ptrdiff_t>(i));
            if (done.root)
            {
                done.root->hide();
                _impacts_free.push_back(std::move(done));
            }
            continue;
        }
        // Clamped because the slot outlives its spark. At t = 0.05 sk is 0.5, so with factor 1 the
        // spark is 0.28 m wide at opacity 0.45.
        const double sk = std::clamp(slot.t / IMPACT_SPARK_TIME, 0.0, 1.0);
        if (slot.spark)
        {
            slot.spark->set_visible(sk < 1.0);
            const double s = IMPACT_SPARK_SIZE * slot.factor * (1.0 + 0.8 * sk);
            slot.spark->set_transform(Transform3D{Basis::from_scale({s, s, s}), {}});
            slot.spark_mat->albedo_color.a = 0.9 * (1.0 - sk);
        }
        if (slot.dust_on && slot.dust)
        {
            // dk stays below 1, since older slots were removed above. At t = 0.275 it is 0.5: with
            // factor 1 the puff is 0.605 m wide, at opacity 0.105, and has risen 0.25 m.
            const double dk = slot.t / IMPACT_DUST_TIME;
            const double s = IMPACT_DUST_SIZE * slot.factor * (0.5 + 1.2 * dk);
            slot.dust->set_transform(Transform3D{Basis::from_scale({s, s, s}), {}});
            slot.dust_mat->albedo_color.a = 0.42 * (1.0 - dk) * (1.0 - dk);
            // The height is worked out from the stored base each time, not added to the last
            // position, so the rise does not depend on the frame rate.
            slot.root->set_global_transform(
                Transform3D{Basis::IDENTITY, slot.base + Vector3::UP * (IMPACT_RISE * dk * slot.factor)});
        }
        ++i;
    }
}

void ShotFX::_age_flashes(double delta)
{
    size_t i = 0;
    while (i < _flashes_active.size())
    {
        Flash& f = _flashes_active[i];
        f.t += delta;
        if (!f.node || f.t >= FLASH_TIME)
        {
            // Copied before erase, because `f` refers to the element being removed. As with
            // impacts, a destroyed node is dropped and the index does not advance.
            engine::ObjectRef<engine::MeshInstance3D> node = f.node;
            _flashes_active.erase(_flashes_active.begin() + static_cast<std::ptrdiff_t>(i));
            if (node)
            {
                node->hide();
                _flashes_free.push_back(node);
            }
            continue;
        }
        ++i;
    }
    // The shared light goes out only when the last flash has ended, so one flash expiring does not
    // darken another.
    if (_flashes_active.empty() && _flash_light)
    {
        _flash_light->hide();
    }
}

}  // namespace game
