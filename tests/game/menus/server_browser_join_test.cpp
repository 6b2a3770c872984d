// Tests for the server browser's join half: detail panel, join button, password, address, loading and error
// overlays, last-played stamping, against mock mode and the fake servers on 127.0.0.1.
#include "engine/ui/color_rect.h"
#include "engine/ui/grid_container.h"
#include "engine/ui/line_edit.h"
#include "engine/ui/range.h"
#include "game/menus/ip_join_dialog.h"
#include "tests/game/menus/browser_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::test::LogCapture;
using State = JoinService::State;
using namespace game::test;

// Runs the server browser's join flow through the mounted page, either in mock mode or against a
// fake master and a fake match server. A test picks a row card or types an address, steps until
// the JoinService reaches a state or an overlay appears, then compares overlays, labels and the
// calls the fake servers recorded. What follows a failure depends on the route, listed or direct,
// so a wrong password is tried on both. Server replies have to be set up before the step that asks
// for them. The last tests destroy the page from inside signals it is handling.
const std::string LOADING_LABEL = overlay(ServerBrowserUI::NODE_LOADING, "Label");
const std::string LOADING_BAR = overlay(ServerBrowserUI::NODE_LOADING, "Bar");
const std::string ERROR_TITLE = overlay(ServerBrowserUI::NODE_ERROR, "Title");
const std::string ERROR_TEXT = overlay(ServerBrowserUI::NODE_ERROR, "Text");
const std::string ERROR_RETRY = overlay(ServerBrowserUI::NODE_ERROR, "Buttons/Retry");
const std::string ERROR_CLOSE = overlay(ServerBrowserUI::NODE_ERROR, "Buttons/Close");
const std::string PASSWORD_FIELD = overlay(ServerBrowserUI::NODE_PASSWORD, "Field");
const std::string PASSWORD_ERROR = overlay(ServerBrowserUI::NODE_PASSWORD, "Error");
const std::string PASSWORD_CONFIRM = overlay(ServerBrowserUI::NODE_PASSWORD, "Buttons/Confirm");
const std::string PASSWORD_CANCEL = overlay(ServerBrowserUI::NODE_PASSWORD, "Buttons/Cancel");
const std::string DIALOG = overlay(ServerBrowserUI::NODE_ADDRESS, "IpJoinDialog");
const std::string DIRECT_BUTTON = COLUMN + "/Footer/DirectJoin";
const std::string SORT_MENU = COLUMN + "/Filters2/SortMenu";

