// GrenadeFX: the pool of grenade effects: delayed positional sounds, fire/spark/dust bursts, the blast light,
// the flash-bang's light and sphere, and crater decals.
#pragma once

#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/object.h"
#include "engine/core/rng.h"
#include "engine/core/scene_tree.h"
#include "engine/math/vector3.h"
#include "engine/scene/decal.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/node_3d.h"
#include "engine/scene/particles_3d.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class AudioStream;
class StandardMaterial3D;
class Texture2D;
}  // namespace engine

namespace game {

/// One pool per tree ("GrenadeFX" directly under the root, group "grenade_fx_pool"). Every node is made
/// once when the pool enters the tree (or at its first effect): six sound players "Snd0" … "Snd5", three
/// bursts of "Fire", "Sparks" and "Dust" emitters, eight crater decals "Crater0" … "Crater7", "BlastLight",
/// "FlashLight" and "FlashSphere", and the soft and scorch textures. A detonation only moves, retunes and
/// restarts them; each kind is taken in turn, the oldest reused.
///
/// Taking over a sound player cancels its pending delayed start; taking over a crater drops the earlier
/// crater's timeline, so the new one stays its full 90 s and fades over 8 s.
class GrenadeFX : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "GrenadeFX";
    static constexpr std::string_view POOL_GROUP = "grenade_fx_pool";
    static constexpr std::string_view SOUND_DIR = "assets/audio/weapons/explosions/";
    static constexpr std::array<std::string_view, 3> HE_SOUNDS{
        "hand_grenade_explosion_v1", "hand_grenade_explosion_v2", "hand_grenade_explosion_v3"};
    static constexpr std::string_view LAUNCHER_SOUND = "rocket_explosion";
    static constexpr std::string_view FLASH_SOUND = "flashbang_explosion";
    static constexpr std::array<std::string_view, 2> SMOKE_SOUNDS{"smoke_grenade_activation_v1",
                                                                  "smoke_grenade_activation_v2"};
    static constexpr std::string_view PIN_SOUND = "lever_pull_v1";
    static constexpr double SPEED_OF_SOUND = 343.0;
    static constexpr double SOUND_DELAY_MAX_S = 1.2;
    static constexpr double SOUND_MAX_DISTANCE = 450.0;
    static constexpr double SOUND_UNIT_SIZE = 22.0;
    /// Delays up to this start at once.
    static constexpr double SOUND_DELAY_MIN_S = 0.03;
    static constexpr int MAX_SOUNDS = 6;
    static constexpr int MAX_CRATERS = 8;
    static constexpr double CRATER_LIFETIME_S = 90.0;
    static constexpr double CRATER_FADE_S = 8.0;
    static constexpr int MAX_BURSTS = 3;
    static constexpr double BLAST_LIGHT_TIME = 0.55;
    static constexpr double BLAST_LIGHT_ENERGY = 6.0;
    static constexpr double FLASH_TIME = 0.35;
    static constexpr double FLASH_ENERGY = 14.0;
    /// Ray layers of the crater's ground: the static world and the match world.
    static constexpr uint32_t GROUND_MASK = 1u | 512u;

    explicit GrenadeFX(std::string_view name = NODE_NAME);
    ~GrenadeFX() override;

    // --- class-level ---
    /// The tree's pool: the first member of the group, else a new "GrenadeFX" under the root; null without a
    /// tree or root.
    static GrenadeFX* pool_for(engine::SceneTree* tree);
    /// The sound `name` (SOUND_DIR + name + ".ogg"), loaded on its first request; null when missing (cached).
    [[nodiscard]] static std::shared_ptr<engine::AudioStream> stream(std::string_view name);
    [[nodiscard]] static const std::shared_ptr<engine::Texture2D>& soft_texture();
    [[nodiscard]] static const std::shared_ptr<engine::Texture2D>& scorch_texture();
    /// Forgets the sound cache (tests).
    static void reset_shared();

    // --- effects ---
    void explode_he(const engine::Vector3& at, double radius_m, bool launcher = false);
    void explode_flash(const engine::Vector3& at, double radius_m);
    void smoke_start(const engine::Vector3& at);
    void pin_sound(const engine::Vector3& at);
    void _play(std::string_view sound, const engine::Vector3& at, double extra_delay, double pitch,
               double gain_db);
    /// Makes every node once.
    void build();

    // --- inspection ---
    [[nodiscard]] bool is_built() const { return _built; }
    [[nodiscard]] bool active_flash() const { return _active_flash; }
    [[nodiscard]] engine::Particles3D* fire(int burst) const { return _bursts[burst].fire.get(); }
    [[nodiscard]] engine::Particles3D* sparks(int burst) const { return _bursts[burst].sparks.get(); }
    [[nodiscard]] engine::Particles3D* dust(int burst) const { return _bursts[burst].dust.get(); }
    [[nodiscard]] engine::Decal* crater(int index) const { return _craters[index].decal.get(); }
    [[nodiscard]] engine::AudioStreamPlayer3D* sound_player(int index) const
    {
        return _sounds[index].player.get();
    }
    [[nodiscard]] bool sound_pending(int index) const;
    [[nodiscard]] engine::OmniLight3D* blast_light() const { return _blast_light.get(); }
    [[nodiscard]] engine::OmniLight3D* flash_light() const { return _flash_light.get(); }
    [[nodiscard]] engine::MeshInstance3D* flash_sphere() const { return _flash_sphere.get(); }
    [[nodiscard]] int next_burst() const { return _next_burst; }
    [[nodiscard]] int next_crater() const { return _next_crater; }
    [[nodiscard]] int next_sound() const { return _next_sound; }

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    struct Burst
    {
        engine::ObjectRef<engine::Particles3D> fire;
        engine::ObjectRef<engine::Particles3D> sparks;
        engine::ObjectRef<engine::Particles3D> dust;
    };
    struct Crater
    {
        engine::ObjectRef<engine::Decal> decal;
        double age = -1.0;  ///< seconds since placed; −1 idle
    };
    struct Sound
    {
        engine::ObjectRef<engine::AudioStreamPlayer3D> player;
        engine::TimerToken pending{};
    };

    void _burst(const engine::Vector3& at, double radius_m);
    void _blast_light_at(const engine::Vector3& at, double radius_m);
    void _crater(const engine::Vector3& at, double radius_m);
    void _update_processing();

    std::array<Sound, MAX_SOUNDS> _sounds{};
    std::array<Burst, MAX_BURSTS> _bursts{};
    std::array<Crater, MAX_CRATERS> _craters{};
    engine::ObjectRef<engine::OmniLight3D> _blast_light;
    engine::ObjectRef<engine::OmniLight3D> _flash_light;
    engine::ObjectRef<engine::MeshInstance3D> _flash_sphere;
    std::shared_ptr<engine::StandardMaterial3D> _flash_material;
    double _blast_timer = -1.0;
    double _flash_timer = -1.0;
    bool _active_flash = false;
    bool _built = false;
    int _next_sound = 0;
    int _next_burst = 0;
    int _next_crater = 0;
    engine::RandomNumberGenerator _rng;
};

}  // namespace game
