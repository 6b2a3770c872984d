// Tests for the physics world: layers and masks, rays on fixtures, rigid bodies, characters, joints, areas.
#include "engine/physics/physics_world.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine {
namespace {

// Builds small physics scenes and checks what PhysicsWorld reports for them. A scene grows in a
// fixed order: create_object yields an id, add_shape gives that id its geometry, and layers, masks
// or rigid parameters are then set through the same id. After that a test either advances time
// with step and reads poses, velocities and area events, or asks directly through rays, shape
// queries and move_and_slide, which work without a step. Worlds are not shared between tests: they
// are local to a test or a loop pass, or belong to a fixture that gtest constructs anew. Expected
// numbers follow from the geometry with +Y up, so moving a body means recomputing them.
constexpr double STEP_S = 1.0 / 60.0;
constexpr double PI = 3.14159265358979323846;

Transform3D at(const Vector3& p)
{
    return {Basis::IDENTITY, p};
}

// The size is the full edge length, not the half extent: size.y = 1 at pos.y = -0.5 puts the top
// face at y = 0, which is how the floors here are placed. The box becomes shape 0 of the new
// object.
PhysicsObjectId add_box(PhysicsWorld& w, BodyKind kind, const Vector3& pos, const Vector3& size,
                        const Basis& basis = Basis::IDENTITY)
{
    const PhysicsObjectId id = w.create_object(kind, {basis, pos});
    w.add_shape(id, PhysicsShape::box(size));
    return id;
}

/// A square grid of `cells` × `cells` quads of `cell_m`, centred on the origin at height h(x, z), triangles
/// wound to face up.
std::vector<Vector3> grid_faces(int cells, double cell_m, double (*h)(double, double))
{
    std::vector<Vector3> faces;
    // Shifts the grid so it is centred: 8 cells of 1 m run from -4 to 4. An even cell count puts a
    // vertex exactly on the origin, where six triangles meet. Vertices are repeated for each
    // triangle, so 8 × 8 cells yield 64 × 6 = 384 entries.
    const double half = cells * cell_m * 0.5;
    for (int iz = 0; iz < cells; ++iz)
    {
        for (int ix = 0; ix < cells; ++ix)
        {
            const double x0 = ix * cell_m - half;
            const double z0 = iz * cell_m - half;
            const double x1 = x0 + cell_m;
            const double z1 = z0 + cell_m;
            const Vector3 a{x0, h(x0, z0), z0};
            const Vector3 b{x1, h(x1, z0), z0};
            const Vector3 c{x0, h(x0, z1), z1};
            const Vector3 d{x1, h(x1, z1), z1};
            // Counter-clockwise seen from above (+Y): a, c, b and b, c, d.
            faces.insert(faces.end(), {a, c, b, b, c, d});
        }
    }
    return faces;
}

double flat(double, double)
{
    return 0.0;
}

// A plane tilted by about 6.4°, so the flat triangles of grid_faces match it between the vertices
// as well. That lets tests compare a resting height with gentle(x, z) at an arbitrary point on the
// grid.
double gentle(double x, double z)
{
    return 0.1 * x + 0.05 * z;
}

// --- Layers and masks ---

struct MeetCase
{
    const char* name;
    uint32_t layer_a;
    uint32_t mask_a;
    uint32_t layer_b;
    uint32_t mask_b;
    bool meet;
};

// Side a becomes the ball and side b the floor. A pair meets if (mask_a & layer_b) or (mask_b &
// layer_a) is non-zero. In bone_on_floor, mask 65 = 64 + 1 holds the floor's layer 64; between two
// bones 65 & 16 is 0, so they pass through each other. Layer 513 = 512 + 1 still matches mask 1
// through its lowest bit. The top_bit row needs unsigned 32-bit values to keep bit 31 intact.
const MeetCase MEET_CASES[] = {
    {"defaults", 1, 1, 1, 1, true},
    {"only_a_sees_b", 2, 4, 4, 0, true},
    {"only_b_sees_a", 2, 0, 4, 2, true},
    {"nobody_looks", 2, 0, 4, 0, false},
    {"masks_miss_layers", 2, 8, 4, 1, false},
    {"match_world_and_walker", 1, 1, 513, 1, true},
    {"ragdoll_bones_ignore_each_other", 16, 65, 16, 65, false},
    {"bone_on_floor", 16, 65, 64, 16, true},
    {"top_bit", 0x80000000u, 0, 1, 0x80000000u, true},
};

TEST(PhysicsWorldTest, TwoObjectsMeetWhenEitherMaskHoldsTheOthersLayer)
{
    for (const MeetCase& c : MEET_CASES)
    {
        SCOPED_TRACE(c.name);
        PhysicsWorld w;
        const PhysicsObjectId floor = add_box(w, BodyKind::STATIC, {0, -0.5, 0}, {10, 1, 10});
        const PhysicsObjectId ball = w.create_object(BodyKind::RIGID, at({0, 1, 0}));
        w.add_shape(ball, PhysicsShape::sphere(0.25));
        // Layers and masks change after both shapes exist, so the new values have to reach bodies
        // that are already built.
        w.set_layer(ball, c.layer_a);
        w.set_mask(ball, c.mask_a);
        w.set_layer(floor, c.layer_b);
        w.set_mask(floor, c.mask_b);
        // The filter rule is checked twice, once as the direct answer of can_meet and once through
        // the simulation below, so the two cannot drift apart unnoticed.
        EXPECT_EQ(w.can_meet(ball, floor), c.meet);
        // 90 steps are 1.5 s. The ball's underside starts 0.75 m above the floor and needs about
        // 0.4 s to land; a ball that passes through falls some 11 m in that time, far below the
        // -1.0 limit.
        for (int i = 0; i < 90; ++i)
        {
            w.step(STEP_S);
        }
        const double y = w.pose(ball).origin.y;
        if (c.meet)
        {
            EXPECT_NEAR(y, 0.25, 0.03);
        }
        else
        {
            EXPECT_LT(y, -1.0);
        }
    }
}

TEST(PhysicsWorldTest, NewObjectsStartOnLayerOneWithMaskOne)
{
    PhysicsWorld w;
    for (BodyKind kind : {BodyKind::STATIC, BodyKind::RIGID, BodyKind::CHARACTER, BodyKind::AREA})
    {
        const PhysicsObjectId id = w.create_object(kind, Transform3D::IDENTITY);
        EXPECT_EQ(w.layer(id), 1u);
        EXPECT_EQ(w.mask(id), 1u);
    }
}

// --- Rays on fixtures ---

struct RayCase
{
    const char* name;
    Vector3 from;
    Vector3 to;
    uint32_t mask;
    // When false, the expected position, normal and collider are placeholders: the test moves on
    // to the next row before reading them.
    bool hit;
    Vector3 position;
    Vector3 normal;
    const char* collider;  ///< "floor", "slope", "wall", "terrain"
};

// std::sin and std::cos run at start-up, and constants in one file are initialised in the order
// they are written. These two must therefore stay above RAY_CASES, which uses them.
const double S30 = std::sin(PI / 6.0);
const double C30 = std::cos(PI / 6.0);

// The wall is 0.5 thick around z = -5, so its front face is at z = -4.75. The side ray goes from
// (3, 1, -2) by (-4, 0, -4) and reaches that plane after 2.75 / 4 of its way, at x = 3 - 2.75 =
// 0.25. On the slope the half thickness 0.5 is measured along the leaning normal, so straight
// above the centre the surface lies at 0.5 / cos 30° ≈ 0.577. The terrain rays strike the centre
// vertex, where several triangles meet.
const RayCase RAY_CASES[] = {
    {"floor_from_above", {0, 5, 0}, {0, -5, 0}, 1, true, {0, 0, 0}, {0, 1, 0}, "floor"},
    {"floor_masked_out", {0, 5, 0}, {0, -5, 0}, 2, false, {}, {}, ""},
    {"floor_too_short", {0, 5, 0}, {0, 1, 0}, 1, false, {}, {}, ""},
    {"wall_head_on", {0, 1, 0}, {0, 1, -10}, 1, true, {0, 1, -4.75}, {0, 0, 1}, "wall"},
    {"wall_from_the_side", {3, 1, -2}, {-1, 1, -6}, 1, true, {0.25, 1, -4.75}, {0, 0, 1}, "wall"},
    // The slope's top face leans 30° about X, so its normal is (0, cos 30°, sin 30°).
    {"slope_from_above", {20, 5, 0}, {20, -5, 0}, 1, true, {20, 0.5 / C30, 0}, {0, C30, S30}, "slope"},
    {"terrain_from_above", {-20, 5, 20}, {-20, -5, 20}, 4, true, {-20, 0, 20}, {0, 1, 0}, "terrain"},
    // One-sided: from below the ray passes the terrain's back and reaches nothing.
    {"terrain_from_below", {-20, -5, 20}, {-20, 5, 20}, 4, false, {}, {}, ""},
    {"terrain_slanted", {-18, 2, 22}, {-22, -2, 18}, 4, true, {-20, 0, 20}, {0, 1, 0}, "terrain"},
};

class RayFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The slope and the terrain stand 20 m to either side of the floor, so a vertical ray in
        // the table passes only one body. Tests derived from this fixture rely on these positions
        // for their expected numbers.
        floor = add_box(w, BodyKind::STATIC, {0, -0.5, 0}, {10, 1, 10});
        wall = add_box(w, BodyKind::STATIC, {0, 2, -5}, {4, 4, 0.5});
        slope =
            add_box(w, BodyKind::STATIC, {20, 0, 0}, {6, 1, 6}, Basis::from_axis_angle({1, 0, 0}, PI / 6.0));
        terrain = w.create_object(BodyKind::STATIC, at({-20, 0, 20}));
        w.add_shape(terrain, PhysicsShape::triangle_mesh(grid_faces(8, 1.0, flat), false));
        // Layer 4 hides the terrain from rays with mask 1, and mask 4 in turn sees nothing but the
        // terrain.
        w.set_layer(terrain, 4);
    }

    // Maps the table's text to the ids that SetUp created, which are not known when the table is
    // initialised. Whatever is not one of the three names tested falls through to the terrain.
    PhysicsObjectId named(const std::string& n) const
    {
        if (n == "floor")
        {
            return floor;
        }
        if (n == "wall")
        {
            return wall;
        }
        if (n == "slope")
        {
            return slope;
        }
        return terrain;
    }

    PhysicsWorld w;
    PhysicsObjectId floor = 0;
    PhysicsObjectId wall = 0;
    PhysicsObjectId slope = 0;
    PhysicsObjectId terrain = 0;
};

