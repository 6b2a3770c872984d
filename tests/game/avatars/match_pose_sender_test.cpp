// Tests for the pose sender: its four gates, the tick rate, the lock and the pose sources.
#include "game/avatars/match_pose_sender.h"

#include "engine/core/engine_context.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/match/match_state.h"
#include "game/net/match_net.h"
#include "game/net/party.h"
#include "game/player/rig_nodes.h"
#include "game/voice/voice.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>

namespace game {
namespace {

using engine::Basis;
using engine::Dictionary;
using engine::Transform3D;
using engine::Vector3;

// The rotation is always identity, since these tests tell the pose sources apart by their origins
// alone.
Transform3D at(const Vector3& origin)
{
    return {Basis(), origin};
}

/// A tree with `Voice`, a `MatchNet` under the root and the sender; the session and the link as each test
/// sets them.
struct SenderScene
{
    SenderScene()
    {
        // The context comes before the service, so that anything kept as user data goes to the
        // temporary folder and not to the real one.
        harness.tree().set_context(
            engine::make_engine_context({"--user-data-dir=" + dir.path()}, engine::MapEnvironment{}));
        voice = static_cast<Voice*>(harness.tree().add_service(std::make_unique<Voice>()));
        net = harness.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
        sender = harness.root()->create_child<MatchPoseSender>(MatchPoseSender::NODE_NAME);
    }

    engine::MultiplayerRoot& link()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root();
    }

    /// Puts a connected loopback client on the default link (the server end polled here).
    void connect()
    {
        network = engine::test::LoopbackNetwork::create();
        server = network->make_server();
        auto client = network->make_client();
        link().set_peer(client);
        // The handshake needs both ends to run: poll() for the server, a tree frame for the
        // client. Four rounds are the limit, so a link that never comes up fails the test instead
        // of hanging it.
        for (int i = 0; i < 4 && link().connection_status() != engine::NetPeer::ConnectionStatus::CONNECTED;
             ++i)
        {
            server->poll();
            harness.step_frames(1);
        }
        // A fatal assertion returns only from this helper; the calling test goes on after it.
        ASSERT_EQ(link().connection_status(), engine::NetPeer::ConnectionStatus::CONNECTED);
    }

    /// Steps `seconds` and returns how many poses went out meanwhile.
    int64_t sent_in(double seconds)
    {
        // The counter runs on for the sender's whole life, so the difference is returned. `server`
        // is null unless connect() was called, as in the tests that bypass the link.
        const int64_t before = sender->sent_count();
        harness.step(seconds);
        if (server)
        {
            server->poll();
        }
        return sender->sent_count() - before;
    }

