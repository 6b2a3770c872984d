// Settings: values and their file, typed readers, apply steps, microphone mute and permission.
#include "game/player/settings.h"

#include "engine/audio/audio_server.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/scene_tree.h"
#include "engine/core/translation_server.h"
#include "engine/io/config_file.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_interface.h"
#include "engine/xr/xr_server.h"
#include "game/player/local_store.h"
#include "game/voice/voice_mic.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

namespace game {

namespace {

/// Rounding slack of summed frame times when a poll falls due.
constexpr double TIME_EPSILON_S = 1e-9;

/// A decimal that a whole number may be cut from without overflow.
constexpr double INT64_LIMIT_REAL = 9223372036854775807.0;

// Builds the table behind DEFAULTS. The order of the set calls is the order of a loaded value set
// and so of the saved file, and load_settings reads only keys listed here. The kind of each value
// matters too, because the typed readers fall back to it: a number key needs a number here, a list
// key a list.
engine::Dictionary make_defaults()
{
    engine::Dictionary d;
    d.set(Settings::K_TURN_STYLE, "snap");
    d.set(Settings::K_SNAP_ANGLE, 30.0);
    d.set(Settings::K_STICK_SIDE, "left");
    d.set(Settings::K_TURN_SPEED, 180.0);
    d.set(Settings::K_SENSITIVITY, 1.0);
    d.set(Settings::K_DEADZONE, 0.25);
    d.set(Settings::K_HAPTICS, 1.0);
    d.set(Settings::K_REFRESH_RATE, 72);
    d.set(Settings::K_BRIGHTNESS, 1.0);
    d.set(Settings::K_QUALITY, "auto");
    d.set(Settings::K_MASTER, 1.0);
    d.set(Settings::K_SFX, 1.0);
    d.set(Settings::K_MUSIC, 0.8);
    d.set(Settings::K_VOICE, 1.0);
    d.set(Settings::K_VOICE_ON, true);
    d.set(Settings::K_BODY_TRACKING, true);
    d.set(Settings::K_MINIMAP_WRIST, "left");
    d.set(Settings::K_MIC_MUTE, false);
    d.set(Settings::K_MIC_VOLUME, 1.0);
    d.set(Settings::K_MUTE_LIST, engine::Array());
    d.set(Settings::K_LANGUAGE, "de");
    d.set(Settings::K_AA_MSAA, 4);
    d.set(Settings::K_FOVEATION, 0);
    d.set(Settings::K_CTRL_SCOREBOARD, "r_stick");
    d.set(Settings::K_CTRL_SPRINT, "l_stick");
    d.set(Settings::K_CTRL_EJECT, "r_b");
    d.set(Settings::K_RENDER_SCALE, 1.5);
    return d;
}

/// key -> position in DEFAULTS' entries, for lookups that build no Variant.
struct DefaultIndex
{
    // The transparent hash lets find take a string_view directly, so a lookup by a constexpr key
    // builds no temporary string.
    struct Hash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, size_t, Hash, std::equal_to<>> positions;