class ServerBrowserJoinTest : public BrowserFixture
{
public:
    /// The row card of the server `id`, or "".
    std::string row_of(const std::string& id)
    {
        const std::vector<std::string> ids = row_ids();
        // The position in the id list is also the index of the row card: with ids {"a", "b"}, "b"
        // gives row(1). It is looked up anew on each call because sorting or a refresh can move a
        // server.
        const auto it = std::find(ids.begin(), ids.end(), id);
        return it == ids.end() ? std::string() : row(static_cast<int>(it - ids.begin()));
    }
    // Selects a listed server by clicking its card and checks that the page took that one. The
    // list must already be there, so in real mode call it after run_until_list(). A failed assert
    // leaves this helper but not the calling test.
    void open(const std::string& id)
    {
        const std::string path = row_of(id);
        ASSERT_FALSE(path.empty()) << id;
        ASSERT_TRUE(ui.click(path));
        ASSERT_NE(page->selected(), nullptr);
        ASSERT_EQ(page->selected()->id, id);
    }
    std::string grid_value(int index) { return label(DETAIL_BODY + "/Grid/Value_" + std::to_string(index)); }
    std::string grid_key(int index) { return label(DETAIL_BODY + "/Grid/Key_" + std::to_string(index)); }
    int grid_rows()
    {
        int shown = 0;
        for (const auto& child : ui.control(DETAIL_BODY + "/Grid")->children())
        {
            // A child queued for deletion still sits in the tree until it is freed, so after a
            // rebuild the old cells would be counted along with the new ones.
            shown += child->is_queued_for_deletion() ? 0 : 1;
        }
        // A row is a key and a value cell: 18 live children make 9 rows.
        return shown / 2;
    }
    /// Opens the address overlay from the footer, types `address` and presses "Beitreten".
    void direct_join(const std::string& address)
    {
        ASSERT_TRUE(ui.click(DIRECT_BUTTON));
        ASSERT_TRUE(visible(overlay(ServerBrowserUI::NODE_ADDRESS)));
        // Fetched after the overlay has opened, since the page may put a new dialog in place when
        // it opens the address overlay again.
        IpJoinDialog* dialog = page->address_dialog();
        ASSERT_NE(dialog, nullptr);
        // The whole address goes in as one key press, which spares the test from finding a pad
        // button for each character.
        dialog->press_key(address);
        ASSERT_TRUE(ui.click(DIALOG + "/Buttons/Join"));
    }
    // The port belongs to the match server, so callers start that server first.
    std::string local_address() { return "127.0.0.1:" + std::to_string(match.host().port()); }
    /// Index of the first call of `method` the match server received, or -1.
    int first_call(const std::string& method)
    {
        const auto& calls = match.host().received();
        for (size_t i = 0; i < calls.size(); ++i)
        {
            if (calls[i].method == method)
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

// --- Detail panel ---

TEST_F(ServerBrowserJoinTest, DetailAnsweredInTheCallShowsItsExtraRows)
{
    mount_mock();
    open("offi-01");
    // Nothing is stepped by the test between open() and this check: the mock's detail reply
    // arrives within the click on the card.
    EXPECT_TRUE(page->selected()->has_detail);
    EXPECT_FALSE(visible(DETAIL + "/Hint"));
    EXPECT_TRUE(visible(DETAIL + "/DetailScroll"));
    EXPECT_EQ(label(DETAIL_NAME), "Veltrane Official EU");
    EXPECT_EQ(label(DETAIL + "/DetailHeader/Badge"), "OFFIZIELL");
    // Five rows come from the list entry and four more, from "Modus:" on, from the detail reply.
    // Asserted first because the loop below looks up cells by index.
    ASSERT_EQ(grid_rows(), 9);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Typ:", "Offiziell"},     {"Region:", "EU-Central"}, {"Map:", "Testmap"},
        {"Spieler:", "3 / 16"},    {"Ping:", "24 ms"},        {"Modus:", "TDM"},
        {"Rundenzeit:", "15 min"}, {"Kill-Limit:", "–"},      {"Teamgröße:", "8"},
    };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(grid_key(i), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(grid_value(i), expected[static_cast<size_t>(i)].second);
    }
    EXPECT_EQ(label(DETAIL_BODY + "/Rotation/Line_0"), "•  Testmap");
    EXPECT_EQ(label(DETAIL_BODY + "/Rules"), "Sniper-Only, Friendly Fire aus, kein Cheaten, fair bleiben.");
    EXPECT_NE(label(DETAIL_BODY + "/Description"), "–");
    EXPECT_EQ(label(DETAIL_BODY + "/Teams/Team_0"), "Team A");
    // The leading spaces are part of the label text and set the player in under the team's
    // heading.
    EXPECT_EQ(label(DETAIL_BODY + "/Teams/Team_0_Player_0/Name"), "     Falke");
    EXPECT_EQ(label(DETAIL_BODY + "/Teams/Team_0_Player_0/Score"), "K 4 / D 1");
    EXPECT_EQ(label(DETAIL_BODY + "/Teams/Team_1"), "Team B");
    EXPECT_EQ(ui.get<engine::Button>(JOIN_BUTTON)->text(), "BEITRETEN");
}

TEST_F(ServerBrowserJoinTest, OutsideMockModeTheListFieldsAndDashesShow)
{
    Array list;
    list.push_back(server_entry("r1", "Realer Server", false, 4, 12));
    master.serve_list(list);
    mount_real();
    ASSERT_TRUE(run_until_list());
    open("r1");
    // The selection works from the list entry alone here, so the texts that need a detail reply
    // fall back to a dash.
    EXPECT_FALSE(page->selected()->has_detail);
    // The same grid as in mock mode without its last four rows; value 3 is the player count and
    // value 4 the ping.
    ASSERT_EQ(grid_rows(), 5);
    EXPECT_EQ(grid_value(0), "Community");
    EXPECT_EQ(grid_value(3), "4 / 12");
    EXPECT_EQ(grid_value(4), "–");  // the master measures no ping
    EXPECT_EQ(label(DETAIL_BODY + "/Rotation/Line_0"), "•  Testmap");
    // The lookup gives null for a path that does not exist, which shows that the rotation ends
    // after one map.
    EXPECT_EQ(ui.control(DETAIL_BODY + "/Rotation/Line_1"), nullptr);
    EXPECT_EQ(label(DETAIL_BODY + "/Rules"), "–");
    EXPECT_EQ(label(DETAIL_BODY + "/Description"), "–");
    EXPECT_EQ(label(DETAIL_BODY + "/Teams/None"), "–");
    EXPECT_EQ(label(DETAIL + "/DetailHeader/Badge"), "COMMUNITY");
}

TEST_F(ServerBrowserJoinTest, AReplyForAnotherServerIsIgnored)
{
    mount_mock();
    open("offi-01");
    // Holding the pointer lets the test compare identity later: the page must keep the very same
    // object, not merely one with the same id.
    const ServerInfoPtr shown = page->selected();
    auto other = std::make_shared<ServerInfo>();
    other->id = "comm-07";
    other->server_name = "Fremd";
    other->has_detail = true;
    // Emitted by hand, as if a reply for an earlier choice came in after the player had moved on
    // to another server.
    client().detail_received.emit(other);
    EXPECT_EQ(page->selected(), shown);
    EXPECT_EQ(label(DETAIL_NAME), "Veltrane Official EU");
}

TEST_F(ServerBrowserJoinTest, FullServerCannotBeJoined)
{
    mount_mock();
    open("comm-12");
    auto* join_button = ui.get<engine::Button>(JOIN_BUTTON);
    EXPECT_EQ(join_button->text(), "SERVER VOLL");
    EXPECT_TRUE(join_button->is_disabled());
    // The click counts as delivered even though the button is disabled, so the assert says nothing
    // about a join; the state and the overlays below do.
    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    EXPECT_EQ(join().state(), State::IDLE);
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_PASSWORD)));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
}

