// Tests for Minimap and MinimapFootprints: world to pixel, footprints of real static collision shapes and
// their scan fill, one bake per world, friend markers, drawing with zones.
#include "game/hud/minimap.h"

#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/texture.h"
#include "game/avatars/match_avatars.h"
#include "game/hud/minimap_footprints.h"
#include "game/match/match_state.h"
#include "game/match/mode_info.h"
#include "game/world/match_world.h"
#include "game/world/vtmap_match_world.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/ui_harness.h"

#include <gtest/gtest.h>

#include <numbers>

namespace game {
namespace {

using engine::Array;
using engine::Color;
using engine::Dictionary;
using engine::Vector2;
using engine::Vector3;
using F = MinimapFootprints;

// Compares each channel within 0.01 and leaves alpha out. One step of an 8-bit channel is 1/255,
// about 0.004, so a colour that was rounded on its way into an RGB8 image still matches.
bool near(const Color& c, const Color& want)
{
    return std::abs(c.r - want.r) < 0.01 && std::abs(c.g - want.g) < 0.01 && std::abs(c.b - want.b) < 0.01;
}

// Works only as long as F::COLOR differs from the ground colour by more than the tolerance of
// near(). If the two came closer, the negative checks below would fail on bare ground.
bool is_footprint(const engine::Image& image, int x, int y)
{
    return near(image.get_pixel(x, y), F::COLOR);
}

/// A static body with one box shape at `pos`, turned `yaw_deg` about the vertical.
engine::StaticBody* add_box(engine::Node* parent, const char* name, Vector3 size, Vector3 pos,
                            double yaw_deg = 0.0)
{
    auto* body = parent->create_child<engine::StaticBody>(name);
    body->set_position(pos);
    // The helper takes degrees, the basis radians: 90 becomes pi / 2.
    body->set_basis(engine::Basis::from_axis_angle({0, 1, 0}, yaw_deg * std::numbers::pi / 180.0));
    // The box takes full edge lengths, not half extents: a 12 m box reaches 6 m to each side of
    // `pos`. To stand on the ground at height 0, a body therefore needs half its height as y.
    body->add_child(std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box(size)));
    return body;
}

TEST(MinimapTest, WorldToPixel)
{
    Minimap map;
    struct Case
    {
        const char* name;
        Vector2 size;
        bool centered;
        Vector2 world;
        Vector2 px;
    };
    // The expected pixel is world / size * 256, with half the size added first on a centred map:
    // 50 / 100 * 256 = 128, and (-500 + 500) / 1000 * 256 = 0. Results are held to 0..256, so the
    // far edge gives 256, one past the last pixel index. A size below 1 counts as 1, which avoids
    // dividing by zero: 0.5 / 1 * 256 = 128.
    const Case cases[] = {
        {"centre of a centred map", {1000, 1000}, true, {0, 0}, {128, 128}},
        {"north-west corner", {1000, 1000}, true, {-500, -500}, {0, 0}},
        {"beyond the edge", {1000, 1000}, true, {9999, 9999}, {256, 256}},
        {"corner-based map", {100, 100}, false, {50, 25}, {128, 64}},
        {"size below 1", {0, 0}, false, {0.5, 0.25}, {128, 64}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One Minimap serves all cases, so both inputs are set each time and nothing carries over
        // from the case before.
        map.map_size = c.size;
        map.centered = c.centered;
        EXPECT_EQ(map.world_to_px(c.world.x, c.world.y), c.px);
    }
}

struct ArenaFixture
{
    ArenaFixture()
    {
        arena = VtmapMatchWorld::build_from_vtmap(Dictionary{{"terrain", test::flat_block(8, 200.0, 0.0)}},
                                                  "Flach");
    }
    // Owns the arena only until a test moves it into a scene tree; after that this pointer is null
    // and the tree is the owner.
    std::unique_ptr<VtmapMatchWorld> arena;
};

TEST(MinimapFootprintsTest, ContainerYesCrateNoAndTheWorldsPictureStays)
{
    engine::test::TreeHarness harness;
    ArenaFixture f;
    add_box(f.arena.get(), "Container", {12, 2.6, 2.4}, {50, 1.3, -50});
    add_box(f.arena.get(), "Crate", {0.6, 0.8, 0.6}, {-50, 0.4, 50});
    // The bodies had to be added through the fixture before this move. From here on the raw
    // pointer returned by the tree is the one to use.
    auto* arena = static_cast<VtmapMatchWorld*>(harness.root()->add_child(std::move(f.arena)));
    harness.step_frames(1);
    const auto prints = F::collect(arena, arena->map_size());
    ASSERT_EQ(prints.size(), 1U);  // the terrain and the crate leave none
    // The footprint is in world metres, with world z stored in y. A 12 by 2.4 m box at (50, -50)
    // has its corners at x 44 or 56 and z -51.2 or -48.8, so each corner lies exactly 6.0 and 1.2
    // from the centre.
    for (const Vector2& p : prints[0])
    {
        EXPECT_NEAR(std::abs(p.x - 50.0), 6.0, 1e-9);
        EXPECT_NEAR(std::abs(p.y + 50.0), 1.2, 1e-9);
    }
    const std::shared_ptr<const engine::Image> own = arena->minimap_image();
    ASSERT_TRUE(own);
    // A copy of the pixels, not of the pointer. Had baking painted into the world's own image,
    // comparing through the shared pointer would compare the image with itself and notice nothing.
    const engine::Image before = *own;
    const engine::Image baked = Minimap::bake_image(arena);
    EXPECT_EQ(baked.width(), 256);
    EXPECT_EQ(baked.format(), engine::Image::Format::RGB8);
    // On this centred 200 m map the container at (50, -50) lands on (50 + 100) / 200 * 256 = 192
    // and (-50 + 100) / 200 * 256 = 64. The crate at (-50, 50) would land on the mirrored pixel
    // (64, 192).
    EXPECT_TRUE(is_footprint(baked, 192, 64));
    EXPECT_FALSE(is_footprint(baked, 64, 192));
    EXPECT_FALSE(is_footprint(baked, 128, 128));
    EXPECT_EQ(*arena->minimap_image(), before);
}

TEST(MinimapFootprintsTest, ThresholdsApplyAfterTheTransform)
{
    engine::Node3D world("World");
    world.set_position({5, 0, 0});  // the world node's own transform is carried too
    // The quarter turn swaps the ground extents: 10 by 2 m becomes 2 m along x and 10 m along z,
    // around x = 5 because of the world's offset.
    add_box(&world, "Turned", {10, 3, 2}, {0, 1.5, 0}, 90.0);
    // Untilted, this plate is only 0.2 m high and would leave no footprint. It counts only if the
    // shape node's own rotation is applied before the height is measured.
    auto* offset = add_box(&world, "Offset", {4, 0.2, 4}, {0, 0, 30});
    // A shape node's own offset and rotation: tipped up on its side the flat plate is 4 m high.
    dynamic_cast<engine::Node3D*>(offset->get_child(0))
        ->set_basis(engine::Basis::from_axis_angle({1, 0, 0}, std::numbers::pi / 2));
    // The shape is large enough, but its parent is a plain node and not a body, so the count below
    // stays at two.
    auto* loose = world.create_child<engine::Node3D>("NotABody");
    loose->add_child(std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({5, 5, 5})));
    const auto prints = F::collect(&world, {200, 200});
    ASSERT_EQ(prints.size(), 2U);
    // Starts inverted, so the first corner replaces both limits. The loop reads prints[0] as
    // \"Turned\", which relies on footprints coming in child order.
    Vector2 lo{1e9, 1e9};
    Vector2 hi{-1e9, -1e9};
    for (const Vector2& p : prints[0])
    {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // Without the turn the spans would be 2 m in z and 10 m in x, and both checks would fail.
    EXPECT_GT(hi.y - lo.y, 9.0);
    EXPECT_LT(hi.x - lo.x, 3.0);
    // The midpoint would be 0 instead of 5 if the position of the root node passed to collect()
    // were dropped.
    EXPECT_NEAR((lo.x + hi.x) / 2.0, 5.0, 1e-9);

    // Round shapes give a ring of 12 directions; a shape covering the map gives none.
    engine::Node3D round("Round");
    auto* body = round.create_child<engine::StaticBody>("Tower");
    body->add_child(
        std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::cylinder(3.0, 10.0)));
    // 150 m on a 200 m map: a shape is left out well before it spans the whole side.
    auto* big = round.create_child<engine::StaticBody>("Huge");
    big->add_child(
        std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({150, 5, 150})));
    const auto rings = F::collect(&round, {200, 200});
    ASSERT_EQ(rings.size(), 1U);
    EXPECT_EQ(rings[0].size(), 12U);
}