TEST_F(RayFixture, RaysReportPositionNormalColliderAndKind)
{
    for (const RayCase& c : RAY_CASES)
    {
        SCOPED_TRACE(c.name);
        RayQuery q;
        q.from = c.from;
        q.to = c.to;
        q.mask = c.mask;
        const RayHit hit = w.intersect_ray(q);
        // ASSERT rather than EXPECT: with the wrong hit state the comparisons below would say
        // nothing. It ends the whole test, so later rows are not run after such a failure.
        ASSERT_EQ(hit.hit, c.hit);
        if (!c.hit)
        {
            continue;
        }
        EXPECT_TRUE(hit.position.is_equal_approx(c.position) || (hit.position - c.position).length() < 1e-3)
            << hit.position.x << " " << hit.position.y << " " << hit.position.z;
        EXPECT_LT((hit.normal - c.normal).length(), 1e-3);
        EXPECT_EQ(hit.collider, named(c.collider));
        EXPECT_EQ(hit.collider_kind, BodyKind::STATIC);
        // Each body of the fixture has a single shape, so the index of the struck shape can only
        // be 0.
        EXPECT_EQ(hit.shape, 0);
    }
}

// The area spans y = 1 to 3, above the floor on the same ray. Once areas count, its top at y = 3
// is struck before the floor at y = 0; the steps after that take the candidates away one by one.
TEST_F(RayFixture, ExclusionsAndAreasFilterRays)
{
    const PhysicsObjectId area = add_box(w, BodyKind::AREA, {0, 2, 0}, {2, 2, 2});
    RayQuery q;
    q.from = {0, 5, 0};
    q.to = {0, -5, 0};
    EXPECT_EQ(w.intersect_ray(q).collider, floor);  // areas are not hit by default
    q.collide_with_areas = true;
    const RayHit a = w.intersect_ray(q);
    EXPECT_EQ(a.collider, area);
    EXPECT_EQ(a.collider_kind, BodyKind::AREA);
    EXPECT_NEAR(a.position.y, 3.0, 1e-3);
    // With bodies switched off only the area could be struck, and it is excluded, so nothing
    // remains. Switching bodies back on needs the floor in the list as well to get the same empty
    // result.
    q.collide_with_bodies = false;
    q.exclude = {area};
    EXPECT_FALSE(w.intersect_ray(q).hit);
    q.collide_with_bodies = true;
    q.exclude = {area, floor};
    EXPECT_FALSE(w.intersect_ray(q).hit);
}

