// MineWorld: placement with its limits and surface frame, the LED, detonations and clearing.
#include "game/effects/mine_world.h"

#include "engine/audio/audio_stream_player_3d.h"
#include "game/match/match_notices.h"
#include "tests/game/effects/effects_test_util.h"

#include <cmath>

namespace game {
namespace {

using engine::Color;
using engine::Vector3;

/// The match entry as the mines see it.
class FakeEntry : public engine::Node, public MatchExitNotice
{
public:
    FakeEntry()
        : Node(MatchExitNotice::NODE_NAME)
    {
    }
};

// Each test emits the mine signals on net, or calls the handler directly, and then inspects the
// MineWorld created in SetUp.
class MineWorldTest : public test::EffectsTreeTest
{
protected:
    void SetUp() override
    {
        // The base has to run first: a MineWorld looks for its CombatNet when it is created, and
        // one made without it stays unbound.
        test::EffectsTreeTest::SetUp();
        mines = harness.root()->create_child<MineWorld>(MineWorld::NODE_NAME);
    }
    // The remaining arguments are fixed because no check here depends on them.
    void place(int64_t id, const Vector3& pos = {}, const Vector3& normal = Vector3::UP)
    {
        net->mine_placed_received.emit(id, 5, 1, pos, normal, 2);
    }

    MineWorld* mines = nullptr;
};

// Compares by the distance between the two points, not per component; a distance of exactly eps is
// not near.
bool near(const Vector3& a, const Vector3& b, double eps = 1e-9)
{
    return (a - b).length() < eps;
}

TEST_F(MineWorldTest, RepeatedIdsAndTheCapAreIgnored)
{
    EXPECT_TRUE(mines->is_bound());
    EXPECT_EQ(harness.tree().first_node_in_group(MineWorld::GROUP), mines);
    place(1);
    place(2, {3.0, 0.0, 0.0}, {0.0, 0.8, 0.6});
    EXPECT_EQ(mines->mine_count(), 2);
    // The repeated id neither adds a mine nor moves the first one, which the position check below
    // confirms.
    place(1, {9.0, 9.0, 9.0});
    EXPECT_EQ(mines->mine_count(), 2);
    EXPECT_TRUE(near(mines->mine_node(1)->global_position(), {0.0, MineWorld::MINE_HEIGHT_OFFSET, 0.0}));
    // These 37 ids and the two mines already placed make 39, more than the cap. Late mines are
    // turned away and no older one is freed for them, so 46 has no node.
    for (int64_t id = 10; id < 47; ++id)
    {
        place(id);
    }
    EXPECT_EQ(mines->mine_count(), MineWorld::MAX_MINES);
    EXPECT_EQ(mines->mine_node(46), nullptr);
    // The count falls by one, which also shows that mine 1 was still there after the cap was
    // reached.
    net->mine_detonated_received.emit(1, Vector3{});
    EXPECT_EQ(mines->mine_count(), MineWorld::MAX_MINES - 1);
    net->mines_cleared_received.emit();
    EXPECT_EQ(mines->mine_count(), 0);
    // The count is zero at once, but the nodes are looked up only after a frame, when queued
    // deletions are done.
    harness.step_frames(1);
    EXPECT_EQ(mines->find_child("Mine2"), nullptr);
    EXPECT_EQ(mines->find_child("Mine10"), nullptr);
}

TEST_F(MineWorldTest, TheMineLiesOnItsSurface)
{
    place(1, {1.0, 2.0, 3.0});
    const engine::Basis level = mines->mine_node(1)->global_basis();
    EXPECT_TRUE(near(level.x, {1.0, 0.0, 0.0}) && near(level.y, {0.0, 1.0, 0.0}) &&
                near(level.z, {0.0, 0.0, 1.0}));
    // Tilted: y along the unit normal, a right-handed orthonormal frame, lifted along the normal.
    place(2, {0.0, 0.0, 0.0}, {0.0, 1.6, 1.2});
    // The normal (0, 1.6, 1.2) has length 2 and must be scaled to (0, 0.8, 0.6); otherwise both
    // the basis and the lift would be twice as large.
    const engine::Transform3D tilted = mines->mine_node(2)->global_transform();
    const Vector3 n{0.0, 0.8, 0.6};
    EXPECT_TRUE(near(tilted.basis.y, n));
    EXPECT_NEAR(tilted.basis.x.dot(n), 0.0, 1e-9);
    // x cross y giving z rules out a mirrored frame, which the dot product alone would let
    // through.
    EXPECT_TRUE(near(tilted.basis.x.cross(tilted.basis.y), tilted.basis.z));
    EXPECT_TRUE(near(tilted.origin, n * MineWorld::MINE_HEIGHT_OFFSET));
    // Facing straight forward takes the right axis as reference; a zero normal stands upright.
    place(3, {}, {0.0, 0.0, -1.0});
    EXPECT_TRUE(near(mines->mine_node(3)->global_basis().y, {0.0, 0.0, -1.0}));
    // A reference parallel to the normal would give a cross product of zero length, so a length of
    // 1 shows that another axis was used.
    EXPECT_NEAR(mines->mine_node(3)->global_basis().x.length(), 1.0, 1e-9);
    place(4, {}, {0.0, 0.0, 0.0});
    EXPECT_TRUE(near(mines->mine_node(4)->global_basis().y, Vector3::UP));
    // The LED sits on the model.
    EXPECT_NE(mines->mine_node(1)->find_child("LED"), nullptr);
}

TEST_F(MineWorldTest, TheLedBlinksOrangeThenPulsesRed)
{
    struct Case
    {
        double t;
        Color expected;
    };
    // The LED changes every 0.125 s, starting with orange: 0.13 lies in the second eighth and is
    // dark, 0.26 in the third and is orange again. 1.9 and 1.99 both lie in the sixteenth, the
    // last before red.
    const Case blink[] = {{0.0, MineWorld::LED_ORANGE}, {0.1, MineWorld::LED_ORANGE},
                          {0.13, MineWorld::LED_DARK},  {0.26, MineWorld::LED_ORANGE},
                          {1.9, MineWorld::LED_DARK},   {1.99, MineWorld::LED_DARK}};
    for (const Case& c : blink)
    {
        EXPECT_EQ(MineWorld::led_color_at(c.t), c.expected) << c.t;
    }
    // The bounds start at the opposite ends, so the samples alone set them.
    double lo = 1.0;
    double hi = 0.0;
    for (double t = 2.0; t < 5.0; t += 0.01)
    {
        const Color c = MineWorld::led_color_at(t);
        EXPECT_NEAR(c.g, c.r * 0.1, 1e-9);
        EXPECT_NEAR(c.b, c.r * 0.1, 1e-9);
        lo = std::min(lo, c.r);
        hi = std::max(hi, c.r);
    }
    // The red swings between a quarter and full brightness and never goes dark; green and blue
    // follow at a tenth of it.
    EXPECT_NEAR(lo, 0.25, 0.01);
    EXPECT_NEAR(hi, 1.0, 0.01);

    // Driven by the frames: orange at placement, dark in the second eighth, red after two seconds.
    harness.step_frames(1);
    place(1);
    EXPECT_EQ(mines->led_color(1), MineWorld::LED_ORANGE);
    // 0.18 s falls between 0.125 and 0.25, with room on both sides for the length of a frame.
    harness.step(0.18);
    EXPECT_EQ(mines->led_color(1), MineWorld::LED_DARK);
    harness.step(2.2);
    const Color red = mines->led_color(1);
    // About 2.38 s after placement the phase of the pulse is left open, so the check only asks for
    // more than 0.2, just under the minimum of 0.25.
    EXPECT_GT(red.r, 0.2);
    EXPECT_NEAR(red.g, red.r * 0.1, 1e-9);
}

TEST_F(MineWorldTest, ADetonationBlastsAndSoundsAlsoForAnIdNotShown)
{
    test::SoundPackage sounds({"mine_explosion_v1"});
    // The fixture's own world was created before the sound package existed, so a second one is
    // made here.
    auto* with_sound = harness.root()->create_child<MineWorld>("MineWorld2");
    // Called directly because the signal would also reach the fixture's world and start a second
    // blast. Id 99 was never placed, and the effects must not depend on a known mine.
    with_sound->on_mine_detonated(99, {4.0, 0.0, -2.0});
    ShotFXExplosion* pool = ShotFXExplosion::pool_for(&harness.tree());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->active_count(), 1);
    // The blast sits 0.2 above the reported point, while the sound plays at the point itself.
    EXPECT_TRUE(near(pool->last_position(), {4.0, 0.2, -2.0}));
    auto* sound = with_sound->find_child<engine::AudioStreamPlayer3D>("MineSound");
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->is_playing());
    EXPECT_TRUE(near(sound->global_position(), {4.0, 0.0, -2.0}));
    EXPECT_DOUBLE_EQ(sound->max_distance(), 300.0);
    EXPECT_DOUBLE_EQ(sound->unit_size(), 24.0);
    // Freed once it has played.
    harness.step(1.0);
    EXPECT_EQ(with_sound->find_child("MineSound"), nullptr);
}

