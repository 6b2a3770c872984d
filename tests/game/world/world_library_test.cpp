// The generated object library: every kind and every named id, model origins and extents, soups, the
// vehicle stacking heights, and the example map building completely.
#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/io/json.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/scene/resource_cache.h"
#include "game/catalog/game_package.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"
#include "tools/gen_world_library/world_library_tool.h"

#include <gtest/gtest.h>

#include <map>

namespace game {
namespace {

using engine::Array;
using engine::Dictionary;
using engine::Vector3;

// Checks the generated object library against three things: expected kinds and sizes, the model
// and collision files in the package, and the colliders VtmapWorld builds from its entries. SetUp
// runs before each test and sets the package directory first, then loads the manifest's objects
// into lib, which the tests read directly or through entry(). Most tests loop over entries and use
// SCOPED_TRACE so that a failure names its id. The last test leaves single entries behind and
// takes a whole map file through parsing and building.
class WorldLibraryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        set_game_package_dir(engine::test::test_package_dir());
        VtmapWorld::clear_trimesh_cache();
        lib = VtmapWorld::load_manifest().get("objects").as_dictionary();
    }
    Dictionary entry(const std::string& id) const { return lib.get(id).as_dictionary(); }
    Dictionary lib;
};

/// Lowest and highest corner of a model file's positions (node transforms are identity in the library).
std::pair<Vector3, Vector3> model_bounds(const std::string& package_path)
{
    // The check below is an EXPECT because gtest's ASSERT macros need a function returning void.
    // After a failed load the function therefore carries on with whatever document it got.
    const engine::GltfReadResult r =
        engine::load_gltf_file(engine::test::test_package_dir() + "/" + package_path);
    EXPECT_TRUE(r.ok) << package_path << ": " << r.message;
    // The corners start inverted so that the first position replaces both. A model without any
    // positions returns them unchanged, with lo at 1e9 and hi at -1e9, and the callers' near-zero
    // checks then fail instead of passing on an empty file.
    Vector3 lo(1e9, 1e9, 1e9);
    Vector3 hi(-1e9, -1e9, -1e9);
    for (const engine::GltfMesh& m : r.document.meshes)
    {
        for (const engine::GltfSurface& s : m.surfaces)
        {
            for (const Vector3& p : s.positions)
            {
                lo = lo.min(p);
                hi = hi.max(p);
            }
        }
    }
    return {lo, hi};
}

TEST_F(WorldLibraryTest, EveryKindAndEveryNamedId)
{
    // The kind written as "none" is an expected value like the others: such an entry must still
    // carry a collision dictionary whose shape says so.
    const std::map<std::string, std::string> kinds = {
        {"box_001", "box"},           {"barracks_001", "trimesh"}, {"building_001", "trimesh"},
        {"container_001", "trimesh"}, {"container_003", "box"},    {"rock_003", "trimesh"},
        {"barrier_006", "trimesh"},   {"tent_001", "trimesh"},     {"hangar_002", "trimesh"},
        {"rock_001", "sphere"},       {"barrel_001", "cylinder"},  {"ramp_001", "trimesh"},
        {"tank_001", "compound"},     {"hummer_001", "compound"},  {"fighter_jet_001", "compound"},
        {"tank_tower_001", "box"},    {"tank_gun_001", "box"},     {"ground_001", "none"},
        {"decal_001", "none"},        {"decal_002", "none"},       {"decal_003", "none"},
        {"decal_010", "none"},        {"decal_014", "none"},       {"grass_003", "none"},
        {"bush_002", "none"},         {"blade_001", "none"},
    };
    for (const auto& [id, kind] : kinds)
    {
        SCOPED_TRACE(id);
        const Dictionary col = entry(id).get("collision").as_dictionary();
        EXPECT_EQ(col.get("shape").as_string(), kind);
    }
    // Indexing the map creates a missing group with a count of 0, so a group that has vanished
    // from the library fails the minimum of 2 below.
    std::map<std::string, int> per_group;
    for (const auto& [key, value] : lib)
    {
        ++per_group[value.as_dictionary().get("kategorie").as_string()];
    }
    for (const char* group : {"walls", "barriers", "buildings", "props", "nature", "vehicles"})
    {
        EXPECT_GE(per_group[group], 2) << group;
    }
    // A compound must consist of at least four parts, each a plain box. The kind table above only
    // proves that the entry calls itself a compound.
    for (const char* id : {"tank_001", "hummer_001", "fighter_jet_001"})
    {
        const Array parts = entry(id).get("collision").as_dictionary().get("parts").as_array();
        EXPECT_GE(parts.size(), 4U) << id;
        for (const engine::Variant& p : parts)
        {
            EXPECT_EQ(p.as_dictionary().get("shape").as_string(), "box");
        }
    }
    EXPECT_TRUE(entry("ramp_001").get("collision").as_dictionary().has("vertices"));
}

