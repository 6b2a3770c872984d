// The grenade bodies and pins, the mine and the shared grenade material.
#include "engine/io/gltf_document.h"
#include "engine/io/json.h"
#include "tests/tools/gen_world_library/package_test_support.h"
#include "tools/gen_world_library/explosive_gen.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tools {
namespace {

/// The longest side of the box around every vertex of every mesh (the files have one node each).
double longest_side(const std::string& rel)
{
    const engine::GltfReadResult r = engine::parse_gltf(test::package_bytes(rel));
    EXPECT_TRUE(r.ok) << rel;
    // The box starts inside out, so the first vertex sets both corners. Without any vertex the
    // size stays at -2e9, which fails the lower bound for bodies and the mine. Positions are taken
    // as stored in the mesh, with no node transform applied.
    engine::Vector3 lo(1e9, 1e9, 1e9);
    engine::Vector3 hi(-1e9, -1e9, -1e9);
    for (const engine::GltfMesh& m : r.document.meshes)
    {
        for (const engine::GltfSurface& s : m.surfaces)
        {
            for (const engine::Vector3& p : s.positions)
            {
                lo = lo.min(p);
                hi = hi.max(p);
            }
        }
    }
    const engine::Vector3 size = hi - lo;
    return std::max({size.x, size.y, size.z});
}

TEST(ExplosiveFilesTest, GrenadeBodiesPinsMineAndMaterial)
{
    struct Row
    {
        const char* body;
        bool pin;
    };
    // `pin` says whether the body has a separate pin file. Only "bomb" has none.
    const Row rows[] = {
        {"grenade_he_01", true},         {"grenade_he_02", true},         {"bomb", false},
        {"grenade_flashlight_01", true}, {"grenade_flashlight_02", true}, {"grenade_smoke_01", true},
        {"grenade_smoke_02", true}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.body);
        // The range from 0.08 to 0.3 catches a wrong scale: a body exported in centimetres instead
        // of metres would be 100 times too large.
        const double side = longest_side(std::string(EXPLOSIVES_DIR) + r.body + ".glb");
        EXPECT_GE(side, 0.08);
        EXPECT_LE(side, 0.3);
        const std::string pin = std::string(EXPLOSIVES_DIR) + r.body + "_pin.glb";
        // The check works in both directions: a missing pin fails, and so does a pin file for
        // "bomb".
        EXPECT_EQ(!test::package_bytes(pin).empty(), r.pin);
        if (r.pin)
        {
            EXPECT_LT(longest_side(pin), 0.05);  // a ring around its own origin, the pin seat
        }
    }
    const double mine = longest_side("assets/weapons/ithappy/mine/mine1.glb");
    EXPECT_GT(mine, 0.2);
    EXPECT_LT(mine, 0.4);
    const engine::JsonParseResult material =
        engine::parse_json(test::package_bytes(std::string(EXPLOSIVES_DIR) + "grenade_color.json"));
    ASSERT_TRUE(material.ok);
    EXPECT_EQ(material.value.as_dictionary().get("name").as_string(), "grenade_color");
    // The material names its texture by a path relative to the package root, so the path can be
    // read directly. An empty result means that the material points to a file that is not there.
    EXPECT_FALSE(
        test::package_bytes(material.value.as_dictionary().get("albedo_texture").as_string()).empty());
}

}  // namespace
}  // namespace tools