TEST_F(ServerBrowserJoinTest, JoinButtonDoesNothingBeforeAChoice)
{
    mount_mock();
    EXPECT_EQ(label(DETAIL_NAME), "SERVER");
    EXPECT_EQ(ui.get<engine::Button>(JOIN_BUTTON)->text(), "BEITRETEN");
    // With no server selected the press has nothing to act on, so it must leave the service idle
    // and open no overlay.
    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    EXPECT_EQ(join().state(), State::IDLE);
    for (std::string_view name : {ServerBrowserUI::NODE_LOADING, ServerBrowserUI::NODE_ERROR,
                                  ServerBrowserUI::NODE_ADDRESS, ServerBrowserUI::NODE_PASSWORD})
    {
        EXPECT_FALSE(visible(overlay(name))) << name;
    }
}

// --- Overlays ---

TEST_F(ServerBrowserJoinTest, OverlaysStackAndTheirVeilsTakeThePointer)
{
    mount_mock();
    std::vector<int> order;
    for (std::string_view name : {ServerBrowserUI::NODE_LOADING, ServerBrowserUI::NODE_ERROR,
                                  ServerBrowserUI::NODE_ADDRESS, ServerBrowserUI::NODE_PASSWORD})
    {
        engine::Control* veil = ui.control(overlay(name));
        ASSERT_NE(veil, nullptr);
        EXPECT_EQ(veil->mouse_filter(), engine::MouseFilter::STOP);
        EXPECT_NE(dynamic_cast<engine::ColorRect*>(veil), nullptr);
        // A later sibling is drawn over an earlier one and gets the pointer first. Ascending
        // indices in this order put the loading overlay lowest and the password overlay on top.
        order.push_back(veil->get_index());
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    ASSERT_TRUE(ui.click(DIRECT_BUTTON));
    ASSERT_TRUE(visible(overlay(ServerBrowserUI::NODE_ADDRESS)));
    // A press on a row card under the veil reaches nothing below it.
    const engine::Rect2 card = ui.rect(row(1));
    // Asks which control would take a press at the centre of the covered card. The card's
    // rectangle is read by path, so it is known although a veil lies over it.
    engine::Control* hit = ui.viewport()->control_at(card.get_center());
    ASSERT_NE(hit, nullptr);
    // rfind with position 0 is a prefix test: it gives 0 when the path starts with the address
    // overlay's path and npos otherwise. The hit may thus be the veil itself or something inside
    // it.
    EXPECT_NE(path_below(ui.viewport(), hit).rfind(overlay(ServerBrowserUI::NODE_ADDRESS), 0),
              std::string::npos);
    // Presses a screen position rather than a named node, so the press goes to whatever lies on
    // top there.
    ui.click_at(card.get_center());
    EXPECT_EQ(page->selected(), nullptr);
    // The build count shows whether the covered refresh button reacted: a refresh that rebuilt the
    // list at once would raise it.
    const size_t builds = static_cast<size_t>(page->list_builds());
    ui.click_at(ui.rect(COLUMN + "/Header/Refresh").get_center());
    EXPECT_EQ(static_cast<size_t>(page->list_builds()), builds);
    ASSERT_TRUE(ui.click(DIALOG + "/Buttons/Cancel"));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_ADDRESS)));
}

