// ShotFX: the pool of a shot's short effects: muzzle flashes with one shared light, bullet impacts (spark and
// dust puff) and positional shot sounds.
#pragma once

#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/object.h"
#include "engine/core/rng.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/node_3d.h"

#include <memory>
#include <string_view>
#include <vector>

namespace engine {
class AudioStream;
class Material;
class Mesh;
class SceneTree;
class StandardMaterial3D;
class Texture2D;
}  // namespace engine

namespace game {

/// One pool per tree ("ShotFXPool" directly under the root, group "shot_fx_pool"), built once: four flash
/// quads ("Flash0" … "Flash3") and one light "FlashLight", six impact slots ("Impact0" … "Impact5", each
/// with quads "Dust" and "Spark" and materials of its own), six positional sound players ("ShotSound0" …
/// "ShotSound5"). When a kind is exhausted its oldest active member is taken over, so firing never creates
/// nodes, materials or sounds. The effects are standard unshaded, camera-facing materials and cast no
/// shadow. Flashes and impacts age in the frame step, which runs only while one is active. Main thread only.
class ShotFX : public engine::Node3D
{
public:
    static constexpr std::string_view POOL_GROUP = "shot_fx_pool";
    static constexpr std::string_view NODE_NAME = "ShotFXPool";
    static constexpr std::string_view SHOT_WAV = "assets/hub/audio/shot.wav";
    static constexpr int MAX_FLASHES = 4;
    static constexpr double FLASH_TIME = 0.06;
    static constexpr double FLASH_SIZE = 0.22;
    static constexpr double FLASH_LIGHT_RANGE = 7.0;
    static constexpr double FLASH_LIGHT_ENERGY = 3.0;
    /// A flash at most this size leaves the light off.
    static constexpr double FLASH_LIGHT_MIN_SIZE = 0.3;
    static constexpr int MAX_IMPACTS = 6;
    static constexpr double IMPACT_DUST_TIME = 0.55;
    static constexpr double IMPACT_SPARK_TIME = 0.1;
    static constexpr double IMPACT_DUST_SIZE = 0.55;
    static constexpr double IMPACT_SPARK_SIZE = 0.2;
    static constexpr double IMPACT_FAR_REF = 40.0;
    static constexpr double IMPACT_FAR_MAX = 10.0;
    /// How far an impact stands off its surface (times its size factor), and how high its dust rises.
    static constexpr double IMPACT_STANDOFF = 0.04;
    static constexpr double IMPACT_RISE = 0.5;
    static constexpr int MAX_SOUNDS = 6;
    static constexpr double SOUND_MAX_DISTANCE = 400.0;
    static constexpr double SOUND_UNIT_SIZE = 10.0;

    explicit ShotFX(std::string_view name = NODE_NAME);
    ~ShotFX() override;

    // --- class-level ---
    /// The tree's pool: the first member of the group, else a new pool added directly under the root; null
    /// without a tree or root.
    static ShotFX* pool_for(engine::SceneTree* tree);
    /// The pool with all its nodes built.
    static ShotFX* warm(engine::SceneTree* tree);
    /// One flash at the origin of `at` (its orientation is not used), `size` times 0.22 m.
    static void muzzle_flash(engine::SceneTree* tree, const engine::Transform3D& at, double size = 1.0);
    /// One impact at `at`, standing off along `normal` (straight up for a near-zero normal).
    static void impact(engine::SceneTree* tree, const engine::Vector3& at,
                       const engine::Vector3& normal = engine::Vector3::UP, bool dust = true);
    /// One shot sound at `at`.
    static void remote_shot_sound(engine::SceneTree* tree, const engine::Vector3& at);

    // --- shared resources (made on first use, then kept for the process) ---
    [[nodiscard]] static const std::shared_ptr<engine::Mesh>& flash_mesh();
    [[nodiscard]] static const std::shared_ptr<engine::Texture2D>& flash_texture();
    [[nodiscard]] static const std::shared_ptr<engine::StandardMaterial3D>& flash_material();
    /// The shot sample; null when the file is missing (the players stay silent).
    [[nodiscard]] static const std::shared_ptr<engine::AudioStream>& shot_stream();
    [[nodiscard]] static const std::shared_ptr<engine::Mesh>& unit_quad();
    [[nodiscard]] static const std::shared_ptr<engine::Texture2D>& dust_texture();
    [[nodiscard]] static const std::shared_ptr<engine::Texture2D>& spark_texture();

    // --- pool operations ---
    void flash(const engine::Transform3D& at, double size = 1.0);
    void show_impact(const engine::Vector3& at, const engine::Vector3& normal = engine::Vector3::UP,
                     bool dust = true);
    void shot_sound(const engine::Vector3& at);
    /// Builds every node once (the flag is set first); every operation calls it.
    void _ensure_nodes();

    [[nodiscard]] int active_flash_count() const { return static_cast<int>(_flashes_active.size()); }
    [[nodiscard]] int free_flash_count() const { return static_cast<int>(_flashes_free.size()); }
    [[nodiscard]] int active_impact_count() const { return static_cast<int>(_impacts_active.size()); }
    [[nodiscard]] int free_impact_count() const { return static_cast<int>(_impacts_free.size()); }
    [[nodiscard]] int busy_sound_count() const { return static_cast<int>(_sounds_busy.size()); }
    [[nodiscard]] int free_sound_count() const { return static_cast<int>(_sounds_free.size()); }
    [[nodiscard]] engine::OmniLight3D* flash_light() const { return _flash_light.get(); }

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    struct Flash
    {
        engine::ObjectRef<engine::MeshInstance3D> node;
        double t = 0.0;
    };
    struct Impact
    {
        engine::ObjectRef<engine::Node3D> root;
        engine::ObjectRef<engine::MeshInstance3D> dust;
        engine::ObjectRef<engine::MeshInstance3D> spark;
        std::shared_ptr<engine::StandardMaterial3D> dust_mat;
        std::shared_ptr<engine::StandardMaterial3D> spark_mat;
        double t = 0.0;
        double factor = 1.0;
        bool dust_on = true;
        engine::Vector3 base;
    };
    using SoundRef = engine::ObjectRef<engine::AudioStreamPlayer3D>;

    static std::shared_ptr<engine::StandardMaterial3D>
    _quad_material(const std::shared_ptr<engine::Texture2D>& texture, double r, double g, double b,
                   bool additive);
    void _on_sound_finished(engine::AudioStreamPlayer3D* player);
    void _update_processing();
    void _age_impacts(double delta);
    void _age_flashes(double delta);

    std::vector<engine::ObjectRef<engine::MeshInstance3D>> _flashes_free;
    std::vector<Flash> _flashes_active;
    engine::ObjectRef<engine::OmniLight3D> _flash_light;
    std::vector<Impact> _impacts_free;
    std::vector<Impact> _impacts_active;
    std::vector<SoundRef> _sounds_free;
    std::vector<SoundRef> _sounds_busy;
    bool _built = false;
    int _flashes_made = 0;
    int _impacts_made = 0;
    int _sounds_made = 0;
    engine::RandomNumberGenerator _rng;
};

}  // namespace game
