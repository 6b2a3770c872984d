// Tests for the acoustics service: its stateless helpers, the "Gunshot" bus, the probe and its reverb steps,
// and the timing and pools of another participant's shot on the virtual clock.
#include "game/effects/acoustics.h"

#include "engine/audio/audio_effect_reverb.h"
#include "engine/audio/audio_server.h"
#include "engine/audio/audio_stream_pcm.h"
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/camera_3d.h"
#include "game/catalog/game_package.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::PackedVector3Array;
using engine::Vector3;
using Pool = Acoustics::Pool;

// A miss is an entry of -1 and counts in the mean as the full range passed in. For "half", one hit
// in two entries gives 0.5, and the mean is (10 + 30) / 2 = 20. An empty list has nothing to
// divide by and must read as open sky: enclosure 0, mean 30.
TEST(AcousticsTest, EnclosureFromProbeEntries)
{
    struct Case
    {
        const char* name;
        std::vector<double> dists;
        double enclosure;
        double mean;
    };
    const Case cases[] = {
        {"four misses", {-1.0, -1.0, -1.0, -1.0}, 0.0, 30.0},
        {"four hits", {2.0, 3.0, 4.0, 3.0}, 1.0, 3.0},
        {"empty", {}, 0.0, 30.0},
        {"half", {10.0, -1.0}, 0.5, 20.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Acoustics::Enclosure r = Acoustics::enclosure_from(c.dists, 30.0);
        EXPECT_NEAR(r.enclosure, c.enclosure, 1e-9);
        EXPECT_NEAR(r.mean, c.mean, 0.01);
    }
}

// The expected values fit a blend by e from the open-field row to a room row that grows with mean
// / 30. For e = 1 and mean = 4 the room size is 0.35 + 0.5 * 4 / 30 = 0.4167 and the predelay 20 +
// 40 * 4 / 30 = 25.33 ms. Wet follows the square of e: at 0.5 it is 0.03 + 0.27 * 0.25 = 0.0975. A
// change to one of these constants has to be carried into the table.
TEST(AcousticsTest, ReverbParamsOfTheReferenceRooms)
{
    struct Case
    {
        const char* name;
        double e;
        double mean;
        Acoustics::ReverbParams want;
    };
    // The last row feeds values past both ranges and expects the "large hall" result, so e is held
    // to 1 and the mean to 30 before the blend.
    const Case cases[] = {
        {"open field", 0.0, 30.0, {0.15, 0.03, 0.7, 5.0}},
        {"half enclosed, no ceiling", 0.5, 15.0, {0.375, 0.0975, 0.55, 22.5}},
        {"small room", 1.0, 4.0, {0.4167, 0.3, 0.4, 25.33}},
        {"large hall", 1.0, 30.0, {0.85, 0.3, 0.4, 60.0}},
        {"clamped", 2.0, 90.0, {0.85, 0.3, 0.4, 60.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Acoustics::ReverbParams p = Acoustics::reverb_params(c.e, c.mean);
        EXPECT_NEAR(p.room_size, c.want.room_size, 0.001);
        EXPECT_NEAR(p.wet, c.want.wet, 0.001);
        EXPECT_NEAR(p.damping, c.want.damping, 0.001);
        EXPECT_NEAR(p.predelay_msec, c.want.predelay_msec, 0.01);
    }
    EXPECT_GT(Acoustics::reverb_params(1.0, 4.0).wet, 4.0 * Acoustics::reverb_params(0.0, 30.0).wet);
}

// Pins the pure timing and geometry helpers that the remote shot tests further down build their
// expected times on.
TEST(AcousticsTest, DelaysCutoffsAndTheNearestPoint)
{
    EXPECT_NEAR(Acoustics::blast_delay(343.0), 1.0, 0.001);
    // A negative distance must not yield a negative delay.
    EXPECT_DOUBLE_EQ(Acoustics::blast_delay(-5.0), 0.0);
    // The cutoff falls linearly from 14000 Hz at 0 m to 1500 Hz at 400 m and stays there beyond.
    // At 10 m it is 14000 - 12500 * 10 / 400 = 13687.5.
    EXPECT_DOUBLE_EQ(Acoustics::blast_cutoff(400.0), 1500.0);
    EXPECT_DOUBLE_EQ(Acoustics::blast_cutoff(900.0), 1500.0);
    EXPECT_DOUBLE_EQ(Acoustics::blast_cutoff(10.0), 13687.5);
    EXPECT_DOUBLE_EQ(Acoustics::blast_cutoff(0.0), 14000.0);

    const Acoustics::PathPoint straight =
        Acoustics::closest_on_path({{0.0, 0.0, 0.0}, {0.0, 0.0, -300.0}}, {5.0, 0.0, -150.0});
    EXPECT_NEAR(straight.dist, 5.0, 0.01);
    EXPECT_NEAR(straight.travel, 150.0, 0.01);
    EXPECT_LT((straight.point - Vector3{0.0, 0.0, -150.0}).length(), 0.01);
    // Out and back past the listener: both legs come equally near, the earlier one wins.
    const Acoustics::PathPoint twice = Acoustics::closest_on_path(
        {{0.0, 0.0, 0.0}, {0.0, 0.0, -10.0}, {0.0, 0.0, -10.0}, {0.0, 0.0, 0.0}}, {5.0, 0.0, -5.0});
    EXPECT_NEAR(twice.dist, 5.0, 1e-9);
    EXPECT_NEAR(twice.travel, 5.0, 1e-9);
    // A single point has no segment to measure, and the infinite distance keeps it from ever
    // counting as a near pass.
    EXPECT_TRUE(std::isinf(Acoustics::closest_on_path({{1.0, 2.0, 3.0}}, {}).dist));

    // The bullet covers the 150 m at 750 m/s and the sound the last 5 m at 343 m/s: 0.2 + 0.0146 =
    // 0.2146 s. The blast needs 150 / 343 = 0.437 s, so the crack comes first.
    EXPECT_NEAR(Acoustics::crack_time(150.0, 5.0), 0.215, 0.001);
    EXPECT_LT(Acoustics::crack_time(150.0, 5.0), Acoustics::blast_delay(150.0));
    // The detour by the wall is 100 + 200 = 300 m against 100 m direct, and the extra 200 m take
    // 200 / 343 = 0.583 s.
    EXPECT_NEAR(Acoustics::echo_extra_delay({0.0, 0.0, 0.0}, {0.0, 0.0, -100.0}, {0.0, 0.0, 100.0}), 0.583,
                0.001);
}

TEST(AcousticsTest, SynthesizedCrackAndWhiz)
{
    const auto& crack = Acoustics::crack_stream();
    const auto& whiz = Acoustics::whiz_stream();
    ASSERT_NE(crack, nullptr);
    ASSERT_NE(whiz, nullptr);
    EXPECT_EQ(crack.get(), Acoustics::crack_stream().get());  // built once, shared
    // Sizes are in bytes, two per 16-bit sample. 0.05 s at 22050 Hz is 1102.5, cut to 1102 samples
    // or 2204 bytes; 0.35 s is cut to 7717 samples or 15434 bytes.
    EXPECT_EQ(crack->samples().size() * 2, 2204u);
    EXPECT_EQ(whiz->samples().size() * 2, 15434u);
    EXPECT_EQ(crack->mix_rate(), 22050);
    EXPECT_FALSE(crack->is_stereo());
    EXPECT_EQ(crack->loop_mode(), engine::AudioStreamPCM::LoopMode::DISABLED);
    EXPECT_NEAR(crack->get_length(), 0.05, 0.001);
    EXPECT_NEAR(whiz->get_length(), 0.35, 0.001);
    // The crack starts loud and decays; the whiz is silent from 0.625 of its length on.
    int crack_peak = 0;
    // 50 samples are the first 2.3 ms, so a crack with a slow attack would fail here.
    for (size_t i = 0; i < 50; ++i)
    {
        crack_peak = std::max(crack_peak, std::abs(int(crack->samples()[i])));
    }
    EXPECT_GT(crack_peak, 10000);
    // 0.625 * 7717 = 4823.1, so 4824 is the first index wholly in the silent part. One step of
    // rounding is allowed, and the assert stops at the first loud sample instead of reporting
    // thousands.
    for (size_t i = 4824; i < whiz->samples().size(); ++i)
    {
        ASSERT_LE(std::abs(int(whiz->samples()[i])), 1) << i;
    }
}

/// A tree with the service and a current camera at `listener`; frames of 1 ms so timings read to the ms.
struct AcousticsScene
{
    // With `sfx_bus` false the service has to find its way without an "SFX" bus.
    explicit AcousticsScene(bool sfx_bus = true, Vector3 listener = {})
        : harness(0.001)
    {
        set_game_package_dir(engine::test::test_package_dir());
        if (sfx_bus)
        {
            // The bus has to exist before the service is added, because the service builds its own
            // bus and picks the send target while being added. Added later, "SFX" would be missed
            // and would also take the last bus index.
            engine::AudioServer& audio = engine::AudioServer::of(harness.tree());
            audio.add_bus();
            audio.set_bus_name(audio.get_bus_count() - 1, "SFX");
        }
        camera = harness.root()->create_child<engine::Camera3D>("Camera");
        camera->set_position(listener);
        camera->make_current();
        acoustics = static_cast<Acoustics*>(harness.tree().add_service(std::make_unique<Acoustics>()));
    }
    engine::AudioStreamPlayer3D* player(const std::string& name)
    {
        return acoustics->find_child<engine::AudioStreamPlayer3D>(name);
    }
    // Counts the playing ones among prefix0 to prefix(count - 1). The count must not exceed the
    // pool size, since the lookup result is used without a null check.
    int playing(const std::string& prefix, int count)
    {
        int n = 0;
        for (int i = 0; i < count; ++i)
        {
            n += player(prefix + std::to_string(i))->is_playing() ? 1 : 0;
        }
        return n;
    }
    /// Steps until `seconds`, noting the first time each pool has a player taken.
    std::map<Pool, double> run(double seconds)
    {
        std::map<Pool, double> started;
        // These sizes must match the pools of the service: a pool counts as taken once its free
        // count drops below the number here, so too large a number would report a start in the
        // first frame.
        const std::pair<Pool, int> pools[] = {
            {Pool::BLAST, 6}, {Pool::CRACK, 3}, {Pool::WHIZ, 3}, {Pool::ECHO, 3}};
        const uint64_t t0 = harness.clock().ticks_usec();
        auto elapsed = [&] {
            return static_cast<double>(harness.clock().ticks_usec() - t0) / 1e6;
        };
        // The small margin keeps floating-point rounding from adding one more frame when the clock
        // has just reached `seconds`.
        while (elapsed() < seconds - 1e-9)
        {
            harness.step_once(0.001);
            for (const auto& [pool, size] : pools)
            {
                // Checked after the frame, so a noted time can lie up to one 1 ms frame behind the
                // true start. A pool already in use when the run begins is noted at its first
                // frame.
                if (!started.contains(pool) && acoustics->free_count(pool) < size)
                {
                    started[pool] = elapsed();
                }
            }
        }
        return started;
    }

    engine::test::TreeHarness harness;
    engine::Camera3D* camera = nullptr;
    Acoustics* acoustics = nullptr;
};

// Checked straight after construction, with no frame in between: bus, reverb and players must all
// be ready once the service is in the tree.
TEST(AcousticsTest, GunshotBusSendsToSfxWhenItExistsAndCarriesTheReverb)
{
    for (bool sfx : {true, false})
    {
        SCOPED_TRACE(sfx ? "with SFX" : "without SFX");
        AcousticsScene t(sfx);
        engine::AudioServer& audio = engine::AudioServer::of(t.harness.tree());
        const int idx = audio.get_bus_index("Gunshot");
        ASSERT_GE(idx, 0);
        EXPECT_EQ(t.acoustics->bus_index(), idx);
        EXPECT_EQ(idx, audio.get_bus_count() - 1);
        EXPECT_EQ(audio.get_bus_send(idx), sfx ? "SFX" : "Master");
        ASSERT_NE(t.acoustics->reverb, nullptr);
        EXPECT_EQ(audio.get_bus_effect_index(idx, t.acoustics->reverb.get()), 0);
        const engine::AudioEffectReverb& r = *t.acoustics->reverb;
        // The last four values are the open-field row of the reverb table, so the service starts
        // as if under open sky until a probe moves it.
        EXPECT_DOUBLE_EQ(r.hpf(), 0.05);
        EXPECT_DOUBLE_EQ(r.dry(), 1.0);
        EXPECT_DOUBLE_EQ(r.spread(), 0.8);
        EXPECT_DOUBLE_EQ(r.room_size(), 0.15);
        EXPECT_DOUBLE_EQ(r.wet(), 0.03);
        EXPECT_DOUBLE_EQ(r.damping(), 0.7);
        EXPECT_DOUBLE_EQ(r.predelay_msec(), 5.0);

        // The highest index of each pool is looked up, which proves the pool has at least that
        // many players; the child count below rules out extra ones.
        const std::pair<const char*, double> players[] = {
            {"Blast5", 400.0}, {"Crack2", 120.0}, {"Whiz2", 60.0}, {"Echo2", 500.0}};
        for (const auto& [name, max_distance] : players)
        {
            SCOPED_TRACE(name);
            engine::AudioStreamPlayer3D* p = t.player(name);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->bus(), "Gunshot");
            EXPECT_DOUBLE_EQ(p->unit_size(), 10.0);
            EXPECT_DOUBLE_EQ(p->max_distance(), max_distance);
            // This is the value at rest. Blast and echo players get their own cutoff when they are
            // played.
            EXPECT_DOUBLE_EQ(p->attenuation_filter_cutoff_hz(), 20500.0);
        }
        EXPECT_EQ(t.acoustics->get_child_count(), 6 + 3 + 3 + 3);
        EXPECT_EQ(t.player("Crack0")->stream(), Acoustics::crack_stream());
        EXPECT_EQ(t.acoustics->flyby_count(), 4);
    }
}

// Keeps two effects apart: the missing roof halves the enclosure at once, while the reverb moves
// half of the remaining gap with every probe.
TEST(AcousticsTest, ProbeUnderOpenSkyBetweenWallsMovesTheReverbHalfway)
{
    AcousticsScene t(true, {0.0, 1.7, 0.0});
    // Four walls 5 m around the listener, no roof: the eight side rays hit, the up ray misses.
    const std::pair<Vector3, Vector3> walls[] = {{{5.5, 2.0, 0.0}, {1.0, 8.0, 20.0}},
                                                 {{-5.5, 2.0, 0.0}, {1.0, 8.0, 20.0}},
                                                 {{0.0, 2.0, 5.5}, {20.0, 8.0, 1.0}},
                                                 {{0.0, 2.0, -5.5}, {20.0, 8.0, 1.0}}};
    for (const auto& [pos, size] : walls)
    {
        auto* body = t.harness.root()->create_child<engine::StaticBody>("Wall");
        body->set_position(pos);
        body->add_child(std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box(size)));
    }
    t.acoustics->probe_environment();
    // Eight of nine rays hit, and the missed up ray halves that: 8 / 9 * 0.5 = 0.444. This is no
    // smoothing over time, or the second probe below would aim at a different target.
    EXPECT_NEAR(t.acoustics->enclosure, 8.0 / 9.0 * 0.5, 0.001);
    EXPECT_NEAR(t.acoustics->enclosure, 0.444, 0.001);
    EXPECT_GT(t.acoustics->mean_hit_dist, 5.0);
    EXPECT_LT(t.acoustics->mean_hit_dist, 10.0);
    const Acoustics::ReverbParams target =
        Acoustics::reverb_params(t.acoustics->enclosure, t.acoustics->mean_hit_dist);
    const engine::AudioEffectReverb& r = *t.acoustics->reverb;
    // Damping as an example: the target is 0.7 - 0.3 * 0.444 = 0.567, and one probe takes it from
    // 0.7 to 0.633.
    EXPECT_NEAR(r.room_size(), 0.15 + (target.room_size - 0.15) * 0.5, 1e-6);
    EXPECT_NEAR(r.wet(), 0.03 + (target.wet - 0.03) * 0.5, 1e-6);
    EXPECT_NEAR(r.damping(), 0.7 + (target.damping - 0.7) * 0.5, 1e-6);
    EXPECT_NEAR(r.predelay_msec(), 5.0 + (target.predelay_msec - 5.0) * 0.5, 1e-6);
    // The walls are unchanged, so the target is too, and the remaining half of the gap is halved
    // again: 0.5 + 0.25 = 0.75.
    t.acoustics->probe_environment();
    EXPECT_NEAR(r.room_size(), 0.15 + (target.room_size - 0.15) * 0.75, 1e-6);

    // The frame step probes every 0.25 s: back under open sky, the gap halves once per interval.
    for (int i = 0; i < t.harness.root()->get_child_count(); ++i)
    {
        if (auto* wall = dynamic_cast<engine::StaticBody*>(t.harness.root()->get_child(i)))
        {
            wall->queue_free();
        }
    }
    t.harness.step_once(0.001);
    // Read after the frame that removes the walls, so whatever that frame did to the reverb is
    // already included.
    const double before = r.room_size();
    // 0.2 s stays below the 0.25 s interval, so nothing may move yet. The next 0.1 s crosses it
    // once and ends well before 0.5 s, which leaves room for exactly one halving.
    t.harness.step(0.2);
    EXPECT_DOUBLE_EQ(r.room_size(), before);
    t.harness.step(0.1);
    EXPECT_NEAR(t.acoustics->enclosure, 0.0, 1e-9);
    EXPECT_NEAR(r.room_size(), before + (0.15 - before) * 0.5, 1e-6);

    // Without a current camera nothing changes.
    t.camera->clear_current(false);
    const double kept = r.room_size();
    // A marker value: with the walls gone, a probe that did run would overwrite it with 0.
    t.acoustics->enclosure = 0.7;
    t.acoustics->probe_environment();
    EXPECT_DOUBLE_EQ(t.acoustics->enclosure, 0.7);
    EXPECT_DOUBLE_EQ(r.room_size(), kept);
}

// The listener stands at the origin, and the paths run past it to z = -100, so the nearest point
// lies inside the segment at z = 0. The rows bracket the limits: a blast at 420 m but not at 500
// m, a whiz at 10 m but not at 40 m, a crack at 40 m but not at 100 m.
TEST(AcousticsTest, RemoteShotTimingByDistance)
{
    struct Case
    {
        const char* name;
        PackedVector3Array path;
        bool blast;
        bool crack;
        bool whiz;
        // Seconds after the shot; read only when the matching flag is set.
        double blast_s;
        double crack_s;
    };
    // The sideways offset is taken out of z so that the muzzle lies at exactly the named distance:
    // 3² + z200² = 200².
    const double z200 = std::sqrt(200.0 * 200.0 - 9.0);
    const double z420 = std::sqrt(420.0 * 420.0 - 40.0 * 40.0);
    const double z500 = std::sqrt(500.0 * 500.0 - 100.0);
    const Case cases[] = {
        // 200 m away, passing 3 m from the listener: crack 0.274 s, whiz 0.294 s, blast 0.583 s.
        {"200 m, 3 m pass", {{3.0, 0.0, z200}, {3.0, 0.0, -100.0}}, true, true, true, 0.583, 0.274},
        // 420 m away: the blast player starts, though nobody hears it that far; the bullet passes 40 m away.
        {"420 m, 40 m pass",
         {{40.0, 0.0, z420}, {40.0, 0.0, -100.0}},
         true,
         true,
         false,
         420.0 / 343.0,
         z420 / 750.0 + 40.0 / 343.0},
        // 500 m away, passing 10 m from the listener: crack and whiz, no blast.
        {"500 m, 10 m pass",
         {{10.0, 0.0, z500}, {10.0, 0.0, -100.0}},
         false,
         true,
         true,
         0.0,
         z500 / 750.0 + 10.0 / 343.0},
        // Far and far off the path: nothing.
        {"600 m, 100 m pass", {{100.0, 0.0, 600.0}, {100.0, 0.0, -100.0}}, false, false, false, 0.0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcousticsScene t;
        t.harness.step_once(0.001);
        t.acoustics->remote_shot(c.path);
        // Long enough to catch a blast wrongly scheduled for the 500 m row, which would come after
        // 500 / 343 = 1.46 s.
        const std::map<Pool, double> started = t.run(1.6);
        EXPECT_EQ(started.contains(Pool::BLAST), c.blast);
        EXPECT_EQ(started.contains(Pool::CRACK), c.crack);
        EXPECT_EQ(started.contains(Pool::WHIZ), c.whiz);
        EXPECT_FALSE(started.contains(Pool::ECHO));  // no wall anywhere
        if (c.blast)
        {
            EXPECT_NEAR(started.at(Pool::BLAST), c.blast_s, 0.005);
        }
        if (c.crack)
        {
            EXPECT_NEAR(started.at(Pool::CRACK), c.crack_s, 0.005);
        }
        if (c.whiz)
        {
            // The whiz follows the crack by 20 ms. Both times are read in whole frames, hence a
            // tolerance of more than two of them.
            EXPECT_NEAR(started.at(Pool::WHIZ), started.at(Pool::CRACK) + 0.02, 0.0025);
        }
    }
}

// An echo must trail the direct blast by enough time. Straight behind the muzzle, a wall at 60 m
// adds 60 + 65 - 5 = 120 m or 0.35 s, while one at 20 m adds 40 m or 0.12 s, which is too soon.
TEST(AcousticsTest, EchoFromTheFarthestWallInTheDelayWindow)
{
    struct Case
    {
        const char* name;
        double ring_m;  ///< half the side of the square of walls around the muzzle
        bool echo;
    };
    const Case cases[] = {
        {"walls 60 m out: an echo", 60.0, true},
        {"walls 20 m out: too soon after the blast", 20.0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcousticsScene t(true, {0.0, 1.7, 5.0});
        const Vector3 src{0.0, 1.7, 0.0};
        const double r = c.ring_m;
        // The boxes are 2 m thick and centred 1 m outside the ring, so their inner faces lie at
        // exactly r. A length of 4 r closes the corners.
        const std::pair<Vector3, Vector3> walls[] = {{{r + 1.0, 5.0, 0.0}, {2.0, 30.0, 4.0 * r}},
                                                     {{-r - 1.0, 5.0, 0.0}, {2.0, 30.0, 4.0 * r}},
                                                     {{0.0, 5.0, r + 1.0}, {4.0 * r, 30.0, 2.0}},
                                                     {{0.0, 5.0, -r - 1.0}, {4.0 * r, 30.0, 2.0}}};
        for (const auto& [pos, size] : walls)
        {
            auto* body = t.harness.root()->create_child<engine::StaticBody>("Wall");
            body->set_position(pos);
            body->add_child(
                std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box(size)));
        }
        t.harness.step_once(0.001);
        // The shot goes straight up, so the muzzle is the path's nearest point to the listener, 5
        // m away.
        t.acoustics->remote_shot({src, {0.0, 30.0, 0.0}});
        const std::map<Pool, double> started = t.run(1.0);
        ASSERT_EQ(started.contains(Pool::ECHO), c.echo);
        EXPECT_TRUE(started.contains(Pool::BLAST));
        if (!c.echo)
        {
            continue;
        }
        engine::AudioStreamPlayer3D* echo = t.player("Echo2");
        // The echo plays from the point on the wall that was hit. Reading it back spares the test
        // from knowing which direction won; the bounds run from a face at r to a corner at r *
        // sqrt(2), plus some slack.
        const Vector3 wall = echo->global_position();
        EXPECT_GE((wall - src).length(), r - 0.01);
        EXPECT_LE((wall - src).length(), r * std::sqrt(2.0) + 5.0);
        EXPECT_DOUBLE_EQ(echo->volume_db(), -13.0);
        EXPECT_DOUBLE_EQ(echo->attenuation_filter_cutoff_hz(), 2500.0);
        const Vector3 listener{0.0, 1.7, 5.0};
        // The echo is timed from the shot: first the direct way of the blast, then the detour over
        // the wall.
        EXPECT_NEAR(started.at(Pool::ECHO),
                    Acoustics::blast_delay(5.0) + Acoustics::echo_extra_delay(src, wall, listener), 0.002);
    }
}

TEST(AcousticsTest, BlastAndCrackPlayersAreSetUpAtPlayTime)
{
    AcousticsScene t;
    t.harness.step_once(0.001);
    // 200 m down the line, passing 3 m away.
    t.acoustics->remote_shot({{3.0, 0.0, 200.0}, {3.0, 0.0, -100.0}});
    t.run(0.7);
    engine::AudioStreamPlayer3D* blast = t.player("Blast5");  // the newest is handed out first
    ASSERT_TRUE(blast->is_playing());
    // The muzzle is 200.02 m away, which gives 14000 - 12500 * 200.02 / 400, about 7749 Hz.
    EXPECT_NEAR(blast->attenuation_filter_cutoff_hz(),
                Acoustics::blast_cutoff((Vector3{3.0, 0.0, 200.0}).length()), 0.01);
    EXPECT_DOUBLE_EQ(blast->volume_db(), 0.0);
    EXPECT_LT((blast->global_position() - Vector3{3.0, 0.0, 200.0}).length(), 1e-9);
    // The crack started at about 0.275 s and lasts 0.05 s, so it is over by now; the player still
    // holds the settings it was played with.
    engine::AudioStreamPlayer3D* crack = t.player("Crack2");
    EXPECT_DOUBLE_EQ(crack->volume_db(), -2.0);
    // The crack sounds from the path point nearest to the listener, not from the muzzle.
    EXPECT_LT((crack->global_position() - Vector3{3.0, 0.0, 0.0}).length(), 1e-6);
    engine::AudioStreamPlayer3D* whiz = t.player("Whiz2");
    EXPECT_DOUBLE_EQ(whiz->volume_db(), -4.0);
    EXPECT_GE(whiz->pitch_scale(), 0.94);
    EXPECT_LE(whiz->pitch_scale(), 1.06);
    EXPECT_NE(whiz->stream(), Acoustics::whiz_stream());  // a fly-by sample of the package
    // Both the crack (0.05 s) and the whiz sample are done by now and back in their pools.
    t.run(3.0);
    EXPECT_EQ(t.acoustics->free_count(Pool::CRACK), 3);
    EXPECT_EQ(t.acoustics->free_count(Pool::WHIZ), 3);
    EXPECT_EQ(t.acoustics->free_count(Pool::BLAST), 6);
}

TEST(AcousticsTest, AFullBlastPoolDropsTheSeventhAndCutsNoneShort)
{
    AcousticsScene t;
    t.harness.step_once(0.001);
    // From 2 m the delay is 2 / 343 = 0.006 s, and a blast this close starts inside the call
    // itself; the last check of this test counts it without stepping a frame.
    const PackedVector3Array near_shot{{0.0, 0.0, 2.0}, {0.0, 30.0, 2.0}};  // within 0.01 s, no crack near
    for (int i = 0; i < 6; ++i)
    {
        t.acoustics->remote_shot(near_shot);
        t.harness.step_once(0.001);
    }
    ASSERT_EQ(t.playing("Blast", 6), 6);
    EXPECT_EQ(t.acoustics->free_count(Pool::BLAST), 0);
    t.run(0.2);
    std::vector<double> positions;
    for (int i = 0; i < 6; ++i)
    {
        positions.push_back(t.player("Blast" + std::to_string(i))->get_playback_position());
    }
    t.acoustics->remote_shot(near_shot);
    t.run(0.05);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        engine::AudioStreamPlayer3D* p = t.player("Blast" + std::to_string(i));
        EXPECT_TRUE(p->is_playing());
        // The six were about 0.2 s in when noted. One restarted for the seventh shot would stand
        // at about 0.05 s and fail here.
        EXPECT_GT(p->get_playback_position(), positions[static_cast<size_t>(i)]);
    }
    // Once they end, the players come back and the next blast is heard again.
    t.run(1.2);
    EXPECT_EQ(t.acoustics->free_count(Pool::BLAST), 6);
    t.acoustics->remote_shot(near_shot);
    EXPECT_EQ(t.playing("Blast", 6), 1);
}

// Each call lacks one thing only: the first has a current camera but a single point, the second a
// full path right past the listener but no camera. Neither may take a player.
TEST(AcousticsTest, RemoteShotNeedsTwoPointsAndACamera)
{
    AcousticsScene t;
    t.harness.step_once(0.001);
    t.acoustics->remote_shot({{0.0, 0.0, 2.0}});
    t.camera->clear_current(false);
    t.acoustics->remote_shot({{0.0, 0.0, 2.0}, {0.0, 0.0, -20.0}});
    t.run(0.5);
    EXPECT_EQ(t.acoustics->free_count(Pool::BLAST), 6);
    EXPECT_EQ(t.acoustics->free_count(Pool::CRACK), 3);
}

}  // namespace
}  // namespace game
