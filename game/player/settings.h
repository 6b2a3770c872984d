// Settings: the per-device settings service (values by key, change signal, apply steps, microphone mute).
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/core/variant.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine {
class MainViewport;
class Platform;
class WorldEnvironment;
class XRInterface;
}  // namespace engine

namespace game {

/// What `co_await settings->request_mic_permission_async(timeout_s)` waits on: it yields true as soon as
/// the microphone permission is granted, queried at once and then every 0.25 s of tree time while less than
/// `timeout_s` has been waited, and after that the grant queried once more. Each request waits on its own;
/// it does not depend on the settings service staying alive.
class MicPermissionWait : public engine::task_detail::ParkingAwaiter
{
public:
    static constexpr double POLL_S = 0.25;

    /// `tree` null (a service outside any tree): ready at once with the grant as it is.
    MicPermissionWait(engine::SceneTree* tree, double timeout_s);

    bool await_ready();
    bool await_resume() const noexcept { return _result; }
    bool is_ready(engine::SceneTree& tree, uint64_t stage_serial) override;

private:
    engine::ObjectRef<engine::SceneTree> _tree;
    double _timeout_s;
    double _waited_s = 0.0;
    double _next_poll_s = 0.0;  ///< tree process time of the next query
    bool _result = false;
};

/// The global settings service, the fixed node `Settings` directly under the root, created before the first
/// scene and alive for the whole run. It keeps the player's settings per device in `settings_<id>.cfg`,
/// hands them to readers by key, applies the graphics, audio and language settings at once, keeps the
/// microphone mute and asks the platform for the microphone permission.
///
/// Start-up (ready, before the first scene exists): the audio buses "SFX", "Music" and "Voice" are made
/// when missing (routed to "Master"); the device id comes from the identity file at its default location
/// (`veltrane.cfg` in the user data folder, whatever path the identity store is pointed at), which is
/// given an id by the identity store's rules first when it has none, so the first start's choices already
/// land in the device's own file; then `load_settings()` and `apply_all()`. The id is "unknown" only when
/// the identity file can be neither read nor written or holds an id that is not 32 lower-case hexadecimal
/// digits.
///
/// Values are stored as given: `set_value` checks no key, type or range. Readers that need a kind of value
/// use the typed readers (`get_number`, `get_whole_number`, `get_truth`, `get_text`, `get_text_list`):
/// whole and decimal numbers convert into each other, and a value no conversion fits gives the key's
/// default with one warning per key (until the key is stored again or the file reloaded).
///
/// Files: every saving change rewrites the whole file from the current values (section "settings", the
/// keys in the order of DEFAULTS). An unreadable file is moved aside by ConfigFile on load (the defaults
/// apply and the next saving change writes a fresh file); one that could not be moved is never overwritten.
///
/// Re-entrancy: `setting_changed` and `voice_mute_changed` handlers may free this node; the change then
/// stops (no apply step runs afterwards).
class Settings : public engine::Node
{
public:
    static constexpr std::string_view NODE_NAME = "Settings";
    static constexpr std::string_view SECTION = "settings";
    static constexpr std::string_view UNKNOWN_DEVICE_ID = "unknown";
    static constexpr std::string_view BRIGHTNESS_NODE_NAME = "SettingsBrightnessEnv";
    static constexpr std::string_view XR_INTERFACE_NAME = "OpenXR";
    static constexpr double MIC_PERMISSION_TIMEOUT_S = 8.0;
    /// Bus volume of a linear volume of 0.
    static constexpr double SILENT_DB = -80.0;

