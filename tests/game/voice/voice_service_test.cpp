// Voice, the service: start-up, sessions, mute, speaking, relayed frames and state entries, speakers,
// permission, indicator states, diagnostics and the ends of a session. The client's link is a loopback to a
// test host whose root holds a server-end VoiceNet.
#include "game/voice/voice.h"

#include "engine/audio/audio_server.h"
#include "engine/audio/scripted_microphone.h"
#include "engine/core/close_request.h"
#include "engine/core/engine_context.h"
#include "engine/core/platform.h"
#include "engine/io/file_access.h"
#include "engine/net/multiplayer_root.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/node_3d.h"
#include "game/player/local_store.h"
#include "game/player/rig_nodes.h"
#include "game/player/settings.h"
#include "game/voice/voice_codec.h"
#include "game/voice/voice_indicator.h"
#include "game/voice/voice_mic.h"
#include "game/voice/voice_net.h"
#include "game/voice/voice_speaker.h"
#include "game/voice/voice_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server_host.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::PackedByteArray;
using engine::Variant;
using engine::Vector3;
using engine::test::LogCapture;
using engine::test::LoopbackNetwork;
using engine::test::SignalRecorder;
using engine::test::TestServerHost;

// Appears in the identity file and in the name of the settings file. The two have to match, or the
// stored mute would not be found.
constexpr const char* DEVICE = "00112233445566778899aabbccddeeff";

// One frame is 0.04 s at 16 kHz, or 640 samples, so loud(2) gives 1280 samples: the two loud
// frames that the tests use to make the service count as speaking.
engine::PackedFloat32Array loud(int frames)
{
    return VoiceCodec::sine_16k(220.0, 0.04 * frames, 0.5);
}

// Properly encoded, because speakers decode what they are given and a filler of the right size
// would not do.
PackedByteArray encoded_frame()
{
    return VoiceCodec::encode_frame(loud(1));
}

// The id is a Variant as well, so a test can pass text or a number outside the range of an id.
Dictionary entry(const Variant& id, const Variant& pos)
{
    return Dictionary{{VoiceNet::KEY_ID, id}, {VoiceNet::KEY_POS, pos}};
}

// The host holds a VoiceNet but no relay. Relayed frames and state lists therefore come from the
// tests themselves, either sent by the host over the wire or emitted directly on the client's
// node.
class VoiceServiceTest : public ::testing::Test
{
protected:
    VoiceServiceTest()
    {
        // The data directory and the context have to be in place before any service is added,
        // since services read their stored files when they start.
        context->paths.set_user_data_dir(dir.path());
        harness.tree().set_context(context);
        host.start_with(wire->make_server());
        // Only what a test mixes reaches the capture (the silent device would feed it silence each frame).
        audio.set_manual_mix(true);
    }
    // LocalStore keeps state at class level that would outlive this test and its temporary
    // directory, so it is cleared for the next one.
    ~VoiceServiceTest() override { LocalStore::reset_class_state(); }

    /// Settings with a stored mute, as a previous run left it.
    Settings* add_settings_with_stored_mute()
    {
        // Call this before add_voice(): the service deals with the stored mute when it starts and
        // needs the settings service to be there.
        EXPECT_TRUE(engine::write_file_atomic(dir.file("veltrane.cfg"),
                                              std::string("[identity]\ndevice_id=\"") + DEVICE + "\"\n")
                        .ok);
        EXPECT_TRUE(engine::write_file_atomic(dir.file(std::string("settings_") + DEVICE + ".cfg"),
                                              "[settings]\naudio/mic_muted=true\n")
                        .ok);
        auto* settings = static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
        // Makes sure that the mute was really loaded; without it the start-up tests could pass on
        // a default value.
        EXPECT_TRUE(settings->is_mic_muted());
        return settings;
    }
    Voice* add_voice()
    {
        // The tree owns the service; the fixture keeps only a plain pointer for the tests.
        voice = static_cast<Voice*>(harness.tree().add_service(std::make_unique<Voice>()));
        step();  // VoiceNet joins the root at the end of the frame
        return voice;
    }
    /// Puts the client's default link on the loopback and waits for the handshake.
    void connect()
    {
        // Needs add_voice() first, because the loop asks the service's node whether it can send.
        link().set_peer(wire->make_client());
        for (int i = 0; i < 20 && !voice->net()->can_send(); ++i)
        {
            step();
        }
        // In a helper, ASSERT leaves only the helper. A test goes on after a failed connect() with
        // the failure recorded.
        ASSERT_TRUE(voice->net()->can_send());
    }
    void step(int frames = 1)
    {
        for (int f = 0; f < frames; ++f)
        {
            // The client runs first, so an answer from the host reaches it in the next round.
            harness.step_once(harness.frame_time());
            host.step_once();
        }
    }
    // Rounds to whole frames: at 60 frames a second 0.3 s gives 18 steps and 0.12 s gives 7.
    void step_for(double seconds) { step(static_cast<int>(seconds / harness.frame_time() + 0.5)); }
    engine::MultiplayerRoot& link()
    {
        return harness.tree().extension<engine::TreeMultiplayer>().default_root();
    }
    [[nodiscard]] int64_t own_id() { return link().unique_id(); }
    // Emits the node's signal directly, past the link and the node's size check. The service has
    // handled the frame when this returns, so no step is needed. The sequence number is always 1.
    void relay(int64_t speaker_id) { voice->net()->frame_received.emit(speaker_id, 1, encoded_frame()); }
    [[nodiscard]] std::string shown_state() const
    {
        return voice->indicator() != nullptr ? voice->indicator()->state() : std::string("<none>");
    }

