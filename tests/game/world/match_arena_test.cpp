// Tests for the two match arenas: the flat arena from spawn data and the map arena from a map document.
#include "game/world/match_world.h"
#include "game/world/vtmap_match_world.h"

#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Rect2;
using engine::Variant;
using engine::Vector2;
using engine::Vector3;

// Builds both kinds of match arena from small hand-made documents and checks what the rest of the
// game reads from them: size, walking area, centre, collision layers, spawn markers and minimap.
// Most checks need just the built arena; the ray test also puts it into a tree and steps it.
// Collision bodies are gathered by a depth-first walk that includes the start node and lists
// parents before their children; the pointers are borrowed and stay valid while the arena lives.
std::vector<engine::CollisionObject*> bodies_below(engine::Node* node)
{
    std::vector<engine::CollisionObject*> out;
    std::function<void(engine::Node*)> visit = [&](engine::Node* n) {
        if (auto* b = dynamic_cast<engine::CollisionObject*>(n))
        {
            out.push_back(b);
        }
        for (int i = 0; i < n->get_child_count(); ++i)
        {
            visit(n->get_child(i));
        }
    };
    visit(node);
    return out;
}

// Passes the points on unchecked, so a test can mix in broken entries.
Dictionary team(const char* color, Array points)
{
    return Dictionary{{"color", color}, {"spawn_points", std::move(points)}};
}

TEST(MatchWorldTest, SizeGroundWallsAndCentre)
{
    struct Case
    {
        const char* name;
        Variant map_size;
        Vector2 expected;
    };
    // Infinity is greater than zero, so a check for positive sizes alone would let it through.
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"120 x 120", Array{120, 120}, {120, 120}},     {"missing", Variant(), {100, 100}},
        {"zero on one axis", Array{0, 80}, {100, 100}}, {"too short", Array{120}, {100, 100}},
        {"not finite", Array{inf, 80.0}, {100, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Dictionary data;
        // The nil case leaves the key out altogether, so it covers a missing entry and not one
        // that holds nil.
        if (!c.map_size.is_nil())
        {
            data.set("map_size", c.map_size);
        }
        const auto world = MatchWorld::build_from_spawn_data(data);
        // One bad axis discards the whole size: 0 x 80 becomes 100 x 100, not 100 x 80.
        EXPECT_EQ(world->map_size(), c.expected);
        EXPECT_TRUE(world->is_in_group(MatchArena::GROUP));
    }
    const auto world = MatchWorld::build_from_spawn_data(Dictionary{{"map_size", Array{120, 120}}});
    // The walking area keeps 1 m off each edge: 120 m gives a start at 1 and a length of 120 - 2 =
    // 118.
    EXPECT_EQ(world->walk_bounds(), (Rect2{{1, 1}, {118, 118}}));
    EXPECT_EQ(world->map_center(), Vector3(60, 0, 60));
    EXPECT_TRUE(std::isinf(world->wasser_level()));
    EXPECT_EQ(world->minimap_image(), nullptr);
    auto* ground = dynamic_cast<engine::StaticBody*>(world->find_child("GroundBody"));
    ASSERT_NE(ground, nullptr);
    auto* shape = dynamic_cast<engine::CollisionShape*>(ground->get_child(0));
    // The body's centre plus half the box height is its upper face, which must lie at height 0 for
    // players to stand on the ground plane.
    EXPECT_NEAR(ground->position().y + shape->shape().size.y / 2.0, 0.0, 1e-12);
    // Ground and four walls: every body on layers 1 and 512.
    const auto bodies = bodies_below(world.get());
    EXPECT_EQ(bodies.size(), 5u);
    for (engine::CollisionObject* b : bodies)
    {
        EXPECT_EQ(b->collision_layer(), 1u | MatchArena::WELT_LAYER) << b->name();
    }
}

