// Handlers that free what called them in the owners' paths: a pick-up from the ground, a release to the
// ground or into a holster, a belt draw and the loadout stow, each with a slot-state, pick-up or move handler
// that frees the weapon, the hand, the owner, the dropped body or the hub. Nothing may touch the freed nodes
// afterwards (the sanitizer build checks).
#include "tests/game/holsters/holster_fixture.h"

#include <memory>
#include <ostream>

namespace game::test {
namespace {

using engine::Vector3;

enum class Seam
{
    PICK_UP,             ///< the weapon's `state_changed` as a hand takes it from the ground
    PICKED_UP,           ///< the body's `weapon_picked_up`
    DROP,                ///< the weapon's `state_changed` as a released weapon goes to the ground
    RELEASE_TO_HOLSTER,  ///< the weapon's `state_changed` as a released weapon goes into a holster
    BELT_DRAW,           ///< the new weapon's `tree_entered` as the belt draw moves it into the hand
    LOADOUT_STOW,        ///< the first loadout weapon's `state_changed` as it goes into its holster
};
enum class Victim
{
    WEAPON,  ///< the weapon whose state changes (or the one picked up)
    HAND,
    OWNER,
    BODY,
    HUB,
};
struct FreeCase
{
    const char* name;
    Seam seam;
    Victim victim;
};

void PrintTo(const FreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnerFreesTest : public HolsterTest, public ::testing::WithParamInterface<FreeCase>
{
protected:
    /// Frees `node` now, not at the end of the frame.
    static void free_now(engine::Node* node)
    {
        std::unique_ptr<engine::Node> gone = node->parent()->remove_child(node);
    }
};

TEST_P(OwnerFreesTest, NothingTouchesTheFreedNodes)
{
    const FreeCase& c = GetParam();
    WeaponNode* picked = nullptr;
    DroppedWeapon* body = nullptr;
    HubWeaponOwner* owner = nullptr;
    switch (c.seam)
    {
    case Seam::PICK_UP:
    case Seam::PICKED_UP:
    {
        // A weapon without an owner: its id's first free owner takes it.
        std::unique_ptr<WeaponNode> made = WeaponNode::create("pistol1");
        ASSERT_NE(made, nullptr);
        picked = static_cast<WeaponNode*>(hub->add_child(std::move(made)));
        picked->build_from_def();
        picked->set_global_position({0.0, 0.3, 0.0});
        picked->mark_on_ground();
        body = picked->dropped_body.get();
        ASSERT_NE(body, nullptr);
        body->set_frozen(true);
        move_to(right, grip_of(picked));
        frames(30);
        owner = pistol;
        break;
    }
    case Seam::DROP:
    case Seam::RELEASE_TO_HOLSTER:
        // The rifle to the ground (its line names the weapon), the pistol into the left hip.
        stow();
        draw(right, c.seam == Seam::DROP ? static_cast<Holster*>(back) : hip_r);
        ASSERT_EQ(held_by(right), 1);
        move_to(right, c.seam == Seam::DROP ? Vector3{1.5, 1.0, -1.0} : hip_l->global_position());
        frames(15);  // past the grip grace
        owner = c.seam == Seam::DROP ? static_cast<HubWeaponOwner*>(rifle) : pistol;
        break;
    case Seam::BELT_DRAW:
    {
        // A belt whose rifle holster is still free, the right hand at it.
        belt->queue_free();
        frames(1);
        auto* open_belt = origin->create_child<HipBelt>(HipBelt::NODE_NAME);
        open_belt->force_take(HipBelt::SLOT_PISTOL);
        frames(1);
        move_to(right, open_belt->find_child<engine::Node3D>(HipBelt::NODE_RIGHT_HOLSTER)->global_position());
        frames(2);
        owner = rifle;
        break;
    }
    case Seam::LOADOUT_STOW:
        owner = rifle;
        break;
    }
    engine::Node* fixed = nullptr;
    switch (c.victim)
    {
    case Victim::WEAPON:
        break;
    case Victim::HAND:
        fixed = right;
        break;
    case Victim::OWNER:
        fixed = owner;
        break;
    case Victim::BODY:
        fixed = body;
        break;
    case Victim::HUB:
        fixed = hub;
        break;
    }
    auto freed = std::make_shared<engine::NodeRef>();
    auto fired = std::make_shared<bool>(false);
    // Frees the victim once; last in every handler, as the handler may die with it.
    auto frees = [fixed, freed, fired](engine::Node* weapon) {
        if (*fired)
        {
            return;
        }
        *fired = true;
        engine::Node* victim = fixed != nullptr ? fixed : weapon;
        *freed = engine::NodeRef(victim);
        free_now(victim);
    };
    const WeaponNode::SlotState wanted = c.seam == Seam::DROP ? WeaponNode::SlotState::ON_GROUND
                                         : c.seam == Seam::RELEASE_TO_HOLSTER || c.seam == Seam::LOADOUT_STOW
                                             ? WeaponNode::SlotState::IN_SLOT
                                             : WeaponNode::SlotState::IN_HAND;
    // A fresh weapon is in the hand's state already: the belt draw's move into the hand is what calls out.
    const bool on_entry = c.seam == Seam::BELT_DRAW;
    engine::Node* hand = right;
    const auto hook = [frees, wanted, on_entry, hand](WeaponNode* w) {
        if (w->has_meta("hooked"))
        {
            return;
        }
        w->set_meta("hooked", true);
        if (on_entry)
        {
            w->tree_entered.connect(nullptr, [frees, w, hand] {
                if (w->parent() == hand)
                {
                    frees(w);
                }
            });
            return;
        }
        w->state_changed.connect(nullptr, [frees, w, wanted](int state) {
            if (state == static_cast<int>(wanted))
            {
                frees(w);
            }
        });
    };
    if (c.seam == Seam::PICKED_UP)
    {
        body->weapon_picked_up.connect(nullptr, [frees](WeaponNode* w, engine::Node3D*) { frees(w); });
    }
    else
    {
        for (WeaponNode* w : weapons())
        {
            hook(w);
        }
        // And the weapons built from here on.
        harness.tree().node_added.connect(nullptr, [hook](engine::Node* node) {
            if (auto* w = dynamic_cast<WeaponNode*>(node))
            {
                hook(w);
            }
        });
    }
    const engine::ObjectRef<HubWeaponOwner> pistol_ref(pistol);
    const engine::ObjectRef<WeaponNode> picked_ref(picked);
    switch (c.seam)
    {
    case Seam::PICK_UP:
    case Seam::PICKED_UP:
    case Seam::BELT_DRAW:
        grip(right, true);
        frames(4);
        break;
    case Seam::DROP:
    case Seam::RELEASE_TO_HOLSTER:
        grip(right, false);
        frames(3);
        break;
    case Seam::LOADOUT_STOW:
        LoadoutStow::stow_loadout(harness.tree());
        break;
    }
    ASSERT_TRUE(*fired) << "the handler never ran";
    EXPECT_FALSE(*freed);
    if (c.seam == Seam::PICK_UP && c.victim == Victim::BODY)
    {
        // The weapon is in the hand already: it goes back to an owner all the same.
        ASSERT_TRUE(picked_ref);
        EXPECT_TRUE(picked->is_held_by(right));
        ASSERT_TRUE(pistol_ref);
        EXPECT_EQ(pistol->current_weapon(), picked);
    }
    frames(5);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, OwnerFreesTest,
    ::testing::Values(FreeCase{"PickUpFreesTheWeapon", Seam::PICK_UP, Victim::WEAPON},
                      FreeCase{"PickUpFreesTheHand", Seam::PICK_UP, Victim::HAND},
                      FreeCase{"PickUpFreesTheBody", Seam::PICK_UP, Victim::BODY},
                      FreeCase{"PickUpFreesTheHub", Seam::PICK_UP, Victim::HUB},
                      FreeCase{"PickedUpFreesTheHand", Seam::PICKED_UP, Victim::HAND},
                      FreeCase{"DropFreesTheWeapon", Seam::DROP, Victim::WEAPON},
                      FreeCase{"DropFreesTheOwner", Seam::DROP, Victim::OWNER},
                      FreeCase{"DropFreesTheHub", Seam::DROP, Victim::HUB},
                      FreeCase{"HolsterReleaseFreesTheWeapon", Seam::RELEASE_TO_HOLSTER, Victim::WEAPON},
                      FreeCase{"HolsterReleaseFreesTheOwner", Seam::RELEASE_TO_HOLSTER, Victim::OWNER},
                      FreeCase{"HolsterReleaseFreesTheHub", Seam::RELEASE_TO_HOLSTER, Victim::HUB},
                      FreeCase{"BeltDrawFreesTheOwner", Seam::BELT_DRAW, Victim::OWNER},
                      FreeCase{"LoadoutStowFreesTheWeapon", Seam::LOADOUT_STOW, Victim::WEAPON},
                      FreeCase{"LoadoutStowFreesTheOwner", Seam::LOADOUT_STOW, Victim::OWNER},
                      FreeCase{"LoadoutStowFreesTheHub", Seam::LOADOUT_STOW, Victim::HUB}),
    [](const ::testing::TestParamInfo<FreeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game::test
