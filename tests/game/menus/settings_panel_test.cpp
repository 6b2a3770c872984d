// Tests for the settings panel: what a fresh device shows, that building writes nothing, how each row kind
// reads and writes its key, the controls rows and a panel without the settings service.
#include "engine/audio/audio_server.h"
#include "engine/core/engine_context.h"
#include "engine/core/string_utils.h"
#include "engine/io/config_file.h"
#include "engine/io/file_access.h"
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/label.h"
#include "engine/ui/option_button.h"
#include "engine/ui/range.h"
#include "game/menus/settings_panel.h"
#include "game/player/controls_map.h"
#include "game/player/local_store.h"
#include "game/player/settings.h"
#include "tests/game/menus/menu_test_util.h"
#include "tests/support/package_dir.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace game::test {
namespace {

// Must match the names given in mount(): "Frame" and SettingsPanel::NODE_NAME. The other paths in
// these tests are built on it.
const std::string PANEL = "Frame/SettingsPanel";
const std::string CONTENT = PANEL + "/Column/Content";

// row_name turns the key into a node name, with an underscore for the slash.
// "gameplay/minimap_wrist" with the child "Option" gives
// Frame/SettingsPanel/Column/Content/gameplay_minimap_wrist/Option. Without a child the path ends
// at the row itself.
std::string row_path(std::string_view key, std::string_view child = "")
{
    std::string path = CONTENT + "/" + SettingsPanel::row_name(key);
    if (!child.empty())
    {
        path += "/" + std::string(child);
    }
    return path;
}

// Each test decides for itself whether to call add_settings(), and does so before mount(), since
// one test needs a panel that finds no settings service.
class SettingsPanelTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // LocalStore keeps state in the class, which outlives its objects. It is cleared before
        // and after each test so that nothing carries over to the next one.
        LocalStore::reset_class_state();
        // Points the user data at a temporary folder before a test can add the settings service,
        // so the file it writes lands there.
        context->paths.set_user_data_dir(dir.path());
        context->paths.set_package_dir(engine::test::test_package_dir());
        ui.tree().set_context(context);
    }
    void TearDown() override { LocalStore::reset_class_state(); }

    Settings* add_settings()
    {
        // The tree owns the service. The member is a plain pointer for the tests and goes stale
        // once the service is removed from the tree.
        settings = static_cast<Settings*>(ui.tree().add_service(std::make_unique<Settings>()));
        return settings;
    }
    /// The wrist menu's frame: a head row with the title and "Zurück" (60 px), the page below.
    SettingsPanel* mount()
    {
        auto* frame = ui.add<engine::VBoxContainer>("Frame");
        frame->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
        auto* head = frame->create_child<engine::HBoxContainer>("TitleRow");
        head->create_child<engine::Button>("Back")->set_custom_minimum_size({200.0, 60.0});
        head->create_child<engine::Label>("Title")->set_text("Einstellungen");
        panel = frame->create_child<SettingsPanel>(SettingsPanel::NODE_NAME);
        // Lets the panel take the height left under the head row, as the wrist page would, so that
        // clicks and size checks meet realistic positions.
        panel->set_v_size_flags(engine::size_flags::EXPAND_FILL);
        // Positions exist only after a layout pass, and the tests click right after mounting.
        ui.layout();
        return panel;
    }
    void open(std::string_view category)
    {
        // ASSERT_TRUE leaves just this helper when the click fails. The calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(ui.click(PANEL + "/Column/Categories/Cat_" + std::string(category)));
    }

    // Looked up by path on each call and not kept, because opening a category replaces the rows
    // and would leave an older pointer dangling.
    engine::OptionButton* option(std::string_view key)
    {
        return ui.get<engine::OptionButton>(row_path(key, "Option"));
    }
    engine::HSlider* slider(std::string_view key) { return ui.get<engine::HSlider>(row_path(key, "Slider")); }
    std::string value_text(std::string_view key)
    {
        auto* label = ui.get<engine::Label>(row_path(key, "Value"));
        return label != nullptr ? label->text() : "<none>";
    }
    engine::CheckButton* toggle(std::string_view key)
    {
        return ui.get<engine::CheckButton>(row_path(key, "Toggle"));
    }
    std::string shown(std::string_view key)
    {
        engine::OptionButton* o = option(key);
        return o != nullptr && o->selected() >= 0 ? o->item_text(o->selected()) : "<none>";
    }
    /// Opens the key's menu and picks the entry with this text, as the pointer does.
    void choose(std::string_view key, const std::string& text)
    {
        // The popup's entries can be clicked only while the menu is open, so this click comes
        // before the search for the text.
        ASSERT_TRUE(ui.click(row_path(key, "Option")));
        engine::OptionButton* o = option(key);
        ASSERT_NE(o->popup(), nullptr);
        for (int i = 0; i < o->item_count(); ++i)
        {
            if (o->item_text(i) == text)
            {
                ui.click_at(o->popup()->item_rect(i).get_center());
                // Leaves the helper at the first match. Reaching the end of the loop means that no
                // entry has this text, which fails the test.
                return;
            }
        }
        FAIL() << "no entry " << text;
    }
    [[nodiscard]] std::string file_text() const
    {
        // Reads the file from disk each time, and "<missing>" tells an absent file from an empty
        // one. It uses the settings pointer, so it must not be called in a test that skipped
        // add_settings().
        const engine::ReadResult read = engine::read_file(settings->store_path());
        return read.ok ? read.data : std::string("<missing>");
    }
    /// Every row name of the shown category in order (discarded ones left out).
    std::vector<std::string> rows()
    {
        std::vector<std::string> names;
        engine::VBoxContainer* content = panel->content();
        for (int i = 0; i < content->get_child_count(); ++i)
        {
            // After a change of category the old rows can still be children, waiting to be
            // deleted. Counting them would mix the names of two categories.
            if (!content->get_child(i)->is_queued_for_deletion())
            {
                names.push_back(content->get_child(i)->name());
            }
        }
        return names;
    }
    /// Keeps the page's picture when VT_RENDER_TEST_DIR names a folder.
    void keep_picture(const std::string& name)
    {
        if (const char* folder = std::getenv("VT_RENDER_TEST_DIR"))
        {
            ui.save_screenshot(std::string(folder) + "/" + name + ".png");
        }
    }

    // Members are destroyed in reverse order, so the harness with its tree goes first, then the
    // context, and the folder last. Nothing in the tree outlives the directory it writes to.
    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::UiHarness ui;
    // Stays null until add_settings() runs. The test that writes nothing relies on this to tell
    // its first pass from its second.
    Settings* settings = nullptr;
    SettingsPanel* panel = nullptr;
};

