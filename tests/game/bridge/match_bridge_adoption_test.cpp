// Tests for the bridge's adoption of a join service from a closing page, over ENet on 127.0.0.1: a
// connecting join and its master client keep reaching the master after the page is gone.
#include "engine/core/scene_tree.h"
#include "engine/net/enet_link.h"
#include "game/bridge/match_bridge.h"
#include "game/match/match_state.h"
#include "game/net/join_service.h"
#include "game/net/master_client.h"
#include "tests/support/fake_master.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace game {
namespace {

using State = JoinService::State;

class MatchBridgeAdoptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(master.start());
        // Nothing services this link, so a join to it stays CONNECTING for its 6 s wait.
        ASSERT_EQ(silent.create_server(0, 1, "127.0.0.1"), 0);
        harness.tree().add_service(std::make_unique<MatchState>());
        bridge = static_cast<MatchBridge*>(harness.tree().add_service(std::make_unique<MatchBridge>()));
        harness.step_frames(1);
        page = harness.root()->create_child<engine::Node>("Page");
        client = page->create_child<MasterClient>(MasterClient::NODE_NAME);
        client->master_port = master.port();
        service = page->create_child<JoinService>(JoinService::NODE_NAME);
        service->master = engine::ObjectRef<MasterClient>(client);
    }
    bool run_until(const std::function<bool()>& done, int max_frames = 2000)
    {
        return master.host().run_until(harness, done, max_frames);
    }
    /// One log batch sent now arrives at the master.
    bool batch_arrives(const char* line)
    {
        const size_t before = master.log_batches().size();
        if (!client->send_log_batch({line}))
        {
            return false;
        }
        return run_until([&] { return master.log_batches().size() == before + 1; });
    }

    engine::test::FakeMaster master;
    engine::ENetLink silent;
    engine::test::TreeHarness harness;
    MatchBridge* bridge = nullptr;
    engine::Node* page = nullptr;
    MasterClient* client = nullptr;
    JoinService* service = nullptr;
};

TEST_F(MatchBridgeAdoptionTest, AnAdoptedConnectingJoinKeepsItsMasterLink)
{
    client->fetch_servers();
    ASSERT_TRUE(run_until([&] { return client->is_hello_done(); }));
    service->start_direct_join("127.0.0.1", silent.bound_port(), "");
    ASSERT_EQ(service->state(), State::CONNECTING);

    const engine::ObjectRef<JoinService> service_ref(service);
    const engine::ObjectRef<MasterClient> client_ref(client);
    ASSERT_TRUE(bridge->adopt_active_join_service(page));
    EXPECT_EQ(service->parent(), bridge);
    EXPECT_EQ(client->parent(), bridge);
    EXPECT_EQ(bridge->current_join_service(), service);
    page->queue_free();
    harness.step_frames(1);
    ASSERT_TRUE(service_ref);
    ASSERT_TRUE(client_ref);
    EXPECT_TRUE(service->is_inside_tree());
    EXPECT_EQ(service->state(), State::CONNECTING);
    EXPECT_TRUE(batch_arrives("nach dem Schließen"));

    // Adopting again from the bridge itself moves and rebinds once more; the link still works.
    const int wired = service->spawn_data_ready.connection_count();
    ASSERT_TRUE(bridge->adopt_active_join_service(bridge));
    EXPECT_EQ(service->spawn_data_ready.connection_count(), wired);
    EXPECT_TRUE(batch_arrives("nach dem zweiten Umzug"));
    harness.step(1.0);
    EXPECT_EQ(bridge->current_join_service(), service);
}

TEST_F(MatchBridgeAdoptionTest, AnIdlePageServiceDiesWithItsPage)
{
    const engine::ObjectRef<JoinService> service_ref(service);
    EXPECT_FALSE(bridge->adopt_active_join_service(page));
    EXPECT_EQ(service->parent(), page);
    page->queue_free();
    harness.step_frames(1);
    EXPECT_FALSE(service_ref);
}

}  // namespace
}  // namespace game
