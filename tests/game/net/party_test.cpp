// Tests for the party service: two clients against the fake master over ENet on 127.0.0.1, the link checks,
// avatars, prompts and the identity fields.
#include "game/net/party.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/label_3d.h"
#include "game/net/net_protocol.h"
#include "game/net/party_avatar.h"
#include "game/player/local_store.h"
#include "game/player/player_body.h"
#include "game/voice/voice.h"
#include "tests/support/fake_master.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Transform3D;
using engine::Variant;
using engine::Vector3;
using engine::test::FakeMaster;
using engine::test::SignalRecorder;
using engine::test::TempDir;
using engine::test::TreeHarness;

// The name only has to match between register_scene and change_scene in Client: the scene itself
// is built by a factory in memory.
constexpr std::string_view MAIN_SCENE = "scenes/test/party_main";

/// The scene that carries a party link: "Main" with the protocol node "Net".
std::unique_ptr<engine::Node> make_main_scene()
{
    auto main = std::make_unique<engine::Node3D>();
    main->set_name("Main");
    // The node gets no name here, yet Client::net() and the scene adjustments look it up as "Net",
    // so these tests rely on NetProtocol naming itself.
    main->add_child(std::make_unique<NetProtocol>());
    return main;
}

/// One game client: its own tree, user folder, `Voice` and `Party`, with the scene `Main` current.
struct Client
{
    // The order of the steps matters. The context with the user folder and the environment is set
    // before the services are added, so they can read both from the start, and the scene becomes
    // current once Voice and Party are in the tree. `adjust_scene` changes a scene before the tree
    // receives it.
    explicit Client(engine::MapEnvironment env = {}, std::function<void(engine::Node&)> adjust_scene = {})
    {
        harness.tree().set_context(engine::make_engine_context({"--user-data-dir=" + dir.path()}, env));
        // `adjust_scene` is captured by value, since the registry keeps the factory beyond the
        // constructor. The hook runs on the finished scene while the factory still owns it, so
        // Party first meets "Net" in its adjusted form.
        harness.tree().scene_registry().register_scene(MAIN_SCENE, [adjust_scene] {
            std::unique_ptr<engine::Node> scene = make_main_scene();
            if (adjust_scene)
            {
                adjust_scene(*scene);
            }
            return scene;
        });
        voice = static_cast<Voice*>(harness.tree().add_service(std::make_unique<Voice>()));
        party = static_cast<Party*>(harness.tree().add_service(std::make_unique<Party>()));
        harness.tree().change_scene(MAIN_SCENE);
        harness.step_frames(1);
        // The recorders are attached after the first frame, so signals raised while the client
        // starts up are not in their counts. A test can therefore compare with absolute numbers,
        // such as one connection signal after one successful connect.
        failures = std::make_unique<SignalRecorder<const std::string&>>(party->party_failed);
        states = std::make_unique<SignalRecorder<int>>(party->party_state_changed);
        connection = std::make_unique<SignalRecorder<bool>>(party->master_connection_changed);
    }

    [[nodiscard]] engine::MultiplayerRoot& root()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root();
    }
    [[nodiscard]] NetProtocol* net() const
    {
        // Needs a current scene, as the result of harness_scene() is used unchecked. A node called
        // "Net" of another type gives null through the dynamic_cast.
        return dynamic_cast<NetProtocol*>(harness_scene()->find_child("Net"));
    }
    [[nodiscard]] engine::Node* harness_scene() const
    {
        return const_cast<TreeHarness&>(harness).tree().current_scene();
    }
    [[nodiscard]] std::vector<std::string> failed() const
    {
        std::vector<std::string> out;
        for (const auto& e : failures->emissions())
        {
            out.push_back(std::get<0>(e));
        }
        return out;
    }
    // Lists the avatars in child order, which the tests compare exactly. A missing avatar root and
    // a root without children both give an empty list, so a test that must tell them apart asks
    // avatar_root() itself.
    [[nodiscard]] std::vector<std::string> avatar_names() const
    {
        std::vector<std::string> out;
        if (engine::Node* root = party->avatar_root())
        {
            for (int i = 0; i < root->get_child_count(); ++i)
            {
                out.push_back(root->get_child(i)->name());
            }
        }
        return out;
    }

    // Members are destroyed from the bottom up: the recorders go while the signals of Party still
    // exist, then the harness with its services, and the folder last, after everything that may
    // use it.
    TempDir dir;
    TreeHarness harness;
    // Both services are owned by the tree, which took them over in the constructor. These pointers
    // are valid only as long as `harness` lives.
    Voice* voice = nullptr;
    Party* party = nullptr;
    std::unique_ptr<SignalRecorder<const std::string&>> failures;
    std::unique_ptr<SignalRecorder<int>> states;
    std::unique_ptr<SignalRecorder<bool>> connection;
};