TEST(PhysicsWorldTest, TwoSidedMeshStopsRaysFromBothSides)
{
    PhysicsWorld w;
    const PhysicsObjectId mesh = w.create_object(BodyKind::STATIC, Transform3D::IDENTITY);
    w.add_shape(mesh, PhysicsShape::triangle_mesh(grid_faces(4, 1.0, flat), true));
    RayQuery q;
    // The point (0.3, 0.3) lies inside one triangle, away from the grid lines and the diagonal x +
    // z = 1, so the normal cannot come from an edge.
    q.from = {0.3, -2, 0.3};
    q.to = {0.3, 2, 0.3};
    const RayHit below = w.intersect_ray(q);
    ASSERT_TRUE(below.hit);
    // On a two-sided mesh the normal faces the side the ray came from: down for the ray from
    // below, up once the ends are swapped.
    EXPECT_LT((below.normal - Vector3{0, -1, 0}).length(), 1e-6);
    std::swap(q.from, q.to);
    const RayHit above = w.intersect_ray(q);
    ASSERT_TRUE(above.hit);
    EXPECT_LT((above.normal - Vector3{0, 1, 0}).length(), 1e-6);
}

TEST(PhysicsWorldTest, RigidBodiesMeetOneSidedTerrainFromAboveOnly)
{
    PhysicsWorld w;
    const PhysicsObjectId terrain = w.create_object(BodyKind::STATIC, Transform3D::IDENTITY);
    w.add_shape(terrain, PhysicsShape::triangle_mesh(grid_faces(16, 1.0, gentle), false));
    const PhysicsObjectId dropped = add_box(w, BodyKind::RIGID, {0.5, 2, 0.5}, {0.4, 0.4, 0.4});
    const PhysicsObjectId rising = w.create_object(BodyKind::RIGID, at({3.5, -2, 3.5}));
    w.add_shape(rising, PhysicsShape::sphere(0.2));
    RigidParams p;
    // Without gravity the sphere keeps climbing. Undamped it would cover 9 m in the 3 s of
    // simulation, from y = -2 to 7, while the surface at its place is only 0.525 high; the limit
    // of 3 leaves room for some loss of speed.
    p.gravity_scale = 0.0;
    w.set_rigid_params(rising, p);
    w.set_linear_velocity(rising, {0, 3, 0});
    for (int i = 0; i < 180; ++i)
    {
        w.step(STEP_S);
    }
    const Vector3 rest = w.pose(dropped).origin;
    // 0.2 is half the box's edge. Resting flat on the slope, the centre is 0.2 / cos 6.4° ≈ 0.201
    // above the ground measured vertically, which the tolerance absorbs.
    EXPECT_NEAR(rest.y, gentle(rest.x, rest.z) + 0.2, 0.05);
    EXPECT_GT(w.pose(rising).origin.y, 3.0);  // came up through the back and flew on
}

TEST(PhysicsWorldTest, StaticBodyFollowsItsPoseForTheNextRay)
{
    PhysicsWorld w;
    const PhysicsObjectId screen = add_box(w, BodyKind::STATIC, {0, 1, -1}, {0.3, 0.2, 0.01});
    RayQuery q;
    q.from = {2, 1, 0};
    q.to = {2, 1, -5};
    EXPECT_FALSE(w.intersect_ray(q).hit);
    // No step runs between the new pose and the next ray, so set_pose has to update what queries
    // see at once. The screen is 0.3 wide and missed the ray at x = 2 before; its front face is
    // now at -1 + 0.005 = -0.995.
    w.set_pose(screen, at({2, 1, -1}));
    const RayHit hit = w.intersect_ray(q);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.collider, screen);
    EXPECT_NEAR(hit.position.z, -0.995, 1e-3);
}

// --- Shapes ---

TEST(PhysicsWorldTest, ShapesHaveFullSizesAlongLocalY)
{
    struct ShapeCase
    {
        const char* name;
        PhysicsShape shape;
        double top;   ///< highest point above the centre (along local Y)
        double side;  ///< reach along X
    };
    // The capsule's height includes both caps, so 1.8 reaches 0.9 above the centre. The hull's
    // points count from the body's origin, not from the middle of the hull: its tip is 2.0 up. Its
    // base is a triangle whose edge from (1, -1) to (0, 1) in x and z crosses z = 0 at x = 0.5,
    // where the side ray strikes.
    const ShapeCase cases[] = {
        {"box", PhysicsShape::box({2, 1, 4}), 0.5, 1.0},
        {"sphere", PhysicsShape::sphere(0.4), 0.4, 0.4},
        {"capsule_total_height", PhysicsShape::capsule(0.35, 1.8), 0.9, 0.35},
        {"cylinder", PhysicsShape::cylinder(0.5, 3.0), 1.5, 0.5},
        {"hull", PhysicsShape::convex_hull({{-1, 0, -1}, {1, 0, -1}, {0, 0, 1}, {0, 2, 0}}), 2.0, 0.5},
    };
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsWorld w;
        const PhysicsObjectId id = w.create_object(BodyKind::STATIC, at({0, 10, 0}));
        // add_shape returns the index of the new shape, 0 for the first one, and -1 on refusal, so
        // this also proves that the shape was accepted.
        ASSERT_EQ(w.add_shape(id, c.shape), 0);
        RayQuery down;
        down.from = {0, 20, 0};
        down.to = {0, 0, 0};
        // Rays against curved shapes are iterative: a few millimetres are the library's precision.
        EXPECT_NEAR(w.intersect_ray(down).position.y, 10 + c.top, 3e-3);
        RayQuery side;
        side.from = {5, 10, 0};
        side.to = {-5, 10, 0};
        EXPECT_NEAR(w.intersect_ray(side).position.x, c.side, 3e-3);
    }
}

TEST(PhysicsWorldTest, ShapeOffsetsMoveShapesWithinTheBody)
{
    PhysicsWorld w;
    const PhysicsObjectId id = w.create_object(BodyKind::STATIC, at({1, 0, 0}));
    w.add_shape(id, PhysicsShape::box({1, 1, 1}));
    // The offset is relative to the body, which stands at x = 1, so the sphere's centre is at (1,
    // 3, 0) in the world and its top at 3.5. The ray below ends at y = 2, well above the box, so a
    // hit must belong to the second shape.
    const int second = w.add_shape(id, PhysicsShape::sphere(0.5), at({0, 3, 0}));
    EXPECT_EQ(second, 1);
    RayQuery q;
    q.from = {1, 10, 0};
    q.to = {1, 2.0, 0};
    const RayHit hit = w.intersect_ray(q);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.position.y, 3.5, 1e-3);
    EXPECT_EQ(hit.shape, 1);
}