    engine::test::TempDir dir;
    // The order of the members counts: the harness comes before the audio server taken from its
    // tree, and the host's node before the recorders bound to it.
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    engine::AudioServer& audio = engine::AudioServer::of(harness.tree());
    std::shared_ptr<LoopbackNetwork> wire = LoopbackNetwork::create();
    TestServerHost host;
    VoiceNet* server_net = host.harness().root()->create_child<VoiceNet>(VoiceNet::NODE_NAME);
    SignalRecorder<int64_t, int64_t, const PackedByteArray&> frames_at_server{server_net->frame_from_peer};
    SignalRecorder<int64_t, const Vector3&> positions_at_server{server_net->pos_from_peer};
    Voice* voice = nullptr;
};

// --- Start-up and sessions ---

TEST_F(VoiceServiceTest, StartUpOpensTheMicrophoneOverAStoredMute)
{
    Settings* settings = add_settings_with_stored_mute();
    // Made by hand instead of through add_voice(), so that the recorder is connected before
    // start-up and would catch a change signalled during it.
    auto made = std::make_unique<Voice>();
    SignalRecorder<bool> mute_changes(made->mic_muted_changed);
    voice = static_cast<Voice*>(harness.tree().add_service(std::move(made)));

    EXPECT_FALSE(voice->mic_muted());
    EXPECT_FALSE(settings->is_mic_muted());
    EXPECT_TRUE(mute_changes.empty());  // the echo voice_mute_changed(false) stops at the equality test

    // toggle_mic_muted() returns the new state, and each call also writes it through to the
    // settings.
    EXPECT_TRUE(voice->toggle_mic_muted());
    EXPECT_TRUE(settings->is_mic_muted());
    EXPECT_FALSE(voice->toggle_mic_muted());
    EXPECT_FALSE(settings->is_mic_muted());
    // One signal for each toggle and none for start-up.
    ASSERT_EQ(mute_changes.count(), 2u);
    EXPECT_FALSE(std::get<0>(mute_changes.last()));

    // The change also works in the other direction: the service follows the setting without a call
    // of its own.
    settings->set_mic_muted(true);  // the settings panel's way
    EXPECT_TRUE(voice->mic_muted());
}

