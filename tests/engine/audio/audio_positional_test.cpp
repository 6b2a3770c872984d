// Tests for positional players: inverse-distance attenuation, max distance, balance, distance low-pass.
#include "engine/audio/audio_stream_player_3d.h"

#include "engine/audio/audio_server.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "tests/engine/audio/audio_test_util.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <ostream>

namespace engine {
namespace {

// Checks how distance, direction and the listener's pose shape the left and right level of a
// source. Mixing is done by hand, and position changes are heard in the next mix. Without a main
// camera the listener sits at the origin facing -Z, so a player's position is also its offset from
// the listener. Most sources are constant, so a single output frame shows the gain directly. The
// attenuation table runs as one parametrised test per row.
class AudioPositionalTest : public ::testing::Test
{
protected:
    AudioPositionalTest() { server.set_manual_mix(true); }

    // The tree owns the player and the caller only borrows the pointer. Playback is not started,
    // so a test can set distances and filter before the first mixed frame.
    AudioStreamPlayer3D* make_player(const Vector3& at, std::shared_ptr<AudioStream> stream)
    {
        auto* player = harness.root()->create_child<AudioStreamPlayer3D>("Source", std::move(stream));
        player->set_position(at);
        return player;
    }

    test::TreeHarness harness;
    AudioServer& server = AudioServer::of(harness.tree());
};

struct AttenuationCase
{
    const char* name;
    Vector3 position;
    // Zero means no limit. With 30, a source 40 m away falls silent instead of fading further.
    double max_distance;
    double left;  ///< expected level of a 0.5 source
    double right;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the struct's raw bytes.
void PrintTo(const AttenuationCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioAttenuationTest : public AudioPositionalTest, public ::testing::WithParamInterface<AttenuationCase>
{
};

TEST_P(AudioAttenuationTest, LevelFollowsInverseDistanceFromTheListener)
{
    const AttenuationCase& c = GetParam();
    auto* player = make_player(c.position, test::constant_stream(0.5, 1.0));
    // The gain is unit size over distance, capped at 1: at 20 m it is 10 / 20, so the 0.5 source
    // is heard at 0.25.
    player->set_unit_size(10.0);
    player->set_max_distance(c.max_distance);
    player->set_attenuation_filter_cutoff_hz(20500.0);  // level only
    player->play();

    const auto out = server.mix(256);

    EXPECT_NEAR(out[100].left, c.left, 1e-4);
    EXPECT_NEAR(out[100].right, c.right, 1e-4);
}

// A source straight to one side keeps its distance level in the near ear and half of it in the far
// one. Hard right at 20 m therefore gives 0.25 right and 0.125 left.
const AttenuationCase ATTENUATION_CASES[] = {
    {"InsideUnitSizeFull", {0, 0, -5}, 0.0, 0.5, 0.5},
    {"AtUnitSizeFull", {0, 0, -10}, 0.0, 0.5, 0.5},
    {"TwiceUnitSizeHalf", {0, 0, -20}, 0.0, 0.25, 0.25},
    {"FourTimesQuarter", {0, 0, 40}, 0.0, 0.125, 0.125},
    {"BeyondMaxDistanceSilent", {0, 0, -40}, 30.0, 0.0, 0.0},
    {"WithinMaxDistanceHeard", {0, 0, -20}, 30.0, 0.25, 0.25},
    {"HardRightBalanced", {20, 0, 0}, 0.0, 0.125, 0.25},
    {"HardLeftBalanced", {-10, 0, 0}, 0.0, 0.5, 0.25},
    {"AtTheListener", {0, 0, 0}, 0.0, 0.5, 0.5},
};

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Distances, AudioAttenuationTest, ::testing::ValuesIn(ATTENUATION_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioPositionalTest, AMovedPlayerIsHeardWhereItIsNow)
{
    auto* player = make_player({0, 0, -10}, test::constant_stream(0.5, 1.0));
    player->set_attenuation_filter_cutoff_hz(20500.0);
    // -6.0206 dB halves the amplitude, so 0.5 becomes 0.25 at 10 m. At 40 m the distance leaves a
    // quarter of that, 0.0625.
    player->set_volume_db(-6.0206);
    player->play();
    EXPECT_NEAR(server.mix(64)[10].left, 0.25, 1e-4);
    player->set_position({0, 0, -40});
    EXPECT_NEAR(server.mix(64)[10].left, 0.0625, 1e-4);
}

TEST_F(AudioPositionalTest, DistanceLowPassMuffles)
{
    // A 6 kHz tone with the filter at 1.5 kHz: near the source it passes, far away it is cut well below
    // what distance alone would leave.
    auto* near = make_player({0, 0, -10}, test::sine_stream(6000.0, 0.5));
    near->set_attenuation_filter_cutoff_hz(1500.0);
    near->play();
    // The first 0.1 s is mixed and thrown away so that the filter has settled before the level is
    // measured.
    server.mix(4800);
    // Dividing by the tone's own RMS turns the measurement into a gain, where 1.0 means the source
    // is unchanged.
    const double near_level = test::rms_left(server.mix(9600)) / (0.5 / std::sqrt(2.0));
    EXPECT_NEAR(near_level, 1.0, 0.02);

    near->set_position({0, 0, -100});
    server.mix(4800);
    const double far_level = test::rms_left(server.mix(9600)) / (0.5 / std::sqrt(2.0));
    EXPECT_LT(far_level, 0.1 * 0.2);  // distance alone gives 0.1; the filter takes most of the rest
    // The tone must be muffled, not cut off entirely.
    EXPECT_GT(far_level, 0.0);
}

TEST_F(AudioPositionalTest, TheMainViewsCurrentCameraListensAndSubViewportCamerasNever)
{
    auto* player = make_player({0, 0, -20}, test::constant_stream(0.5, 1.0));
    player->set_attenuation_filter_cutoff_hz(20500.0);
    player->play();
    // A scope's camera sits right at the source, in a sub-viewport: it must not become the listener.
    auto* scope = harness.root()->create_child<SubViewport>("ScopeView");
    auto* scope_camera = scope->create_child<Camera3D>("ScopeCamera");
    scope_camera->set_position({0, 0, -20});
    EXPECT_NEAR(server.mix(64)[10].left, 0.25, 1e-4);  // no main camera: the origin listens

    auto* head = harness.root()->create_child<Camera3D>("Head");
    head->set_position({0, 0, -10});
    EXPECT_NEAR(server.mix(64)[10].left, 0.5, 1e-4);
    // The level alone would not settle it: a listener at the scope camera, right on the source,
    // would also hear 0.5.
    EXPECT_EQ(server.listener_transform().origin, (Vector3{0, 0, -10}));

    // 10 m toward +Z of the listener, which then turns to face +X: +Z is its right-hand side.
    head->set_position({0, 0, -30});
    // A quarter turn to the right takes the view from -Z to +X. The source is 10 m away on the
    // right, so that ear hears 0.5 and the left one 0.25.
    head->rotate_y(-std::numbers::pi / 2.0);
    const auto out = server.mix(64);
    EXPECT_NEAR(out[10].left, 0.25, 1e-4);
    EXPECT_NEAR(out[10].right, 0.5, 1e-4);
}

TEST_F(AudioPositionalTest, NonFiniteSettingsFallBackInsteadOfPoisoningTheMix)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto* player = make_player({0, 0, -20}, test::constant_stream(0.5, 1.0));
    player->set_attenuation_filter_cutoff_hz(20500.0);
    auto* other = make_player({0, 0, -10}, test::constant_stream(0.25, 1.0));
    other->set_attenuation_filter_cutoff_hz(20500.0);
    player->play();
    other->play();
    // This mix gives the server a finite position for the player, which is what the NaN position
    // further down falls back to.
    server.mix(16);

    player->set_volume_db(nan);         // 0 dB
    player->set_pitch_scale(inf);       // 1
    player->set_position({nan, 0, 0});  // keeps the last good position
    player->set_unit_size(-3.0);        // the default 10
    player->set_max_distance(nan);      // no limit
    server.set_bus_volume_db(0, nan);   // ignored
    const auto out = server.mix(64);

    // The player at 20 m adds 0.5 times 0.5 and the other, at unit distance, its full 0.25. A NaN
    // in either would spoil the sum for both.
    EXPECT_NEAR(out[10].left, 0.25 + 0.25, 1e-4);
    EXPECT_DOUBLE_EQ(server.get_bus_volume_db(0), 0.0);
}

TEST_F(AudioPositionalTest, FinishedHandlerMayFreeThePositionalPlayer)
{
    // 0.005 s is 240 frames, so the single mix of 500 below runs past the end.
    auto* player = make_player({0, 0, -1}, test::constant_stream(0.5, 0.005));
    int calls = 0;
    player->finished.connect(player, [&] {
        ++calls;
        // The player dies inside its own signal, so neither the emission nor the server may use it
        // afterwards.
        delete harness.root()->remove_child(player).release();
    });
    player->play();
    server.mix(500);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(harness.root()->get_child_count(), 0);
    EXPECT_EQ(server.voice_count(), 0);
}

}  // namespace
}  // namespace engine
