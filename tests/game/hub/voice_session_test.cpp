// The voice session end to end over ENet on 127.0.0.1: match entry opens it and the server hears the head
// camera's position, leaving closes it; and two lobby members on a party master's link both open it.
#include "engine/core/scene_tree.h"
#include "engine/net/enet_link.h"
#include "engine/net/multiplayer_root.h"
#include "game/hub/match_entry.h"
#include "game/match/match_state.h"
#include "game/net/join_service.h"
#include "game/player/rig_nodes.h"
#include "game/voice/voice.h"
#include "game/voice/voice_mic.h"
#include "game/voice/voice_net.h"
#include "tests/game/hub/hub_fixture.h"
#include "tests/support/fake_master.h"
#include "tests/support/fake_match_server.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voice_relay_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace game {
namespace {

using engine::Vector3;
using engine::test::FakeMatchServer;
using engine::test::SignalRecorder;
using engine::test::TempDir;

// Runs voice over real network links between trees stepped in one process, with a relay on the
// server side that the tests listen to. The match fixture joins a fake match server through
// JoinService, and its run helpers advance client and server together, since neither gets on
// without the other's replies. The lobby test needs two clients, so each LobbyMember has a tree
// and context of its own, and the test steps them and the master by hand. In both, the relay is
// mounted before the server starts and listeners are connected before the link comes up.
class VoiceMatchSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scene.context->paths.set_user_data_dir(user_dir.path());
        relay = test::mount_voice_relay(server.host());
        server_net = server.host().harness().root()->find_child<VoiceNet>(VoiceNet::NODE_NAME);
        ASSERT_NE(server_net, nullptr);
        ASSERT_TRUE(server.start());
        service = scene.hub->create_child<JoinService>(JoinService::NODE_NAME);
        // The entry is not told about the new service; it is given a good second to find it by
        // itself, which the next line checks.
        run_for(1.1);
        ASSERT_EQ(scene.entry->join_service(), service);
    }

    // Gives up after `max_frames`, by default 3000 or 50 s at 60 frames per second, and reports
    // whether the condition came true.
    bool run_until(const std::function<bool()>& done, int max_frames = 3000)
    {
        return server.host().run_until(scene.harness, done, max_frames);
    }
    void run_for(double seconds)
    {
        // The cast cuts off fractions, so one frame is added and the run is not shorter than
        // asked: 1.5 s at 60 frames per second gives 90 + 1 = 91 frames.
        server.host().run_frames(scene.harness,
                                 static_cast<int>(seconds / engine::test::TreeHarness::DEFAULT_FRAME_S) + 1);
    }

    // Declared first and so destroyed last: the directory outlives the scene and the server.
    TempDir user_dir;
    test::HubScene scene;
    FakeMatchServer server;
    test::VoiceRelayServer* relay = nullptr;
    VoiceNet* server_net = nullptr;
    JoinService* service = nullptr;
};

TEST_F(VoiceMatchSessionTest, AMatchEntryOpensTheSessionAndLeavingClosesIt)
{
    SignalRecorder<int64_t, const Vector3&> positions(server_net->pos_from_peer);
    service->start_direct_join("127.0.0.1", server.host().port(), "");
    ASSERT_TRUE(run_until([&] { return scene.state->phase == Phase::SPAWN_SELECT; }));
    // Being connected is not enough: the session stays closed while the spawn is being chosen and
    // opens with `in_match`.
    EXPECT_FALSE(scene.voice->voice_active());
    scene.state->request_spawn(0);
    ASSERT_TRUE(run_until([&] { return scene.entry->in_match; }));
    EXPECT_TRUE(scene.voice->voice_active());
    EXPECT_TRUE(scene.voice->mic()->available());
    EXPECT_FALSE(scene.voice->mic_muted());

    // Drops what was heard before this point, so the three positions awaited next were received
    // after the entry.
    positions.clear();
    ASSERT_TRUE(run_until([&] { return positions.count() >= 3; }, 600));  // within 10 s
    const auto* head = scene.origin->find_child<engine::Node3D>(NODE_HEAD_CAMERA);
    ASSERT_NE(head, nullptr);
    const Vector3 heard = std::get<1>(positions.last());
    const Vector3 at = head->global_position();
    EXPECT_NEAR(heard.x, at.x, 0.1);
    EXPECT_NEAR(heard.z, at.z, 0.1);
    EXPECT_NEAR(heard.x, 12.0, 0.1);  // the confirmed spawn
    EXPECT_NEAR(heard.z, 40.0, 0.1);

    scene.menu->leave_server_requested.emit();
    run_for(0.1);
    EXPECT_FALSE(scene.entry->in_match);
    EXPECT_FALSE(scene.voice->voice_active());
    // Reports still under way when the player left fall into the 0.1 s above and are discarded
    // here. The 1.5 s of silence that follow then show that sending has stopped.
    positions.clear();
    run_for(1.5);
    EXPECT_TRUE(positions.empty());
}