TEST_F(WorldLibraryTest, ModelsStandOnTheirFootPointWithTheirEntrysSize)
{
    for (const auto& [key, value] : lib)
    {
        const std::string id = key.as_string();
        SCOPED_TRACE(id);
        const Dictionary e = value.as_dictionary();
        const std::string glb = e.get("glb").as_string();
        EXPECT_EQ(glb,
                  "assets/objekte/military_desert/" + e.get("kategorie").as_string() + "/" + id + ".glb");
        // The origin must lie at the bottom centre of the model. For a size of (4, 3, 2) the
        // corners have to be near (-2, 0, -1) and (2, 3, 1).
        const auto [lo, hi] = model_bounds(glb);
        const Vector3 size = test::vec3(e.get("collision").as_dictionary().get("size").as_array());
        // An entry with practically no height counts as flat, and its model must float at 0.02
        // instead of resting at 0. The tolerance of 0.003 is smaller than that lift, so a flat
        // model lying exactly at 0 fails, as does a solid one raised to 0.02.
        const bool flat = size.y < 0.001;
        EXPECT_NEAR(lo.y, flat ? 0.02 : 0.0, 0.003);
        EXPECT_NEAR((lo.x + hi.x) / 2.0, 0.0, 0.02);
        EXPECT_NEAR((lo.z + hi.z) / 2.0, 0.0, 0.02);
        EXPECT_NEAR(hi.x - lo.x, size.x, 0.02);
        EXPECT_NEAR(hi.y - lo.y, size.y, 0.02);
        EXPECT_NEAR(hi.z - lo.z, size.z, 0.02);
    }
    // Pins these ids to the flat case. Without this, an entry that gained height would just switch
    // to the other branch of the loop above and could still pass.
    for (const char* id : {"decal_001", "decal_002", "decal_010", "decal_011", "decal_012", "decal_013",
                           "decal_014", "ground_001"})
    {
        EXPECT_LT(test::vec3(entry(id).get("collision").as_dictionary().get("size").as_array()).y, 0.001)
            << id;
    }
    // The hull's top carries the turret, the turret's front carries the gun.
    EXPECT_NEAR(test::vec3(entry("tank_001").get("collision").as_dictionary().get("size").as_array()).y,
                1.5928574, 1e-6);
    // Half the height is compared here, while the hull above is checked at its full height. The
    // turret's size must thus be about 1.0688 high.
    EXPECT_NEAR(
        test::vec3(entry("tank_tower_001").get("collision").as_dictionary().get("size").as_array()).y / 2.0,
        0.53440094, 1e-6);
}

TEST_F(WorldLibraryTest, CollisionFilesMatchTheirObjects)
{
    for (const char* id :
         {"barrier_006", "tent_001", "hangar_002", "container_001", "rock_003", "building_001"})
    {
        SCOPED_TRACE(id);
        const Dictionary col = entry(id).get("collision").as_dictionary();
        const std::string quelle = col.get("quelle").as_string();
        EXPECT_EQ(quelle, std::string("kollisions/") + id + ".json");
        // The body owns its child shape, so the raw shape pointer below is valid only while this
        // unique_ptr lives.
        const std::unique_ptr<engine::StaticBody> body = VtmapWorld::_collider(col, 1.0);
        ASSERT_EQ(body->get_child_count(), 1);
        const auto* shape = dynamic_cast<engine::CollisionShape*>(body->get_child(0));
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->shape().type, engine::ShapeType::TRIANGLE_MESH);
        EXPECT_TRUE(shape->shape().backface_collision);
        // A soup sits at the body's origin without an offset because its vertices already count
        // from the foot point. The lowest-vertex check below covers the same rule from the data's
        // side.
        EXPECT_EQ(shape->position(), Vector3());
        const engine::ReadResult file =
            engine::read_file(engine::test::test_package_dir() + "/library/" + quelle);
        const Dictionary doc = engine::parse_json(file.data).value.as_dictionary();
        // The triangle count the file declares must equal the number that reached the built shape,
        // which catches triangles lost or added on the way.
        EXPECT_EQ(shape->shape().triangle_count(), doc.get("dreiecke").as_int());
        // Starting far above any real vertex makes an empty soup fail the check against 0.
        double lowest = 1e9;
        for (const Vector3& c : shape->shape().faces())
        {
            lowest = std::min(lowest, c.y);
        }
        EXPECT_NEAR(lowest, 0.0, 0.02);
    }
}

