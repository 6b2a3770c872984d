// The wrist menu's pages by context, its registered pages, voice and leave buttons, the menu pointer's laser
// pushing real events into the page, and closing handlers (and those of a join adopted from a closing world
// panel or a cleared page) that free the panel, the page root, the menu or the hub.
#include "engine/physics/area.h"
#include "engine/physics/collision_object.h"
#include "engine/scene/camera_3d.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/hub/hint_plaque.h"
#include "game/hub/hub_parts.h"
#include "game/hub/loadout_menu.h"
#include "game/hub/menu_pointer.h"
#include "game/hub/wrist_menu.h"
#include "game/net/client_version.h"
#include "game/net/join_service.h"
#include "tests/game/hub/hub_scene_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace game::test {
namespace {

// Walks the tree depth first and appends buttons in child order, so the result can be compared
// with an expected list position by position. A hidden control cuts off its whole branch, so a
// button under a hidden container is not collected even if its own flag says visible. Nodes that
// are not controls are walked through without a visibility check, and a null start node adds
// nothing.
void collect_buttons(engine::Node* node, std::vector<engine::Button*>& out)
{
    if (node == nullptr)
    {
        return;
    }
    auto* control = dynamic_cast<engine::Control*>(node);
    if (control != nullptr && !control->is_visible())
    {
        return;
    }
    if (auto* button = dynamic_cast<engine::Button*>(node))
    {
        out.push_back(button);
    }
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        collect_buttons(node->get_child(i), out);
    }
}

// Starts at the page root, so buttons that lie in the page view but outside that root are not
// listed. The texts keep their leading spaces, which the expected strings must therefore contain.
std::vector<std::string> button_texts(WristMenu* menu)
{
    std::vector<engine::Button*> buttons;
    collect_buttons(menu->page_root(), buttons);
    std::vector<std::string> texts;
    for (engine::Button* b : buttons)
    {
        texts.push_back(b->text());
    }
    return texts;
}

// Searches from the page view rather than the page root and matches the node name, not the shown
// text, so it still finds a button whose caption changes. The first match in tree order wins. A
// button that is missing or hidden gives nullptr.
engine::Button* button_named(WristMenu* menu, std::string_view name)
{
    std::vector<engine::Button*> buttons;
    collect_buttons(menu->page_view(), buttons);
    for (engine::Button* b : buttons)
    {
        if (b->name() == name)
        {
            return b;
        }
    }
    return nullptr;
}

/// Puts the right controller 0.4 m in front of the screen point that shows `control`'s centre, aiming at it.
void aim_at(HubSceneRun& run, WristMenu* menu, engine::Control* control)
{
    // The control's rectangle is read right below, and the page may have been rebuilt since the
    // last frame, so the layout has to be brought up to date first.
    menu->page_view()->layout_now();
    const engine::Rect2 rect = control->global_rect();
    const engine::Vector2 centre = rect.position + rect.size * 0.5;
    // Maps page coordinates, with the origin at the top left and y down, to the panel's plane,
    // with the origin in the middle and y up. A centre at a quarter of the page's width and height
    // gives x = (0.25 - 0.5) = -0.25 panel widths and y = (0.5 - 0.25) = +0.25 panel heights,
    // which is the upper left quarter.
    const engine::Vector3 local{(centre.x / WristMenu::PAGE_SIZE.x - 0.5) * WristMenu::PANEL_SIZE.x,
                                (0.5 - centre.y / WristMenu::PAGE_SIZE.y) * WristMenu::PANEL_SIZE.y, 0.0};
    const engine::Transform3D& screen = menu->panel_mesh()->global_transform();
    const engine::Vector3 point = screen.xform(local);
    // The screen faces along its z axis. The controller is moved out along that axis and then
    // looks back against it, so the ray meets the screen at a right angle whatever the menu's
    // tilt.
    const engine::Vector3 normal = screen.basis.z.normalized();
    const engine::Vector3 from = point + normal * 0.4;
    run.sim->set_pose("right_hand", "aim", engine::Transform3D(engine::Basis::looking_at(-normal), from));
    // The new pose takes effect only while frames run, so hover state is read and clicks are sent
    // after these steps.
    run.harness.step_frames(2);
}