TEST_F(SettingsPanelTest, AFreshDeviceShowsTheDefaultsInEveryCategory)
{
    add_settings();
    mount();
    EXPECT_EQ(panel->current_category(), "comfort");
    // Row names follow the key and not the category: two gameplay rows stand here under comfort,
    // and the gameplay category is left with the language alone. The comparison also fixes the
    // order.
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "Hint_1", "comfort_turn_style", "comfort_snap_angle", "comfort_turn_speed",
                          "comfort_stick_side", "gameplay_minimap_wrist", "comfort_sensitivity",
                          "comfort_deadzone", "comfort_haptics", "gameplay_body_tracking", "Hint_2"}));
    EXPECT_EQ(shown(Settings::K_SNAP_ANGLE), "30°");
    EXPECT_EQ(shown(Settings::K_TURN_STYLE), "Snap-Drehung (Ruck)");
    EXPECT_EQ(shown(Settings::K_MINIMAP_WRIST), "Links");
    EXPECT_DOUBLE_EQ(slider(Settings::K_TURN_SPEED)->value(), 180.0);
    EXPECT_EQ(value_text(Settings::K_TURN_SPEED), "180°/s");
    EXPECT_EQ(value_text(Settings::K_DEADZONE), "0.25");
    EXPECT_TRUE(toggle(Settings::K_BODY_TRACKING)->is_pressed());
    keep_picture("settings_comfort");

    open("graphics");
    EXPECT_EQ(panel->current_category(), "graphics");
    EXPECT_EQ(shown(Settings::K_RENDER_SCALE), "150% (sehr teuer)");
    EXPECT_EQ(shown(Settings::K_REFRESH_RATE), "72 Hz (Akkuscho\u00ADnend)");
    EXPECT_EQ(shown(Settings::K_AA_MSAA), "4× (empfohlen)");
    EXPECT_EQ(shown(Settings::K_FOVEATION), "Aus");
    EXPECT_EQ(shown(Settings::K_QUALITY), "Auto (nach Hz)");
    EXPECT_EQ(value_text(Settings::K_BRIGHTNESS), "1.00");
    // The soft hyphen is one character, and it shows nothing where the line does not break.
    const std::string refresh = shown(Settings::K_REFRESH_RATE);
    // First and last position agree for one soft hyphen, but also for none. The length check after
    // it settles the matter: the visible text has 20 characters, so 21 means that exactly one was
    // added.
    EXPECT_EQ(refresh.find("\xC2\xAD"), refresh.rfind("\xC2\xAD"));
    EXPECT_EQ(engine::utf8_length(refresh), std::string_view("72 Hz (Akkuschonend)").size() + 1);
    for (const auto& [id, text] : SettingsPanel::CATEGORIES)
    {
        (void)text;
        // The shown category's button is opaque and the others are dimmed to 0.55, so the
        // highlight is checked on all buttons at once.
        EXPECT_DOUBLE_EQ(panel->category_button(id)->modulate().a, id == "graphics" ? 1.0 : 0.55) << id;
    }
    keep_picture("settings_graphics");

    open("audio");
    for (std::string_view key :
         {Settings::K_MASTER, Settings::K_SFX, Settings::K_VOICE, Settings::K_MIC_VOLUME})
    {
        EXPECT_EQ(value_text(key), "1.00") << key;
    }
    EXPECT_EQ(value_text(Settings::K_MUSIC), "0.80");
    EXPECT_TRUE(toggle(Settings::K_VOICE_ON)->is_pressed());
    EXPECT_FALSE(toggle(Settings::K_MIC_MUTE)->is_pressed());
    EXPECT_EQ(ui.get<engine::Label>(CONTENT + "/MuteList")->text(), "Stummgeschaltet (Moderation): 0");
    keep_picture("settings_audio");

    open("gameplay");
    EXPECT_EQ(rows(), std::vector<std::string>{"gameplay_language"});
    EXPECT_EQ(shown(Settings::K_LANGUAGE), "Deutsch");

    open("controls");
    EXPECT_EQ(rows(), (std::vector<std::string>{"Hint_1", "controls_scoreboard", "controls_sprint",
                                                "controls_eject"}));
    // Walks the slot table itself, so a slot added there is checked here as well. Each menu must
    // offer all the options in the table's order, since the entries are compared by index.
    for (const ControlSlot& slot : ControlsMap::SLOTS)
    {
        SCOPED_TRACE(std::string(slot.slot));
        EXPECT_EQ(ui.get<engine::Label>(row_path(slot.key, "Label"))->text(), slot.label);
        engine::OptionButton* o = option(slot.key);
        const auto options = ControlsMap::options();
        ASSERT_EQ(o->item_count(), static_cast<int>(options.size()));
        for (size_t i = 0; i < options.size(); ++i)
        {
            EXPECT_EQ(o->item_text(static_cast<int>(i)), options[i].second);
        }
    }
    EXPECT_EQ(shown(Settings::K_CTRL_SCOREBOARD), "Rechter Stick-Klick");
    EXPECT_EQ(shown(Settings::K_CTRL_SPRINT), "Linker Stick-Klick");
    EXPECT_EQ(shown(Settings::K_CTRL_EJECT), "B (rechts)");
    keep_picture("settings_controls");
}

