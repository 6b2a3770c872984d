// Tests for the combat message set: guarded and unguarded sends, the connection token, the re-emitted
// server calls and their checks, and the server rules the client relies on.
#include "game/net/combat_net.h"

#include "tests/game/net/match_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <functional>
#include <limits>
#include <tuple>

namespace game::test {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::PackedInt32Array;
using engine::PackedVector3Array;
using engine::Variant;
using engine::Vector3;
using engine::test::LogCapture;
using engine::test::SignalRecorder;

/// Every guarded send, called with plausible arguments.
struct GuardedSend
{
    // Must be the name under which the server records the call, because the tests look up the
    // received message by it.
    const char* method;
    // Hands back the send's own result: true when the message went out, false when the guard held
    // it back.
    std::function<bool(CombatNet&)> send;
};

// Built on the first call and shared by the tests after that. The lambdas capture nothing and take
// the node as an argument, so the same table also serves a node outside the tree.
const std::vector<GuardedSend>& guarded_sends()
{
    static const std::vector<GuardedSend> sends = {
        {"weapon_state",
         [](CombatNet& c) {
             return c.send_weapon_state("m40", "holster");
         }},
        {"weapon_action",
         [](CombatNet& c) {
             return c.send_weapon_action("m40", "bolt_open", 3);
         }},
        {"weapon_attachments",
         [](CombatNet& c) {
             return c.send_weapon_attachments("m40", "sight=sight_03");
         }},
        {"melee_swing",
         [](CombatNet& c) {
             return c.send_melee_swing("knife", "right", Vector3{0, 1, -0.5}, Vector3{0, 0, -1});
         }},
        {"mine_place",
         [](CombatNet& c) {
             return c.send_mine_place(Vector3{1, 0, 2}, Vector3{0, 1, 0});
         }},
        {"grenade_pin",
         [](CombatNet& c) {
             return c.send_grenade_pin("he1");
         }},
        {"grenade_lever",
         [](CombatNet& c) {
             return c.send_grenade_lever("he1");
         }},
        {"grenade_throw",
         [](CombatNet& c) {
             return c.send_grenade_throw("he1", Vector3{0, 1.5, 0}, Vector3{0, 3, -8});
         }},
    };
    return sends;
}

TEST_F(MatchLinkTest, GuardedSendsGoOutOnlyOverAClientConnection)
{
    for (const GuardedSend& g : guarded_sends())
    {
        SCOPED_TRACE(g.method);
        EXPECT_TRUE(g.send(*combat_net));
    }
    // The true results above only say that the messages were handed over. Arrival is checked after
    // the frames, once per method and with this client's own id as the sender.
    frames(2);
    for (const GuardedSend& g : guarded_sends())
    {
        SCOPED_TRACE(g.method);
        ASSERT_EQ(server.host().count(g.method), 1u);
        EXPECT_EQ(server.host().last(g.method)->sender, own_id());
    }
    EXPECT_EQ(server.host().last("weapon_state")->args.at(2), Variant(""));  // slot_id defaults to ""
    EXPECT_EQ(combat_net->connection_token(), own_id());
}

TEST_F(MatchLinkTest, GuardedSendsReturnFalseAndSendNothingWithoutAConnection)
{
    // Set up once and never given a parent, so it has no tree from which to reach a connection.
    CombatNet outside;  // never in a tree
    struct Situation
    {
        const char* name;
        std::function<CombatNet*()> prepare;
    };
    // Each entry breaks one condition and returns the node to test. In the third the fixture's
    // connection is still up, so the refusal can only come from the node being outside the tree.
    const Situation situations[] = {
        {"no peer",
         [&] {
             mp().clear_peer();
             return combat_net;
         }},
        {"offline peer",
         [&] {
             mp().set_peer(std::make_shared<engine::OfflinePeer>());
             return combat_net;
         }},
        {"outside the tree",
         [&] {
             return &outside;
         }},
    };
    for (const Situation& s : situations)
    {
        SCOPED_TRACE(s.name);
        // Each round starts from a working connection. Without this the later rounds would inherit
        // the missing or offline peer of the round before, and the third would no longer test the
        // tree alone.
        connect();
        server.host().clear_received();
        CombatNet* node = s.prepare();
        // A token of 0 stands for no connection.
        EXPECT_EQ(node->connection_token(), 0);
        for (const GuardedSend& g : guarded_sends())
        {
            SCOPED_TRACE(g.method);
            EXPECT_FALSE(g.send(*node));
        }
        // Gives a message that slipped out time to arrive; checking at once would find an empty
        // list either way.
        frames(2);
        EXPECT_TRUE(server.host().received().empty());
    }
}

// Being greater than 1 also keeps a real token apart from the 0 that means no connection. A token
// remembered from before a reconnect no longer matches, which is how a caller can tell that the
// connection has changed.
TEST_F(MatchLinkTest, ConnectionTokenIsTheOwnIdAndChangesWithANewConnection)
{
    const int first = combat_net->connection_token();
    EXPECT_GT(first, 1);
    EXPECT_EQ(first, own_id());
    connect();
    const int second = combat_net->connection_token();
    EXPECT_GT(second, 1);
    EXPECT_NE(second, first);
}

TEST_F(MatchLinkTest, UnguardedSendsUseTheDefaultProfileAndAreDroppedWithoutAConnection)
{
    // Sent without a weapon, so the third argument must arrive as the default "m40".
    combat_net->send_fire_request(Vector3{0, 1.5, 0}, Vector3{0, 0, -1});
    combat_net->send_respawn_choice("B3");
    frames(2);
    ASSERT_EQ(server.host().count("fire_request"), 1u);
    EXPECT_EQ(server.host().last("fire_request")->args.at(2), Variant("m40"));
    EXPECT_EQ(server.host().last("respawn_choice")->args.at(0), Variant("B3"));

    // These sends report nothing to the caller, so being dropped shows only on the server: both
    // counts must stay at the 1 reached while connected.
    mp().set_peer(std::make_shared<engine::OfflinePeer>());
    combat_net->send_fire_request(Vector3{}, Vector3{0, 0, -1}, "ak47");
    combat_net->send_respawn_choice("B3");
    frames(2);
    EXPECT_EQ(server.host().count("fire_request"), 1u);
    EXPECT_EQ(server.host().count("respawn_choice"), 1u);
}

/// One server-to-client call and how to count its signal.
struct ServerCall
{
    const char* method;
    // In the order of the call's parameters. The types matter as well, since a wrongly typed
    // argument raises no signal.
    std::vector<Variant> args;
    // Connects a listener that adds one to the integer at each emission. The integer is held by
    // reference, so it must live for as long as the signal can still fire.
    std::function<void(CombatNet&, engine::Object*, int&)> count;
};

// Turns a pointer to one of the node's signals into a function that counts its emissions. The
// parameter types are deduced from the signal, so one template fits them all; the listener accepts
// the values and ignores them. No node is bound yet, that happens when the returned function is
// called.
template <class... A>
std::function<void(CombatNet&, engine::Object*, int&)> counts(engine::Signal<A...> CombatNet::*signal)
{
    return [signal](CombatNet& node, engine::Object* receiver, int& n) {
        (node.*signal).connect(receiver, [&n](A...) { ++n; });
    };
}

// One valid call for each server message, with finite numbers and matching types, so that a
// missing signal cannot be blamed on the arguments. Negative ids such as -3, -2 and -9 belong to
// the valid input, as do empty arrays and dictionaries.
std::vector<ServerCall> server_calls()
{
    const Vector3 p{1, 2, 3};
    Dictionary stock;
    stock["he1"] = 2;
    return {
        {"shot_fired",
         {Variant(-3), Variant(p), Variant(PackedVector3Array{p})},
         counts(&CombatNet::shot_fired_received)},
        {"hit_confirm",
         {Variant("head"), Variant(20.0), Variant(true)},
         counts(&CombatNet::hit_confirm_received)},
        {"kill_feed",
         {Variant(4), Variant(-2), Variant("chest"), Variant(8.0), Variant("ak47")},
         counts(&CombatNet::kill_feed_received)},
        {"damage", {Variant(60), Variant("arm"), Variant(4)}, counts(&CombatNet::damage_received)},
        {"death", {Variant(4), Variant(5.0)}, counts(&CombatNet::death_received)},
        {"respawn_ready", {Variant(Array{})}, counts(&CombatNet::respawn_ready_received)},
        {"respawned", {Variant(p), Variant(100)}, counts(&CombatNet::respawned_received)},
        {"score", {Variant(3), Variant(4), Variant(100.0)}, counts(&CombatNet::score_received)},
        {"round_end",
         {Variant("A"), Variant("time_limit"), Variant(8.0)},
         counts(&CombatNet::round_end_received)},
        {"ammo_state",
         {Variant("m40"), Variant(PackedInt32Array{5, 1, 0, -1, 0}), Variant(7)},
         counts(&CombatNet::ammo_state_received)},
        {"mine_placed",
         {Variant(1), Variant(4), Variant(0), Variant(p), Variant(Vector3{0, 1, 0}), Variant(1)},
         counts(&CombatNet::mine_placed_received)},
        {"mine_detonated", {Variant(1), Variant(p)}, counts(&CombatNet::mine_detonated_received)},
        {"mines_cleared", {}, counts(&CombatNet::mines_cleared_received)},
        {"grenade_stock", {Variant(stock)}, counts(&CombatNet::grenade_stock_received)},
        {"grenade_spawned",
         {Variant(9), Variant(4), Variant("he1"), Variant(p), Variant(p), Variant(2.5)},
         counts(&CombatNet::grenade_spawned_received)},
        {"grenade_sync",
         {Variant(PackedInt32Array{9}), Variant(PackedVector3Array{p})},
         counts(&CombatNet::grenade_sync_received)},
        {"grenade_bounce",
         {Variant(9), Variant(p), Variant(4.0)},
         counts(&CombatNet::grenade_bounce_received)},
        {"grenade_detonated",
         {Variant(-9), Variant("smoke"), Variant("smoke1"), Variant(p), Variant(Dictionary{})},
         counts(&CombatNet::grenade_detonated_received)},
        {"flash_effect",
         {Variant(1.0), Variant(2.0), Variant(3.0)},
         counts(&CombatNet::flash_effect_received)},
        {"smoke_ended", {Variant(12)}, counts(&CombatNet::smoke_ended_received)},
        {"conquest_state",
         {Variant("conquest"), Variant(Array{}), Variant(1), Variant(2), Variant(300)},
         counts(&CombatNet::conquest_state_received)},
        {"mode_state", {Variant("koth"), Variant(Dictionary{})}, counts(&CombatNet::mode_state_received)},
    };
}

TEST_F(MatchLinkTest, EveryServerCallIsReEmittedOnceAsItsSignal)
{
    const std::vector<ServerCall> calls = server_calls();
    // Pins the size of the table, so an entry that gets lost does not quietly shrink the coverage.
    EXPECT_EQ(calls.size(), 22u);
    for (const ServerCall& call : calls)
    {
        SCOPED_TRACE(call.method);
        engine::Object receiver;
        int n = 0;
        call.count(*combat_net, &receiver, n);
        // Asserted, so that a count of 0 below means that the client dropped the call and not that
        // the server failed to send it.
        ASSERT_TRUE(server.host().send(own_id(), "CombatNet", call.method, call.args));
        frames(2);
        EXPECT_EQ(n, 1);
    }
}

TEST_F(MatchLinkTest, ServerCallsCountOnlyOverTheAcknowledgedMatchLink)
{
    LogCapture log;
    const std::vector<ServerCall> calls = server_calls();
    engine::Object receiver;
    // One counter for all the signals. The listeners stay connected through the whole test, so the
    // final full count also proves that the zeros before it were not due to missing listeners.
    int n = 0;
    for (const ServerCall& call : calls)
    {
        call.count(*combat_net, &receiver, n);
    }
    // A failed assertion leaves only this lambda, not the test, and skips the frames; the checks
    // on the counter then still run.
    auto send_all = [&] {
        for (const ServerCall& call : calls)
        {
            ASSERT_TRUE(server.host().send(own_id(), "CombatNet", call.method, call.args));
        }
        frames(2);
    };
    // A connection nobody acknowledged (a server that never answered the join, a party master): nothing.
    client.tree().extension<MatchLink>().forget();
    send_all();
    EXPECT_EQ(n, 0);
    // All the calls were refused, yet the warning appears once: it is not repeated for each
    // message.
    EXPECT_EQ(log.count("ohne bestätigte Match-Verbindung verworfen"), 1u);
    // The acknowledged link was replaced by another connection: nothing either.
    const std::shared_ptr<LoopbackPeer> old = client_peer;
    // Connecting replaces client_peer, which is why the former peer was kept. Acknowledging that
    // one leaves a link that is confirmed but is not the connection in use, and calls over the new
    // connection must not count.
    connect();
    client.tree().extension<MatchLink>().acknowledge(old);
    send_all();
    EXPECT_EQ(n, 0);
    // The peer in use is now the acknowledged one, so the same calls each come through once.
    client.tree().extension<MatchLink>().acknowledge(client_peer);
    send_all();
    EXPECT_EQ(n, static_cast<int>(calls.size()));
}

TEST_F(MatchLinkTest, ServerCallsKeepTheirArgumentsAndKillFeedDefaultsTheWeapon)
{
    SignalRecorder<int64_t, int64_t, const std::string&, double, const std::string&> feed(
        combat_net->kill_feed_received);
    SignalRecorder<int64_t, const Vector3&, const PackedVector3Array&> shots(combat_net->shot_fired_received);
    SignalRecorder<const std::string&, const PackedInt32Array&, int64_t> ammo(
        combat_net->ammo_state_received);
    // Sent with four arguments: the weapon is left out and must reach the listener as an empty
    // string, not cause the call to be refused.
    server.host().send(own_id(), "CombatNet", "kill_feed",
                       {Variant(4), Variant(-2), Variant("head"), Variant(31.5)});
    // A single-point trajectory is handed on as it is: its length is the listener's business.
    server.host().send(
        own_id(), "CombatNet", "shot_fired",
        {Variant(-3), Variant(Vector3{1, 2, 3}), Variant(PackedVector3Array{Vector3{1, 2, 3}})});
    // Six numbers here against five in the table above: the array is passed on whole, without a
    // fixed length.
    server.host().send(own_id(), "CombatNet", "ammo_state",
                       {Variant("m40"), Variant(PackedInt32Array{4, 1, 0, -1, 0, 30}), Variant(12)});
    frames(2);
    ASSERT_EQ(feed.count(), 1u);
    EXPECT_EQ(feed.last(),
              std::make_tuple(int64_t{4}, int64_t{-2}, std::string("head"), 31.5, std::string("")));
    ASSERT_EQ(shots.count(), 1u);
    EXPECT_EQ(std::get<2>(shots.last()), (PackedVector3Array{Vector3{1, 2, 3}}));
    ASSERT_EQ(ammo.count(), 1u);
    EXPECT_EQ(ammo.last(),
              std::make_tuple(std::string("m40"), PackedInt32Array{4, 1, 0, -1, 0, 30}, int64_t{12}));
}

TEST_F(MatchLinkTest, CallsFromOtherPeersOrWithOtherTypesRaiseNoSignal)
{
    engine::Object receiver;
    int n = 0;
    combat_net->kill_feed_received.connect(
        &receiver, [&n](int64_t, int64_t, const std::string&, double, const std::string&) { ++n; });
    LogCapture log;
    // Another client forging a server call: refused by the call permission.
    std::vector<uint8_t> forged;
    // The call is encoded by hand because it has to look like a proper server message. Its method
    // and argument types are right, so only its sender can be the reason for the refusal. The
    // second message is the opposite case, with the right sender and one wrong type.
    engine::wire_encode_call(engine::TransferMode::RELIABLE, 0, "CombatNet", "kill_feed",
                             std::vector<Variant>{Variant(1), Variant(2), Variant("head"), Variant(1.0)},
                             forged);
    net->inject(7, own_id(), 0, forged);
    // The server with the wrong types: a text where a real belongs.
    server.host().send(own_id(), "CombatNet", "kill_feed",
                       {Variant(1), Variant(2), Variant("head"), Variant("weit")});
    frames(2);
    EXPECT_EQ(n, 0);
    // Shows that at least one of the two refusals was logged, not which.
    EXPECT_FALSE(log.warnings().empty());
}

TEST_F(MatchLinkTest, NonFiniteVectorsAndRealsAreDroppedWithAWarning)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vector3 ok{1, 2, 3};
    // One bad component is enough: x and z are finite here, and the message must still be dropped.
    const Vector3 bad{0, nan, 0};
    // Each entry holds exactly one non-finite value among good ones, so each shows that this very
    // argument is checked. The second shot_fired has it in the last point of the trajectory, so
    // looking at the first point would not do. The eight calls of the full table that are absent
    // here have no vector or real among their direct arguments.
    const std::vector<ServerCall> cases = {
        {"shot_fired",
         {Variant(2), Variant(bad), Variant(PackedVector3Array{ok})},
         counts(&CombatNet::shot_fired_received)},
        {"shot_fired",
         {Variant(2), Variant(ok), Variant(PackedVector3Array{ok, Vector3{inf, 0, 0}})},
         counts(&CombatNet::shot_fired_received)},
        {"hit_confirm",
         {Variant("head"), Variant(nan), Variant(false)},
         counts(&CombatNet::hit_confirm_received)},
        {"kill_feed",
         {Variant(1), Variant(2), Variant("head"), Variant(-inf)},
         counts(&CombatNet::kill_feed_received)},
        {"death", {Variant(1), Variant(inf)}, counts(&CombatNet::death_received)},
        {"respawned", {Variant(bad), Variant(100)}, counts(&CombatNet::respawned_received)},
        {"score", {Variant(1), Variant(2), Variant(nan)}, counts(&CombatNet::score_received)},
        {"round_end", {Variant("A"), Variant("x"), Variant(nan)}, counts(&CombatNet::round_end_received)},
        {"mine_placed",
         {Variant(1), Variant(2), Variant(0), Variant(ok), Variant(bad), Variant(0)},
         counts(&CombatNet::mine_placed_received)},
        {"mine_detonated", {Variant(1), Variant(bad)}, counts(&CombatNet::mine_detonated_received)},
        {"grenade_spawned",
         {Variant(1), Variant(2), Variant("he1"), Variant(ok), Variant(ok), Variant(nan)},
         counts(&CombatNet::grenade_spawned_received)},
        {"grenade_sync",
         {Variant(PackedInt32Array{1}), Variant(PackedVector3Array{bad})},
         counts(&CombatNet::grenade_sync_received)},
        {"grenade_bounce",
         {Variant(1), Variant(ok), Variant(inf)},
         counts(&CombatNet::grenade_bounce_received)},
        {"grenade_detonated",
         {Variant(1), Variant("he"), Variant("he1"), Variant(bad), Variant(Dictionary{})},
         counts(&CombatNet::grenade_detonated_received)},
        {"flash_effect",
         {Variant(1.0), Variant(nan), Variant(1.0)},
         counts(&CombatNet::flash_effect_received)},
    };
    for (const ServerCall& call : cases)
    {
        SCOPED_TRACE(call.method);
        engine::Object receiver;
        int n = 0;
        call.count(*combat_net, &receiver, n);
        // A new capture for each case: the warning must come from this call and cannot be left
        // over from an earlier one.
        LogCapture log;
        server.host().send(own_id(), "CombatNet", call.method, call.args);
        frames(2);
        EXPECT_EQ(n, 0);
        // The warning names the message, which also tells the cases apart from a refusal for
        // another reason.
        EXPECT_TRUE(log.contains("CombatNet: nicht endliche Zahl in '" + std::string(call.method) +
                                 "' — Nachricht verworfen"));
    }
}