/// The fake master and any number of clients, stepped alternately in one thread.
class PartyTest : public ::testing::Test
{
protected:
    // The master is set up to answer the hello and to handle lobbies before it starts. Its port is
    // read in add_client, so the start has to succeed first; the ASSERT ends the test here
    // otherwise.
    void SetUp() override
    {
        master.hello_complete();
        master.enable_lobbies();
        ASSERT_TRUE(master.start());
    }

    // The clients are held by pointer, so a returned reference stays valid when a later add_client
    // makes the vector grow. It ends with clients.clear(), which the tests with several cases call
    // before each case.
    Client& add_client(engine::MapEnvironment env = {})
    {
        clients.push_back(std::make_unique<Client>(std::move(env)));
        clients.back()->party->set_master_endpoint("127.0.0.1", master.port());
        return *clients.back();
    }

    void step_all()
    {
        // Clients step first and the master last, so what the master sends in one round can reach
        // a client in the next round at the earliest. Code that waits for an answer has to run
        // several rounds, never just one.
        for (auto& c : clients)
        {
            c->harness.step_frames(1);
        }
        for (engine::test::TestServerHost* h : extra_hosts)
        {
            h->step_once();
        }
        master.host().step_once();
    }
    // The condition is tested before each round, so one that already holds costs no frame, and
    // once more after the last round. The tests reckon with 60 frames a second, so the default of
    // 2000 frames stands for about 33 seconds.
    bool run_until(const std::function<bool()>& done, int max_frames = 2000)
    {
        for (int i = 0; i < max_frames; ++i)
        {
            if (done())
            {
                return true;
            }
            step_all();
        }
        return done();
    }
    void run_frames(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            step_all();
        }
    }
    bool connected(Client& c)
    {
        // EXPECT is used because ASSERT macros return without a value and cannot stand in a
        // function that returns bool. SOLO is the state after the completed hello; the dial alone
        // leaves the party in CONNECTING.
        EXPECT_TRUE(c.party->connect_to_master());
        return run_until([&] { return c.party->state() == Party::SOLO; });
    }
    /// a leads a party that b joined; both see two members.
    bool form_party(Client& a, Client& b)
    {
        if (!connected(a) || !connected(b))
        {
            return false;
        }
        a.party->start_party();
        // The code comes with the master's answer and not from start_party() itself, so b has
        // nothing to join with until this wait is over.
        if (!run_until([&] { return !a.party->party_code.empty(); }))
        {
            return false;
        }
        b.party->join_party_by_code(a.party->party_code);
        return run_until([&] { return a.party->members.size() == 2 && b.party->members.size() == 2; });
    }

    engine::test::LogCapture log;
    FakeMaster master;
    std::vector<std::unique_ptr<Client>> clients;
    // Not owned. A test that enters its own hosts here must keep them alive for as long as it
    // calls step_all, directly or through run_until.
    std::vector<engine::test::TestServerHost*> extra_hosts;
};

Transform3D at(double x, double y, double z)
{
    Transform3D t;
    t.origin = Vector3{x, y, z};
    return t;
}