TEST_F(ServerBrowserJoinTest, PasswordOverlayRefusesEmptyAndHandsOnTheTypedPassword)
{
    // The leading and the inner space are deliberate input: the password has to reach the match
    // server exactly as typed, without trimming.
    const std::string secret = " Geheim 42";
    ASSERT_TRUE(match.start());
    match.password = secret;
    Array list;
    list.push_back(server_entry("p1", "Geschützt", false, 2, 16, true));
    master.serve_list(list);
    master.join_grant({"p1"}, "127.0.0.1", match.host().port(), "0.1.0");
    // Starts before the page is mounted, so the check at the end covers log lines from the whole
    // join.
    LogCapture logs;
    mount_real();
    ASSERT_TRUE(run_until_list());
    open("p1");

    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    EXPECT_TRUE(visible(overlay(ServerBrowserUI::NODE_PASSWORD)));
    EXPECT_EQ(ui.get<engine::LineEdit>(PASSWORD_FIELD)->text(), "");
    EXPECT_TRUE(ui.get<engine::LineEdit>(PASSWORD_FIELD)->is_secret());
    // An empty password is refused on the spot: the overlay stays open with its message and the
    // service stays idle.
    ASSERT_TRUE(ui.click(PASSWORD_CONFIRM));
    EXPECT_EQ(label(PASSWORD_ERROR), "Bitte Passwort eingeben.");
    keep_picture("server_browser_password");
    EXPECT_TRUE(visible(overlay(ServerBrowserUI::NODE_PASSWORD)));
    EXPECT_EQ(join().state(), State::IDLE);
    ASSERT_TRUE(ui.click(PASSWORD_CANCEL));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_PASSWORD)));
    // Gives a join wrongly started by the cancelled overlay time to reach the master, which must
    // have seen no request.
    run_for(0.5);
    EXPECT_EQ(join().state(), State::IDLE);
    EXPECT_TRUE(master.join_requests().empty());

    // Opened again: the field and its error line start empty.
    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    EXPECT_EQ(label(PASSWORD_ERROR), "");
    ASSERT_TRUE(ui.click(PASSWORD_FIELD));
    ui.type(secret);
    ASSERT_TRUE(ui.click(PASSWORD_CONFIRM));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_PASSWORD)));
    EXPECT_TRUE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
    ASSERT_TRUE(run_until([&] { return join().state() == State::SPAWN_SELECT; }));
    // One request, although the join button was pressed twice: the cancelled round sent nothing.
    EXPECT_EQ(master.join_requests(), std::vector<std::string>{"p1"});
    const engine::test::ReceivedCall* auth = match.host().last("c_ms_auth");
    ASSERT_NE(auth, nullptr);
    ASSERT_EQ(auth->args.size(), 1u);
    EXPECT_EQ(auth->args[0].as_string(), secret);
    // The password has to be sent before the join request. A missing call would give -1 and could
    // pass as the smaller index, which is why `auth` is checked for null above.
    EXPECT_LT(first_call("c_ms_auth"), first_call("join_request"));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
    for (const std::string& line : logs.all())
    {
        // Looks for the word alone rather than the whole secret, so a trimmed or cut copy in the
        // log is found too.
        EXPECT_EQ(line.find("Geheim"), std::string::npos) << line;
    }
}