// Two numbers are read as x and z; with three, the middle one is dropped, so A2 and A3 land on the
// same spot. The point with a single number, the plain string and the team that is just a 7 yield
// nothing. The last point has no id but a valid position and still counts, which makes three
// markers.
TEST(MatchWorldTest, SpawnMarkersSkipWhatIsNotAPoint)
{
    const Dictionary data{
        {"teams",
         Array{team("38e06a", Array{Dictionary{{"id", "A2"}, {"pos", Array{12, 45}}},
                                    Dictionary{{"id", "A3"}, {"pos", Array{12, 3, 45}}},
                                    Dictionary{{"id", "A4"}, {"pos", Array{12}}}, Variant("kaputt")}),
               Variant(7), team("#zz", Array{Dictionary{{"pos", Array{1, 2}}}})}}};
    const auto world = MatchWorld::build_from_spawn_data(data);
    std::vector<engine::Label3D*> labels;
    std::vector<engine::Node3D*> discs;
    for (int i = 0; i < world->get_child_count(); ++i)
    {
        engine::Node* n = world->get_child(i);
        if (n->name().starts_with("SpawnLabel"))
        {
            labels.push_back(dynamic_cast<engine::Label3D*>(n));
        }
        if (n->name().starts_with("SpawnDisc"))
        {
            discs.push_back(dynamic_cast<engine::Node3D*>(n));
        }
    }
    // The counts are asserted because the checks below index into both lists.
    ASSERT_EQ(labels.size(), 3u);
    ASSERT_EQ(discs.size(), 3u);
    EXPECT_EQ(discs[0]->position(), Vector3(12, 0.05, 45));
    EXPECT_EQ(discs[1]->position(), Vector3(12, 0.05, 45));
    EXPECT_EQ(labels[0]->text(), "A2");
    EXPECT_EQ(labels[0]->position(), Vector3(12, 1.5, 45));
    EXPECT_EQ(labels[2]->text(), "?");
    // A colour that is not six hex digits takes the default grey.
    EXPECT_EQ(labels[2]->modulate().to_html(false), "8899aa");
    EXPECT_EQ(labels[0]->modulate().to_html(false), "38e06a");
}

// The terrain is centred on the origin, so 200 x 160 m reaches from -100 to 100 and from -80 to
// 80. The bounds are cut to that, and then 1 m is taken off each side.
TEST(VtmapMatchWorldTest, WalkBoundsFromTerrainAndBounds)
{
    const Dictionary terrain{{"size_x_m", 200.0}, {"size_z_m", 160.0}};
    struct Case
    {
        const char* name;
        Dictionary data;
        Rect2 rect;
        Vector3 centre;
    };
    // In the second case x runs from -50 to 60, so it starts at -49 and is 110 - 2 = 108 long,
    // with its centre at -49 + 54 = 5. In the third, -500 is cut to -100, giving -99 and a length
    // of 158. Without terrain a 100 x 100 m area applies. Inverted bounds collapse to size 0 at
    // the inset minimum, 10 + 1 = 11, instead of a negative size.
    const Case cases[] = {
        {"terrain only", Dictionary{{"terrain", terrain}}, {{-99, -79}, {198, 158}}, {0, 0, 0}},
        {"bounds inside",
         Dictionary{{"terrain", terrain},
                    {"bounds", Dictionary{{"min", Array{-50, 0, -40}}, {"max", Array{60, 30, 70}}}}},
         {{-49, -39}, {108, 108}},
         {5, 0, 15}},
        {"bounds beyond the terrain",
         Dictionary{{"terrain", terrain},
                    {"bounds", Dictionary{{"min", Array{-500, 0, -40}}, {"max", Array{60, 30, 700}}}}},
         {{-99, -39}, {158, 118}},
         {-20, 0, 20}},
        {"no terrain", Dictionary{}, {{-49, -49}, {98, 98}}, {0, 0, 0}},
        {"inverted",
         Dictionary{{"terrain", terrain},
                    {"bounds", Dictionary{{"min", Array{10, 0, 10}}, {"max", Array{5, 0, 5}}}}},
         {{11, 11}, {0, 0}},
         {11, 0, 11}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rectangle is checked on the static function and again on the built arena, so both
        // must use the same rule.
        EXPECT_EQ(VtmapMatchWorld::bounds_from(c.data), c.rect);
        const auto arena = VtmapMatchWorld::build_from_vtmap(c.data, "Karte");
        EXPECT_EQ(arena->walk_bounds(), c.rect);
        EXPECT_EQ(arena->map_center(), c.centre);
        EXPECT_EQ(arena->map_name, "Karte");
        EXPECT_TRUE(std::isinf(arena->wasser_level()));
    }
}

TEST(VtmapMatchWorldTest, EveryCollisionObjectGetsTheMatchLayerAndTheRigRayLandsOnIt)
{
    engine::test::TreeHarness harness;
    const Dictionary data{
        {"terrain", test::flat_block(4, 64.0, 3.0)}, {"objects", Array{}}, {"bounds", Dictionary{}}};
    auto arena = VtmapMatchWorld::build_from_vtmap(data, "Flach");
    ASSERT_NE(arena->map_world(), nullptr);
    const auto bodies = bodies_below(arena.get());
    // With an empty list the loop below would pass without having checked anything.
    ASSERT_FALSE(bodies.empty());
    for (engine::CollisionObject* b : bodies)
    {
        // Tests single bits, so a map body may lie on further layers, unlike the bodies of the
        // flat arena, whose layers must match exactly.
        EXPECT_TRUE(b->collision_layer() & MatchArena::WELT_LAYER) << b->name();
        EXPECT_TRUE(b->collision_layer() & 1u) << b->name();
    }
    harness.root()->add_child(std::move(arena));
    // The arena has to be in the tree and stepped before the ray is cast, so that the physics
    // space knows its bodies.
    harness.step_frames(2);
    auto& space = harness.tree().extension<engine::PhysicsSpace>();
    engine::RayQuery query;
    query.from = {0, 10, 0};
    query.to = {0, -100, 0};
    // Searches the match layer alone, so a hit proves that the ground carries that bit; the block
    // is 3 m high, hence the expected height.
    query.mask = MatchArena::WELT_LAYER;
    const engine::RayHit hit = space.intersect_ray(query);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.position.y, 3.0, 1e-3);
}