std::string to_lower(std::string s)
{
    for (char& c : s)
    {
        // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
        // values other than EOF, and a plain char may be negative.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST_F(PartyTest, TwoClientsFormAPartyTalkAndSeeEachOther)
{
    Client& a = add_client();
    Client& b = add_client();
    ASSERT_TRUE(connected(a));
    ASSERT_TRUE(connected(b));
    EXPECT_TRUE(a.connection->count() == 1 && std::get<0>(a.connection->last()));
    EXPECT_TRUE(log.contains("PARTY: Master-Handshake ok"));

    a.party->start_party();
    ASSERT_TRUE(run_until([&] { return a.party->state() == Party::IN_PARTY; }));
    const std::string code = a.party->party_code;
    ASSERT_EQ(code.size(), 5u);
    EXPECT_TRUE(a.party->is_leader);

    // The code is typed as a person might: in lower case, with blanks in front and a blank and a
    // tab behind. The client has to clean it before sending, as the check on `c_pl_join` compares
    // the argument with the code exactly as a received it.
    b.party->join_party_by_code("  " + to_lower(code) + " \t");
    ASSERT_TRUE(run_until([&] { return a.party->members.size() == 2 && b.party->members.size() == 2; }));
    ASSERT_NE(master.host().last("c_pl_join"), nullptr);
    EXPECT_EQ(master.host().last("c_pl_join")->args[0], Variant(code));
    EXPECT_EQ(b.party->party_code, code);
    EXPECT_FALSE(b.party->is_leader);
    EXPECT_TRUE(a.voice->voice_active());
    EXPECT_TRUE(b.voice->voice_active());

    // Avatars: one for the other member only, named by its peer id.
    const std::string b_avatar = "Avatar_" + std::to_string(b.party->my_peer_id);
    EXPECT_EQ(a.avatar_names(), std::vector<std::string>{b_avatar});
    EXPECT_EQ(b.avatar_names(), std::vector<std::string>{"Avatar_" + std::to_string(a.party->my_peer_id)});
    EXPECT_EQ(a.party->avatar_root()->parent(), a.harness_scene());

    // b's poses reach a's avatar of b at 10 Hz.
    b.party->tracking_provider = [] {
        Dictionary pose;
        pose["head"] = at(1.0, 1.7, -2.0);
        pose["left"] = at(0.8, 1.2, -2.0);
        pose["right"] = at(1.2, 1.2, -2.0);
        return pose;
    };
    auto* avatar = dynamic_cast<PartyAvatar*>(a.party->avatar_root()->find_child(b_avatar));
    ASSERT_NE(avatar, nullptr);
    ASSERT_TRUE(run_until([&] { return avatar->head_origin().distance_to(Vector3{1.0, 1.7, -2.0}) < 1e-9; }));
    const size_t sent = master.count("c_pl_pos");
    // 60 frames are one second, so two clients at 10 Hz send about 20 poses. The bounds of 16 and
    // 24 leave four messages either way for where the window happens to start.
    run_frames(60);
    const size_t per_second = master.count("c_pl_pos") - sent;
    EXPECT_GE(per_second, 16u);  // both clients, about ten a second each
    EXPECT_LE(per_second, 24u);
    EXPECT_EQ(avatar->body()->name(), "Body");
    EXPECT_EQ(avatar->tag()->text(), b.party->nickname);
}

TEST_F(PartyTest, GroupJoinResultsAndGrantsByTeamChoice)
{
    struct Case
    {
        Party::TeamChoice choice;
        int64_t team;
    };
    for (const Case c : {Case{Party::TOGETHER, 1}, Case{Party::SPLIT, 2}})
    {
        SCOPED_TRACE(c.team);
        // Only the clients are new in each case. The master stays and its counters run on, which
        // is why the number of responses is taken before the request and compared as a difference.
        clients.clear();
        Client& a = add_client();
        Client& b = add_client();
        master.add_lobby_server("srv-1", {"Arena Nord", "Testmap", "10.1.2.3", 24570});
        ASSERT_TRUE(form_party(a, b));
        SignalRecorder<const JoinPrompt&> prompts(b.party->join_prompt_received);
        SignalRecorder<int64_t, const Array&> results(a.party->group_match_finished);
        SignalRecorder<int64_t, const std::string&, int64_t, int64_t> grants(b.party->match_join_allowed);
        const size_t responses = master.count("c_pl_prompt_response");
        a.party->start_group_match_join("srv-1");
        ASSERT_TRUE(run_until([&] { return prompts.count() == 1; }));
        const JoinPrompt prompt = std::get<0>(prompts.last());
        EXPECT_EQ(prompt.server_name, "Arena Nord");
        EXPECT_EQ(prompt.map_name, "Testmap");
        ASSERT_TRUE(b.party->has_open_prompt(prompt.prompt_id));
        b.party->respond_to_prompt(prompt.prompt_id, true, c.choice);
        EXPECT_FALSE(b.party->has_open_prompt(prompt.prompt_id));
        // The first answer closes the prompt, so this one finds no open prompt with that id and
        // must not reach the master. The count below therefore grows by one and not by two.
        b.party->respond_to_prompt(prompt.prompt_id, true, c.choice);  // answered once only
        ASSERT_TRUE(run_until([&] { return results.count() == 1 && grants.count() == 1; }));
        EXPECT_EQ(master.count("c_pl_prompt_response"), responses + 1);
        // The second entry belongs to b, the member who was asked. It must name the same team as
        // b's own grant: 1 for TOGETHER and 2 for SPLIT.
        const Array& entries = std::get<1>(results.last());
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].as_dictionary().get("accepted"), Variant(true));
        EXPECT_EQ(entries[1].as_dictionary().get("team"), Variant(c.team));
        const auto& [id, host, port, team] = grants.last();
        EXPECT_EQ(id, prompt.prompt_id);
        EXPECT_EQ(host, "10.1.2.3");
        EXPECT_EQ(port, 24570);
        EXPECT_EQ(team, c.team);
    }
}

