// Tests for the direct address dialog: pad and keyboard key sequences, shift, recents, errors and focus.
#include "game/menus/ip_join_dialog.h"

#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "game/net/server_address.h"
#include "tests/game/menus/menu_test_util.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::test::SignalRecorder;
using engine::test::UiHarness;
using game::test::find_below;
using game::test::find_below_as;
using JoinRecorder = SignalRecorder<const std::string&, int64_t, const std::string&>;

class IpJoinDialogTest : public ::testing::Test
{
protected:
    void make(std::vector<RecentServer> recents = {})
    {
        auto dialog = std::make_unique<IpJoinDialog>();
        // Set before the dialog enters the viewport, so the recent buttons are there for the first
        // layout.
        dialog->recents = std::move(recents);
        dialog->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
        // The local variable hides the member of the same name, hence this->. It is empty after
        // the move, so later code has to go through the member.
        this->dialog = static_cast<IpJoinDialog*>(ui.viewport()->add_child(std::move(dialog)));
        joins = std::make_unique<JoinRecorder>(this->dialog->join_requested);
        ui.layout();
    }

    /// Clicks the key that types `text` on the pad now shown.
    void key(std::string_view text)
    {
        // The key is looked up anew for each press, because a shift or field change rebuilds the
        // pad and a kept pointer could refer to a freed button. Searching below the pad keeps
        // other controls of the dialog out.
        engine::Node* node =
            find_below(dialog->find_child(IpJoinDialog::NODE_PAD), IpJoinDialog::key_node_name(text));
        // A failed ASSERT leaves this helper only; the calling test goes on with its next line.
        ASSERT_NE(node, nullptr) << "no key for " << text;
        ASSERT_TRUE(ui.click(game::test::path_below(ui.viewport(), node))) << text;
    }
    void keys(std::string_view sequence)
    {
        // Splits by byte, so it suits ASCII only. "⌫" and "⇧" take three bytes each and have to go
        // through key() whole.
        for (char c : sequence)
        {
            key(std::string_view(&c, 1));
        }
    }
    void click(std::string_view name)
    {
        engine::Node* node = find_below(dialog, name);
        ASSERT_NE(node, nullptr) << name;
        ASSERT_TRUE(ui.click(game::test::path_below(ui.viewport(), node))) << name;
    }
    std::string key_text(std::string_view text)
    {
        auto* button = find_below_as<engine::Button>(dialog->find_child(IpJoinDialog::NODE_PAD),
                                                     IpJoinDialog::key_node_name(text));
        // A placeholder text makes a missing key show up as a readable mismatch instead of a null
        // access.
        return button != nullptr ? button->text() : "<none>";
    }
    std::string address() { return dialog->address_field()->text(); }
    std::string password() { return dialog->password_field()->text(); }
    std::string error() { return dialog->error_label()->text(); }

    UiHarness ui;
    IpJoinDialog* dialog = nullptr;
    std::unique_ptr<JoinRecorder> joins;
};

TEST_F(IpJoinDialogTest, NumericPadTypesAndCorrectsAnAddress)
{
    make();
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::NUMERIC);
    keys("192.168.1.20:24601");
    // Takes off the last "1", and the "0" after it turns port 24601 into 24600. The signal then
    // carries host and port apart, with an empty password as none was typed.
    key("⌫");
    key("0");
    EXPECT_EQ(address(), "192.168.1.20:24600");
    click(IpJoinDialog::NODE_JOIN);
    ASSERT_EQ(joins->count(), 1u);
    EXPECT_EQ(std::get<0>(joins->emissions()[0]), "192.168.1.20");
    EXPECT_EQ(std::get<1>(joins->emissions()[0]), 24600);
    EXPECT_EQ(std::get<2>(joins->emissions()[0]), "");
}

TEST_F(IpJoinDialogTest, ClearThenTwoPartAddressKeepsTheParserText)
{
    make();
    keys("10.0.0.1");
    key("C");
    EXPECT_EQ(address(), "");
    keys("10.0");
    click(IpJoinDialog::NODE_JOIN);
    EXPECT_EQ(joins->count(), 0u);
    // The expected text comes from the parser itself, so the test holds when its wording changes
    // and fails if the dialog puts its own message in place of it.
    const ServerAddressResult parsed = ServerAddress::parse("10.0");
    ASSERT_FALSE(parsed.ok);
    EXPECT_EQ(error(), parsed.error);
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::NUMERIC);
    // The next key clears the line.
    key("5");
    EXPECT_EQ(error(), "");
}