TEST_F(ServerBrowserJoinTest, ListedJoinInMockModeRunsThroughTheLoadingOverlay)
{
    mount_mock();
    open("comm-07");
    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    // Read straight after the click: the join starts within it, and the overlay already shows the
    // first step with the bar at 0.05.
    EXPECT_EQ(join().state(), State::VERSION_GATE);
    EXPECT_TRUE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
    EXPECT_EQ(label(LOADING_LABEL), "Prüfe Version…");
    EXPECT_DOUBLE_EQ(ui.get<engine::ProgressBar>(LOADING_BAR)->value(), 0.05);

    ASSERT_TRUE(run_until([&] { return join().state() == State::MAP_LOAD; }));
    // The bar needs some time in this state to climb past its starting value of 0.05.
    run_for(0.3);
    EXPECT_TRUE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
    EXPECT_EQ(label(LOADING_LABEL), "Lade Map: Testmap");
    EXPECT_GT(ui.get<engine::ProgressBar>(LOADING_BAR)->value(), 0.05);
    ASSERT_TRUE(run_until([&] { return join().state() == State::CONNECTING; }));
    EXPECT_TRUE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
    keep_picture("server_browser_loading");

    ASSERT_TRUE(run_until([&] { return join().state() == State::SPAWN_SELECT; }));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
    EXPECT_EQ(status(), "Spawn wählen — Karte im Blickfeld");
    // The status line otherwise shows the age of the list. Two seconds give that text the chance
    // to come back, which it must not do while a join is running.
    run_for(2.0);
    EXPECT_EQ(status(), "Spawn wählen — Karte im Blickfeld");
    // Choosing a server and reaching the spawn choice is not yet playing: the stamp stays 0 until
    // the state is IN_MATCH.
    EXPECT_EQ(page->store->last_played_stamp("comm-07"), 0);

    // The spawn choice comes from the match HUD; the page only sees its confirmation.
    join().choose_spawn("A1");
    ASSERT_TRUE(run_until([&] { return join().state() == State::IN_MATCH; }));
    EXPECT_EQ(status(), "Im Match");
    EXPECT_GT(page->store->last_played_stamp("comm-07"), 0);
    // Entry 3 sorts by last played, so the server stamped a moment ago has to move to the front.
    choose(SORT_MENU, 3);
    ASSERT_FALSE(row_ids().empty());
    EXPECT_EQ(row_ids().front(), "comm-07");
    run_for(1.5);
    EXPECT_EQ(status(), "Im Match");

    // The join over, the age text comes back.
    join().cancel_join();
    run_for(0.1);
    // A prefix test, since the rest of the text depends on the time passed.
    EXPECT_EQ(status().rfind("Aktualisiert vor ", 0), 0u) << status();
}

TEST_F(ServerBrowserJoinTest, ADirectJoinStampsNoListedServer)
{
    mount_mock();
    // A listed server is selected on purpose: if the page stamped its selection instead of the
    // server actually joined, the last check would find a stamp on "offi-02".
    open("offi-02");
    direct_join("127.0.0.1:24565");
    EXPECT_TRUE(page->direct_join());
    EXPECT_EQ(page->direct_address(), "127.0.0.1:24565");
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_ADDRESS)));
    // A direct join goes straight to CONNECTING and shows what the label said last.
    EXPECT_TRUE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
    EXPECT_EQ(label(LOADING_LABEL), "Lade…");
    ASSERT_TRUE(run_until([&] { return join().state() == State::SPAWN_SELECT; }));
    join().choose_spawn("A1");
    ASSERT_TRUE(run_until([&] { return join().state() == State::IN_MATCH; }));
    EXPECT_EQ(page->store->last_played_stamp("offi-02"), 0);
}