TEST(PhysicsWorldTest, BadShapesAreRefusedWithAWarning)
{
    // The capture must exist before the calls whose messages it is to hold. The tests look for the
    // exact German text, so rewording a message in the physics world means changing it here too.
    test::LogCapture log;
    PhysicsWorld w;
    const PhysicsObjectId body = w.create_object(BodyKind::RIGID, Transform3D::IDENTITY);
    const PhysicsObjectId wall = w.create_object(BodyKind::STATIC, Transform3D::IDENTITY);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(w.add_shape(wall, PhysicsShape::box({1, -1, 1})), -1);
    EXPECT_EQ(w.add_shape(wall, PhysicsShape::sphere(nan)), -1);
    // A total height of 0.6 is less than the two radii of 0.5 together; 1.0 would be the smallest
    // height allowed.
    EXPECT_EQ(w.add_shape(wall, PhysicsShape::capsule(0.5, 0.6)), -1);
    EXPECT_EQ(w.add_shape(wall, PhysicsShape::triangle_mesh({{0, 0, 0}, {1, 0, 0}}, true)), -1);
    // The same kind of mesh is valid on the static bodies of other tests. Here the body is rigid,
    // and that is why it is refused.
    EXPECT_EQ(w.add_shape(body, PhysicsShape::triangle_mesh(grid_faces(1, 1.0, flat), true)), -1);
    // One triangle more than the library's mesh trees can index.
    std::vector<Vector3> huge((PhysicsShape::MAX_MESH_TRIANGLES + 1) * 3);
    for (size_t i = 0; i < huge.size(); ++i)
    {
        // i / 3 is the triangle's number, laid out in rows of 1024, and i % 3 moves its corners
        // along z. Vertex 3075 belongs to triangle 1025 and gets x = 1, z = 1 + 0 = 1. The
        // coordinates stay finite, and the log check below ties the refusal to the count.
        huge[i] = {static_cast<double>(i / 3 % 1024), 0.0, static_cast<double>(i / 3 / 1024 + i % 3)};
    }
    EXPECT_EQ(w.add_shape(wall, PhysicsShape::triangle_mesh(std::move(huge), false)), -1);
    EXPECT_TRUE(log.contains("PhysicsWorld: Dreiecksnetz mit mehr als 2097151 Dreiecken"));
    // A refused shape must leave no trace: the count stays 0, so the next valid shape would still
    // get index 0.
    EXPECT_EQ(w.shape_count(wall), 0);
    EXPECT_EQ(w.shape_count(body), 0);
    EXPECT_TRUE(
        log.contains("PhysicsWorld: Dreiecksnetze kollidieren nur an statischen Körpern und Bereichen"));
    EXPECT_TRUE(
        log.contains("PhysicsWorld: Kapsel braucht Radius > 0 und eine Höhe von mindestens zwei Radien"));
}

// --- Non-finite input ---

TEST(PhysicsWorldTest, NonFiniteInputIsRejectedBeforeTheSimulation)
{
    test::LogCapture log;
    PhysicsWorld w;
    add_box(w, BodyKind::STATIC, {0, -0.5, 0}, {10, 1, 10});
    const PhysicsObjectId box = add_box(w, BodyKind::RIGID, {0, 0.5, 0}, {1, 1, 1});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The box starts at rest exactly on the floor. If one of the following calls got through even
    // in part, it would be thrown off, sink or turn non-finite, and the pose check at the end
    // would show it.
    w.set_pose(box, at({nan, 0, 0}));
    w.set_linear_velocity(box, {0, inf, 0});
    w.set_angular_velocity(box, {nan, 0, 0});
    w.apply_central_impulse(box, {inf, 0, 0});
    w.apply_impulse(box, {1, 0, 0}, {0, nan, 0});
    RigidParams p;
    p.mass = nan;
    w.set_rigid_params(box, p);
    w.set_gravity({0, -inf, 0});
    Transform3D squashed = at({0, 0, 0});
    // These values are finite, but a scale of 0 along Y flattens the basis, so it can be neither
    // inverted nor read as a rotation. The pose is refused as a whole: its origin at y = 0 must
    // not be taken over either.
    squashed.basis = Basis::from_scale({1, 0, 1});
    w.set_pose(box, squashed);
    EXPECT_EQ(w.create_object(BodyKind::STATIC, at({0, nan, 0})), NULL_PHYSICS_OBJECT);
    RayQuery q;
    q.from = {0, nan, 0};
    q.to = {0, -5, 0};
    EXPECT_FALSE(w.intersect_ray(q).hit);
    // A NaN time step must not advance or spoil the world; the ordinary steps after it have to
    // work as usual.
    w.step(nan);
    for (int i = 0; i < 30; ++i)
    {
        w.step(STEP_S);
    }
    const Transform3D pose = w.pose(box);
    EXPECT_TRUE(pose.origin.is_finite());
    EXPECT_NEAR(pose.origin.y, 0.5, 0.02);
    // The bad mass leaves the earlier parameters in place, here the default of 1.0.
    // DEFAULT_GRAVITY is a positive amount, and the vector points down, hence the minus sign
    // below.
    EXPECT_EQ(w.rigid_params(box).mass, 1.0);
    EXPECT_EQ(w.gravity().y, -PhysicsWorld::DEFAULT_GRAVITY);
    // Ten of the calls above carry a NaN or an infinity. The squashed basis is not among them,
    // since its values are finite.
    EXPECT_GE(log.count("PhysicsWorld: Ungültiger Wert (nicht endlich) abgewiesen"), 9u);
}

// --- Rigid bodies ---

TEST(PhysicsWorldTest, DroppedBoxComesToRestAndSleeps)
{
    PhysicsWorld w;
    add_box(w, BodyKind::STATIC, {0, -0.5, 0}, {20, 1, 20});
    const PhysicsObjectId box =
        w.create_object(BodyKind::RIGID, {Basis::from_euler_deg({20, 30, 10}), {0, 2, 0}});
    w.add_shape(box, PhysicsShape::box({0.5, 0.5, 0.5}));
    bool slept = false;
    // The loop ends with the first step that leaves the box asleep and gives up after 8 s. The
    // tilted start makes the box land on a corner or edge and tumble, yet whichever face ends up
    // below, its centre rests at half of 0.5.
    for (int i = 0; i < 60 * 8 && !slept; ++i)
    {
        w.step(STEP_S);
        slept = w.is_sleeping(box);
    }
    EXPECT_TRUE(slept);
    EXPECT_NEAR(w.pose(box).origin.y, 0.25, 0.02);
    EXPECT_LT(w.linear_velocity(box).length(), 0.05);
    // A resting box stays put: it reports no movement while asleep, and waking it leaves it where it is.
    w.step(STEP_S);
    EXPECT_TRUE(w.moved_bodies().empty());
    w.set_sleeping(box, false);
    EXPECT_FALSE(w.is_sleeping(box));
}