TEST_F(PartyTest, RefusedRequestsSendNothing)
{
    Client& alone = add_client();
    alone.party->start_party();
    alone.party->join_party_by_code("ABCDE");
    // No frame has run since the two calls, so the refusals are reported within the calls
    // themselves. Each call adds its own entry, hence the same reason twice.
    EXPECT_EQ(alone.failed(),
              (std::vector<std::string>{"not_connected_to_master", "not_connected_to_master"}));
    EXPECT_EQ(alone.party->state(), Party::DISCONNECTED);
    EXPECT_TRUE(log.contains("PARTY_ERROR: not_connected_to_master"));

    Client& a = add_client();
    Client& b = add_client();
    ASSERT_TRUE(connected(a));
    a.party->start_group_match_join("srv-1");
    EXPECT_EQ(a.failed(), std::vector<std::string>{"not_in_party"});
    ASSERT_TRUE(connected(b));
    a.party->start_party();
    ASSERT_TRUE(run_until([&] { return !a.party->party_code.empty(); }));
    b.party->join_party_by_code(a.party->party_code);
    ASSERT_TRUE(run_until([&] { return b.party->members.size() == 2; }));
    b.party->start_group_match_join("srv-1");
    EXPECT_EQ(b.failed(), std::vector<std::string>{"not_leader"});
    // Ten rounds give a message sent by mistake the time to arrive; without them a count of 0
    // would prove little. The one create and the one join come from the permitted calls of a and
    // b, so the calls of `alone` added nothing.
    run_frames(10);
    EXPECT_EQ(master.count("c_pl_group_join"), 0u);
    EXPECT_EQ(master.count("c_pl_create"), 1u);
    EXPECT_EQ(master.count("c_pl_join"), 1u);
}

TEST_F(PartyTest, LeavingResetsAndHidesEverything)
{
    Client& a = add_client();
    Client& b = add_client();
    ASSERT_TRUE(form_party(a, b));
    b.party->leave_current_party();
    // The checks on b follow the call without a frame in between: leaving takes effect locally and
    // does not wait for the master. a learns of it only through the master, so its side needs
    // run_until.
    EXPECT_EQ(b.party->state(), Party::SOLO);
    EXPECT_TRUE(b.party->party_code.empty());
    EXPECT_EQ(b.party->avatar_root(), nullptr);
    EXPECT_FALSE(b.voice->voice_active());
    ASSERT_TRUE(run_until([&] { return a.party->members.size() == 1; }));
    EXPECT_TRUE(a.avatar_names().empty());
    EXPECT_EQ(master.count("c_pl_leave"), 1u);
}

TEST_F(PartyTest, AProtocolNodeMarkedOrHeldByAnotherIsNotBound)
{
    struct OtherHandler : engine::Object
    {
    };
    OtherHandler other;
    struct Case
    {
        const char* what;
        std::function<void(engine::Node&)> adjust;
        // The handler the node must still have at the end. Null shows that Party did not enter
        // itself on a marked node, and `&other` shows that it did not push out a handler already
        // present.
        engine::Object* handler;
    };
    const Case cases[] = {
        {"party_no_bind", [](engine::Node& s) { s.find_child("Net")->set_meta("party_no_bind", true); },
         nullptr},
        {"foreign handler",
         [&other](engine::Node& s) { static_cast<NetProtocol*>(s.find_child("Net"))->set_handler(&other); },
         &other},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        clients.clear();
        // Built by hand because add_client has no parameter for the scene hook. The master's
        // endpoint therefore has to be set here as well.
        clients.push_back(std::make_unique<Client>(engine::MapEnvironment{}, c.adjust));
        Client& client = *clients.back();
        client.party->set_master_endpoint("127.0.0.1", master.port());
        EXPECT_TRUE(client.party->connect_to_master());
        // One second is enough for the link to come up and a hello to be sent, yet short of the
        // hello time-out, so the party is still in CONNECTING and has not fallen back to
        // DISCONNECTED.
        run_frames(60);
        EXPECT_EQ(client.party->protocol(), nullptr);
        EXPECT_EQ(client.net()->handler(), c.handler);
        EXPECT_EQ(client.party->state(), Party::CONNECTING);  // no hello without a bound Net
        EXPECT_EQ(master.count("c_hello"), 0u);
        client.party->start_party();
        EXPECT_EQ(client.failed().back(), "not_connected_to_master");
    }
}

