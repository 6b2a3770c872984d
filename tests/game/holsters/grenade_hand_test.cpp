// A hand holding a grenade or the mine from the grenade rig draws no holstered weapon: the holsters' one
// busy rule asks the rig.
#include "game/effects/grenade_held.h"
#include "game/effects/grenade_rig.h"
#include "game/effects/grenade_world.h"
#include "tests/game/holsters/holster_fixture.h"

namespace game::test {
namespace {

class GrenadeHandTest : public HolsterTest
{
protected:
    void SetUp() override
    {
        HolsterTest::SetUp();
        world = static_cast<GrenadeWorld*>(harness.root()->add_child(std::make_unique<GrenadeWorld>()));
        rig = static_cast<GrenadeRig*>(hub->add_child(std::make_unique<GrenadeRig>()));
        frames(2);
        ASSERT_TRUE(rig->is_bound());
        world->_on_stock(engine::Dictionary{{"he1", 1}, {"mine1", 1}});
    }
    void take(engine::XRController3D* hand, std::string_view id)
    {
        grip(hand, false);
        frames(1);
        move_to(hand, rig->slot_node(id)->global_position());
        frames(1);
        grip(hand, true);
        frames(1);
    }

    GrenadeWorld* world = nullptr;
    GrenadeRig* rig = nullptr;
};

TEST_F(GrenadeHandTest, AHandHoldingAGrenadeDrawsNoWeapon)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        const char* id = "he1";
        WeaponNode* w = static_cast<WeaponNode*>(hub->add_child(WeaponNode::create("pistol1")));
        ASSERT_TRUE(hip_r->try_stow(w, hip_r->global_position()));
        frames(20);
        take(right, id);
        ASSERT_TRUE(rig->hand_is_busy(right));
        // Opened within the grenade's grace, the hand keeps it; a fresh press at the hip draws nothing.
        grip(right, false);
        frames(1);
        move_to(right, hip_r->global_position());
        frames(1);
        grip(right, true);
        frames(3);
        EXPECT_FALSE(w->is_held_by(right));
        EXPECT_TRUE(hip_r->is_occupied());
        EXPECT_TRUE(rig->hand_is_busy(right));
        rig->drop_all();
        frames(1);
        EXPECT_FALSE(HipSlot::is_hand_busy(right));
        // Empty again, the same hand draws.
        draw(right, hip_r);
        EXPECT_TRUE(w->is_held_by(right));
        w->queue_free();
        frames(2);
    }
}

TEST_F(GrenadeHandTest, AHandHoldingTheMineIsBusy)
{
    take(right, "mine1");
    ASSERT_NE(rig->mine_in(right), nullptr);
    EXPECT_TRUE(HipSlot::is_hand_busy(right));
    EXPECT_TRUE(HandOccupancy::busy(right));
    EXPECT_FALSE(HipSlot::is_hand_busy(left));
    grip(right, false);
    frames(2);
    EXPECT_FALSE(HipSlot::is_hand_busy(right));
}

}  // namespace
}  // namespace game::test
