// Weather: presets on the current scene, the look snapshot and its restore, server weather and dev switches.
#include "game/world/weather.h"

#include "game/catalog/game_package.h"
#include "game/world/skybox_katalog.h"
#include "game/world/testmap_mode.h"
#include "game/world/testmap_scene.h"
#include "game/world/weather_presets.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/scene_tree.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/timer.h"
#include "engine/io/image.h"
#include "engine/render/environment.h"
#include "engine/render/texture.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/world_environment.h"

#include <algorithm>

namespace game {

namespace {

// Children and grandchildren are searched in two separate passes, so a direct child wins even over
// a grandchild whose parent comes earlier. With children A (holding a light) and B (a light
// itself), the result is B. The cast also accepts classes derived from T.
template <class T>
T* find_in_scene(engine::Node* scene)
{
    if (scene == nullptr)
    {
        return nullptr;
    }
    if (auto* self = dynamic_cast<T*>(scene))
    {
        return self;
    }
    const int count = scene->get_child_count();
    for (int i = 0; i < count; ++i)
    {
        if (auto* child = dynamic_cast<T*>(scene->get_child(i)))
        {
            return child;
        }
    }
    for (int i = 0; i < count; ++i)
    {
        engine::Node* child = scene->get_child(i);
        for (int j = 0; j < child->get_child_count(); ++j)
        {
            if (auto* grandchild = dynamic_cast<T*>(child->get_child(j)))
            {
                return grandchild;
            }
        }
    }
    return nullptr;
}

}  // namespace

Weather::Weather()
    : engine::Node(NODE_NAME)
{
}

Weather::~Weather() = default;

engine::WorldEnvironment* Weather::find_environment_node(engine::Node* scene)
{
    return find_in_scene<engine::WorldEnvironment>(scene);
}

engine::DirectionalLight3D* Weather::find_sun(engine::Node* scene)
{
    return find_in_scene<engine::DirectionalLight3D>(scene);
}

engine::Node* Weather::snapshot_scene() const
{
    return _snapshot_scene.get();
}

void Weather::_ready()
{
    // Without a match state the service still works for direct callers and the switches; it just
    // receives no server weather or phase changes.
    if (MatchState* state = MatchState::find(this))
    {
        state->weather_changed.connect(this, &Weather::_on_server_weather);
        state->phase_changed.connect(this, &Weather::_on_phase_changed);
    }
    engine::SceneTree* tree = get_tree();
    const engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    if (context == nullptr)
    {
        return;
    }
    // A test run shows its map in the map's own weather, which replaces a weather switch at once: the switch
    // would only light the hub the run passes through. The cycle does act there, from the test-run scene on.
    _test_run = TestmapMode::active(context);
    for (const std::string& arg : context->command_line.user_args())
    {
        // The weather switch is matched by its prefix because its value follows, the cycle switch
        // only as a whole. Matches keep their command line order, so of several weather switches
        // the last one applied stays visible.
        if ((arg.starts_with(SWITCH_WEATHER) && !_test_run) || arg == SWITCH_CYCLE)
        {
            _dev_args.push_back(arg);
        }
    }
    if (!_dev_args.empty())
    {
        // At start-up no scene exists yet, so the switches wait for the first one.
        _dev_pending = true;
        // Frame processing serves only the wait for a scene; _run_dev_switches turns it off once
        // the switches run.
        set_process(true);
    }
}

// The result can be ignored because nothing here touches the object after the call, even if a
// handler has freed it.
void Weather::_process(double delta)
{
    (void)delta;
    (void)_run_dev_switches();
}

// True means that the service still exists, not that any switch ran: the early returns for
// "nothing pending" and "no scene yet" give true as well. Both _process and apply_preset call
// this, and whichever first finds a usable scene runs the switches.
bool Weather::_run_dev_switches()
{
    engine::SceneTree* tree = get_tree();
    if (!_dev_pending || _running_dev || tree == nullptr || tree->current_scene() == nullptr)
    {
        return true;
    }
    if (_test_run && tree->current_scene_path() != TestmapScene::SCENE_PATH)
    {
        return true;  // the hub, on its way to the test-run scene
    }
    // The flag must drop before the loop, because apply_preset calls this method again while it is
    // set.
    _dev_pending = false;
    set_process(false);
    _running_dev = true;
    const engine::ObjectRef<Weather> self(this);
    // The list moves into a local so that the loop does not walk a member that disappears if a
    // handler frees the service.
    const std::vector<std::string> args = std::move(_dev_args);
    for (const std::string& arg : args)
    {
        if (arg.starts_with(SWITCH_WEATHER))
        {
            // "--weather=abend" passes "abend". A bare "--weather=" passes an empty name, which
            // the table lacks, so apply_preset falls back to HUB_PRESET.
            apply_preset(std::string_view(arg).substr(SWITCH_WEATHER.size()), "");
        }
        else
        {
            _start_cycle();
        }
        // Each application emits preset_applied, whose handler may have freed the service; the
        // remaining switches and the write to _running_dev must then be skipped.
        if (!self)
        {
            return false;
        }
    }
    _running_dev = false;
    return true;
}

// Works once per service, so a repeated cycle switch adds no second timer.
void Weather::_start_cycle()
{
    if (_cycle_started)
    {
        return;
    }
    _cycle_started = true;
    auto timer = std::make_unique<engine::Timer>(CYCLE_INTERVAL_S, false, false);
    timer->set_name(NODE_CYCLE_TIMER);
    // The scene tree takes ownership of the timer here, and the raw pointer serves to connect and
    // start it.
    engine::Timer* raw = static_cast<engine::Timer*>(add_child(std::move(timer)));
    _cycle_timer = raw;
    raw->timeout.connect(this, &Weather::_on_cycle_tick);
    raw->start();
    const engine::ObjectRef<Weather> self(this);
    // The first preset is applied at once instead of one interval later.
    _on_cycle_tick();
    if (!self)
    {
        return;
    }
    const std::vector<std::string> names = WeatherPresets::names();
    engine::log_info(engine::vformat("[Weather] Zeittunnel-Dev-Modus: alle %.0f s durch %s", CYCLE_INTERVAL_S,
                                     engine::join(names, ", ")));
}

void Weather::_on_cycle_tick()
{
    const std::vector<std::string> names = WeatherPresets::names();
    if (names.empty())
    {
        return;
    }
    const std::string name = names[_cycle_index % names.size()];
    // The index advances before the application, since a handler may free the service during it.
    // With the four table entries it runs 0, 1, 2, 3, 0, that is mittag, abend, regen, nacht and
    // mittag again.
    _cycle_index = (_cycle_index + 1) % names.size();
    apply_preset(name, "");
}

// Decides by phase whether a server preset is stored or shown. Without a match state it is shown
// at once but not remembered for the match.
void Weather::_on_server_weather(const std::string& preset_name)
{
    const MatchState* state = MatchState::find(this);
    if (state != nullptr && state->phase == Phase::IDLE)
    {
        // Only the newest name is held: "regen" followed by "nacht" leaves "nacht", and an empty
        // name leaves nothing to apply later.
        _pending_preset = preset_name;
        engine::log_info("[Weather] vorgemerkt (Hub-IDLE): " + engine::printable_peer_text(preset_name));
        return;
    }
    if (state != nullptr)
    {
        // The name is kept as received, even if the table lacks it; apply_preset resolves the
        // fallback on each use. It is stored before the call because the service may be gone
        // afterwards.
        _match_preset = preset_name;
    }
    apply_preset(preset_name, "");
}

bool Weather::apply_map_preset(std::string_view preset_name, std::string_view sky_override)
{
    if (!_match_preset.empty())
    {
        // The copy matters because apply_preset takes a view and may run the pending switches
        // before reading it; their handlers could change _match_preset or free the service.
        const std::string kept = _match_preset;
        return apply_preset(kept, sky_override);
    }
    return apply_preset(preset_name, sky_override);
}

void Weather::_on_phase_changed(Phase new_phase, Phase old_phase)
{
    (void)old_phase;
    if (MatchState::find(this) == nullptr)
    {
        return;
    }
    // Both server names are forgotten before the restore, which ends in a signal. A map preset
    // applied after this is therefore no longer overruled by the previous match.
    if (new_phase == Phase::IDLE)
    {
        _pending_preset.clear();
        _match_preset.clear();
        restore_hub();
        return;
    }
    if (!_pending_preset.empty())
    {
        const std::string name = std::move(_pending_preset);
        // A moved-from string has no guaranteed content, so it is emptied explicitly. Otherwise
        // the next phase change could apply a leftover name.
        _pending_preset.clear();
        _match_preset = name;
        apply_preset(name, "");
    }
}

// Works in a fixed order: pending switches, name lookup, snapshot, environment, sun, then the
// record and the signal. After a fallback _current_preset holds HUB_PRESET, not the name asked
// for.
bool Weather::apply_preset(std::string_view preset_name, std::string_view sky_override)
{
    // Switches given on the command line come first, so this application (a map's, say) replaces them.
    const engine::ObjectRef<Weather> self(this);
    if (_dev_pending && !_run_dev_switches())
    {
        return false;
    }
    if (!self)
    {
        return false;
    }
    const bool known = WeatherPresets::has_preset(preset_name);
    const WeatherPreset* preset = WeatherPresets::get_preset(known ? preset_name : HUB_PRESET);
    if (!known)
    {
        // The name may be a server's, of any length and sent as often as it likes.
        (void)_log_limit.warn_with(
            "unknown", get_tree() != nullptr ? get_tree()->clock().ticks_msec() : 0, [&] {
                return engine::vformat("Weather: unbekanntes Preset '%s' — Fallback '%s'",
                                       engine::printable_peer_text(preset_name), HUB_PRESET);
            });
    }
    // Can only be null if HUB_PRESET itself were missing from the table.
    if (preset == nullptr)
    {
        return false;
    }
    engine::SceneTree* tree = get_tree();
    engine::Node* scene = tree != nullptr ? tree->current_scene() : nullptr;
    if (scene == nullptr)
    {
        return false;
    }
    // This must precede every change, or the preset's look would be saved as the scene's own. It
    // also adds a missing environment node or sun, which the lookups below then find.
    _take_snapshot(scene);
    // An explicit override wins over the map's sky. If both are empty, the preset's own
    // sky_panorama flag decides.
    const std::string sky = sky_override.empty() ? _map_sky : std::string(sky_override);
    if (engine::WorldEnvironment* env_node = find_environment_node(scene))
    {
        std::string path;
        // The procedural id leaves the path empty, which forces the procedural sky even for a
        // preset whose panorama flag is set.
        if (sky != SkyboxKatalog::ID_PROZEDURAL)
        {
            path = !sky.empty()
                       ? SkyboxKatalog::textur_pfad(sky)
                       : (preset->sky_panorama ? std::string(WeatherPresets::PANORAMA_SKY_PATH) : "");
        }
        // The node gets a new environment object instead of edits to the old one, because the
        // snapshot holds that old object and must find it unaltered. A panorama that cannot be
        // loaded arrives as null and gives the procedural sky.
        env_node->set_environment(build_environment(*preset, sky, path.empty() ? nullptr : _panorama(path)));
    }
    if (engine::DirectionalLight3D* sun = find_sun(scene))
    {
        sun->set_rotation_degrees({preset->sun_deg.x, preset->sun_deg.y, 0.0});
        sun->set_light_energy(preset->sun_energy);
        sun->set_light_color(preset->sun_color);
    }
    _current_preset = known ? std::string(preset_name) : std::string(HUB_PRESET);
    // The scene name and the preset name are copied before the signal, since its handler may free
    // the scene or the service. The log line then uses only these locals and the constant preset
    // table.
    const std::string scene_name = scene->name();
    const std::string applied = _current_preset;
    preset_applied.emit(applied);
    engine::log_info(engine::vformat("[Weather] angewendet: %s (Szene=%s, fog=%s, sun_energy=%.2f)", applied,
                                     scene_name, preset->fog_enabled ? "true" : "false", preset->sun_energy));
    return true;
}

std::shared_ptr<engine::Environment>
Weather::build_environment(const WeatherPreset& preset, std::string_view sky_id,
                           const std::shared_ptr<engine::Texture2D>& panorama)
{
    auto env = std::make_shared<engine::Environment>();
    env->sky = std::make_shared<engine::Sky>();
    env->background_mode = engine::Environment::BackgroundMode::SKY;
    // This fog colour holds only under the procedural sky. For "abend" it is (0.85, 0.55, 0.35);
    // with a panorama and an empty sky id it becomes (0.95, 0.72, 0.48).
    engine::Color fog = preset.fog_color;
    if (panorama != nullptr)
    {
        auto material = std::make_shared<engine::PanoramaSkyMaterial>();
        material->panorama = panorama;
        material->energy_multiplier = preset.panorama_energy;
        env->sky->sky_material = std::move(material);
        // The pack panorama (by its id or the preset's own flag) has its own haze colour; a catalog sky's
        // comes from the catalog, dimmed with the panorama.
        fog = sky_id.empty() || sky_id == SkyboxKatalog::ID_PACK_WUESTE
                  ? preset.panorama_fog_color
                  : SkyboxKatalog::fog_farbe(sky_id, preset.panorama_fog_color, preset.panorama_energy);
    }
    else
    {
        auto material = std::make_shared<engine::ProceduralSkyMaterial>();
        material->sky_top_color = preset.sky_top;
        material->sky_horizon_color = preset.sky_horizon;
        material->ground_bottom_color = preset.ground_bottom;
        material->ground_horizon_color = preset.ground_horizon;
        material->sky_energy_multiplier = preset.sky_energy;
        env->sky->sky_material = std::move(material);
    }
    if (preset.ambient_source == AmbientSource::SKY)
    {
        env->ambient_light_source = engine::Environment::AmbientSource::SKY;
    }
    else
    {
        env->ambient_light_source = engine::Environment::AmbientSource::COLOR;
        env->ambient_light_color = preset.ambient_color;
    }
    env->ambient_light_energy = preset.ambient_energy;
    env->tonemap_mode = engine::Environment::ToneMapper::ACES;
    env->fog_enabled = preset.fog_enabled;
    env->fog_density = preset.fog_density;
    env->fog_sky_affect = preset.fog_sky_affect;
    env->fog_light_color = fog;
    return env;
}

std::shared_ptr<engine::Texture2D> Weather::_panorama(const std::string& path)
{
    // A hit may hold a null texture from an earlier miss, so the iterator is tested and not the
    // texture.
    if (auto it = _textures.find(path); it != _textures.end())
    {
        return it->second;
    }
    // Stays null when the package lacks the path, yields no file or holds an unreadable image;
    // only the last case is logged here.
    std::shared_ptr<engine::Texture2D> texture;
    if (game_package_has(path))
    {
        if (const std::optional<std::string> file = game_package_file(path))
        {
            engine::ImageLoadResult loaded = engine::load_image(*file);
            if (loaded.ok)
            {
                texture = engine::Texture2D::create_from_image(loaded.image, true);
            }
            else
            {
                engine::log_warning("Weather: " + loaded.message);
            }
        }
    }
    // Misses are kept too: a package without the picture does not change during a run.
    _textures.emplace(path, texture);
    return texture;
}

void Weather::_take_snapshot(engine::Node* scene)
{
    // Later presets on the same scene keep the first snapshot. After "abend" and then "regen", a
    // restore brings back the look from before "abend". The second test keeps an empty reference
    // from counting as a match.
    if (_snapshot_scene.get() == scene && _snapshot_scene)
    {
        return;
    }
    // A snapshot of another scene is dropped: that scene is gone or no longer current.
    _snapshot.clear();
    _snapshot_scene = scene;
    if (engine::WorldEnvironment* env = find_environment_node(scene))
    {
        SnapshotEntry entry;
        entry.node = env;
        entry.is_environment = true;
        entry.environment = env->environment();
        _snapshot.push_back(std::move(entry));
    }
    else
    {
        auto created = std::make_unique<engine::WorldEnvironment>(NODE_ENV);
        SnapshotEntry entry;
        // The pointer has to be taken before the move into the scene, which leaves the unique_ptr
        // null. The created flag makes restore_hub remove the node instead of resetting it.
        entry.node = created.get();
        entry.created = true;
        entry.is_environment = true;
        scene->add_child(std::move(created));
        _snapshot.push_back(std::move(entry));
    }
    if (engine::DirectionalLight3D* sun = find_sun(scene))
    {
        SnapshotEntry entry;
        // is_environment stays false, which is how restore_hub recognises the entry as the sun.
        entry.node = sun;
        entry.transform = sun->transform();
        entry.light_energy = sun->light_energy();
        entry.light_color = sun->light_color();
        _snapshot.push_back(std::move(entry));
    }
    else
    {
        auto created = std::make_unique<engine::DirectionalLight3D>();
        created->set_name(NODE_SUN);
        SnapshotEntry entry;
        entry.node = created.get();
        entry.created = true;
        scene->add_child(std::move(created));
        _snapshot.push_back(std::move(entry));
    }
}

void Weather::set_map_sky(std::string_view sky)
{
    if (sky == _map_sky)
    {
        return;
    }
    // Stored before the reapplication, because apply_preset reads _map_sky when its override is
    // empty. With HUB_PRESET or no preset in force, the sky waits for the next application without
    // an override.
    _map_sky = sky;
    if (!_current_preset.empty() && _current_preset != HUB_PRESET)
    {
        // A copy, because pending switches run inside apply_preset could change _current_preset
        // while a view of it is still needed.
        const std::string name = _current_preset;
        apply_preset(name, "");
    }
}

void Weather::restore_hub()
{
    _map_sky.clear();
    // Without a snapshot the call ends here, with the map sky cleared but no signal sent. If the
    // scene is gone but entries remain, it continues and skips the dead nodes.
    if (!_snapshot_scene && _snapshot.empty())
    {
        return;
    }
    // The entries move out and the members are reset, so the next preset takes a fresh snapshot
    // even on the same scene.
    const std::vector<SnapshotEntry> entries = std::move(_snapshot);
    _snapshot.clear();
    _snapshot_scene.reset();
    for (const SnapshotEntry& entry : entries)
    {
        engine::Node* node = entry.node.get();
        if (node == nullptr)
        {
            continue;
        }
        if (entry.created)
        {
            node->queue_free();
        }
        else if (entry.is_environment)
        {
            // The cast relies on _take_snapshot setting is_environment only for WorldEnvironment
            // nodes; the sun's cast below relies on the opposite case.
            static_cast<engine::WorldEnvironment*>(node)->set_environment(entry.environment);
        }
        else
        {
            auto* sun = static_cast<engine::DirectionalLight3D*>(node);
            sun->set_transform(entry.transform);
            sun->set_light_energy(entry.light_energy);
            sun->set_light_color(entry.light_color);
        }
    }
    // Cleared before the signal so that handlers see no preset in force. From here set_map_sky
    // only stores a sky until a preset is applied again.
    _current_preset.clear();
    hub_restored.emit();
    engine::log_info("[Weather] Hub-Zustand wiederhergestellt");
}

}  // namespace game
