// A client tree joined to the fake match server over the loopback link, with the match link's nodes.
#pragma once

#include "engine/core/engine_context.h"
#include "engine/net/multiplayer_root.h"
#include "game/net/combat_net.h"
#include "game/net/map_net.h"
#include "game/net/match_link.h"
#include "game/net/match_net.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace game::test {

using engine::test::FakeMatchServer;
using engine::test::LoopbackNetwork;
using engine::test::LoopbackPeer;
using engine::test::TempDir;
using engine::test::TreeHarness;

/// One client tree with MatchNet, CombatNet and MapNet under its root, on a context whose user data folder
/// is a fresh temporary folder, connected to a FakeMatchServer by a loopback link that counts as an
/// acknowledged match link (as after a join's acknowledgement).
class MatchLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto context = std::make_shared<engine::EngineContext>();
        context->paths.set_user_data_dir(user_dir.path());
        client.tree().set_context(context);
        match_net = client.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
        combat_net = client.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        map_net = client.root()->create_child<MapNet>(MapNet::NODE_NAME);
        server.start_with(net->make_server());
        connect();
    }

    /// Gives the client a new connection (a new peer id).
    void connect()
    {
        client_peer = net->make_client();
        mp().set_peer(client_peer);
        ASSERT_TRUE(server.host().run_until(client, [&] {
            return mp().connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
        }));
        client.tree().extension<MatchLink>().acknowledge(client_peer);
    }

    engine::MultiplayerRoot& mp()
    {
        return client.tree().extension<engine::TreeMultiplayer>().default_root();
    }
    [[nodiscard]] int own_id() { return mp().unique_id(); }

    /// Client and host frames, one each.
    void frames(int n) { server.host().run_frames(client, n); }

    TempDir user_dir;
    TreeHarness client;
    FakeMatchServer server;
    std::shared_ptr<LoopbackNetwork> net = LoopbackNetwork::create();
    std::shared_ptr<LoopbackPeer> client_peer;
    MatchNet* match_net = nullptr;
    CombatNet* combat_net = nullptr;
    MapNet* map_net = nullptr;
};

}  // namespace game::test
