// Tests for the holsters: following the body, stow poses, the sidearm rule, the draw edge rules, the glow,
// the release to the nearest holster, handlers that free the holster, the weapon or the hub, and a weapon
// without a parent.
#include "engine/math/math_funcs.h"
#include "game/holsters/slot_glow.h"
#include "tests/game/holsters/holster_fixture.h"
#include "tests/support/log_capture.h"

#include <cmath>
#include <ostream>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

/// A weapon built from its definition, placed under the hub (not yet in any holster or hand).
WeaponNode* make_weapon(engine::Node* parent, std::string_view id)
{
    std::unique_ptr<WeaponNode> w = WeaponNode::create(id);
    EXPECT_NE(w, nullptr) << id;
    return w != nullptr ? static_cast<WeaponNode*>(parent->add_child(std::move(w))) : nullptr;
}

double angle_deg(const Basis& a, const Basis& b)
{
    const engine::Quaternion q = (a.inverse() * b).orthonormalized().get_rotation_quaternion();
    return engine::rad_to_deg(2.0 * std::acos(std::min(1.0, std::abs(q.w))));
}

/// The muzzle direction of a stowed weapon in its holster's frame.
Vector3 muzzle_dir_local(const Holster* holster, const WeaponNode* w)
{
    const Vector3 world = -w->muzzle_transform().basis.z.normalized();
    return holster->global_transform().basis.inverse().xform(world);
}

class HolsterFollowTest : public HolsterTest
{
};

TEST_F(HolsterFollowTest, AnchorHeightsFollowTheHeadWithClamps)
{
    struct Case
    {
        double head;
        double hip;
        double back;
    };
    const Case cases[] = {{1.70, 0.62 * 1.70, 0.88 * 1.70}, {0.6, 0.38, 0.55}, {2.5, 1.15, 1.72}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.head);
        sim->set_head_transform({Basis::IDENTITY, {0.0, c.head, 0.0}});
        frames(240);
        EXPECT_NEAR(hip_r->global_position().y, c.hip, 0.01);
        EXPECT_NEAR(hip_l->global_position().y, c.hip, 0.01);
        EXPECT_NEAR(back->global_position().y, c.back, 0.01);
    }
}

TEST_F(HolsterFollowTest, RoomScaleOffsetsUnderTheHead)
{
    sim->set_head_transform({Basis::IDENTITY, {0.9, 1.7, -0.8}});
    frames(120);
    const Vector3 under{0.9, 0.0, -0.8};
    const auto flat = [](Vector3 v) {
        v.y = 0.0;
        return v;
    };
    EXPECT_LT((flat(hip_r->global_position()) - (under + Vector3{0.22, 0.0, -0.10})).length(), 0.03);
    EXPECT_LT((flat(hip_l->global_position()) - (under + Vector3{-0.22, 0.0, -0.10})).length(), 0.03);
    EXPECT_LT((flat(back->global_position()) - (under + Vector3{0.16, 0.0, 0.14})).length(), 0.03);
}

TEST_F(HolsterFollowTest, AFarTargetJumpsANearOneIsSmoothed)
{
    frames(60);
    // Moving the origin carries the holsters along; within two frames they are at the head again.
    origin->set_global_position({300.0, 0.0, -200.0});
    frames(2);
    const Vector3 head = camera->global_position();
    EXPECT_LT((back->global_position() - head).length(), 1.0);
    EXPECT_LT((hip_r->global_position() - head).length(), 1.2);
    EXPECT_LT((hip_l->global_position() - head).length(), 1.2);

    // A head move of more than a metre within the origin: a jump in that frame.
    sim->set_head_transform({Basis::IDENTITY, {1.5, 1.7, 0.0}});
    frames(2);
    EXPECT_NEAR(hip_r->global_position().x, 300.0 + 1.5 + 0.22, 0.05);
    // A small move is smoothed: one frame later it has not arrived.
    sim->set_head_transform({Basis::IDENTITY, {1.8, 1.7, 0.0}});
    frames(2);
    const double x = hip_r->global_position().x;
    EXPECT_GT(x, 300.0 + 1.5 + 0.22 + 0.01);
    EXPECT_LT(x, 300.0 + 1.8 + 0.22 - 0.01);
}