    // Records positions instead of copies. That works because DEFAULTS is const, so an entry keeps
    // its place once the table is built.
    DefaultIndex()
    {
        const auto& entries = Settings::DEFAULTS.entries();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            positions.emplace(entries[i].first.as_string(), i);
        }
    }
};

const DefaultIndex& default_index()
{
    // Built on the first lookup rather than at program start, because it reads DEFAULTS, which has
    // to be constructed by then.
    static const DefaultIndex index;
    return index;
}

// Gives the value as a finite double or nothing. Infinity and NaN are refused here, so the callers
// that clamp or compare the result need no check of their own. Texts and truth values do not count
// as numbers, and whole numbers beyond 2^53 may be rounded.
std::optional<double> number_of(const engine::Variant& value)
{
    if (const double* d = value.get_if<double>())
    {
        if (std::isfinite(*d))
        {
            return *d;
        }
        return std::nullopt;
    }
    if (const int64_t* i = value.get_if<int64_t>())
    {
        return static_cast<double>(*i);
    }
    return std::nullopt;
}

// Gives the value as a 64-bit whole number or nothing. Decimals lose their fraction toward zero,
// so 2.9 becomes 2 and -2.9 becomes -2.
std::optional<int64_t> whole_number_of(const engine::Variant& value)
{
    if (const int64_t* i = value.get_if<int64_t>())
    {
        return *i;
    }
    if (const double* d = value.get_if<double>())
    {
        if (!std::isfinite(*d))
        {
            return std::nullopt;
        }
        const double whole = std::trunc(*d);
        // The limit constant rounds to 2^63 as a double, one more than INT64_MAX. Casting a double
        // that large is undefined, so the comparison includes equality and the cast below sees
        // only values that fit.
        if (whole >= INT64_LIMIT_REAL)
        {
            return INT64_MAX;
        }
        if (whole <= -INT64_LIMIT_REAL)
        {
            return INT64_MIN;
        }
        return static_cast<int64_t>(whole);
    }
    return std::nullopt;
}

// Accepts a truth value or a number, so a flag written as 1 or 0 in the file still reads as true
// or false. A text such as "true" does not fit and gives nothing.
std::optional<bool> truth_of(const engine::Variant& value)
{
    if (const bool* b = value.get_if<bool>())
    {
        return *b;
    }
    if (const int64_t* i = value.get_if<int64_t>())
    {
        return *i != 0;
    }
    if (const double* d = value.get_if<double>())
    {
        return *d != 0.0;
    }
    return std::nullopt;
}

// Accepts both list forms a stored value may have. In a mixed list the other kinds are dropped, so
// ["a", 3, "b"] gives ["a", "b"]. An empty list is a valid result and differs from nothing, which
// means the value was no list at all.
std::optional<std::vector<std::string>> text_list_of(const engine::Variant& value)
{
    std::vector<std::string> out;
    if (const engine::Array* a = value.get_if<engine::Array>())
    {
        for (const engine::Variant& item : *a)
        {
            if (const std::string* s = item.get_if<std::string>())
            {
                out.push_back(*s);
            }
        }
        return out;
    }
    if (const engine::PackedStringArray* p = value.get_if<engine::PackedStringArray>())
    {
        return *p;
    }
    return std::nullopt;
}

}  // namespace

const engine::Dictionary Settings::DEFAULTS = make_defaults();

// --- MicPermissionWait ---

MicPermissionWait::MicPermissionWait(engine::SceneTree* tree, double timeout_s)
    : _tree(tree)
    , _timeout_s(timeout_s)
{
}

// Decides whether the coroutine has to suspend at all. A tree that is gone, a timeout of zero or
// less, or a grant already given finishes the wait at once. The timeout test is written as a
// negated less-than so that a NaN timeout also ends here instead of waiting.
bool MicPermissionWait::await_ready()
{
    engine::SceneTree* tree = _tree.get();
    if (tree == nullptr || !(_waited_s < _timeout_s) || Settings::mic_permission_granted_in(tree))
    {
        // With no tree this query answers true, so a wait outside a tree yields true.
        _result = Settings::mic_permission_granted_in(tree);
        return true;
    }
    // The first poll lies one interval ahead, because the grant was queried just now.
    _next_poll_s = tree->process_time() + POLL_S;
    return false;
}

