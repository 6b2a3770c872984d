// Tests for input delivery: mouse filters, pointer grab, hover, focus, keys and typing, and the controls'
// pointer behaviour, including handlers that free their page from inside the delivery.
#include "engine/ui/button.h"
#include "engine/ui/container.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/option_button.h"
#include "engine/ui/range.h"
#include "engine/ui/scroll_container.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace engine {
namespace {

using test::UiHarness;

// One combination of mouse filters on three nested controls, with the outcome expected for a
// single press on the innermost.
struct FilterCase
{
    const char* name;
    MouseFilter back, mid, top;
    // Names in order of delivery, from the innermost control outwards.
    std::vector<std::string> reached;
    // Whether the press ends up at the viewport's unhandled_input. This is separate from reached:
    // controls that pass can all see a press that nobody takes.
    bool unhandled;
};

TEST(InputDeliveryTest, MouseFiltersDecideWhoSeesAPress)
{
    const auto S = MouseFilter::STOP;
    const auto P = MouseFilter::PASS;
    const auto I = MouseFilter::IGNORE;
    // The pattern behind the rows: STOP receives the press and ends it, PASS receives it and hands
    // it to the parent, and IGNORE does not receive it but lets it go on. In the fifth row Top
    // passes, Mid is skipped and Back stops it, so reached is Top, Back and nothing is left
    // unhandled.
    const FilterCase cases[] = {
        {"top stops", S, S, S, {"Top"}, false},
        {"top passes to mid", S, S, P, {"Top", "Mid"}, false},
        {"all pass to back", S, P, P, {"Top", "Mid", "Back"}, false},
        {"ignored top is seen through", S, P, I, {"Mid", "Back"}, false},
        {"passing to an ignoring parent skips it", S, I, P, {"Top", "Back"}, false},
        {"nothing takes it", P, P, P, {"Top", "Mid", "Back"}, true},
        {"all ignore", I, I, I, {}, true},
    };
    for (const FilterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        UiHarness ui;
        auto* back = ui.add<Control>("Back");
        back->set_anchors_preset(LayoutPreset::FULL_RECT);
        auto* mid = back->create_child<Control>("Mid");
        // Mid starts at (100, 50) and Top at (20, 10) inside it, so Top covers (120, 60) to (160,
        // 90) in the viewport.
        mid->set_position({100, 50});
        mid->set_size({200, 100});
        auto* top = mid->create_child<Control>("Top");
        top->set_position({20, 10});
        top->set_size({40, 30});
        back->set_mouse_filter(c.back);
        mid->set_mouse_filter(c.mid);
        top->set_mouse_filter(c.top);
        std::vector<std::string> reached;
        std::vector<Vector2> local;
        for (Control* ctl : {back, mid, top})
        {
            // ctl is captured by value because the loop variable changes; the two vectors are
            // captured by reference to gather results from all three controls.
            ctl->set_gui_input_callback([&reached, &local, ctl](const InputEvent& e) {
                // Counts presses alone, so motion or the release belonging to the same click adds
                // no entry.
                if (e.type == InputEventType::MOUSE_BUTTON && e.pressed)
                {
                    reached.push_back(ctl->name());
                    local.push_back(e.position);
                }
            });
        }
        int unhandled = 0;
        ui.viewport()->unhandled_input.connect(ui.viewport(), [&](const InputEvent& e) {
            if (e.type == InputEventType::MOUSE_BUTTON && e.pressed)
            {
                ++unhandled;
            }
        });
        ui.click_at({140, 75});  // the centre of Top
        EXPECT_EQ(reached, c.reached);
        // Compares yes or no rather than a count; the rows do not say how often the signal fires.
        EXPECT_EQ(unhandled > 0, c.unhandled);
        for (size_t i = 0; i < reached.size(); ++i)
        {
            // Each control gets the position in its own coordinates. For the click at (140, 75),
            // Top sees (140 - 120, 75 - 60) = (20, 15), Mid sees (40, 25), and Back, which fills
            // the viewport, sees (140, 75).
            const Vector2 want = reached[i] == "Top"
                                     ? Vector2{20, 15}
                                     : (reached[i] == "Mid" ? Vector2{40, 25} : Vector2{140, 75});
            EXPECT_EQ(local[i], want) << reached[i];
        }
    }
}

TEST(InputDeliveryTest, AcceptedEventsStopAndRotatedControlsAreHitInTheirOwnFrame)
{
    UiHarness ui;
    auto* mid = ui.add<Control>("Mid");
    mid->set_size({400, 400});
    mid->set_mouse_filter(MouseFilter::PASS);
    auto* bar = mid->create_child<Control>("Bar");
    bar->set_position({100, 190});
    bar->set_size({200, 20});
    // The pivot (100, 10) is the bar's centre, at (200, 200) in Mid. A quarter turn about it
    // changes the covered area from x 100 to 300, y 190 to 210 into x 190 to 210, y 100 to 300.
    bar->set_pivot_offset({100, 10});
    bar->set_rotation(1.5707963267948966);  // now a vertical bar through (200, 200)
    // With PASS on the bar, its presses would travel on to Mid, so mid_hits staying at 0 after the
    // first click is the work of accept_event alone.
    bar->set_mouse_filter(MouseFilter::PASS);
    int bar_hits = 0;
    int mid_hits = 0;
    bar->set_gui_input_callback([&](const InputEvent& e) {
        if (e.type == InputEventType::MOUSE_BUTTON && e.pressed)
        {
            ++bar_hits;
            bar->accept_event();
        }
    });
    mid->set_gui_input_callback([&](const InputEvent& e) {
        if (e.type == InputEventType::MOUSE_BUTTON && e.pressed)
        {
            ++mid_hits;
        }
    });
    ui.click_at({200, 120});  // inside the turned bar, outside its unturned rectangle
    EXPECT_EQ(bar_hits, 1);
    EXPECT_EQ(mid_hits, 0);
    ui.click_at({120, 200});  // inside the unturned rectangle only
    EXPECT_EQ(bar_hits, 1);
    // The bar does not lie under this point any more, so Mid gets the press directly, although the
    // point is within the bar's unturned rectangle.
    EXPECT_EQ(mid_hits, 1);
}

TEST(ButtonTest, PressesOnReleaseInsideAndFollowsTheGrabbedPointer)
{
    UiHarness ui;
    auto* b = ui.add<Button>("Join");
    b->set_text("Beitreten");
    b->set_position({10, 10});
    int pressed = 0;
    b->pressed.connect(b, [&] { ++pressed; });
    EXPECT_TRUE(ui.click("Join"));
    EXPECT_EQ(pressed, 1);

    // Press inside, release outside: no press.
    const Vector2 c = ui.rect("Join").get_center();
    // Sent as separate events because click presses and releases in the same place, while this
    // needs a release elsewhere.
    ui.viewport()->push_input(InputEvent::mouse_button(c, MouseButton::LEFT, true));
    ui.viewport()->push_input(InputEvent::mouse_motion({900, 700}, {}, 1));
    // The button holds the pointer since the press and so learns of this release far outside
    // itself, where it must not count as a press.
    ui.viewport()->push_input(InputEvent::mouse_button({900, 700}, MouseButton::LEFT, false));
    EXPECT_EQ(pressed, 1);

    b->set_disabled(true);
    ui.click("Join");
    // The disabled click leaves the count as it was. The button is enabled again right away, as
    // the toggle and key checks depend on it.
    EXPECT_EQ(pressed, 1);
    b->set_disabled(false);

    b->set_toggle_mode(true);
    std::vector<bool> toggles;
    // In toggle mode both signals fire: two clicks give toggled true, then false, and also raise
    // pressed from 1 to 3.
    b->toggled.connect(b, [&](bool on) { toggles.push_back(on); });
    ui.click("Join");
    ui.click("Join");
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
    EXPECT_EQ(pressed, 3);

    // Keys go to the focus owner, so focus is set explicitly before Enter is sent.
    b->grab_focus();
    ui.key(Key::ENTER);
    EXPECT_EQ(pressed, 4);
}

TEST(ButtonTest, HoverIsTrackedFromPushedMotion)
{
    UiHarness ui;
    auto* b = ui.add<Button>("B");
    b->set_text("Zurück");
    int entered = 0;
    int exited = 0;
    b->mouse_entered.connect(b, [&] { ++entered; });
    b->mouse_exited.connect(b, [&] { ++exited; });
    // Layout has to run first: the centre used for the pointer is read from the button's
    // rectangle.
    ui.layout();
    ui.move_to(b->global_rect().get_center());
    EXPECT_TRUE(b->is_hovered());
    EXPECT_EQ(b->draw_mode(), ButtonDrawMode::HOVER);
    ui.move_to({1000, 700});
    EXPECT_FALSE(b->is_hovered());
    EXPECT_EQ(b->draw_mode(), ButtonDrawMode::NORMAL);
    // Exact counts, so entering or leaving reported twice for one crossing would fail.
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(exited, 1);
}

TEST(FocusTest, PressesFocusFieldsWhilePadKeysKeepTheFocus)
{
    UiHarness ui;
    auto* column = ui.add<VBoxContainer>("Column");
    column->set_size({300, 0});
    auto* address = column->create_child<LineEdit>("Address");
    auto* password = column->create_child<LineEdit>("Password");
    auto* key = column->create_child<Button>("Key7");
    key->set_text("7");
    // This keeps a click on the pad key from taking the focus away from the field it is meant to
    // type into.
    key->set_focus_mode(FocusMode::NONE);
    // The key looks up the focus owner at press time and so serves whichever field is active. With
    // no owner, or one that is not a LineEdit, dynamic_cast yields null and nothing is typed.
    key->pressed.connect(key, [&] {
        if (auto* field = dynamic_cast<LineEdit*>(ui.viewport()->focus_owner()))
        {
            field->insert_text_at_caret("7");
        }
    });
    std::vector<std::string> focus_log;
    // Both fields write to one shared log, which makes the order of signals between them visible
    // as well.
    for (LineEdit* f : {address, password})
    {
        f->focus_entered.connect(f, [&focus_log, f] { focus_log.push_back("in " + f->name()); });
        f->focus_exited.connect(f, [&focus_log, f] { focus_log.push_back("out " + f->name()); });
    }

    ui.click("Column/Password");
    EXPECT_TRUE(password->has_focus());
    ui.click("Column/Key7");
    ui.click("Column/Key7");
    EXPECT_TRUE(password->has_focus());
    EXPECT_EQ(password->text(), "77");

    key->grab_focus();  // focus mode NONE: refused
    EXPECT_TRUE(password->has_focus());

    ui.key(Key::TAB);  // next ALL control after Password is Address again (the key is NONE)
    EXPECT_TRUE(address->has_focus());

    ui.click_at({1000, 700});  // nothing there: the focus is released
    EXPECT_EQ(ui.viewport()->focus_owner(), nullptr);
    // When focus moves, the old field's exit is logged before the new field's entry. The two key
    // clicks and the refused grab_focus left no entries. The log is compared before address takes
    // the focus again below.
    EXPECT_EQ(focus_log,
              (std::vector<std::string>{"in Password", "out Password", "in Address", "out Address"}));

    address->grab_focus();
    // Hiding the focused field must release the focus, otherwise keys would go on reaching a
    // control nobody can see.
    address->hide();
    EXPECT_EQ(ui.viewport()->focus_owner(), nullptr);
}

TEST(LineEditTest, TypingEditingLimitsAndSignals)
{
    UiHarness ui;
    auto* field = ui.add<LineEdit>("Field");
    field->set_size({300, 0});
    // The limit counts code points, not bytes, which the later steps of this test rely on.
    field->set_max_length(8);
    std::vector<std::string> changes;
    std::vector<std::string> submits;
    field->text_changed.connect(field, [&](const std::string& t) { changes.push_back(t); });
    field->text_submitted.connect(field, [&](const std::string& t) { submits.push_back(t); });
    int unhandled = 0;
    ui.viewport()->unhandled_input.connect(ui.viewport(), [&](const InputEvent&) { ++unhandled; });

    ui.type("abc");  // no focus yet: goes to game code
    EXPECT_EQ(field->text(), "");
    // Three characters but one unhandled event: the typed string arrives as a single piece.
    EXPECT_EQ(unhandled, 1);

    ui.click("Field");
    ui.type("10.0.");
    // Five of the 8 places are taken by "10.0.", so just the first three characters, "0.5", fit
    // and the rest is dropped.
    ui.type("0.5:24565");  // cut at the limit of 8 code points
    EXPECT_EQ(field->text(), "10.0.0.5");
    // Removes the final 5, leaving 7 code points and room for one more; Home then puts the caret
    // at the front for the next insertion.
    ui.key(Key::BACKSPACE);
    ui.key(Key::HOME);
    ui.type("ä");  // a full code point counts once
    // The umlaut takes two bytes in UTF-8, so a limit counted in bytes would come to 9 here and
    // refuse it. The caret column likewise moves by 1, not 2.
    EXPECT_EQ(field->text(), "ä10.0.0.");
    EXPECT_EQ(field->caret_column(), 1);
    ui.type("\n");  // control characters never go in
    ui.key(Key::ENTER);
    // One entry, caused by the Enter key; the typed newline neither submits nor changes the text.
    EXPECT_EQ(submits, (std::vector<std::string>{"ä10.0.0."}));
    // One signal per actual change, carrying the new text. The cut insertion reports what was
    // kept, and Home, the newline and Enter add nothing.
    EXPECT_EQ(changes, (std::vector<std::string>{"10.0.", "10.0.0.5", "10.0.0.", "ä10.0.0."}));
    field->set_text("xyz");  // from code: no signal
    EXPECT_EQ(changes.size(), 4u);
    EXPECT_EQ(field->caret_column(), 3);
}

TEST(OptionButtonTest, PopupInsideThePagePicksAnItem)
{
    UiHarness ui;
    auto* menu = ui.add<OptionButton>("Sort");
    menu->set_position({50, 700});  // near the bottom: the list opens above
    for (const char* t : {"Ping", "Spielerzahl", "Name", "Zuletzt"})
    {
        menu->add_item(t);
    }
    // The first item is selected without anyone choosing it. The signal is connected afterwards,
    // so picked records just what happens from here on.
    EXPECT_EQ(menu->selected(), 0);
    std::vector<int> picked;
    menu->item_selected.connect(menu, [&](int i) { picked.push_back(i); });

    ui.click("Sort");
    PopupList* popup = menu->popup();
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(popup, nullptr);
    // Index 2 is "Name". The rectangle is copied before the click, since choosing an item closes
    // the list and popup must not be used afterwards.
    const Rect2 row = popup->item_rect(2);
    // The button's top edge is at y = 700, so a list opened above it ends its rows at or before
    // that.
    EXPECT_LE(row.end().y, 700.0);
    ui.click_at(row.get_center());
    EXPECT_EQ(picked, (std::vector<int>{2}));
    EXPECT_EQ(menu->text(), "Name");
    EXPECT_EQ(menu->popup(), nullptr);

    ui.click("Sort");
    ASSERT_NE(menu->popup(), nullptr);
    ui.click_at({1000, 10});  // outside the list: closes without a choice
    EXPECT_EQ(menu->popup(), nullptr);
    ui.click("Sort");
    ui.viewport()->push_input(InputEvent::key_event(Key::ESCAPE, true));
    // Still the single choice from the first opening: neither the click outside nor Escape may
    // report one.
    EXPECT_EQ(picked, (std::vector<int>{2}));
    // Closing leaves the pop-up in the viewport until the frame runs; counting children before
    // this step could still include it.
    ui.harness().step_frames(1);
    EXPECT_EQ(ui.viewport()->get_child_count(), 1);  // closed pop-ups are freed with the frame
}

TEST(SliderTest, PressAndDragSetSnappedValues)
{
    UiHarness ui;
    auto* s = ui.add<HSlider>("Volume");
    s->set_size({216, 20});  // grabber radius 8: 200 px of travel from x = 8
    s->set_min(0.0);
    s->set_max(1.0);
    // Steps of 0.05 are 10 px each on the 200 px of travel, so a click between two steps has to
    // snap.
    s->set_step(0.05);
    std::vector<double> values;
    s->value_changed.connect(s, [&](double v) { values.push_back(v); });
    ui.click_at({108, 10});
    // (108 - 8) / 200 = 0.5, which is already on a step.
    EXPECT_DOUBLE_EQ(s->value(), 0.5);
    ui.viewport()->push_input(InputEvent::mouse_button({108, 10}, MouseButton::LEFT, true));
    // (500 - 8) / 200 = 2.46, held to the maximum of 1.0. The slider follows the pointer beyond
    // its own rectangle while the button is down.
    ui.viewport()->push_input(InputEvent::mouse_motion({500, 10}, {}, 1));  // past the end: clamped
    ui.viewport()->push_input(InputEvent::mouse_button({500, 10}, MouseButton::LEFT, false));
    EXPECT_DOUBLE_EQ(s->value(), 1.0);
    // x = 60 gives (60 - 8) / 200 = 0.26, which snaps to 0.25.
    ui.click_at({8 + 200 * 0.26, 10});
    EXPECT_NEAR(s->value(), 0.25, 1e-12);
    // One signal each for 0.5, 1.0 and 0.25. The second press at 108 sets the value it already
    // has, and the release changes nothing, so neither is announced.
    EXPECT_EQ(values.size(), 3u);
}

TEST(ScrollContainerTest, WheelOverRowButtonsScrollsTheList)
{
    UiHarness ui;
    auto* scroll = ui.add<ScrollContainer>("Scroll");
    // The area shows 100 px, while 8 rows of at least 40 px need 320 or more, so there is
    // something to scroll.
    scroll->set_size({300, 100});
    scroll->set_wheel_step(30);
    auto* list = scroll->create_child<VBoxContainer>("List");
    for (int i = 0; i < 8; ++i)
    {
        auto* row = list->create_child<Button>("Row_" + std::to_string(i));
        row->set_custom_minimum_size({0, 40});
    }
    // The pointer is over a row button, so the wheel has to get past the button to the container.
    // The flag false scrolls down, true scrolls up.
    ui.wheel_at({100, 50}, false);
    EXPECT_EQ(scroll->scroll_vertical(), 30);
    ui.wheel_at({100, 50}, true);
    ui.wheel_at({100, 50}, true);
    // The first step up goes from 30 to 0 and the second is held there instead of reaching -30.
    EXPECT_EQ(scroll->scroll_vertical(), 0);
    // Rows scrolled out of the area cannot be clicked through its edge.
    EXPECT_EQ(ui.viewport()->control_at({100, 130}), nullptr);
}

TEST(InputStateTest, HeldKeysAndCapturedMouse)
{
    test::TreeHarness h;
    // The state is looked up from the tree, and the test feeds it events directly, without a
    // viewport or controls.
    InputState& in = InputState::of(h.tree());
    in.apply(InputEvent::key_event(Key::W, true));
    in.apply(InputEvent::key_event(Key::SHIFT, true));
    in.apply(InputEvent::key_event(Key::W, false));
    EXPECT_FALSE(in.is_held(Key::W));
    // Releasing W must not affect other held keys. Shift stays down from here until the focus is
    // lost near the end of the test.
    EXPECT_TRUE(in.is_held(Key::SHIFT));
    in.apply(InputEvent::mouse_motion({}, {5, 1}));
    EXPECT_EQ(in.take_relative_motion(), (Vector2{}));  // not captured: nothing gathered
    in.set_mouse_captured(true);
    in.apply(InputEvent::mouse_motion({}, {5, 1}));
    in.apply(InputEvent::mouse_motion({}, {-2, 3}));
    // Motion adds up between reads: (5, 1) + (-2, 3) = (3, 4). Taking it empties the sum, so the
    // next read gives zero and no movement is used twice.
    EXPECT_EQ(in.take_relative_motion(), (Vector2{3, 4}));
    EXPECT_EQ(in.take_relative_motion(), (Vector2{}));
    EXPECT_EQ(InputEvent::key_event(Key::DIGIT_0, true).digit(), 0);
    // Relies on the digit keys having consecutive enum values from DIGIT_0 on; inserting another
    // key among them would break this.
    EXPECT_EQ(InputEvent::key_event(static_cast<Key>(static_cast<int>(Key::DIGIT_0) + 7), true).digit(), 7);
    EXPECT_TRUE(InputEvent::key_event(Key::CANCEL, true).is_cancel());
    // Losing the focus lets go of everything held; gaining it holds nothing new.
    in.apply(InputEvent::key_event(Key::Q, true));
    in.apply(InputEvent::focus_event(false));
    EXPECT_FALSE(in.is_held(Key::Q));
    // Shift was pressed long before Q, which shows that losing the focus clears all held keys and
    // not just the latest.
    EXPECT_FALSE(in.is_held(Key::SHIFT));
    in.apply(InputEvent::focus_event(true));
    EXPECT_FALSE(in.is_held(Key::Q));
}

TEST(InputStateTest, EveryLetterHasItsOwnKey)
{
    std::set<int> seen;
    for (char c = 'A'; c <= 'Z'; ++c)
    {
        const Key k = key_for_letter(c);
        EXPECT_NE(k, Key::NONE) << c;
        // Upper and lower case must map to the same key; c - 'A' + 'a' turns 'C' into 'c'.
        EXPECT_EQ(key_for_letter(static_cast<char>(c - 'A' + 'a')), k) << c;
        seen.insert(static_cast<int>(k));
    }
    // A set drops duplicates, so 26 entries mean that no two letters share a key.
    EXPECT_EQ(seen.size(), 26U);
    EXPECT_EQ(key_for_letter('W'), Key::W);
    EXPECT_EQ(key_for_letter('1'), Key::NONE);
}

TEST(InputStateTest, EventsAreAnnouncedAfterTheHeldStateTookThem)
{
    test::TreeHarness h;
    InputState& in = InputState::of(h.tree());
    auto* listener = h.root()->add_child(std::make_unique<Node>("Listener"));
    std::vector<bool> held_when_told;
    // The handler asks the input state itself rather than the event, which reveals whether the
    // state was updated before the announcement.
    in.event_applied.connect(listener, [&](const InputEvent& e) {
        if (e.type == InputEventType::KEY)
        {
            held_when_told.push_back(in.is_held(Key::ESCAPE));
        }
    });
    in.apply(InputEvent::key_event(Key::ESCAPE, true));
    in.apply(InputEvent::key_event(Key::ESCAPE, false));
    // Announcing first and updating afterwards would give the reverse, false and then true.
    EXPECT_EQ(held_when_told, (std::vector<bool>{true, false}));
    // A listener that frees itself from inside is told nothing more.
    in.event_applied.connect(
        listener, [&](const InputEvent&) { std::unique_ptr<Node> gone = h.root()->remove_child(listener); });
    // A mouse event, so the first handler adds no entry whatever order the two run in, while the
    // second one removes the listener.
    in.apply(InputEvent::mouse_button({}, MouseButton::LEFT, true));
    in.apply(InputEvent::key_event(Key::W, true));
    // Still the two entries from Escape: the W press reached no handler of the deleted listener,
    // yet the held state took it.
    EXPECT_EQ(held_when_told.size(), 2U);
    EXPECT_TRUE(in.is_held(Key::W));
}

// --- Handlers that free what delivered to them ---

enum class Victim
{
    // Each choice includes the ones before it: deleting the page deletes its button, and deleting
    // the viewport deletes the page with both buttons.
    BUTTON,
    PAGE,
    VIEWPORT,
};

// Deletes ever larger parts of the tree from inside a button's pressed signal, then goes on using
// whatever is left.
TEST(InputReentrancyTest, PressedHandlerMayFreeItsButtonPageOrViewport)
{
    for (Victim victim : {Victim::BUTTON, Victim::PAGE, Victim::VIEWPORT})
    {
        // Scoped enums do not print by themselves, so the trace shows the number: 0 for the
        // button, 1 for the page, 2 for the viewport.
        SCOPED_TRACE(static_cast<int>(victim));
        UiHarness ui;
        auto* page = ui.add<VBoxContainer>("Page");
        auto* b = page->create_child<Button>("Close");
        b->set_text("Schließen");
        page->create_child<Button>("Other");
        int calls = 0;
        // Connected through the viewport rather than the button, so the receiver outlives the
        // sender unless the viewport itself is the victim.
        b->pressed.connect(ui.viewport(), [&, victim] {
            ++calls;
            // Deleted at once, not queued: the worst case for the delivery that is still running.
            switch (victim)
            {
            case Victim::BUTTON:
                (void)page->remove_child(page->find_child("Close"));
                break;
            case Victim::PAGE:
                (void)ui.viewport()->remove_child(page);
                break;
            case Victim::VIEWPORT:
                (void)ui.viewport()->parent()->remove_child(ui.viewport());
                break;
            }
        });
        // The click still reports success although its target may be gone by the time it returns.
        EXPECT_TRUE(ui.click("Page/Close"));
        EXPECT_EQ(calls, 1);
        ui.harness().step_frames(2);
        if (victim == Victim::VIEWPORT)
        {
            // The harness yields null once its viewport is deleted, so this branch must not click
            // or render.
            EXPECT_EQ(ui.viewport(), nullptr);
        }
        else
        {
            // Clicks where the page was laid out. A leftover hover, grab or focus pointer to a
            // deleted control would be used here or in the render.
            ui.click_at({5, 5});
            ui.render();
        }
    }
}

TEST(InputReentrancyTest, CallbacksAndSignalsOfOtherControlsMayFreeThePage)
{
    // Each builds a page, then triggers a seam whose handler deletes the page at once.
    const char* seams[] = {"input callback", "text submitted", "item selected",
                           "value changed",  "focus exited",   "draw callback"};
    for (const char* seam : seams)
    {
        SCOPED_TRACE(seam);
        UiHarness ui;
        auto* page = ui.add<VBoxContainer>("Page");
        page->set_size({400, 0});
        // Holds page as a plain pointer that dangles after the first call, so each seam below has
        // to trigger it just once.
        auto free_page = [&ui, page] {
            (void)ui.viewport()->remove_child(page);
        };
        // A std::string makes the comparisons below compare text; two const char pointers would
        // compare addresses.
        const std::string s = seam;
        if (s == "input callback")
        {
            auto* c = page->create_child<Control>("Hit");
            c->set_custom_minimum_size({100, 40});
            c->set_gui_input_callback([free_page](const InputEvent& e) {
                // Reacting to the press alone keeps free_page to a single call. The rest of the
                // click then arrives with the page already gone.
                if (e.type == InputEventType::MOUSE_BUTTON && e.pressed)
                {
                    free_page();
                }
            });
            ui.click("Page/Hit");
        }
        else if (s == "text submitted")
        {
            auto* f = page->create_child<LineEdit>("Field");
            f->text_submitted.connect(f, [free_page](const std::string&) { free_page(); });
            // The field needs the focus first, or the typed text and Enter would not reach it.
            ui.click("Page/Field");
            ui.type("x");
            ui.key(Key::ENTER);
        }
        else if (s == "item selected")
        {
            auto* m = page->create_child<OptionButton>("Menu");
            m->add_item("A");
            m->add_item("B");
            m->item_selected.connect(m, [free_page](int) { free_page(); });
            ui.click("Page/Menu");
            ASSERT_NE(m->popup(), nullptr);
            // Picks item 1 because item 0 is selected from the start. The page, and the menu with
            // it, goes while the list is still handling the click.
            ui.click_at(m->popup()->item_rect(1).get_center());
        }
        else if (s == "value changed")
        {
            auto* sl = page->create_child<HSlider>("Slider");
            sl->value_changed.connect(sl, [free_page](double) { free_page(); });
            ui.click("Page/Slider");
        }
        else if (s == "focus exited")
        {
            auto* f = page->create_child<LineEdit>("Field");
            auto* other = page->create_child<LineEdit>("Other");
            (void)other;
            f->focus_exited.connect(f, [free_page] { free_page(); });
            // The first click gives Field the focus and the second takes it away. The page is then
            // deleted in the middle of the change, together with Other, which was about to receive
            // the focus.
            ui.click("Page/Field");
            ui.click("Page/Other");
        }
        else
        {
            auto* c = page->create_child<Control>("Drawn");
            c->set_custom_minimum_size({10, 10});
            // A sibling still to be drawn after the deletion, so the render pass must notice that
            // the page's children are gone.
            page->create_child<Button>("After");
            c->set_draw_callback([free_page](Canvas&) { free_page(); });
            ui.render();
        }
        // Proves that the seam really fired; without this check a handler that never ran would
        // pass unnoticed.
        EXPECT_EQ(ui.control("Page"), nullptr);
        ui.harness().step_frames(2);
        // Input and drawing must carry on in the emptied viewport, with nothing still referring to
        // the deleted page.
        ui.click_at({10, 10});
        ui.render();
    }
}

}  // namespace
}  // namespace engine
