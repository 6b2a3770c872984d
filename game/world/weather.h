// Weather: the global service that gives the current scene a weather preset and puts its own look back.
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/warning_limiter.h"
#include "engine/math/color.h"
#include "engine/math/transform3d.h"
#include "game/match/match_state.h"
#include "game/world/weather_service.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class DirectionalLight3D;
class Environment;
class Texture2D;
class Timer;
class WorldEnvironment;
}  // namespace engine

namespace game {

struct WeatherPreset;

/// The global service node `Weather` (directly under the root, created before the first scene). It gives the
/// current scene one of the presets of `WeatherPresets`: a freshly built environment (sky, ambient light,
/// ACES tone mapping, fog) on the scene's environment node and the preset's direction, energy and colour on
/// its directional light. Before the first preset on a scene it snapshots that scene's look (the very
/// environment object and the sun's transform, energy and colour; or it creates `WeatherWorldEnv` /
/// `WeatherSun` when the scene has none) and `restore_hub` puts that look back. During a match the current
/// scene stays the hub, so the look kept is the hub's.
///
/// Presets arrive from the server through `MatchState::weather_changed` (held back while the phase is IDLE
/// and applied on the next change out of IDLE; every change to IDLE restores the scene's look), from a built
/// map world (`apply_preset` when it first becomes ready), from match entry (`set_map_sky`) and from the
/// development switches `--weather=<name>` and `--cycle-weather`. The switches are read when the service is
/// ready but act once the first current scene exists (retried every frame, and at the latest right before
/// the first other application), so a map world's own weather still replaces them. In a test run they wait
/// for the test-run scene, past the hub it starts in, and `--weather=` has no effect there: the map shows
/// its own weather.
///
/// Signals are emitted last in each call; a handler may free the service.
class Weather : public engine::Node, public WeatherPresetService
{
public:
    static constexpr std::string_view NODE_NAME = "Weather";
    static constexpr std::string_view HUB_PRESET = "mittag";
    static constexpr double CYCLE_INTERVAL_S = 8.0;
    static constexpr std::string_view NODE_ENV = "WeatherWorldEnv";
    static constexpr std::string_view NODE_SUN = "WeatherSun";
    static constexpr std::string_view NODE_CYCLE_TIMER = "CycleTimer";
    static constexpr std::string_view SWITCH_WEATHER = "--weather=";
    static constexpr std::string_view SWITCH_CYCLE = "--cycle-weather";

    Weather();
    ~Weather() override;

    /// At the end of every successful application, with the name in force.
    engine::Signal<const std::string&> preset_applied;
    /// After a restore of the scene's look.
    engine::Signal<> hub_restored;

    /// Applies a preset to the current scene: true when applied (also after the fallback to "mittag" with
    /// the warning "Weather: unbekanntes Preset '<name>' — Fallback 'mittag'"), false without a current
    /// scene (nothing changes). A `sky_override` of "" uses `map_sky`.
    bool apply_preset(std::string_view preset_name, std::string_view sky_override) override;
    bool apply_preset(std::string_view preset_name) { return apply_preset(preset_name, ""); }
    /// A map world's own preset; a server preset applied in the current match wins over it (with the map's
    /// sky), until the return to IDLE forgets it.
    bool apply_map_preset(std::string_view preset_name, std::string_view sky_override) override;
    /// The server preset kept for the current match ("" when none).
    [[nodiscard]] const std::string& match_preset() const { return _match_preset; }
    /// Sets the map's sky id; with a preset other than "mittag" in force it shows at once.
    void set_map_sky(std::string_view sky);
    /// Puts the snapshot back and returns to the scene's own look; clears `map_sky` in any case.
    void restore_hub();

    /// Handler of MatchState::weather_changed.
    void _on_server_weather(const std::string& preset_name);
    /// Handler of MatchState::phase_changed.
    void _on_phase_changed(Phase new_phase, Phase old_phase);

    [[nodiscard]] const std::string& current_preset() const { return _current_preset; }
    [[nodiscard]] const std::string& pending_preset() const { return _pending_preset; }
    [[nodiscard]] const std::string& map_sky() const { return _map_sky; }
    /// The scene the snapshot belongs to (null without one).
    [[nodiscard]] engine::Node* snapshot_scene() const;
    [[nodiscard]] size_t snapshot_size() const { return _snapshot.size(); }
    /// Whether the development switches still wait for a current scene.
    [[nodiscard]] bool dev_switches_pending() const { return _dev_pending; }

    /// The environment node and the directional light of a scene: the scene itself, else its children in
    /// order, else the children of each child in turn; nothing deeper.
    [[nodiscard]] static engine::WorldEnvironment* find_environment_node(engine::Node* scene);
    [[nodiscard]] static engine::DirectionalLight3D* find_sun(engine::Node* scene);
    /// The environment a preset gives for a sky id (already resolved against map_sky). `panorama` loads a
    /// package texture (null when there is none).
    [[nodiscard]] static std::shared_ptr<engine::Environment>
    build_environment(const WeatherPreset& preset, std::string_view sky_id,
                      const std::shared_ptr<engine::Texture2D>& panorama);

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    struct SnapshotEntry
    {
        engine::NodeRef node;
        bool created = false;
        bool is_environment = false;
        std::shared_ptr<engine::Environment> environment;
        engine::Transform3D transform;
        double light_energy = 1.0;
        engine::Color light_color;
    };

    void _take_snapshot(engine::Node* scene);
    /// Runs the development switches once a current scene exists. False when the service was freed.
    bool _run_dev_switches();
    void _start_cycle();
    void _on_cycle_tick();
    /// The panorama texture of a package path, loaded once; null when the package has no picture there.
    std::shared_ptr<engine::Texture2D> _panorama(const std::string& path);

    std::string _current_preset;
    std::string _pending_preset;
    std::string _map_sky;
    engine::NodeRef _snapshot_scene;
    std::vector<SnapshotEntry> _snapshot;
    engine::ObjectRef<engine::Timer> _cycle_timer;
    size_t _cycle_index = 0;
    bool _cycle_started = false;
    std::vector<std::string> _dev_args;
    bool _dev_pending = false;
    std::string _match_preset;
    bool _running_dev = false;
    bool _test_run = false;
    std::map<std::string, std::shared_ptr<engine::Texture2D>, std::less<>> _textures;
    /// Lines a server's presets cause: one per cause and interval.
    engine::WarningLimiter _log_limit;
};

}  // namespace game