    // --- Keys (the table DEFAULTS lists them in this order) ---
    static constexpr std::string_view K_TURN_STYLE = "comfort/turn_style";
    static constexpr std::string_view K_SNAP_ANGLE = "comfort/snap_angle";
    static constexpr std::string_view K_STICK_SIDE = "comfort/stick_side";
    static constexpr std::string_view K_TURN_SPEED = "comfort/turn_speed";
    static constexpr std::string_view K_SENSITIVITY = "comfort/sensitivity";
    static constexpr std::string_view K_DEADZONE = "comfort/deadzone";
    static constexpr std::string_view K_HAPTICS = "comfort/haptics";
    static constexpr std::string_view K_REFRESH_RATE = "graphics/refresh_rate";
    static constexpr std::string_view K_BRIGHTNESS = "graphics/brightness";
    static constexpr std::string_view K_QUALITY = "graphics/quality";
    static constexpr std::string_view K_MASTER = "audio/master";
    static constexpr std::string_view K_SFX = "audio/sfx";
    static constexpr std::string_view K_MUSIC = "audio/music";
    static constexpr std::string_view K_VOICE = "audio/voice";
    static constexpr std::string_view K_VOICE_ON = "audio/voice_enabled";
    static constexpr std::string_view K_BODY_TRACKING = "gameplay/body_tracking";
    static constexpr std::string_view K_MINIMAP_WRIST = "gameplay/minimap_wrist";
    static constexpr std::string_view K_MIC_MUTE = "audio/mic_muted";
    static constexpr std::string_view K_MIC_VOLUME = "audio/mic_volume";
    static constexpr std::string_view K_MUTE_LIST = "audio/mute_list";
    static constexpr std::string_view K_LANGUAGE = "gameplay/language";
    static constexpr std::string_view K_AA_MSAA = "graphics/aa_msaa";
    static constexpr std::string_view K_FOVEATION = "graphics/foveation";
    static constexpr std::string_view K_CTRL_SCOREBOARD = "controls/scoreboard";
    static constexpr std::string_view K_CTRL_SPRINT = "controls/sprint";
    static constexpr std::string_view K_CTRL_EJECT = "controls/eject";
    static constexpr std::string_view K_RENDER_SCALE = "graphics/render_scale";

    /// Every key with its default, in file order; the default's type is the key's type.
    static const engine::Dictionary DEFAULTS;

    /// The 3D render scale of each quality preset ("hoch", "mittel", "niedrig"); other names scale 1.0.
    static constexpr std::array<std::pair<std::string_view, double>, 3> QUALITY_SCALE{{
        {"hoch", 1.0},
        {"mittel", 0.85},
        {"niedrig", 0.7},
    }};
    /// Buses made at start when missing, in this order, routed to "Master".
    static constexpr std::array<std::string_view, 3> AUDIO_BUSES{"SFX", "Music", "Voice"};
    /// Volume key -> bus name.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> BUS_MAP{{
        {K_MASTER, "Master"},
        {K_SFX, "SFX"},
        {K_MUSIC, "Music"},
        {K_VOICE, "Voice"},
    }};

    Settings();

    /// Emitted by every set_value with the key and the value just stored; listeners already read the new
    /// value through get_value, and the key's apply step runs after them.
    engine::Signal<const std::string&, const engine::Variant&> setting_changed;
    /// Emitted by set_mic_muted only, after the mute is stored.
    engine::Signal<bool> voice_mute_changed;

    // --- Fields ---
    /// Folder of the settings file; the user data folder unless pointed elsewhere before load_settings.
    /// Empty (no user data folder known) keeps the settings in memory only.
    std::string store_dir;
    /// Names the settings file; set at start from the identity file. Only a 32-digit lower-case hex id
    /// names a file of its own; anything else uses the file of "unknown".
    std::string device_id{UNKNOWN_DEVICE_ID};
    /// The started XR interface, handed over by the hub start-up; null uses the interface named "OpenXR".
    engine::XRInterface* xr_interface = nullptr;

    // --- Values ---

    /// The current values (after a load: all keys, in the order of DEFAULTS).
    [[nodiscard]] const engine::Dictionary& values() const { return _values; }
    /// The current value; a key without a current value gives its default, a key that is none of the
    /// known ones null. A hashed lookup that allocates nothing for short texts.
    [[nodiscard]] engine::Variant get_value(std::string_view key) const;
    /// Stores the value, in this order: values[key] := value (unchecked); when `save`, save_settings();
    /// setting_changed(key, value); the key's apply step.
    void set_value(std::string_view key, const engine::Variant& value, bool save = true);

    /// The value "as a number": a whole or decimal number (finite) as a double; anything else gives the
    /// key's default as a number, with one warning per key.
    [[nodiscard]] double get_number(std::string_view key) const;
    /// The value "as a whole number": a whole number as it is, a finite decimal cut toward zero (clamped to
    /// the 64-bit range); anything else gives the key's default.
    [[nodiscard]] int64_t get_whole_number(std::string_view key) const;
    /// The value "as a truth value": true/false, or a number (non-zero is true); anything else the default.
    [[nodiscard]] bool get_truth(std::string_view key) const;
    /// The value "as text": a text as it is; anything else the default.
    [[nodiscard]] std::string get_text(std::string_view key) const;
    /// A list of texts: the elements of a list that are texts (others are skipped); anything that is no
    /// list gives the default.
    [[nodiscard]] std::vector<std::string> get_text_list(std::string_view key) const;

    // --- File ---

    /// store_dir joined with "settings_" + device id + ".cfg" (the id "unknown" unless it is a valid one);
    /// "" when store_dir is empty.
    [[nodiscard]] std::string store_path() const;
    /// values := DEFAULTS overlaid by the file's entries of the known keys that exist and are not null.
    void load_settings();
    /// Writes all current values; a failure logs "Settings: Speichern fehlgeschlagen (<errno>)" and keeps the
    /// values, so the next save tries again. The folder is not created.
    void save_settings();

    // --- Apply steps ---

    /// Refresh rate, quality, render scale, foveation, the four bus volumes, brightness, language.
    void apply_all();
    void apply_refresh_rate();
    void apply_quality();
    void apply_render_scale();
    void apply_foveation();
    void apply_language();

    // --- Microphone ---

    /// Stores the mute (saved, setting_changed), then emits voice_mute_changed, every time.
    void set_mic_muted(bool muted);
    [[nodiscard]] bool is_mic_muted() const { return get_truth(K_MIC_MUTE); }
    [[nodiscard]] bool is_user_muted(std::string_view id) const;
    /// Adds or removes the id on a copy of the mute list and stores the copy with set_value (saved and
    /// signalled even when nothing changed).
    void set_user_muted(std::string_view id, bool muted);

    /// Asks for the microphone permission (on Android) and returns whether it is granted now.
    bool request_mic_permission();
    /// Asks, then waits for the grant: `bool granted = co_await settings->request_mic_permission_async();`.
    [[nodiscard]] MicPermissionWait request_mic_permission_async(double timeout_s = MIC_PERMISSION_TIMEOUT_S);
    /// True off Android; on Android whether the platform lists the permission as granted.
    [[nodiscard]] bool mic_permission_granted() const;
    /// The same for any tree (null: no platform, so granted).
    [[nodiscard]] static bool mic_permission_granted_in(const engine::SceneTree* tree);

    /// The 3D render scale of a preset name; 1.0 for a name not in QUALITY_SCALE.
    [[nodiscard]] static double quality_scale_of(std::string_view preset);