TEST_F(PartyTest, AMatchLinkOnTheSharedRootLeavesThePartyAlone)
{
    // A match server that refuses connections, and one that calls Main/Net once connected.
    FakeMaster refusing;
    ASSERT_TRUE(refusing.start());
    refusing.host().enet()->set_refuse_new_connections(true);
    FakeMaster match_server;
    ASSERT_TRUE(match_server.start());
    // Both hosts need a share of each round. Without it the match server would never accept the
    // link, and its messages would not go out.
    extra_hosts = {&refusing.host(), &match_server.host()};

    struct Case
    {
        const char* what;
        bool party_connected;
    };
    for (const Case c : {Case{"party disconnected", false}, Case{"party connected", true}})
    {
        SCOPED_TRACE(c.what);
        clients.clear();
        Client& client = add_client();
        if (c.party_connected)
        {
            ASSERT_TRUE(connected(client));
        }
        // State and signal counts are noted before the match link is dialled. Comparing the counts
        // also catches a change that was undone again, which the final state alone would not show.
        const Party::PartyState before = client.party->state();
        const size_t states = client.states->count();
        const size_t connection = client.connection->count();
        auto link = std::make_shared<engine::ENetLink>();
        ASSERT_EQ(link->create_client("127.0.0.1", refusing.port()), 0);
        // The match link takes the place of the peer on the default root. In the second case the
        // party stays in SOLO all the same, so its connection to the master does not hang on this
        // peer.
        client.root().set_peer(link);
        SignalRecorder<> failed(client.root().connection_failed);
        ASSERT_TRUE(run_until([&] { return failed.count() == 1; }, 4000));
        EXPECT_EQ(client.root().peer(), link);  // the party leaves the match link's transport alone
        EXPECT_EQ(client.party->state(), before);
        EXPECT_EQ(client.states->count(), states);
        EXPECT_EQ(client.connection->count(), connection);
        EXPECT_TRUE(client.failed().empty());
    }

    // A match server holding the root cannot drive the party or rename the player through Main/Net.
    Client& client = clients.back() ? *clients.back() : add_client();
    const std::string nickname = client.party->nickname;
    auto link = std::make_shared<engine::ENetLink>();
    ASSERT_EQ(link->create_client("127.0.0.1", match_server.port()), 0);
    client.root().set_peer(link);
    ASSERT_TRUE(run_until(
        [&] { return !match_server.host().peers().empty() && client.party->is_master_connected(); }));
    Dictionary member;
    // The entry carries the client's own id on the match link and makes it the leader, so the
    // lobby state describes a party this client belongs to. Being left out of the member list
    // cannot be the reason it has no effect.
    member["peer_id"] = static_cast<int64_t>(client.root().unique_id());
    member["nickname"] = "X";
    member["is_leader"] = true;
    const int peer = match_server.host().peers().front();
    match_server.send(peer, "s_identity", {Variant("id"), Variant("Hacker"), Variant(false)});
    match_server.send(
        peer, "s_lobby_state",
        {Variant(true), Variant("EVIL1"), Variant("x"), Variant(""), Variant(Array{Variant(member)})});
    match_server.send(peer, "s_pl_prompt", {Variant(int64_t{7}), Variant("s"), Variant("n"), Variant("m")});
    run_frames(30);
    // Each message would leave its own trace: a lobby state would bring IN_PARTY, a code and
    // active voice, an identity would change the nickname, and a prompt would appear in the open
    // list.
    EXPECT_EQ(client.party->state(), Party::SOLO);
    EXPECT_TRUE(client.party->party_code.empty());
    EXPECT_EQ(client.party->nickname, nickname);
    EXPECT_TRUE(client.party->open_prompts().empty());
    EXPECT_FALSE(client.voice->voice_active());
}

/// Lobby states sent straight from the master to one client.
void send_lobby(FakeMaster& master, int peer, const std::vector<int64_t>& peers)
{
    Array members;
    for (const int64_t p : peers)
    {
        Dictionary m;
        m["peer_id"] = p;
        m["nickname"] = "Spieler " + std::to_string(p);
        // The first id becomes the leader, so {me, 5, 6} makes the client itself lead. An empty
        // list never enters the loop, so front() is not called on it and the lobby is sent without
        // members.
        m["is_leader"] = p == peers.front();
        members.push_back(Variant(m));
    }
    master.send(peer, "s_lobby_state",
                {Variant(true), Variant("QWERT"), Variant("Party"), Variant(""), Variant(members)});
}

