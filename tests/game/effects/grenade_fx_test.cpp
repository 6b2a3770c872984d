// GrenadeFX: built once, bursts and craters in turn, sizes by radius, lights, sound delays and takeovers.
#include "game/effects/grenade_fx.h"

#include "engine/audio/audio_server.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/camera_3d.h"
#include "tests/game/effects/effects_test_util.h"

namespace game {
namespace {

using engine::Vector3;

// Checks the grenade effects pool against level ground: what it builds, which slot each explosion
// or sound takes, and how sizes, delays and fades come out. SetUp builds the ground and the
// current camera before it asks for the pool. Bursts, craters and sound players are fixed sets
// used in turn, so the tests follow the indices and read the state of the slot that was just
// taken. Nothing is freed between explosions; a slot that comes round again is restarted, and the
// tests check that nothing of its earlier use remains.
class GrenadeFXTest : public test::EffectsTreeTest
{
protected:
    void SetUp() override
    {
        test::EffectsTreeTest::SetUp();
        // Level ground at y = 0 on the static world layer.
        auto* floor = harness.root()->create_child<engine::StaticBody>("Floor");
        // The box is 1 m tall, so a centre at -0.5 puts its top at y = 0, the height expected of
        // the craters.
        floor->set_position({0.0, -0.5, 0.0});
        floor->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({400.0, 1.0, 400.0}));
        camera = harness.root()->create_child<engine::Camera3D>("Eye");
        camera->make_current();
        fx = GrenadeFX::pool_for(&harness.tree());
    }

    engine::Camera3D* camera = nullptr;
    GrenadeFX* fx = nullptr;
};

TEST_F(GrenadeFXTest, EverythingIsBuiltWhenThePoolEnters)
{
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->is_built());
    EXPECT_EQ(fx->parent(), harness.root());
    EXPECT_EQ(fx->name(), GrenadeFX::NODE_NAME);
    // A second request must return the same node and not build another pool.
    EXPECT_EQ(GrenadeFX::pool_for(&harness.tree()), fx);
    const int children = fx->get_child_count();
    // Six players, nine emitters, eight decals, two lights and the sphere.
    EXPECT_EQ(children, 6 + 9 + 8 + 3);
    for (int i = 0; i < GrenadeFX::MAX_SOUNDS; ++i)
    {
        ASSERT_NE(fx->sound_player(i), nullptr);
        EXPECT_EQ(fx->sound_player(i)->bus(), "Master");
        EXPECT_DOUBLE_EQ(fx->sound_player(i)->unit_size(), 22.0);
        EXPECT_DOUBLE_EQ(fx->sound_player(i)->max_distance(), 450.0);
    }
    for (int i = 0; i < GrenadeFX::MAX_CRATERS; ++i)
    {
        EXPECT_FALSE(fx->crater(i)->is_visible());
        EXPECT_EQ(fx->crater(i)->cull_mask(), 1u);
        EXPECT_EQ(fx->crater(i)->albedo_texture(), GrenadeFX::scorch_texture());
    }
    const engine::ParticleParams& fire = fx->fire(0)->params;
    EXPECT_EQ(fire.amount, 16);
    EXPECT_TRUE(fire.one_shot);
    // Emitters are moved for each burst. With world coordinates, particles already in flight do
    // not jump along with them.
    EXPECT_FALSE(fire.local_coords);
    EXPECT_EQ(fire.emission_shape, engine::ParticleParams::EmissionShape::SPHERE);
    EXPECT_EQ(fire.color_ramp.stops.size(), 4u);
    EXPECT_EQ(fx->sparks(0)->params.amount, 44);
    EXPECT_DOUBLE_EQ(fx->sparks(0)->params.gravity.y, -14.0);
    EXPECT_DOUBLE_EQ(fx->dust(0)->params.lifetime, 2.6);
    EXPECT_DOUBLE_EQ(fx->dust(0)->params.explosiveness, 0.9);
    // Building the pool must not set anything off.
    EXPECT_FALSE(fx->fire(0)->emitting());
}