/// What the party service does with the voice session: open it on every successful lobby state, close it
/// when the party resets. Stands in for `Party` until it exists; the lobby state is played by the master's
/// link coming up.
class LobbyVoiceStandIn : public engine::Node
{
public:
    explicit LobbyVoiceStandIn(Voice* voice)
        : _voice(voice)
    {
    }

protected:
    void _ready() override
    {
        engine::MultiplayerRoot& link = get_tree()->extension<engine::TreeMultiplayer>().default_root();
        // Connected with this node as the receiver. The voice is looked up when the signal comes,
        // so a voice that is gone by then is skipped.
        link.connected_to_server.connect(this, [this] {
            if (Voice* voice = _voice.get())
            {
                voice->start_voice();
            }
        });
    }

private:
    engine::ObjectRef<Voice> _voice;
};

struct LobbyMember
{
    explicit LobbyMember(const std::string& dir)
    {
        // The data directory is set before the Voice service is added, so each member works in its
        // own folder from the start.
        context->paths.set_user_data_dir(dir);
        harness.tree().set_context(context);
        // The tree takes ownership of the service; `voice` only points to it and is valid as long
        // as the harness lives.
        voice = static_cast<Voice*>(harness.tree().add_service(std::make_unique<Voice>()));
        harness.root()->create_child<LobbyVoiceStandIn>("Party", voice);
        harness.step_frames(1);
    }

    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    Voice* voice = nullptr;
};

TEST(VoicePartySessionTest, TwoLobbyMembersBothOpenTheSessionAndHearOfEachOther)
{
    TempDir dir_a;
    TempDir dir_b;
    engine::test::FakeMaster master;
    test::mount_voice_relay(master.host());
    ASSERT_TRUE(master.start());
    LobbyMember a(dir_a.path());
    LobbyMember b(dir_b.path());
    for (LobbyMember* m : {&a, &b})
    {
        auto link = std::make_shared<engine::ENetLink>();
        ASSERT_EQ(link->create_client("127.0.0.1", master.host().port()), 0);
        m->harness.tree().extension<engine::TreeMultiplayer>().default_root().set_peer(link);
    }
    // A speaker count of exactly 1 means that each side knows the other and does not count itself.
    auto both = [&] {
        return a.voice->voice_active() && b.voice->voice_active() && a.voice->speaker_count() == 1 &&
               b.voice->speaker_count() == 1;
    };
    // One round steps both clients and then the master. Running one tree alone would leave its
    // messages unanswered. After 600 rounds the loop just ends, and the checks below name the side
    // that failed.
    for (int i = 0; i < 600 && !both(); ++i)
    {
        a.harness.step_once(a.harness.frame_time());
        b.harness.step_once(b.harness.frame_time());
        master.host().step_once();
    }
    EXPECT_TRUE(a.voice->voice_active());
    EXPECT_TRUE(b.voice->voice_active());
    const int64_t id_b = b.harness.tree().extension<engine::TreeMultiplayer>().default_root().unique_id();
    EXPECT_NE(a.voice->speaker(id_b), nullptr);  // placed by the relay's voice state
}

}  // namespace
}  // namespace game