TEST_F(IpJoinDialogTest, EmptyAddressIsRefusedWithTheNumericPadShown)
{
    make();
    // The true brings up the letter pad even with an empty address. That gives submit() a pad to
    // switch, so the numeric one below shows that the refusal leads back to the address.
    dialog->prefill("", true);
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::LETTERS);
    dialog->submit();
    EXPECT_EQ(joins->count(), 0u);
    EXPECT_EQ(error(), "Bitte eine Adresse eingeben.");
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::NUMERIC);
}

TEST_F(IpJoinDialogTest, PrefillWithPasswordHandsOnTheTypedPasswordExactly)
{
    make();
    dialog->prefill("10.0.0.5:24570", true);
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::LETTERS);
    key("a");
    key("⇧");
    key("b");
    key("⇧");
    key("7");
    // Sent by press_key and not by a click. The trailing blank has to survive up to the signal, as
    // a password is handed on untrimmed.
    dialog->press_key(" ");
    EXPECT_EQ(password(), "aB7 ");
    click(IpJoinDialog::NODE_JOIN);
    ASSERT_EQ(joins->count(), 1u);
    EXPECT_EQ(std::get<0>(joins->emissions()[0]), "10.0.0.5");
    EXPECT_EQ(std::get<1>(joins->emissions()[0]), 24570);
    EXPECT_EQ(std::get<2>(joins->emissions()[0]), "aB7 ");
}

TEST_F(IpJoinDialogTest, ShiftedCAppendsAndOnlyTheClearKeyEmpties)
{
    make();
    dialog->prefill("1.2.3.4", true);
    // Builds so far are taken as the base, since the pad was already built before this point.
    const int builds = dialog->pad_builds();
    key("⇧");
    EXPECT_TRUE(dialog->shift());
    EXPECT_EQ(dialog->pad_builds(), builds + 1);
    // Keys are found by their unshifted text, so "c" still names the letter key while it shows
    // "C". The clear key is a different node, named by "C".
    EXPECT_EQ(key_text("c"), "C");
    EXPECT_EQ(key_text("q"), "Q");
    EXPECT_EQ(key_text("1"), "1");
    // The shifted key shows the same "C" as the clear key but has to append it. Passing its label
    // to press_key would empty the field, as the last lines of this test show.
    key("c");
    key("c");
    EXPECT_EQ(password(), "CC");
    // Letters do not rebuild the pad, and shift stays on.
    EXPECT_EQ(dialog->pad_builds(), builds + 1);
    EXPECT_TRUE(dialog->shift());
    key("C");  // the clear key of the letter keyboard
    EXPECT_EQ(password(), "");
    key("x");
    EXPECT_EQ(password(), "X");
    key("⇧");
    EXPECT_FALSE(dialog->shift());
    EXPECT_EQ(key_text("c"), "c");
    key("x");
    EXPECT_EQ(password(), "Xx");
    key("⌫");
    EXPECT_EQ(password(), "X");
    // press_key follows the texts: "C" clears, "⌫" deletes.
    dialog->press_key("ab");
    // A longer text is appended whole and as given, and "⌫" then takes off just its last
    // character.
    EXPECT_EQ(password(), "Xab");
    dialog->press_key("⌫");
    EXPECT_EQ(password(), "Xa");
    dialog->press_key("C");
    EXPECT_EQ(password(), "");
}

TEST_F(IpJoinDialogTest, ShiftLastsAcrossFieldChanges)
{
    make();
    dialog->prefill("1.2.3.4", true);
    key("⇧");
    click(IpJoinDialog::NODE_ADDRESS);
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::NUMERIC);
    click(IpJoinDialog::NODE_PASSWORD);
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::LETTERS);
    EXPECT_TRUE(dialog->shift());
    // The letter pad was built anew after the numeric one, so the capital shows that the build
    // takes the kept shift state into account.
    EXPECT_EQ(key_text("w"), "W");
}

TEST_F(IpJoinDialogTest, KeysNeverTakeTheFocusAndThePadIsRebuiltOnlyOnAChange)
{
    make();
    click(IpJoinDialog::NODE_ADDRESS);
    EXPECT_TRUE(dialog->address_field()->has_focus());
    // Counted after the first click on the address, so the second click and the digits must add
    // nothing, and the change to the password exactly one.
    const int builds = dialog->pad_builds();
    click(IpJoinDialog::NODE_ADDRESS);
    EXPECT_EQ(dialog->pad_builds(), builds);
    keys("12");
    // If a key button took the focus, the field would lose it at the first digit.
    EXPECT_TRUE(dialog->address_field()->has_focus());
    EXPECT_EQ(dialog->pad_builds(), builds);
    click(IpJoinDialog::NODE_PASSWORD);
    EXPECT_EQ(dialog->pad_builds(), builds + 1);
    key("k");
    EXPECT_TRUE(dialog->password_field()->has_focus());
    EXPECT_EQ(password(), "k");
    EXPECT_EQ(address(), "12");
}

