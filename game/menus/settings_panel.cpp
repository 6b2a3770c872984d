// SettingsPanel: the category row, the five categories' rows and how each row reads and writes.
#include "game/menus/settings_panel.h"

#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/option_button.h"
#include "engine/ui/range.h"
#include "game/menus/browser_theme.h"
#include "game/player/controls_map.h"
#include "game/player/settings.h"

#include <cmath>
#include <memory>

namespace game {

namespace {

// Builds a settings page in code and rebuilds its row area whenever a category is chosen. Entering
// the tree looks up the settings service, creates the category buttons and the content column, and
// shows the first category; show_category then discards the old rows and runs the builder of the
// new category. The row helpers read the stored value while they create a control, and the
// control's signal handler sends later changes back to the service. The service is fetched through
// a reference that may be empty, so it is tested at each use.
constexpr double COLUMN_SEPARATION = 10.0;
constexpr double CATEGORY_SEPARATION = 8.0;
constexpr double CONTENT_SEPARATION = 6.0;
constexpr double ROW_SEPARATION = 12.0;
// Five buttons and four gaps take 5 × 190 + 4 × 8 = 982 px of the panel's 1000 px minimum width,
// so a sixth button of this size would not fit.
constexpr engine::Vector2 CATEGORY_BUTTON_SIZE{190.0, 52.0};
constexpr double CATEGORY_FONT_SIZE = 22.0;
constexpr double LABEL_FONT_SIZE = 24.0;
constexpr double LABEL_WIDTH = 360.0;
constexpr engine::Vector2 OPTION_SIZE{420.0, 48.0};
constexpr double OPTION_FONT_SIZE = 22.0;
constexpr engine::Vector2 SLIDER_SIZE{420.0, 40.0};
constexpr double VALUE_FONT_SIZE = 22.0;
// A slider row is the widest: 360 + 12 + 420 + 12 + 90 = 894 px with its two gaps, still inside
// the 1000 px minimum width.
constexpr double VALUE_WIDTH = 90.0;
constexpr engine::Vector2 TOGGLE_SIZE{80.0, 40.0};
constexpr double MUTE_LIST_FONT_SIZE = 20.0;

/// The decimals that show a step exactly (at most 6), so a slider writes 1.15 and not 1.1500000000000001.
int step_decimals(double step)
{
    // Multiplies by ten until the product is whole: 0.05 becomes 0.5 and then 5, which gives 2,
    // while 10.0 is whole at once and gives 0.
    double scaled = step;
    for (int decimals = 0; decimals < 6; ++decimals)
    {
        // Steps such as 0.05 have no exact binary form, so the product is compared with a
        // tolerance instead of for equality.
        if (std::abs(scaled - std::round(scaled)) < 1e-9)
        {
            return decimals;
        }
        scaled *= 10.0;
    }
    return 6;
}

// Scales up, rounds to a whole number and scales back: 1.1500000000000001 with 2 decimals becomes
// 115 and then 1.15. Halves round away from zero.
double round_to(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

SettingsPanel::SettingsPanel()
    : engine::Control(NODE_NAME)
{
}

void SettingsPanel::register_scene(engine::SceneRegistry& registry)
{
    // The factory returns a panel without rows. They are built when it enters the tree, so
    // `settings` can still be assigned in between.
    registry.register_scene(SCENE_PATH, [] { return std::unique_ptr<engine::Node>(new SettingsPanel()); });
}

// Keys that differ only in "/" against "_" get the same name ("a/b" and "a_b"), so two such keys
// must not appear in one category.
std::string SettingsPanel::row_name(std::string_view key)
{
    std::string name(key);
    for (char& c : name)
    {
        if (c == '/')
        {
            c = '_';
        }
    }
    return name;
}

// Finds rows of the category shown only, because the others do not exist at that time. Also null
// before the panel is built. Right after a rebuild it yields the new row, since discarded rows
// have been renamed.
engine::Control* SettingsPanel::row(std::string_view key) const
{
    engine::VBoxContainer* column = _content.get();
    return column != nullptr ? column->find_child<engine::Control>(row_name(key)) : nullptr;
}

engine::Button* SettingsPanel::category_button(std::string_view id) const
{
    for (const auto& [category, button] : _category_buttons)
    {
        if (category == id)
        {
            return button.get();
        }
    }
    return nullptr;
}

// --- Build ---

void SettingsPanel::_enter_tree()
{
    engine::Control::_enter_tree();
    // A panel that leaves the tree and enters it again keeps its buttons and rows; without this
    // guard it would get a second set.
    if (_built)
    {
        return;
    }
    _built = true;
    // A service assigned beforehand wins over the lookup. The handlers read `settings` at each
    // change, so one assigned later receives the writes, but the rows shown keep their old values
    // until a category is built again.
    if (!settings)
    {
        settings = engine::ObjectRef<Settings>(get_node<Settings>(SETTINGS_PATH));
    }
    // Must follow the lookup, because building shows the first category and that already reads
    // stored values.
    _build();
}

void SettingsPanel::_build()
{
    set_custom_minimum_size(MIN_SIZE);
    set_theme(BrowserTheme::build());
    auto* column = create_child<engine::VBoxContainer>(NODE_COLUMN);
    column->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    column->add_theme_constant_override("separation", COLUMN_SEPARATION);

    auto* categories = column->create_child<engine::HBoxContainer>(NODE_CATEGORIES);
    categories->add_theme_constant_override("separation", CATEGORY_SEPARATION);
    for (const auto& [id, text] : CATEGORIES)
    {
        auto* button = categories->create_child<engine::Button>("Cat_" + std::string(id));
        button->set_text(std::string(text));
        button->set_custom_minimum_size(CATEGORY_BUTTON_SIZE);
        button->add_theme_font_size_override("font_size", CATEGORY_FONT_SIZE);
        // The captured id is a view of a literal in CATEGORIES, which lives as long as the
        // program. A view of a temporary string would dangle by the time the button is pressed.
        button->pressed.connect(this, [this, category = id] { show_category(category); });
        _category_buttons.emplace_back(id, engine::ObjectRef<engine::Button>(button));
    }

    auto* content = column->create_child<engine::VBoxContainer>(NODE_CONTENT);
    content->add_theme_constant_override("separation", CONTENT_SEPARATION);
    content->set_v_size_flags(engine::size_flags::EXPAND_FILL);
    // Has to be set before show_category is called, which returns early while this reference is
    // empty.
    _content = engine::ObjectRef<engine::VBoxContainer>(content);

    show_category(CATEGORIES[0].first);
}

void SettingsPanel::show_category(std::string_view id)
{
    bool known = false;
    for (const auto& [category, text] : CATEGORIES)
    {
        (void)text;
        known = known || category == id;
    }
    // Tested before anything changes, so an unknown id leaves the current rows and button
    // highlight alone. The final `else` below relies on it: an id that gets that far without
    // matching can only be "controls". A new entry in CATEGORIES needs its own branch, or it would
    // show the controls rows.
    if (!known || !_content)
    {
        return;
    }
    // The category already shown is not skipped: choosing it again rebuilds its rows and so reads
    // the stored values afresh.
    _current = std::string(id);
    // Comes before the builders so that the old rows give up their names; a rebuilt category
    // creates rows under the same keys.
    _clear_content();
    // Numbering restarts at Hint_1 for each category, which cannot clash because the old hints
    // were renamed just above.
    _hints = 0;
    for (const auto& [category, button] : _category_buttons)
    {
        if (engine::Button* b = button.get())
        {
            b->set_modulate(engine::Color{1.0, 1.0, 1.0, category == id ? 1.0 : DIMMED_ALPHA});
        }
    }
    if (id == "comfort")
    {
        _build_comfort();
    }
    else if (id == "graphics")
    {
        _build_graphics();
    }
    else if (id == "audio")
    {
        _build_audio();
    }
    else if (id == "gameplay")
    {
        _build_gameplay();
    }
    else
    {
        _build_controls();
    }
}

void SettingsPanel::_clear_content()
{
    // Queued children stay in the list until they are freed, so the loop can count upwards without
    // skipping any. The number in the new name comes from a counter that is never reset, so rows
    // discarded by two rebuilds in one frame still get different names.
    engine::VBoxContainer* content = _content.get();
    for (int i = 0; i < content->get_child_count(); ++i)
    {
        engine::Node* child = content->get_child(i);
        // Left over from an earlier rebuild in the same frame: already renamed, hidden and queued.
        if (child->is_queued_for_deletion())
        {
            continue;
        }
        // Hidden now and freed at the end of the frame (the category button's handler may be running).
        child->set_name("Discarded_" + std::to_string(++_discarded));
        // Only controls can be hidden; hiding keeps the old rows from showing beside the new ones
        // until they are freed.
        if (auto* control = dynamic_cast<engine::Control*>(child))
        {
            control->hide();
        }
        child->queue_free();
    }
}

// --- Rows ---

engine::Control* SettingsPanel::_add_row(std::string_view key, std::string_view label)
{
    // Uses `_content` without a test, so rows may only be added from the category builders, which
    // show_category runs after its own check. The caller adds its control to the returned row, to
    // the right of the label.
    auto* row = _content->create_child<engine::HBoxContainer>(row_name(key));
    row->add_theme_constant_override("separation", ROW_SEPARATION);
    auto* text = row->create_child<engine::Label>("Label");
    text->set_text(std::string(label));
    // The shared minimum width lines up the controls of all rows, as long as a label's text fits
    // into it.
    text->set_custom_minimum_size({LABEL_WIDTH, 0.0});
    text->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
    BrowserTheme::style_label(*text, BrowserTheme::TEXT, LABEL_FONT_SIZE);
    return row;
}

void SettingsPanel::_add_hint(std::string text, double font_size)
{
    auto* hint = _content->create_child<engine::Label>("Hint_" + std::to_string(++_hints));
    hint->set_text(std::move(text));
    hint->set_autowrap(true);
    BrowserTheme::style_label(*hint, BrowserTheme::TEXT, font_size);
    hint->set_modulate(engine::Color{1.0, 1.0, 1.0, HINT_ALPHA});
}

void SettingsPanel::_add_option(std::string_view key, std::string_view label, Choices choices)
{
    engine::Control* row = _add_row(key, label);
    auto* option = row->create_child<engine::OptionButton>("Option");
    option->set_custom_minimum_size(OPTION_SIZE);
    option->add_theme_font_size_override("font_size", OPTION_FONT_SIZE);
    // Stays 0, the first entry, when there is no service or no choice matches.
    int shown = 0;
    if (Settings* service = settings.get())
    {
        // With a stored snap angle of 45.0 the third choice has the same text, so `shown` becomes
        // 2. If two choices had equal text, the first would win.
        const std::string stored = service->get_value(key).to_text();
        for (size_t i = 0; i < choices.size(); ++i)
        {
            if (choices[i].first.to_text() == stored)
            {
                shown = static_cast<int>(i);
                break;
            }
        }
    }
    std::vector<engine::Variant> values;
    // Splits the choices into menu texts and values under the same index, which is how the handler
    // gets from the chosen entry to its value. It empties `choices` by moving, so the search above
    // has to run first.
    for (auto& [value, text] : choices)
    {
        option->add_item(std::move(text));
        values.push_back(std::move(value));
    }
    // Selected before the handler is connected, so showing the stored entry cannot write anything.
    option->select(shown);
    option->item_selected.connect(this,
                                  [this, key = std::string(key), values = std::move(values)](int index) {
                                      // An index outside the list, such as -1, writes nothing.
                                      if (index >= 0 && static_cast<size_t>(index) < values.size())
                                      {
                                          _write(key, values[static_cast<size_t>(index)]);
                                      }
                                  });
}

void SettingsPanel::_add_slider(std::string_view key, std::string_view label, double min, double max,
                                double step, std::string format)
{
    engine::Control* row = _add_row(key, label);
    auto* slider = row->create_child<engine::HSlider>("Slider");
    slider->set_custom_minimum_size(SLIDER_SIZE);
    slider->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
    // Range and step are set before the value because the slider holds its value to them: with 0.5
    // to 2.0, a stored 3.0 starts at 2.0.
    slider->set_min(min);
    slider->set_max(max);
    slider->set_step(step);
    auto* value_text = row->create_child<engine::Label>("Value");
    value_text->set_custom_minimum_size({VALUE_WIDTH, 0.0});
    value_text->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
    BrowserTheme::style_label(*value_text, BrowserTheme::TEXT, VALUE_FONT_SIZE);
    if (Settings* service = settings.get())
    {
        slider->set_value_no_signal(service->get_number(key));
        // Formats the slider's own value, so the text agrees with the knob even where the stored
        // number was out of range. The stored number itself stays as it is until the slider is
        // moved.
        value_text->set_text(engine::vformat(format, slider->value()));
    }
    else
    {
        slider->set_value_no_signal(min);
        value_text->set_text(engine::vformat(format, 0.0));
    }
    const int decimals = step_decimals(step);
    // Key and format are owned by the handler, because the parameters end with this call. The
    // label is held by a reference that can be tested.
    slider->value_changed.connect(this, [this, key = std::string(key), format = std::move(format), decimals,
                                         text = engine::ObjectRef<engine::Label>(value_text)](double value) {
        // Removes the binary remainder of a step sum: 3 × 0.05 is 0.15000000000000002 and is shown
        // and stored as 0.15.
        const double written = round_to(value, decimals);
        if (engine::Label* label_node = text.get())
        {
            // Done before the write, since a handler of the service's signals may free the page
            // together with this label.
            label_node->set_text(engine::vformat(format, written));
        }
        _write(key, engine::Variant(written));
    });
}

void SettingsPanel::_add_toggle(std::string_view key, std::string_view label)
{
    engine::Control* row = _add_row(key, label);
    auto* toggle = row->create_child<engine::CheckButton>("Toggle");
    toggle->set_toggle_mode(true);
    toggle->set_custom_minimum_size(TOGGLE_SIZE);
    toggle->set_v_size_flags(engine::size_flags::SHRINK_CENTER);
    Settings* service = settings.get();
    // Without a service the first test already fails, so get_truth is not called and the toggle
    // shows off.
    toggle->set_pressed_no_signal(service != nullptr && service->get_truth(key));
    toggle->toggled.connect(this, [this, key = std::string(key)](bool on) {
        // Fetched anew for each change; the pointer used while building may no longer be valid by
        // then.
        Settings* target = settings.get();
        if (target == nullptr)
        {
            return;
        }
        if (key == Settings::K_MIC_MUTE)
        {
            // The voice service follows the mute signal at once; a plain set_value would not reach it.
            target->set_mic_muted(on);
        }
        else
        {
            target->set_value(key, engine::Variant(on));
        }
    });
}

// Serves the option menus and sliders. Toggles call the service themselves, because the microphone
// mute needs a different call.
void SettingsPanel::_write(const std::string& key, const engine::Variant& value)
{
    if (Settings* service = settings.get())
    {
        service->set_value(key, value);
    }
}

// --- Categories ---

void SettingsPanel::_build_comfort()
{
    _add_hint("Drehen mit dem Körper (physisch) ist immer aktiv.\nZusatzmodus für die Stick-Drehung:", 20.0);
    _add_option(Settings::K_TURN_STYLE, "Dreh-Modus",
                {{"snap", "Snap-Drehung (Ruck)"}, {"smooth", "Smooth-Turn (fließend)"}});
    _add_option(Settings::K_SNAP_ANGLE, "Snap-Winkel",
                {{15.0, "15°"}, {30.0, "30°"}, {45.0, "45°"}, {90.0, "90°"}});
    // A step of 10 gives zero decimals, so the stored speeds are whole numbers held as doubles.
    _add_slider(Settings::K_TURN_SPEED, "Smooth-Turn-Tempo", 60.0, 360.0, 10.0, "%.0f°/s");
    _add_option(Settings::K_STICK_SIDE, "Bewegungs-Stick",
                {{"left", "Linke Hand"}, {"right", "Rechte Hand"}});
    _add_option(Settings::K_MINIMAP_WRIST, "Minimap-Handgelenk", {{"left", "Links"}, {"right", "Rechts"}});
    _add_slider(Settings::K_SENSITIVITY, "Empfindlichkeit", 0.5, 2.0, 0.05);
    _add_slider(Settings::K_DEADZONE, "Stick-Totzone", 0.0, 0.5, 0.05);
    // A step of 0.1 stores one decimal, while the default format still shows two: 0.3 reads
    // "0.30".
    _add_slider(Settings::K_HAPTICS, "Haptik-Intensität", 0.0, 1.0, 0.1);
    _add_toggle(Settings::K_BODY_TRACKING, "Körper-Tracking (Ellbogen)");
    _add_hint("Meta-Körper-Tracking: Ellbogen folgen deinem echten Arm. Braucht die\n"
              "Berechtigung beim Start und in den Quest-Einstellungen\n"
              "Bewegungs-/Körper-Tracking = an. Aus = Ellbogen per Schätzung.",
              18.0);
}

void SettingsPanel::_build_graphics()
{
    // The refresh-rate label carries one soft hyphen (U+00AD), shown only where the line breaks.
    _add_option(Settings::K_REFRESH_RATE, "Bildwiederholrate",
                {{int64_t{72}, "72 Hz (Akkuscho\u00ADnend)"},
                 {int64_t{90}, "90 Hz (Standard)"},
                 {int64_t{120}, "120 Hz (flüssigst)"}});
    // The values written are sample counts, not entry positions: the third entry writes 4. They
    // are integers, unlike the doubles of the render scale, and must keep the type of the stored
    // value for the text match to work.
    _add_option(Settings::K_AA_MSAA, "Kantenglättung (MSAA)",
                {{int64_t{0}, "Aus"}, {int64_t{2}, "2× (leicht)"}, {int64_t{4}, "4× (empfohlen)"}});
    _add_option(Settings::K_RENDER_SCALE, "Render-Auflösung",
                {{1.0, "100% (Standard)"}, {1.25, "125% (schärfer, teurer)"}, {1.5, "150% (sehr teuer)"}});
    _add_option(Settings::K_FOVEATION, "Foveation (experimentell)",
                {{int64_t{0}, "Aus"}, {int64_t{1}, "Niedrig"}, {int64_t{2}, "Mittel"}, {int64_t{3}, "Hoch"}});
    _add_hint("Foveation spart Leistung an der Peripherie. Auf der Quest\n"
              "kann es aktuell Rendering-Fehler verursachen — nur einschalten,\n"
              "wenn das Bild sauber bleibt. Bei Problemen: wieder auf Aus.",
              18.0);
    _add_slider(Settings::K_BRIGHTNESS, "Helligkeit", 0.5, 1.5, 0.05);
    // The first word of each pair is what gets stored, so only the second may be reworded or
    // translated. A changed first word would no longer match a stored choice, and the menu would
    // show "Auto".
    _add_option(Settings::K_QUALITY, "Qualitäts-Preset",
                {{"auto", "Auto (nach Hz)"},
                 {"hoch", "Hoch"},
                 {"mittel", "Mittel"},
                 {"niedrig", "Niedrig (lange Akkulaufzeit)"}});
}

void SettingsPanel::_build_audio()
{
    _add_slider(Settings::K_MASTER, "Master-Lautstärke", 0.0, 1.0, 0.05);
    _add_slider(Settings::K_SFX, "SFX", 0.0, 1.0, 0.05);
    _add_slider(Settings::K_MUSIC, "Musik", 0.0, 1.0, 0.05);
    _add_slider(Settings::K_VOICE, "Voice (Spieler)", 0.0, 1.0, 0.05);
    _add_toggle(Settings::K_VOICE_ON, "Voice-Chat");
    _add_toggle(Settings::K_MIC_MUTE, "Mikrofon stumm (sofort)");
    _add_slider(Settings::K_MIC_VOLUME, "Mikrofon-Lautstärke", 0.0, 1.0, 0.05);
    if (Settings* service = settings.get())
    {
        const engine::Variant list = service->get_value(Settings::K_MUTE_LIST);
        // Null when the stored value is not an array, which then counts as 0 entries. It points
        // into `list`, so `list` has to stay alive while it is used.
        const engine::Array* entries = list.get_if<engine::Array>();
        auto* line = _content->create_child<engine::Label>(NODE_MUTE_LIST);
        line->set_text(engine::vformat("Stummgeschaltet (Moderation): %d",
                                       static_cast<int64_t>(entries != nullptr ? entries->size() : 0)));
        BrowserTheme::style_label(*line, BrowserTheme::TEXT, MUTE_LIST_FONT_SIZE);
    }
}

void SettingsPanel::_build_gameplay()
{
    _add_option(Settings::K_LANGUAGE, "Sprache", {{"de", "Deutsch"}, {"en", "English"}});
}

void SettingsPanel::_build_controls()
{
    _add_hint("Tasten-Belegung. Ändert sich sofort, gilt im Match.\nDoppelt belegte Tasten lösen beide "
              "Funktionen aus.",
              20.0);
    for (const ControlSlot& slot : ControlsMap::SLOTS)
    {
        Choices choices;
        // The list is filled again for each slot because _add_option consumes it. Every slot
        // offers all options, including those another slot already uses, as the hint above tells
        // the player.
        for (auto& [id, label] : ControlsMap::options())
        {
            choices.emplace_back(engine::Variant(id), label);
        }
        _add_option(ControlsMap::key_of(slot.slot), slot.label, std::move(choices));
    }
}

// Null until the panel has entered the tree for the first time.
engine::VBoxContainer* SettingsPanel::content() const
{
    return _content.get();
}

}  // namespace game
