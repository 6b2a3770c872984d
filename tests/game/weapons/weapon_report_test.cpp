// Tests for the weapon's state and attachment reports through CombatNet to the fake match server over the
// loopback link: once per change, attachments first once per connection token, retries while unconnected,
// and again after a reconnect.
#include "engine/core/engine_context.h"
#include "engine/net/multiplayer_root.h"
#include "game/catalog/attachment_catalog.h"
#include "game/net/combat_net.h"
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/loopback_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::test::FakeMatchServer;
using engine::test::LoopbackNetwork;
using engine::test::LoopbackPeer;

// Runs the client harness and the fake server in step over the loopback link. A test changes the
// weapon, steps both sides with both(), then compares what the server received with reports() and
// clears it for the next stage.
class WeaponReportTest : public HandsTest
{
protected:
    // The server is already running, but the client has no peer until connect() is called. Tests
    // can therefore change a weapon first and watch the reports wait.
    void SetUp() override
    {
        HandsTest::SetUp();
        combat_net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        server.start_with(net->make_server());
    }

    /// A new connection: a new peer id, so a new connection token.
    void connect()
    {
        peer = net->make_client();
        mp().set_peer(peer);
        // Steps client and server together, as the handshake needs both. The ASSERT leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(server.host().run_until(harness, [&] {
            return mp().connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
        }));
    }
    engine::MultiplayerRoot& mp()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root();
    }
    /// Client and host frames, one each.
    void both(int n) { server.host().run_frames(harness, n); }

    /// (method, state, slot) of every weapon report the server got so far; attachments as ("att", wire).
    [[nodiscard]] std::vector<std::string> reports()
    {
        // Rebuilt from everything received since the last clear(), in order of arrival, so it also
        // proves the order between attachments and state.
        std::vector<std::string> out;
        for (const auto& call : server.host().received())
        {
            if (call.method == "weapon_state")
            {
                // An empty slot still leaves its separator, which is why a weapon in the hand
                // reads "ar1 hand " with a trailing space.
                out.push_back(call.args.at(0).as_string() + " " + call.args.at(1).as_string() + " " +
                              call.args.at(2).as_string());
            }
            else if (call.method == "weapon_attachments")
            {
                out.push_back(call.args.at(0).as_string() + " att " + call.args.at(1).as_string());
            }
        }
        return out;
    }
    void clear() { server.host().clear_received(); }

    WeaponNode* weapon(std::string_view id)
    {
        std::unique_ptr<WeaponNode> made = WeaponNode::create(id);
        return static_cast<WeaponNode*>(scene->add_child(std::move(made)));
    }

    // Owned by the tree. After a test frees the node, the pointer must not be used until it has
    // been set again.
    CombatNet* combat_net = nullptr;
    FakeMatchServer server;
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::create();
    std::shared_ptr<LoopbackPeer> peer;
};

TEST_F(WeaponReportTest, EachStateOnceAndEveryAttach)
{
    connect();
    grip(right, true);
    both(1);
    WeaponNode* w = weapon("ar1");
    const WeaponSlot hip("hip_l", std::string(WeaponSlot::KIND_HIP_L));
    const WeaponSlot wall("wall_ar1", std::string(WeaponSlot::KIND_WALL));

    w->attach(right);
    both(2);
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 hand "}));
    clear();
    w->detach();
    // Detaching and entering the slot happen before the next frame, and only the holster state
    // arrives, with nothing for the moment in between.
    w->enter_slot(&hip);
    both(2);
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 holster hip_l"}));
    clear();
    w->attach(right);
    both(2);
    // The second attach leaves the state as it was, so it must not lead to another report.
    w->attach(right);
    both(2);
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 hand "}));
    clear();
    w->detach();
    w->mark_on_ground();
    both(2);
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 ground "}));
    clear();
    w->attach(right);
    w->detach();
    // A wall slot is reported as ground, without the slot's name. The hand state arrives too,
    // although the weapon had left the hand again before a frame ran.
    w->enter_slot(&wall);
    both(60);  // the retry ticks send nothing more
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 hand ", "ar1 ground "}));
}

TEST_F(WeaponReportTest, RetriesUntilConnectedAndReportsAgainOnANewToken)
{
    grip(right, true);
    both(1);
    WeaponNode* w = weapon("ar1");
    w->set_attachments({{"sight", "sight_02"}});
    w->attach(right);
    // Half a second without a connection: the reports have to stay pending rather than count as
    // sent.
    both(30);
    EXPECT_TRUE(reports().empty());

    connect();
    const int first_token = combat_net->connection_token();
    EXPECT_NE(first_token, 0);
    // Long enough for a retry tick to find the connection. Attachments must arrive before the
    // state, and both only once despite the earlier attempts.
    both(48);  // 0.8 s
    const std::string wire = AttachmentCatalog::encode("ar1", w->attachments);
    ASSERT_FALSE(wire.empty());
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 att " + wire, "ar1 hand "}));
    clear();

    // Dropping the peer and connecting again gives a new token. The weapon itself has not changed,
    // so the second pair of reports can only come from that token.
    mp().set_peer(nullptr);
    both(30);
    connect();
    EXPECT_NE(combat_net->connection_token(), first_token);
    both(48);
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 att " + wire, "ar1 hand "}));
    clear();
    // With the token unchanged, the retries must fall silent after one successful round.
    both(72);  // 1.2 s
    EXPECT_TRUE(reports().empty());
}

TEST_F(WeaponReportTest, LiveAttachmentChangeReportsBothAgain)
{
    connect();
    grip(right, true);
    both(1);
    WeaponNode* w = weapon("ar1");
    w->attach(right);
    both(2);
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 hand "}));  // factory parts: no attachment string
    clear();
    ASSERT_TRUE(w->apply_attachments_live({{"sight", "sight_02"}}));
    both(40);
    const std::string wire = AttachmentCatalog::encode("ar1", w->attachments);
    // The weapon never left the hand, yet its state follows the new attachments again, so a live
    // change resets both reports.
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 att " + wire, "ar1 hand "}));
}

TEST_F(WeaponReportTest, LauncherReportsItsBareId)
{
    connect();
    grip(right, true);
    both(1);
    WeaponNode* w = weapon("gl1");
    // Switches the ammunition first, so that the fire profile carries a suffix. The report must
    // still name the weapon as "gl1", not "gl1:smoke".
    w->cycle_launcher_ammo();
    w->attach(right);
    both(2);
    EXPECT_EQ(w->fire_profile_name(), "gl1:smoke");
    EXPECT_EQ(reports().back(), "gl1 hand ");
}

TEST_F(WeaponReportTest, WithoutCombatNetNothingIsRemembered)
{
    combat_net->queue_free();
    both(1);
    grip(right, true);
    both(1);
    WeaponNode* w = weapon("ar1");
    w->attach(right);
    both(10);
    connect();  // no CombatNet: nothing goes out
    both(40);
    EXPECT_TRUE(reports().empty());
    // The connection is already up when the node returns. The state then arrives once, which shows
    // that the attempts made without it were not recorded as reported.
    combat_net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    both(40);
    EXPECT_EQ(reports(), (std::vector<std::string>{"ar1 hand "}));
}

}  // namespace
}  // namespace game::test
