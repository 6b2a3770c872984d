// ShotFXExplosion: the pool of short fireballs (mine detonations and the legacy launcher trigger).
#pragma once

#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/node_3d.h"

#include <memory>
#include <string_view>
#include <vector>

namespace engine {
class AudioStream;
class Mesh;
class SceneTree;
class StandardMaterial3D;
}  // namespace engine

namespace game {

class WeaponNode;

/// A fireball: a glowing additive sphere that grows and fades within `BLAST_TIME`, one shared orange light
/// that fades with the newest blast, and an explosion sound. Four spheres, one light and up to three sound
/// players are made once and reused, the oldest active blast taken over when all four show.
///
/// One instance lives under the root for the whole run ("ShotFXExplosion", made by the match bridge); other
/// code finds it through `POOL_GROUP`. It binds to `shot_fired_received` of `/root/CombatNet` when it enters
/// the tree and then every frame until bound. While `legacy_shot_trigger` is on, an own shot whose last fire
/// request named a launcher ("gl") profile blasts at the end of its trajectory while a launcher exists.
class ShotFXExplosion : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "ShotFXExplosion";
    static constexpr std::string_view POOL_NAME = "ShotFXExplosionPool";
    static constexpr std::string_view POOL_GROUP = "shot_fx_explosion_pool";
    static constexpr std::string_view GROUP = POOL_GROUP;
    static constexpr double VISUAL_FACTOR = 0.35;
    static constexpr double VISUAL_MIN_M = 0.7;
    static constexpr int MAX_BLASTS = 4;
    static constexpr double BLAST_TIME = 0.45;
    static constexpr double BLAST_START_FACTOR = 0.28;
    static constexpr double LIGHT_ENERGY = 5.0;
    static constexpr double LIGHT_RANGE_FACTOR = 1.6;
    static constexpr double LIGHT_MIN_RANGE = 4.0;
    static constexpr engine::Color LIGHT_COLOR{1.0, 0.62, 0.22, 1.0};
    static constexpr std::string_view EXPLOSION_SOUND =
        "assets/audio/weapons/explosions/hand_grenade_explosion_v1.ogg";
    static constexpr double SOUND_MAX_DISTANCE = 300.0;
    static constexpr double SOUND_UNIT_SIZE = 24.0;
    static constexpr int MAX_SOUNDS = 3;
    static constexpr std::string_view EXPLOSIVE_CATEGORY = "gl";
    static constexpr double DEFAULT_RADIUS_M = 4.0;

    /// The legacy launcher trigger; on at start, switched off for good by the grenade mirror at the first
    /// grenade stock.
    static inline bool legacy_shot_trigger = true;

    ShotFXExplosion();
    explicit ShotFXExplosion(std::string_view name);
    ~ShotFXExplosion() override;

    // --- class-level ---
    /// The tree's pool: the first member of `POOL_GROUP`, else a new "ShotFXExplosionPool" under the root;
    /// null without a tree or root.
    static ShotFXExplosion* pool_for(engine::SceneTree* tree);
    /// `pool_for` with the spheres, light and sound prepared.
    static ShotFXExplosion* warm(engine::SceneTree* tree);
    /// One blast through the tree's pool; nothing without one.
    static void detonate(engine::SceneTree* tree, const engine::Vector3& at,
                         double radius_m = DEFAULT_RADIUS_M);
    /// The shared sphere mesh (made on first use).
    [[nodiscard]] static const std::shared_ptr<engine::Mesh>& sphere_mesh();
    /// The explosion sound, looked up once per run; null when the file is missing.
    [[nodiscard]] static std::shared_ptr<engine::AudioStream> explosion_stream();
    /// Forgets the shared mesh, the sound lookup and the trigger switch (tests).
    static void reset_shared();

    // --- operations ---
    void blast(const engine::Vector3& at, double radius_m = DEFAULT_RADIUS_M);
    /// True when a launcher ("gl") is held in a hand; without a held weapon, when one is anywhere in the
    /// tree.
    [[nodiscard]] bool local_weapon_explosive() const;

    // --- inspection ---
    [[nodiscard]] int active_count() const { return static_cast<int>(_active.size()); }
    /// The newest active blast's centre; infinity in every component without one.
    [[nodiscard]] engine::Vector3 last_position() const;
    /// The newest active blast's current scale; 0 without one.
    [[nodiscard]] double last_radius() const;
    [[nodiscard]] bool light_active() const;
    [[nodiscard]] int pool_size() const { return static_cast<int>(_free.size() + _active.size()); }
    [[nodiscard]] bool is_bound() const { return _bound; }
    [[nodiscard]] int sound_player_count() const { return static_cast<int>(_sounds.size()); }
    [[nodiscard]] engine::OmniLight3D* light() const { return _light.get(); }

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    struct Blast
    {
        engine::ObjectRef<engine::MeshInstance3D> sphere;
        std::shared_ptr<engine::StandardMaterial3D> material;
        double t = 0.0;
        double r = 0.0;
    };
    struct Sphere
    {
        engine::ObjectRef<engine::MeshInstance3D> node;
        std::shared_ptr<engine::StandardMaterial3D> material;
    };

    void _build();
    void _try_bind();
    void _on_shot(int64_t shooter_id, const engine::PackedVector3Array& trajectory);
    void _play_sound(const engine::Vector3& at);
    void _update_processing();
    /// The weapons held in a hand (none found: empty).
    [[nodiscard]] std::vector<const WeaponNode*> _held_weapons() const;
    [[nodiscard]] bool _last_fire_was_launcher() const;

    std::vector<Sphere> _free;
    std::vector<Blast> _active;
    std::vector<engine::ObjectRef<engine::AudioStreamPlayer3D>> _sounds;
    int _next_sound = 0;
    engine::ObjectRef<engine::OmniLight3D> _light;
    bool _built = false;
    bool _bound = false;
};

}  // namespace game