// Press and release each get a frame of their own. If both were set before a single step, the
// trigger would already be up again when the frame reads it.
void click(HubSceneRun& run)
{
    run.sim->set_button("right_hand", "trigger_click", true);
    run.harness.step_frames(1);
    run.sim->set_button("right_hand", "trigger_click", false);
    run.harness.step_frames(1);
}

// Checks the exact button order in both contexts. The menu is closed before the context changes
// and opened afterwards, so the second list comes from a page shown in the match context.
TEST(WristMenuPages, MainPageFollowsTheContext)
{
    HubSceneRun run;
    // The default has to be in the settings before the hub starts, as the version label is read
    // from the menu page later in the test.
    ClientVersion::register_default(run.context->settings);
    Hub* hub = run.start();
    WristMenu* menu = hub->wrist_menu_node();
    menu->set_open(true);
    EXPECT_EQ(button_texts(menu),
              (std::vector<std::string>{"  Server-Browser", "  Gruppe", "  Startausrüstung", "  Aufsätze",
                                        "  Einstellungen", "  Spiel beenden"}));
    auto* version = dynamic_cast<engine::Label*>(menu->page_root()->find_descendant("Version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Version 0.1.0") << "the version the master link sends";
    menu->set_open(false);
    menu->set_menu_context(WristMenuControl::CONTEXT_MATCH);
    menu->set_open(true);
    const std::vector<std::string> match = button_texts(menu);
    ASSERT_EQ(match.size(), 3U);
    EXPECT_EQ(match[0], "  Einstellungen");
    // Only a part of the caption is compared because the rest depends on the mute state, such as
    // "AN" or "STUMM".
    EXPECT_NE(match[1].find("Voice"), std::string::npos);
    EXPECT_EQ(match[2], "  Server verlassen");
}

// Runs the same press on three setups: both services present, settings alone, and neither. With
// settings present the press must reach the stored mute flag, and with a voice service it must
// reach that too. With neither, the press must do no harm and leave the caption at "AN".
TEST(WristMenuPages, VoiceButtonTogglesThroughVoiceElseSettings)
{
    struct Case
    {
        const char* name;
        bool voice;
        bool settings;
    };
    for (const Case& c :
         {Case{"voice", true, true}, Case{"settings", false, true}, Case{"none", false, false}})
    {
        SCOPED_TRACE(c.name);
        engine::test::TreeHarness harness;
        auto context = std::make_shared<engine::EngineContext>();
        engine::test::TempDir dir;
        // Each case gets its own temporary user data directory, so a mute flag saved by one case
        // cannot become the starting state of the next.
        context->paths.set_user_data_dir(dir.path());
        harness.tree().set_context(context);
        Settings* settings =
            c.settings ? static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()))
                       : nullptr;
        if (settings != nullptr)
        {
            // Fixes the starting state, as the first expected caption is the unmuted one.
            settings->set_mic_muted(false);
        }
        Voice* voice =
            c.voice ? static_cast<Voice*>(harness.tree().add_service(std::make_unique<Voice>())) : nullptr;
        // The menu hangs directly under the root without a hub, so the test also needs the menu to
        // work on its own.
        auto* menu = harness.root()->create_child<WristMenu>(WristMenuControl::NODE_NAME);
        harness.step_frames(1);
        menu->set_menu_context(WristMenuControl::CONTEXT_MATCH);
        menu->set_open(true);
        engine::Button* button = button_named(menu, WristMenu::NODE_VOICE_BUTTON);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), "  Voice: AN");
        button->pressed.emit();
        if (c.settings)
        {
            EXPECT_EQ(button->text(), "  Voice: STUMM");
            EXPECT_TRUE(settings->is_mic_muted());
            if (voice != nullptr)
            {
                EXPECT_TRUE(voice->mic_muted());
            }
            // The second press shows that the button toggles rather than only mutes.
            button->pressed.emit();
            EXPECT_EQ(button->text(), "  Voice: AN");
            EXPECT_FALSE(settings->is_mic_muted());
        }
        else
        {
            EXPECT_EQ(button->text(), "  Voice: AN");
        }
    }
}