TEST_F(MineWorldTest, MinesGoAtTheMatchExit)
{
    auto* hub = harness.root()->create_child<engine::Node>("Hub");
    // The entry is added below a hub and after the mines exist, so it has to be found deeper in
    // the tree and later than their creation.
    auto* entry = static_cast<FakeEntry*>(hub->add_child(std::make_unique<FakeEntry>()));
    EXPECT_TRUE(mines->follows_match_exit());
    place(1);
    place(2);
    entry->match_exited.emit();
    EXPECT_EQ(mines->mine_count(), 0);
    // A later entry (a new hub scene) is followed as well.
    entry->queue_free();
    // The old entry must really be gone before the new one with the same name joins the hub.
    harness.step_frames(1);
    auto* again = static_cast<FakeEntry*>(hub->add_child(std::make_unique<FakeEntry>()));
    place(3);
    again->match_exited.emit();
    EXPECT_EQ(mines->mine_count(), 0);
}

TEST_F(MineWorldTest, WithoutCombatNetNoMineIsShown)
{
    net->queue_free();
    // Completes the deletion, so that the next MineWorld finds no net when it is created.
    harness.step_frames(1);
    auto* lonely = harness.root()->create_child<MineWorld>("Lonely");
    EXPECT_FALSE(lonely->is_bound());
    auto* late = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    // A net that appears after the MineWorld was created is not connected to it, so this placement
    // has no effect.
    late->mine_placed_received.emit(1, 0, 0, Vector3{}, Vector3::UP, 0);
    EXPECT_EQ(lonely->mine_count(), 0);
}

}  // namespace
}  // namespace game