TEST(MinimapFootprintsTest, SmallFootprintsStillColourAPixel)
{
    engine::Image image(64, 64, engine::Image::Format::RGB8);
    // Gives every pixel a known ground colour, so the count below finds only what bake() painted.
    image.fill(Minimap::FLAT_COLOR);
    // One pixel covers 4000 / 64 = 62.5 m, so this square is about 0.05 pixels wide and holds no
    // pixel centre. A fill that tested centres alone would paint nothing.
    F::bake(image, {{{-1.5, -1.5}, {1.5, -1.5}, {1.5, 1.5}, {-1.5, 1.5}}}, {4000, 4000}, true);
    EXPECT_TRUE(is_footprint(image, 32, 32));
    int coloured = 0;
    for (int y = 0; y < 64; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            coloured += is_footprint(image, x, y) ? 1 : 0;
        }
    }
    // The square spans 31.976 to 32.024 on both axes, so it touches columns and rows 31 and 32: a
    // block of 2 by 2 pixels at most.
    EXPECT_LE(coloured, 4);  // a 3 m square across a pixel corner
}

TEST(MinimapTest, FallbackArenaWallsButNotItsFloorAndOneBakePerWorld)
{
    engine::test::UiHarness ui({256, 256});
    auto* map = ui.add<Minimap>("Minimap");
    auto* arena = static_cast<MatchWorld*>(ui.tree().root()->add_child(MatchWorld::build_from_spawn_data(
        Dictionary{{"map_size", Array{100.0, 100.0}}, {"teams", Array{}}})));
    ui.harness().step_frames(1);
    const engine::Image baked = Minimap::bake_image(arena);
    // The floor lies under the whole map and would turn the picture into one solid footprint if it
    // were kept. The next check also rules out any third colour here.
    EXPECT_FALSE(is_footprint(baked, 128, 128));
    EXPECT_TRUE(near(baked.get_pixel(128, 128), Minimap::FLAT_COLOR));
    // Rows 0 and 255 are the first and last of the 256, where the walls along the map's edges must
    // show up.
    EXPECT_TRUE(is_footprint(baked, 128, 0));
    EXPECT_TRUE(is_footprint(baked, 128, 255));

    map->refresh_map();
    ASSERT_TRUE(map->terrain());
    EXPECT_FALSE(map->centered);
    EXPECT_EQ(map->map_size, (Vector2{100, 100}));
    // Holds the first texture, so the check after the second refresh compares object identity: an
    // equal but newly baked picture would not pass.
    const auto texture = map->terrain();
    map->refresh_map();
    EXPECT_EQ(map->terrain(), texture);
    EXPECT_EQ(map->bake_count(), 1U);

    // A new world object is baked again; no world drops the picture.
    arena->queue_free();
    // queue_free() takes effect during the frame, so the refresh must come after it. `arena`
    // dangles from here on.
    ui.harness().step_frames(1);
    map->refresh_map();
    EXPECT_FALSE(map->terrain());
    EXPECT_EQ(map->terrain_map(), "");
    ui.tree().root()->add_child(
        MatchWorld::build_from_spawn_data(Dictionary{{"map_size", Array{60.0, 40.0}}, {"teams", Array{}}}));
    map->refresh_map();
    // The count goes from 1 to 2 over two refreshes, so the one without a world baked nothing.
    EXPECT_EQ(map->bake_count(), 2U);
    EXPECT_EQ(map->map_size, (Vector2{60, 40}));
}

