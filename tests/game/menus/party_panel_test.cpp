// Tests for the party panel over a real party service against the fake master on 127.0.0.1: the layouts by
// connection, state and leadership, refusals in the error line, and the prompt box.
#include "game/menus/party_panel.h"

#include "engine/core/engine_context.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/line_edit.h"
#include "game/net/net_protocol.h"
#include "game/net/party.h"
#include "game/voice/voice.h"
#include "tests/support/fake_master.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Variant;
using engine::test::FakeMaster;

// Drives a party panel mounted in a test UI, with a real Party service that talks to a fake master
// over loopback. The fixture steps the engine and the fake master together: a test sends a message
// from the master or clicks a button, runs frames until a condition holds, then reads labels and
// visibility by node path. Answers the panel sends travel the other way and are checked in the
// calls the master recorded. A test has to bring the party to SOLO before it sends lobby states or
// prompts, because those go to a connected peer.
const std::string COLUMN = "PartyPanel/Margin/Column";
const std::string STATUS = COLUMN + "/Status";
const std::string ERROR_LINE = COLUMN + "/Error";
const std::string CREATE = COLUMN + "/Create";
const std::string CODE_ROW = COLUMN + "/CodeRow";
const std::string CODE_FIELD = CODE_ROW + "/CodeField";
const std::string JOIN = CODE_ROW + "/JoinButton";
const std::string CODE_TEXT = COLUMN + "/InviteRow/CodeText";
const std::string MEMBERS = COLUMN + "/Members";
const std::string MATCH_ROW = COLUMN + "/MatchRow";
const std::string LEAVE = COLUMN + "/LeaveButton";
const std::string PROMPT = COLUMN + "/PromptBox";
const std::string PROMPT_INFO = PROMPT + "/PromptInfo";
const std::string TOGETHER = PROMPT + "/Answers/Together";
const std::string SPLIT = PROMPT + "/Answers/Split";
const std::string DECLINE = PROMPT + "/Answers/Decline";

constexpr std::string_view MAIN_SCENE = "scenes/test/panel_main";

class PartyPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "Kai" is also the nickname send_lobby() gives the own member, so the member lists
        // expected below read the same from both sides.
        master.hello_complete("Kai");
        master.enable_lobbies();
        // Must come before the endpoint is set below, which reads master.port(). A failed assert
        // in SetUp keeps the test body from running.
        ASSERT_TRUE(master.start());
        // Points the user data directory into the fixture's temporary directory before the
        // services are added, so they start with that path.
        ui.tree().set_context(
            engine::make_engine_context({"--user-data-dir=" + dir.path()}, engine::MapEnvironment{}));
        ui.tree().scene_registry().register_scene(MAIN_SCENE, [] {
            auto main = std::make_unique<engine::Node>("Main");
            main->add_child(std::make_unique<NetProtocol>());
            return main;
        });
        ui.tree().add_service(std::make_unique<Voice>());
        // The tree owns the service; `party` is a borrowed pointer to the object just handed over,
        // which is why the static_cast holds.
        party = static_cast<Party*>(ui.tree().add_service(std::make_unique<Party>()));
        party->set_master_endpoint("127.0.0.1", master.port());
        ui.tree().change_scene(MAIN_SCENE);
        ui.harness().step_frames(1);
        panel = ui.add<PartyPanel>("PartyPanel");
        ui.layout();
    }

    // Steps the master's host together with the UI harness until `done` holds. False means it did
    // not come true, so callers wrap the call in an assert. Another fake server is not stepped
    // here and needs its own loop.
    bool run_until(const std::function<bool()>& done) { return master.host().run_until(ui.harness(), done); }
    void run_frames(int n) { master.host().run_frames(ui.harness(), n); }
    bool connect()
    {
        party->connect_to_master();
        return run_until([&] { return party->state() == Party::SOLO; });
    }
    // Takes the front of the peer list, so at least one client has to be connected: call it after
    // connect() has succeeded.
    int peer() { return master.host().peers().front(); }
    // Sends a party of two, Mara (77) first and the own peer second; the panel is expected to list
    // them in that order. my_peer_id is read at the time of the call, so the party must be
    // connected, and it must differ from 77 or both entries would be Mara.
    void send_lobby(bool own_leader)
    {
        Array members;
        for (const int64_t p : {int64_t{77}, int64_t{party->my_peer_id}})
        {
            Dictionary m;
            m["peer_id"] = p;
            m["nickname"] = p == 77 ? "Mara" : "Kai";
            // Gives the party exactly one leader. With own_leader false, Mara gets true != false =
            // true and Kai false != false = false; with own_leader true the two results swap.
            m["is_leader"] = (p == 77) != own_leader;
            members.push_back(Variant(m));
        }
        master.send(peer(), "s_lobby_state",
                    {Variant(true), Variant("QW7RT"), Variant("Party"), Variant(""), Variant(members)});
    }
    std::string text(const std::string& path) { return ui.get<engine::Label>(path)->text(); }
    bool shown(const std::string& path) { return ui.control(path)->is_visible(); }

    engine::test::LogCapture log;
    engine::test::TempDir dir;
    FakeMaster master;
    // Declared after the log, directory and master, so it is destroyed before them: the tree and
    // its services go down while the fake master still exists.
    engine::test::UiHarness ui;
    Party* party = nullptr;
    PartyPanel* panel = nullptr;
};