// Called while the coroutine is parked. Time is counted in whole polls, so a timeout that is no
// multiple of 0.25 s runs to the next poll: with 0.3 s the polls fall at 0.25 s and 0.5 s, and the
// second one ends the wait.
bool MicPermissionWait::is_ready(engine::SceneTree& tree, uint64_t stage_serial)
{
    (void)stage_serial;
    // Frame times summed up drift by rounding; a poll due within that counts as due.
    const double now_s = tree.process_time() + TIME_EPSILON_S;
    if (now_s < _next_poll_s)
    {
        return false;
    }
    // A long frame may cover several polls; the grant is the same for all of them.
    while (_next_poll_s <= now_s && _waited_s < _timeout_s)
    {
        // Both counters advance together, so a single frame of 1 s books four polls but leads to
        // one query. The timeout in the loop condition stops the catch-up once the wait is used
        // up.
        _waited_s += POLL_S;
        _next_poll_s += POLL_S;
    }
    // Queried before the timeout is judged, so a grant that arrives in the last interval still
    // counts.
    const bool granted = Settings::mic_permission_granted_in(&tree);
    if (_waited_s < _timeout_s && !granted)
    {
        return false;
    }
    _result = granted;
    return true;
}

// --- Settings: values ---

Settings::Settings()
    : engine::Node(NODE_NAME)
{
}

// The order of the steps matters. The folder and the device id together name the file, so both
// come before load_settings, and the buses must exist before apply_all, since a volume whose bus
// is not found is skipped.
void Settings::_ready()
{
    // A folder set before the node becomes ready is kept; just an empty one is filled from the
    // engine's paths.
    if (store_dir.empty())
    {
        if (const engine::EngineContext* context = get_tree()->context())
        {
            store_dir = context->paths.user_data_dir();
        }
    }
    _ensure_buses();
    _read_device_id();
    load_settings();
    apply_all();
}

// The returned pointer leads into DEFAULTS itself and therefore stays valid after the call.
const engine::Variant* Settings::_default_of(std::string_view key)
{
    const DefaultIndex& index = default_index();
    const auto it = index.positions.find(key);
    return it == index.positions.end() ? nullptr : &DEFAULTS.entries()[it->second].second;
}

// Looks in the current values first and then in the defaults, so the readers also work before the
// first load. The pointer may lead into _values, so callers should be done with it before anything
// is stored.
const engine::Variant* Settings::_find(std::string_view key) const
{
    const auto it = _index.find(key);
    if (it != _index.end())
    {
        return &_values.entries()[it->second].second;
    }
    return _default_of(key);
}

engine::Variant Settings::get_value(std::string_view key) const
{
    const engine::Variant* value = _find(key);
    return value != nullptr ? *value : engine::Variant();
}

// Writes one value and keeps _index in step with _values. Every write outside load_settings has to
// come through here, or a later lookup would miss the key.
void Settings::_store(std::string_view key, const engine::Variant& value)
{
    const auto it = _index.find(key);
    if (it != _index.end())
    {
        // Reuses the key already held in the entry, so overwriting a known key builds no new key
        // text.
        _values.set(_values.entries()[it->second].first, value);
    }
    else
    {
        _values.set(std::string(key), value);
        // A new key lands at the end of the entries, so its position is the new size minus one.
        _index.emplace(std::string(key), _values.size() - 1);
    }
    // A new value deserves its own warning if it does not fit either.
    if (const auto warned = _warned.find(key); warned != _warned.end())
    {
        _warned.erase(warned);
    }
}

// Needed whenever _values is replaced as a whole, because the old positions belong to the previous
// entries.
void Settings::_rebuild_index()
{
    _index.clear();
    const auto& entries = _values.entries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        _index.emplace(entries[i].first.as_string(), i);
    }
}

void Settings::set_value(std::string_view key, const engine::Variant& value, bool save)
{
    const engine::NodeRef self(this);
    // The caller's view may point into text that a listener changes or frees, while the key is
    // still needed after the signal.
    const std::string key_copy(key);
    _store(key_copy, value);
    if (save)
    {
        // Saving comes before the signal, so the change is already handed to the file even if a
        // listener frees this node.
        save_settings();
    }
    setting_changed.emit(key_copy, value);
    // A listener may have freed the service.
    if (self.get() == nullptr)
    {
        return;
    }
    // The apply step reads the value back by key instead of using the argument, so if a listener
    // has stored another value meanwhile, the newer one is applied.
    _apply_for_key(key_copy);
}