// One refusal by the match server and the overlay expected for it: `refuse` is the reason sent,
// `retry` says whether the retry button shows.
struct ErrorCase
{
    const char* refuse;
    const char* title;
    const char* text;
    bool retry;
};

// "kaputt" matches none of the known reasons and so gets the general connection text. The "?" in
// the version text appears because this run sets no client version. Retry is offered for a full
// server or a failed connection, not for a ban or an old version.
const ErrorCase ERROR_CASES[] = {
    {"server_full", "Server voll",
     "Der Server ist momentan voll.\nVersuche es später erneut oder wähle einen anderen Server.", true},
    {"banned", "Gesperrt", "Du wurdest von diesem Server gesperrt.\nWende dich an den Betreiber des Servers.",
     false},
    {"version", "Version zu alt",
     "Deine Version (?) ist zu alt für diesen Server.\nInstalliere die aktuelle Version "
     "(Forgejo-Release-Download).",
     false},
    {"kaputt", "Verbindung fehlgeschlagen",
     "Der Server ist nicht erreichbar oder hat nicht rechtzeitig geantwortet.\nPrüfe deine Verbindung und "
     "versuche es erneut.",
     true},
};

TEST_F(ServerBrowserJoinTest, ErrorOverlayFollowsTheReason)
{
    ASSERT_TRUE(match.start());
    // A direct join needs no list, so the master leaves the request unanswered.
    master.withhold_list();
    mount_real();
    for (const ErrorCase& c : ERROR_CASES)
    {
        SCOPED_TRACE(c.refuse);
        match.refuse_reason = c.refuse;
        direct_join(local_address());
        // Waits for the overlay, not for FAILED: from the second round on, the state is still
        // FAILED from the round before and would end the wait at once.
        ASSERT_TRUE(run_until([&] { return visible(overlay(ServerBrowserUI::NODE_ERROR)); }));
        EXPECT_EQ(join().state(), State::FAILED);
        EXPECT_EQ(label(ERROR_TITLE), c.title);
        EXPECT_EQ(label(ERROR_TEXT), c.text);
        EXPECT_EQ(visible(ERROR_RETRY), c.retry);
        keep_picture(std::string("server_browser_error_") + c.refuse);
        EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
        if (c.retry)
        {
            // After a direct join the retry offers the address again; it starts nothing by itself.
            ASSERT_TRUE(ui.click(ERROR_RETRY));
            EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_ERROR)));
            ASSERT_TRUE(visible(overlay(ServerBrowserUI::NODE_ADDRESS)));
            EXPECT_EQ(page->address_dialog()->address_field()->text(), local_address());
            EXPECT_EQ(page->address_dialog()->error_label()->text(), "");
            // The pad follows the field to be corrected: digits for an address, letters when a
            // password is missing.
            EXPECT_EQ(page->address_dialog()->pad_kind(), IpJoinDialog::PadKind::NUMERIC);
            EXPECT_EQ(join().state(), State::FAILED);
            // The page is reused for the next case, so both branches close what is open; a veil
            // left up would cover the footer button that direct_join() presses.
            ASSERT_TRUE(ui.click(DIALOG + "/Buttons/Cancel"));
        }
        else
        {
            ASSERT_TRUE(ui.click(ERROR_CLOSE));
            EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_ERROR)));
        }
    }
}