TEST_F(VoiceServiceTest, StartUpMakesTheRelayNodeAndTheMicrophoneAndStaysIdle)
{
    add_voice();
    ASSERT_NE(voice->net(), nullptr);
    EXPECT_EQ(harness.root()->find_child(VoiceNet::NODE_NAME), voice->net());
    ASSERT_NE(voice->mic(), nullptr);
    EXPECT_EQ(voice->mic()->parent(), voice);
    EXPECT_FALSE(voice->mic()->available());  // opened by the first session
    EXPECT_FALSE(voice->voice_active());
    EXPECT_FALSE(voice->is_processing());
    EXPECT_EQ(voice->indicator(), nullptr);
    EXPECT_TRUE(voice->permission_granted());
    // Reported although the permission counts as granted: the state describes the device, which no
    // session has opened yet.
    EXPECT_EQ(voice->mic_state(), "unavailable");

    SignalRecorder<bool> active(voice->voice_active_changed);
    voice->start_voice();
    // The second start changes nothing, so the signal is emitted once.
    voice->start_voice();
    EXPECT_EQ(active.count(), 1u);
    EXPECT_TRUE(voice->voice_active());
    EXPECT_TRUE(voice->is_processing());
    EXPECT_TRUE(voice->mic()->available());
    EXPECT_TRUE(voice->mic()->self_output_muted());
    step();  // the indicator enters the tree at the end of this frame
    ASSERT_NE(voice->indicator(), nullptr);
    EXPECT_EQ(harness.root()->find_child(VoiceIndicator::NODE_NAME), voice->indicator());
    EXPECT_EQ(shown_state(), "");
    step();  // and gets its state from the next update
    EXPECT_EQ(shown_state(), "silent");

    // Stopping twice is harmless in the same way: the count goes from one to two, not three.
    voice->stop_voice();
    voice->stop_voice();
    EXPECT_EQ(active.count(), 2u);
    EXPECT_FALSE(voice->is_processing());
    EXPECT_EQ(shown_state(), "hidden");
    EXPECT_FALSE(voice->indicator()->is_visible());
    VoiceIndicator* first = voice->indicator();
    voice->start_voice();
    step();
    EXPECT_EQ(voice->indicator(), first);  // reused
    EXPECT_EQ(shown_state(), "silent");
}

TEST_F(VoiceServiceTest, TheOwnPositionComesFromTheRigsHeadCameraElseTheCurrentCamera)
{
    add_voice();
    auto* rig = harness.root()->create_child<engine::Node3D>("Hub");
    auto* origin = rig->create_child<engine::Node3D>(NODE_XR_ORIGIN);
    origin->set_position({1.0, 0.0, 2.0});
    auto* head = origin->create_child<engine::Node3D>(NODE_HEAD_CAMERA);
    // The head's global position is the origin's (1, 0, 2) plus (0, 1.7, 0), so (1, 1.7, 2) can
    // only come from combining both nodes.
    head->set_position({0.0, 1.7, 0.0});
    auto* camera = harness.root()->create_child<engine::Camera3D>("Other");
    camera->set_position({-5.0, 2.0, 9.0});
    // Current from the beginning, so the first check shows that the rig's camera wins over it.
    camera->make_current();

    voice->start_voice(rig);
    step();
    EXPECT_EQ(voice->local_position, (Vector3{1.0, 1.7, 2.0}));
    // Starting again in a running session replaces the rig, here with none, and the position falls
    // back to the current camera.
    voice->start_voice();  // the party's call: no rig
    step();
    EXPECT_EQ(voice->local_position, (Vector3{-5.0, 2.0, 9.0}));
    // Without a rig and without a current camera there is nothing to read, and the last known
    // position stands.
    camera->clear_current(false);
    step();
    EXPECT_EQ(voice->local_position, (Vector3{-5.0, 2.0, 9.0}));  // kept
}

// --- Mute ---

TEST_F(VoiceServiceTest, MutedNothingGoesOutWhilePositionsStillDo)
{
    Settings* settings = add_settings_with_stored_mute();
    add_voice();
    connect();
    voice->start_voice();
    // One whole frame per step, so each is sent at once and the server gets three.
    for (int i = 0; i < 3; ++i)
    {
        voice->inject_local_pcm(loud(1));
        step();
    }
    step(2);
    EXPECT_EQ(frames_at_server.count(), 3u);

    // 300 samples are less than the 640 of a frame and therefore wait in the send buffer. Muting
    // has to drop them, or they would go out at the start of the next frame after unmuting.
    voice->inject_local_pcm(engine::PackedFloat32Array(300, 0.4f));
    settings->set_mic_muted(true);
    EXPECT_TRUE(voice->mic_muted());
    EXPECT_EQ(voice->send_buffer_size(), 0u);
    voice->local_position = {11.0, 1.6, 22.0};
    SignalRecorder<bool> speaking(voice->speaking_changed);
    // A baseline for the loop below, which expects one position handed to the relay node per step,
    // muted or not.
    const int64_t handed = voice->positions_handed();
    for (int i = 0; i < 5; ++i)
    {
        voice->inject_local_pcm(loud(2));
        step();
        EXPECT_EQ(shown_state(), "muted");
    }
    EXPECT_EQ(voice->positions_handed(), handed + 5);
    EXPECT_EQ(voice->last_position_handed(), (Vector3{11.0, 1.6, 22.0}));
    step_for(0.3);  // the relay node sends a position every 200 ms
    // The loud input of the muted steps has been thrown away, so the count is still the three from
    // before.
    EXPECT_EQ(frames_at_server.count(), 3u);
    EXPECT_TRUE(speaking.empty());
    EXPECT_FALSE(voice->speaking());
    ASSERT_FALSE(positions_at_server.empty());
    EXPECT_EQ(std::get<1>(positions_at_server.last()), (Vector3{11.0, 1.6, 22.0}));

    settings->set_mic_muted(false);
    EXPECT_EQ(voice->send_buffer_size(), 0u);  // nothing from the muted time
    // Stepping without new input shows that nothing recorded while muted comes out late.
    step(2);
    EXPECT_EQ(frames_at_server.count(), 3u);
    voice->inject_local_pcm(loud(1));
    step(3);
    EXPECT_EQ(frames_at_server.count(), 4u);
    EXPECT_NE(shown_state(), "muted");
}