// Remembers the key in the mutable _warned, since the readers are const. Without this, a setting
// read every frame would fill the log; _store and load_settings clear the mark again.
void Settings::_warn_unusable(std::string_view key, const engine::Variant& value) const
{
    if (_warned.contains(key))
    {
        return;
    }
    _warned.emplace(key);
    const engine::Variant* fallback = _default_of(key);
    engine::log_warning("Settings: ungültiger Wert für '" + std::string(key) + "' (" + value.to_text() +
                        "), es gilt " + (fallback != nullptr ? fallback->to_text() : std::string("null")));
}

// Has three outcomes: an unknown key gives 0.0 without a warning, a fitting value is converted,
// and an unfitting one is reported and replaced by the default. A sensitivity stored as the text
// "fast" therefore reads as 1.0, while the stored text stays as it is.
double Settings::get_number(std::string_view key) const
{
    const engine::Variant* value = _find(key);
    if (value == nullptr)
    {
        return 0.0;
    }
    if (const std::optional<double> n = number_of(*value))
    {
        return *n;
    }
    _warn_unusable(key, *value);
    const engine::Variant* fallback = _default_of(key);
    return fallback != nullptr ? number_of(*fallback).value_or(0.0) : 0.0;
}

// Follows the same path as get_number but cuts decimals, so a stored 2.0 serves as the whole
// number 2 for settings such as the MSAA level.
int64_t Settings::get_whole_number(std::string_view key) const
{
    const engine::Variant* value = _find(key);
    if (value == nullptr)
    {
        return 0;
    }
    if (const std::optional<int64_t> n = whole_number_of(*value))
    {
        return *n;
    }
    _warn_unusable(key, *value);
    const engine::Variant* fallback = _default_of(key);
    return fallback != nullptr ? whole_number_of(*fallback).value_or(0) : 0;
}

// An unknown key reads as false without a warning, so a misspelled key looks like a switched-off
// setting.
bool Settings::get_truth(std::string_view key) const
{
    const engine::Variant* value = _find(key);
    if (value == nullptr)
    {
        return false;
    }
    if (const std::optional<bool> b = truth_of(*value))
    {
        return *b;
    }
    _warn_unusable(key, *value);
    const engine::Variant* fallback = _default_of(key);
    return fallback != nullptr ? truth_of(*fallback).value_or(false) : false;
}

// Numbers are not turned into text: a language stored as 5 is reported and gives "de".
std::string Settings::get_text(std::string_view key) const
{
    const engine::Variant* value = _find(key);
    if (value == nullptr)
    {
        return {};
    }
    if (const std::string* s = value->get_if<std::string>())
    {
        return *s;
    }
    _warn_unusable(key, *value);
    const engine::Variant* fallback = _default_of(key);
    return fallback != nullptr ? fallback->as_string() : std::string();
}

// Returns a list of its own, so the caller may keep it while the setting changes.
std::vector<std::string> Settings::get_text_list(std::string_view key) const
{
    const engine::Variant* value = _find(key);
    if (value == nullptr)
    {
        return {};
    }
    if (std::optional<std::vector<std::string>> list = text_list_of(*value))
    {
        return std::move(*list);
    }
    _warn_unusable(key, *value);
    const engine::Variant* fallback = _default_of(key);
    return fallback != nullptr ? text_list_of(*fallback).value_or(std::vector<std::string>{})
                               : std::vector<std::string>{};
}

// --- Settings: file ---

std::string Settings::store_path() const
{
    // The empty path is the sign for memory-only operation; load_settings and save_settings both
    // test for it and leave the disk alone.
    if (store_dir.empty())
    {
        return {};
    }
    // The id becomes part of a file name: anything but a real device id could point outside the folder.
    const std::string_view id =
        LocalStore::is_valid_device_id(device_id) ? std::string_view(device_id) : UNKNOWN_DEVICE_ID;
    return (std::filesystem::path(store_dir) / ("settings_" + std::string(id) + ".cfg")).string();
}