TEST_F(WorldLibraryTest, PrimitiveCollidersMatchTheirEntries)
{
    // Counts the entries that were really compared. Without it the test would pass on a library in
    // which the filter below skips everything.
    int checked = 0;
    for (const auto& [key, value] : lib)
    {
        const Dictionary col = value.as_dictionary().get("collision").as_dictionary();
        const std::string kind = col.get("shape").as_string();
        if (kind != "box" && kind != "sphere" && kind != "cylinder")
        {
            continue;
        }
        SCOPED_TRACE(key.as_string());
        ++checked;
        const std::unique_ptr<engine::StaticBody> body = VtmapWorld::_collider(col, 1.0);
        ASSERT_EQ(body->get_child_count(), 1);
        const auto* shape = static_cast<engine::CollisionShape*>(body->get_child(0));
        const engine::PhysicsShape& s = shape->shape();
        const Vector3 size = test::vec3(col.get("size").as_array());
        if (kind == "box")
        {
            // The length of the difference vector bounds the deviation over all three axes
            // together, not 0.003 for each.
            EXPECT_NEAR((s.size - size).length(), 0.0, 0.003);
            // Primitive shapes are centred on their own position, so the collider must be raised
            // by half its height to stand on the ground: a box 2 high belongs at y = 1. The sphere
            // and cylinder branches check the same rule with the radius and with half the height.
            EXPECT_NEAR(shape->position().y - s.size.y / 2.0, 0.0, 0.003);
        }
        else if (kind == "sphere")
        {
            EXPECT_DOUBLE_EQ(s.radius, col.get("radius").as_float());
            EXPECT_DOUBLE_EQ(shape->position().y, s.radius);
        }
        else
        {
            EXPECT_DOUBLE_EQ(s.radius, col.get("radius").as_float());
            EXPECT_DOUBLE_EQ(s.height, col.get("height").as_float());
            EXPECT_DOUBLE_EQ(shape->position().y, s.height / 2.0);
        }
    }
    EXPECT_GE(checked, 3);
}

TEST_F(WorldLibraryTest, GeneratedLibraryIsTheShippedOne)
{
    // Compares what the generator produces now with the manifest in the package, so changing the
    // one without the other fails here.
    EXPECT_EQ(tools::world_library_manifest().get("objects").as_dictionary(), lib);
}

TEST_F(WorldLibraryTest, ExampleMapBuildsCompletely)
{
    const engine::ReadResult file =
        engine::read_file(engine::test::test_package_dir() + "/maps/beispielkarte.vtmap");
    ASSERT_TRUE(file.ok);
    const VtmapLoadResult map = VtmapReader::parse(file.data);
    ASSERT_TRUE(map.ok) << (map.errors.empty() ? "" : map.errors[0]);
    // Declared before the world so that it is destroyed after it: the world is built with a cache
    // that belongs to this harness's tree.
    engine::test::TreeHarness harness;
    auto& cache = harness.tree().extension<engine::ResourceCache>();
    cache.set_package_dir(engine::test::test_package_dir());
    const Array objects = map.data.get("objects").as_array();
    const std::unique_ptr<VtmapWorld> world =
        VtmapWorld::build_from_data(map.data, VtmapWorld::load_manifest(), true, &cache);
    // Environment, sun, terrain mesh and body, water, and every object.
    EXPECT_EQ(world->get_child_count(), 5 + static_cast<int>(objects.size()));
    EXPECT_NE(world->find_child("Wasser"), nullptr);
    EXPECT_EQ(world->weather_name(), "abend");
    EXPECT_EQ(VtmapReader::all_spawns(map.data).size(), 4U);
}

}  // namespace
}  // namespace game