TEST_F(SettingsPanelTest, OpeningEveryCategoryWritesNothing)
{
    for (const bool with_file : {false, true})
    {
        SCOPED_TRACE(with_file ? "with_a_file" : "fresh_device");
        // Called by hand because both passes share one test and GoogleTest calls it only at the
        // end. It clears the class state left by the previous pass.
        TearDown();
        // A new folder for each pass, so the file check below starts from a folder that no earlier
        // pass has written to.
        engine::test::TempDir case_dir;
        context->paths.set_user_data_dir(case_dir.path());
        if (settings != nullptr)
        {
            // remove_child hands back the ownership, and reset() destroys the old service on the
            // spot, before a new one with the new folder takes its place.
            ui.tree().root()->remove_child(settings).reset();
        }
        add_settings();
        if (with_file)
        {
            // Neither value matches a menu entry: there is none for 100 Hz, and a whole 30 does
            // not equal the real 30.0 of the angles. The menus therefore show something other than
            // what is stored, which is where a write during building would come to light.
            settings->set_value(Settings::K_REFRESH_RATE, int64_t{100});
            settings->set_value(Settings::K_SNAP_ANGLE, int64_t{30});
        }
        const std::string before = file_text();
        // Confirms the starting point: adding the service alone creates no file, and setting a
        // value does.
        EXPECT_EQ(before == "<missing>", !with_file);
        // Starts to listen after the values above were set, so whatever it counts comes from
        // building the panel.
        engine::test::SignalRecorder<const std::string&, const engine::Variant&> changes(
            settings->setting_changed);
        // In the second pass the frame of the first is still there. It has to go, so that mount()
        // builds a panel for the new service under the same path.
        if (engine::Control* frame = ui.control("Frame"))
        {
            ui.viewport()->remove_child(frame).reset();
        }
        mount();
        for (const auto& [id, text] : SettingsPanel::CATEGORIES)
        {
            (void)text;
            open(id);
            // One frame lets deferred work run, such as deleting the old rows, so that a late
            // write would be caught too.
            ui.harness().step_frames(1);
        }
        open("comfort");
        EXPECT_EQ(changes.count(), 0u);
        EXPECT_EQ(file_text(), before);
    }
}

