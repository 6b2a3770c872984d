// End to end over the loopback link: a magazine change and a bolt cycle of ar1 against the fake match
// server, which applies every action to its own ammunition made from the weapon's server profile.
#include "engine/net/multiplayer_root.h"
#include "game/net/combat_net.h"
#include "game/net/match_link.h"
#include "game/weapons/mag_eject.h"
#include "game/weapons/manual_action.h"
#include "tests/game/weapons/reload_test_util.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/server_ammo_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::Vector3;
using engine::test::FakeMatchServer;
using engine::test::LoopbackNetwork;
using Hold = ManualAction::Hold;

// Runs a client's weapon and a fake match server in one process and checks that their ammunition
// states agree. The fixture gives the server its ammunition blocks, connects a loopback client and
// acknowledges it before a test holds a weapon. The helpers then move and grip the left hand in
// weapon space while stepping the server along with the harness, so requests and answers can
// travel between the steps. The tests compare the client's action counter with the last answered
// one, and its ammunition snapshot with the server's.
class ReloadNetTest : public ReloadTest
{
protected:
    void SetUp() override
    {
        ReloadTest::SetUp();
        combat_net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        // The blocks are in place, keyed by weapon id, before the server starts and the client
        // connects.
        for (const auto& profile : engine::test::SERVER_AMMO_PROFILES)
        {
            server.ammo_blocks[std::string(profile.id)] = profile.block();
        }
        server.start_with(net->make_server());
        const std::shared_ptr<engine::test::LoopbackPeer> peer = net->make_client();
        mp().set_peer(peer);
        // A failed fatal assertion here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(server.host().run_until(harness, [&] {
            return mp().connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
        }));
        harness.tree().extension<MatchLink>().acknowledge(peer);  // as after a join's acknowledgement
    }
    engine::MultiplayerRoot& mp()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root();
    }
    void both(int n) { server.host().run_frames(harness, n); }
    void hand_to(const Vector3& p, int n = 1)
    {
        place(left, world(p));
        both(n);
    }
    void hand_move(const Vector3& from, const Vector3& to, int steps = 6)
    {
        // Starts at 1 because the hand is taken to be at `from` already; with 6 steps it goes to
        // 1/6, 2/6 and so on, and lands exactly on `to`.
        for (int i = 1; i <= steps; ++i)
        {
            hand_to(from + (to - from) * (static_cast<double>(i) / steps));
        }
    }
    void left_grip(bool on, int n = 1)
    {
        grip(left, on);
        both(n);
    }

    CombatNet* combat_net = nullptr;
    FakeMatchServer server;
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::create();
};

TEST_F(ReloadNetTest, MagazineChangeAndBoltCycleConverge)
{
    held("ar1");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    both(4);
    // The one "sync" of the node went out first.
    ASSERT_FALSE(server.actions.empty());
    EXPECT_EQ(server.actions.front().action, "sync");
    EXPECT_EQ(ma->_ack, ma->_seq);

    // Eject, take a fresh magazine, seat it, draw the handle and let it go.
    auto* eject = ma->find_child<MagEject>(ManualAction::NODE_MAG_EJECT);
    ASSERT_TRUE(eject->try_eject());
    // No frame has run since the eject, so its actions are counted but not yet answered.
    EXPECT_LT(ma->_ack, ma->_seq);
    both(20);
    place(left, ma->pouch_position());
    both(2);
    left_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
    hand_move(local_of(left->global_position()), ma->mag_seat());
    left_grip(false);
    EXPECT_EQ(ma->ammo.mag(), ma->ammo.mag_size());
    const Vector3 grab = ma->bolt_rest_box().get_center();
    hand_to(grab, 2);
    left_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::BOLT));
    // The extra centimetre carries the hand past the end of the stroke, so the bolt opens while
    // still gripped.
    hand_move(grab, grab + Vector3{0.0, 0.0, ma->spec.bolt_stroke + 0.01});
    EXPECT_EQ(ma->ammo.bolt(), 1);
    // The handle needs frames after the release to run forward and close the bolt.
    left_grip(false, 40);
    EXPECT_EQ(ma->ammo.bolt(), 0);
    both(10);

    std::vector<std::string> names;
    for (size_t i = 0; i < server.actions.size(); ++i)
    {
        EXPECT_EQ(server.actions[i].weapon, "ar1");
        // Numbers start at 1 and have no gap or repeat: the sync at index 0 is 1, the closing bolt
        // at index 6 is 7.
        EXPECT_EQ(server.actions[i].seq, static_cast<int64_t>(i) + 1);
        names.push_back(server.actions[i].action);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"sync", "mag_remove", "mag_drop", "pouch_take", "mag_insert",
                                               "bolt_open", "bolt_close"}));
    EXPECT_EQ(ma->_ack, ma->_seq);
    const engine::PackedInt32Array on_server = server.ammo(combat_net->connection_token(), "ar1");
    EXPECT_EQ(std::vector<int32_t>(on_server.begin(), on_server.end()), ma->ammo.snapshot());
    // Closing the bolt chambers one cartridge from the full magazine, so a magazine of 30 would
    // read 29.
    EXPECT_EQ(ma->ammo.mag(), ma->ammo.mag_size() - 1);
    EXPECT_TRUE(ma->can_fire());
}

TEST_F(ReloadNetTest, ServerStateWinsOnceAnswered)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    both(4);
    // Nothing is left unanswered before the shot, so the change below comes from the server's
    // reply to it.
    ASSERT_EQ(ma->_ack, ma->_seq);
    // A shot the server saw and the client did not predict (its snapshot arrives answered).
    combat_net->send_fire_request({0.0, 1.2, 0.0}, {0.0, 0.0, -1.0}, "m40");
    both(4);
    // The trigger was not pulled here; the spent case shows that the client took over the server's
    // state.
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_SPENT);
    const engine::PackedInt32Array on_server = server.ammo(combat_net->connection_token(), "m40");
    EXPECT_EQ(std::vector<int32_t>(on_server.begin(), on_server.end()), ma->ammo.snapshot());
}

}  // namespace
}  // namespace game::test
