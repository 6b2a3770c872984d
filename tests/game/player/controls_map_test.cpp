// Tests for the controls map: slot and button tables, matching and bindings read from Settings.
#include "game/player/controls_map.h"

#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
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

// The static ControlsMap lookups are checked from the outside in: slot to settings key and default
// button, button id to controller and action, then matching an event and polling a held button.
// The first tests need nothing but the tables. The binding test adds a Settings service to a tree,
// and the polling test builds a simulated headset with two controllers. A changed slot, id or
// label has to be changed in the expected tables here as well.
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
        // Without settings the slot still has a button, its default, so callers can ask before the
        // service exists.
        EXPECT_EQ(ControlsMap::binding(nullptr, c.slot), c.default_button);
        // The settings' own default agrees with the slot's.
        EXPECT_EQ(Settings::DEFAULTS.get(c.key), engine::Variant(c.default_button));
    }
    // An ASSERT, because the lines below index up to element 2 and must not run on a shorter
    // table. The indices also fix the order of the slots.
    ASSERT_EQ(ControlsMap::SLOTS.size(), 3u);
    EXPECT_EQ(ControlsMap::SLOTS[0].label, "Scoreboard (halten)");
    EXPECT_EQ(ControlsMap::SLOTS[1].label, "Sprint (halten)");
    EXPECT_EQ(ControlsMap::SLOTS[2].label, "Magazin auswerfen");
}

TEST(ControlsMapTest, OptionsListEveryButtonInOrder)
{
    // The vectors are compared element by element, so moving an entry fails the test just as
    // renaming one does; "none" has to stay last.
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
    // Both hands use the same action names, so an action alone does not identify a button: "l_x"
    // and "r_a" are both ax_button and differ only in the tracker. An unknown id gives the same
    // result as "none".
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
    // The "none" and "bogus" rows pass in the very tracker and action that the lookups return for
    // those ids. A plain comparison of both parts would report a match there, so matches has to
    // refuse an id without a button first.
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
    // The user data folder is redirected before the Settings service joins the tree, so what the
    // service looks up there comes from the temporary folder and not from the machine's own
    // settings.
    context->paths.set_user_data_dir(dir.path());
    engine::test::TreeHarness harness;
    harness.tree().set_context(context);
    // The tree takes over ownership of the service; the pointer is only borrowed and stays usable
    // as long as the harness lives.
    auto* settings = static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    EXPECT_EQ(ControlsMap::binding(settings, "eject"), "r_b");

    struct Case
    {
        const char* name;
        engine::Variant value;
        const char* expected;
    };
    // Two kinds of result are told apart: "none" is a valid choice and is kept, while an unknown
    // id, a number or a blank text falls back to the slot's default, "r_b".
    const Case cases[] = {
        {"valid", "l_y", "l_y"},  {"none", "none", "none"}, {"unknown_id", "r_z", "r_b"},
        {"not_a_text", 5, "r_b"}, {"empty", "", "r_b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One key is overwritten from row to row and read back straight away, so a binding cached
        // from an earlier call would fail from the first row on.
        settings->set_value(Settings::K_CTRL_EJECT, c.value, false);
        EXPECT_EQ(ControlsMap::binding(settings, "eject"), c.expected);
    }
    // A node that is not the settings service counts as no settings.
    EXPECT_EQ(ControlsMap::binding(harness.root(), "eject"), "r_b");

    // Unbound eject: the right B button ejects nothing.
    settings->set_value(Settings::K_CTRL_EJECT, "none", false);
    const std::string_view id = ControlsMap::binding(settings, "eject");
    // This pair is what the default "r_b" would match, so a match here would mean that the
    // fallback had overridden the player's choice to leave the slot unbound.
    EXPECT_FALSE(ControlsMap::matches(id, "right_hand", "by_button"));
    EXPECT_EQ(ControlsMap::tracker_of(id), "");
}

TEST(ControlsMapTest, IsDownPollsTheBoundButtonOnItsController)
{
    engine::test::TreeHarness harness;
    // The XR server owns the interface after the move; the cast pointer is kept to steer the
    // simulated hardware.
    auto* sim = static_cast<engine::SimulatedXRInterface*>(
        engine::XRServer::of(harness.tree()).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
    sim->initialize();
    auto* origin = harness.root()->create_child<engine::XROrigin3D>("XROrigin3D");
    auto* left = origin->create_child<engine::XRController3D>("LeftHand", "left_hand");
    auto* right = origin->create_child<engine::XRController3D>("RightHand", "right_hand");
    sim->set_controller_connected("left_hand", true);
    sim->set_controller_connected("right_hand", true);
    // Just two buttons are held, the left stick click and the right B button, so among the rows
    // below only "l_stick" and "r_b" can be down.
    sim->set_button("left_hand", "primary_click", true);
    sim->set_button("right_hand", "by_button", true);
    // A frame runs between changing the simulated buttons and polling the controller nodes, here
    // and again after the release below.
    harness.step_frames(1);

    struct Case
    {
        const char* id;
        bool with_left;
        bool with_right;
        bool down;
    };
    // The "r_stick" row shares its action name with the held left stick and must still be up,
    // since the hand counts too. A missing controller reads as not pressed: "r_b" is down with
    // both nodes and up once the right one is null, although the button is still held.
    const Case cases[] = {
        {"l_stick", true, true, true}, {"r_b", true, true, true},    {"r_stick", true, true, false},
        {"l_x", true, true, false},    {"r_b", true, false, false},  {"l_stick", false, true, false},
        {"none", true, true, false},   {"bogus", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + (c.with_left ? " L" : "") + (c.with_right ? " R" : ""));
        EXPECT_EQ(ControlsMap::is_down(c.id, c.with_left ? left : nullptr, c.with_right ? right : nullptr),
                  c.down);
    }

    // Releasing the button has to show on the next poll, so is_down reports the current state and
    // does not latch a press.
    sim->set_button("right_hand", "by_button", false);
    harness.step_frames(1);
    EXPECT_FALSE(ControlsMap::is_down("r_b", left, right));
}

}  // namespace
}  // namespace game