protected:
    void _ready() override;

private:
    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    /// The stored value, or the default, or null; never copies.
    [[nodiscard]] const engine::Variant* _find(std::string_view key) const;
    /// The key's default, or null for an unknown key.
    [[nodiscard]] static const engine::Variant* _default_of(std::string_view key);
    /// Logs the wrong-type warning once per key.
    void _warn_unusable(std::string_view key, const engine::Variant& value) const;
    void _store(std::string_view key, const engine::Variant& value);
    void _rebuild_index();
    void _apply_for_key(std::string_view key);
    void _apply_bus_volume(std::string_view key);
    void _apply_brightness();
    void _ensure_buses();
    void _read_device_id();
    void _ask_mic_permission();
    [[nodiscard]] engine::Platform* _platform() const;
    /// The preset in force: the setting, with "auto" chosen by the wanted refresh rate.
    [[nodiscard]] std::string _quality_preset() const;
    /// `xr_interface`, else the tree's "OpenXR"; null unless initialised.
    [[nodiscard]] engine::XRInterface* _xr() const;
    [[nodiscard]] engine::MainViewport* _viewport() const;
    /// The first environment node that carries an environment, `node` first, then its children last first.
    [[nodiscard]] static engine::WorldEnvironment* _find_environment_node(engine::Node* node);

    engine::Dictionary _values;
    /// key -> position in _values' entries (entries are never erased, so positions stay valid).
    std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> _index;
    /// Keys whose stored value did not fit their reader; warned once until stored again.
    mutable std::unordered_set<std::string, StringHash, std::equal_to<>> _warned;
    /// A settings file that could not be read nor moved aside: never written over.
    std::string _blocked_path;
    /// The own environment node once made (null after it was freed: made anew on the next need).
    engine::NodeRef _brightness_node;
    /// The own node between its making and its adding under the root at the end of that frame.
    std::unique_ptr<engine::Node> _pending_brightness_node;
};

}  // namespace game