TEST_F(GrenadeFXTest, PlayersTakeTheGunshotBusWhenItExistsAtTheBuild)
{
    // The pool from SetUp chose its bus before "Gunshot" existed. It has to be gone before the
    // next request, or that request would return it with its players still on "Master".
    fx->queue_free();
    harness.step_frames(1);
    engine::AudioServer& audio = engine::AudioServer::of(harness.tree());
    audio.add_bus();
    audio.set_bus_name(audio.get_bus_count() - 1, "Gunshot");
    GrenadeFX* again = GrenadeFX::pool_for(&harness.tree());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->sound_player(0)->bus(), "Gunshot");
    ShotFXExplosion* blasts = ShotFXExplosion::warm(&harness.tree());
    // The blast pool is checked for the same bus choice; a blast is fired first so that it has a
    // player to look at.
    blasts->blast({});
    ASSERT_GT(blasts->sound_player_count(), 0);
    EXPECT_EQ(blasts->find_child<engine::AudioStreamPlayer3D>("BlastSound0")->bus(), "Gunshot");
}

TEST_F(GrenadeFXTest, BurstsInTurnTheFourthReusesTheFirst)
{
    fx->explode_he({0.0, 0.0, -5.0}, 6.0);
    EXPECT_TRUE(fx->fire(0)->emitting());
    EXPECT_TRUE(fx->blast_light()->is_visible());
    EXPECT_EQ(fx->fire(0)->restart_count(), 1u);
    EXPECT_EQ(fx->fire(1)->restart_count(), 0u);
    fx->explode_he({0.0, 0.0, -5.0}, 6.0);
    EXPECT_EQ(fx->fire(1)->restart_count(), 1u);
    fx->explode_he({0.0, 0.0, -5.0}, 6.0);
    // The three bursts are used up, so the fourth goes back to index 0. The different x shows that
    // the emitters were also moved.
    fx->explode_he({4.0, 0.0, -5.0}, 6.0);
    EXPECT_EQ(fx->fire(0)->restart_count(), 2u);
    EXPECT_EQ(fx->sparks(0)->restart_count(), 2u);
    EXPECT_EQ(fx->dust(0)->restart_count(), 2u);
    EXPECT_NEAR(fx->sparks(0)->global_position().x, 4.0, 1e-9);
    // 40 frames of 0.02 s later the light has gone out by itself.
    for (int i = 0; i < 40; ++i)
    {
        harness.step_once(0.02);
    }
    EXPECT_FALSE(fx->blast_light()->is_visible());
}

TEST_F(GrenadeFXTest, SizesFollowTheRadius)
{
    struct Case
    {
        double radius;
        double fire_scale;
        double spark_speed;
        double crater;
        double light_range;
    };
    // The 9 m row shows the plain factors: crater 0.45 times the radius, light range 1.8 times.
    // The other rows hit the limits: at 3 m the crater would be 1.35 and the light 5.4, and they
    // are raised to 1.6 and 6.0; at 40 m they would be 18 and 72, and they are cut to 6.0 and
    // 30.0. Fire scale and spark speed are bounded in the same way.
    const Case cases[] = {
        {9.0, 1.0, 14.0, 4.05, 16.2},
        {3.0, 0.45, 7.0, 1.6, 6.0},
        {40.0, 1.7, 14.0 * 1.6, 6.0, 30.0},
    };
    int burst = 0;
    int crater = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.radius);
        fx->explode_he({1.0, 0.0, 2.0}, c.radius);
        EXPECT_NEAR(fx->fire(burst)->global_basis().get_scale().x, c.fire_scale, 1e-9);
        // The fire is lifted by half its scale, so a larger fireball sits higher above the ground.
        EXPECT_NEAR(fx->fire(burst)->global_position().y, c.fire_scale * 0.5, 1e-9);
        EXPECT_NEAR(fx->sparks(burst)->params.initial_velocity_max, c.spark_speed, 1e-9);
        // Only the upper speed follows the radius; the lower one stays fixed.
        EXPECT_DOUBLE_EQ(fx->sparks(burst)->params.initial_velocity_min, 5.0);
        EXPECT_NEAR(fx->crater(crater)->size().x, c.crater, 1e-9);
        EXPECT_NEAR(fx->crater(crater)->size().z, c.crater, 1e-9);
        EXPECT_NEAR(fx->crater(crater)->size().y, 1.0, 1e-9);
        EXPECT_NEAR(fx->crater(crater)->global_position().y, 0.0, 1e-6);
        EXPECT_NEAR(fx->blast_light()->omni_range(), c.light_range, 1e-9);
        EXPECT_NEAR(fx->blast_light()->global_position().y, 0.8, 1e-9);
        // Bursts wrap after MAX_BURSTS, while three cases never reach the end of the craters. Both
        // counts start at 0 because each test gets a new pool.
        burst = (burst + 1) % GrenadeFX::MAX_BURSTS;
        ++crater;
    }
    fx->explode_flash({0.0, 0.0, 0.0}, 22.0);
    // 22 times 1.4 is 30.8, above the 30 that bounds the blast light, so the flash light does not
    // share that limit.
    EXPECT_NEAR(fx->flash_light()->omni_range(), 30.8, 1e-9);
}