TEST_F(SettingsPanelTest, OptionMenusMatchTheStoredValueByItsTextForm)
{
    // Each case stores a value, opens the category and names the entry the menu must show. A value
    // that matches no entry shows the first one.
    struct Case
    {
        const char* name;
        std::string_view key;
        engine::Variant stored;
        const char* category;
        std::string expected;
    };
    // The number's type matters. A stored 120.0 ends at the first entry, 72 Hz, because the rates
    // are whole numbers, and a whole 30 shows 15° because the angles are real. The real 45.0 does
    // find 45°.
    const std::vector<Case> cases = {
        {"unknown_rate_shows_the_first", Settings::K_REFRESH_RATE, int64_t{100}, "graphics",
         "72 Hz (Akkuscho\u00ADnend)"},
        {"a_rate_of_ninety", Settings::K_REFRESH_RATE, int64_t{90}, "graphics", "90 Hz (Standard)"},
        {"a_real_rate_matches_no_whole_one", Settings::K_REFRESH_RATE, 120.0, "graphics",
         "72 Hz (Akkuscho\u00ADnend)"},
        {"a_whole_thirty_matches_no_real_one", Settings::K_SNAP_ANGLE, int64_t{30}, "comfort", "15°"},
        {"a_real_fortyfive", Settings::K_SNAP_ANGLE, 45.0, "comfort", "45°"},
        {"a_scale", Settings::K_RENDER_SCALE, 1.25, "graphics", "125% (schärfer, teurer)"},
        {"a_preset", Settings::K_QUALITY, "niedrig", "graphics", "Niedrig (lange Akkulaufzeit)"},
        {"right_wrist", Settings::K_MINIMAP_WRIST, "right", "comfort", "Rechts"},
        {"an_unknown_button", Settings::K_CTRL_EJECT, "r_z", "controls", "Linker Stick-Klick"},
        {"a_known_button", Settings::K_CTRL_EJECT, "l_y", "controls", "Y (links)"},
        {"english", Settings::K_LANGUAGE, "en", "gameplay", "English"},
    };
    add_settings();
    mount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Stored before the category opens, because the menu picks its entry when the row is
        // built.
        settings->set_value(c.key, c.stored);
        // Read after the value was set, so any difference found later was caused by opening the
        // category.
        const std::string before = file_text();
        open(c.category);
        EXPECT_EQ(shown(c.key), c.expected);
        // The menu may show a fallback, but the stored value has to survive. An unknown 100 Hz
        // stays 100 until the player picks something.
        EXPECT_EQ(settings->get_value(c.key), c.stored);
        EXPECT_EQ(file_text(), before);
        // None of the cases lives in the audio category, so going there makes the next open a real
        // change that builds the rows again.
        open("audio");
    }
}