// Showing the leave page must not emit anything by itself. Only the confirm button emits the
// request, exactly once, and it closes the menu as well.
TEST(WristMenuPages, LeaveIsRequestedOnceAndOnlyByTheConfirmButton)
{
    HubSceneRun run;
    WristMenu* menu = run.start()->wrist_menu_node();
    engine::test::SignalRecorder<> leaves(menu->leave_server_requested);
    menu->set_menu_context(WristMenuControl::CONTEXT_MATCH);
    menu->set_open(true);
    menu->show_page(WristMenu::PAGE_LEAVE);
    EXPECT_EQ(leaves.count(), 0U);
    engine::Button* confirm = button_named(menu, "ConfirmLeave");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), "Ja, verlassen");
    confirm->pressed.emit();
    EXPECT_EQ(leaves.count(), 1U);
    EXPECT_FALSE(menu->is_open());
}

// Follows one registered control through its life: refused registrations, embedding in the page,
// detaching when another page is shown, surviving a close and reopen, and replacement under the
// same key.
TEST(WristMenuPages, RegisteredPagesAreEmbeddedDetachedAndKept)
{
    engine::test::TreeHarness harness;
    auto* menu = harness.root()->create_child<WristMenu>(WristMenuControl::NODE_NAME);
    harness.step_frames(1);
    // An empty key and a null control are both refused with false, and the key list checked below
    // shows that neither left an entry behind.
    EXPECT_FALSE(menu->register_page("", "Leer", std::make_unique<engine::Control>()));
    EXPECT_FALSE(menu->register_page("x", "Ohne", nullptr));
    auto page = std::make_unique<engine::Label>();
    // Ownership moves to the menu in the next call, so the raw pointer is taken beforehand to
    // watch the control afterwards.
    engine::Label* label = page.get();
    ASSERT_TRUE(menu->register_page("loadout", "Startausrüstung", std::move(page)));
    EXPECT_EQ(menu->page_keys(), std::vector<std::string>{"loadout"});
    menu->set_open(true);
    menu->show_page("loadout");
    // The current page reports the shared panel page, not the key "loadout" that was passed in.
    EXPECT_EQ(menu->current_page(), WristMenu::PAGE_PANEL);
    EXPECT_TRUE(menu->page_view()->is_ancestor_of(label));
    EXPECT_NE(button_named(menu, WristMenu::NODE_BACK_BUTTON), nullptr);
    menu->show_page(WristMenu::PAGE_MAIN);
    engine::ObjectRef<engine::Label> weak(label);
    // Gives a deferred deletion the chance to run. The control must come through it alive and
    // without a parent, which means the menu keeps it while it is off the page.
    harness.step_frames(1);
    ASSERT_TRUE(weak);
    EXPECT_EQ(label->parent(), nullptr);
    EXPECT_NE(std::find(button_texts(menu).begin(), button_texts(menu).end(), "  Startausrüstung"),
              button_texts(menu).end());
    menu->show_page("loadout");
    EXPECT_TRUE(menu->page_view()->is_ancestor_of(label));
    // Closing on a registered page and opening again lands on "main".
    menu->set_open(false);
    menu->set_open(true);
    EXPECT_EQ(menu->current_page(), WristMenu::PAGE_MAIN);
    harness.step_frames(1);
    EXPECT_TRUE(weak);
    // A key registered again while its control shows takes the old control out first.
    menu->show_page("loadout");
    ASSERT_TRUE(menu->register_page("loadout", "Neu", std::make_unique<engine::Label>()));
    menu->show_page(WristMenu::PAGE_MAIN);
    harness.step_frames(1);
    // Registering the key again replaces its entry, so the list still holds one key and not two.
    EXPECT_EQ(menu->page_keys(), std::vector<std::string>{"loadout"});
}