TEST_F(PartyPanelTest, LayoutsByConnectionStateAndLeadership)
{
    struct Row
    {
        const char* what;
        // Brings the party from disconnected to the state under test; the fields after it are what
        // the panel must then show.
        std::function<void()> setup;
        std::string status;
        std::string members;
        std::string code;
        bool create, code_row, leave, match_row;
    };
    FakeMaster silent;  // a master that never answers the hello
    silent.hello_withhold();
    ASSERT_TRUE(silent.start());
    // Create needs a link but no party, the code row shows in the rows without a party, Leave in
    // the rows with one, and the match row for the leader alone. The asterisk in the member text
    // marks the leader.
    const Row rows[] = {
        {"no master", [] {}, "Nicht mit dem Master-Server verbunden.", "", "—", false, true, false, false},
        {"connecting",
         [&] {
             party->set_master_endpoint("127.0.0.1", silent.port());
             party->connect_to_master();
             // run_until() steps `master`, not `silent`, so this host is stepped by hand, for at
             // most 600 rounds. The link comes up while the unanswered hello keeps the party short
             // of SOLO.
             for (int i = 0; i < 600 && !party->is_master_connected(); ++i)
             {
                 silent.host().step_once();
                 ui.harness().step_frames(1);
             }
             // Waiting on the link involves no wait for a party state, so the panel is redrawn by
             // hand before it is read.
             panel->refresh();
         },
         "Verbinde mit Master …", "", "—", true, true, false, false},
        {"solo", [&] { ASSERT_TRUE(connect()); }, "Solo im Hub.", "", "—", true, true, false, false},
        {"member",
         [&] {
             // A failed assert in here returns from the lambda, not from the test; the
             // expectations after setup() still run.
             ASSERT_TRUE(connect());
             send_lobby(false);
             ASSERT_TRUE(run_until([&] { return party->state() == Party::IN_PARTY; }));
         },
         "In der Gruppe.", "* Mara\nKai", "QW7RT", false, false, true, false},
        {"leader",
         [&] {
             ASSERT_TRUE(connect());
             send_lobby(true);
             ASSERT_TRUE(run_until([&] { return party->state() == Party::IN_PARTY; }));
         },
         "In der Gruppe. (Leiter)", "Mara\n* Kai", "QW7RT", false, false, true, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Puts the rows on equal footing: the link of the previous row is dropped, and the
        // endpoint is set back because the "connecting" row pointed it at the silent master.
        party->disconnect_from_master();
        party->set_master_endpoint("127.0.0.1", master.port());
        // Lets the disconnect be processed on both sides. peer() takes the first entry, so an old
        // link still listed would catch the next row's lobby message.
        run_frames(2);
        row.setup();
        ui.layout();
        EXPECT_EQ(text(STATUS), row.status);
        EXPECT_EQ(text(MEMBERS), row.members);
        EXPECT_EQ(text(CODE_TEXT), row.code);
        EXPECT_EQ(shown(CREATE), row.create);
        EXPECT_EQ(shown(CODE_ROW), row.code_row);
        EXPECT_EQ(shown(LEAVE), row.leave);
        EXPECT_EQ(shown(MATCH_ROW), row.match_row);
    }
}

TEST_F(PartyPanelTest, AMatchLinkOnTheSharedRootKeepsWhatIsShown)
{
    FakeMaster match_server;
    ASSERT_TRUE(match_server.start());
    const std::string before = text(STATUS);
    auto link = std::make_shared<engine::ENetLink>();
    ASSERT_EQ(link->create_client("127.0.0.1", match_server.port()), 0);
    // The party never asked for a connection here, yet it looks at this shared root and so reports
    // a link. The panel has to tell that apart from a master link: same status, and Create stays
    // hidden.
    ui.tree().extension<engine::TreeMultiplayer>().default_root().set_peer(link);
    for (int i = 0; i < 600 && !party->is_master_connected(); ++i)
    {
        match_server.host().step_once();
        ui.harness().step_frames(1);
    }
    ASSERT_TRUE(party->is_master_connected());
    panel->refresh();
    EXPECT_EQ(text(STATUS), before);
    EXPECT_TRUE(shown(CODE_ROW));
    EXPECT_FALSE(shown(CREATE));
}

TEST_F(PartyPanelTest, ARefusalStaysInTheErrorLineUntilTheNextRefresh)
{
    // Nothing is connected, so this refusal comes from the client itself, and the panel shows its
    // raw code.
    ASSERT_TRUE(ui.click(JOIN));
    EXPECT_EQ(text(ERROR_LINE), "not_connected_to_master");
    // Pictures are written when the variable names a directory; without it the step is skipped and
    // the test checks the same texts.
    if (const char* dir_out = std::getenv("VT_RENDER_TEST_DIR"))
    {
        ui.layout();
        EXPECT_TRUE(ui.save_screenshot(std::string(dir_out) + "/party_panel_no_master.png"));
    }
    ASSERT_TRUE(connect());
    EXPECT_EQ(text(ERROR_LINE), "");  // the state change refreshed
    ui.get<engine::LineEdit>(CODE_FIELD)->set_text("zzzzz");
    ASSERT_TRUE(ui.click(JOIN));
    ASSERT_TRUE(run_until([&] { return text(ERROR_LINE) == FakeMaster::LOBBY_UNKNOWN; }));
    // The code was typed as "zzzzz" and arrives as "ZZZZZ": it is put in capitals before it is
    // sent.
    EXPECT_EQ(master.host().last("c_pl_join")->args[0], Variant("ZZZZZ"));
    // Frames without a state change must not clear the message, as a panel that refreshed on every
    // frame would.
    run_frames(10);
    EXPECT_EQ(text(ERROR_LINE), FakeMaster::LOBBY_UNKNOWN);
    ASSERT_TRUE(ui.click(CREATE));
    ASSERT_TRUE(run_until([&] { return party->state() == Party::IN_PARTY; }));
    EXPECT_EQ(text(ERROR_LINE), "");
    // Compared with the service's value because the fake master picks the code of a created party.
    EXPECT_EQ(text(CODE_TEXT), party->party_code);
}

TEST_F(PartyPanelTest, PromptBoxShowsAnswersAndHides)
{
    ASSERT_TRUE(connect());
    send_lobby(false);
    ASSERT_TRUE(run_until([&] { return party->state() == Party::IN_PARTY; }));
    EXPECT_FALSE(shown(PROMPT));
    struct Case
    {
        std::string button;
        bool accepted;
        int64_t choice;
    };
    // The choice tells the two accepting answers apart: 0 for together, 1 for split. Declining
    // sends false with choice 0.
    const Case cases[] = {{TOGETHER, true, 0}, {SPLIT, true, 1}, {DECLINE, false, 0}};
    int64_t id = 10;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        master.send(peer(), "s_pl_prompt",
                    {Variant(id), Variant("srv-1"), Variant("Arena Nord"), Variant("Testmap")});
        ASSERT_TRUE(run_until([&] { return shown(PROMPT); }));
        EXPECT_EQ(text(PROMPT_INFO), "Arena Nord — Map: Testmap");
        ASSERT_TRUE(ui.click(c.button));
        EXPECT_FALSE(shown(PROMPT));
        // last() still returns the previous round's answer until the new one arrives, so the id is
        // compared as well; the null check covers the first round.
        ASSERT_TRUE(run_until([&] {
            return master.host().last("c_pl_prompt_response") != nullptr &&
                   master.host().last("c_pl_prompt_response")->args[0] == Variant(id);
        }));
        const auto& args = master.host().last("c_pl_prompt_response")->args;
        EXPECT_EQ(args[1], Variant(c.accepted));
        EXPECT_EQ(args[2], Variant(c.choice));
        ++id;
    }

    // Two prompts: the oldest first, then the next; a missing name shows "?".
    master.send(peer(), "s_pl_prompt", {Variant(int64_t{20}), Variant("a"), Variant("Erster"), Variant("")});
    master.send(peer(), "s_pl_prompt",
                {Variant(int64_t{21}), Variant("b"), Variant("Zweiter"), Variant("Wald")});
    ASSERT_TRUE(run_until([&] { return party->open_prompts().size() == 2; }));
    EXPECT_EQ(text(PROMPT_INFO), "Erster — Map: ?");
    ASSERT_TRUE(ui.click(TOGETHER));
    EXPECT_TRUE(shown(PROMPT));
    EXPECT_EQ(text(PROMPT_INFO), "Zweiter — Map: Wald");

    // Leaving drops the prompts: the box hides within a frame.
    ASSERT_TRUE(ui.click(LEAVE));
    ui.harness().step_frames(1);
    EXPECT_FALSE(shown(PROMPT));
}