void Settings::_read_device_id()
{
    // Set first, so each early exit below leaves a usable id and the file becomes
    // settings_unknown.cfg.
    device_id = std::string(UNKNOWN_DEVICE_ID);
    const engine::EngineContext* context = get_tree()->context();
    if (context == nullptr || context->paths.user_data_dir().empty())
    {
        return;
    }
    const std::string id = LocalStore::ensure_device_id_at(
        LocalStore::default_path(context->paths.user_data_dir()), get_tree()->clock());
    if (LocalStore::is_valid_device_id(id))
    {
        device_id = id;
    }
}

// Starts from a full copy of the defaults, so keys missing in the file, or a file that is missing
// altogether, still give a complete set. Nothing is applied or signalled here; a caller that
// reloads later has to run apply_all itself.
void Settings::load_settings()
{
    _values = DEFAULTS;
    _warned.clear();
    _blocked_path.clear();
    const std::string path = store_path();
    if (!path.empty())
    {
        engine::ConfigFile config;
        const engine::ConfigLoadResult read = config.load(path);
        if (read.ok)
        {
            for (const auto& [key, fallback] : DEFAULTS.entries())
            {
                (void)fallback;
                const std::string& name = *key.get_if<std::string>();
                engine::Variant stored = config.get_value(SECTION, name);
                if (!stored.is_nil())
                {
                    // Taken over without a check of its kind; a value that does not fit is caught
                    // later by the typed readers.
                    _values.set(key, std::move(stored));
                }
            }
        }
        else if (!read.missing && read.kept_aside_path.empty())
        {
            _blocked_path = path;
        }
    }
    // Until this point _index still describes the former values, so no lookup by key may be placed
    // earlier in this method.
    _rebuild_index();
}

void Settings::save_settings()
{
    const std::string path = store_path();
    if (path.empty())
    {
        return;
    }
    // The block belongs to one path. After store_dir or device_id has changed, the new path is
    // saved normally.
    if (path == _blocked_path)
    {
        // Try once more to move the unreadable file out of the way; it is never written over.
        engine::ConfigFile probe;
        const engine::ConfigLoadResult read = probe.load(path);
        if (!read.ok && !read.missing && read.kept_aside_path.empty())
        {
            engine::log_warning("Settings: Datei " + path +
                                " ist unlesbar und bleibt erhalten, nicht gespeichert");
            return;
        }
        // Reached when the file can be read again, is gone or has been moved aside, so later saves
        // skip the probe.
        _blocked_path.clear();
    }
    // Starts from an empty config, so the written file holds exactly the current values and no
    // leftovers of an earlier one.
    engine::ConfigFile config;
    for (const auto& [key, value] : _values.entries())
    {
        config.set_value(SECTION, key.as_string(), value);
    }
    const engine::IoResult written = config.save(path);
    if (!written.ok)
    {
        engine::log_warning("Settings: Speichern fehlgeschlagen (" + std::to_string(written.error) + ")");
    }
}

// --- Settings: apply steps ---

void Settings::_apply_for_key(std::string_view key)
{
    if (key == K_REFRESH_RATE)
    {
        apply_refresh_rate();
        // The preset "auto" follows the wanted rate, so a change from 72 to 90 also moves the
        // preset from "hoch" to "mittel" and the scale from 1.0 to 0.85.
        apply_quality();
    }
    else if (key == K_QUALITY || key == K_AA_MSAA)
    {
        apply_quality();
    }
    else if (key == K_RENDER_SCALE)
    {
        apply_render_scale();
    }
    else if (key == K_FOVEATION)
    {
        apply_foveation();
    }
    else if (key == K_BRIGHTNESS)
    {
        _apply_brightness();
    }
    else if (key == K_LANGUAGE)
    {
        apply_language();
    }
    else if (key == K_MASTER || key == K_SFX || key == K_MUSIC || key == K_VOICE)
    {
        _apply_bus_volume(key);
    }
}

