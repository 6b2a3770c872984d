// Tests for the controls map: slot and button tables, matching and bindings read from Settings.
#include "game/player/controls_map.h"

#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "game/player/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace game {
namespace {

TEST(ControlsMapTest, SlotsHaveTheirKeysAndDefaults)
{
    struct Case
    {
        const char* slot;
        const char* key;
        const char* default_button;
    };
    const Case cases[] = {
        {"scoreboard", "controls/scoreboard", "r_stick"},
        {"sprint", "controls/sprint", "l_stick"},
        {"eject", "controls/eject", "r_b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(ControlsMap::key_of(c.slot), c.key);
        EXPECT_EQ(ControlsMap::default_of(c.slot), c.default_button);
        EXPECT_EQ(ControlsMap::binding(nullptr, c.slot), c.default_button);
        // The settings' own default agrees with the slot's.
        EXPECT_EQ(Settings::DEFAULTS.get(c.key), engine::Variant(c.default_button));
    }
    ASSERT_EQ(ControlsMap::SLOTS.size(), 3u);
    EXPECT_EQ(ControlsMap::SLOTS[0].label, "Scoreboard (halten)");
    EXPECT_EQ(ControlsMap::SLOTS[1].label, "Sprint (halten)");
    EXPECT_EQ(ControlsMap::SLOTS[2].label, "Magazin auswerfen");
}

TEST(ControlsMapTest, OptionsListEveryButtonInOrder)
{
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"l_stick", "Linker Stick-Klick"},
        {"r_stick", "Rechter Stick-Klick"},
        {"l_x", "X (links)"},
        {"l_y", "Y (links)"},
        {"r_a", "A (rechts)"},
        {"r_b", "B (rechts)"},
        {"none", "Nicht belegt"},
    };
    EXPECT_EQ(ControlsMap::options(), expected);
}

TEST(ControlsMapTest, ButtonsMapToTrackerAndAction)
{
    struct Case
    {
        const char* id;
        const char* tracker;
        const char* action;
    };
    const Case cases[] = {
        {"l_stick", "left_hand", "primary_click"},
        {"r_stick", "right_hand", "primary_click"},
        {"l_x", "left_hand", "ax_button"},
        {"l_y", "left_hand", "by_button"},
        {"r_a", "right_hand", "ax_button"},
        {"r_b", "right_hand", "by_button"},
        {"none", "", ""},
        {"x_unknown", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ControlsMap::tracker_of(c.id), c.tracker);
        EXPECT_EQ(ControlsMap::action_of(c.id), c.action);
    }
}

TEST(ControlsMapTest, MatchesOnlyItsOwnControllerAndAction)
{
    struct Case
    {
        const char* id;
        const char* tracker;
        const char* action;
        bool matches;
    };
    const Case cases[] = {
        {"r_stick", "right_hand", "primary_click", true},
        {"r_stick", "left_hand", "primary_click", false},
        {"l_stick", "left_hand", "primary_click", true},
        {"r_b", "right_hand", "by_button", true},
        {"r_b", "right_hand", "ax_button", false},
        {"l_x", "left_hand", "ax_button", true},
        {"none", "", "", false},
        {"none", "right_hand", "by_button", false},
        {"bogus", "", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " " + c.tracker + " " + c.action);
        EXPECT_EQ(ControlsMap::matches(c.id, c.tracker, c.action), c.matches);
    }
}

TEST(ControlsMapTest, BindingReadsSettingsOnEveryCall)
{
    engine::test::TempDir dir;
    auto context = std::make_shared<engine::EngineContext>();
    context->paths.set_user_data_dir(dir.path());
    engine::test::TreeHarness harness;
    harness.tree().set_context(context);
    auto* settings = static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    EXPECT_EQ(ControlsMap::binding(settings, "eject"), "r_b");

    struct Case
    {
        const char* name;
        engine::Variant value;
        const char* expected;
    };
    const Case cases[] = {
        {"valid", "l_y", "l_y"},  {"none", "none", "none"}, {"unknown_id", "r_z", "r_b"},
        {"not_a_text", 5, "r_b"}, {"empty", "", "r_b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings->set_value(Settings::K_CTRL_EJECT, c.value, false);
        EXPECT_EQ(ControlsMap::binding(settings, "eject"), c.expected);
    }
    // A node that is not the settings service counts as no settings.
    EXPECT_EQ(ControlsMap::binding(harness.root(), "eject"), "r_b");

    // Unbound eject: the right B button ejects nothing.
    settings->set_value(Settings::K_CTRL_EJECT, "none", false);
    const std::string_view id = ControlsMap::binding(settings, "eject");
    EXPECT_FALSE(ControlsMap::matches(id, "right_hand", "by_button"));
    EXPECT_EQ(ControlsMap::tracker_of(id), "");
}

}  // namespace
}  // namespace game