// Drives the page through the laser alone, with no direct signal emission: a slot, then a
// category, then the back button. The controller is aimed again before each click because each
// target sits elsewhere on the page.
TEST(MenuPointerTest, LaserClicksPressSlotTabAndBack)
{
    HubSceneRun run;
    Hub* hub = run.start();
    WristMenu* menu = hub->wrist_menu_node();
    ASSERT_TRUE(hub->open_loadout_menu());
    LoadoutMenu* page = hub->loadout_menu();
    aim_at(run, menu, page->slot_button("pistol"));
    auto* pointer = dynamic_cast<MenuPointer*>(hub->get_node("XROrigin3D/RightHand/MenuPointer"));
    ASSERT_NE(pointer, nullptr);
    EXPECT_TRUE(pointer->hovers_screen());
    click(run);
    EXPECT_EQ(page->active_slot(), "pistol");
    aim_at(run, menu, page->category_button("sr"));
    EXPECT_EQ(page->category_button("sr")->text(), "Scharfschützen");
    click(run);
    EXPECT_EQ(page->active_category(), "sr");
    aim_at(run, menu, button_named(menu, WristMenu::NODE_BACK_BUTTON));
    click(run);
    EXPECT_EQ(menu->current_page(), WristMenu::PAGE_MAIN);
}

// Has two halves. With the menu open, a ray that hits nothing must leave a log line when clicked.
// With the menu closed, the same pointer must still hover and dismiss a hint plaque.
TEST(MenuPointerTest, ClickBesideTheScreenIsLoggedAndPlaquesAreDismissedWithTheMenuClosed)
{
    HubSceneRun run;
    Hub* hub = run.start();
    WristMenu* menu = hub->wrist_menu_node();
    menu->set_open(true);
    engine::test::LogCapture log;
    // Puts the controller far to the side with an unrotated pose, so its ray meets neither the
    // screen nor another target.
    run.sim->set_pose("right_hand", "aim", engine::Transform3D(engine::Basis(), {5.0, 1.0, 5.0}));
    run.harness.step_frames(2);
    click(run);
    EXPECT_TRUE(log.contains("POINTER: Klick ohne Panel-Treffer (Strahl-Ziel: nichts)"));
    menu->set_open(false);

    engine::Node3D* plaque = nullptr;
    for (engine::Node* n : run.harness.tree().get_nodes_in_group("hint_plaques"))
    {
        if (plaque_id_of(n) == "range")
        {
            plaque = dynamic_cast<engine::Node3D*>(n);
        }
    }
    ASSERT_NE(plaque, nullptr);
    // An unrotated pose looks along -z. With the plaque at z = -3 and the controller at z = -2,
    // both at x = 4 and y = 1.5, the ray meets the plaque one metre ahead.
    plaque->set_position({4.0, 1.5, -3.0});
    run.sim->set_pose("right_hand", "aim", engine::Transform3D(engine::Basis(), {4.0, 1.5, -2.0}));
    run.harness.step_frames(2);
    auto* pointer = dynamic_cast<MenuPointer*>(hub->get_node("XROrigin3D/RightHand/MenuPointer"));
    EXPECT_EQ(pointer->hovered_plaque(), plaque);
    EXPECT_TRUE(pointer->laser()->is_visible());
    engine::ObjectRef<engine::Node3D> weak(plaque);
    click(run);
    run.harness.step_frames(1);
    // The plaque must outlive the click, since dismissing it starts a fade and does not delete it
    // at once. The check also guards the use of the raw pointer on the next line.
    ASSERT_TRUE(weak);
    EXPECT_TRUE(dynamic_cast<HintPlaque*>(plaque)->is_dismissed());
    // It fades out, then goes.
    run.harness.step(HintPlaque::FADE_S + 0.1);
    EXPECT_FALSE(weak);
}

}  // namespace
}  // namespace game::test

