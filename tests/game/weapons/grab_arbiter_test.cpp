// Tests for the grab arbiter: nearest claim per hand and frame, first of equals, stale frames, pruning.
#include "engine/core/node.h"
#include "game/weapons/grab_arbiter.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace game::test {
namespace {

class GrabArbiterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The claims are static and outlive a test, so they are cleared on both sides of it; the
        // pointers in them belong to nodes that die with the harness.
        GrabArbiter::reset();
        left = harness.root()->create_child<engine::Node>("LeftHand");
        right = harness.root()->create_child<engine::Node>("RightHand");
        harness.step_frames(1);
    }
    void TearDown() override { GrabArbiter::reset(); }

    engine::test::TreeHarness harness;
    // Both hands are owned by the harness's tree; these are plain pointers into it.
    engine::Node* left = nullptr;
    engine::Node* right = nullptr;
};

TEST_F(GrabArbiterTest, ClaimsWithinOneFrame)
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct Proposal
    {
        bool right_hand;
        const char* key;
        double dist;
    };
    // The proposals are filed in the order listed, which matters for equal distances and for NaN.
    struct Case
    {
        const char* name;
        std::vector<Proposal> proposals;
        const char* left_winner;   ///< "" for none
        const char* right_winner;  ///< "" for none
    };
    // In the first case wall_ar1 files 0.2, m40 replaces it with 0.1, and grenade at 0.12 is too
    // far to replace that.
    const std::vector<Case> cases = {
        {"nearest wins",
         {{false, "wall_ar1", 0.2}, {false, "m40", 0.1}, {false, "grenade", 0.12}},
         "m40",
         ""},
        {"first of equals", {{false, "m40", 0.1}, {false, "pistol1", 0.1}}, "m40", ""},
        {"a farther later claim loses", {{false, "m40", 0.1}, {false, "sr1", 0.25}}, "m40", ""},
        {"hands apart", {{false, "m40", 0.2}, {true, "pistol1", 0.25}}, "m40", "pistol1"},
        {"infinite files nothing", {{false, "m40", INF}}, "", ""},
        {"NaN never wins", {{false, "m40", 0.2}, {false, "nan", NaN}}, "m40", ""},
        {"NaN first files nothing", {{false, "nan", NaN}, {false, "m40", 0.29}}, "m40", ""},
        {"negative infinity files nothing", {{true, "m40", -INF}}, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new frame makes the claims of the previous case stale, so the cases stay independent
        // without a reset.
        harness.step_frames(1);
        for (const Proposal& p : c.proposals)
        {
            GrabArbiter::propose(p.right_hand ? right : left, p.key, p.dist);
        }
        // Each key is asked for on both hands, so a claim filed for the wrong hand or a second
        // winner is caught too. An empty expected winner equals none of the keys, so all of them
        // must lose.
        for (const char* key : {"m40", "pistol1", "sr1", "wall_ar1", "grenade", "nan"})
        {
            EXPECT_EQ(GrabArbiter::winner(left, key), std::string(c.left_winner) == key) << key;
            EXPECT_EQ(GrabArbiter::winner(right, key), std::string(c.right_winner) == key) << key;
        }
    }
}

TEST_F(GrabArbiterTest, AnEarlierFrameNeverWins)
{
    GrabArbiter::propose(left, "m40", 0.1);
    EXPECT_TRUE(GrabArbiter::winner(left, "m40"));
    // Nothing is withdrawn here; the passing of a frame alone ends the win.
    harness.step_frames(1);
    EXPECT_FALSE(GrabArbiter::winner(left, "m40"));
    // A farther claim of the new frame replaces the stale one.
    GrabArbiter::propose(left, "sr1", 0.29);
    // 0.29 would lose to 0.1 within one frame, so this win shows that the age of a claim is looked
    // at before its distance.
    EXPECT_TRUE(GrabArbiter::winner(left, "sr1"));
}

TEST_F(GrabArbiterTest, NoHandOrAHandOutsideTheTreeIsNeverAWinner)
{
    GrabArbiter::propose(nullptr, "m40", 0.1);
    EXPECT_FALSE(GrabArbiter::winner(nullptr, "m40"));
    engine::Node loose("Loose");
    GrabArbiter::propose(&loose, "m40", 0.1);
    EXPECT_FALSE(GrabArbiter::winner(&loose, "m40"));
    // The size shows that both proposals were dropped on filing, not merely refused when asked for
    // a winner.
    EXPECT_EQ(GrabArbiter::size(), 0U);
}

TEST_F(GrabArbiterTest, MoreThanEightHandsPruneTheOldFrames)
{
    std::vector<engine::Node*> hands;
    for (int i = 0; i < 9; ++i)
    {
        hands.push_back(harness.root()->create_child<engine::Node>("Hand"));
    }
    for (size_t i = 0; i < 8; ++i)
    {
        // One frame per hand: by the end seven of the eight claims are stale, yet they stay stored
        // until the limit is passed.
        harness.step_frames(1);
        GrabArbiter::propose(hands[i], "m40", 0.1);
    }
    EXPECT_EQ(GrabArbiter::size(), 8U);
    // The same hand claims again, so its entry is overwritten and the count stays at eight.
    GrabArbiter::propose(hands[7], "sr1", 0.05);
    EXPECT_EQ(GrabArbiter::size(), 8U) << "no more than eight: nothing pruned";
    // Ages the eighth hand's claim as well; without this step it would be current and survive the
    // pruning.
    harness.step_frames(1);
    GrabArbiter::propose(hands[8], "m40", 0.1);
    EXPECT_EQ(GrabArbiter::size(), 1U) << "only the current frame's claim stays";
    EXPECT_TRUE(GrabArbiter::winner(hands[8], "m40"));
}

TEST_F(GrabArbiterTest, AFreedHandsClaimIsNotTakenForAnotherNode)
{
    auto* hand = harness.root()->create_child<engine::Node>("Temp");
    GrabArbiter::propose(hand, "m40", 0.1);
    // The node is freed during the next step, while its claim has not been withdrawn.
    hand->queue_free();
    harness.step_frames(1);
    // Created after the free, so it may get the same address as the old hand. It must not inherit
    // the claim through that.
    auto* fresh = harness.root()->create_child<engine::Node>("Fresh");
    EXPECT_FALSE(GrabArbiter::winner(fresh, "m40"));
}

}  // namespace
}  // namespace game::test
