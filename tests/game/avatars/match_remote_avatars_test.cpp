// Tests for the remote-avatar manager: discovery of Voice and MatchNet, avatars from voice state lists and
// pose relays, visibility, the frees, names (printable and cut) and teams from the scoreboard, requests, the
// cap and a new link.
#include "game/avatars/match_avatars.h"

#include "engine/core/engine_context.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/resource_cache.h"
#include "game/avatars/bot_avatar.h"
#include "game/match/match_state.h"
#include "game/match/match_team.h"
#include "game/net/combat_net.h"
#include "game/net/match_net.h"
#include "game/voice/voice.h"
#include "game/voice/voice_net.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Transform3D;
using engine::Variant;
using engine::Vector3;

// One record of a voice state list, with the two keys that these tests need: the peer's id and its
// position.
Dictionary entry(int64_t id, const Vector3& pos)
{
    return Dictionary{{Variant("id"), Variant(id)}, {Variant("pos"), Variant(pos)}};
}

// A nil name or team leaves the key out altogether instead of storing nil, so a row can be built
// that says nothing about one of them. All three are variants so that tests can pass values of the
// wrong type.
Dictionary row(const Variant& peer, const Variant& name, const Variant& team)
{
    Dictionary r;
    r.set(Variant("peer_id"), peer);
    if (!name.is_nil())
    {
        r.set(Variant("name"), name);
    }
    if (!team.is_nil())
    {
        r.set(Variant("team"), team);
    }
    return r;
}

struct ManagerScene
{
    ManagerScene()
    {
        // The user data directory is redirected and the context handed to the tree before `Voice`
        // is added, so whatever it stores goes to the temporary directory.
        context->paths.set_user_data_dir(dir.path());
        harness.tree().set_context(context);
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        MatchTeam::reset();
        voice = static_cast<Voice*>(harness.tree().add_service(std::make_unique<Voice>()));
        harness.step_frames(1);
        state = harness.root()->create_child<MatchState>(MatchState::NODE_NAME);
        combat = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        net = harness.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
        // The manager comes last, when the voice service and the `MatchNet` are both in the tree.
        // It can then bind to both on entry, and tests find it bound without running a frame.
        manager = harness.root()->create_child<MatchRemoteAvatars>(MatchRemoteAvatars::NODE_NAME);
    }
    ~ManagerScene() { MatchTeam::reset(); }

    void start() { voice->start_voice(); }
    // The list is raised directly on the signal, as if it had come from the server; no connection
    // is involved.
    void list(const Array& peers) { voice->net()->state_received.emit(peers); }
    [[nodiscard]] int64_t own()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root().unique_id();
    }
    // This looks among the tree's children, while `avatar()` asks the manager's own map. The two
    // differ for a moment after a removal, so tests check both.
    [[nodiscard]] engine::Node3D* node(std::string_view name) const
    {
        return dynamic_cast<engine::Node3D*>(manager->find_child(name));
    }

    // Members are destroyed in reverse order, so the directory declared first outlives the harness
    // and the tree that may still use it.
    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    Voice* voice = nullptr;
    MatchState* state = nullptr;
    CombatNet* combat = nullptr;
    MatchNet* net = nullptr;
    MatchRemoteAvatars* manager = nullptr;
};