TEST_F(IpJoinDialogTest, RecentsAbsentShowNoLineAndNoButtons)
{
    make();
    // An empty list leaves out the caption and the row altogether instead of showing them empty.
    EXPECT_EQ(find_below(dialog, IpJoinDialog::NODE_RECENT_CAPTION), nullptr);
    EXPECT_EQ(find_below(dialog, IpJoinDialog::NODE_RECENTS), nullptr);
}

TEST_F(IpJoinDialogTest, RecentButtonsFillTheAddressAndShowTheLetters)
{
    make({{"::1", 24565, 200}, {"10.0.0.5", 24600, 100}});
    auto* caption = find_below_as<engine::Label>(dialog, IpJoinDialog::NODE_RECENT_CAPTION);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Zuletzt benutzt:");
    auto* first = find_below_as<engine::Button>(dialog, "Recent_0");
    auto* second = find_below_as<engine::Button>(dialog, "Recent_1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // An IPv6 host is shown in brackets, as its own colons would otherwise run into the one before
    // the port. Joining below gives back the bare "::1".
    EXPECT_EQ(first->text(), "[::1]:24565");
    EXPECT_EQ(second->text(), "10.0.0.5:24600");

    // A leftover error is put up first, so that the empty text after the click proves the button
    // cleared it.
    dialog->show_error("alt");
    click("Recent_1");
    EXPECT_EQ(address(), "10.0.0.5:24600");
    // With the address filled in, the password is the next thing to type, so the letters are
    // shown.
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::LETTERS);
    EXPECT_EQ(error(), "");
    click(IpJoinDialog::NODE_ADDRESS);
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::NUMERIC);

    click("Recent_0");
    dialog->submit();
    ASSERT_EQ(joins->count(), 1u);
    EXPECT_EQ(std::get<0>(joins->emissions()[0]), "::1");
    EXPECT_EQ(std::get<1>(joins->emissions()[0]), 24565);
}

TEST_F(IpJoinDialogTest, SwitchShowsThePassword)
{
    make();
    EXPECT_TRUE(dialog->password_field()->is_secret());
    click(IpJoinDialog::NODE_SHOW_PASSWORD);
    EXPECT_FALSE(dialog->password_field()->is_secret());
    click(IpJoinDialog::NODE_SHOW_PASSWORD);
    EXPECT_TRUE(dialog->password_field()->is_secret());
}

TEST_F(IpJoinDialogTest, CancelEmitsCancelled)
{
    make();
    SignalRecorder<> cancels(dialog->cancelled);
    click(IpJoinDialog::NODE_CANCEL);
    EXPECT_EQ(cancels.count(), 1u);
    EXPECT_EQ(joins->count(), 0u);
}

TEST_F(IpJoinDialogTest, EnterInAFieldSubmits)
{
    make();
    click(IpJoinDialog::NODE_ADDRESS);
    keys("10.1.2.3");
    ui.key(engine::Key::ENTER);
    ASSERT_EQ(joins->count(), 1u);
    EXPECT_EQ(std::get<1>(joins->emissions()[0]), ServerAddress::DEFAULT_PORT);
}

TEST_F(IpJoinDialogTest, ListenersMayFreeTheDialogInsideItsSignals)
{
    make();
    // A valid address is needed, as a refused one would not get as far as the signal.
    dialog->prefill("10.0.0.9");
    // The listener is tied to the dialog's parent, which stays alive when the dialog goes.
    engine::Node* holder = ui.viewport();
    // The dialog dies at the end of this lambda, while its press handling is still on the call
    // stack. Code that runs after the emission must therefore not touch the dialog or its button
    // again.
    dialog->join_requested.connect(holder, [&](const std::string&, int64_t, const std::string&) {
        // The worst free: the dialog, with the button whose press is being handled, goes at once.
        std::unique_ptr<engine::Node> gone = holder->remove_child(dialog);
        dialog = nullptr;
    });
    ASSERT_TRUE(ui.click("IpJoinDialog/Buttons/Join"));
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(holder->find_child(IpJoinDialog::NODE_NAME), nullptr);
    // Later frames would bring out work that was put off and still refers to the freed dialog.
    ui.harness().step_frames(2);

    // A second dialog is needed because the first is gone; Cancel has to bear the same treatment
    // on its own path.
    make();
    dialog->cancelled.connect(holder, [&] {
        std::unique_ptr<engine::Node> gone = holder->remove_child(dialog);
        dialog = nullptr;
    });
    ASSERT_TRUE(ui.click("IpJoinDialog/Buttons/Cancel"));
    EXPECT_EQ(dialog, nullptr);
    ui.harness().step_frames(2);
}

}  // namespace
}  // namespace game