TEST_F(GrenadeFXTest, TheFlashEndsByItself)
{
    fx->explode_flash({0.0, 1.0, -3.0}, 10.0);
    EXPECT_TRUE(fx->active_flash());
    EXPECT_TRUE(fx->flash_light()->is_visible());
    EXPECT_NEAR(fx->flash_sphere()->global_basis().get_scale().x, 0.4, 1e-9);
    harness.step(0.2);
    EXPECT_GT(fx->flash_sphere()->global_basis().get_scale().x, 0.4);
    // 0.37 s in all, after which light and sphere must both be hidden without a further call.
    harness.step(0.17);
    EXPECT_FALSE(fx->active_flash());
    EXPECT_FALSE(fx->flash_light()->is_visible());
    EXPECT_FALSE(fx->flash_sphere()->is_visible());
    EXPECT_FALSE(fx->blast_light()->is_visible());
}

TEST_F(GrenadeFXTest, SoundsArriveWithTheDelayOfTheirDistance)
{
    struct Case
    {
        double distance;
        double delay;
    };
    // Sound travels at 343 m/s. 500 m would take about 1.46 s and is cut to 1.2 s; 10.29 m would
    // take 0.03 s, which is short enough to start at once.
    const Case cases[] = {{100.0, 100.0 / 343.0}, {500.0, 1.2}, {10.29, 0.0}, {0.0, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        // Read before the call, because playing moves the index on to the next player.
        const int index = fx->next_sound();
        fx->_play("hand_grenade_explosion_v1", {c.distance, 0.0, 0.0}, 0.0, 1.0, 0.0);
        engine::AudioStreamPlayer3D* player = fx->sound_player(index);
        ASSERT_NE(player->stream(), nullptr);
        if (c.delay == 0.0)
        {
            EXPECT_TRUE(player->is_playing());
            continue;
        }
        EXPECT_FALSE(player->is_playing());
        EXPECT_TRUE(fx->sound_pending(index));
        // Stops 0.03 s before the sound is due; the next step ends 0.02 s after it.
        harness.step(c.delay - 0.03);
        EXPECT_FALSE(player->is_playing());
        harness.step(0.05);
        EXPECT_TRUE(player->is_playing());
        // Not heard beyond 450 m.
        EXPECT_EQ(c.distance > player->max_distance(), c.distance > 450.0);
        player->stop();
    }
    // A missing sound touches no player.
    const int before = fx->next_sound();
    fx->_play("no_such_sound", {}, 0.0, 1.0, 0.0);
    EXPECT_EQ(fx->next_sound(), before);
}

TEST_F(GrenadeFXTest, CratersOnlyOnNearGroundTheNinthTakesTheOldest)
{
    // A blast 2.2 m above the ground leaves no mark and uses up no slot, while 0.3 m in the loop
    // below does.
    fx->explode_he({0.0, 2.2, 0.0}, 6.0);
    EXPECT_EQ(fx->next_crater(), 0);
    for (int i = 0; i < GrenadeFX::MAX_CRATERS; ++i)
    {
        EXPECT_FALSE(fx->crater(i)->is_visible());
    }
    for (int i = 0; i < 9; ++i)
    {
        // The x position tells the blasts apart: the ninth, at x = 8, lands in crater 0, and
        // crater 1 still holds the one at x = 1.
        fx->explode_he({static_cast<double>(i), 0.3, 0.0}, 6.0);
    }
    EXPECT_EQ(fx->next_crater(), 1);
    EXPECT_NEAR(fx->crater(0)->global_position().x, 8.0, 1e-6);
    EXPECT_NEAR(fx->crater(1)->global_position().x, 1.0, 1e-6);
    // Level ground: no tilt, only the turn about the up axis.
    EXPECT_NEAR(fx->crater(0)->global_basis().y.y, 1.0, 1e-9);
}

TEST_F(GrenadeFXTest, TakeoversStartAfresh)
{
    // A crater taken over gets its full time: 90 s shown, then an 8 s fade.
    fx->explode_he({0.0, 0.0, 0.0}, 6.0);
    harness.step(50.0);
    for (int i = 0; i < GrenadeFX::MAX_CRATERS; ++i)
    {
        // These eight blasts fill craters 1 to 7 and then take over crater 0, which is 50 s old by
        // then.
        fx->explode_he({1.0, 0.0, 0.0}, 6.0);
    }
    // 100 s after the first blast the old crater would have been gone; the one that took its place
    // is only 50 s old and still at full strength.
    harness.step(50.0);
    EXPECT_TRUE(fx->crater(0)->is_visible());
    EXPECT_DOUBLE_EQ(fx->crater(0)->albedo_mix(), 1.0);
    // At an age of 94 s, 4 s of the 8 s fade are over, hence a mix of 0.5.
    harness.step(44.0);
    EXPECT_TRUE(fx->crater(0)->is_visible());
    EXPECT_NEAR(fx->crater(0)->albedo_mix(), 0.5, 0.01);
    harness.step(4.1);
    EXPECT_FALSE(fx->crater(0)->is_visible());

    // A player taken over drops its pending start: the far sound never starts the near one early.
    fx->_play("hand_grenade_explosion_v1", {300.0, 0.0, 0.0}, 0.0, 1.0, 0.0);
    // The player just used is the one before the next. Adding MAX_SOUNDS - 1 before the remainder
    // avoids a negative index when the next one is 0.
    const int far = (fx->next_sound() + GrenadeFX::MAX_SOUNDS - 1) % GrenadeFX::MAX_SOUNDS;
    EXPECT_TRUE(fx->sound_pending(far));
    // Near sounds fill all the other players, so the following call lands on the one that still
    // waits for the 300 m sound.
    for (int i = 0; i < GrenadeFX::MAX_SOUNDS - 1; ++i)
    {
        fx->_play("hand_grenade_explosion_v2", {0.0, 0.0, 0.0}, 0.0, 1.0, 0.0);
    }
    fx->_play("hand_grenade_explosion_v3", {200.0, 0.0, 0.0}, 0.0, 1.0, 0.0);
    EXPECT_TRUE(fx->sound_pending(far));
    // 200 m take about 0.58 s and 300 m about 0.87 s, so a start at 0.7 s can only come from the
    // new sound.
    harness.step(0.7);  // past 200 m / 343 m/s, before 300 m / 343 m/s
    EXPECT_TRUE(fx->sound_player(far)->is_playing());
    EXPECT_EQ(fx->sound_player(far)->stream(), GrenadeFX::stream("hand_grenade_explosion_v3"));
    harness.step(0.4);
    EXPECT_FALSE(fx->sound_pending(far));
}

}  // namespace
}  // namespace game