    // Members are destroyed in reverse order, so `dir` stands before `harness`: the tree goes
    // first and its folder only afterwards.
    engine::test::TempDir dir;
    engine::test::TreeHarness harness;
    Voice* voice = nullptr;
    MatchNet* net = nullptr;
    MatchPoseSender* sender = nullptr;
    std::shared_ptr<engine::test::LoopbackNetwork> network;
    std::shared_ptr<engine::test::LoopbackPeer> server;
};

// Each block has a scene of its own and leaves one gate shut, so a zero points to that gate. At
// ten poses a second, 0.35 s has room for three, enough to notice a gate that leaks.
TEST(MatchPoseSenderTest, ClosedGatesSendNothing)
{
    {
        SenderScene scene;
        scene.sender->peer_gate_bypass = true;
        EXPECT_EQ(scene.sent_in(0.35), 0) << "bypassed link, session inactive";
    }
    {
        SenderScene scene;
        scene.voice->start_voice();
        scene.link().set_peer(std::make_shared<engine::OfflinePeer>());
        EXPECT_EQ(scene.sent_in(0.35), 0) << "the offline placeholder is no link";
    }
    {
        SenderScene scene;
        scene.voice->start_voice();
        scene.link().clear_peer();
        EXPECT_EQ(scene.sent_in(0.35), 0) << "no transport at all";
    }
    {
        SenderScene scene;
        scene.voice->start_voice();
        scene.sender->peer_gate_bypass = true;
        // The node is only marked here and disappears while sent_in() steps, before the first tick
        // falls due. `scene.net` must not be used after that.
        scene.net->queue_free();
        EXPECT_EQ(scene.sent_in(0.35), 0) << "no MatchNet";
    }
}

TEST(MatchPoseSenderTest, AllGatesOpenSendTenASecondOverTheLink)
{
    SenderScene scene;
    scene.connect();
    scene.voice->start_voice();
    // Packets are held back only after connect(), as the handshake has to get through. Held ones
    // stay listed in flight, where they can be counted even though sent_in() polls the server.
    scene.network->hold(true);
    const int64_t sent = scene.sent_in(1.1);
    // Ten a second give about 11 in 1.1 s; two either way allow for where the first tick falls.
    EXPECT_GE(sent, 9);
    EXPECT_LE(sent, 13);
    size_t to_server = 0;
    for (const auto& flight : scene.network->in_flight())
    {
        // The conditional takes the whole `&&` expression, so a packet adds 1 only if both its
        // target and its mode fit. Other traffic may fit too, hence the lower bound below instead
        // of equality.
        to_server += flight.to == 1 && flight.mode == engine::TransferMode::ORDERED_UNRELIABLE ? 1 : 0;
    }
    EXPECT_GE(to_server, static_cast<size_t>(sent)) << "each pose is one unreliable ordered packet to peer 1";
    scene.voice->stop_voice();
    EXPECT_EQ(scene.sent_in(0.35), 0) << "the session's end closes the gate";
}

TEST(MatchPoseSenderTest, ALockedPlayerSendsNothingAndTheFirstTickAfterTheLockSends)
{
    SenderScene scene;
    // Only this test adds the match state. The others send without it, so a missing one counts as
    // not locked.
    auto* state = static_cast<MatchState*>(scene.harness.tree().add_service(std::make_unique<MatchState>()));
    scene.voice->start_voice();
    scene.sender->peer_gate_bypass = true;
    state->apply_server_event(Dictionary{{"type", "round_start_countdown"}, {"seconds", 3.0}});
    ASSERT_TRUE(state->player_locked());
    // Half a second would hold five ticks, and it is well short of the 3 s countdown, so the lock
    // cannot run out by itself meanwhile.
    EXPECT_EQ(scene.sent_in(0.5), 0);
    state->apply_server_event(Dictionary{{"type", "round_start"}});
    ASSERT_FALSE(state->player_locked());
    // Exactly one: the ticks withheld during the lock are dropped, not sent afterwards in a burst.
    EXPECT_EQ(scene.sent_in(0.1), 1) << "the next tick sends";
}

TEST(MatchPoseSenderTest, ProviderPrecedenceWithExactOrigins)
{
    SenderScene scene;
    scene.voice->start_voice();
    scene.sender->peer_gate_bypass = true;
    auto* party = static_cast<Party*>(scene.harness.tree().add_service(std::make_unique<Party>()));
    party->tracking_provider = [] {
        return Dictionary{
            {"head", at({1, 1.6, 2})}, {"left", at({0.8, 1.2, 2})}, {"right", at({1.2, 1.2, 2})}};
    };
    scene.harness.step(0.35);
    EXPECT_TRUE(scene.sender->last_sent().head.origin.is_equal_approx({1, 1.6, 2}));
    EXPECT_TRUE(scene.sender->last_sent().right.origin.is_equal_approx({1.2, 1.2, 2}))
        << "the party's source";

    // The party's source stays in place, so this shows precedence and not just a replacement. The
    // origins differ in every part, which would expose a frame mixed from both.
    scene.sender->tracking_provider = [] {
        return Dictionary{
            {"head", at({5, 1.7, -3})}, {"left", at({4.7, 1.1, -3})}, {"right", at({5.3, 1.1, -3})}};
    };
    scene.harness.step(0.35);
    const PoseFrame& sent = scene.sender->last_sent();
    EXPECT_LT(sent.head.origin.distance_to({5, 1.7, -3}), 0.001);
    EXPECT_LT(sent.left.origin.distance_to({4.7, 1.1, -3}), 0.001);
    EXPECT_LT(sent.right.origin.distance_to({5.3, 1.1, -3}), 0.001) << "the own source wins";
}

TEST(MatchPoseSenderTest, FallbackPoseFromCameraAndTrackedControllers)
{
    SenderScene scene;
    scene.voice->start_voice();
    scene.sender->peer_gate_bypass = true;
    // No provider, no camera, no XR origin: three identity transforms, still sent.
    const PoseFrame none = scene.sender->current_pose();
    EXPECT_EQ(none.head, Transform3D());
    EXPECT_EQ(none.left, Transform3D());
    EXPECT_EQ(none.right, Transform3D());
    EXPECT_GT(scene.sent_in(0.35), 0);

    auto* sim = static_cast<engine::SimulatedXRInterface*>(
        engine::XRServer::of(scene.harness.tree())
            .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
    sim->initialize();
    // The XR origin sits below a holder instead of directly under the scene root, so it has to be
    // found by name at depth. Holder and origin keep identity transforms, which makes the
    // controller's tracked pose equal to its world pose.
    scene.harness.tree().scene_registry().register_scene("scenes/test", [] {
        auto scene_root = std::make_unique<engine::Node3D>("Main");
        auto* holder = scene_root->create_child<engine::Node3D>("Holder");
        auto* origin = holder->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
        origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
        auto* camera = scene_root->create_child<engine::Camera3D>("Camera");
        camera->set_position({3, 1.5, 4});
        camera->make_current();
        return scene_root;
    });
    scene.harness.tree().change_scene("scenes/test");
    // Only the left hand is connected and given a pose; the right one has a node but no tracking,
    // which is the case checked at the end.
    sim->set_controller_connected("left_hand", true);
    sim->set_pose("left_hand", "aim", at({-0.2, 1.2, -0.3}));
    // Gives the scene change and the tracked pose time to take effect before the pose is read.
    scene.harness.step_frames(2);
    const PoseFrame pose = scene.sender->current_pose();
    EXPECT_LT(pose.head.origin.distance_to({3, 1.5, 4}), 0.001) << "the current camera";
    EXPECT_LT(pose.left.origin.distance_to({-0.2, 1.2, -0.3}), 0.001) << "the tracked left controller";
    EXPECT_EQ(pose.right, Transform3D()) << "an untracked controller stays identity";
}

}  // namespace
}  // namespace game
