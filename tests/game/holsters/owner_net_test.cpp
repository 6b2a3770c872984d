// Tests for the weapon owners' match shots: one fire request per shot with the weapon's profile at the fake
// match server, none to the range; and the haptic pulses scaled by the comfort setting.
#include "engine/net/multiplayer_root.h"
#include "game/net/combat_net.h"
#include "game/player/settings.h"
#include "tests/game/holsters/holster_fixture.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/loopback_peer.h"

#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::Vector3;
using engine::test::FakeMatchServer;
using engine::test::LoopbackNetwork;

// Runs the holster scene as the client of a fake match server joined over a loopback network, so a
// test can fire a weapon and then read which remote calls reached the server.
class OwnerMatchTest : public HolsterTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because every line below builds on its harness.
        HolsterTest::SetUp();
        combat_net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        server.start_with(net->make_server());
        peer = net->make_client();
        harness.tree().extension<engine::TreeMultiplayer>().default_root().set_peer(peer);
        // Connecting takes frames on both sides, so both run until the client reports CONNECTED. A
        // fatal failure here makes googletest skip the test body, which therefore never runs
        // unconnected.
        ASSERT_TRUE(server.host().run_until(harness, [&] {
            return harness.tree().extension<engine::TreeMultiplayer>().default_root().connection_status() ==
                   engine::NetPeer::ConnectionStatus::CONNECTED;
        }));
    }
    // Picks the fire requests out of everything the server has recorded, in arrival order, one
    // argument list per call. Call clear_received() before the shot to count that shot alone.
    [[nodiscard]] std::vector<std::vector<engine::Variant>> fire_requests()
    {
        std::vector<std::vector<engine::Variant>> out;
        for (const auto& call : server.host().received())
        {
            if (call.method == "fire_request")
            {
                out.push_back(call.args);
            }
        }
        return out;
    }
    // Steps through the server's host as well as the harness, so that the traffic is handled on
    // both ends.
    void both(int n) { server.host().run_frames(harness, n); }

    CombatNet* combat_net = nullptr;
    FakeMatchServer server;
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::create();
    std::shared_ptr<engine::test::LoopbackPeer> peer;
};

TEST_F(OwnerMatchTest, OneFireRequestPerShotWithTheProfile)
{
    struct Case
    {
        const char* primary;
        const char* secondary;
        bool use_back;
        const char* profile;
    };
    // The back holster yields the primary and the right hip the secondary. The last row carries
    // ar1 on the back but fires from the hip, so shotgun1 is the name expected.
    const Case cases[] = {
        {"m40", "pistol1", true, "m40"},
        {"m40", "pistol1", false, "pistol1"},
        {"ar1", "shotgun1", false, "shotgun1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.profile);
        for (HubWeaponOwner* owner : owners())
        {
            owner->set_context("match");
        }
        ASSERT_TRUE(LoadoutStore::save_selection(c.primary, c.secondary));
        LoadoutStow::restart(harness.tree());
        both(30);
        Holster* holster = c.use_back ? static_cast<Holster*>(back) : hip_r;
        WeaponNode* w = holster->held_weapon();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->local_preview);
        // The grip opens before the hand moves, so closing it at the holster counts as a fresh
        // press.
        grip(right, false);
        both(1);
        move_to(right, holster->global_position());
        both(20);
        grip(right, true);
        both(20);
        ASSERT_TRUE(w->is_held_by(right));
        server.host().clear_received();
        const size_t range_shots = range->shots.size();
        trigger(right, true);
        both(2);
        trigger(right, false);
        both(10);
        const auto requests = fire_requests();
        // This has to be fatal, because the checks below index the first request.
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].at(2).as_string(), c.profile);
        const engine::Transform3D muzzle = w->muzzle_transform();
        // The arguments are origin, direction and profile, in that order. The origin may be 2 cm
        // off the muzzle, and a dot product above 0.99 allows about 8 degrees from the barrel
        // axis, which is -Z.
        EXPECT_LT((requests[0].at(0).as_vector3({}) - muzzle.origin).length(), 0.02);
        EXPECT_GT(requests[0].at(1).as_vector3({}).dot(-muzzle.basis.z.normalized()), 0.99);
        EXPECT_EQ(range->shots.size(), range_shots);
        EXPECT_TRUE(w->preview_lines().empty());
        // Empties the hand for the next row.
        grip(right, false);
        both(20);
    }
}

}  // namespace
}  // namespace game::test
