// StartupWarmup: uses every weapon, shot-effect, scope and sound resource once, out of sight, in the first
// frames after start-up, so that their first real use does not stall.
#pragma once

#include "engine/core/object.h"
#include "engine/core/task.h"
#include "engine/scene/node_3d.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class AudioStreamPlayer3D;
class ModelScene;
}  // namespace engine

namespace game {

class WeaponNode;

/// A 3D node of the hub scene. `start()` runs the sequence once, as a task of whole-frame waits
/// (3 + 3 + 2 + 2 + 2 + 2 = FRAMES_TOTAL frames from `start()` to the final log line):
/// scene load (each weapon scene instanced once and its model file loaded into both model caches, held by
/// the shared scene cache), ghost draw (each cached scene instanced 5 m below the node), ghost shot
/// (`warm_up_shot`), cartridges and casings (bullet visuals, one casing per kind and a muzzle flash), scope
/// pass (the ghosts' scope views rendered every frame) and audio (the range sounds at −80 dB); then the
/// ghosts and players are released and "WARMUP: fertig — ..." is logged with the stage durations in
/// milliseconds. A node that has left the tree after one of the first five waits stops quietly; after the
/// last wait it finishes regardless (a node removed but not freed keeps its task). Freeing the node ends it.
///
/// Ghosts are held weakly: a loadout restart releases every weapon node, ghosts included, and the later
/// stages skip a released one.
class StartupWarmup : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "StartupWarmup";
    static constexpr std::array<std::string_view, 2> WARMUP_SCENES = {"scenes/weapons/m40_rifle",
                                                                      "scenes/weapons/pistol"};
    static constexpr std::array<std::string_view, 3> WARMUP_AUDIO = {
        "assets/hub/audio/shot.wav", "assets/hub/audio/hit.wav", "assets/hub/audio/hit_head.wav"};
    static constexpr double GHOST_DEPTH = -5.0;
    static constexpr int SCOPE_WARM_FRAMES = 2;
    static constexpr int FRAMES_TOTAL = 14;
    static constexpr double AUDIO_DB = -80.0;

    enum class State
    {
        IDLE,
        RUNNING,
        DONE,
    };

    /// A weapon scene of the cache: its path and the model it shows, loaded.
    struct LoadedScene
    {
        std::string path;
        std::shared_ptr<const engine::ModelScene> model;
    };

    StartupWarmup();

    /// Runs the sequence once; later calls do nothing.
    void start();
    [[nodiscard]] State state() const { return _state; }
    /// The live ghosts (weapon scene instances) of the running sequence.
    [[nodiscard]] std::vector<engine::Node3D*> ghosts() const;
    /// The weapon scenes loaded into the shared cache, in load order (kept for the whole run).
    [[nodiscard]] static const std::vector<LoadedScene>& scene_cache();

private:
    engine::Task _run();
    void _stage_load();
    void _stage_draw();
    void _stage_shot();
    void _stage_cartridges();
    void _stage_scope();
    void _stage_audio();
    void _finish();
    void _mark(int stage);

    State _state = State::IDLE;
    engine::TaskHandle _task;
    uint64_t _stage_start_ms = 0;
    std::array<uint64_t, 6> _stage_ms{};
    std::vector<engine::ObjectRef<engine::Node3D>> _ghosts;
    std::vector<engine::ObjectRef<engine::Node3D>> _bullets;
    std::vector<engine::ObjectRef<engine::AudioStreamPlayer3D>> _players;
};

}  // namespace game