TEST_F(ServerBrowserJoinTest, VersionMessageNamesTheClientVersion)
{
    // Set before the page is mounted; this value takes the place of the "?" seen in the error
    // table.
    context->settings.set("veltrane/client_version", std::string("0.3.1"));
    ASSERT_TRUE(match.start());
    match.refuse_reason = "version";
    master.withhold_list();
    mount_real();
    direct_join(local_address());
    ASSERT_TRUE(run_until([&] { return visible(overlay(ServerBrowserUI::NODE_ERROR)); }));
    EXPECT_EQ(label(ERROR_TEXT).rfind("Deine Version (0.3.1) ist zu alt", 0), 0u) << label(ERROR_TEXT);
}

TEST_F(ServerBrowserJoinTest, MasterRefusalShowsItsOwnText)
{
    Array list;
    list.push_back(server_entry("x1", "Offline", false, 1, 16));
    master.serve_list(list);
    // The master turns the join down itself, so no match server is started here. Its text is shown
    // word for word under a fixed title, without a retry.
    master.join_deny("Server unbekannt oder offline");
    mount_real();
    ASSERT_TRUE(run_until_list());
    open("x1");
    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    ASSERT_TRUE(run_until([&] { return visible(overlay(ServerBrowserUI::NODE_ERROR)); }));
    EXPECT_EQ(label(ERROR_TITLE), "Beitritt nicht möglich");
    EXPECT_EQ(label(ERROR_TEXT), "Server unbekannt oder offline");
    EXPECT_FALSE(visible(ERROR_RETRY));
}

TEST_F(ServerBrowserJoinTest, ListedWrongPasswordOffersARetryThatOnlyRefreshes)
{
    ASSERT_TRUE(match.start());
    match.password = "anders";
    Array list;
    // The entry is made without the trailing `true` used for "p1", so the join goes out without
    // asking for a password, and the match server is the one to refuse it.
    list.push_back(server_entry("w1", "Ohne Hinweis", false, 1, 16));
    master.serve_list(list);
    master.join_grant({"w1"}, "127.0.0.1", match.host().port(), "0.1.0");
    mount_real();
    ASSERT_TRUE(run_until_list());
    open("w1");
    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    ASSERT_TRUE(run_until([&] { return visible(overlay(ServerBrowserUI::NODE_ERROR)); }));
    EXPECT_EQ(label(ERROR_TITLE), "Falsches Passwort");
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_ADDRESS)));
    ASSERT_TRUE(visible(ERROR_RETRY));

    // Both counts are taken before the retry: the list requests must rise and the join requests
    // must stay as they are.
    const size_t lists = master.count("c_get_server_list");
    const size_t joins = master.join_requests().size();
    ASSERT_TRUE(ui.click(ERROR_RETRY));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_ERROR)));
    EXPECT_EQ(status(), "Aktualisiere…");
    ASSERT_TRUE(run_until([&] { return master.count("c_get_server_list") > lists; }));
    // A join started late by the retry would show up within this second, in the request count, the
    // state or the loading overlay.
    run_for(1.0);
    EXPECT_EQ(master.join_requests().size(), joins);
    EXPECT_EQ(join().state(), State::FAILED);
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_LOADING)));
}