TEST_F(SettingsPanelTest, SlidersStartHeldInTheirRangeAndStepsAndWriteOnChange)
{
    struct Case
    {
        const char* name;
        std::string_view key;
        engine::Variant stored;
        const char* category;
        double shown_value;
        std::string text;
    };
    // Values are held in the range and then moved to the nearest step: 1000 stops at 360, 183
    // becomes 180 and 1.37 becomes 1.35. A text that is no number shows 1.00.
    const std::vector<Case> cases = {
        {"above_the_range", Settings::K_TURN_SPEED, 1000.0, "comfort", 360.0, "360°/s"},
        {"between_steps", Settings::K_TURN_SPEED, int64_t{183}, "comfort", 180.0, "180°/s"},
        {"below_the_range", Settings::K_SENSITIVITY, 0.1, "comfort", 0.5, "0.50"},
        {"a_text", Settings::K_HAPTICS, "viel", "comfort", 1.0, "1.00"},
        {"brightness", Settings::K_BRIGHTNESS, 1.37, "graphics", 1.35, "1.35"},
    };
    add_settings();
    mount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings->set_value(c.key, c.stored);
        open(c.category);
        EXPECT_NEAR(slider(c.key)->value(), c.shown_value, 1e-9);
        EXPECT_EQ(value_text(c.key), c.text);
        // The correction affects the display alone. The setting keeps 1000 or 183 until the slider
        // is moved.
        EXPECT_EQ(settings->get_value(c.key), c.stored);
        open("audio");
    }

    // A change writes the value on its step, exactly as the text shows it.
    open("comfort");
    // Compared exactly, without a tolerance, so a value with a rounding rest from adding up steps
    // of 0.05 would fail here.
    slider(Settings::K_SENSITIVITY)->set_value(1.15);
    EXPECT_EQ(settings->get_value(Settings::K_SENSITIVITY), engine::Variant(1.15));
    EXPECT_EQ(value_text(Settings::K_SENSITIVITY), "1.15");
    // Falls between two steps and goes to the nearer one, 250. It is that value which gets
    // written, not the 247 that was passed in.
    slider(Settings::K_TURN_SPEED)->set_value(247.0);
    EXPECT_EQ(settings->get_value(Settings::K_TURN_SPEED), engine::Variant(250.0));
    EXPECT_EQ(value_text(Settings::K_TURN_SPEED), "250°/s");
}

TEST_F(SettingsPanelTest, TheMasterSliderAtHalfIsWrittenAppliedAndShownByASecondPanel)
{
    add_settings();
    mount();
    open("audio");
    engine::test::SignalRecorder<const std::string&, const engine::Variant&> changes(
        settings->setting_changed);
    // The laser's click at the track's middle.
    ASSERT_TRUE(ui.click(row_path(Settings::K_MASTER, "Slider")));
    EXPECT_EQ(settings->get_value(Settings::K_MASTER), engine::Variant(0.5));
    // One click must lead to one write. A second signal would mean that the slider's update came
    // back as another change.
    ASSERT_EQ(changes.count(), 1u);
    EXPECT_EQ(std::get<0>(changes.last()), "audio/master");
    EXPECT_EQ(value_text(Settings::K_MASTER), "0.50");
    engine::AudioServer& audio = engine::AudioServer::of(ui.tree());
    // Half the linear volume is 20 · log10(0.5), about -6.02 dB, so the bus has to get decibels
    // and not the slider's 0.5.
    EXPECT_NEAR(audio.get_bus_volume_db(audio.get_bus_index("Master")), 20.0 * std::log10(0.5), 1e-6);
    engine::ConfigFile saved;
    // Loaded through a separate ConfigFile, so the value is known to be on disk and not just in
    // the service's memory.
    ASSERT_TRUE(saved.load(settings->store_path()).ok);
    EXPECT_EQ(saved.get_value("settings", "audio/master"), engine::Variant(0.5));

    // Destroys the first panel while the service lives on. The second panel can therefore take the
    // 0.5 only from the settings.
    ui.viewport()->remove_child(ui.control("Frame")).reset();
    mount();
    open("audio");
    EXPECT_DOUBLE_EQ(slider(Settings::K_MASTER)->value(), 0.5);
    EXPECT_EQ(value_text(Settings::K_MASTER), "0.50");
}