TEST_F(HolsterFollowTest, LookingStraightDownFacesMinusZAndALowHeadStartsAtDefault)
{
    // Looking straight down on the first follow: the yaw faces world -z.
    sim->set_head_transform({Basis::from_axis_angle({1, 0, 0}, -engine::deg_to_rad(90.0)), {0.0, 0.1, 0.0}});
    auto* fresh = static_cast<HipSlot*>(origin->add_child(std::make_unique<HipSlot>("Fresh", "right")));
    frames(1);
    EXPECT_NEAR(fresh->global_position().x, 0.22, 0.01);
    EXPECT_NEAR(fresh->global_position().z, -0.10, 0.01);
    // The head at 0.1 m: the smoothing started at 1.7 m and has moved only part of the way.
    EXPECT_GT(fresh->global_position().y, 0.6);
}

TEST_F(HolsterTest, RadiiOfTheHolsters)
{
    frames(1);
    for (const Holster* h : std::vector<const Holster*>{hip_r, hip_l, back})
    {
        ASSERT_NE(h->slot(), nullptr);
        EXPECT_LT(h->slot()->take_radius(), h->slot()->radius());
    }
    EXPECT_EQ(hip_r->slot_id(), "hip_r");
    EXPECT_EQ(hip_l->slot_id(), "hip_l");
    EXPECT_EQ(back->slot_id(), "back");
    EXPECT_TRUE(hip_l->is_left());
    EXPECT_FALSE(hip_r->is_left());
    ASSERT_NE(hip_r->glow(), nullptr);
    EXPECT_EQ(hip_r->glow()->children().size(), 1U) << "the glow's only mesh child is Core";
}

// --- Stow poses ---

TEST_F(HolsterTest, StowedWeaponsSitOnTheAnchorInTheStowOrientation)
{
    frames(60);
    struct Case
    {
        const char* id;
        Holster* holster;
    };
    const Case cases[] = {
        {"pistol1", hip_r}, {"pistol1", hip_l}, {"ar1", hip_r}, {"m40", back}, {"sr1", hip_l}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " in " + c.holster->name());
        WeaponNode* w = make_weapon(hub, c.id);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(c.holster->try_stow(w, c.holster->global_position()));
        frames(1);
        EXPECT_EQ(w->slot_state, WeaponNode::SlotState::IN_SLOT);
        EXPECT_EQ(w->current_slot_id, c.holster->slot_id());
        EXPECT_LT((grip_of(w) - c.holster->global_position()).length(), 0.02);
        const auto* g = w->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR);
        const Basis expected = c.holster->global_transform().basis * c.holster->stow_basis_for(w);
        EXPECT_LT(angle_deg(g->global_transform().basis, expected), 3.0);
        c.holster->clear_held();
        frames(1);
    }
}

