// ShotFXExplosion: the pool, the legacy launcher trigger, growth and fade, and reuse of the oldest blast.
#include "game/effects/shot_fx_explosion.h"

#include "engine/xr/xr_origin_3d.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/effects/effects_test_util.h"

#include <cmath>

namespace game {
namespace {

using engine::Vector3;

// Checks the blast pool in a live scene tree. Fixture helpers put weapons under the root and emit
// CombatNet's shot signal as if a shot had arrived; the tests then read the pool's counters, last
// position, radius and light. A blast from a shot needs three things beforehand: a bound pool, a
// suitable weapon and a fire request naming its profile. Time moves only when the harness steps,
// so state read straight after an emit shows what the signal handler did by itself. The trigger
// switch is static and outlives each tree.
class ShotFXExplosionTest : public test::EffectsTreeTest
{
protected:
    // The root takes ownership and the caller gets a borrowed pointer. An id the factory rejects
    // records a failure and yields null, because EXPECT_TRUE does not leave the function.
    WeaponNode* add_weapon(std::string_view id)
    {
        std::unique_ptr<WeaponNode> w = WeaponNode::create(id);
        EXPECT_TRUE(w) << id;
        return w ? static_cast<WeaponNode*>(harness.root()->add_child(std::move(w))) : nullptr;
    }
    // Fills in a zero vector for the second argument: the tests look for the blast at the
    // trajectory's end, so only the points matter.
    void shoot(int64_t shooter, const engine::PackedVector3Array& trajectory)
    {
        net->shot_fired_received.emit(shooter, Vector3{}, trajectory);
    }
};

TEST_F(ShotFXExplosionTest, WarmGivesTheBoundPoolInItsGroup)
{
    ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->parent(), harness.root());
    EXPECT_EQ(pool->name(), ShotFXExplosion::POOL_NAME);
    EXPECT_EQ(harness.tree().first_node_in_group(ShotFXExplosion::POOL_GROUP), pool);
    EXPECT_TRUE(pool->is_bound());
    EXPECT_TRUE(net->shot_fired_received.is_connected(pool));
    EXPECT_EQ(pool->pool_size(), ShotFXExplosion::MAX_BLASTS);
    EXPECT_EQ(pool->active_count(), 0);
    // Before the first blast the last position is infinite, so it cannot be mistaken for a blast
    // at the origin.
    EXPECT_TRUE(std::isinf(pool->last_position().x));
    EXPECT_EQ(ShotFXExplosion::pool_for(&harness.tree()), pool);
    EXPECT_EQ(ShotFXExplosion::pool_for(nullptr), nullptr);
}

TEST_F(ShotFXExplosionTest, BindingIsRetriedEveryFrameUntilCombatNetExists)
{
    // The free is deferred, so a frame has to pass before the pool is fetched; otherwise it could
    // still find this CombatNet and bind to it.
    net->queue_free();
    harness.step_frames(1);
    ShotFXExplosion* pool = ShotFXExplosion::pool_for(&harness.tree());
    // More than one frame without a CombatNet, to show that a failed attempt does not end the
    // retries.
    harness.step_frames(2);
    EXPECT_FALSE(pool->is_bound());
    auto* late = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    harness.step_frames(1);
    EXPECT_TRUE(pool->is_bound());
    EXPECT_TRUE(late->shot_fired_received.is_connected(pool));
}

TEST_F(ShotFXExplosionTest, LegacyTriggerTable)
{
    // The blast belongs at the last point; the middle point differs clearly, so picking the wrong
    // one would show.
    const Vector3 end{8.0, 1.25, -33.0};
    const engine::PackedVector3Array three{{0.0, 1.5, 0.0}, {4.0, 2.0, -16.0}, end};
    // The first six rows each break one condition of a launcher shot that would otherwise trigger.
    // The last two meet them all, once with a plain profile and once with a suffix after the
    // colon.
    struct Case
    {
        const char* what;
        int64_t shooter;
        engine::PackedVector3Array trajectory;
        const char* weapon;
        const char* profile;
        bool trigger;
        int blasts;
    };
    const Case cases[] = {
        {"another peer", 7, three, "gl1", "gl1", true, 0},
        {"a one-point trajectory", OWN_ID, {end}, "gl1", "gl1", true, 0},
        {"only a pistol", OWN_ID, three, "pistol1", "gl1", true, 0},
        {"last fire request not gl", OWN_ID, three, "gl1", "ar1", true, 0},
        {"no fire request yet", OWN_ID, three, "gl1", "", true, 0},
        {"trigger off after a stock", OWN_ID, three, "gl1", "gl1", false, 0},
        {"own gl shot", OWN_ID, three, "gl1", "gl1", true, 1},
        {"own gl shot with a round kind", OWN_ID, three, "gl2", "gl2:smoke", true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set anew for each row, since the static value of the row before would otherwise carry
        // over.
        ShotFXExplosion::legacy_shot_trigger = c.trigger;
        ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
        WeaponNode* weapon = add_weapon(c.weapon);
        // An empty profile means that no request is sent at all, which differs from sending one
        // with an empty name.
        if (*c.profile != '\0')
        {
            net->send_fire_request({}, {0.0, 0.0, -1.0}, c.profile);
        }
        shoot(c.shooter, c.trajectory);
        // No frame has run since the emit, so the blast must start inside the signal handler.
        EXPECT_EQ(pool->active_count(), c.blasts);
        if (c.blasts == 1)
        {
            EXPECT_LT((pool->last_position() - end).length(), 0.001);
            EXPECT_GT(pool->last_radius(), 0.0);
            EXPECT_TRUE(pool->light_active());
        }
        harness.step(ShotFXExplosion::BLAST_TIME + 0.1);
        EXPECT_EQ(pool->active_count(), 0);
        // A launcher left in the tree would count for the next row: "only a pistol" would still
        // find the gl1 of the row before.
        weapon->queue_free();
        harness.step_frames(1);
        // A fresh CombatNet forgets the last profile.
        net->queue_free();
        // The old node must be gone before its successor takes the same name. The fixture's
        // pointer is then replaced because shoot() and the next fire request go through it.
        harness.step_frames(1);
        net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        // The pool goes too, so the next row's warm() builds one that binds to the new CombatNet.
        pool->queue_free();
        harness.step_frames(1);
    }
}

TEST_F(ShotFXExplosionTest, BlastGrowsAndItsLightFades)
{
    ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
    pool->blast({1.0, 0.0, 2.0});
    // Radius 4: 1.4 m in the end, starting at 28 % of it; the light reaches 6.4 m.
    EXPECT_NEAR(pool->last_radius(), 0.392, 1e-9);
    // Read before any step, so these are starting values: 1.4 × 0.28 = 0.392 for the radius and
    // the full light energy.
    EXPECT_NEAR(pool->light()->omni_range(), 6.4, 1e-9);
    EXPECT_NEAR(pool->light()->light_energy(), ShotFXExplosion::LIGHT_ENERGY, 1e-9);
    EXPECT_NEAR(pool->light()->global_position().y, 0.2, 1e-9);
    const double start = pool->last_radius();
    // Halfway through only bounds are checked, not a curve: the radius lies between 0.392 and 1.4,
    // and the light is below 60 % of its start but not out.
    harness.step(ShotFXExplosion::BLAST_TIME * 0.5);
    EXPECT_GT(pool->last_radius(), start);
    EXPECT_LT(pool->last_radius(), 1.4);
    EXPECT_LT(pool->light()->light_energy(), ShotFXExplosion::LIGHT_ENERGY * 0.6);
    EXPECT_GT(pool->light()->light_energy(), 0.0);
    // 0.5 + 0.6 makes 1.1 blast times, safely past the end. The spheres stay in the pool
    // afterwards, only no longer active.
    harness.step(ShotFXExplosion::BLAST_TIME * 0.6);
    EXPECT_EQ(pool->active_count(), 0);
    EXPECT_FALSE(pool->light_active());
    EXPECT_EQ(pool->pool_size(), ShotFXExplosion::MAX_BLASTS);
    // A small radius keeps the smallest sphere and light.
    pool->blast({}, 0.5);
    // Scaled like the default blast, radius 0.5 would end at 0.175 m with a light of 0.8 m; the
    // lower limits replace both.
    EXPECT_NEAR(pool->last_radius(), ShotFXExplosion::VISUAL_MIN_M * ShotFXExplosion::BLAST_START_FACTOR,
                1e-9);
    EXPECT_NEAR(pool->light()->omni_range(), 4.0, 1e-9);
}

TEST_F(ShotFXExplosionTest, SixShotsLeaveFourTheNewestLast)
{
    ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
    WeaponNode* launcher = add_weapon("gl1");
    // One request serves all six shots, because the last profile stays in force until another
    // request replaces it.
    net->send_fire_request({}, {0.0, 0.0, -1.0}, "gl1");
    for (int i = 0; i < 6; ++i)
    {
        // The end's x is the shot number, so a last position of x = 5 identifies the sixth shot.
        // Shots 0 to 3 fill the pool; 4 and 5 must reuse running blasts.
        shoot(OWN_ID, {{0.0, 1.0, 0.0}, {static_cast<double>(i), 0.0, -10.0}});
    }
    EXPECT_EQ(pool->active_count(), 4);
    EXPECT_EQ(pool->pool_size(), 4);
    EXPECT_LT((pool->last_position() - Vector3{5.0, 0.0, -10.0}).length(), 1e-9);
    // A direct detonation needs no shot signal but draws on the same four spheres, so the count
    // stays at 4.
    ShotFXExplosion::detonate(&harness.tree(), {0.0, 0.0, 5.0});
    EXPECT_EQ(pool->active_count(), 4);
    EXPECT_LT((pool->last_position() - Vector3{0.0, 0.0, 5.0}).length(), 1e-9);
    harness.step(ShotFXExplosion::BLAST_TIME + 0.1);
    EXPECT_EQ(pool->active_count(), 0);
    EXPECT_EQ(pool->pool_size(), 4);

    EXPECT_TRUE(pool->local_weapon_explosive());
    // The last fire request still names gl1; the answer changes because the weapon has left the
    // tree.
    launcher->queue_free();
    harness.step_frames(1);
    EXPECT_FALSE(pool->local_weapon_explosive());
}

TEST_F(ShotFXExplosionTest, TheHandsAreAskedFirst)
{
    // The player's scene: an origin with both hands.
    harness.tree().scene_registry().register_scene("test/player", [] {
        // The node names must be the shared constants, since the hands are looked up by them.
        auto scene = std::make_unique<engine::Node3D>("Main");
        auto* origin = scene->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        origin->create_child<engine::Node3D>(NODE_LEFT_HAND);
        origin->create_child<engine::Node3D>(NODE_RIGHT_HAND);
        return scene;
    });
    ASSERT_TRUE(harness.tree().change_scene("test/player"));
    harness.step_frames(1);
    auto* right = harness.tree().current_scene()->get_node<engine::Node3D>(std::string(NODE_XR_ORIGIN) + "/" +
                                                                           std::string(NODE_RIGHT_HAND));
    ASSERT_NE(right, nullptr);
    ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
    // Both weapons hang under the root at first, so neither is in a hand.
    WeaponNode* pistol = add_weapon("pistol1");
    WeaponNode* stowed = add_weapon("gl1");
    net->send_fire_request({}, {0.0, 0.0, -1.0}, "gl1");
    // A launcher somewhere in the tree counts while no hand holds a weapon ...
    EXPECT_TRUE(pool->local_weapon_explosive());
    // ... but not while the hand holds only a pistol.
    pistol->attach(right);
    EXPECT_FALSE(pool->local_weapon_explosive());
    // Launcher in the tree and gl1 requested would be enough without hands; the held pistol
    // overrules both.
    shoot(OWN_ID, {{0.0, 1.0, 0.0}, {0.0, 0.0, -10.0}});
    EXPECT_EQ(pool->active_count(), 0);
    // Detached first, so that the launcher is the only weapon in the hand.
    pistol->detach();
    stowed->attach(right);
    EXPECT_TRUE(pool->local_weapon_explosive());
    shoot(OWN_ID, {{0.0, 1.0, 0.0}, {0.0, 0.0, -10.0}});
    EXPECT_EQ(pool->active_count(), 1);
}

TEST_F(ShotFXExplosionTest, ASphereFreedFromOutsideLeavesThePool)
{
    ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
    pool->blast({});
    // The test counts on the first blast using the sphere named Blast3: freeing it takes the
    // active count from 1 to 0.
    pool->find_child("Blast3")->queue_free();
    harness.step_frames(2);
    EXPECT_EQ(pool->active_count(), 0);
    // The lost sphere is not replaced; the pool carries on with three.
    EXPECT_EQ(pool->pool_size(), 3);
}

TEST_F(ShotFXExplosionTest, SoundPlayersAreMadeOnDemandAndUsedInTurn)
{
    test::SoundPackage sounds({"hand_grenade_explosion_v1"});
    ShotFXExplosion* pool = ShotFXExplosion::warm(&harness.tree());
    // The blasts follow without a pause, so the player count rises by one each time up to
    // MAX_SOUNDS and then stays there.
    for (int i = 0; i < 5; ++i)
    {
        pool->blast({});
        EXPECT_EQ(pool->sound_player_count(), std::min(i + 1, ShotFXExplosion::MAX_SOUNDS));
    }
    auto* first = pool->find_child<engine::AudioStreamPlayer3D>("BlastSound0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->bus(), "Master");
    EXPECT_DOUBLE_EQ(first->max_distance(), ShotFXExplosion::SOUND_MAX_DISTANCE);
    EXPECT_DOUBLE_EQ(first->unit_size(), ShotFXExplosion::SOUND_UNIT_SIZE);
    // Names count from 0, so a missing BlastSound3 after five blasts shows that no fourth player
    // was made.
    EXPECT_EQ(pool->find_child("BlastSound3"), nullptr);
}

}  // namespace
}  // namespace game