TEST_F(PartyTest, AvatarsFollowTheMembersAndKeepTheirExactNames)
{
    Client& c = add_client();
    ASSERT_TRUE(connected(c));
    const int peer = master.host().peers().front();
    const int64_t me = c.party->my_peer_id;
    send_lobby(master, peer, {me, 5, 6});
    // Three members give two avatars, since the client's own id gets none.
    ASSERT_TRUE(run_until([&] { return c.avatar_names().size() == 2; }));
    EXPECT_EQ(c.avatar_names(), (std::vector<std::string>{"Avatar_5", "Avatar_6"}));
    EXPECT_EQ(dynamic_cast<PartyAvatar*>(c.party->avatar_root()->find_child("Avatar_6"))->nickname(),
              "Spieler 6");

    // 6 leaves and comes back within one frame: its new avatar gets exactly its name again.
    auto members_of = [&](const std::vector<int64_t>& peers) {
        Array members;
        for (const int64_t p : peers)
        {
            Dictionary m;
            m["peer_id"] = p;
            m["nickname"] = "Spieler " + std::to_string(p);
            m["is_leader"] = p == peers.front();
            members.push_back(Variant(m));
        }
        return members;
    };
    // Kept for comparison only and never read through after the member has left, because the node
    // behind it may be gone by then.
    engine::Node* old_six = c.party->avatar_root()->find_child("Avatar_6");
    c.party->s_lobby_state(true, "QWERT", "Party", "", members_of({me, 5}));
    EXPECT_EQ(c.avatar_names(), std::vector<std::string>{"Avatar_5"});
    c.party->s_lobby_state(true, "QWERT", "Party", "", members_of({me, 5, 6}));
    EXPECT_EQ(c.avatar_names(), (std::vector<std::string>{"Avatar_5", "Avatar_6"}));
    EXPECT_NE(c.party->avatar_root()->find_child("Avatar_6"), old_six);
    // A removal that was put off to the end of the frame has run after these two frames. It must
    // take only the old node and leave the new avatar and its name in place.
    run_frames(2);
    EXPECT_EQ(c.avatar_names(), (std::vector<std::string>{"Avatar_5", "Avatar_6"}));
    send_lobby(master, peer, {me, 6});
    run_frames(20);
    EXPECT_EQ(c.avatar_names(), std::vector<std::string>{"Avatar_6"});

    // Relayed poses move the avatar; non-finite ones are dropped.
    auto* avatar = dynamic_cast<PartyAvatar*>(c.party->avatar_root()->find_child("Avatar_6"));
    master.send(peer, "s_pl_pos",
                {Variant(int64_t{6}), Variant(at(2, 1.6, 3)), Variant(at(0, 0, 0)), Variant(at(0, 0, 0))});
    ASSERT_TRUE(run_until([&] { return avatar->head_origin().distance_to(Vector3{2, 1.6, 3}) < 1e-9; }));
    // Only the x of the head is not a number; y and z are valid and differ from the current pose.
    // The head staying at (2, 1.6, 3) shows that the message is dropped as a whole and not applied
    // in part.
    master.send(
        peer, "s_pl_pos",
        {Variant(int64_t{6}), Variant(at(std::nan(""), 1, 1)), Variant(at(0, 0, 0)), Variant(at(0, 0, 0))});
    run_frames(20);
    EXPECT_EQ(avatar->head_origin(), (Vector3{2, 1.6, 3}));
    EXPECT_TRUE(log.contains("nicht endliche Zahl in 's_pl_pos'"));
}

TEST_F(PartyTest, APromptIsDroppedOnceExpired)
{
    Client& c = add_client();
    ASSERT_TRUE(connected(c));
    const int peer = master.host().peers().front();
    send_lobby(master, peer, {c.party->my_peer_id, 9});
    master.send(peer, "s_pl_prompt",
                {Variant(int64_t{3}), Variant("srv"), Variant("Arena"), Variant("Testmap")});
    master.send(peer, "s_pl_prompt",
                {Variant(int64_t{3}), Variant("srv"), Variant("Arena"), Variant("Testmap")});
    ASSERT_TRUE(run_until([&] { return c.party->has_open_prompt(3); }));
    run_frames(5);
    EXPECT_EQ(c.party->open_prompts().size(), 1u);  // an open id is not taken twice
    // The time-out is turned into frames at 60 a second, and five more are added so that the check
    // does not sit right on the limit.
    run_frames(static_cast<int>(Party::PROMPT_TIMEOUT_S * 60.0) + 5);
    EXPECT_FALSE(c.party->has_open_prompt(3));
    c.party->respond_to_prompt(3, true, Party::TOGETHER);
    run_frames(5);
    EXPECT_EQ(master.count("c_pl_prompt_response"), 0u);
}

TEST_F(PartyTest, ANicknameFromTheMasterFollowsTheLocalRule)
{
    // Replaces the answer chosen in SetUp, so it has to come before the client connects. The name
    // combines a right-to-left override in front, a line break after "Eve" and a megabyte of text.
    master.hello_complete("\u202EEve\n" + std::string(1024 * 1024, 'x'));
    Client& c = add_client();
    ASSERT_TRUE(connected(c));
    ASSERT_TRUE(run_until([&] { return c.party->nickname.starts_with("Eve"); }));
    // The two control characters are removed before the length is cut and do not count: "Eve" uses
    // three places and the x's fill the rest up to the limit.
    const std::string cut = "Eve" + std::string(LocalStore::NICKNAME_MAX_CHARS - 3, 'x');
    EXPECT_EQ(c.party->nickname, cut);
    // A second store on the same folder shows that the shortened name was also written to disk and
    // is not just held in memory.
    LocalStore reread(c.dir.path(), c.harness.clock());
    reread.load_store();
    EXPECT_EQ(reread.nickname, cut);
}