TEST_F(MatchLinkTest, ListenerMayFreeTheNodeInsideItsSignal)
{
    // Two listeners: the first frees the node, the second (connected to the freed node's signal) must not
    // run.
    int second = 0;
    // Neither listener has a receiver object, so nothing but the end of the node can keep the
    // second from running. They are called in the order of connection, so the one that frees the
    // node must be connected first.
    combat_net->kill_feed_received.connect(
        nullptr, [&](int64_t, int64_t, const std::string&, double, const std::string&) {
            // The node is copied to a local and the fixture's pointer cleared before the removal.
            // Both captures are reached through the closure, which is gone once the node is, so
            // nothing may be read from it afterwards.
            CombatNet* victim = combat_net;
            combat_net = nullptr;
            client.root()->remove_child(victim);  // last: this closure dies with the node
        });
    combat_net->kill_feed_received.connect(
        nullptr, [&](int64_t, int64_t, const std::string&, double, const std::string&) { ++second; });
    server.host().send(own_id(), "CombatNet", "kill_feed",
                       {Variant(1), Variant(2), Variant("head"), Variant(1.0)});
    // This second message finds no node under its name any more and must pass without effect.
    server.host().send(own_id(), "CombatNet", "kill_feed",
                       {Variant(1), Variant(2), Variant("head"), Variant(1.0)});
    frames(3);
    // The cleared pointer proves that the first listener did run; without it, a count of 0 for the
    // second would say nothing.
    EXPECT_EQ(combat_net, nullptr);
    EXPECT_EQ(second, 0);
}