TEST_F(VoiceServiceTest, MutingEndsSpeakingAtOnceAndUnmutingSpeaksAgain)
{
    add_voice();
    voice->start_voice();
    step();
    voice->inject_local_pcm(loud(2));
    step();
    EXPECT_EQ(shown_state(), "speaking");
    // Takes effect inside the call: speaking, state and slash are checked without a step in
    // between.
    voice->set_mic_muted(true);
    EXPECT_FALSE(voice->speaking());
    EXPECT_EQ(shown_state(), "muted");
    EXPECT_TRUE(voice->indicator()->slash()->is_visible());
    voice->set_mic_muted(false);
    voice->inject_local_pcm(loud(2));
    step();
    EXPECT_EQ(shown_state(), "speaking");
    EXPECT_FALSE(voice->indicator()->slash()->is_visible());
    voice->stop_voice();
    EXPECT_FALSE(voice->speaking());
    EXPECT_EQ(shown_state(), "hidden");
}

// --- Speaking ---

TEST_F(VoiceServiceTest, TwoLoudFramesSpeakAndAPauseFallsSilent)
{
    add_voice();
    voice->start_voice();
    step();
    SignalRecorder<bool> speaking(voice->speaking_changed);
    voice->inject_local_pcm(loud(2));
    step();
    ASSERT_EQ(speaking.count(), 1u);
    EXPECT_TRUE(std::get<0>(speaking.last()));
    // The measured level lies at or above the threshold that decides about speaking.
    EXPECT_GE(voice->local_level(), Voice::SPEAK_RMS);
    // A short pause does not end speaking: after about 0.12 s the state still holds, and after a
    // further 0.4 s it has dropped. Gaps between words therefore do not make the indicator
    // flicker.
    step_for(0.12);
    EXPECT_TRUE(voice->speaking());
    step_for(0.4);
    EXPECT_FALSE(voice->speaking());
    ASSERT_EQ(speaking.count(), 2u);
    EXPECT_FALSE(std::get<0>(speaking.last()));
    EXPECT_EQ(shown_state(), "silent");
    // Silent is a visible state; only the end of a session hides the indicator.
    EXPECT_TRUE(voice->indicator()->is_visible());
}

TEST_F(VoiceServiceTest, WithoutInputTheLevelStaysZeroAndPositionsGoOut)
{
    add_voice();
    connect();
    voice->start_voice();
    // The audio is mixed by hand and this test mixes nothing, so the capture stays empty while the
    // positions go on.
    step_for(0.5);
    EXPECT_FALSE(voice->speaking());
    EXPECT_DOUBLE_EQ(voice->local_level(), 0.0);
    EXPECT_FALSE(positions_at_server.empty());
}

TEST_F(VoiceServiceTest, TheMicrophoneChainFeedsTheSentFrames)
{
    add_voice();
    connect();
    voice->start_voice();
    SignalRecorder<bool> speaking(voice->speaking_changed);
    engine::ScriptedMicrophone scripted(audio);
    // 0.2 s at 48 kHz are 9600 samples. They only wait here; the mix() call below is what carries
    // them into the capture.
    ASSERT_EQ(scripted.push_tone(220.0, 0.5, 0.2), 9600u);
    audio.mix(9600);  // 0.2 s at 48 kHz: five frames at 16 kHz
    step(3);
    EXPECT_EQ(frames_at_server.count(), 5u);
    ASSERT_FALSE(speaking.empty());
    EXPECT_TRUE(std::get<0>(speaking.at(0)));
}