TEST_F(PartyTest, ASilentMasterEndsTheHelloAfterItsTimeOut)
{
    master.hello_withhold();
    Client& c = add_client();
    ASSERT_TRUE(c.party->connect_to_master());
    // Waiting for the hello to arrive makes sure that the link is up. The failure that follows is
    // thus the time-out of the hello and not a failed dial.
    ASSERT_TRUE(run_until([&] { return master.count("c_hello") == 1; }));
    EXPECT_EQ(c.party->state(), Party::CONNECTING);
    run_frames(static_cast<int>(Party::HELLO_TIMEOUT_S * 60.0) + 5);
    EXPECT_EQ(c.party->state(), Party::DISCONNECTED);
    EXPECT_EQ(c.failed(), std::vector<std::string>{"master_hello_timeout"});
    EXPECT_FALSE(c.party->is_master_connected());
    // The next attempt dials anew.
    master.hello_complete();
    EXPECT_TRUE(connected(c));
}

TEST_F(PartyTest, WhatALobbyHoldsIsBounded)
{
    Client& c = add_client();
    ASSERT_TRUE(connected(c));
    const int peer = master.host().peers().front();
    // The client's own id comes first and 5000 others follow, so the lobby names 5001 members. The
    // list is cut to the limit with the own id still in it, which is why there is one avatar fewer
    // than members.
    std::vector<int64_t> peers{c.party->my_peer_id};
    for (int64_t p = 100; p < 5100; ++p)
    {
        peers.push_back(p);
    }
    send_lobby(master, peer, peers);
    ASSERT_TRUE(run_until([&] { return c.party->state() == Party::IN_PARTY; }));
    EXPECT_EQ(c.party->members.size(), Party::MAX_LOBBY_MEMBERS);
    EXPECT_EQ(c.avatar_names().size(), Party::MAX_LOBBY_MEMBERS - 1);

    constexpr int64_t PROMPTS = 200;
    for (int64_t id = 1; id <= PROMPTS; ++id)
    {
        master.send(peer, "s_pl_prompt",
                    {Variant(id), Variant("srv"), Variant("Arena\nNord"), Variant("Testmap")});
    }
    ASSERT_TRUE(run_until([&] { return c.party->has_open_prompt(PROMPTS); }));
    ASSERT_EQ(c.party->open_prompts().size(), Party::MAX_OPEN_PROMPTS);
    // Ids run from 1 to 200 and the oldest make room. If the limit were 16, for example, ids 185
    // to 200 would remain and the front would be 200 - 16 + 1 = 185.
    EXPECT_EQ(c.party->open_prompts().front().prompt_id,
              PROMPTS - static_cast<int64_t>(Party::MAX_OPEN_PROMPTS) + 1);  // the newest are kept
    EXPECT_EQ(c.party->open_prompts().front().server_name, "ArenaNord");
    // Many members and many prompts are over the limit, but each of the two causes writes a single
    // line, so the size of the flood does not show in the log.
    EXPECT_EQ(log.count("Mitgliedern gemeldet"), 1u);
    EXPECT_EQ(log.count("offene Join-Prompts"), 1u);
}

TEST_F(PartyTest, AFloodOfTheMastersMessagesLogsOneLinePerCause)
{
    Client& c = add_client();
    ASSERT_TRUE(connected(c));
    const int peer = master.host().peers().front();
    send_lobby(master, peer, {c.party->my_peer_id, 9});
    ASSERT_TRUE(run_until([&] { return c.party->state() == Party::IN_PARTY; }));
    SignalRecorder<int64_t, const std::string&, int64_t, int64_t> grants(c.party->match_join_allowed);
    struct Case
    {
        const char* method;
        std::vector<Variant> args;
        const char* line;
    };
    // `line` is the part of the log text counted for each message. In the s_error case the line
    // break must come out as "?", so text from the master cannot begin a log line of its own that
    // looks like one from the party.
    const Case cases[] = {
        {"s_error", {Variant("E1"), Variant("kaputt\nPARTY: gefälscht")}, "PARTY_ERROR: E1: kaputt?PARTY"},
        {"s_identity", {Variant("id"), Variant("Nick"), Variant(false)}, "PARTY: Identity"},
        {"s_pl_prompt",
         {Variant(int64_t{5}), Variant("s"), Variant("n"), Variant("m")},
         "Join-Prompt erhalten"},
        {"s_pl_result", {Variant(int64_t{5}), Variant(Array{})}, "PARTY: Gruppen-Match-Ergebnis"},
        {"s_pl_grant",
         {Variant(int64_t{5}), Variant("10.0.0.1"), Variant(int64_t{24565}), Variant(int64_t{1})},
         "Match-Freigabe ohne Anfrage verworfen"},
    };
    for (const Case& k : cases)
    {
        for (int i = 0; i < 100; ++i)
        {
            master.send(peer, k.method, k.args);
        }
    }
    run_frames(30);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.method);
        EXPECT_EQ(log.count(k.line), 1u);
    }
    // The client received prompt 5 but never accepted it, so a grant with that id answers no
    // request of its own and must not raise the signal.
    EXPECT_EQ(grants.count(), 0u);  // nobody asked for them
    EXPECT_FALSE(log.contains("Match-Join freigegeben"));
}