TEST_F(SettingsPanelTest, TheMuteToggleGoesThroughSetMicMuted)
{
    add_settings();
    mount();
    open("audio");
    // voice_mute_changed sets the mute switch apart from a plain write: each click must emit it
    // once with the new state, and the stored key must follow.
    engine::test::SignalRecorder<bool> mutes(settings->voice_mute_changed);
    ASSERT_TRUE(ui.click(row_path(Settings::K_MIC_MUTE, "Toggle")));
    ASSERT_EQ(mutes.count(), 1u);
    EXPECT_TRUE(std::get<0>(mutes.last()));
    EXPECT_TRUE(settings->is_mic_muted());
    EXPECT_EQ(settings->get_value(Settings::K_MIC_MUTE), engine::Variant(true));
    ASSERT_TRUE(ui.click(row_path(Settings::K_MIC_MUTE, "Toggle")));
    ASSERT_EQ(mutes.count(), 2u);
    EXPECT_FALSE(std::get<0>(mutes.last()));
    EXPECT_FALSE(settings->is_mic_muted());

    // Other toggles are plain writes, without the mute signal.
    ASSERT_TRUE(ui.click(row_path(Settings::K_VOICE_ON, "Toggle")));
    EXPECT_EQ(settings->get_value(Settings::K_VOICE_ON), engine::Variant(false));
    EXPECT_EQ(mutes.count(), 2u);
}

TEST_F(SettingsPanelTest, ChoosingAnEntryWritesItsValue)
{
    add_settings();
    mount();
    engine::test::SignalRecorder<const std::string&, const engine::Variant&> changes(
        settings->setting_changed);
    // Needs no open() first, since the panel starts on comfort and both menus used here are in it.
    choose(Settings::K_MINIMAP_WRIST, "Rechts");
    // What is stored is the entry's value "right" and not the text on the menu. The type counts as
    // well: the angle below is written as the real 45.0 and the refresh rate as the whole number
    // 90, which the matching on the next build depends on.
    EXPECT_EQ(settings->get_value(Settings::K_MINIMAP_WRIST), engine::Variant("right"));
    ASSERT_EQ(changes.count(), 1u);
    EXPECT_EQ(std::get<0>(changes.last()), "gameplay/minimap_wrist");
    choose(Settings::K_SNAP_ANGLE, "45°");
    EXPECT_EQ(settings->get_value(Settings::K_SNAP_ANGLE), engine::Variant(45.0));

    open("graphics");
    choose(Settings::K_REFRESH_RATE, "90 Hz (Standard)");
    EXPECT_EQ(settings->get_value(Settings::K_REFRESH_RATE), engine::Variant(int64_t{90}));

    open("audio");
    ASSERT_TRUE(ui.click(row_path(Settings::K_VOICE_ON, "Toggle")));
    EXPECT_EQ(settings->get_value(Settings::K_VOICE_ON), engine::Variant(false));
    open("gameplay");
    choose(Settings::K_LANGUAGE, "English");
    EXPECT_EQ(settings->get_value(Settings::K_LANGUAGE), engine::Variant("en"));

    // One button may serve two slots.
    open("controls");
    // This button already belongs to the scoreboard by default. Choosing it for sprint must
    // neither be refused nor take it away from the other slot, and ControlsMap has to report it
    // for both.
    choose(Settings::K_CTRL_SPRINT, "Rechter Stick-Klick");
    EXPECT_EQ(settings->get_value(Settings::K_CTRL_SPRINT), engine::Variant("r_stick"));
    EXPECT_EQ(settings->get_value(Settings::K_CTRL_SCOREBOARD), engine::Variant("r_stick"));
    EXPECT_EQ(ControlsMap::binding(settings, ControlsMap::SLOT_SPRINT), "r_stick");
    EXPECT_EQ(ControlsMap::binding(settings, ControlsMap::SLOT_SCOREBOARD), "r_stick");
    EXPECT_EQ(shown(Settings::K_CTRL_SPRINT), "Rechter Stick-Klick");
}