TEST(MinimapTest, WithoutAWorldTheSizeComesFromTheSpawnMap)
{
    engine::test::UiHarness ui({256, 256});
    auto* state = static_cast<MatchState*>(ui.tree().add_service(std::make_unique<MatchState>()));
    auto* map = ui.add<Minimap>("Minimap");
    // With no world node in the tree, this dictionary is the only source of a size. It yields the
    // extents but no picture.
    state->spawn_map = Dictionary{{"map_size", Array{120.0, 80.0}}};
    map->refresh_map();
    EXPECT_FALSE(map->terrain());
    EXPECT_EQ(map->map_size, (Vector2{120, 80}));
}

TEST(MinimapTest, FriendMarkersByTeam)
{
    engine::test::TreeHarness harness;
    auto* avatars = harness.root()->create_child<MatchRemoteAvatars>("MatchRemoteAvatars");
    // Adds the avatar as a child and also enters it in the `avatars` map by hand. friend_markers()
    // is given just that map, so an avatar without an entry would not be found.
    const auto add = [avatars](int64_t id, const char* team, bool visible = true) {
        auto* a = avatars->create_child<MatchRemoteAvatar>("Remote_" + std::to_string(id));
        a->set_team(team);
        a->set_visible(visible);
        avatars->avatars[id] = engine::ObjectRef<engine::Node3D>(a);
        return a;
    };
    auto* bot_b = add(-1, "B");
    add(2, "A");
    auto* bot_a = add(-2, "A");
    add(3, "B", false);
    add(4, "");
    avatars->avatars[5] = engine::ObjectRef<engine::Node3D>(nullptr);
    // Only id -1 passes: 2 and -2 are on the other team, 3 is hidden, 4 has no team and 5 is a
    // null reference.
    EXPECT_EQ(Minimap::friend_markers(avatars->avatars, "B"), (std::vector<engine::Node3D*>{bot_b}));
    // The team is read at each call, not when the avatar is entered. Only the number of markers is
    // checked, which leaves their order open.
    bot_a->set_team("B");
    EXPECT_EQ(Minimap::friend_markers(avatars->avatars, "B").size(), 2U);
    bot_b->queue_free();
    // After this frame `bot_b` is gone, but its entry is still in the map. The reference no longer
    // resolves and must be skipped like the null one.
    harness.step_frames(1);
    EXPECT_EQ(Minimap::friend_markers(avatars->avatars, "B"), (std::vector<engine::Node3D*>{bot_a}));
}

