// Tests for the weapon owners and the loadout stow in a hub-like scene: stowing, drawing, releasing,
// dropping and picking up the loadout, the build fallbacks, shot routing, sound and haptics, restarts.
#include "engine/audio/audio_stream_player_3d.h"
#include "engine/core/engine_context.h"
#include "engine/core/rng.h"
#include "engine/io/file_access.h"
#include "game/player/settings.h"
#include "tests/game/holsters/holster_fixture.h"
#include "tests/support/log_capture.h"

#include <cmath>

namespace game::test {
namespace {

using engine::Vector3;

// Adds nothing to the holster fixture and only gives these tests a suite of their own.
class OwnerTest : public HolsterTest
{
};

// With nothing chosen, the primary goes to the back and the secondary to the right hip, both as
// their scene classes. The belt slots count as taken while the weapons are merely stowed and no
// owner is equipped.
TEST_F(OwnerTest, DefaultLoadoutStowsTheSceneWeapons)
{
    stow();
    ASSERT_EQ(weapons().size(), 2U);
    ASSERT_NE(back->held_weapon(), nullptr);
    ASSERT_NE(hip_r->held_weapon(), nullptr);
    EXPECT_NE(dynamic_cast<M40Weapon*>(back->held_weapon()), nullptr);
    EXPECT_NE(dynamic_cast<PistolWeapon*>(hip_r->held_weapon()), nullptr);
    EXPECT_FALSE(hip_l->is_occupied());
    EXPECT_EQ(rifle->current_weapon(), back->held_weapon());
    EXPECT_EQ(pistol->current_weapon(), hip_r->held_weapon());
    EXPECT_FALSE(rifle->equipped);
    EXPECT_TRUE(belt->is_taken("rifle"));
    EXPECT_TRUE(belt->is_taken("pistol"));
    // The stow hands weapons to the right-hand owners only.
    EXPECT_EQ(left_rifle->current_weapon(), nullptr);
}

TEST_F(OwnerTest, StowOfM40WithSr1)
{
    ASSERT_TRUE(LoadoutStore::save_selection("m40", "sr1"));
    stow();
    ASSERT_EQ(weapons().size(), 2U);
    ASSERT_NE(back->held_weapon(), nullptr);
    ASSERT_NE(hip_r->held_weapon(), nullptr);
    EXPECT_EQ(back->held_weapon()->profile_name(), "m40");
    EXPECT_EQ(hip_r->held_weapon()->profile_name(), "sr1");
    EXPECT_FALSE(hip_l->is_occupied());
    for (WeaponNode* w : weapons())
    {
        // Being parented to a holster is not enough; the weapon itself has to know that it is in a
        // slot.
        EXPECT_EQ(w->slot_state, WeaponNode::SlotState::IN_SLOT);
    }
}

// Changes the stored loadout, restarts, and reads back what each owner built. The class of the
// weapon tells how it was built: M40Weapon or PistolWeapon for a scene weapon, neither for one
// built from its definition.
TEST_F(OwnerTest, BuildFallbacks)
{
    struct Case
    {
        const char* name;
        const char* primary;
        const char* secondary;
        // The profiles are what the owners should report after the restart; an empty string means
        // that the owner has no weapon.
        const char* rifle_profile;
        const char* pistol_profile;
        bool rifle_scene;
        bool pistol_scene;
    };
    const Case cases[] = {
        {"chosen ids build from their definitions", "ar3", "smg5", "ar3", "smg5", false, false},
        {"an empty secondary builds nothing", "sr1", "", "sr1", "", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(LoadoutStore::save_selection(c.primary, c.secondary));
        LoadoutStow::restart(harness.tree());
        frames(30);
        EXPECT_EQ(rifle->weapon_profile_name(), c.rifle_profile);
        EXPECT_EQ(pistol->weapon_profile_name(), c.pistol_profile);
        EXPECT_EQ(dynamic_cast<M40Weapon*>(rifle->current_weapon()) != nullptr, c.rifle_scene);
        // Both sides are true for the empty secondary and false for smg5, so a missing weapon and
        // an unexpected one both fail.
        EXPECT_EQ(pistol->current_weapon() == nullptr, std::string(c.pistol_profile).empty());
        if (pistol->current_weapon() != nullptr)
        {
            EXPECT_EQ(dynamic_cast<PistolWeapon*>(pistol->current_weapon()) != nullptr, c.pistol_scene);
        }
    }
    // A customised pistol1 is built from its definition, not the scene.
    ASSERT_TRUE(LoadoutStore::save_selection("m40", "pistol1"));
    // Takes the first slot of pistol1 and stores the first part that is not its default. The save
    // sits in the condition, so a part the store refuses is passed over and the next one is tried.
    const auto slots = AttachmentCatalog::slot_ids("pistol1");
    if (!slots.empty())
    {
        for (const std::string& part : AttachmentCatalog::options("pistol1", slots.front()))
        {
            if (part != AttachmentCatalog::default_part("pistol1", slots.front()) &&
                LoadoutStore::save_attachments("pistol1", {{slots.front(), part}}))
            {
                break;
            }
        }
    }
    LoadoutStow::restart(harness.tree());
    frames(30);
    ASSERT_NE(pistol->current_weapon(), nullptr);
    // The expectation follows what was really stored. With a custom part saved the list is not
    // empty and the weapon must not be a PistolWeapon; if no part could be saved, the scene weapon
    // is still right.
    EXPECT_EQ(dynamic_cast<PistolWeapon*>(pistol->current_weapon()) != nullptr,
              LoadoutStore::attachments_for("pistol1").empty());
    // A stored primary that lost its definition falls back to the default.
    ASSERT_TRUE(engine::write_file_atomic(LoadoutStore::store_path(), "[loadout]\nprimary=\"gone\"\n").ok);
    // The file was written directly, not through save_selection(), so the restart has to cope with
    // an id that has no definition.
    LoadoutStow::restart(harness.tree());
    frames(30);
    EXPECT_EQ(rifle->weapon_profile_name(), "m40");
}

// Follows one M40 from the back to the hand, back into the holster and out again. The same object
// is expected throughout, so a rebuilt copy would fail the pointer checks.
TEST_F(OwnerTest, DrawReleaseToTheHolsterAndTakeBack)
{
    stow();
    WeaponNode* m40 = back->held_weapon();
    ASSERT_NE(m40, nullptr);
    draw(right, back);
    ASSERT_TRUE(m40->is_held_by(right));
    EXPECT_TRUE(rifle->equipped);
    // The busy flag lives as metadata on the hub, where other nodes can read it. The default of
    // false makes a key that was never set count as not busy.
    EXPECT_TRUE(hub->get_meta("slot_busy_rifle", false).as_bool());
    EXPECT_EQ(rifle->current_weapon(), m40);
    // Released at the back: it goes back in; the owner is no longer equipped.
    move_to(right, back->global_position());
    release(right);
    EXPECT_EQ(back->held_weapon(), m40);
    EXPECT_FALSE(rifle->equipped);
    EXPECT_FALSE(hub->get_meta("slot_busy_rifle", false).as_bool());
    // The owner lets go of the weapon once a holster has it, unlike right after a stow, when it
    // still points at it.
    EXPECT_EQ(rifle->current_weapon(), nullptr);
    // Drawn again from there.
    draw(right, back);
    EXPECT_TRUE(m40->is_held_by(right));
    EXPECT_TRUE(rifle->equipped);
    // One weapon in the hand shows that the second draw did not add another.
    EXPECT_EQ(held_by(right), 1);
}

// The holster at the hand decides where a weapon goes, not its kind or the place it came from: the
// pistol moves to the left hip, and the M40 then takes the right hip that this freed.
TEST_F(OwnerTest, ReleasedAtTheHipWhileTheBackIsInReachGoesToTheHip)
{
    stow();
    WeaponNode* pistol1 = hip_r->held_weapon();
    WeaponNode* m40 = back->held_weapon();
    draw(right, hip_r);
    ASSERT_TRUE(pistol1->is_held_by(right));
    draw(left, back);
    EXPECT_FALSE(m40->is_held_by(left)) << "the left hand never draws from the back";
    // Draw the M40 with the right hand after putting the pistol into the left hip.
    move_to(right, hip_l->global_position());
    release(right);
    EXPECT_EQ(hip_l->held_weapon(), pistol1);
    draw(right, back);
    ASSERT_TRUE(m40->is_held_by(right));
    // A long weapon released at the free right hip goes into the hip.
    move_to(right, hip_r->global_position());
    release(right);
    EXPECT_EQ(hip_r->held_weapon(), m40);
    // The back stays empty, so the weapon was moved and not copied.
    EXPECT_FALSE(back->is_occupied());
}

TEST_F(OwnerTest, ReleasedFarAwayItDropsAndIsPickedUpAgain)
{
    stow();
    WeaponNode* pistol1 = hip_r->held_weapon();
    draw(right, hip_r);
    ASSERT_TRUE(pistol1->is_held_by(right));
    // A point away from every holster, so the release has to drop the weapon.
    move_to(right, {1.5, 1.0, -1.0});
    release(right);
    ASSERT_EQ(bodies().size(), 1U);
    DroppedWeapon* body = bodies().front();
    // The body hangs under the hub and the weapon under the body, so the weapon moves with the
    // falling body.
    EXPECT_EQ(body->parent(), hub);
    EXPECT_EQ(pistol1->parent(), body);
    EXPECT_EQ(pistol1->slot_state, WeaponNode::SlotState::ON_GROUND);
    EXPECT_FALSE(pistol->equipped);
    EXPECT_FALSE(hub->get_meta("slot_busy_pistol", false).as_bool());
    // The belt slot stays taken while the weapon lies on the ground. If it were freed, a belt draw
    // could build a second pistol.
    EXPECT_TRUE(belt->is_taken("pistol"));
    // Gives the body time to fall and settle, and shows that a dropped weapon is not removed in
    // the meantime.
    frames(180);
    ASSERT_EQ(bodies().size(), 1U);
    // A fresh press 0.1 m above it picks it up; the owner keeps it again.
    move_to(right, grip_of(pistol1) + Vector3{0.0, 0.1, 0.0});
    frames(1);
    grip(right, true);
    frames(4);
    EXPECT_TRUE(pistol1->is_held_by(right));
    // The weapon moves from the body to the hand, and the emptied body has to disappear with it,
    // as checked below.
    EXPECT_EQ(pistol1->parent(), right);
    EXPECT_TRUE(pistol->equipped);
    EXPECT_EQ(pistol->current_weapon(), pistol1);
    EXPECT_TRUE(bodies().empty());
    // Let go away again: a new body.
    release(right);
    EXPECT_EQ(bodies().size(), 1U);
}

// Places a full holster and a dropped weapon within reach of the same press. The holster has to
// win, and the press must not take both.
TEST_F(OwnerTest, APressThatDrawsFromAHolsterLeavesADroppedWeaponLying)
{
    stow();
    WeaponNode* pistol1 = hip_r->held_weapon();
    draw(right, hip_r);
    // 1.2 m in front of the hip is out of its reach, so the release makes a body.
    move_to(right, hip_r->global_position() + Vector3{0.0, 0.0, -1.2});
    release(right);
    ASSERT_EQ(bodies().size(), 1U);
    // Put the body right at the left hip, where the right hand draws the... nothing is there: stow another.
    WeaponNode* extra = WeaponNode::create("pistol2").release();
    hub->add_child(std::unique_ptr<WeaponNode>(extra));
    ASSERT_TRUE(hip_l->try_stow(extra, hip_l->global_position()));
    frames(30);
    bodies().front()->set_global_position(hip_l->global_position() + Vector3{0.0, -0.05, 0.0});
    // Frozen, so that it does not fall away from the hip before the press; it stays 5 cm below the
    // holster.
    bodies().front()->set_frozen(true);
    frames(2);
    draw(right, hip_l);
    EXPECT_TRUE(extra->is_held_by(right));
    EXPECT_FALSE(pistol1->is_held_by(right));
    EXPECT_EQ(bodies().size(), 1U);
}

// Starts from a weapon on the ground, one in the hand and a loose one under the hub. A restart has
// to remove all three and leave just the two stowed weapons.
TEST_F(OwnerTest, RestartClearsHandAndGroundAndStowsTwoWeapons)
{
    stow();
    draw(right, hip_r);
    move_to(right, {1.5, 1.0, -1.0});
    release(right);
    draw(right, back);
    // This copy is in no hand, holster or body, so it is only removed if the restart looks through
    // the whole hub.
    WeaponNode* wall_copy = WeaponNode::create("ar1").release();
    hub->add_child(std::unique_ptr<WeaponNode>(wall_copy));
    ASSERT_EQ(bodies().size(), 1U);
    const int restocks = wall->restocks;
    // Two restarts in one frame add nothing.
    LoadoutStow::restart(harness.tree());
    LoadoutStow::restart(harness.tree());
    frames(3);
    EXPECT_TRUE(bodies().empty());
    EXPECT_EQ(weapons().size(), 2U);
    EXPECT_TRUE(back->is_occupied());
    EXPECT_TRUE(hip_r->is_occupied());
    EXPECT_EQ(held_by(right), 0);
    EXPECT_EQ(held_by(left), 0);
    // Each call restocks the wall, even when both fall in the same frame, while the weapons still
    // end up as two.
    EXPECT_EQ(wall->restocks, restocks + 2);
}

// The same rifle is fired in both contexts. In the hub its shot goes to the range; after the
// switch to match the count there has to stay at one.
TEST_F(OwnerTest, ContextSwitchAndShotRouting)
{
    stow();
    WeaponNode* m40 = back->held_weapon();
    EXPECT_TRUE(m40->local_preview);
    EXPECT_EQ(rifle->world_context(), "hub");
    draw(right, back);
    ASSERT_TRUE(m40->is_held_by(right));
    // A hub shot: one range projectile with the rifle constants.
    frames(10);
    trigger(right, true);
    frames(3);
    trigger(right, false);
    frames(3);
    ASSERT_EQ(range->shots.size(), 1U);
    EXPECT_EQ(range->shots[0].velocity, 0.0) << "fire(), the rifle constants";
    EXPECT_LT((range->shots[0].muzzle.origin - m40->muzzle_transform().origin).length(), 0.05);

    // One call switches every owner; the held weapon's preview goes off at once.
    left_pistol->set_context("match");
    // The context is stored on the hub and not per owner, which is how a call on the left pistol
    // reaches the rifle.
    EXPECT_EQ(hub->get_meta("weapon_context", "").as_string(), "match");
    for (HubWeaponOwner* owner : owners())
    {
        EXPECT_EQ(owner->world_context(), "match");
    }
    // Setting the same context again through another owner must leave everything as it is.
    rifle->set_context("match");
    EXPECT_FALSE(m40->local_preview);
    frames(30);
    trigger(right, true);
    frames(3);
    trigger(right, false);
    frames(3);
    EXPECT_EQ(range->shots.size(), 1U) << "a match shot never goes to the range";
}

// The pistol passes its own velocity and drag to the range, whereas a rifle shot leaves the
// velocity at 0.0 and so selects the range's built-in constants.
TEST_F(OwnerTest, PistolHubShotsFlyTheWeaponsOwnBallistics)
{
    stow();
    draw(right, hip_r);
    frames(10);
    trigger(right, true);
    frames(2);
    trigger(right, false);
    frames(2);
    ASSERT_EQ(range->shots.size(), 1U);
    EXPECT_DOUBLE_EQ(range->shots[0].velocity, PistolBallistics::MUZZLE_VELOCITY);
    EXPECT_DOUBLE_EQ(range->shots[0].drag_k, PistolBallistics::DRAG_K);
    // The constants the owner reports have to agree with those the shot was fired with.
    const engine::Dictionary c = pistol->ballistics_constants();
    EXPECT_DOUBLE_EQ(c.get("muzzle_velocity").as_float(), PistolBallistics::MUZZLE_VELOCITY);
}

// The menu opens only after the draw, so the weapon is in the hand and the menu is the one thing
// that can stop the shot.
TEST_F(OwnerTest, TheOpenMenuBlocksShots)
{
    stow();
    draw(right, back);
    hub->menu->open = true;
    EXPECT_TRUE(rifle->_fire_blocked());
    frames(10);
    trigger(right, true);
    frames(3);
    trigger(right, false);
    EXPECT_TRUE(range->shots.empty());
}

TEST_F(OwnerTest, ShotVolumeFollowsTheNoiseMultiplier)
{
    // A suppressor on ar1 lowers the volume by 20·log10(noise) from the player's base.
    AttachmentSelection quiet;
    // Takes the first muzzle part with "suppressor" in its id, so the test does not depend on one
    // exact part name. The assertion after the loop stops the test if the catalog offers none.
    for (const std::string& part : AttachmentCatalog::options("ar1", "muzzle"))
    {
        if (part.find("suppressor") != std::string::npos)
        {
            quiet = {{"muzzle", part}};
            break;
        }
    }
    ASSERT_FALSE(quiet.empty());
    ASSERT_TRUE(LoadoutStore::save_selection("ar1", "pistol1"));
    ASSERT_TRUE(LoadoutStore::save_attachments("ar1", quiet));
    frames(1);
    // The base volume has to be set before the stow, which reads it and applies the weapon's noise
    // to it.
    rifle->sound_player()->set_volume_db(-3.0);
    stow();
    WeaponNode* ar = rifle->current_weapon();
    ASSERT_NE(ar, nullptr);
    const double noise = ar->attach_mult("noise");
    // A noise multiplier of 0.5, for example, would give -3.0 + 20·log10(0.5), about -9.02 dB.
    EXPECT_NEAR(rifle->sound_player()->volume_db(), -3.0 + 20.0 * std::log10(noise), 1e-9);
    // The unscaled volume is kept beside the lowered one, so that a later weapon starts from -3.0
    // again and the reductions do not add up.
    EXPECT_DOUBLE_EQ(rifle->sound_player()->get_meta("base_db").as_float(), -3.0);
}

TEST_F(OwnerTest, LeftHandOwnersKeepNothingFromTheStowButGetTheCalls)
{
    stow();
    left_rifle->set_context("match");
    EXPECT_EQ(left_rifle->world_context(), "match");
    EXPECT_EQ(left_rifle->current_weapon(), nullptr);
    engine::test::LogCapture log;
    for (HubWeaponOwner* owner : owners())
    {
        owner->apply_loadout();
    }
    // Two lines are expected, one from each hand's rifle owner: the left one handles the call
    // although it keeps no weapon.
    EXPECT_EQ(log.count("HUB: Loadout-Slot 'rifle' → m40"), 2U);
}

// Puts the M40 back into its holster under three comfort settings and looks for the pulse. The
// base amplitude is 0.35, so a setting of 0.5 gives 0.175 and 0.0 gives none.
TEST_F(OwnerTest, HolsterPulseScalesWithTheComfortSetting)
{
    struct Case
    {
        const char* name;
        double setting;    ///< below 0: no settings service
        double amplitude;  ///< 0: no pulse
    };
    // The row without the service has to come first, because the service is added by the first row
    // that needs it and then stays.
    const Case cases[] = {{"no settings service", -1.0, 0.35}, {"half", 0.5, 0.175}, {"off", 0.0, 0.0}};
    auto context = std::make_shared<engine::EngineContext>();
    context->paths.set_user_data_dir(dir.path());
    harness.tree().set_context(context);
    Settings* settings = nullptr;
    stow();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.setting >= 0.0)
        {
            if (settings == nullptr)
            {
                settings = static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
                frames(1);
            }
            settings->set_value(Settings::K_HAPTICS, c.setting, false);
        }
        draw(right, back);
        ASSERT_TRUE(rifle->equipped);
        move_to(right, back->global_position());
        // Cleared after the draw, so that only pulses caused by the release are examined.
        sim->clear_pulses();
        release(right);
        ASSERT_TRUE(back->is_occupied());
        bool found = false;
        for (const engine::XRHapticPulse& p : sim->pulses())
        {
            // The holster pulse is recognised by its length of 0.05 s. Amplitudes up to 0.01 count
            // as no pulse, so the "off" row passes whether a zero pulse or none at all is sent.
            if (p.tracker == "right_hand" && std::abs(p.duration_s - 0.05) < 1e-9 && p.amplitude > 0.01)
            {
                found = true;
                EXPECT_NEAR(p.amplitude, c.amplitude, 1e-9);
            }
        }
        EXPECT_EQ(found, c.amplitude > 0.0);
    }
}

// One press within reach of two free holsters must equip only one owner.
TEST_F(OwnerTest, BeltDrawOnePressGivesOneWeapon)
{
    // A belt whose holsters are still free (as before the first stow) and both in reach of one hand.
    belt->queue_free();
    // queue_free() removes the belt only at the end of a frame, so a frame has to pass before a
    // new belt takes the same name.
    frames(1);
    auto* open_belt = origin->create_child<HipBelt>(HipBelt::NODE_NAME);
    open_belt->find_child<engine::Node3D>(HipBelt::NODE_RIGHT_HOLSTER)->set_position({0.3, 1.0, -0.3});
    open_belt->find_child<engine::Node3D>(HipBelt::NODE_LEFT_HOLSTER)->set_position({0.35, 1.0, -0.3});
    // The hand is 1 cm from the right holster and 4 cm from the left one, so the right one, which
    // serves the rifle, has to win.
    move_to(right, {0.31, 1.0, -0.3});
    frames(2);
    grip(right, true);
    frames(3);
    EXPECT_EQ(held_by(right), 1);
    EXPECT_TRUE(rifle->equipped) << "the nearer holster's owner";
    EXPECT_FALSE(pistol->equipped);
    EXPECT_TRUE(open_belt->is_taken("rifle"));
    EXPECT_FALSE(open_belt->is_taken("pistol"));
    ASSERT_NE(rifle->current_weapon(), nullptr);
    EXPECT_EQ(rifle->current_weapon()->profile_name(), "m40");
    // A second press while equipped produces no second weapon.
    grip(right, false);
    frames(1);
    grip(right, true);
    frames(3);
    EXPECT_EQ(weapons().size(), 1U);
}

TEST_F(OwnerTest, AFailedBeltEquipKeepsTheOwnerEquipped)
{
    // An empty secondary: the belt draw takes the holster, logs the empty slot and stays equipped.
    ASSERT_TRUE(LoadoutStore::save_selection("m40", ""));
    belt->queue_free();
    frames(1);
    auto* open_belt = origin->create_child<HipBelt>(HipBelt::NODE_NAME);
    // With the rifle slot already taken, the press can only go to the pistol slot.
    open_belt->force_take(HipBelt::SLOT_RIFLE);
    open_belt->find_child<engine::Node3D>(HipBelt::NODE_LEFT_HOLSTER)->set_position({0.3, 1.0, -0.3});
    move_to(right, {0.3, 1.0, -0.3});
    frames(2);
    engine::test::LogCapture log;
    grip(right, true);
    frames(3);
    EXPECT_TRUE(log.contains("HUB: Slot 'pistol' ohne Waffe (nur eine Waffe im Loadout)"));
    EXPECT_TRUE(pistol->equipped);
    EXPECT_EQ(pistol->current_weapon(), nullptr);
    EXPECT_TRUE(open_belt->is_taken("pistol"));
    EXPECT_EQ(held_by(right), 0);
    // The owner does not leave the equipped state by itself after the empty draw; clear_weapon()
    // ends it.
    pistol->clear_weapon();
    EXPECT_FALSE(pistol->equipped);
}

// Makes 400 random steps of gripping, moving and firing, and checks after each one that no hand
// holds two weapons and that weapon state and scene tree agree. The fixed seed repeats the same
// sequence, so a reported step can be reproduced.
TEST_F(OwnerTest, AHandNeverHoldsTwoWeaponsOverRandomGrips)
{
    stow();
    engine::RandomNumberGenerator rng(4242);
    // The three holsters and two places away from them, so that releases lead both to stowing and
    // to dropping.
    const std::vector<Vector3> spots = {hip_r->global_position(), hip_l->global_position(),
                                        back->global_position(), Vector3{1.2, 1.0, -0.8},
                                        Vector3{0.3, 0.1, -0.6}};
    bool r_down = false;
    bool l_down = false;
    double r_up_s = 0.0;  ///< how long each grip has been open
    double l_up_s = 0.0;
    for (int step = 0; step < 400; ++step)
    {
        // Values 4 and 5 both reach the default case, so the trigger is chosen twice as often as
        // any other action.
        const int choice = static_cast<int>(rng.randi_range(0, 5));
        switch (choice)
        {
        case 0:
            r_down = !r_down;
            grip(right, r_down);
            break;
        case 1:
            l_down = !l_down;
            grip(left, l_down);
            break;
        case 2:
            move_to(right, spots[static_cast<size_t>(rng.randi_range(0, 4))]);
            break;
        case 3:
            move_to(left, spots[static_cast<size_t>(rng.randi_range(0, 4))]);
            break;
        default:
            trigger(right, rng.randi_range(0, 1) == 1);
            break;
        }
        const int n = static_cast<int>(rng.randi_range(1, 6));
        frames(n);
        // The time grows by the frames just run and returns to zero while the grip is closed. A
        // weapon may stay in the hand briefly after the grip opens, which is why the check below
        // waits for 0.6 s.
        r_up_s = r_down ? 0.0 : r_up_s + n * harness.frame_time();
        l_up_s = l_down ? 0.0 : l_up_s + n * harness.frame_time();
        for (engine::XRController3D* hand : {right, left})
        {
            ASSERT_LE(held_by(hand), 1) << "step " << step;
        }
        // A grip open for more than 0.6 s holds nothing.
        if (r_up_s > 0.6)
        {
            ASSERT_EQ(held_by(right), 0) << "step " << step;
        }
        if (l_up_s > 0.6)
        {
            ASSERT_EQ(held_by(left), 0) << "step " << step;
        }
        for (WeaponNode* w : weapons())
        {
            // A weapon is a child of a controller exactly when its grip mode is set. A mismatch
            // would mean a half-finished draw or release.
            const bool under_hand = dynamic_cast<engine::XRController3D*>(w->parent()) != nullptr;
            const bool held = w->grip_mode != WeaponNode::Grip::NONE;
            ASSERT_EQ(under_hand, held) << "step " << step << " " << w->profile_name();
        }
    }
    grip(right, false);
    grip(left, false);
    // Lets the last releases run out before the final count, where two weapons show that none was
    // lost or duplicated along the way.
    frames(90);
    EXPECT_EQ(held_by(right), 0);
    EXPECT_EQ(held_by(left), 0);
    EXPECT_EQ(weapons().size(), 2U);
}

}  // namespace
}  // namespace game::test