TEST_F(SettingsPanelTest, TheMuteListLineCountsTheModeratedPlayers)
{
    add_settings();
    // Muted before the audio category is opened, because the line takes its count when it is
    // built.
    settings->set_user_muted("peer_a", true);
    settings->set_user_muted("peer_b", true);
    mount();
    open("audio");
    EXPECT_EQ(ui.get<engine::Label>(CONTENT + "/MuteList")->text(), "Stummgeschaltet (Moderation): 2");
}

TEST_F(SettingsPanelTest, WithoutSettingsEveryCategoryBuildsAndChangesGoNowhere)
{
    // There is no add_settings() call, so the panel finds no service and its settings handle stays
    // null.
    mount();
    EXPECT_EQ(panel->settings.get(), nullptr);
    // Without stored values a menu shows its first entry and not the setting's default: 15° here,
    // where a fresh device with the service shows 30°. The render scale likewise shows 100%
    // instead of 150%.
    EXPECT_EQ(shown(Settings::K_SNAP_ANGLE), "15°");
    EXPECT_EQ(shown(Settings::K_TURN_STYLE), "Snap-Drehung (Ruck)");
    // The missing value counts as 0. The slider holds it at its lower end of 60, while the text
    // shows the unheld "0°/s". The sensitivity does the same with 0.5 and "0.00".
    EXPECT_DOUBLE_EQ(slider(Settings::K_TURN_SPEED)->value(), 60.0);
    EXPECT_EQ(value_text(Settings::K_TURN_SPEED), "0°/s");
    EXPECT_DOUBLE_EQ(slider(Settings::K_SENSITIVITY)->value(), 0.5);
    EXPECT_EQ(value_text(Settings::K_SENSITIVITY), "0.00");
    EXPECT_FALSE(toggle(Settings::K_BODY_TRACKING)->is_pressed());
    // The control itself still reacts to the player, although there is nothing to write to.
    choose(Settings::K_MINIMAP_WRIST, "Rechts");
    EXPECT_EQ(shown(Settings::K_MINIMAP_WRIST), "Rechts");

    open("graphics");
    EXPECT_EQ(shown(Settings::K_RENDER_SCALE), "100% (Standard)");
    open("audio");
    // The count of muted players comes from the service, so the line is left out without it. The
    // switches and sliders of the category are built all the same.
    EXPECT_EQ(ui.control(CONTENT + "/MuteList"), nullptr);
    EXPECT_NE(toggle(Settings::K_MIC_MUTE), nullptr);
    ASSERT_TRUE(ui.click(row_path(Settings::K_MIC_MUTE, "Toggle")));
    ASSERT_TRUE(ui.click(row_path(Settings::K_MASTER, "Slider")));
    EXPECT_EQ(value_text(Settings::K_MASTER), "0.50");
    open("gameplay");
    EXPECT_EQ(shown(Settings::K_LANGUAGE), "Deutsch");
    open("controls");
    EXPECT_EQ(shown(Settings::K_CTRL_EJECT), "Linker Stick-Klick");
    EXPECT_FALSE(engine::file_exists(dir.path() + "/settings_unknown.cfg"));
}

TEST_F(SettingsPanelTest, EveryCategoryFitsTheWristPage)
{
    add_settings();
    mount();
    for (const auto& [id, text] : SettingsPanel::CATEGORIES)
    {
        SCOPED_TRACE(std::string(id));
        open(id);
        // Lets the rows of the previous category go before measuring, so that they do not take
        // part in the layout.
        ui.harness().step_frames(1);
        ui.layout();
        EXPECT_EQ(overflow_below(panel), std::vector<std::string>{});
        // A lower bound on the page's size. Without it the overflow check could pass for a panel
        // that does not have the room of the wrist page.
        EXPECT_GE(panel->size().x, 1000.0);
        EXPECT_GE(panel->size().y, 620.0);
    }
}

}  // namespace
}  // namespace game::test