// Without a headset, quality and render scale write the same 3D scale of the viewport, so the
// render scale has to come second to have its product stand.
void Settings::apply_all()
{
    apply_refresh_rate();
    apply_quality();
    apply_render_scale();
    apply_foveation();
    for (const auto& [key, bus] : BUS_MAP)
    {
        (void)bus;
        _apply_bus_volume(key);
    }
    _apply_brightness();
    apply_language();
}

// Resolves "auto" with both limits inclusive: 72 gives "hoch", 80 and 90 give "mittel", 120 gives
// "niedrig". Any other name is passed through unchecked, and quality_scale_of then answers 1.0 for
// names it does not know.
std::string Settings::_quality_preset() const
{
    std::string preset = get_text(K_QUALITY);
    if (preset == "auto")
    {
        // By the wanted rate (the setting), not the rate the runtime runs at.
        const double hz = get_number(K_REFRESH_RATE);
        preset = hz <= 72.0 ? "hoch" : (hz <= 90.0 ? "mittel" : "niedrig");
    }
    return preset;
}

// Looked up on each call because the interface may start after this service. An interface that was
// handed over but is not initialised gives null; the search by name is not tried in its place.
engine::XRInterface* Settings::_xr() const
{
    engine::SceneTree* tree = get_tree();
    engine::XRInterface* xr = xr_interface;
    if (xr == nullptr && tree != nullptr)
    {
        xr = engine::XRServer::of(*tree).find_interface(XR_INTERFACE_NAME);
    }
    return xr != nullptr && xr->is_initialized() ? xr : nullptr;
}

engine::MainViewport* Settings::_viewport() const
{
    engine::SceneTree* tree = get_tree();
    return tree != nullptr ? &tree->extension<engine::MainViewport>() : nullptr;
}

double Settings::quality_scale_of(std::string_view preset)
{
    for (const auto& [name, scale] : QUALITY_SCALE)
    {
        if (name == preset)
        {
            return scale;
        }
    }
    return 1.0;
}

// Picks the offered rate nearest to the wanted one: with 72, 90 and 120 on offer, a wish of 100
// gives 90. The setting keeps the wish, so a device with other rates chooses anew. Without a
// running interface or a list of rates nothing happens.
void Settings::apply_refresh_rate()
{
    engine::XRInterface* xr = _xr();
    if (xr == nullptr)
    {
        return;
    }
    const std::vector<double> rates = xr->get_available_display_refresh_rates();
    if (rates.empty())
    {
        return;
    }
    const double wanted = get_number(K_REFRESH_RATE);
    // Strictly nearer only, so of two equally near rates the one listed first stays.
    double choice = rates.front();
    for (double rate : rates)
    {
        if (std::abs(rate - wanted) < std::abs(choice - wanted))
        {
            choice = rate;
        }
    }
    (void)xr->set_display_refresh_rate(choice);
}

void Settings::apply_quality()
{
    engine::MainViewport* viewport = _viewport();
    if (viewport == nullptr)
    {
        return;
    }
    const std::string preset = _quality_preset();
    viewport->set_scaling_3d_scale(quality_scale_of(preset));
    int64_t msaa = get_whole_number(K_AA_MSAA);
    // Only 0, 2 and 4 are supported levels here; any other number, such as 3 or 8, becomes 4.
    if (msaa != 0 && msaa != 2 && msaa != 4)
    {
        msaa = 4;
    }
    if (preset == "niedrig")
    {
        // The lowest preset caps the level at 2 but does not raise it, so 4 becomes 2 and 0 stays
        // off. The stored setting is not touched.
        msaa = std::min<int64_t>(msaa, 2);
    }
    viewport->set_msaa_3d(msaa == 4   ? engine::Viewport::Msaa::X4
                          : msaa == 2 ? engine::Viewport::Msaa::X2
                                      : engine::Viewport::Msaa::DISABLED);
}