TEST_F(HolsterTest, MuzzleDirectionsAtTheHipsAndTheBack)
{
    frames(60);
    // Pistol: muzzle down, forward, outward.
    for (HipSlot* hip : {hip_r, hip_l})
    {
        SCOPED_TRACE(hip->name());
        WeaponNode* w = make_weapon(hub, "pistol1");
        ASSERT_TRUE(hip->try_stow(w, hip->global_position()));
        frames(1);
        const Transform3D frame = hip->global_transform();
        const Vector3 muzzle = frame.affine_inverse().xform(w->muzzle_transform().origin);
        EXPECT_LT(muzzle.y, -0.05);
        EXPECT_LT(muzzle.z, 0.02) << "not behind the anchor";
        if (hip->is_left())
        {
            EXPECT_LT(muzzle.x, 0.02) << "points left";
        }
        else
        {
            EXPECT_GT(muzzle.x, -0.02) << "points right";
        }
        const Vector3 dir = muzzle_dir_local(hip, w);
        EXPECT_NEAR(std::abs(dir.x), 0.26, 0.02);
        EXPECT_NEAR(dir.y, -0.82, 0.02);
        EXPECT_NEAR(dir.z, -0.51, 0.02);
        hip->clear_held();
        frames(1);
    }
    // A long gun hangs almost vertically at the hip.
    WeaponNode* ar = make_weapon(hub, "ar1");
    ASSERT_TRUE(hip_r->try_stow(ar, hip_r->global_position()));
    frames(1);
    // The barrel hangs almost vertically (the muzzle's height above the grip in the weapon's own frame
    // tilts the grip-to-muzzle line further, by the shipped markers' geometry).
    const Vector3 along = -ar->muzzle_transform().basis.z.normalized();
    EXPECT_GT(std::abs(along.y), 0.9);
    EXPECT_LT(std::hypot(along.x, along.z), 0.35);
    EXPECT_LT(ar->muzzle_transform().origin.y, hip_r->global_position().y - 0.3);
    hip_r->clear_held();
    frames(1);

    // On the back: muzzle down-left, the right side facing backward, the top facing down.
    WeaponNode* m40 = make_weapon(hub, "m40");
    ASSERT_TRUE(back->try_stow(m40, back->global_position()));
    frames(1);
    const Transform3D frame = back->global_transform();
    const Vector3 muzzle = frame.affine_inverse().xform(m40->muzzle_transform().origin);
    EXPECT_LT(muzzle.x, -0.1);
    EXPECT_LT(muzzle.y, 0.0);
    const Basis wb = m40->global_transform().basis.orthonormalized();
    EXPECT_GT(std::abs(wb.x.dot(frame.basis.z.normalized())), 0.99);
    EXPECT_LT(std::abs((-wb.y).dot(frame.basis.z.normalized())), 0.05);
    EXPECT_LT(wb.y.y, -0.5);
    const Vector3 dir = muzzle_dir_local(back, m40);
    EXPECT_NEAR(dir.x, -0.71, 0.02);
    EXPECT_NEAR(dir.y, -0.71, 0.02);
}

TEST_F(HolsterTest, TheBackRefusesSidearms)
{
    frames(10);
    for (const char* id : {"pistol1", "pistol2", "flare_gun", "taser_gun"})
    {
        SCOPED_TRACE(id);
        WeaponNode* w = make_weapon(hub, id);
        engine::test::LogCapture log;
        EXPECT_FALSE(back->try_stow(w, back->global_position()));
        EXPECT_TRUE(log.contains(std::string("BACKSLOT: '") + id + "' ist ein Seitenarm"));
        EXPECT_EQ(HipSlot::nearest_stow_slot(w, back->global_position(), {}, back), nullptr);
        w->queue_free();
    }
    for (const char* id : {"ar1", "m40", "smg2", "shotgun1", "sr1", "mg1", "gl1"})
    {
        SCOPED_TRACE(id);
        WeaponNode* w = make_weapon(hub, id);
        EXPECT_TRUE(back->try_stow(w, back->global_position()));
        back->clear_held();
        frames(1);
    }
}

TEST_F(HolsterTest, NearestStowSlotChoices)
{
    frames(60);
    WeaponNode* w = make_weapon(hub, "ar1");
    const Vector3 hip = hip_r->global_position();
    const Vector3 toward_back = (back->global_position() - hip).normalized();
    // 0.2 m from the right hip toward the back: the hip, the nearer one.
    EXPECT_EQ(HipSlot::nearest_stow_slot(w, hip + toward_back * 0.05, {hip_r, hip_l}, back), hip_r);
    // Far from everything: none.
    EXPECT_EQ(HipSlot::nearest_stow_slot(w, hip + Vector3{0, 0, 1.5}, {hip_r, hip_l}, back), nullptr);
    // An occupied holster is skipped.
    WeaponNode* other = make_weapon(hub, "pistol1");
    ASSERT_TRUE(hip_l->try_stow(other, hip_l->global_position()));
    EXPECT_EQ(HipSlot::nearest_stow_slot(w, hip_l->global_position(), {hip_r, hip_l}, nullptr), nullptr);
    engine::test::LogCapture log;
    HipSlot::log_release(hip, {hip_r, hip_l}, back, hip_r);
    EXPECT_TRUE(log.contains("HOLSTER-RELEASE: HipSlot: Abstand 0.00 m / Radius 0.35 m"));
    EXPECT_TRUE(log.contains("→ HipSlot"));
}