TEST(PhysicsWorldTest, RigidBodySettingsShapeItsMotion)
{
    PhysicsWorld w;
    auto make = [&](const Vector3& pos) {
        const PhysicsObjectId id = w.create_object(BodyKind::RIGID, at(pos));
        w.add_shape(id, PhysicsShape::sphere(0.5));
        return id;
    };
    // The spheres have radius 0.5 and stand 10 m apart, so they cannot touch and each shows the
    // effect of its own setting only.
    const PhysicsObjectId plain = make({0, 100, 0});
    const PhysicsObjectId weightless = make({10, 100, 0});
    const PhysicsObjectId heavy = make({20, 100, 0});
    const PhysicsObjectId damped = make({30, 100, 0});
    const PhysicsObjectId frozen = make({40, 100, 0});
    RigidParams p;
    p.gravity_scale = 0.0;
    w.set_rigid_params(weightless, p);
    // Resets the reused parameters to their defaults. Without this the heavy sphere would inherit
    // the gravity scale of 0.
    p = {};
    p.mass = 4.0;
    w.set_rigid_params(heavy, p);
    p = {};
    p.linear_damping = 0.9;
    w.set_rigid_params(damped, p);
    w.set_frozen(frozen, true);

    w.apply_central_impulse(heavy, {8, 0, 0});
    EXPECT_NEAR(w.linear_velocity(heavy).x, 2.0, 1e-9);  // impulse / mass
    // The lever (0, 0.5, 0) crossed with the impulse (0, 0, 1) gives a turning push about X. The
    // impulse itself points along z, so this sphere still falls freely and can serve as the
    // reference for height.
    w.apply_impulse(plain, {0, 0, 1}, {0, 0.5, 0});
    EXPECT_GT(w.angular_velocity(plain).length(), 0.5);  // off-centre: it spins
    // A frozen body may be given a velocity but must not act on it: after one second its position
    // is still exactly the start.
    w.set_linear_velocity(frozen, {5, 0, 0});

    for (int i = 0; i < 60; ++i)
    {
        w.step(STEP_S);
    }
    // Free fall for 1 s is 0.5 * 9.8 = 4.9 m. Stepwise integration differs a little: updating
    // speed before position would give about 4.98 m, which the tolerance of 0.15 covers.
    EXPECT_NEAR(w.pose(plain).origin.y, 100 - 0.5 * 9.8, 0.15);
    EXPECT_NEAR(w.pose(weightless).origin.y, 100.0, 1e-9);
    EXPECT_NEAR(w.pose(heavy).origin.x, 22.0, 0.05);
    EXPECT_GT(w.pose(damped).origin.y, w.pose(plain).origin.y + 1.0);
    EXPECT_EQ(w.pose(frozen).origin, (Vector3{40, 100, 0}));
    EXPECT_TRUE(w.is_frozen(frozen));

    // Gravity has to take hold in the very next step. One step drops the body by only a few
    // millimetres, so the check asks for lower, not for a distance.
    w.set_frozen(frozen, false);
    w.step(STEP_S);
    EXPECT_LT(w.pose(frozen).origin.y, 100.0);
}

TEST(PhysicsWorldTest, SleepingBodyCanBeWokenByImpulse)
{
    PhysicsWorld w;
    add_box(w, BodyKind::STATIC, {0, -0.5, 0}, {20, 1, 20});
    const PhysicsObjectId box = add_box(w, BodyKind::RIGID, {0, 0.25, 0}, {0.5, 0.5, 0.5});
    w.set_sleeping(box, true);
    EXPECT_TRUE(w.is_sleeping(box));
    w.step(STEP_S);
    EXPECT_TRUE(w.is_sleeping(box));
    // The default mass is 1, so the impulse gives 3 m/s, about 0.05 m in one step. That lifts the
    // centre from 0.25 to nearly 0.30, clearly above the limit of 0.26.
    w.apply_central_impulse(box, {0, 3, 0});
    EXPECT_FALSE(w.is_sleeping(box));
    w.step(STEP_S);
    EXPECT_GT(w.pose(box).origin.y, 0.26);
    // The static floor is in the same world but did not move, so the list holds the box alone.
    ASSERT_EQ(w.moved_bodies().size(), 1u);
    EXPECT_EQ(w.moved_bodies()[0].object, box);
}

TEST(PhysicsWorldTest, FastBodyWithCcdDoesNotTunnelThroughAThinWall)
{
    // The run without ccd is the control: it shows that the bullet really skips the wall at this
    // speed. The step ends are at z = 0, -4.5 and -9 around a wall at -5, so the second run passes
    // only because of ccd.
    for (bool ccd : {false, true})
    {
        SCOPED_TRACE(ccd ? "ccd" : "plain");
        PhysicsWorld w;
        w.set_gravity({0, 0, 0});
        add_box(w, BodyKind::STATIC, {0, 0, -5}, {4, 4, 0.05});
        const PhysicsObjectId bullet = w.create_object(BodyKind::RIGID, at({0, 0, 0}));
        w.add_shape(bullet, PhysicsShape::sphere(0.05));
        RigidParams p;
        p.ccd = ccd;
        w.set_rigid_params(bullet, p);
        w.set_linear_velocity(bullet, {0, 0, -270});  // 4.5 m per step: no step ends inside the wall
        for (int i = 0; i < 10; ++i)
        {
            w.step(STEP_S);
        }
        if (ccd)
        {
            EXPECT_GT(w.pose(bullet).origin.z, -5.0);
        }
        else
        {
            EXPECT_LT(w.pose(bullet).origin.z, -5.0);
        }
    }
}

// --- Joints ---