TEST_F(ServerBrowserJoinTest, DirectWrongPasswordReopensTheDialogForThePassword)
{
    const std::string secret = "Kennwort9";
    ASSERT_TRUE(match.start());
    match.password = secret;
    master.withhold_list();
    LogCapture logs;
    mount_real();
    direct_join(local_address());
    // Kept for comparison: the reopened overlay must hold a new dialog, so pointers from the first
    // round must not be used further.
    IpJoinDialog* first = page->address_dialog();
    // Pressing join hid the address overlay, so seeing it again means the refusal reopened it. A
    // listed join with a wrong password gets the error overlay instead.
    ASSERT_TRUE(run_until([&] { return visible(overlay(ServerBrowserUI::NODE_ADDRESS)); }));
    EXPECT_FALSE(visible(overlay(ServerBrowserUI::NODE_ERROR)));
    IpJoinDialog* dialog = page->address_dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog, first);
    EXPECT_EQ(dialog->address_field()->text(), local_address());
    // The address is filled in again, and the dialog goes straight to the password: letter pad,
    // password field active, reason in the error line.
    EXPECT_EQ(dialog->pad_kind(), IpJoinDialog::PadKind::LETTERS);
    EXPECT_EQ(dialog->active_field(), dialog->password_field());
    EXPECT_EQ(dialog->error_label()->text(), "Passwort fehlt oder ist falsch.");
    keep_picture("server_browser_address_password");
    // Sizes have to be settled before the overflow check, which returns the paths that stick out,
    // so a failure prints them.
    ui.layout();
    const std::vector<std::string> out = overflow_below(page);
    EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);

    // Typed on the letter keyboard: K with shift, then the rest.
    const std::string keys = DIALOG + "/Pad/";
    ASSERT_TRUE(ui.click(keys + "Row4/Key_Shift"));
    ASSERT_TRUE(ui.click(keys + "Row2/Key_k"));
    ASSERT_TRUE(ui.click(keys + "Row4/Key_Shift"));
    dialog->press_key("ennwort9");
    EXPECT_EQ(dialog->password_field()->text(), secret);
    ASSERT_TRUE(ui.click(DIALOG + "/Buttons/Join"));
    ASSERT_TRUE(run_until([&] { return join().state() == State::SPAWN_SELECT; }));
    const engine::test::ReceivedCall* auth = match.host().last("c_ms_auth");
    ASSERT_NE(auth, nullptr);
    EXPECT_EQ(auth->args[0].as_string(), secret);
    // Two more frames let log lines written just after the join be captured before the search.
    ui.harness().step_frames(2);
    for (const std::string& line : logs.all())
    {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

// --- Freeing the page from inside the calls it makes ---

TEST_F(ServerBrowserJoinTest, PageMayBeFreedInsideADetailReply)
{
    mount_mock();
    // Looked up before the click, since the handler needs the node itself to take it out of its
    // parent.
    engine::Node* frame = ui.control("Frame");
    // Bound to the viewport, which outlives the page. remove_child() hands over ownership, so the
    // page is destroyed when `gone` leaves scope, while the signal is still being emitted.
    client().detail_received.connect(ui.viewport(), [&](const ServerInfoPtr&) {
        std::unique_ptr<engine::Node> gone = ui.viewport()->remove_child(frame);
    });
    // The mock answers within this click, so the page goes away while its own click handling is
    // still on the call stack. From here on `page` must not be used; the test looks up the path
    // instead.
    ASSERT_TRUE(ui.click(row(0)));
    EXPECT_EQ(ui.control("Frame"), nullptr);
    ui.harness().step_frames(2);
}

TEST_F(ServerBrowserJoinTest, PageMayBeFreedInsideAJoinStateChange)
{
    mount_mock();
    open("offi-01");
    engine::Node* frame = ui.control("Frame");
    // Connected after open(), so the first state change it sees is the one the join button sets
    // off.
    join().state_changed.connect(ui.viewport(), [&](State) {
        std::unique_ptr<engine::Node> gone = ui.viewport()->remove_child(frame);
    });
    ASSERT_TRUE(ui.click(JOIN_BUTTON));
    EXPECT_EQ(ui.control("Frame"), nullptr);
    // The service outlives the page and carries on with the join; these frames show that nothing
    // still reaches for the destroyed page.
    ui.harness().step_frames(40);
}

TEST_F(ServerBrowserJoinTest, PageMayBeFreedInsideAJoinFailure)
{
    ASSERT_TRUE(match.start());
    match.refuse_reason = "banned";
    master.withhold_list();
    mount_real();
    engine::Node* frame = ui.control("Frame");
    // Unlike the two cases above, the signal comes while network messages are handled during a
    // frame, not inside a click.
    join().join_failed.connect(ui.viewport(), [&](const std::string&) {
        std::unique_ptr<engine::Node> gone = ui.viewport()->remove_child(frame);
    });
    direct_join(local_address());
    // The missing node is itself the sign that the failure arrived and the handler ran; the time
    // after it lets leftover work run without the page.
    ASSERT_TRUE(run_until([&] { return ui.control("Frame") == nullptr; }));
    run_for(0.2);
}

}  // namespace
}  // namespace game