namespace game::test {
namespace {

/// Counts the wheel steps that reach the page (none of its controls takes them on the main page's title).
struct WheelCounter : engine::Object
{
    int up = 0;
    int down = 0;
};

// Checks the repeat timing of the stick. The first step comes in the first frame, 0.1 s later
// there is still one, and after another 0.15 s, 0.25 s in all, the second arrives.
TEST(MenuPointerTest, StickStepsAtOnceThenEveryQuarterSecondAndNotWhileClosed)
{
    HubSceneRun run;
    Hub* hub = run.start();
    WristMenu* menu = hub->wrist_menu_node();
    menu->set_open(true);
    WheelCounter wheels;
    menu->page_view()->unhandled_input.connect(&wheels, [&wheels](const engine::InputEvent& e) {
        if (e.is_wheel())
        {
            (e.button == engine::MouseButton::WHEEL_UP ? wheels.up : wheels.down) += 1;
        }
    });
    auto* title = dynamic_cast<engine::Control*>(menu->page_root()->find_child("Title"));
    ASSERT_NE(title, nullptr);
    // With the filter set to ignore, the title does not take the wheel events itself, and they go
    // on to the page's unhandled input where the counter listens.
    title->set_mouse_filter(engine::MouseFilter::IGNORE);
    aim_at(run, menu, title);
    run.sim->set_vector2("right_hand", "primary", {0.0, 0.9});
    run.harness.step_frames(1);
    EXPECT_EQ(wheels.up, 1);
    run.harness.step(0.1);
    EXPECT_EQ(wheels.up, 1);
    run.harness.step(0.15);
    EXPECT_EQ(wheels.up, 2);
    // Reversing the stick gives a step in the very next frame, without waiting out the quarter
    // second left from the other direction.
    run.sim->set_vector2("right_hand", "primary", {0.0, -0.9});
    run.harness.step_frames(1);
    EXPECT_EQ(wheels.down, 1);
    menu->set_open(false);
    // One second would be long enough for several more steps at the repeat rate, so unchanged
    // counters show that a closed menu sends none, although the stick is still held.
    run.harness.step(1.0);
    EXPECT_EQ(wheels.down, 1);
    EXPECT_EQ(wheels.up, 2);
}

}  // namespace
}  // namespace game::test