TEST(VtmapMatchWorldTest, MinimapPictureIsShadedAndCachedAtItsFirstSize)
{
    // Rising evenly from 0 m at -X to 30 m at +X.
    const Dictionary slope{
        {"terrain", test::terrain_block(4, 100.0, 0.0, 30.0, [](int x, int) { return 10.0 * x; })}};
    auto arena = VtmapMatchWorld::build_from_vtmap(slope);
    // A size of 1 yields no picture, and that result is not kept: the next request still gets one.
    const auto small = arena->minimap_image(1);
    EXPECT_EQ(small, nullptr);
    const auto picture = arena->minimap_image(32);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 32);
    // The larger size is ignored once a picture exists; the comparison is between pointers, so it
    // must be the very same image.
    const auto again = arena->minimap_image(160);
    EXPECT_EQ(again, picture);
    // Samples the same row near the low and the high edge. The slope is even, so the difference in
    // brightness has to come from the height.
    const engine::Color west = picture->get_pixel(1, 16);
    const engine::Color east = picture->get_pixel(30, 16);
    EXPECT_GT(std::abs((east.r + east.g + east.b) - (west.r + west.g + west.b)), 0.05);

    // Flat: span 1 m, t = 0, shade 0.5: (0.22, 0.38, 0.2) × 0.85 everywhere.
    auto flat = VtmapMatchWorld::build_from_vtmap(Dictionary{{"terrain", test::flat_block(4, 100.0, 5.0)}});
    const auto flat_picture = flat->minimap_image(16);
    ASSERT_NE(flat_picture, nullptr);
    for (int y : {0, 7, 15})
    {
        for (int x : {0, 8, 15})
        {
            const engine::Color c = flat_picture->get_pixel(x, y);
            // The tolerance is one step of an 8-bit channel: 0.22 × 0.85 = 0.187 is 47.7 of 255,
            // so either neighbouring value passes.
            EXPECT_NEAR(c.r, 0.22 * 0.85, 1.0 / 255.0);
            EXPECT_NEAR(c.g, 0.38 * 0.85, 1.0 / 255.0);
            EXPECT_NEAR(c.b, 0.2 * 0.85, 1.0 / 255.0);
        }
    }
    // Without heights: none, asked again next time.
    auto bare = VtmapMatchWorld::build_from_vtmap(Dictionary{{"terrain", Dictionary{{"resolution", 1}}}});
    EXPECT_EQ(bare->minimap_image(), nullptr);
}

}  // namespace
}  // namespace game