TEST(MinimapTest, DrawsZonesGhostTeammatesAndTheArrow)
{
    // ModeInfo is static and outlives a test, so it is reset here and again at the end to keep
    // mode and zones from reaching other tests.
    ModeInfo::reset();
    engine::test::UiHarness ui({256, 256});
    auto* map = ui.add<Minimap>("Minimap");
    auto* cam = ui.tree().root()->create_child<engine::Node3D>("Camera");
    cam->set_position({50, 1.7, 50});
    map->set_camera(cam);
    // Has to come before the zones are assigned: changing the mode clears them, as the switch to
    // \"tdm\" below shows.
    ModeInfo::set_mode("koth");
    // Without a world the map spans 0 to 100 m from its corner, so x = 25 falls on 25 / 100 * 256
    // = 64. The owner 0 is team A.
    ModeInfo::zones = {ZoneRecord{{25, 0, 25}, 12.0, 0, false, "Nordhang"}};
    ModeInfo::has_next_zone = true;
    ModeInfo::next_zone = ZoneRecord{{75, 0, 75}, 12.0, -1, false, "Talmitte"};
    const engine::Image with_zones = ui.render();
    // The hill of team A is blue-tinted at its centre dot.
    EXPECT_TRUE(near(with_zones.get_pixel(64, 64), Color::from_html("3f9dff").color));
    // The arrow points north from the camera's place.
    EXPECT_EQ(with_zones.get_pixel(128, 128 - 10), Color::WHITE);
    // A zone's ring is a closed line of 32 segments, its corners on the radius.
    const std::vector<engine::Vector2> ring = Minimap::zone_ring({64.0, 64.0}, 30.0);
    // 32 corners for 32 segments: the start is not repeated at the end, and whoever draws the ring
    // must close it.
    ASSERT_EQ(ring.size(), 32U);
    EXPECT_TRUE(ring.front().is_equal_approx({94.0, 64.0}));
    for (const engine::Vector2& corner : ring)
    {
        EXPECT_NEAR(corner.distance_to({64.0, 64.0}), 30.0, 1e-9);
    }
    ModeInfo::set_mode("tdm");
    EXPECT_TRUE(ModeInfo::zones.empty());
    EXPECT_FALSE(ModeInfo::has_next_zone);
    // The zones vanished from static data, not through a call on the map, so the redraw is
    // requested here.
    map->queue_redraw();
    EXPECT_FALSE(near(ui.render().get_pixel(64, 64), Color::from_html("3f9dff").color));
    ModeInfo::reset();
}

TEST(MinimapTest, TeammatesAreDrawnExceptInDeathmatch)
{
    ModeInfo::reset();
    engine::test::UiHarness ui({256, 256});
    auto* map = ui.add<Minimap>("Minimap");
    // Nothing hands the avatars to the map here. Drawing has to find them in the tree, so the node
    // names and the nesting are part of the setup.
    auto* bridge = ui.tree().root()->create_child<engine::Node>("MatchBridge");
    auto* avatars = bridge->create_child<MatchRemoteAvatars>("MatchRemoteAvatars");
    const auto add = [avatars](int64_t id, const char* team, Vector3 pos) {
        auto* a = avatars->create_child<MatchRemoteAvatar>("Remote_" + std::to_string(id));
        a->set_team(team);
        a->set_position(pos);
        avatars->avatars[id] = engine::ObjectRef<engine::Node3D>(a);
    };
    add(2, "A", {25, 0, 75});   // pixel (64, 192); without MatchState the own team is "A"
    add(-1, "B", {75, 0, 75});  // pixel (192, 192): an enemy, never drawn
    const Color friend_color = Color::from_html("38e06a").color;
    const engine::Image tdm = ui.render();
    EXPECT_TRUE(near(tdm.get_pixel(64, 192), friend_color));
    EXPECT_FALSE(near(tdm.get_pixel(192, 192), friend_color));
    ModeInfo::set_mode("dm");
    map->queue_redraw();
    // The same avatar on the same team disappears through the mode alone, since in deathmatch a
    // shared team does not make a friend.
    EXPECT_FALSE(near(ui.render().get_pixel(64, 192), friend_color));
    ModeInfo::reset();
}

}  // namespace
}  // namespace game