namespace game::test {
namespace {

// No party panel scene is registered in this run, so the button leads to the placeholder. It
// closes the menu and hangs the placeholder under the hub, not under the menu.
TEST(WristMenuPages, AMissingPanelSceneShowsThePlaceholderForFourSeconds)
{
    HubSceneRun run;
    Hub* hub = run.start();
    WristMenu* menu = hub->wrist_menu_node();
    menu->set_open(true);
    engine::Button* party = nullptr;
    std::vector<engine::Button*> buttons;
    collect_buttons(menu->page_root(), buttons);
    for (engine::Button* b : buttons)
    {
        if (b->text() == "  Gruppe")
        {
            party = b;
        }
    }
    ASSERT_NE(party, nullptr);
    party->pressed.emit();
    EXPECT_FALSE(menu->is_open());
    engine::Node3D* holder = menu->world_panel();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->name(), WristMenu::NODE_PLACEHOLDER);
    EXPECT_EQ(holder->parent(), hub);
    engine::ObjectRef<engine::Node3D> weak(holder);
    // The two steps straddle the four seconds: after 3.5 s the placeholder must still exist, and
    // after 4.5 s it must be gone and the menu must report no world panel.
    run.harness.step(3.5);
    EXPECT_TRUE(weak);
    run.harness.step(1.0);
    EXPECT_FALSE(weak);
    EXPECT_EQ(menu->world_panel(), nullptr);
}

struct ClosingCase
{
    const char* name;
    bool world_panel;  ///< the party panel scene exists and is no control: it opens before the head
    bool free_hub;     ///< else the menu alone
};

// GoogleTest finds this overload by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds no setup of its own. It only ties the parameter type to the test below.
class WristMenuClosingTest : public ::testing::TestWithParam<ClosingCase>
{
};

// Opening a panel from the menu closes the menu first, and that emits the signal whose handler
// frees the menu or the hub. Control then returns into the code that was about to open the panel,
// which has to notice that its owner is gone.
TEST_P(WristMenuClosingTest, AClosingHandlerMayFreeTheMenuOrTheHubBeforeAPanelOpens)
{
    const ClosingCase& c = GetParam();
    HubSceneRun run;
    if (c.world_panel)
    {
        // A plain 3D node is not a control, so it opens as a world panel and is not embedded in
        // the page.
        run.harness.tree().scene_registry().register_scene(
            "scenes/ui/party_panel", [] { return std::make_unique<engine::Node3D>("PartyStage"); });
    }
    Hub* hub = run.start();
    WristMenu* menu = hub->wrist_menu_node();
    menu->set_open(true);
    engine::Button* party = button_named(menu, "Party");
    ASSERT_NE(party, nullptr);
    engine::Node* victim = c.free_hub ? static_cast<engine::Node*>(hub) : static_cast<engine::Node*>(menu);
    const engine::NodeRef victim_ref(victim);
    // Connected after the menu was opened, so the first change it sees is the closing one. The
    // pointer returned by the removal owns the victim and goes out of scope here, which destroys
    // it while the signal is still being emitted.
    menu->open_changed.connect(nullptr, [victim](bool open) {
        if (!open)
        {
            std::unique_ptr<engine::Node> gone = victim->parent()->remove_child(victim);
        }
    });
    // The button is part of the menu and is freed during its own signal, so neither it nor the
    // menu may be touched after this line.
    party->pressed.emit();
    EXPECT_FALSE(victim_ref);
    // Runs past the placeholder's four seconds, so a timer left over from a freed menu would fire
    // within the test.
    run.harness.step(5.0);
}

// Covers both panel kinds against both victims. The last argument turns each case's name into the
// test's suffix, so the names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Panels, WristMenuClosingTest,
                         ::testing::Values(ClosingCase{"PlaceholderFreesTheMenu", false, false},
                                           ClosingCase{"PlaceholderFreesTheHub", false, true},
                                           ClosingCase{"WorldPanelFreesTheMenu", true, false},
                                           ClosingCase{"WorldPanelFreesTheHub", true, true}),
                         [](const ::testing::TestParamInfo<ClosingCase>& info) {
                             return std::string(info.param.name);
                         });

// Says which object the handler destroys in the middle of the join's move.
enum class PanelVictim
{
    PANEL,  ///< the world panel, or the page root of an embedded panel
    MENU,
    HUB,
    JOIN,  ///< the adopted join service itself
};
// Selects how the panel is shown and, with it, which action clears it and so sets off the move.
enum class PanelPlace
{
    WORLD,     ///< a world panel, closed by opening the menu
    EMBEDDED,  ///< a panel control in the page, cleared by its back button
};
struct AdoptionCase
{
    const char* name;
    PanelPlace place;
    PanelVictim victim;
};