TEST(MatchRemoteAvatarsTest, ListsCreateShowAndHideAvatars)
{
    ManagerScene s;
    ASSERT_TRUE(s.manager->voice_bound());
    ASSERT_TRUE(s.manager->net_bound());
    s.list(Array{entry(2, {5, 1.6, 5})});
    EXPECT_TRUE(s.manager->avatars.empty()) << "no session, no avatars";
    s.net->pose_received.emit(-1, Transform3D{{}, {1, 1.7, 1}}, {}, {}, 0, 0.0);
    EXPECT_TRUE(s.manager->avatars.empty());
    s.start();
    ASSERT_TRUE(s.manager->session_active());
    // Three entries, of which one counts: a real peer, the own id, which must not get an avatar of
    // itself, and a number where a record belongs.
    s.list(Array{entry(2, {5, 1.6, 5}), entry(s.own(), {0, 1.6, 0}), Variant(7)});
    ASSERT_EQ(s.manager->avatars.size(), 1u) << "the own id and a non-record make nothing";
    s.harness.step_frames(1);
    engine::Node3D* two = s.node("Remote_2");
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->is_visible());
    EXPECT_LT(two->global_position().distance_to({5, 1.6, 5}), 1e-6);
    EXPECT_EQ(s.manager->avatar(2)->display_name(), "Spieler 2");
    s.list(Array{entry(2, {5, 1.6, 5}), entry(3, {7, 1.6, 5})});
    // Peer 3 was in the previous list and is not in this one. Its avatar is hidden at once but
    // kept, so it can reappear without being built again.
    s.list(Array{entry(2, {5, 1.6, 5})});
    ASSERT_NE(s.node("Remote_3"), nullptr);
    EXPECT_FALSE(s.node("Remote_3")->is_visible()) << "hidden, not freed";
    EXPECT_TRUE(s.node("Remote_2")->is_visible());

    // Peer gone: the entry goes at once, the node by the next frame, and a relay of 2 in that frame makes a
    // new avatar with the exact name.
    s.voice->net()->peer_gone_received.emit(2);
    EXPECT_EQ(s.manager->avatars.count(2), 0u);
    // The old node is still in the tree here and holds the name. If it kept it, the new avatar
    // would be renamed to `Remote_2_2`, and looking it up by name would fail.
    s.net->pose_received.emit(2, Transform3D{{}, {1, 1.7, 1}}, {}, {}, 0, 0.0);
    s.harness.step_frames(1);
    ASSERT_NE(s.node("Remote_2"), nullptr);
    EXPECT_EQ(s.manager->avatar(2), s.node("Remote_2"));
    EXPECT_EQ(s.node("Remote_2_2"), nullptr);

    // Stale: 6000 ms without news.
    s.manager->avatar(3)->last_seen_ms -= 6000;
    // The avatar's last sign of life was moved back by the full limit, which spares the test six
    // seconds of frames.
    s.harness.step_frames(2);
    EXPECT_EQ(s.node("Remote_3"), nullptr);
    EXPECT_EQ(s.manager->avatars.count(3), 0u);

    // A bot, then the session's end frees all.
    s.net->pose_received.emit(-1, Transform3D{{}, {1, 1.7, 1}}, {}, {}, 0, 0.0);
    // A negative id marks a bot: it gets the `BotAvatar` class, and -1 becomes "Bot 1" on the
    // plate while the node name keeps the sign.
    auto* bot = dynamic_cast<BotAvatar*>(s.manager->avatar(-1));
    ASSERT_NE(bot, nullptr);
    EXPECT_EQ(bot->name(), "Remote_-1");
    EXPECT_EQ(bot->display_name(), "Bot 1");
    // The viewer's team is set by hand so that the check below can show that the session's end
    // clears it.
    MatchTeam::viewer_team = "A";
    s.voice->stop_voice();
    EXPECT_TRUE(s.manager->avatars.empty());
    EXPECT_EQ(MatchTeam::viewer_team, "");
    s.harness.step_frames(1);
    EXPECT_EQ(s.node("Remote_-1"), nullptr);
}

TEST(MatchRemoteAvatarsTest, RowsNameTintAndGiveTheOwnTeam)
{
    ManagerScene s;
    s.start();
    s.list(Array{entry(2, {5, 1.6, 5}), entry(-1, {8, 1.6, 5}), entry(4, {9, 1.6, 5})});
    // Teams are numbers here: 0 is "A" and 1 is "B". The first row is the own one and gives the
    // viewer's team; the rest cover an id sent as a double, a bot, an id that is not a number and
    // a name that is not text.
    s.net->scoreboard_received.emit(
        Array{row(Variant(s.own()), Variant(), Variant(1)), row(Variant(2.0), Variant("Kai"), Variant(0)),
              row(Variant(-1), Variant("[BOT] Alpha"), Variant(1)),
              row(Variant(std::numeric_limits<double>::quiet_NaN()), Variant("Nobody"), Variant(0)),
              row(Variant(4), Variant(42), Variant())},
        0, 0, 100.0);
    EXPECT_EQ(s.state->my_team, "B");
    EXPECT_EQ(MatchTeam::viewer_team, "B");
    EXPECT_EQ(s.manager->avatar(2)->display_name(), "Kai") << "a peer_id of 2.0 reads as 2";
    EXPECT_EQ(s.manager->avatar(2)->team(), "A");
    EXPECT_EQ(s.manager->avatar(-1)->display_name(), "[BOT] Alpha");
    EXPECT_EQ(s.manager->avatar(-1)->label()->text(), "[BOT] Alpha");
    EXPECT_EQ(s.manager->avatar(4)->display_name(), "Spieler 4") << "a name that is no text is not taken";
    // NaN cannot be converted to an integer id, so the row is filed under `NO_PEER`. It stays away
    // from every real peer's name.
    EXPECT_EQ(s.manager->names().count(MatchRemoteAvatars::NO_PEER), 1u) << "a NaN id counts as missing";
    // A plate's colour depends on both teams: peer 2 is in "A" and the viewer in "B", so it is an
    // enemy, while the bot in "B" is a friend.
    EXPECT_EQ(s.manager->avatar(2)->label()->modulate(), MatchTeam::ENEMY_COLOR);
    EXPECT_EQ(s.manager->avatar(-1)->label()->modulate(), MatchTeam::FRIEND_COLOR);
    // The own team flips: the colours follow.
    s.net->scoreboard_received.emit(
        Array{row(Variant(s.own()), Variant(), Variant("A")), row(Variant(2), Variant(), Variant(0))}, 0, 0,
        100.0);
    // Peer 2 stayed in "A"; only the viewer moved there. Avatars whose own team did not change
    // must be recoloured as well.
    EXPECT_EQ(s.manager->avatar(2)->label()->modulate(), MatchTeam::FRIEND_COLOR);
    // An avatar made after the rows takes the mirror at once.
    s.voice->net()->peer_gone_received.emit(-1);
    s.list(Array{entry(-1, {8, 1.6, 5})});
    // The last scoreboard had no row for the bot, and its avatar was removed in between. Name and
    // team still come back, so the mirror keeps earlier rows until newer ones replace them.
    EXPECT_EQ(s.manager->avatar(-1)->display_name(), "[BOT] Alpha");
    EXPECT_EQ(s.manager->avatar(-1)->team(), "B");
}