// --- Drawing ---

TEST_F(HolsterTest, DrawEdgeRules)
{
    struct Case
    {
        const char* name;
        bool left_hand;
        bool use_back;
        double start;  ///< metres from the anchor when the grip closes
        double end;    ///< metres from the anchor afterwards
        bool reclick;  ///< opens and closes the grip again at the end
        bool drawn;
    };
    const Case cases[] = {
        {"fresh press at the hip", false, false, 0.0, 0.0, false, true},
        {"left hand at the right hip", true, false, 0.0, 0.0, false, true},
        {"press 0.3 m away", false, false, 0.3, 0.3, false, false},
        {"press 1 m away", false, false, 1.0, 1.0, false, false},
        {"held while moving in", false, false, 0.3, 0.1, false, false},
        {"moved in, pressed again", false, false, 0.3, 0.1, true, true},
        {"right hand at the back", false, true, 0.0, 0.0, false, true},
        {"left hand at the back", true, true, 0.0, 0.0, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine::XRController3D* hand = c.left_hand ? left : right;
        Holster* holster = c.use_back ? static_cast<Holster*>(back) : hip_r;
        WeaponNode* w = make_weapon(hub, c.use_back ? "m40" : "pistol1");
        grip(hand, false);
        frames(2);
        ASSERT_TRUE(holster->try_stow(w, holster->global_position()));
        frames(20);
        const Vector3 out{0.0, 0.0, -1.0};
        move_to(hand, holster->global_position() + out * c.start);
        frames(1);
        grip(hand, true);
        frames(2);
        move_to(hand, holster->global_position() + out * c.end);
        frames(2);
        if (c.reclick)
        {
            grip(hand, false);
            frames(1);
            grip(hand, true);
            frames(2);
        }
        EXPECT_EQ(w->is_held_by(hand), c.drawn);
        EXPECT_EQ(holster->is_occupied(), !c.drawn);
        if (c.drawn)
        {
            EXPECT_EQ(w->slot_state, WeaponNode::SlotState::IN_HAND);
            EXPECT_EQ(w->current_slot_id, "");
            EXPECT_EQ(w->parent(), hand);
            EXPECT_EQ(held_by(hand), 1);
        }
        grip(hand, false);
        w->queue_free();
        holster->clear_held();
        frames(2);
    }
}

TEST_F(HolsterTest, APressDuringTheGraceCountsWhenItEndsWithinReach)
{
    frames(10);
    WeaponNode* w = make_weapon(hub, "pistol1");
    move_to(right, hip_r->global_position());
    frames(1);
    ASSERT_TRUE(hip_r->try_stow(w, hip_r->global_position()));
    grip(right, true);
    frames(3);
    EXPECT_FALSE(w->is_held_by(right)) << "not during the grace";
    frames(15);
    EXPECT_TRUE(w->is_held_by(right)) << "honoured when the grace ends";
}

TEST_F(HolsterTest, OnePressDrawsOneWeaponAndABusyHandDrawsNothing)
{
    frames(30);
    // Both hips within the hand's reach is impossible (0.44 m apart), so put the hand on the right hip with
    // the left hip's weapon ready too: a press draws exactly one weapon.
    WeaponNode* a = make_weapon(hub, "pistol1");
    WeaponNode* b = make_weapon(hub, "pistol2");
    ASSERT_TRUE(hip_r->try_stow(a, hip_r->global_position()));
    ASSERT_TRUE(hip_l->try_stow(b, hip_l->global_position()));
    draw(right, hip_r);
    EXPECT_TRUE(a->is_held_by(right));
    EXPECT_EQ(held_by(right), 1);
    // Holding one, the hand draws nothing from the other hip.
    move_to(right, hip_l->global_position());
    grip(right, false);
    frames(1);
    EXPECT_TRUE(a->is_held_by(right)) << "grace still running";
    grip(right, true);
    frames(3);
    EXPECT_FALSE(b->is_held_by(right));
    EXPECT_TRUE(hip_l->is_occupied());
}

// --- Glow ---

TEST_F(HolsterTest, GlowShowsForASuitableHeldWeaponNearAFreeHolster)
{
    frames(30);
    WeaponNode* w = make_weapon(hub, "pistol1");
    grip(right, true);
    frames(1);
    w->attach(right);
    SlotGlow* glow = hip_l->glow();
    struct Case
    {
        double dist;
        bool shown;
    };
    const Case cases[] = {{0.30, false}, {0.226, false}, {0.174, true}, {0.12, true}, {0.05, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dist);
        // The weapon hangs at the hand's GripRear, so the hand stands for the grip.
        move_to(right, hip_l->global_position() + Vector3{0.0, 0.0, -c.dist});
        frames(2);
        EXPECT_EQ(glow->is_visible(), c.shown);
        if (c.dist <= 0.05)
        {
            EXPECT_GT(glow->core_alpha(), 0.1);
        }
    }
    // The back's glow never shows for a sidearm; its reach is 0.225 m.
    move_to(right, back->global_position() + Vector3{0.0, 0.0, -0.1});
    frames(2);
    EXPECT_FALSE(back->glow()->is_visible());
    // Not while the holster holds a weapon.
    move_to(right, hip_l->global_position());
    WeaponNode* other = make_weapon(hub, "pistol2");
    ASSERT_TRUE(hip_l->try_stow(other, hip_l->global_position()));
    frames(2);
    EXPECT_FALSE(glow->is_visible());
    // Hidden whenever no weapon is held.
    w->queue_free();
    hip_l->clear_held();
    frames(2);
    EXPECT_FALSE(glow->is_visible());
}

// --- Handlers that free what called them ---

enum class FreeHook
{
    TAKEN,       ///< the holster's `weapon_taken`
    DRAW_STATE,  ///< the weapon's `state_changed` when it goes into the hand
    STOW_STATE,  ///< the weapon's `state_changed` when it goes into the holster
};
enum class FreeVictim
{
    HOLSTER,
    HUB,
    WEAPON,
};
struct FreeCase
{
    const char* name;
    FreeHook hook;
    FreeVictim victim;
    bool both_hands;
};

void PrintTo(const FreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class HolsterFreesTest : public HolsterTest, public ::testing::WithParamInterface<FreeCase>
{
};

TEST_P(HolsterFreesTest, NothingTouchesTheFreedNodes)
{
    const FreeCase& c = GetParam();
    frames(30);
    Holster* holster = hip_r;
    WeaponNode* w = make_weapon(hub, "pistol1");
    engine::Node* victim = c.victim == FreeVictim::HOLSTER ? static_cast<engine::Node*>(holster)
                           : c.victim == FreeVictim::HUB   ? static_cast<engine::Node*>(hub)
                                                           : static_cast<engine::Node*>(w);
    const engine::NodeRef victim_ref(victim);
    auto frees = [victim] {
        std::unique_ptr<engine::Node> gone = victim->parent()->remove_child(victim);
    };
    const int wanted = c.hook == FreeHook::STOW_STATE ? static_cast<int>(WeaponNode::SlotState::IN_SLOT)
                                                      : static_cast<int>(WeaponNode::SlotState::IN_HAND);
    const auto on_state = [frees, wanted](int state) {
        if (state == wanted)
        {
            frees();
        }
    };
    if (c.hook == FreeHook::STOW_STATE)
    {
        w->state_changed.connect(nullptr, on_state);
        (void)holster->try_stow(w, holster->global_position());
    }
    else
    {
        ASSERT_TRUE(holster->try_stow(w, holster->global_position()));
        if (c.hook == FreeHook::TAKEN)
        {
            holster->weapon_taken.connect(nullptr, [frees](WeaponNode*, engine::Node3D*) { frees(); });
        }
        else
        {
            w->state_changed.connect(nullptr, on_state);
        }
        // By tracker names only: the hands may go with the hub.
        const Vector3 at = holster->global_position() - origin->global_position();
        for (const char* hand : {"right_hand", "left_hand"})
        {
            sim->set_button(hand, "grip_click", false);
            sim->set_pose(hand, "aim", {Basis::IDENTITY, at});
        }
        frames(20);
        sim->set_button("right_hand", "grip_click", true);
        if (c.both_hands)
        {
            sim->set_button("left_hand", "grip_click", true);
        }
        frames(2);
    }
    EXPECT_FALSE(victim_ref) << "the handler never ran";
    frames(5);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HolsterFreesTest,
    ::testing::Values(
        FreeCase{"DrawnFreesTheHolster", FreeHook::TAKEN, FreeVictim::HOLSTER, false},
        FreeCase{"DrawnWithBothHandsFreesTheHub", FreeHook::TAKEN, FreeVictim::HUB, true},
        FreeCase{"DrawnWithBothHandsFreesTheHolster", FreeHook::TAKEN, FreeVictim::HOLSTER, true},
        FreeCase{"InTheHandFreesTheHolster", FreeHook::DRAW_STATE, FreeVictim::HOLSTER, false},
        FreeCase{"InTheHandFreesTheWeapon", FreeHook::DRAW_STATE, FreeVictim::WEAPON, false},
        FreeCase{"InTheHolsterFreesTheHolster", FreeHook::STOW_STATE, FreeVictim::HOLSTER, false},
        FreeCase{"InTheHolsterFreesTheWeapon", FreeHook::STOW_STATE, FreeVictim::WEAPON, false}),
    [](const ::testing::TestParamInfo<FreeCase>& info) { return std::string(info.param.name); });

TEST_F(HolsterTest, AWeaponWithoutAParentIsTakenAndOwnedByTheHolster)
{
    frames(30);
    std::unique_ptr<WeaponNode> made = WeaponNode::create("pistol1");
    ASSERT_NE(made, nullptr);
    WeaponNode* w = made.get();
    const bool taken = hip_r->try_stow(w, hip_r->global_position());
    EXPECT_TRUE(taken);
    if (!taken)
    {
        return;
    }
    (void)made.release();
    EXPECT_EQ(w->parent(), hip_r);
    EXPECT_EQ(hip_r->held_weapon(), w);
    EXPECT_EQ(w->slot_state, WeaponNode::SlotState::IN_SLOT);
    EXPECT_EQ(w->current_slot_id, HipSlot::SLOT_ID_RIGHT);
    EXPECT_LT((grip_of(w) - hip_r->global_position()).length(), 0.02);
    draw(right, hip_r);
    EXPECT_TRUE(w->is_held_by(right));
}

TEST(SlotGlowTest, ReachEdgesAtTheHipsAndTheBack)
{
    for (const double radius : {0.35, 0.45})
    {
        SCOPED_TRACE(radius);
        SlotGlow glow;
        glow.setup(radius);
        const double reach = radius * SlotGlow::APPROACH_FACTOR;
        glow.update_state(true, reach + 0.001, 0.016);
        EXPECT_FALSE(glow.is_visible());
        glow.update_state(true, reach - 0.001, 0.016);
        EXPECT_TRUE(glow.is_visible());
        glow.update_state(false, 0.0, 0.016);
        EXPECT_FALSE(glow.is_visible());
    }
}

}  // namespace
}  // namespace game::test