TEST(PhysicsWorldTest, ConeTwistJointsKeepAChainConnected)
{
    PhysicsWorld w;
    add_box(w, BodyKind::STATIC, {0, -0.1, 0}, {40, 0.2, 40});
    constexpr int BONES = 6;
    constexpr double LINK_M = 0.3;
    std::vector<PhysicsObjectId> bones;
    for (int i = 0; i < BONES; ++i)
    {
        // The bones stand upright in a column, 0.3 apart and 0.25 long, which leaves a gap of 0.05
        // between neighbours.
        const PhysicsObjectId b = w.create_object(BodyKind::RIGID, at({0, 2.0 + i * LINK_M, 0}));
        w.add_shape(b, PhysicsShape::capsule(0.07, 0.25));
        RigidParams p;
        p.linear_damping = 0.6;
        p.angular_damping = 1.2;
        w.set_rigid_params(b, p);
        w.set_layer(b, 16);
        // Mask 1 holds the floor's default layer but not the bones' own layer 16, so the bones
        // land on the floor without pushing each other apart at the joints.
        w.set_mask(b, 1);
        w.set_frozen(b, true);  // built at the pose without simulating
        bones.push_back(b);
    }
    for (int i = 1; i < BONES; ++i)
    {
        // Halfway between two neighbours: for i = 1 the bones are at 2.0 and 2.3 and the joint is
        // at 2.15. The quarter turn about Z below points the frame's X axis along +Y, the
        // direction of the chain.
        const Vector3 joint_at{0, 2.0 + i * LINK_M - LINK_M * 0.5, 0};
        const Transform3D frame{Basis::from_axis_angle({0, 0, 1}, PI / 2.0), joint_at};
        ASSERT_NE(w.create_cone_twist_joint(bones[i - 1], bones[i], frame), 0u);
    }
    EXPECT_EQ(w.joint_count(), static_cast<size_t>(BONES - 1));
    for (int i = 0; i < 10; ++i)
    {
        w.step(STEP_S);
    }
    EXPECT_NEAR(w.pose(bones[0]).origin.y, 2.0, 1e-9);  // nothing moves before the start

    for (PhysicsObjectId b : bones)
    {
        w.set_frozen(b, false);
    }
    w.apply_central_impulse(bones[2], {3, 0, 0});
    w.apply_central_impulse(bones[5], {0, 0, -2});
    double worst = 0.0;
    for (int i = 0; i < 180; ++i)
    {
        w.step(STEP_S);
        for (int k = 1; k < BONES; ++k)
        {
            // Both centres are 0.15 from their joint, so as long as it holds they cannot be
            // further apart than LINK_M, however far the chain bends. A ratio above 1 therefore
            // measures how much a joint gives way; the limit of 1.5 means 0.45 m.
            const double d = (w.pose(bones[k]).origin - w.pose(bones[k - 1]).origin).length();
            worst = std::max(worst, d / LINK_M);
        }
    }
    EXPECT_LT(worst, 1.5);
    EXPECT_LT(w.pose(bones[5]).origin.y, 1.0);  // it fell

    // Bone 2 is held by the joints to bones 1 and 3. Both must go with it, leaving 5 - 2 = 3, and
    // the step that follows has to cope with the chain in two pieces.
    w.destroy_object(bones[2]);
    EXPECT_EQ(w.joint_count(), static_cast<size_t>(BONES - 3));
    w.step(STEP_S);
}

// --- Characters ---

class CharacterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        add_box(w, BodyKind::STATIC, {0, -0.5, 0}, {40, 1, 40});
        wall = add_box(w, BodyKind::STATIC, {0, 2, -2}, {20, 4, 0.4});
        // Half of the capsule's 1.8 plus a gap of 1 cm, so the walker starts just above the floor
        // instead of touching it. The wall is 0.4 thick around z = -2, which puts its near face at
        // z = -1.8.
        walker = w.create_object(BodyKind::CHARACTER, at({0, 0.9 + 0.01, 0}));
        w.add_shape(walker, PhysicsShape::capsule(0.35, 1.8));
    }

    PhysicsWorld w;
    PhysicsObjectId wall = 0;
    PhysicsObjectId walker = 0;
};

TEST_F(CharacterFixture, SlidesAlongAWallAndReportsItsNormal)
{
    SlideParams p;
    // The motion below has no downward part, so staying on the floor depends on the walker having
    // stood there before. on_floor is expected from the first move on, despite the 1 cm gap at the
    // start.
    p.was_on_floor = true;
    // Walk diagonally into the wall (front face at z = -1.8): the body stops at the wall and slides along x.
    Vector3 total;
    bool touched = false;
    for (int i = 0; i < 30; ++i)
    {
        const SlideResult r = w.move_and_slide(walker, Vector3{0.1, 0, -0.1}, p);
        total += r.travel;
        if (r.on_wall)
        {
            touched = true;
            EXPECT_LT((r.wall_normal - Vector3{0, 0, 1}).length(), 1e-3);
            bool found = false;
            for (const SlideCollision& c : r.collisions)
            {
                found = found || c.collider == wall;
            }
            EXPECT_TRUE(found);
        }
        EXPECT_TRUE(r.on_floor);
    }
    EXPECT_TRUE(touched);
    const Vector3 pos = w.pose(walker).origin;
    EXPECT_NEAR(pos.z, -1.8 + 0.35, 0.01);
    // The wall takes away only the z part of the motion: 30 moves of 0.1 still add up to 3.0 along
    // x, while z stops one capsule radius before the wall, at -1.45.
    EXPECT_NEAR(pos.x, 3.0, 0.05);
    EXPECT_NEAR(pos.y, 0.9, 0.02);
}

TEST_F(CharacterFixture, FloorDetectionFallingAndSecondMoveInOneStep)
{
    SlideParams p;
    // Lifted 0.5 m, it falls onto the floor and detects it.
    w.set_pose(walker, at({5, 1.4, 5}));
    SlideResult r = w.move_and_slide(walker, {0, -0.2, 0}, p);
    EXPECT_FALSE(r.on_floor);
    // The first move left the feet 0.3 above the floor, so this one of 0.4 is cut short there.
    // Floor contact must come from the collision itself, since was_on_floor has not been set yet.
    r = w.move_and_slide(walker, {0, -0.4, 0}, p);
    EXPECT_TRUE(r.on_floor);
    EXPECT_LT((r.floor_normal - Vector3::UP).length(), 1e-3);
    EXPECT_NEAR(w.pose(walker).origin.y, 0.9, 0.01);
    // Two moves in one step: the second starts where the first ended.
    w.move_and_slide(walker, {0.2, 0, 0}, p);
    w.move_and_slide(walker, {0.2, 0, 0}, p);
    // No step lies between the two moves, so 5.4 is reached only if move_and_slide writes the new
    // pose back at once.
    EXPECT_NEAR(w.pose(walker).origin.x, 5.4, 1e-6);
    // A jump is not snapped back to the floor.
    p.was_on_floor = true;
    // With snapping on, a walker that was on the floor and rises by just 0.05 could be pulled
    // straight back. A caller has to switch it off for the move that starts a jump.
    p.snap = false;
    r = w.move_and_slide(walker, {0, 0.05, 0}, p);
    EXPECT_FALSE(r.on_floor);
    EXPECT_NEAR(w.pose(walker).origin.y, 0.95, 0.01);
}