TEST(MatchRemoteAvatarsTest, ServerNamesOnThePlatesArePrintableAndCut)
{
    // A name with a line break, a right-to-left override and 100,000 characters, for an avatar that exists
    // and for one made after the rows (from the mirror).
    ManagerScene s;
    s.start();
    s.list(Array{entry(2, {5, 1.6, 5})});
    // The line break and the direction override would let a name spill over or reverse its plate,
    // and the length would flood it.
    const std::string flood = "Kai\n\u202E" + std::string(100000, 'x');
    s.net->scoreboard_received.emit(
        Array{row(Variant(2), Variant(flood), Variant(0)), row(Variant(5), Variant(flood), Variant(0))}, 0, 0,
        100.0);
    // Both control characters are removed before the name is cut, so they do not use up any of the
    // limit: 3 characters of "Kai" plus the limit minus 3 of the filler.
    const std::string shown = "Kai" + std::string(MatchRemoteAvatar::MAX_NAME_CHARS - 3, 'x');
    ASSERT_NE(s.manager->avatar(2), nullptr);
    EXPECT_EQ(s.manager->avatar(2)->display_name(), shown);
    EXPECT_EQ(s.manager->avatar(2)->label()->text(), shown);
    // Peer 5 has no avatar yet, and its name is already cleaned in the mirror. The long text is
    // therefore not kept, and an avatar made later needs no cleaning of its own.
    EXPECT_EQ(s.manager->names().at(5), shown);
    s.list(Array{entry(2, {5, 1.6, 5}), entry(5, {7, 1.6, 5})});
    ASSERT_NE(s.manager->avatar(5), nullptr);
    EXPECT_EQ(s.manager->avatar(5)->label()->text(), shown);
}

TEST(MatchRemoteAvatarsTest, ScoreboardRequestsFollowBindingSessionAndPoll)
{
    ManagerScene s;
    EXPECT_EQ(s.manager->scoreboard_requests(), 0) << "bound before any session: no request";
    s.start();
    EXPECT_EQ(s.manager->scoreboard_requests(), 1) << "the session's start asks at once";
    // Slightly more than one poll interval, so exactly one poll falls into it. The 8.1 s after the
    // session's end would hold two.
    s.harness.step(4.05);
    EXPECT_EQ(s.manager->scoreboard_requests(), 2) << "and every 4 s";
    s.voice->stop_voice();
    s.harness.step(8.1);
    EXPECT_EQ(s.manager->scoreboard_requests(), 2) << "none after the end";

    // A new MatchNet under the root (a join through a new browser page) is bound in the old one's place,
    // with a request at once while the session runs.
    s.start();
    // Starting the session has already asked once, so the count is taken after it. The difference
    // further down then covers only the new link.
    const int64_t before = s.manager->scoreboard_requests();
    MatchNet* first = s.net;
    // Ownership comes back to the test, which keeps the old link alive outside the tree. It can
    // still emit below, which shows that the manager really let go of it and that it is not silent
    // merely because it is gone.
    std::unique_ptr<engine::Node> old = s.harness.root()->remove_child(first);
    auto* second = s.harness.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
    // The new link is found within about a second. The wait stays below the 4 s poll, so the one
    // extra request can only come from the binding.
    s.harness.step(1.05);
    EXPECT_EQ(s.manager->net.get(), second);
    EXPECT_EQ(s.manager->scoreboard_requests(), before + 1);
    first->pose_received.emit(5, Transform3D{{}, {1, 1.7, 1}}, {}, {}, 0, 0.0);
    EXPECT_EQ(s.manager->avatars.count(5), 0u) << "the old link is unbound";
    second->pose_received.emit(2, Transform3D{{}, {1, 1.7, 1}}, {}, {}, 0, 0.0);
    EXPECT_EQ(s.manager->avatars.count(2), 1u);
}

TEST(MatchRemoteAvatarsTest, TheAvatarCountIsCapped)
{
    ManagerScene s;
    s.start();
    Array peers;
    // Five ids more than allowed in a single list, so the cap has to hold while the list is being
    // worked through and not just between lists.
    for (int64_t id = 1; id <= static_cast<int64_t>(MatchRemoteAvatars::MAX_AVATARS) + 5; ++id)
    {
        peers.push_back(Variant(entry(id + 10, {static_cast<double>(id), 1.6, 0})));
    }
    s.list(peers);
    // The count must match the cap exactly. A smaller number would mean that peers are turned away
    // although there is room.
    EXPECT_EQ(s.manager->avatars.size(), MatchRemoteAvatars::MAX_AVATARS);
}

}  // namespace
}  // namespace game