// --- Relayed frames ---

TEST_F(VoiceServiceTest, RelayedFramesPlayOnlyFromOtherUnmutedPeersDuringASession)
{
    add_voice();
    connect();
    // Muting works before any session has started and has to hold once one does.
    voice->mute_peer(13, true);
    struct Case
    {
        const char* what;
        bool active;
        int64_t id;  ///< 0: the own id
        bool plays;
    };
    const Case cases[] = {
        {"idle", false, 7, false},
        {"own id", true, 0, false},
        {"muted peer", true, 13, false},
        {"another peer", true, 7, true},
        {"a bot's id keeps its sign", true, -4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first case really is idle, and the later ones only repeat the start, which has no
        // further effect.
        c.active ? voice->start_voice() : voice->stop_voice();
        const int64_t id = c.id == 0 ? own_id() : c.id;
        // A new recorder for each case, so its count covers this frame alone.
        SignalRecorder<int64_t, int64_t> played(voice->voice_frame_played);
        relay(id);
        if (c.plays)
        {
            ASSERT_EQ(played.count(), 1u);
            // 640 is the number of samples that one decoded frame hands to the speaker.
            EXPECT_EQ(played.last(), std::make_tuple(id, int64_t{640}));
            ASSERT_NE(voice->speaker(id), nullptr);
            EXPECT_EQ(voice->speaker(id)->name(), VoiceSpeaker::node_name_for(id));
            EXPECT_EQ(voice->speaker(id)->parent(), voice);
            EXPECT_EQ(voice->speaker(id)->pushed_frames, 1);
        }
        else
        {
            EXPECT_TRUE(played.empty());
            // A refused frame must not even create a speaker. Id 7 is tried while idle first, so
            // the speaker it gets later comes from the session.
            EXPECT_EQ(voice->speaker(id), nullptr);
        }
    }
    EXPECT_EQ(voice->find_child("Speaker_-4"), voice->speaker(-4));
}

TEST_F(VoiceServiceTest, AMutedPeerStillReachesTheRelayButNoLongerPlays)
{
    add_voice();
    connect();
    voice->start_voice();
    const int client = host.peers().front();
    SignalRecorder<int64_t, int64_t, const PackedByteArray&> at_net(voice->net()->frame_received);
    SignalRecorder<int64_t, bool> mutes(voice->peer_muted_changed);
    for (int i = 0; i < 3; ++i)
    {
        // Sent over the wire instead of through relay(), because the test has to show that the
        // client's node still receives and reports the frames.
        host.send(client, VoiceNet::NODE_NAME, VoiceNet::MSG_VOICE_FRAME_RELAYED,
                  {Variant(21), Variant(i + 1), Variant(encoded_frame())});
        step();
    }
    ASSERT_NE(voice->speaker(21), nullptr);
    const int64_t pushed = voice->speaker(21)->pushed_frames;
    EXPECT_GT(pushed, 0);

    voice->mute_peer(21, true);
    voice->mute_peer(21, true);
    // The second call finds the peer already muted and signals nothing.
    EXPECT_EQ(mutes.count(), 1u);
    const size_t before = at_net.count();
    for (int i = 0; i < 50; ++i)  // 2 s at 25 frames a second, stepped at 60 Hz
    {
        host.send(client, VoiceNet::NODE_NAME, VoiceNet::MSG_VOICE_FRAME_RELAYED,
                  {Variant(21), Variant(i + 10), Variant(encoded_frame())});
        step_for(0.04);
    }
    // Leaves room for a few frames still on their way; the point is that the node keeps reporting
    // them.
    EXPECT_GE(at_net.count(), before + 45);
    ASSERT_NE(voice->speaker(21), nullptr);  // kept: it plays out what it holds
    // No new frame was handed to the speaker, although the node reported dozens of them.
    EXPECT_EQ(voice->speaker(21)->pushed_frames, pushed);
    EXPECT_TRUE(voice->is_peer_muted(21));
    // A separate store reads the file afresh, so the mute was saved at the time of the call and
    // not only kept in memory.
    EXPECT_EQ(VoiceStore(dir.path()).load_muted_ids(), (Array{Variant(21)}));

    voice->mute_peer(21, false);
    EXPECT_EQ(mutes.count(), 2u);
    EXPECT_TRUE(VoiceStore(dir.path()).load_muted_ids().empty());
}

TEST_F(VoiceServiceTest, MutedPeersAreReadAtStartUp)
{
    // Written before the service starts. The text entry is skipped on loading, and the two numbers
    // keep their order and sign.
    ASSERT_TRUE(VoiceStore(dir.path()).save_muted_ids(Array{Variant(5), Variant("x"), Variant(-2)}));
    add_voice();
    EXPECT_TRUE(voice->is_peer_muted(5));
    EXPECT_TRUE(voice->is_peer_muted(-2));
    EXPECT_EQ(voice->muted_peer_ids(), (Array{Variant(5), Variant(-2)}));
}

// --- State entries, departures, stale speakers ---

TEST_F(VoiceServiceTest, StateEntriesPlaceSpeakersAlsoWhileIdleAndSkipBadEntries)
{
    add_voice();
    connect();
    // Of eight entries only 5 and -3 get a speaker. The own id, plain text, a text id, a text
    // position and a missing position are skipped, and so is 1e30, which lies far beyond the
    // largest int64_t of about 9.2e18.
    const Array peers{
        entry(Variant(own_id()), Vector3{1, 1, 1}),
        entry(Variant(5), Vector3{3.0, 1.7, -2.0}),
        Variant("kein Eintrag"),
        entry(Variant("fünf"), Vector3{1, 2, 3}),
        entry(Variant(6), Variant("oben")),
        Dictionary{{VoiceNet::KEY_ID, Variant(8)}},
        entry(Variant(-3), Vector3{0.0, 1.5, 4.0}),
        entry(Variant(1e30), Vector3{1, 2, 3}),
    };
    voice->net()->state_received.emit(peers);
    // State entries create and place speakers without a session, whereas relayed frames need one.
    EXPECT_FALSE(voice->voice_active());
    EXPECT_EQ(voice->speaker_count(), 2u);
    ASSERT_NE(voice->speaker(5), nullptr);
    EXPECT_EQ(voice->speaker(5)->global_position(), (Vector3{3.0, 1.7, -2.0}));
    ASSERT_NE(voice->speaker(-3), nullptr);
    EXPECT_EQ(voice->speaker(-3)->name(), "Speaker_-3");
    EXPECT_EQ(voice->speaker(own_id()), nullptr);
}

TEST_F(VoiceServiceTest, APeerGoneFreesItsSpeakerAndANewOneGetsTheExactName)
{
    add_voice();
    voice->start_voice();
    relay(9);
    ASSERT_NE(voice->speaker(9), nullptr);
    voice->net()->peer_gone_received.emit(9);
    EXPECT_EQ(voice->speaker(9), nullptr);
    // The child is gone right after the signal, without a step, which leaves the name free for a
    // successor in the same frame.
    EXPECT_EQ(voice->find_child("Speaker_9"), nullptr);
    relay(9);  // the same frame
    ASSERT_NE(voice->speaker(9), nullptr);
    EXPECT_EQ(voice->speaker(9)->name(), "Speaker_9");
    // The end of the frame, when queued deletions are carried out, must not take the new speaker
    // along with the old one.
    step();
    EXPECT_EQ(voice->find_child("Speaker_9"), voice->speaker(9));
}

TEST_F(VoiceServiceTest, SpeakersNobodyRefreshedForFiveSecondsAreSwept)
{
    add_voice();
    voice->start_voice();
    relay(4);
    relay(5);
    // Speaker 5 is refreshed every second by state entries alone, without frames. Speaker 4 has
    // had nothing since its one frame, and six seconds take it past the limit of five.
    for (int i = 0; i < 6; ++i)
    {
        voice->net()->state_received.emit(Array{entry(Variant(5), Vector3{0, 0, 0})});
        step_for(1.0);
    }
    EXPECT_EQ(voice->speaker(4), nullptr);
    EXPECT_NE(voice->speaker(5), nullptr);
    EXPECT_EQ(voice->speaker_count(), 1u);

    // A speaker freed from outside counts as missing.
    voice->speaker(5)->queue_free();
    // queue_free() takes effect at the end of the frame, so the count is read only after a step.
    step();
    EXPECT_EQ(voice->speaker_count(), 0u);
    relay(5);
    EXPECT_NE(voice->speaker(5), nullptr);
}

TEST_F(VoiceServiceTest, SpeakersAreCappedWithOneLogLine)
{
    add_voice();
    LogCapture log;
    Array peers;
    // Six more ids than there is room for.
    for (int id = 100; id < 100 + static_cast<int>(Voice::MAX_SPEAKERS) + 6; ++id)
    {
        peers.push_back(entry(Variant(id), Vector3{0, 0, 0}));
    }
    voice->net()->state_received.emit(peers);
    // The second list meets a full table again. Twelve refusals in total still give a single log
    // line.
    voice->net()->state_received.emit(peers);
    EXPECT_EQ(voice->speaker_count(), Voice::MAX_SPEAKERS);
    EXPECT_EQ(log.count("Sprecher"), 1u);
}

TEST_F(VoiceServiceTest, StopFreesEverySpeakerAndKeepsCaptureBuffersMuteAndIndicator)
{
    add_voice();
    voice->start_voice();
    step();
    relay(4);
    voice->net()->state_received.emit(Array{entry(Variant(6), Vector3{0, 0, 0})});
    // These 100 samples wait in the buffer, too few for a frame, and are dropped by the mute
    // below.
    voice->inject_local_pcm(engine::PackedFloat32Array(100, 0.1f));
    step();
    voice->set_mic_muted(true);
    // Added while muted and without a step afterwards, so nothing has processed them yet. The 100
    // found after the stop are these samples, which shows that stopping leaves the buffer alone.
    voice->inject_local_pcm(engine::PackedFloat32Array(100, 0.1f));
    voice->mute_peer(8, true);
    VoiceIndicator* indicator = voice->indicator();

    voice->stop_voice();
    EXPECT_EQ(voice->speaker_count(), 0u);
    EXPECT_EQ(voice->find_child("Speaker_4"), nullptr);
    EXPECT_EQ(voice->find_child("Speaker_6"), nullptr);
    EXPECT_TRUE(voice->mic()->available());
    EXPECT_EQ(voice->send_buffer_size(), 100u);
    EXPECT_TRUE(voice->mic_muted());
    EXPECT_TRUE(voice->is_peer_muted(8));
    EXPECT_EQ(voice->indicator(), indicator);
    EXPECT_EQ(indicator->state(), "hidden");
    EXPECT_EQ(harness.root()->find_child(VoiceNet::NODE_NAME), voice->net());
}

// --- Ends of a session ---

TEST_F(VoiceServiceTest, ALostServerAndACloseRequestEndTheSession)
{
    add_voice();
    connect();
    SignalRecorder<bool> active(voice->voice_active_changed);
    voice->start_voice();
    host.disconnect(host.peers().front());
    step(3);
    EXPECT_FALSE(voice->voice_active());
    // One signal for the start and one for the lost server.
    ASSERT_EQ(active.count(), 2u);

    // A session can start again without a server. This start is the third signal, the first close
    // request brings the fourth, and the repeated request finds the session already over.
    voice->start_voice();
    engine::CloseRequest::of(harness.tree()).request_close(0);
    engine::CloseRequest::of(harness.tree()).request_close(0);
    EXPECT_FALSE(voice->voice_active());
    EXPECT_EQ(active.count(), 4u);
    EXPECT_TRUE(harness.tree().is_quitting());
}

// --- Permission and indicator ---

TEST_F(VoiceServiceTest, AMissingPermissionShowsTheTextUntilALaterGrant)
{
    // The platform and its requester have to be set before the service is made, or it would see a
    // system without a permission to ask for.
    context->platform.set_feature(engine::FEATURE_ANDROID, true);
    auto requester = std::make_unique<engine::FakePermissionRequester>();
    // The platform takes over ownership; this pointer stays usable for giving the answer later.
    engine::FakePermissionRequester* fake = requester.get();
    context->platform.set_permission_requester(std::move(requester));
    add_voice();
    EXPECT_FALSE(voice->permission_granted());
    LogCapture log;
    SignalRecorder<bool> permission(voice->permission_changed);
    voice->start_voice();
    EXPECT_TRUE(log.contains("VOICE_PERM: Mikrofon-Freigabe fehlt — fordere System-Dialog an (denied)"));
    EXPECT_EQ(fake->pending_count(VoiceMic::ANDROID_MIC_PERMISSION), 1u);
    step(2);
    EXPECT_EQ(shown_state(), "noperm");
    EXPECT_TRUE(voice->indicator()->label()->is_visible());
    EXPECT_NE(voice->diag_line().find("perm=denied"), std::string::npos);
    // Loud input would otherwise lead to speaking, so the unchanged state shows that the missing
    // permission takes precedence.
    voice->inject_local_pcm(loud(2));
    step_for(1.2);
    EXPECT_EQ(shown_state(), "noperm");
    EXPECT_TRUE(permission.empty());

    fake->answer(std::string(VoiceMic::ANDROID_MIC_PERMISSION), true);
    // The service notices the grant on its own within this time, without a new start of the
    // session.
    step_for(1.1);
    ASSERT_EQ(permission.count(), 1u);
    EXPECT_TRUE(std::get<0>(permission.last()));
    EXPECT_TRUE(log.contains("VOICE_PERM: Freigabe jetzt erteilt"));
    EXPECT_EQ(shown_state(), "silent");
    EXPECT_FALSE(voice->indicator()->label()->is_visible());
    EXPECT_TRUE(voice->indicator()->icon()->is_visible());
    voice->inject_local_pcm(loud(2));
    step();
    EXPECT_EQ(shown_state(), "speaking");
    step_for(2.0);
    // Two more seconds of running do not signal the same grant again.
    EXPECT_EQ(permission.count(), 1u);
}

TEST_F(VoiceServiceTest, IndicatorStatesFollowTheirPrecedence)
{
    add_voice();
    voice->start_voice();
    step();
    struct Case
    {
        bool active;
        bool muted;
        bool speaking;
        const char* state;
    };
    // Hidden beats muted in the first row, and muted shows once a session runs. Speaking comes
    // last because it lingers after its input ends and would run into a following silent row.
    const Case cases[] = {
        {false, true, false, "hidden"},
        {true, true, false, "muted"},
        {true, false, false, "silent"},
        {true, false, true, "speaking"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        c.active ? voice->start_voice() : voice->stop_voice();
        // Set before any input, because changing the mute empties the buffer and muted input is
        // thrown away.
        voice->set_mic_muted(c.muted);
        if (c.speaking)
        {
            voice->inject_local_pcm(loud(2));
        }
        step();
        EXPECT_EQ(voice->indicator_state(), c.state);
        EXPECT_EQ(shown_state(), c.state);
    }
}

// --- Diagnostics ---

TEST_F(VoiceServiceTest, TheDiagnosticsLineAndItsCounters)
{
    add_voice();
    const std::string idle = voice->diag_line();
    // A search from position 0 that returns 0 means that the line starts with this text.
    EXPECT_EQ(idle.rfind("VOICE_DIAG rms=", 0), 0u);
    // With nothing sent there are no bytes per frame to report, hence B/f=0. Outside Android the
    // permission shows as unsupported although it counts as granted.
    for (const char* piece : {"frames=", "sent=", "ivl=", "jit=", "B/f=0", "cap_drop=", "spk_drop=",
                              "want=40ms", "muted=false", "mic=unavailable", "perm=unsupported", "buf=0"})
    {
        EXPECT_NE(idle.find(piece), std::string::npos) << piece;
    }
    voice->start_voice();
    // Gets the line of the first interval out of the way, so the capture below sees only the line
    // that covers the injected frames.
    step_for(1.1);  // the first pass printed a line
    LogCapture log;
    voice->inject_local_pcm(loud(3));
    step_for(1.0);
    // Three frames of 640 samples are 1920. This test sets up no link, so sent counts the frames
    // the service handed on and not what reached a server.
    EXPECT_TRUE(log.contains("frames=1920 sent=3"));
    EXPECT_TRUE(log.contains("B/f=324"));
    EXPECT_TRUE(log.contains("ivl=0ms"));  // three frames in one update
    // The level has to belong to the same interval as the samples; a zero beside 1920 samples
    // would mean that it was cleared too early.
    EXPECT_FALSE(log.contains("rms=0.000 frames=1920"));
    const std::string after = voice->diag_line();
    EXPECT_NE(after.find("frames=0 sent=0"), std::string::npos);  // reset by the printed line
    EXPECT_NE(after.find("B/f=324"), std::string::npos);          // kept
}

}  // namespace
}  // namespace game