TEST(PhysicsWorldTest, CharacterStartingInsideOneSidedTerrainComesOutOnTop)
{
    struct StartCase
    {
        const char* name;
        double (*height)(double, double);
        Vector3 start;
    };
    // The start is the capsule's centre, with the feet 0.9 below it: at -0.6, -0.9 and, for the
    // slanted case, about 0.47 under a ground height of -0.135. The second case stands exactly on
    // a grid vertex, where several triangles push at once.
    const StartCase cases[] = {
        {"flat_low", flat, {0.3, 0.3, 0.2}},
        {"flat_deep_on_edge", flat, {1.0, 0.0, 1.0}},
        {"slanted", gentle, {-2.2, 0.3, 1.7}},
    };
    for (const StartCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhysicsWorld w;
        const PhysicsObjectId terrain = w.create_object(BodyKind::STATIC, Transform3D::IDENTITY);
        w.add_shape(terrain, PhysicsShape::triangle_mesh(grid_faces(16, 1.0, c.height), false));
        const PhysicsObjectId walker = w.create_object(BodyKind::CHARACTER, at(c.start));
        w.add_shape(walker, PhysicsShape::capsule(0.35, 1.8));
        SlideResult r;
        SlideParams p;
        for (int i = 0; i < 5; ++i)
        {
            r = w.move_and_slide(walker, {0, -0.05, 0}, p);
            // Hands the floor state on to the next move, as a caller does from frame to frame.
            p.was_on_floor = r.on_floor;
        }
        const Vector3 pos = w.pose(walker).origin;
        const double ground = c.height(pos.x, pos.z);
        EXPECT_TRUE(r.on_floor);
        // The lowest point of the capsule rests on the surface (within the slope's lean of the cap).
        EXPECT_GT(pos.y - 0.9, ground - 0.01);
        // On a slope the round cap touches beside its lowest point, so that point hangs slightly
        // above the ground under the centre, about 2 mm at 6.4°. The checks on x and z make sure
        // the walker was lifted out and not shoved aside.
        EXPECT_LT(pos.y - 0.9, ground + 0.05);
        EXPECT_NEAR(pos.x, c.start.x, 0.2);
        EXPECT_NEAR(pos.z, c.start.z, 0.2);
    }
}

TEST(PhysicsWorldTest, CharacterSlidesAlongTwoSidedMeshWallsAndNeverPassesThem)
{
    // A wall in the plane x = 0 split into a 6 × 6 grid of quads (seams and diagonals inside one flat face),
    // approached from either side at 45°: the capsule slides its whole length and stays on its side.
    const double length = 3.2437859280903174;
    const double height = 2.5861872031113879;
    std::vector<Vector3> wall;
    for (int i = 0; i < 6; ++i)
    {
        for (int j = 0; j < 6; ++j)
        {
            // Neighbouring quads compute a shared corner with the same expression, such as length
            // * (i + 1) / 6, so the corners are identical to the last bit and the seams have no
            // gaps.
            const Vector3 a{0, height * j / 6, length * i / 6};
            const Vector3 b{0, height * j / 6, length * (i + 1) / 6};
            const Vector3 c{0, height * (j + 1) / 6, length * i / 6};
            const Vector3 d{0, height * (j + 1) / 6, length * (i + 1) / 6};
            wall.insert(wall.end(), {a, b, c, b, d, c});
        }
    }
    for (double side : {-1.0, 1.0})
    {
        SCOPED_TRACE(side);
        PhysicsWorld w;
        add_box(w, BodyKind::STATIC, {0, -0.5, 0}, {40, 1, 40});
        // Placed off the origin, as the walls of a map are.
        const Vector3 corner{4.6379231592931641, 0, 4.3781070359548415};
        const PhysicsObjectId mesh = w.create_object(BodyKind::STATIC, at(corner));
        w.add_shape(mesh, PhysicsShape::triangle_mesh(wall, true));
        // The walker starts 0.5 from the wall with a radius of 0.3 and its feet 1 mm above the
        // floor. At 0.047 per move it reaches the wall during the fifth move and slides for the
        // rest.
        const PhysicsObjectId walker =
            w.create_object(BodyKind::CHARACTER, at(corner + Vector3{side * 0.5, 0.901, 0.1}));
        w.add_shape(walker, PhysicsShape::capsule(0.3, 1.8));
        SlideParams p;
        p.was_on_floor = true;
        for (int i = 0; i < 55; ++i)
        {
            w.move_and_slide(walker, Vector3{-side * 0.047, 0, 0.047}, p);
            // Multiplying by side makes the distance positive on both sides of the wall, so
            // passing through would show as a negative value. It is checked after each move,
            // because a brief slip through the wall could be gone by the end.
            EXPECT_GT((w.pose(walker).origin.x - corner.x) * side, 0.29);
        }
        // 55 steps of 4.7 cm along z, still beside the wall: nothing inside the flat wall stopped it.
        EXPECT_NEAR(w.pose(walker).origin.z - corner.z, 0.1 + 55 * 0.047, 0.01);
        EXPECT_NEAR(w.pose(walker).origin.x - corner.x, side * 0.301, 0.01);
    }
}

TEST(PhysicsWorldTest, CharacterBelowOneSidedTerrainIsNotHeld)
{
    PhysicsWorld w;
    const PhysicsObjectId terrain = w.create_object(BodyKind::STATIC, Transform3D::IDENTITY);
    w.add_shape(terrain, PhysicsShape::triangle_mesh(grid_faces(8, 1.0, flat), false));
    const PhysicsObjectId walker = w.create_object(BodyKind::CHARACTER, at({0.2, -3, 0.2}));
    w.add_shape(walker, PhysicsShape::capsule(0.35, 1.8));
    // The capsule lies wholly below the surface, with its top at -2.1, unlike the walkers that
    // start partly inside it and are lifted out. A rise of 4 takes the centre from -3 to 1, with
    // the feet 0.1 above the ground.
    const SlideResult r = w.move_and_slide(walker, {0, 4, 0});
    EXPECT_NEAR(w.pose(walker).origin.y, 1.0, 1e-6);  // passed up through the back of the terrain
    EXPECT_TRUE(r.collisions.empty());
}