void Settings::apply_render_scale()
{
    // The limits hold for this use alone: a stored 5.0 acts as 2.0 and stays 5.0 in the file.
    const double scale = std::clamp(get_number(K_RENDER_SCALE), 0.5, 2.0);
    if (engine::XRInterface* xr = _xr())
    {
        // In the headset the eye targets scale; the view's own 3D scale stays the preset's.
        xr->set_render_target_size_multiplier(scale);
        return;
    }
    if (engine::MainViewport* viewport = _viewport())
    {
        // On a flat screen both factors share one scale: preset "mittel" with a render scale of
        // 1.5 gives 0.85 * 1.5 = 1.275.
        viewport->set_scaling_3d_scale(quality_scale_of(_quality_preset()) * scale);
    }
}

void Settings::apply_foveation()
{
    // Clamped while still 64 bits wide, because a large stored number could turn into an unrelated
    // level when narrowed to int first.
    const int level = static_cast<int>(std::clamp<int64_t>(get_whole_number(K_FOVEATION), 0, 3));
    engine::XRInterface* xr = _xr();
    // An interface that cannot report its support is tried anyway; just a clear "not supported"
    // stops the step.
    if (xr == nullptr || (xr->can_report_foveation() && !xr->supports_foveation()))
    {
        return;
    }
    if (engine::MainViewport* viewport = _viewport())
    {
        viewport->set_vrs_mode(level > 0 ? engine::MainViewport::VrsMode::XR
                                         : engine::MainViewport::VrsMode::DISABLED);
    }
    // Level 0 is sent as well, so that switching the setting off takes back an earlier level.
    xr->set_foveation_level(level);
}

// Turns the linear setting into decibels for the bus that BUS_MAP names. A key that is no volume
// key leaves the bus name empty and ends the step, as does a bus the server does not have.
void Settings::_apply_bus_volume(std::string_view key)
{
    engine::SceneTree* tree = get_tree();
    std::string_view bus;
    for (const auto& [k, name] : BUS_MAP)
    {
        if (k == key)
        {
            bus = name;
        }
    }
    if (tree == nullptr || bus.empty())
    {
        return;
    }
    engine::AudioServer& audio = engine::AudioServer::of(*tree);
    const int index = audio.get_bus_index(bus);
    if (index < 0)
    {
        return;
    }
    const double v = std::clamp(get_number(key), 0.0, 1.0);
    // 1.0 gives 0 dB and 0.5 about -6 dB. Zero is handled apart, because its logarithm is minus
    // infinity.
    audio.set_bus_volume_db(index, v <= 0.0 ? SILENT_DB : 20.0 * std::log10(v));
}

void Settings::_ensure_buses()
{
    engine::AudioServer& audio = engine::AudioServer::of(*get_tree());
    for (std::string_view name : AUDIO_BUSES)
    {
        // A bus that already exists is left alone, including its routing.
        if (audio.get_bus_index(name) >= 0)
        {
            continue;
        }
        audio.add_bus();
        // The new bus is addressed as the last one, so the index is read after add_bus.
        const int index = audio.get_bus_count() - 1;
        audio.set_bus_name(index, name);
        audio.set_bus_send(index, engine::AudioServer::MASTER_BUS);
    }
}

void Settings::apply_language()
{
    if (engine::SceneTree* tree = get_tree())
    {
        engine::TranslationServer::of(*tree).set_locale(get_text(K_LANGUAGE));
    }
}

// --- Settings: microphone ---