TEST_F(PartyPanelTest, AnExpiredPromptIsDropped)
{
    ASSERT_TRUE(connect());
    send_lobby(true);
    master.send(peer(), "s_pl_prompt",
                {Variant(int64_t{5}), Variant("srv"), Variant("Arena"), Variant("Testmap")});
    ASSERT_TRUE(run_until([&] { return shown(PROMPT); }));
    if (const char* dir_out = std::getenv("VT_RENDER_TEST_DIR"))
    {
        ui.layout();
        EXPECT_TRUE(ui.save_screenshot(std::string(dir_out) + "/party_panel_leader_prompt.png"));
    }
    // Turns the timeout into frames at 60 per second, plus two to get past the edge: a timeout of
    // 30 s would give 1802 frames.
    run_frames(static_cast<int>(Party::PROMPT_TIMEOUT_S * 60.0) + 2);
    EXPECT_FALSE(shown(PROMPT));
    // Counted after the expiry, so the comparison below covers what the click and the five frames
    // after it might send.
    const size_t before = master.count("c_pl_prompt_response");
    ASSERT_FALSE(ui.click(TOGETHER));  // hidden: nothing to press
    run_frames(5);
    EXPECT_EQ(master.count("c_pl_prompt_response"), before);
}

}  // namespace
}  // namespace game