TEST_F(MatchLinkTest, FireWithoutAWeaponReportIsTakenAndAKillReachesEveryClient)
{
    TreeHarness other;
    // The second client is built by hand with the same parts as the fixture's. The node needs the
    // same name, because server calls are addressed to it, and the peer has to be acknowledged, or
    // its calls would be dropped.
    auto* other_combat = other.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    const std::shared_ptr<LoopbackPeer> other_peer = net->make_client();
    other.tree().extension<engine::TreeMultiplayer>().default_root().set_peer(other_peer);
    other.tree().extension<MatchLink>().acknowledge(other_peer);
    // One round steps both clients and then the server. Stepping just the fixture's client would
    // leave the other one's messages undelivered.
    auto both = [&](int n) {
        for (int i = 0; i < n; ++i)
        {
            client.step_once(client.frame_time());
            other.step_once(other.frame_time());
            server.host().step_once();
        }
    };
    // Lets the second connection settle before its id is read.
    both(3);
    const int victim = other_combat->connection_token();
    ASSERT_GT(victim, 1);

    SignalRecorder<const std::string&, double, bool> my_hits(combat_net->hit_confirm_received);
    SignalRecorder<const std::string&, double, bool> their_hits(other_combat->hit_confirm_received);
    SignalRecorder<int64_t, int64_t, const std::string&, double, const std::string&> my_feed(
        combat_net->kill_feed_received);
    SignalRecorder<int64_t, int64_t, const std::string&, double, const std::string&> their_feed(
        other_combat->kill_feed_received);
    SignalRecorder<int64_t, double> their_death(other_combat->death_received);
    SignalRecorder<const Array&> their_respawn(other_combat->respawn_ready_received);
    SignalRecorder<int64_t, const Vector3&, const PackedVector3Array&> their_shots(
        other_combat->shot_fired_received);
    SignalRecorder<const std::string&, const PackedInt32Array&, int64_t> my_ammo(
        combat_net->ammo_state_received);

    // Fixes the outcome before the request leaves. The victim, the zone and the 25.0 come back in
    // the messages checked below, so the result does not hang on where the shot was aimed.
    server.next_hit = FakeMatchServer::Hit{victim, "head", 25.0, true, 5.0};
    // No weapon_state was sent before this. The shot must still be taken, and the kill feed then
    // names the default "m40".
    combat_net->send_fire_request(Vector3{0, 1.5, 0}, Vector3{0, 0, -1});
    both(4);

    ASSERT_EQ(my_hits.count(), 1u);
    EXPECT_EQ(my_hits.last(), std::make_tuple(std::string("head"), 25.0, true));
    // The confirmation goes to the shooter alone, while the kill feed below reaches both clients.
    // Death, respawn choice and the shot itself are checked on the victim's side, the ammo report
    // on the shooter's.
    EXPECT_EQ(their_hits.count(), 0u);
    ASSERT_EQ(their_shots.count(), 1u);
    EXPECT_EQ(std::get<0>(their_shots.last()), own_id());
    ASSERT_EQ(my_feed.count(), 1u);
    ASSERT_EQ(their_feed.count(), 1u);
    EXPECT_EQ(their_feed.last(), std::make_tuple(int64_t{own_id()}, int64_t{victim}, std::string("head"),
                                                 25.0, std::string("m40")));
    EXPECT_EQ(their_death.count(), 1u);
    EXPECT_EQ(their_respawn.count(), 1u);
    ASSERT_EQ(my_ammo.count(), 1u);
    EXPECT_EQ(std::get<0>(my_ammo.last()), "m40");

    other_combat->send_respawn_choice("A1");
    // Connecting after the send is early enough, because the answer cannot arrive before the
    // frames below are stepped.
    SignalRecorder<const Vector3&, int64_t> respawned(other_combat->respawned_received);
    both(4);
    ASSERT_EQ(respawned.count(), 1u);
    // The position is the one the server holds, passed through unchanged, together with 100 as the
    // second value.
    EXPECT_EQ(respawned.last(), std::make_tuple(server.respawn_position, int64_t{100}));
}