void Settings::set_mic_muted(bool muted)
{
    const engine::NodeRef self(this);
    set_value(K_MIC_MUTE, muted);
    // A setting_changed listener may free this node inside set_value, and the signal emitted below
    // is a member of it.
    if (self.get() == nullptr)
    {
        return;
    }
    voice_mute_changed.emit(muted);
}

// Builds the whole list on each call and searches it in order, so code that asks very often should
// keep the answer and refresh it on setting_changed.
bool Settings::is_user_muted(std::string_view id) const
{
    const std::vector<std::string> list = get_text_list(K_MUTE_LIST);
    return std::find(list.begin(), list.end(), id) != list.end();
}

void Settings::set_user_muted(std::string_view id, bool muted)
{
    // A copy, so listeners that kept the old list see it unchanged.
    engine::Variant current = get_value(K_MUTE_LIST);
    engine::Array list;
    // A stored value that is neither list form leaves the new list empty, so the next change
    // replaces it with a proper list.
    if (const engine::Array* a = current.get_if<engine::Array>())
    {
        list = *a;
    }
    else if (const engine::PackedStringArray* p = current.get_if<engine::PackedStringArray>())
    {
        for (const std::string& s : *p)
        {
            list.push_back(s);
        }
    }
    const engine::Variant entry{std::string(id)};
    const int64_t at = list.find(entry);
    // Adding only when the id is absent keeps this method from entering it twice; muting a muted
    // id or unmuting an unknown one stores an equal list.
    if (muted && at < 0)
    {
        list.push_back(entry);
    }
    else if (!muted && at >= 0)
    {
        list.remove_at(static_cast<size_t>(at));
    }
    set_value(K_MUTE_LIST, engine::Variant(std::move(list)));
}

engine::Platform* Settings::_platform() const
{
    engine::SceneTree* tree = get_tree();
    engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    return context != nullptr ? &context->platform : nullptr;
}

// Static and based on the tree alone, so MicPermissionWait can query the grant after the service
// is gone. Without a tree or context there is no platform to ask, and the answer is true.
bool Settings::mic_permission_granted_in(const engine::SceneTree* tree)
{
    const engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    if (context == nullptr || !context->platform.has_feature(engine::FEATURE_ANDROID))
    {
        return true;
    }
    return context->platform.permissions().is_granted(std::string(VoiceMic::ANDROID_MIC_PERMISSION));
}

bool Settings::mic_permission_granted() const
{
    return mic_permission_granted_in(get_tree());
}

void Settings::_ask_mic_permission()
{
    engine::Platform* platform = _platform();
    if (platform == nullptr || !platform->has_feature(engine::FEATURE_ANDROID))
    {
        return;
    }
    const std::string permission(VoiceMic::ANDROID_MIC_PERMISSION);
    // The answer may come before request() returns; only a "granted" given at once means nothing was asked.
    // The flag is shared, so a late answer after this service is gone writes nowhere harmful.
    auto granted_at_once = std::make_shared<bool>(false);
    platform->permissions().request(permission,
                                    [granted_at_once](bool granted) { *granted_at_once = granted; });
    // True unless the grant came at once or is already listed. A refusal given at once leaves the
    // flag false and is therefore logged as dispatched too.
    const bool dispatched = !*granted_at_once && !platform->permissions().is_granted(permission);
    engine::log_info("VOICE_PERM: Anfrage " + permission + " (dispatch=" + (dispatched ? "true" : "false") +
                     ")");
}

bool Settings::request_mic_permission()
{
    // Asking comes first, so a platform that grants at once is already reflected in the returned
    // answer. If a dialog is still open, the result is false; the async variant waits for it.
    _ask_mic_permission();
    return mic_permission_granted();
}

MicPermissionWait Settings::request_mic_permission_async(double timeout_s)
{
    _ask_mic_permission();
    // The wait object takes the tree, not this node. If the permission is already there, or off
    // Android, awaiting it finishes without suspending.
    return MicPermissionWait(get_tree(), timeout_s);
}

}  // namespace game
