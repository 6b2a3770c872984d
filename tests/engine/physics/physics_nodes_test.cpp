// Tests for the physics nodes in a tree: bodies following nodes, rigid and character bodies, areas, ragdolls.
#include "engine/physics/area.h"
#include "engine/physics/character_body.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/cone_joint.h"
#include "engine/physics/physics_space.h"
#include "engine/physics/ragdoll_bodies.h"
#include "engine/physics/rigid_body.h"

#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <limits>

namespace engine {
namespace {

// Adds the body to its parent first, then the shape, then sets the position, so shape and pose
// both reach a body that is already under its parent. The parent owns the body; the returned
// pointer is valid only until the body is removed and deleted. The position is local to the
// parent.
template <class Body>
Body* add_body(Node* parent, std::string_view name, const Vector3& pos, const PhysicsShape& shape)
{
    auto* body = static_cast<Body*>(parent->add_child(std::make_unique<Body>(name)));
    body->add_child(std::make_unique<CollisionShape>("Shape", shape));
    body->set_position(pos);
    return body;
}

// Casts a vertical ray from 10 above the point to 10 below it and returns the first hit, so with
// stacked shapes the highest one answers. A point at height 0 covers y from 10 down to -10.
RayHit cast_down(test::TreeHarness& h, const Vector3& at, uint32_t mask = ALL_LAYERS)
{
    RayQuery q;
    q.from = at + Vector3{0, 10, 0};
    q.to = at - Vector3{0, 10, 0};
    q.mask = mask;
    return PhysicsSpace::of(h.tree()).intersect_ray(q);
}

TEST(PhysicsNodesTest, StaticBodyUnderAMovingNodeFollowsItForRays)
{
    test::TreeHarness h;
    auto* hand = static_cast<Node3D*>(h.root()->add_child(std::make_unique<Node3D>("Hand")));
    auto* screen = add_body<StaticBody>(hand, "Screen", {0, 0, -0.2}, PhysicsShape::box({0.3, 0.02, 0.2}));
    hand->set_position({1, 1, 0});
    RayHit hit = cast_down(h, {1, 0, -0.2});
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(PhysicsSpace::collider_node(hit.collider_owner), screen);
    EXPECT_EQ(hit.collider_kind, BodyKind::STATIC);
    // The hand lifts the screen to y = 1, and half of its 0.02 thickness puts the top face at
    // 1.01.
    EXPECT_NEAR(hit.position.y, 1.01, 1e-3);

    // Moved and turned between physics steps: the very next ray sees the new pose.
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        const Vector3 pos{2.0 + frame, 1.5 + 0.1 * frame, 0.5};
        hand->set_position(pos);
        hand->set_rotation({0, 0.3 * frame, 0});
        // Read from the node rather than calculated, because the screen's offset of -0.2 along z
        // turns with the hand. Its height stays that of the hand, since the rotation is about the
        // y axis.
        const Vector3 screen_at = screen->global_position();
        // The first place of the screen must be empty at once; an outdated pose in the world would
        // still be hit here.
        EXPECT_FALSE(cast_down(h, {1, 0, -0.2}).hit);
        hit = cast_down(h, screen_at);
        ASSERT_TRUE(hit.hit);
        EXPECT_NEAR(hit.position.y, pos.y + 0.01, 1e-3);
        // Runs after the rays, so each round tests a move that no physics step has followed yet.
        h.step_frames(1);
    }
}

TEST(PhysicsNodesTest, LayersShapesAndTreeMembershipReachTheWorld)
{
    test::TreeHarness h;
    auto* wall = add_body<StaticBody>(h.root(), "Wall", {0, 0, 0}, PhysicsShape::box({2, 2, 2}));
    PhysicsWorld& w = PhysicsSpace::of(h.tree()).world();
    EXPECT_EQ(wall->collision_layer(), 1u);
    EXPECT_EQ(wall->collision_mask(), 1u);
    EXPECT_TRUE(cast_down(h, {}, 1).hit);
    wall->set_collision_layer_bit(9, true);
    wall->set_collision_layer_bit(0, false);
    // Bits count from zero: setting bit 9 and clearing bit 0 turns the mask 1 into 1 << 9 = 512.
    EXPECT_EQ(wall->collision_layer(), 512u);
    EXPECT_FALSE(cast_down(h, {}, 1).hit);
    EXPECT_TRUE(cast_down(h, {}, 512).hit);

    // A second shape at an offset; removing the first leaves only the second.
    auto* top = static_cast<CollisionShape*>(
        wall->add_child(std::make_unique<CollisionShape>("Top", PhysicsShape::sphere(0.5))));
    top->set_position({0, 3, 0});
    // Sphere centre at 3 plus radius 0.5 gives 3.5, above the wall's own top at 1, so the ray
    // meets the new shape first.
    EXPECT_NEAR(cast_down(h, {}, 512).position.y, 3.5, 1e-3);
    // Child 0 is the "Shape" that add_body created. The queued free is carried out during the
    // frame stepped next.
    wall->get_child(0)->queue_free();
    h.step_frames(1);
    top->set_disabled(true);
    // With "Top" disabled nothing may be left to hit, which also proves that the first shape went
    // away with its node.
    EXPECT_FALSE(cast_down(h, {}, 512).hit);
    top->set_disabled(false);
    top->set_shape(PhysicsShape::box({1, 1, 1}));
    // The replacement box has a half height of 0.5 at the same centre, so the expected height is
    // again 3.5.
    EXPECT_NEAR(cast_down(h, {}, 512).position.y, 3.5, 1e-3);

    const size_t before = w.object_count();
    // The returned pointer keeps the wall and its shapes alive outside the tree. The world must
    // forget the body all the same, and adding the wall back further down must bring it in again
    // with its layer 512.
    std::unique_ptr<Node> out = h.root()->remove_child(wall);
    EXPECT_EQ(w.object_count(), before - 1);
    EXPECT_FALSE(cast_down(h, {}, 512).hit);
    h.root()->add_child(std::move(out));
    EXPECT_TRUE(cast_down(h, {}, 512).hit);
}

TEST(PhysicsNodesTest, NonFiniteNodeInputNeverReachesTheWorld)
{
    // Created before anything that can log, so that the refusals caused by the calls below are
    // captured.
    test::LogCapture log;
    test::TreeHarness h;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto* wall = add_body<StaticBody>(h.root(), "Wall", {0, 0, 0}, PhysicsShape::box({2, 2, 2}));
    auto* ball = add_body<RigidBody>(h.root(), "Ball", {5, 0, 0}, PhysicsShape::sphere(0.5));
    auto* walker = add_body<CharacterBody>(h.root(), "Walker", {-5, 0, 0}, PhysicsShape::capsule(0.3, 1.8));
    ball->set_gravity_enabled(false);
    // Baseline: the wall is hit before any bad value is given, so the later hits and misses have a
    // meaning.
    EXPECT_TRUE(cast_down(h, {}).hit);
    wall->set_position({nan, 0, 0});
    EXPECT_TRUE(cast_down(h, {}).hit);  // the body stayed where it was
    ball->set_mass(nan);
    ball->set_linear_velocity({0, nan, 0});
    walker->velocity = {nan, 0, 0};
    // A velocity that is not finite makes the move report false, and the walker's own message is
    // expected in the log below.
    EXPECT_FALSE(walker->move_and_slide());
    static_cast<CollisionShape*>(wall->get_child(0))->set_shape(PhysicsShape::sphere(-1.0));
    EXPECT_FALSE(cast_down(h, {}).hit);  // the bad shape was refused, the old one dropped with it
    // Lets the simulation run after all the bad input, since a NaN that had slipped in would show
    // in the ball's pose only once it is integrated.
    h.step(0.5);
    // The refused mass leaves the old value in force, here the 1.0 the ball started with.
    EXPECT_EQ(ball->mass(), 1.0);
    EXPECT_TRUE(PhysicsSpace::of(h.tree()).world().pose(ball->physics_id()).origin.is_finite());
    EXPECT_TRUE(log.contains("PhysicsWorld: Ungültiger Wert (nicht endlich) abgewiesen"));
    EXPECT_TRUE(log.contains("RigidBody: Ungültiger Wert (nicht endlich) abgewiesen"));
    EXPECT_TRUE(log.contains("CharacterBody: Ungültiger Wert (nicht endlich) abgewiesen"));
    EXPECT_TRUE(log.contains("PhysicsWorld: Kugel braucht einen endlichen, positiven Radius"));
}

TEST(PhysicsNodesTest, RigidBodyNodeFallsAndComesToRest)
{
    test::TreeHarness h;
    add_body<StaticBody>(h.root(), "Floor", {0, -0.5, 0}, PhysicsShape::box({20, 1, 20}));
    auto* box = add_body<RigidBody>(h.root(), "Box", {0, 3, 0}, PhysicsShape::box({0.4, 0.4, 0.4}));
    // Tilted, so the box lands on an edge or corner and has to tip over before it can rest flat.
    box->set_rotation({0.3, 0.2, 0.1});
    box->set_friction(0.8);
    EXPECT_FALSE(box->is_sleeping());
    h.step(1.0);
    EXPECT_LT(box->global_position().y, 3.0);
    bool slept = false;
    // Waits for sleep for at most 480 frames and stops at the first frame that reports it.
    for (int i = 0; i < 8 * 60 && !slept; ++i)
    {
        h.step_frames(1);
        slept = box->is_sleeping();
    }
    EXPECT_TRUE(slept);
    // The floor's top is at -0.5 + 0.5 = 0, so a box of edge 0.4 lying flat has its centre at 0.2.
    EXPECT_NEAR(box->global_position().y, 0.2, 0.02);

    // Set transform teleports, freezing holds it in place.
    box->set_global_position({5, 2, 0});
    box->set_frozen(true);
    h.step(0.5);
    // The tolerance is far below what even one step of gravity would change, so the frozen body
    // must not move at all.
    EXPECT_NEAR(box->global_position().y, 2.0, 1e-9);
    box->set_frozen(false);
    box->apply_central_impulse({0, 0, -2});
    h.step_frames(2);
    // After sleeping and being frozen the body must react again. With a mass of 1 the impulse of
    // -2 gives about -2 along z, and the bound of -1 leaves room for damping.
    EXPECT_LT(box->linear_velocity().z, -1.0);
    EXPECT_LT(box->global_position().y, 2.0);
}

TEST(PhysicsNodesTest, WalkerStartingHalfInTheTerrainEndsStandingOnIt)
{
    test::TreeHarness h;
    std::vector<Vector3> faces;
    // Lays out 16 by 16 unit cells at height 0, from -8 to 8 on both axes, with two triangles per
    // cell.
    for (int iz = -8; iz < 8; ++iz)
    {
        for (int ix = -8; ix < 8; ++ix)
        {
            const Vector3 a{double(ix), 0, double(iz)};
            const Vector3 b{ix + 1.0, 0, double(iz)};
            const Vector3 c{double(ix), 0, iz + 1.0};
            const Vector3 d{ix + 1.0, 0, iz + 1.0};
            // Both triangles share the diagonal from b to c and list their corners so that the
            // normal by the right-hand rule points up: (c - a) x (b - a) is +y.
            faces.insert(faces.end(), {a, c, b, b, c, d});
        }
    }
    add_body<StaticBody>(h.root(), "TerrainBody", {}, PhysicsShape::triangle_mesh(faces, false));
    // A capsule 1.8 high stands on the ground with its centre at 0.9. Starting at 0.3 puts its
    // lower end at -0.6, well below the surface.
    auto* walker =
        add_body<CharacterBody>(h.root(), "Walker", {0.4, 0.3, 0.4}, PhysicsShape::capsule(0.35, 1.8));
    // Drives the walker from inside the tree: gravity is added to the velocity only while it has
    // no floor, then it moves once per physics tick. The pointer is not checked, so body has to be
    // set before physics processing is switched on.
    struct Gravity : Node
    {
        CharacterBody* body = nullptr;
        void _physics_process(double delta) override
        {
            // Answers for the previous move_and_slide, so gravity is decided one tick behind the
            // movement.
            if (!body->is_on_floor())
            {
                body->velocity.y -= 9.8 * delta;
            }
            body->move_and_slide();
        }
    };
    auto* driver = static_cast<Gravity*>(h.root()->add_child(std::make_unique<Gravity>()));
    driver->body = walker;
    driver->set_physics_process(true);
    h.step(1.0);
    EXPECT_TRUE(walker->is_on_floor());
    EXPECT_NEAR(walker->global_position().y, 0.9, 0.02);
    // The way out of the ground has to be straight up; x may hardly change.
    EXPECT_NEAR(walker->global_position().x, 0.4, 0.05);

    // Walking stays on the terrain, and the floor is the one met.
    walker->velocity = {2, walker->velocity.y, 0};
    h.step(1.0);
    EXPECT_TRUE(walker->is_on_floor());
    // A speed of 2 for one second leads from 0.4 to 2.4. The path crosses the cell borders at x =
    // 1 and x = 2, where catching on an inner triangle edge would leave the walker short.
    EXPECT_NEAR(walker->global_position().x, 2.4, 0.1);
    EXPECT_NEAR(walker->global_position().y, 0.9, 0.02);
}

// --- Areas and the callback seam ---

struct AreaCase
{
    const char* name;
    // Deletes the area from within its own signal, on the first body that enters.
    bool free_area;
    // Deletes the body that has just been reported, each time one enters.
    bool free_body;
    // Deletes "Second" while "Ball" is being reported, before its own entry is delivered.
    bool free_second;
};

const AreaCase AREA_CASES[] = {
    {"free_nothing", false, false, false},
    {"free_area", true, false, false},
    {"free_body", false, true, false},
    {"free_other_body", false, false, true},
};

TEST(PhysicsNodesTest, AreaSignalsSurviveFreesFromInsideTheHandler)
{
    for (const AreaCase& c : AREA_CASES)
    {
        SCOPED_TRACE(c.name);
        test::TreeHarness h;
        auto* area = add_body<Area>(h.root(), "Zone", {0, 0, 0}, PhysicsShape::box({4, 4, 4}));
        auto* ball = add_body<RigidBody>(h.root(), "Ball", {0, 3, 0}, PhysicsShape::sphere(0.3));
        // The same height and size as "Ball" make both reach the zone's top at y = 2 together. At
        // 0.8 apart, with radii of 0.3, they do not touch.
        auto* second = add_body<RigidBody>(h.root(), "Second", {0.8, 3, 0}, PhysicsShape::sphere(0.3));
        std::vector<std::string> seen;
        NodeRef area_ref(area);
        area->body_entered.connect(area, [&](Node* other) {
            seen.push_back(other->name());
            if (c.free_body && other->parent() != nullptr)
            {
                std::unique_ptr<Node> gone = other->parent()->remove_child(other);
            }
            // In the free_body case other is already deleted at this point. At most one flag is
            // set per case, so the test of c.free_second ends the condition before other is read.
            if (c.free_second && other->name() == "Ball" && second->parent() != nullptr)
            {
                std::unique_ptr<Node> gone = h.root()->remove_child(second);
            }
            if (c.free_area && area_ref)
            {
                // Deleted at once, the worst case for the space's delivery loop. This closure dies with the
                // area's signal, so nothing of it is touched afterwards.
                std::unique_ptr<Node> gone = h.root()->remove_child(area_ref.get());
            }
        });
        h.step(0.5);
        if (c.free_area)
        {
            // One entry only: the area died while handling the first, so the second must not be
            // delivered to it.
            EXPECT_EQ(seen.size(), 1u);
            EXPECT_FALSE(area_ref);
        }
        else if (c.free_second)
        {
            // The entry of the deleted body has to be dropped and not delivered with a dangling
            // pointer.
            EXPECT_EQ(seen, (std::vector<std::string>{"Ball"}));
        }
        else
        {
            // Freeing the reported body must not swallow the entry of the other one, so both cases
            // here count two.
            EXPECT_EQ(seen.size(), 2u);
        }
        (void)ball;
        // Keeps stepping after the frees, so anything still held for a deleted node would be used
        // again.
        h.step(0.5);
    }
}

/// A falling body whose transform hook deletes a node at once while the space writes the simulated pose back.
class SelfFreeingBody : public RigidBody
{
public:
    explicit SelfFreeingBody(std::string_view name)
        : RigidBody(name)
    {
    }
    Node* victim = nullptr;  ///< deleted from the hook once armed (this body, its parent)
    bool armed = false;

protected:
    void _global_transform_dirty() override
    {
        RigidBody::_global_transform_dirty();
        if (armed && victim != nullptr)
        {
            // Disarmed before the delete, because this object may not exist afterwards, and a
            // repeated call of the hook in the meantime finds nothing to do.
            armed = false;
            // The removed node is destroyed when gone leaves this block. If the victim is this
            // body or its parent, this object goes with it, so no member may be used after this
            // line.
            std::unique_ptr<Node> gone = victim->parent()->remove_child(victim);
        }
    }
};

/// A child of a body that deletes the body from its own hook.
class BodyFreeingChild : public Node3D
{
public:
    BodyFreeingChild()
        : Node3D("Child")
    {
    }
    bool armed = false;

protected:
    void _global_transform_dirty() override
    {
        if (armed)
        {
            armed = false;
            // Kept in a local because the body owns this child: deleting the body ends this object
            // as well, and nothing may follow.
            Node* body = parent();
            std::unique_ptr<Node> gone = body->parent()->remove_child(body);
        }
    }
};

TEST(PhysicsNodesTest, TransformHooksMayFreeTheSimulatedBodyOrItsParent)
{
    for (const char* victim : {"body", "parent", "child frees body"})
    {
        SCOPED_TRACE(victim);
        test::TreeHarness h;
        auto* holder = h.root()->create_child<Node3D>("Holder");
        auto* body = add_body<SelfFreeingBody>(holder, "Body", {0, 3, 0}, PhysicsShape::sphere(0.3));
        auto* child = static_cast<BodyFreeingChild*>(body->add_child(std::make_unique<BodyFreeingChild>()));
        auto* other = add_body<RigidBody>(holder, "Other", {2, 3, 0}, PhysicsShape::sphere(0.3));
        auto* witness = add_body<RigidBody>(h.root(), "Witness", {-2, 3, 0}, PhysicsShape::sphere(0.3));
        h.step_frames(1);
        // References that turn false when their node is deleted; the raw pointers cannot be asked
        // about that after the frees.
        NodeRef body_ref(body);
        NodeRef holder_ref(holder);
        if (std::string_view(victim) == "child frees body")
        {
            // Only a child whose world transform was read goes stale again, and so hears of the move.
            (void)child->global_transform();
            child->armed = true;
        }
        else
        {
            body->victim = std::string_view(victim) == "body" ? static_cast<Node*>(body) : holder;
            body->armed = true;
        }
        // The hook fires as the pose is written back during these frames. The witness is checked
        // afterwards to show that the remaining bodies were still served.
        h.step_frames(2);
        EXPECT_FALSE(body_ref);
        // The holder goes only in the "parent" case; in the other two just the body is removed
        // from it.
        EXPECT_EQ(static_cast<bool>(holder_ref), std::string_view(victim) != "parent");
        if (holder_ref)
        {
            // "Other" is a child of the holder, so its pointer may be used only while the holder
            // lives. It must have fallen although its sibling was deleted.
            EXPECT_LT(other->global_position().y, 3.0);
        }
        EXPECT_LT(witness->global_position().y, 3.0);
        h.step(0.5);
    }
}

TEST(PhysicsNodesTest, AreaReportsOverlappingBodiesAndExits)
{
    test::TreeHarness h;
    auto* area = add_body<Area>(h.root(), "Zone", {0, 0, 0}, PhysicsShape::box({2, 2, 2}));
    auto* ball = add_body<RigidBody>(h.root(), "Ball", {0, 0, 0}, PhysicsShape::sphere(0.3));
    // Without gravity the ball stays at the centre of the zone, so it can leave only through the
    // teleport below.
    ball->set_gravity_enabled(false);
    int exits = 0;
    area->body_exited.connect(area, [&](Node* other) {
        EXPECT_EQ(other, ball);
        ++exits;
    });
    h.step_frames(1);
    EXPECT_EQ(area->get_overlapping_bodies(), (std::vector<Node*>{ball}));
    ball->set_global_position({10, 0, 0});
    h.step_frames(1);
    EXPECT_TRUE(area->get_overlapping_bodies().empty());
    // Exactly one exit for one departure, and the overlap list is already empty by then.
    EXPECT_EQ(exits, 1);
}

// --- Ragdolls ---

TEST(PhysicsNodesTest, RagdollIsBuiltStillStartsAsAGroupKeepsItsChainAndIsFreed)
{
    test::TreeHarness h;
    PhysicsWorld& w = PhysicsSpace::of(h.tree()).world();
    auto* floor = add_body<StaticBody>(h.root(), "Floor", {0, -0.1, 0}, PhysicsShape::box({40, 0.2, 40}));
    floor->set_collision_layer(64);
    // Layers are bit masks: the floor is on 64 and looks for 16, while the bones are on 16 and
    // look for 65 = 64 + 1. Bones and floor therefore meet, but 16 & 65 is 0, so the bones do not
    // collide with each other.
    floor->set_collision_mask(16);
    auto* ragdoll = static_cast<RagdollBodies*>(h.root()->add_child(std::make_unique<RagdollBodies>("Sim")));
    const char* names[] = {"pelvis", "spine", "neck", "Head", "thigh", "calf"};
    // Names the parent of the bone at the same index; the empty name marks the root. Every parent
    // appears in the list before its children.
    const char* parents[] = {"", "pelvis", "spine", "neck", "pelvis", "thigh"};
    const Vector3 poses[] = {{0, 1.0, 0}, {0, 1.3, 0},    {0, 1.55, 0},
                             {0, 1.7, 0}, {0.1, 0.75, 0}, {0.1, 0.35, 0}};
    for (int i = 0; i < 6; ++i)
    {
        RagdollBone bone;
        bone.name = names[i];
        bone.pose = {Basis::IDENTITY, poses[i]};
        bone.shape = PhysicsShape::capsule(0.07, 0.25);
        bone.parent = parents[i];
        bone.layer = 16;
        bone.mask = 65;
        bone.linear_damping = 0.6;
        bone.angular_damping = 1.2;
        ASSERT_NE(ragdoll->add_bone(bone), nullptr);
    }
    EXPECT_EQ(ragdoll->bones().size(), 6u);
    // Five joints for six bones, because the pelvis has no parent to be joined to.
    EXPECT_EQ(w.joint_count(), 5u);
    // Distance between a bone and its parent in the starting pose, for example 1.3 - 1.0 = 0.3 for
    // the spine. Valid only from index 1: the root's empty parent name is not found, and the
    // lookup would then index past the end of poses.
    auto rest = [&](int i) {
        return (poses[i] -
                poses[std::find(std::begin(names), std::end(names), std::string(parents[i])) - names])
            .length();
    };
    h.step(0.5);
    // Compared exactly: until start_simulation is called the bones may not move at all, even with
    // time passing.
    EXPECT_EQ(ragdoll->bone("Head")->global_position(), poses[3]);  // built still

    ragdoll->start_simulation();
    ragdoll->bone("spine")->apply_central_impulse({0, 0, -3});
    ragdoll->bone("Head")->apply_impulse({2, 0, 0}, {0, 0.12, 0});
    double worst = 0.0;
    for (int step = 0; step < 240; ++step)
    {
        h.step_frames(1);
        for (int i = 1; i < 6; ++i)
        {
            const int p = static_cast<int>(
                std::find(std::begin(names), std::end(names), std::string(parents[i])) - names);
            const double d =
                (ragdoll->bone(names[i])->global_position() - ragdoll->bone(names[p])->global_position())
                    .length();
            // Keeps the largest stretch of any joint over all 240 frames, as a multiple of its
            // starting length, so a joint that tears briefly and recovers is still noticed.
            worst = std::max(worst, d / rest(i));
        }
    }
    EXPECT_LT(worst, 1.5);
    EXPECT_LT(ragdoll->bone("Head")->global_position().y, 1.0);  // it fell

    ragdoll->stop_simulation();
    const Vector3 stopped = ragdoll->bone("Head")->global_position();
    h.step(0.5);
    // Stopping freezes the pose reached, not the one it was built in, and again without any drift.
    EXPECT_EQ(ragdoll->bone("Head")->global_position(), stopped);

    ragdoll->queue_free();
    h.step_frames(1);
    // Only the floor is left, so freeing the ragdoll took its six bodies, and with the next check
    // its five joints, out of the world.
    EXPECT_EQ(w.object_count(), 1u);
    EXPECT_EQ(w.joint_count(), 0u);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(PhysicsNodesTest, OneOffsetConvexShapeKeepsContinuousCollision)
{
    // A thin box falling fast onto a 2 cm slab: with continuous collision it stays on top, also when its
    // one shape sits off the body's origin (as a weapon's box sits at its mesh centre).
    for (const Vector3 offset : {Vector3{0, 0, 0}, Vector3{0.1, 0.03, -0.2}})
    {
        SCOPED_TRACE(offset.z != 0.0 ? "offset shape" : "centred shape");
        test::TreeHarness h;
        add_body<StaticBody>(h.root(), "Slab", {0, -0.01, 0}, PhysicsShape::box({4, 0.02, 4}));
        auto* body = static_cast<RigidBody*>(h.root()->add_child(std::make_unique<RigidBody>("Box")));
        auto* shape = static_cast<CollisionShape*>(
            body->add_child(std::make_unique<CollisionShape>("Shape", PhysicsShape::box({0.3, 0.05, 0.1}))));
        shape->set_position(offset);
        // Subtracting the offset puts the shape's centre at (0, 0.6, 0) in both cases. For the
        // offset (0.1, 0.03, -0.2) the body itself sits at (-0.1, 0.57, 0.2).
        body->set_position(Vector3{0, 0.6, 0} - offset);
        body->set_continuous_collision(true);
        h.step_frames(1);
        // At 60 steps a second a speed of 9 covers 0.15 per step, more than the box and the slab
        // are thick together, so checking only the end positions could miss the slab.
        body->set_linear_velocity({0, -9, 0});
        h.step(1.5);
        const Vector3 centre = shape->global_position();
        EXPECT_GT(centre.y, 0.0) << "the box's centre stays above the slab";
        // The slab's top is at 0 and the box is 0.05 high, so it rests with its centre at 0.025.
        EXPECT_NEAR(centre.y, 0.025, 0.02);
        EXPECT_NEAR(centre.x, 0.0, 0.05);
        EXPECT_NEAR(centre.z, 0.0, 0.05);
    }
}

TEST(PhysicsNodesTest, AnOffsetShapeFallsAsItsOwnBody)
{
    // The node follows the simulated body with the shape's offset kept.
    test::TreeHarness h;
    add_body<StaticBody>(h.root(), "Floor", {0, -0.5, 0}, PhysicsShape::box({20, 1, 20}));
    auto* body = static_cast<RigidBody*>(h.root()->add_child(std::make_unique<RigidBody>("Box")));
    auto* shape = static_cast<CollisionShape*>(
        body->add_child(std::make_unique<CollisionShape>("Shape", PhysicsShape::box({0.4, 0.4, 0.4}))));
    shape->set_position({0.5, 0.0, 0.0});
    body->set_position({0, 2, 0});
    h.step(3.0);
    EXPECT_NEAR(shape->global_position().y, 0.2, 0.02);
    // A distance instead of separate axes, so the check holds however the body has turned in
    // falling.
    EXPECT_NEAR((shape->global_position() - body->global_position()).length(), 0.5, 1e-6);
    body->set_global_position({3, 1, 0});
    h.step_frames(1);
    // Node at 3 plus the shape's offset of 0.5 gives 3.5. Only x is compared, since gravity
    // already acts during the frame that follows the teleport.
    EXPECT_NEAR(shape->global_position().x, 3.5, 0.01) << "a teleport places the node, the shape follows";
}

}  // namespace
}  // namespace engine