TEST(PartyAvatarTest, TheTagShowsWithinTwelveMetresOfTheCamera)
{
    TreeHarness harness;
    auto* scene = harness.root()->create_child<engine::Node3D>("Main");
    auto* camera = scene->create_child<engine::Camera3D>("Camera");
    auto* avatar = scene->create_child<PartyAvatar>("Avatar_4");
    avatar->set_nickname("Kai");
    ASSERT_NE(avatar->tag(), nullptr);
    EXPECT_EQ(avatar->tag()->text(), "Kai");
    EXPECT_EQ(avatar->tag()->font_size(), 48);
    struct Case
    {
        double distance;
        bool shown;
    };
    for (const Case c : {Case{5.0, true}, Case{11.9, true}, Case{20.0, false}})
    {
        // Camera and head are both at height 1.7 and differ only in z, so `distance` is the exact
        // distance to the head. The cases of 11.9 and 20 lie on either side of the twelve metres.
        camera->set_global_position(Vector3{0, 1.7, c.distance});
        avatar->update_state(at(0, 1.7, 0), Transform3D(), Transform3D());
        harness.step_frames(1);
        EXPECT_EQ(avatar->tag()->is_visible(), c.shown) << c.distance;
        // The tag stands 0.35 above the head, 1.7 + 0.35 = 2.05, and keeps that place even while
        // it is hidden.
        EXPECT_NEAR(avatar->tag()->global_transform().origin.y, 2.05, 1e-9);
    }
}

TEST(PartyIdentityTest, AnEmptyNicknameBecomesASavedPlayerNumber)
{
    engine::test::LogCapture log;
    Client c;
    const std::string& nick = c.party->nickname;
    // "Spieler_" has 8 characters and four digits follow, 12 in all. No connection was made, so
    // the name is given at start-up and not by the master.
    ASSERT_EQ(nick.size(), 12u);
    EXPECT_EQ(nick.substr(0, 8), "Spieler_");
    EXPECT_TRUE(std::all_of(nick.begin() + 8, nick.end(), [](char ch) { return ch >= '0' && ch <= '9'; }));
    LocalStore reread(c.dir.path(), c.harness.clock());
    reread.load_store();
    EXPECT_EQ(reread.nickname, c.party->nickname);
}

TEST(PartyIdentityTest, EnvironmentOverridesAreNeverSaved)
{
    engine::test::LogCapture log;
    TempDir dir;
    engine::VirtualClock clock;
    {
        LocalStore browser(dir.path(), clock);
        browser.load_store();
        browser.nickname = "Alt";
        ASSERT_TRUE(browser.save_store());
    }
    // Client makes its own folder; point the store file at this one.
    LocalStore::STORE_PATH = LocalStore::default_path(dir.path());
    {
        Client c(engine::MapEnvironment{
            {"PARTY_NICK", "Kai"}, {"PARTY_DEVICE_ID", "feed"}, {"META_USER_ID", "u-1"}});
        EXPECT_EQ(c.party->nickname, "Kai");
        EXPECT_EQ(c.party->device_id, "feed");
        EXPECT_EQ(c.party->meta_user_id, "u-1");

        // The browser's store saves a favourite meanwhile; the party's save keeps it.
        LocalStore browser(dir.path(), clock);
        browser.load_store();
        browser.toggle_favorite("offi-01");
        c.party->set_meta_user_id("12345678");
        EXPECT_TRUE(log.contains("PARTY: Meta-User-ID hinterlegt"));
        EXPECT_FALSE(log.contains("12345678"));
    }
    LocalStore reread(dir.path(), clock);
    reread.load_store();
    // The name and the device id came from the environment and stay out of the file, so "Alt" is
    // still there. The user id was set through a call, and that value is saved even though the
    // environment had also supplied one.
    EXPECT_EQ(reread.nickname, "Alt");
    EXPECT_NE(reread.device_id, "feed");
    EXPECT_EQ(reread.meta_user_id, "12345678");
    EXPECT_TRUE(reread.is_favorite("offi-01"));
    LocalStore::reset_class_state();
}

}  // namespace
}  // namespace game