TEST_F(CharacterFixture, CharacterPushesRigidBodiesAndIsNotPushed)
{
    const PhysicsObjectId crate = add_box(w, BodyKind::RIGID, {0, 0.25, 1.0}, {0.5, 0.5, 0.5});
    const SlideResult r = w.move_and_slide(walker, {0, 0, 0.6});
    ASSERT_FALSE(r.collisions.empty());
    EXPECT_EQ(r.collisions[0].collider, crate);
    EXPECT_EQ(r.collisions[0].collider_kind, BodyKind::RIGID);
    // The crate's near face is at z = 0.75, so with a radius of 0.35 the walker's centre can get
    // to about 0.40. The full motion of 0.6 would take it beyond that, into the crate.
    EXPECT_LT(w.pose(walker).origin.z, 0.41);
}

// --- Areas ---

TEST(PhysicsWorldTest, AreaReportsEnterAndExit)
{
    PhysicsWorld w;
    const PhysicsObjectId area = add_box(w, BodyKind::AREA, {0, 5, 0}, {4, 2, 4});
    const PhysicsObjectId ball = w.create_object(BodyKind::RIGID, at({0, 8, 0}));
    w.add_shape(ball, PhysicsShape::sphere(0.2));
    const PhysicsObjectId screen = add_box(w, BodyKind::STATIC, {0, 5, 0}, {0.1, 0.1, 0.1});
    w.set_layer(screen, 2);  // the area's mask 1 does not see it, nor does it see the area
    w.set_mask(screen, 2);
    std::vector<AreaEvent> events;
    for (int i = 0; i < 90; ++i)
    {
        w.step(STEP_S);
        // The events are gathered after each step because area_events covers only the latest one.
        // The ball enters when its centre falls to about 6.2 and leaves at about 3.8, which must
        // give exactly two events over the whole fall.
        events.insert(events.end(), w.area_events().begin(), w.area_events().end());
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].entered);
    EXPECT_EQ(events[0].area, area);
    EXPECT_EQ(events[0].other, ball);
    EXPECT_EQ(events[0].other_kind, BodyKind::RIGID);
    EXPECT_FALSE(events[1].entered);
    EXPECT_TRUE(w.overlapping(area).empty());
    EXPECT_LT(w.pose(ball).origin.y, 3.0);  // areas stop nothing
}

TEST(PhysicsWorldTest, DestroyedObjectsLeaveTheOverlapListsOfEveryArea)
{
    PhysicsWorld w;
    const PhysicsObjectId first = add_box(w, BodyKind::AREA, {0, 0, 0}, {4, 4, 4});
    const PhysicsObjectId second = add_box(w, BodyKind::AREA, {1, 0, 0}, {4, 4, 4});
    const PhysicsObjectId box = add_box(w, BodyKind::RIGID, {0.5, 0, 0}, {0.5, 0.5, 0.5});
    const PhysicsObjectId other = add_box(w, BodyKind::RIGID, {0.5, 1, 0}, {0.5, 0.5, 0.5});
    // Without gravity the boxes stay where they are, so the lists can change only through the
    // calls to destroy_object.
    w.set_gravity({0, 0, 0});
    w.step(STEP_S);
    // Vectors are compared element by element, so the order counts: overlaps come in the order of
    // creation. Areas see each other too, so each one is listed in the other.
    EXPECT_EQ(w.overlapping(first), (std::vector<PhysicsObjectId>{second, box, other}));
    EXPECT_EQ(w.overlapping(second), (std::vector<PhysicsObjectId>{first, box, other}));
    w.destroy_object(box);
    // No step has run since the box was destroyed, so the lists must be cleaned up by
    // destroy_object itself. Otherwise a caller could be handed the id of an object that no longer
    // exists.
    EXPECT_EQ(w.overlapping(first), (std::vector<PhysicsObjectId>{second, other}));
    EXPECT_EQ(w.overlapping(second), (std::vector<PhysicsObjectId>{first, other}));
    w.destroy_object(second);
    EXPECT_EQ(w.overlapping(first), (std::vector<PhysicsObjectId>{other}));
    w.step(STEP_S);
    // Destroying an object is not reported as leaving: neither the area's nor the boxes'
    // disappearance may produce an exit event in the next step.
    EXPECT_TRUE(w.area_events().empty());
    w.destroy_object(other);
    EXPECT_TRUE(w.overlapping(first).empty());
    w.step(STEP_S);
    EXPECT_TRUE(w.area_events().empty());
    EXPECT_EQ(w.object_count(), 1U);
}

// --- Shape queries ---

TEST_F(RayFixture, ShapeQueriesOverlapAndCast)
{
    ShapeQuery q;
    q.shape = PhysicsShape::sphere(0.5);
    // The sphere of radius 0.5 reaches down to y = -0.2 and back to z = -5.0, so it dips 0.2 into
    // the floor and 0.25 into the wall, whose face is at -4.75.
    q.transform = at({0, 0.3, -4.5});
    const std::vector<ShapeOverlap> hits = w.intersect_shape(q);
    ASSERT_EQ(hits.size(), 2u);
    for (const ShapeOverlap& h : hits)
    {
        EXPECT_TRUE(h.collider == floor || h.collider == wall);
        EXPECT_GT(h.depth, 0.0);
    }
    q.mask = 2;
    EXPECT_TRUE(w.intersect_shape(q).empty());
    q.mask = ALL_LAYERS;
    q.exclude = {floor};
    ASSERT_EQ(w.intersect_shape(q).size(), 1u);

    ShapeQuery cast;
    cast.shape = PhysicsShape::sphere(0.5);
    cast.transform = at({0, 1, 0});
    cast.motion = {0, 0, -10};
    const RayHit hit = w.cast_shape(cast);
    ASSERT_TRUE(hit.hit);
    EXPECT_EQ(hit.collider, wall);
    // The sphere touches the wall when its centre is one radius in front of it, after 4.25 of 10
    // m, a fraction of 0.425. It travels with its underside at y = 0.5, so the floor does not get
    // in the way.
    EXPECT_NEAR(hit.fraction, (4.75 - 0.5) / 10.0, 1e-3);
    EXPECT_LT((hit.normal - Vector3{0, 0, 1}).length(), 1e-3);
}

}  // namespace
}  // namespace engine