TEST_F(MatchLinkTest, AmmoStateAcknowledgesTheHighestActionSoFar)
{
    SignalRecorder<const std::string&, const PackedInt32Array&, int64_t> ammo(
        combat_net->ammo_state_received);
    ASSERT_TRUE(combat_net->send_weapon_state("ak47", "hand"));
    // The numbers come out of order on purpose: the 2 arrives after the 4 and must not pull the
    // acknowledgement back.
    for (int64_t seq : {1, 4, 2})
    {
        ASSERT_TRUE(combat_net->send_weapon_action("ak47", "mag_out", seq));
    }
    ASSERT_TRUE(combat_net->send_weapon_action("ak47", "sync", 3));
    frames(3);
    // Five messages went out and four reports came back: one for each action, none for the weapon
    // state.
    ASSERT_EQ(ammo.count(), 4u);
    std::vector<int64_t> acks;
    for (const auto& e : ammo.emissions())
    {
        acks.push_back(std::get<2>(e));
    }
    // The running maximum of 1, 4, 2 and 3: it rises to 4 with the second action and stays there,
    // as neither 2 nor 3 exceeds it.
    EXPECT_EQ(acks, (std::vector<int64_t>{1, 4, 4, 4}));
    // The last report must match the stock that the server itself keeps for this player and
    // weapon.
    EXPECT_EQ(std::get<1>(ammo.last()), server.ammo(own_id(), "ak47"));
}

}  // namespace
}  // namespace game::test
