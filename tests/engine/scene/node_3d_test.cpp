// Tests for Node3D transforms, their caching, parenting and visibility.
#include "engine/scene/node_3d.h"

#include "tests/engine/math/math_expect.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace engine {
namespace {

using test::near;

// set_rotation() takes radians, while set_rotation_degrees() and the case table use degrees.
constexpr double HALF_PI = std::numbers::pi / 2.0;

struct EulerCase
{
    const char* label;
    Vector3 euler_deg;
    Vector3 forward;  ///< -Z axis of the rotated basis
    Vector3 up;       ///< +Y axis
};

// Expected vectors follow from applying roll first, then pitch, then yaw. For {90, 90, 0}, pitch
// takes up from +Y to +Z and yaw then takes +Z to +X, so up is {1, 0, 0}. Forward goes from -Z to
// +Y and stays there, since yaw turns about Y.
const EulerCase EULER_CASES[] = {
    {"identity", {0, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {"yaw 90 turns forward to -X", {0, 90, 0}, {-1, 0, 0}, {0, 1, 0}},
    {"pitch 90 turns forward up", {90, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {"roll 90 turns up to -X", {0, 0, 90}, {0, 0, -1}, {-1, 0, 0}},
    // Y·X·Z: the pitch acts in the yawed frame, so yaw 90 then pitch 90 still looks straight up.
    {"yaw then pitch", {90, 90, 0}, {0, 1, 0}, {1, 0, 0}},
    {"pitch then roll", {90, 0, 90}, {0, 1, 0}, {-1, 0, 0}},
};

TEST(Node3DTest, EulerDegreesComposeYawPitchRollWithMinusZForward)
{
    for (const EulerCase& c : EULER_CASES)
    {
        SCOPED_TRACE(c.label);
        Node3D node;
        node.set_rotation_degrees(c.euler_deg);
        // The basis z column points backwards, so forward is its negative.
        EXPECT_TRUE(near(-node.basis().z, c.forward));
        EXPECT_TRUE(near(node.basis().y, c.up));
        // Only the identity, yaw 90 and roll 90 cases make the round trip. The three cases with x
        // = 90 are checked through their axes alone, because several angle triples describe the
        // same basis there.
        if (std::abs(c.euler_deg.x) < 89.0)  // at ±90° pitch roll folds into yaw
        {
            EXPECT_TRUE(near(node.rotation_degrees(), c.euler_deg, 1e-9));
        }
    }
}

TEST(Node3DTest, RotationAndScaleSettersKeepEachOther)
{
    Node3D node;
    node.set_scale({2, 3, 4});
    node.set_rotation_degrees({10, 20, 30});
    EXPECT_TRUE(near(node.scale(), {2, 3, 4}));
    // The new scale replaces the old one. If it were multiplied in, the result would be {2, 6,
    // 20}, and a scale applied without first removing the old one could also disturb the angles
    // read back.
    node.set_scale({1, 1, 5});
    EXPECT_TRUE(near(node.rotation_degrees(), {10, 20, 30}, 1e-9));
    EXPECT_TRUE(near(node.scale(), {1, 1, 5}));
}

TEST(Node3DTest, GlobalTransformFollowsAncestorsAfterTheCacheWasRead)
{
    Node3D root;
    auto* mid = root.create_child<Node3D>("Mid");
    auto* leaf = mid->create_child<Node3D>("Leaf");
    leaf->set_position({0, 0, -1});
    mid->set_position({1, 0, 0});
    // This check is also the read that fills the leaf's cache. Without it the root's turn below
    // would meet no cached pose, and a missing invalidation would go unnoticed.
    EXPECT_TRUE(near(leaf->global_position(), {1, 0, -1}));

    // Moving an ancestor after the leaf's world pose was cached must reach the leaf.
    root.set_rotation({0, HALF_PI, 0});
    // A yaw of 90 degrees maps (x, y, z) to (z, y, -x), so (1, 0, -1) becomes (-1, 0, -1).
    EXPECT_TRUE(near(leaf->global_position(), {-1, 0, -1}));
    EXPECT_TRUE(near(mid->global_position(), {0, 0, -1}));
    root.set_position({0, 5, 0});
    EXPECT_TRUE(near(leaf->global_position(), {-1, 5, -1}));
    EXPECT_TRUE(near(leaf->to_local({-1, 5, -1}), Vector3::ZERO));
    // The leaf inherits the root's yaw, so its local -Z step is a world step of (-1, 0, 0) from
    // (-1, 5, -1).
    EXPECT_TRUE(near(leaf->to_global({0, 0, -1}), {-2, 5, -1}));

    // The setter has to convert through the parent. Mid sits at (0, 5, -1) with the root's yaw, so
    // the offset (3, -2, 4) turned back gives the leaf a local position of (-4, -2, 3).
    leaf->set_global_position({3, 3, 3});
    EXPECT_TRUE(near(leaf->global_position(), {3, 3, 3}));
    // Multiplying the local transforms by hand proves that the local position was really changed,
    // not just the cached world value.
    EXPECT_TRUE(near(root.global_transform() * mid->transform() * leaf->transform().origin, {3, 3, 3}));
}

TEST(Node3DTest, PlainNodeBetweenBreaksTheChainAndTopLevelIgnoresTheParent)
{
    Node3D root;
    root.set_position({10, 0, 0});
    auto* plain = root.create_child<Node>("Plain");
    auto* below = plain->create_child<Node3D>("Below");
    below->set_position({1, 0, 0});
    // The parent chain ends at the plain Node, so the root's 10 is not added although the root is
    // an ancestor.
    EXPECT_TRUE(near(below->global_position(), {1, 0, 0}));

    auto* top = root.create_child<Node3D>("Top");
    top->set_position({1, 0, 0});
    EXPECT_TRUE(near(top->global_position(), {11, 0, 0}));
    top->set_top_level(true);  // keeps its world pose
    EXPECT_TRUE(near(top->global_position(), {11, 0, 0}));
    root.set_position({20, 0, 0});
    EXPECT_TRUE(near(top->global_position(), {11, 0, 0}));
    // The node is still a child of root, but a top-level node reports no 3D parent.
    EXPECT_EQ(top->parent_3d(), nullptr);
    top->set_top_level(false);
    // Leaving top-level mode recomputes the local position against the root's present place: 11 -
    // 20 = -9. The root's next move to 30 therefore puts the node at 30 - 9 = 21.
    EXPECT_TRUE(near(top->global_position(), {11, 0, 0}));
    root.set_position({30, 0, 0});
    EXPECT_TRUE(near(top->global_position(), {21, 0, 0}));
}

TEST(Node3DTest, ReparentKeepsTheWorldPoseInAndOutOfATree)
{
    for (const bool in_tree : {false, true})
    {
        SCOPED_TRACE(in_tree ? "in a tree" : "detached");
        test::TreeHarness harness;
        // A plain Node as owner cuts the transform chain, so A and B have the same world poses
        // detached and in the tree.
        auto owner = std::make_unique<Node>("Owner");
        auto* a = owner->create_child<Node3D>("A");
        auto* b = owner->create_child<Node3D>("B");
        a->set_position({1, 2, 3});
        // The new parent is turned, scaled and shifted, so a reparent that skipped any of these
        // would show. Item's world origin (1, 3, 3) must become the local origin (-1.5, 1.5, 3)
        // under B.
        b->set_transform({Basis::from_euler_deg({0, 90, 0}).scaled_local({2, 2, 2}), {-5, 0, 0}});
        auto* item = a->create_child<Node3D>("Item");
        auto* child = item->create_child<Node3D>("Child");
        item->set_transform({Basis::from_euler_deg({30, 0, 0}), {0, 1, 0}});
        child->set_position({0, 0, -1});
        const Transform3D item_world = item->global_transform();
        const Vector3 child_world = child->global_position();
        if (in_tree)
        {
            harness.root()->add_child(std::move(owner));
        }

        ASSERT_TRUE(item->reparent(b));
        EXPECT_EQ(item->parent(), b);
        EXPECT_TRUE(near(item->global_transform(), item_world));
        EXPECT_TRUE(near(child->global_position(), child_world));

        // A plain remove and add keeps the local transform instead.
        std::unique_ptr<Node> taken = b->remove_child(item);
        const Transform3D local = item->transform();
        a->add_child(std::move(taken));
        EXPECT_TRUE(near(item->transform(), local));
        // The local origin (-1.5, 1.5, 3) now counts from A at (1, 2, 3), so the item lands at
        // (-0.5, 3.5, 6) instead of its former (1, 3, 3).
        EXPECT_TRUE(near(item->global_transform(), a->global_transform() * local));
    }
}

TEST(Node3DTest, VisibleInTreeNeedsEveryNode3DAncestor)
{
    Node3D root;
    auto* mid = root.create_child<Node3D>("Mid");
    auto* leaf = mid->create_child<Node3D>("Leaf");
    int changes = 0;
    mid->visibility_changed.connect(mid, [&changes] { ++changes; });
    EXPECT_TRUE(leaf->is_visible_in_tree());
    mid->hide();
    mid->hide();
    // The second hide() changes nothing and must not emit.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(leaf->is_visible());
    EXPECT_FALSE(leaf->is_visible_in_tree());
    mid->show();
    root.set_visible(false);
    EXPECT_FALSE(leaf->is_visible_in_tree());
    // The signal reports the node's own flag. Mid's show() made it 2, and hiding the root added
    // nothing, although it hides mid in the tree.
    EXPECT_EQ(changes, 2);
}

TEST(Node3DTest, LookAtTurnsMinusZToTheTargetKeepingScale)
{
    Node3D root;
    root.set_position({0, 0, 5});
    auto* eye = root.create_child<Node3D>("Eye");
    eye->set_scale({2, 2, 2});
    // Both arguments are world positions. Under the root at z = 5 the eye's local position becomes
    // (1, 0, -5).
    eye->look_at_from_position({1, 0, 0}, {1, 0, -10});
    EXPECT_TRUE(near(eye->global_position(), {1, 0, 0}));
    // With a scale of 2 the z column has length 2, so it is normalized before being compared with
    // a unit direction.
    EXPECT_TRUE(near(-eye->global_basis().z.normalized(), {0, 0, -1}));
    eye->look_at({11, 0, 0});
    EXPECT_TRUE(near(-eye->global_basis().z.normalized(), {1, 0, 0}));
    EXPECT_TRUE(near(eye->global_basis().get_scale(), {2, 2, 2}));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(Node3DTest, VisibilityHandlerMayFreeTheNode)
{
    auto owner = std::make_unique<Node3D>("Owner");
    auto* node = owner->create_child<Node3D>("Lamp");
    int calls = 0;
    // The connection is bound to the owner, which outlives the emission. After hide() returns, the
    // node pointer dangles, so the checks below use only the owner and the counter. For the same
    // reason hide() must not touch the node once it has emitted.
    node->visibility_changed.connect(owner.get(), [&] {
        ++calls;
        owner->remove_child(node).reset();  // the emitting node is deleted inside its own signal
    });
    node->hide();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(owner->get_child_count(), 0);
}

TEST(Node3DTest, StaleHookReachesTheWholeNode3DSubtreeOnce)
{
    class Watcher : public Node3D
    {
    public:
        int stale = 0;

    protected:
        void _global_transform_dirty() override { ++stale; }
    };
    Node3D root;
    auto* a = root.create_child<Watcher>("A");
    auto* b = a->create_child<Watcher>("B");
    auto* top = a->create_child<Watcher>("Top");
    top->set_top_level(true);
    (void)b->global_transform();
    (void)top->global_transform();
    // The reads above leave the nodes clean, which matters because the hook runs when a clean node
    // turns stale. Resetting the counters drops any calls made while the tree was being built.
    a->stale = b->stale = top->stale = 0;
    root.set_position({1, 0, 0});
    EXPECT_EQ(a->stale, 1);
    EXPECT_EQ(b->stale, 1);
    EXPECT_EQ(top->stale, 0);      // top-level: the parent's move does not reach it
    root.set_position({2, 0, 0});  // still stale below: the walk stops at A
    EXPECT_EQ(b->stale, 1);
}

}  // namespace
}  // namespace engine