void PrintTo(const AdoptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class WristMenuAdoptionTest : public ::testing::TestWithParam<AdoptionCase>
{
};

// A join that is still connecting must outlive its panel, so the menu moves it to the bridge when
// the panel goes. Entering the tree there emits a signal in the middle of that cleanup, and the
// handler uses it to free one of the objects involved.
TEST_P(WristMenuAdoptionTest, AHandlerOfTheAdoptedJoinMayFreeThePanelTheMenuOrTheHub)
{
    const AdoptionCase& c = GetParam();
    const bool world = c.place == PanelPlace::WORLD;
    HubSceneRun run;
    // The type of the registered root node decides the route: a 3D node becomes a world panel, and
    // a control is embedded in the menu's page.
    if (world)
    {
        run.harness.tree().scene_registry().register_scene(
            "scenes/ui/party_panel", [] { return std::make_unique<engine::Node3D>("PartyStage"); });
    }
    else
    {
        run.harness.tree().scene_registry().register_scene(
            "scenes/ui/server_browser", [] { return std::make_unique<engine::Control>("BrowserStage"); });
    }
    Hub* hub = run.start();
    WristMenu* menu = hub->wrist_menu_node();
    menu->set_open(true);
    engine::Button* open = button_named(menu, world ? "Party" : "ServerBrowser");
    ASSERT_NE(open, nullptr);
    open->pressed.emit();
    engine::Node* panel = world ? static_cast<engine::Node*>(menu->world_panel()) : menu->page_root();
    ASSERT_NE(panel, nullptr);
    // The join has to sit inside the panel that gets cleared. A world panel is itself the parent,
    // while in the page the parent is the stage control somewhere below the page root.
    engine::Node* holder = world ? panel : panel->find_descendant("BrowserStage");
    ASSERT_NE(holder, nullptr);
    // A join running inside the panel: its move to the bridge calls out.
    auto* service = holder->create_child<JoinService>(JoinService::NODE_NAME);
    service->mock_mode = true;
    service->start_direct_join(JoinService::MOCK_HOST, JoinService::MOCK_PORT, "");
    // The move applies to a join in progress, so the test makes sure it has not already ended
    // before the panel closes.
    ASSERT_EQ(service->state(), JoinService::State::CONNECTING);
    engine::Node* victim = c.victim == PanelVictim::PANEL  ? panel
                           : c.victim == PanelVictim::MENU ? static_cast<engine::Node*>(menu)
                           : c.victim == PanelVictim::HUB  ? static_cast<engine::Node*>(hub)
                                                           : static_cast<engine::Node*>(service);
    const engine::NodeRef victim_ref(victim);
    // The service is already in the tree, so its first entry goes unseen and the next one is the
    // move to the bridge. The reference is checked first so that a later entry does not use a
    // victim that is already gone.
    service->tree_entered.connect(nullptr, [victim, victim_ref] {
        if (victim_ref)
        {
            std::unique_ptr<engine::Node> gone = victim->parent()->remove_child(victim);
        }
    });
    const engine::ObjectRef<JoinService> service_ref(service);
    if (world)
    {
        menu->set_open(true);  // closes the world panel
    }
    else
    {
        engine::Button* back = button_named(menu, WristMenu::NODE_BACK_BUTTON);
        ASSERT_NE(back, nullptr);
        back->pressed.emit();  // clears the page
    }
    EXPECT_FALSE(victim_ref) << "the handler never ran";
    // Unless the join itself was the victim, it must have survived under the bridge, even when the
    // whole hub was freed. It is then cancelled so that it does not keep running through the steps
    // below.
    if (c.victim != PanelVictim::JOIN)
    {
        ASSERT_TRUE(service_ref);
        EXPECT_EQ(service->parent(), run.bridge);
        service->cancel_join();
    }
    run.harness.step(1.0);
    // Whichever object was freed, the old panel must not stay behind in the tree, neither as a
    // world panel nor as the stage from the page.
    EXPECT_EQ(run.harness.root()->find_descendant(WristMenu::NODE_HUB_PANEL), nullptr);
    EXPECT_EQ(run.harness.root()->find_descendant("BrowserStage"), nullptr);
}

// The join is a victim only in the embedded cases, while the panel, the menu and the hub are each
// tried in both places.
INSTANTIATE_TEST_SUITE_P(
    Panels, WristMenuAdoptionTest,
    ::testing::Values(AdoptionCase{"AdoptionFreesThePanel", PanelPlace::WORLD, PanelVictim::PANEL},
                      AdoptionCase{"AdoptionFreesTheMenu", PanelPlace::WORLD, PanelVictim::MENU},
                      AdoptionCase{"AdoptionFreesTheHub", PanelPlace::WORLD, PanelVictim::HUB},
                      AdoptionCase{"PageAdoptionFreesThePageRoot", PanelPlace::EMBEDDED, PanelVictim::PANEL},
                      AdoptionCase{"PageAdoptionFreesTheMenu", PanelPlace::EMBEDDED, PanelVictim::MENU},
                      AdoptionCase{"PageAdoptionFreesTheHub", PanelPlace::EMBEDDED, PanelVictim::HUB},
                      AdoptionCase{"PageAdoptionFreesTheJoin", PanelPlace::EMBEDDED, PanelVictim::JOIN}),
    [](const ::testing::TestParamInfo<AdoptionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game::test
