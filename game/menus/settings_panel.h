// SettingsPanel: the wrist-menu page "Einstellungen", one row per setting, written through at once.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/ui/control.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class Button;
class SceneRegistry;
class VBoxContainer;
}  // namespace engine

namespace game {

class Settings;

/// The settings page, built in code (minimum 1000 × 620 px): five category buttons in a row and, below, the
/// rows of the category shown, each bound to one key of the settings service. Every change is written at
/// once with `set_value` (the microphone mute with `set_mic_muted`, so the voice service follows), which
/// saves the per-device file, signals the change and applies it; there is no apply or cancel. Building a
/// category writes nothing: every row shows what `get_value` gives when the category is built.
///
/// Row kinds, each a label (24 px, 360 px wide) and its control, in an HBoxContainer named after the key with
/// "/" as "_" (`graphics_render_scale`): an option menu `Option` (420 × 48 px) whose entry shown is the one
/// whose value has the stored value's text form (so a stored 30 does not match 30.0), the first when none
/// does; a slider `Slider` (420 × 40 px) with its value text `Value`, started at the stored value held in its
/// range and steps; a toggle `Toggle` (80 × 40 px). Hints are muted labels between rows.
///
/// Without a settings service every category but the mute-list line still builds: option menus show their
/// first entry, sliders their minimum with the format applied to 0, toggles off; changes go nowhere.
///
/// Handlers of Settings' signals may free the page: a row writes as the last thing it does.
class SettingsPanel : public engine::Control
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/ui/settings_panel";
    static constexpr std::string_view NODE_NAME = "SettingsPanel";
    static constexpr std::string_view SETTINGS_PATH = "/root/Settings";
    static constexpr std::string_view NODE_COLUMN = "Column";
    static constexpr std::string_view NODE_CATEGORIES = "Categories";
    static constexpr std::string_view NODE_CONTENT = "Content";
    static constexpr std::string_view NODE_MUTE_LIST = "MuteList";
    static constexpr engine::Vector2 MIN_SIZE{1000.0, 620.0};
    static constexpr double DIMMED_ALPHA = 0.55;
    static constexpr double HINT_ALPHA = 0.7;

    /// The categories in button order: id and button text.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> CATEGORIES{{
        {"comfort", "Komfort"},
        {"graphics", "Grafik"},
        {"audio", "Audio"},
        {"gameplay", "Gameplay"},
        {"controls", "Steuerung"},
    }};

    SettingsPanel();

    /// Registers SCENE_PATH: a new panel.
    static void register_scene(engine::SceneRegistry& registry);

    /// The settings service; `/root/Settings` at start when none was set (it may be missing).
    engine::ObjectRef<Settings> settings;

    /// Shows a category (an id of CATEGORIES; others are ignored).
    void show_category(std::string_view id);
    [[nodiscard]] const std::string& current_category() const { return _current; }
    /// The row of `key`, or null.
    [[nodiscard]] engine::Control* row(std::string_view key) const;
    [[nodiscard]] engine::VBoxContainer* content() const;
    /// The category button of `id`, or null.
    [[nodiscard]] engine::Button* category_button(std::string_view id) const;

    /// The row name of a key ("/" as "_").
    [[nodiscard]] static std::string row_name(std::string_view key);

protected:
    void _enter_tree() override;

private:
    using Choices = std::vector<std::pair<engine::Variant, std::string>>;

    void _build();
    void _clear_content();
    engine::Control* _add_row(std::string_view key, std::string_view label);
    void _add_hint(std::string text, double font_size);
    void _add_option(std::string_view key, std::string_view label, Choices choices);
    void _add_slider(std::string_view key, std::string_view label, double min, double max, double step,
                     std::string format = "%.2f");
    void _add_toggle(std::string_view key, std::string_view label);
    void _build_comfort();
    void _build_graphics();
    void _build_audio();
    void _build_gameplay();
    void _build_controls();
    /// Stores a value through the service, when there is one.
    void _write(const std::string& key, const engine::Variant& value);

    bool _built = false;
    int _discarded = 0;
    int _hints = 0;
    std::string _current;
    engine::ObjectRef<engine::VBoxContainer> _content;
    std::vector<std::pair<std::string_view, engine::ObjectRef<engine::Button>>> _category_buttons;
};

}  // namespace game
