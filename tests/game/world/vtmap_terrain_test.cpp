// Terrain: decoders, relief colours, material encodings, the terrain material and the node path's mesh.
#include "engine/io/file_access.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"
#include "game/world/terrain_arrays.h"
#include "game/world/vtmap_terrain.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using engine::Dictionary;
using test::b64_bytes;

// The sum x + z runs from 0 to 32, so the centre sample (8, 8) is 1.5 m and each step along an
// axis adds 3 / 32 = 0.094 m over 4 m of ground. The slope is that gentle on purpose: the mesh
// test relies on normals that point almost straight up.
Dictionary block17()
{
    // 0 m at the origin corner rising to 3 m at the far corner.
    return test::terrain_block(17, 64.0, 0.0, 3.0, [](int x, int z) { return (x + z) / 32.0 * 3.0; });
}

TEST(VtmapTerrainTest, HeightsDecodeOnTheBlockScale)
{
    const std::vector<float> h = VtmapTerrain::decode_heights(block17());
    // 289 is 17 × 17, stored row by row, so index 0 is the origin corner and 288 the far one.
    ASSERT_EQ(h.size(), 289U);
    EXPECT_NEAR(h[0], 0.0, 0.01);
    EXPECT_NEAR(h[288], 3.0, 0.01);
    // Inverted range: a span of 1 m from min_height_m; short data leaves 0.
    Dictionary inverted = block17();
    // The range is now 0 to -5, so the full sample at the far corner gives 0 + 1 = 1 m.
    // VtmapReader::decode_heights treats the same input differently and follows the inverted range
    // downwards.
    inverted.set("max_height_m", -5.0);
    EXPECT_NEAR(VtmapTerrain::decode_heights(inverted)[288], 1.0, 0.01);
    Dictionary short_data = block17();
    // One full sample and nothing more: it decodes to the maximum of 3 m and the result still has
    // all 289 entries. VtmapReader::decode_heights would stop after that one height, so the two
    // decoders cannot replace each other.
    short_data.set("heightmap_r16_b64", b64_bytes({0xFF, 0xFF}));
    const std::vector<float> s = VtmapTerrain::decode_heights(short_data);
    ASSERT_EQ(s.size(), 289U);
    EXPECT_NEAR(s[0], 3.0, 0.01);
    EXPECT_EQ(s[1], 0.0F);
}

TEST(VtmapTerrainTest, MaterialIdsAndBlendLayers)
{
    std::vector<uint8_t> ids(289, 0);
    for (int z = 0; z < 17; ++z)
    {
        for (int x = 6; x <= 8; ++x)
        {
            // Row z starts at z × 17, so this marks a strip three columns wide through all rows.
            // Index 7 lies in the strip, and row 12, column 3 lies outside it.
            ids[static_cast<size_t>(z * 17 + x)] = 1;
        }
    }
    ids[0] = 2;
    ids[5] = 25;  // not a slot: reads as 0
    Dictionary block = block17();
    block.set("materials_r8_b64", b64_bytes(ids));
    const std::vector<uint8_t> got = VtmapTerrain::decode_materials(block);
    ASSERT_EQ(got.size(), 289U);
    EXPECT_EQ(got[7], 1);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[5], 0);
    EXPECT_EQ(got[12 * 17 + 3], 0);

    // Without any material text each cell gets id 0, so callers receive a full grid and need no
    // special case.
    EXPECT_EQ(VtmapTerrain::decode_materials(block17()), std::vector<uint8_t>(289, 0));
    Dictionary two = block17();
    // Only two of 289 ids are given; they are kept in place and the rest is filled with 0.
    two.set("materials_r8_b64", b64_bytes({5, 5}));
    const std::vector<uint8_t> t = VtmapTerrain::decode_materials(two);
    ASSERT_EQ(t.size(), 289U);
    EXPECT_EQ(t[0], 5);
    EXPECT_EQ(t[1], 5);
    EXPECT_EQ(t[2], 0);

    Dictionary mixed = block17();
    // The second ids follow the same slot rule as the first, so 30 reads as 0. The weights are
    // plain bytes without such a limit, so 200 passes unchanged.
    mixed.set("materials_b_r8_b64", b64_bytes(std::vector<uint8_t>(289, 30)));
    mixed.set("materials_w_r8_b64", b64_bytes(std::vector<uint8_t>(289, 200)));
    const TerrainMix mix = VtmapTerrain::decode_mix(mixed);
    ASSERT_EQ(mix.ids.size(), 289U);
    EXPECT_EQ(mix.ids[0], 0);
    EXPECT_EQ(mix.weights[0], 200);
    // One weight is missing, and here nothing is filled up: the whole mix is dropped, because ids
    // without matching weights could not be blended. This is the opposite of the padding for the
    // base material ids above.
    mixed.set("materials_w_r8_b64", b64_bytes(std::vector<uint8_t>(288, 200)));
    EXPECT_TRUE(VtmapTerrain::decode_mix(mixed).empty());
}

TEST(VtmapTerrainTest, MaterialResolutionIsBoundedBeforeAnythingIsAllocated)
{
    struct Case
    {
        engine::Variant value;
        int64_t expected;
    };
    // A real loses its fraction, 4096 is the largest side accepted, and a number outside the range
    // gives 0 instead of being clamped. The range has to be checked before the side is squared, or
    // a value such as 3037000500 would already have overflowed.
    const std::vector<Case> cases = {
        {33, 33},
        {33.9, 33},
        {4096, 4096},
        {4097, 0},
        {int64_t{3037000500}, 0},  // its square overflows 63 bits
        {1e300, 0},
        {-5, 0},
        {"17", 17},  // not a number: the height grid's side
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value.to_text());
        Dictionary block = block17();
        block.set("material_resolution", c.value);
        EXPECT_EQ(VtmapTerrain::material_resolution(block), c.expected);
        // Four ids are enough for every case, since the size of the result follows from the side
        // and not from the data: side 33 gives 1089 entries, and a side below 2 gives none.
        block.set("materials_r8_b64", b64_bytes({1, 2, 3, 4}));
        const std::vector<uint8_t> ids = VtmapTerrain::decode_materials(block);
        EXPECT_EQ(ids.size(), c.expected < 2 ? 0U : static_cast<size_t>(c.expected * c.expected));
    }
    // int64_t is needed for the shift, as an int cannot be shifted by 40. Without a
    // material_resolution the height resolution decides, so both decoders must refuse this one
    // value.
    Dictionary huge{{"resolution", int64_t{1} << 40}};
    EXPECT_TRUE(VtmapTerrain::decode_heights(huge).empty());
    EXPECT_TRUE(VtmapTerrain::decode_materials(huge).empty());
}

TEST(VtmapTerrainTest, MatResAndHeightPointAlignment)
{
    // The side is taken from the number of ids if that is a square: 289 gives 17 and the second
    // argument is ignored. 290 is no square, an empty list has no side and a single id makes a
    // side of 1, so these three fall back to the 5 passed in.
    EXPECT_EQ(VtmapTerrain::mat_res_of(std::vector<uint8_t>(289), 5), 17);
    EXPECT_EQ(VtmapTerrain::mat_res_of(std::vector<uint8_t>(290), 5), 5);
    EXPECT_EQ(VtmapTerrain::mat_res_of({}, 5), 5);
    EXPECT_EQ(VtmapTerrain::mat_res_of(std::vector<uint8_t>(1), 5), 5);
    // A 3 × 3 grid on a 5 × 5 height grid: x 1 → 0.5 → cell 1 (halves away from zero), x 3 → 1.5 → 2.
    const std::vector<uint8_t> m = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(VtmapTerrain::material_at_height_point(m, 3, 5, 1, 0), 1);
    EXPECT_EQ(VtmapTerrain::material_at_height_point(m, 3, 5, 3, 0), 2);
    // A height index i maps to round(i × (3 - 1) / (5 - 1)). Point (4, 4) becomes cell (2, 2),
    // index 2 × 3 + 2 = 8, and point (2, 2) becomes the middle cell, index 4.
    EXPECT_EQ(VtmapTerrain::material_at_height_point(m, 3, 5, 4, 4), 8);
    EXPECT_EQ(VtmapTerrain::material_at_height_point(m, 3, 5, 2, 2), 4);
    // A side of 4 needs 16 ids and only 9 are there, so the answer is material 0 and no read past
    // the end.
    EXPECT_EQ(VtmapTerrain::material_at_height_point(m, 4, 5, 2, 2), 0);  // too few ids
    // With a height side of 1 the divisor would be 1 - 1 = 0, so this case needs its own answer.
    EXPECT_EQ(VtmapTerrain::material_at_height_point(m, 3, 1, 0, 0), 0);
}

TEST(VtmapTerrainTest, ReliefAndLightShading)
{
    // The number of colours is also the divisor of the alpha value checked below. Adding a
    // material therefore changes the alpha of all existing ids.
    EXPECT_EQ(VtmapTerrain::MATERIAL_COLORS.size(), 20U);
    EXPECT_EQ(VtmapTerrain::MATERIAL_COLORS[0], (engine::Color{1.0, 1.0, 1.0, 1.0}));
    struct Case
    {
        double h;
        engine::Vector3 normal;
        double expected;
    };
    // The heights are judged within a range of 0 to 3 m. On level ground the shade rises with the
    // height. The last two cases must give the same 0.4271, so a zero normal, which cannot be
    // normalised, still ends in a defined shade.
    const std::vector<Case> cases = {
        {0.0, {0, 1, 0}, 0.4818},
        {0.2, {0, 1, 0}, 0.4892},
        {2.8, {0, 1, 0}, 1.0},
        {1.5, VtmapTerrain::RELIEF_SUN, 0.8404},
        {1.5, {-0.45, 0.75, -0.5}, 0.4271},
        {1.5, {0, 0, 0}, 0.4271},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.h);
        const engine::Color col = VtmapTerrain::cell_color(3, c.h, 0.0, 3.0, c.normal);
        EXPECT_NEAR(col.r, c.expected, 0.001);
        // The relief is a pure grey, because the colour channels carry only brightness. The
        // material travels in alpha as id / 20, here 3 / 20 = 0.15.
        EXPECT_EQ(col.r, col.g);
        EXPECT_EQ(col.g, col.b);
        EXPECT_DOUBLE_EQ(col.a, 3.0 / 20.0);
    }
    // An id outside the slots is clamped here: 25 becomes 19 and -3 becomes 0. decode_materials,
    // by contrast, turns 25 into 0, so an id must be decoded first for both to agree.
    EXPECT_DOUBLE_EQ(VtmapTerrain::cell_color(25, 0.0, 0.0, 3.0).a, 19.0 / 20.0);
    EXPECT_DOUBLE_EQ(VtmapTerrain::cell_color(-3, 0.0, 0.0, 3.0).a, 0.0);
}

TEST(VtmapTerrainTest, MaterialFallsBackToVertexColourWithoutArrays)
{
    // A package without the arrays (the build's own package holds them once the tools ran).
    engine::test::TempDir empty_package;
    // The package directory is shared by the whole program, so each test that changes it sets the
    // usual one again at its end.
    set_game_package_dir(empty_package.path());
    // The factory returns a common base type; the cast tells which of the two kinds of material
    // was built, and null means the other kind.
    const auto mat =
        std::dynamic_pointer_cast<engine::StandardMaterial3D>(VtmapTerrain::make_terrain_material());
    ASSERT_NE(mat, nullptr);
    EXPECT_TRUE(mat->vertex_color_use_as_albedo);
    EXPECT_DOUBLE_EQ(mat->roughness, 1.0);
    EXPECT_EQ(mat->specular_mode, engine::StandardMaterial3D::SpecularMode::DISABLED);

    TerrainArrays nineteen;
    // One layer fewer than the 20 materials. Arrays that exist but do not cover each id must lead
    // to the same fallback as no arrays, or the highest id would have no layer to read.
    nineteen.albedo_images.assign(19, engine::Image(4, 4, engine::Image::Format::RGB8));
    EXPECT_NE(std::dynamic_pointer_cast<engine::StandardMaterial3D>(
                  VtmapTerrain::make_terrain_material_from(&nineteen, {}, 0, 0.0, 0.0, {})),
              nullptr);
    set_game_package_dir(engine::test::test_package_dir());
}

TEST(VtmapTerrainTest, SplatMaterialWithArraysButNoShaderCarriesEveryParameter)
{
    // A package without the splat shader, whichever package an earlier test left set.
    engine::test::TempDir empty_package;
    set_game_package_dir(empty_package.path());
    TerrainArrays arrays;
    // Both arrays are filled with one image per material, which is the condition for the shader
    // material and not the vertex-colour one.
    arrays.albedo_images.assign(20, engine::Image(4, 4, engine::Image::Format::RGB8));
    arrays.normal_images.assign(20, engine::Image(4, 4, engine::Image::Format::RGB8));
    auto get = [](const engine::ShaderMaterial& m, std::string_view name) {
        return m.get_shader_parameter(name);
    };
    auto tex = [&](const engine::ShaderMaterial& m, std::string_view name) {
        // The value is kept in a local because get_if returns a pointer into it. A parameter that
        // is unset or of another type gives null, so the ASSERT at the caller reports it instead
        // of an exception.
        const engine::ShaderValue v = get(m, name);
        const auto* t = std::get_if<std::shared_ptr<engine::Texture>>(&v);
        return t != nullptr ? std::dynamic_pointer_cast<engine::Texture2D>(*t) : nullptr;
    };
    {
        // No ids, side 0 and size 0: the material must still receive a complete set of parameters.
        const auto mat = std::dynamic_pointer_cast<engine::ShaderMaterial>(
            VtmapTerrain::make_terrain_material_from(&arrays, {}, 0, 0.0, 0.0, {}));
        ASSERT_NE(mat, nullptr);
        // The missing shader does not stop the setup; the parameters are stored on the material
        // all the same.
        EXPECT_EQ(mat->shader(), nullptr);
        EXPECT_EQ(std::get<double>(get(*mat, "layer_count")), 20.0);
        EXPECT_EQ(std::get<double>(get(*mat, "tile_size")), 3.0);
        // Without ids a 2 × 2 map of zeros stands in for the real one, and the side reported to
        // the shader has to match that map, not the 0 that was passed in.
        EXPECT_EQ(std::get<double>(get(*mat, "material_res")), 2.0);
        // A size of 0 is raised to 0.001, which keeps it usable as a divisor.
        EXPECT_EQ(std::get<double>(get(*mat, "map_size_x")), 0.001);
        EXPECT_EQ(std::get<double>(get(*mat, "map_size_z")), 0.001);
        for (std::string_view name : {"material_map", "material_b_map", "material_w_map"})
        {
            SCOPED_TRACE(name);
            const auto t = tex(*mat, name);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->width(), 2);
            EXPECT_EQ(t->image().data(), std::vector<uint8_t>(4, 0));
        }
        for (std::string_view name : {"albedo_array", "normal_array"})
        {
            EXPECT_NE(std::get<std::shared_ptr<engine::Texture>>(get(*mat, name)), nullptr) << name;
        }
    }
    // Three lists with different values (4, 7 and 90), so a mix-up of the three maps would show.
    // The sizes 64 and 32 differ for the same reason.
    std::vector<uint8_t> ids(9, 4);
    const TerrainMix mix{std::vector<uint8_t>(9, 7), std::vector<uint8_t>(9, 90)};
    const auto mat = std::dynamic_pointer_cast<engine::ShaderMaterial>(
        VtmapTerrain::make_terrain_material_from(&arrays, ids, 3, 64.0, 32.0, mix));
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(std::get<double>(get(*mat, "material_res")), 3.0);
    EXPECT_EQ(std::get<double>(get(*mat, "map_size_z")), 32.0);
    EXPECT_EQ(tex(*mat, "material_map")->image().data(), ids);
    EXPECT_EQ(tex(*mat, "material_b_map")->image().data(), mix.ids);
    EXPECT_EQ(tex(*mat, "material_w_map")->image().data(), mix.weights);
    set_game_package_dir(engine::test::test_package_dir());
}

TEST(VtmapTerrainTest, NodeBuildsSmoothMeshSplitAlongTheBcDiagonal)
{
    Dictionary block = block17();
    // Ids 2, 1 and 0 on the first three vertices give each of them a different alpha, which is
    // checked at the end.
    std::vector<uint8_t> ids(289, 0);
    ids[0] = 2;
    ids[1] = 1;
    block.set("materials_r8_b64", b64_bytes(ids));
    VtmapTerrain node;
    node.build(block);
    engine::MeshInstance3D* mi = node.mesh_instance();
    ASSERT_NE(mi, nullptr);
    ASSERT_NE(mi->mesh(), nullptr);
    const engine::SurfaceArrays& a = mi->mesh()->surface_get_arrays(0);
    ASSERT_EQ(a.vertices.size(), 289U);
    // 16 × 16 cells with two triangles of three indices each: 256 × 6 = 1536. The 289 vertices are
    // shared between cells, which is what makes smooth normals possible.
    ASSERT_EQ(a.indices.size(), 1536U);
    // The mesh is centred on its node: 64 m reach from -32 to 32, and vertex 16 is the last one of
    // the first row.
    EXPECT_DOUBLE_EQ(a.vertices[0].x, -32.0);
    EXPECT_DOUBLE_EQ(a.vertices[16].x, 32.0);
    // First cell: (a, b, c) and (b, d, c) with a = 0, b = 1, c = 17, d = 18; both faces up.
    const std::vector<int32_t> first(a.indices.begin(), a.indices.begin() + 6);
    for (int t = 0; t < 2; ++t)
    {
        // The cross product of two edges points to the side from which the corners run
        // anticlockwise. A positive y for both triangles shows that their winding agrees and that
        // both face up.
        const engine::Vector3& p = a.vertices[static_cast<size_t>(first[t * 3])];
        const engine::Vector3& q = a.vertices[static_cast<size_t>(first[t * 3 + 1])];
        const engine::Vector3& r = a.vertices[static_cast<size_t>(first[t * 3 + 2])];
        EXPECT_GT((q - p).cross(r - p).y, 0.0);
    }
    // Sorted, so that the corner at which a triangle starts does not matter; the direction was
    // checked above. Both triangles contain 1 and 17, the shared diagonal.
    std::vector<int32_t> sorted0(first.begin(), first.begin() + 3);
    std::vector<int32_t> sorted1(first.begin() + 3, first.end());
    std::sort(sorted0.begin(), sorted0.end());
    std::sort(sorted1.begin(), sorted1.end());
    EXPECT_EQ(sorted0, (std::vector<int32_t>{0, 1, 17}));
    EXPECT_EQ(sorted1, (std::vector<int32_t>{1, 17, 18}));
    const std::vector<float> h = VtmapTerrain::decode_heights(block);
    // The step of 37 has no common factor with 17, so the eight vertices visited all lie in
    // different columns and not along one edge.
    for (size_t i = 0; i < a.vertices.size(); i += 37)
    {
        // The lowest and highest height of the block, 0 and h[288], form the range, so the colour
        // matches only if the node used the real extent of its heights and its own smooth normals.
        const engine::Color expected = VtmapTerrain::cell_color(ids[i], h[i], 0.0, h[288], a.normals[i]);
        EXPECT_NEAR(a.colors[i].r, expected.r, 0.01);
        EXPECT_NEAR(a.normals[i].length(), 1.0, 1e-9);
        EXPECT_GT(a.normals[i].y, 0.9);
    }
    // Neighbouring ids differ by 1 / 20 = 0.05 in alpha, so a tolerance of 0.02 still tells them
    // apart.
    EXPECT_NEAR(a.colors[0].a, 2.0 / 20.0, 0.02);
    EXPECT_NEAR(a.colors[1].a, 1.0 / 20.0, 0.02);
    EXPECT_NEAR(a.colors[2].a, 0.0, 0.02);
    // The lowest and the highest corner must differ visibly in brightness; otherwise the relief
    // would be lost even though each single colour matched its formula.
    EXPECT_GT(std::abs(a.colors[288].r - a.colors[0].r), 0.06);
}

TEST(VtmapTerrainTest, NodeBuildOfUnusableBlockRemovesTheMeshWithAWarning)
{
    VtmapTerrain node;
    // A usable block comes first so that there is a mesh to remove. Without it a node that did
    // nothing on bad input would pass as well.
    node.build(block17());
    ASSERT_NE(node.mesh_instance()->mesh(), nullptr);
    struct Case
    {
        Dictionary block;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {Dictionary{}, "VtmapTerrain: terrain-Block unbrauchbar (res=0, 0 Höhen) — kein Mesh."},
        {Dictionary{{"resolution", 1}},
         "VtmapTerrain: terrain-Block unbrauchbar (res=1, 0 Höhen) — kein Mesh."},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so that a warning from the case before cannot satisfy this
        // one.
        engine::test::LogCapture log;
        node.build(c.block);
        // The mesh instance stays as the only child and merely loses its mesh; repeated builds
        // must not pile up further children.
        EXPECT_EQ(node.get_child_count(), 1);
        EXPECT_EQ(node.mesh_instance()->mesh(), nullptr);
        EXPECT_TRUE(log.contains(c.warning)) << c.warning;
    }
}

// --- Splat map and id image ---

TEST(TerrainArraysTest, SplatSide)
{
    struct Case
    {
        int64_t res;
        double size;
        int side;
    };
    // Each row fits one rule: the larger of four texels per cell and one texel per metre, held
    // between 256 and 1024. Side 129 has 128 cells and gives 512, a size of 1024 m raises that to
    // 1024, and 2048 m changes nothing more. Side 33 would give 128 and is raised to 256.
    const std::vector<Case> cases = {{2, 0, 256},       {33, 0, 256},      {65, 0, 256},    {129, 0, 512},
                                     {257, 0, 1024},    {513, 0, 1024},    {129, 256, 512}, {129, 1024, 1024},
                                     {129, 2048, 1024}, {257, 1024, 1024}, {65, 512, 512}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.res << " " << c.size);
        EXPECT_EQ(TerrainArrays::splat_side_for(c.res, c.size), c.side);
    }
}

TEST(TerrainArraysTest, SplatTexels)
{
    const std::vector<uint8_t> all2(16, 2);
    // 8 × 8 texels of four bytes each, 256 in all. A texel stores its strongest id, that id's
    // weight, the second id and its weight.
    const std::vector<uint8_t> bytes = TerrainArrays::build_splat_bytes(all2, 4, 8);
    ASSERT_EQ(bytes.size(), 256U);
    const SplatTexel t0 = TerrainArrays::decode_splat_texel(bytes, 0);
    EXPECT_EQ(t0.id0, 2);
    EXPECT_DOUBLE_EQ(t0.w0, 1.0);
    // With a single material around, the second slot repeats the id with weight 0, so it never
    // names a material that is not there.
    EXPECT_EQ(t0.id1, 2);
    EXPECT_DOUBLE_EQ(t0.w1, 0.0);

    std::vector<uint8_t> spot = all2;
    spot[2 * 4 + 2] = 7;
    const std::vector<uint8_t> s = TerrainArrays::build_splat_bytes(spot, 4, 8);
    // Texel 6 lies at (6 + 0.5) / 8 × 3 = 2.4375 on the id grid, on both axes. The spot at (2, 2)
    // thus has the share 0.5625² = 0.316, which is 81 of 255, and its neighbours of id 2 add up to
    // the other 174.
    const size_t o = (6 * 8 + 6) * 4;
    EXPECT_EQ((std::vector<uint8_t>(s.begin() + o, s.begin() + o + 4)),
              (std::vector<uint8_t>{2, 174, 7, 81}));

    const std::vector<uint8_t> four = {1, 2, 3, 4};
    const std::vector<uint8_t> f = TerrainArrays::build_splat_bytes(four, 2, 8);
    // At 0.4375 on both axes the four ids have the shares 0.316, 0.246, 0.246 and 0.191. Only two
    // fit: id 1 and, of the equal pair 2 and 3, id 2. Their shares are scaled to a sum of 255,
    // which gives 143 and 112.
    const size_t o2 = (3 * 8 + 3) * 4;
    EXPECT_EQ((std::vector<uint8_t>(f.begin() + o2, f.begin() + o2 + 4)),
              (std::vector<uint8_t>{1, 143, 2, 112}));

    std::vector<uint8_t> stripes(25);
    for (int i = 0; i < 25; ++i)
    {
        stripes[static_cast<size_t>(i)] = (i % 5) <= 2 ? 1 : 3;
    }
    // The rectangle is a single row of 64 texels. The ids do not change along z, so the row chosen
    // does not matter.
    const std::vector<uint8_t> row = TerrainArrays::build_splat_bytes(stripes, 5, 64, {0, 16, 64, 1});
    ASSERT_EQ(row.size(), 256U);
    auto texel = [&](int i) {
        return std::vector<uint8_t>(row.begin() + i * 4, row.begin() + i * 4 + 4);
    };
    EXPECT_EQ(texel(8), (std::vector<uint8_t>{1, 255, 1, 0}));
    // Texel 39 lies at 39.5 / 64 × 4 = 2.469, so id 3 has 0.469 of the weight, 120 of 255. One
    // texel further it has 0.531 and the two ids swap places.
    EXPECT_EQ(texel(39), (std::vector<uint8_t>{1, 135, 3, 120}));
    EXPECT_EQ(texel(40), (std::vector<uint8_t>{3, 135, 1, 120}));
    const std::vector<int> w0 = {215, 199, 183, 167, 151, 135, 135, 151, 167, 183, 199, 215};
    double last = -1.0;
    for (int i = 34; i <= 45; ++i)
    {
        EXPECT_EQ(texel(i)[1], w0[static_cast<size_t>(i - 34)]) << i;
        const std::vector<uint8_t> t = texel(i);
        // The mean of both ids, weighted, runs from 1 to 3 across the border. It must never fall
        // and must rise by about 0.125 per texel even where the slots swap; a swap of the ids
        // without their weights would show up as a jump.
        const double v = t[0] * t[1] / 255.0 + t[2] * t[3] / 255.0;
        EXPECT_GE(v, last);
        if (last >= 0.0)
        {
            EXPECT_LE(v - last, 0.3);
        }
        last = v;
    }
}

TEST(TerrainArraysTest, RectanglesMatchTheWholeMap)
{
    std::vector<uint8_t> ids(64);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        // The pattern gives each cell an id different from its neighbours along both axes, so a
        // rectangle that is shifted by a single cell cannot match by chance.
        ids[i] = static_cast<uint8_t>((i * 7 + 3) % 5);
    }
    const std::vector<uint8_t> whole = TerrainArrays::build_splat_bytes(ids, 8, 32);
    // The last rectangle starts at an odd position and has odd sides, so the result must not
    // depend on any alignment.
    for (const SplatRect r :
         {SplatRect{0, 0, 16, 8}, SplatRect{8, 8, 12, 20}, SplatRect{24, 0, 8, 32}, SplatRect{5, 3, 7, 9}})
    {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
        const std::vector<uint8_t> part = TerrainArrays::build_splat_bytes(ids, 8, 32, r);
        ASSERT_EQ(part.size(), static_cast<size_t>(r.width * r.height * 4));
        for (int y = 0; y < r.height; ++y)
        {
            for (int x = 0; x < r.width * 4; ++x)
            {
                // The part is packed without gaps, so its rows are r.width × 4 bytes long while
                // those of the whole map are 32 × 4. Equal bytes mean that a changed area can be
                // rebuilt alone without a visible seam.
                ASSERT_EQ(part[static_cast<size_t>(y * r.width * 4 + x)],
                          whole[static_cast<size_t>(((r.y + y) * 32 + r.x) * 4 + x)]);
            }
        }
    }
    // The rectangle reaches to 40 on a map of 32, so it is cut to the 2 × 2 texels inside. The
    // result can thus be smaller than the rectangle asked for.
    EXPECT_EQ(TerrainArrays::build_splat_bytes(ids, 8, 32, {30, 30, 10, 10}).size(), 2U * 2U * 4U);
    // Side 9 would need 81 ids and only 64 exist, a grid of side 1 has no neighbours to blend, and
    // a target side of 0 has no texels. Each gives an empty result.
    EXPECT_TRUE(TerrainArrays::build_splat_bytes(ids, 9, 32).empty());
    EXPECT_TRUE(TerrainArrays::build_splat_bytes(ids, 1, 32).empty());
    EXPECT_TRUE(TerrainArrays::build_splat_bytes(ids, 8, 0).empty());
}

TEST(TerrainArraysTest, MaterialImage)
{
    const std::vector<uint8_t> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const engine::Image img = TerrainArrays::material_image(ids, 3);
    EXPECT_EQ(img.width(), 3);
    EXPECT_EQ(img.format(), engine::Image::Format::L8);
    EXPECT_EQ(img.data(), ids);
    // The count has to match the side exactly: side 2 would need only 4 of the 9 ids and is still
    // refused. The replacement is a valid 2 × 2 image of material 0, so a texture can be made from
    // it in any case.
    for (int64_t bad : {int64_t{2}, int64_t{1}, int64_t{4}})
    {
        const engine::Image z = TerrainArrays::material_image(ids, bad);
        EXPECT_EQ(z.width(), 2);
        EXPECT_EQ(z.data(), std::vector<uint8_t>(4, 0));
    }
}

}  // namespace
}  // namespace game

namespace game {
namespace {

TEST(VtmapTerrainTest, SplatShaderFromThePackageAndItsLiteVariant)
{
    engine::test::TempDir package;
    ASSERT_TRUE(engine::make_dirs(package.path() + "/shaders").ok);
    // The shader's own default for tile_size is 1.0, so the value 3.0 found at the end can only
    // have been set by the material.
    ASSERT_TRUE(engine::write_file_atomic(package.path() + "/shaders/terrain_splat.shader",
                                          "uniform float tile_size = 1.0;\nuniform float layer_count;\n")
                    .ok);
    set_game_package_dir(package.path());
    TerrainArrays arrays;
    arrays.albedo_images.assign(20, engine::Image(4, 4, engine::Image::Format::RGB8));
    arrays.normal_images = arrays.albedo_images;
    const auto full = std::dynamic_pointer_cast<engine::ShaderMaterial>(
        VtmapTerrain::make_terrain_material_from(&arrays, {}, 0, 1.0, 1.0, {}));
    ASSERT_NE(full, nullptr);
    ASSERT_NE(full->shader(), nullptr);
    EXPECT_EQ(full->shader()->code().find("#define LITE"), std::string::npos);
    // The switch is global and read while a material is made, so the material built before it
    // keeps the full shader. It is set back before the checks, so that a failing one cannot leave
    // it on for other tests.
    VtmapTerrain::set_lite_variant(true);
    const auto lite1 = std::dynamic_pointer_cast<engine::ShaderMaterial>(
        VtmapTerrain::make_terrain_material_from(&arrays, {}, 0, 1.0, 1.0, {}));
    const auto lite2 = std::dynamic_pointer_cast<engine::ShaderMaterial>(
        VtmapTerrain::make_terrain_material_from(&arrays, {}, 0, 1.0, 1.0, {}));
    VtmapTerrain::set_lite_variant(false);
    ASSERT_NE(lite1->shader(), nullptr);
    // rfind with start position 0 only finds a match at the very beginning. The define has to come
    // first, so that all code after it can depend on it.
    EXPECT_EQ(lite1->shader()->code().rfind("#define LITE", 0), 0U);
    EXPECT_EQ(lite1->shader(), lite2->shader());  // made once, shared
    EXPECT_EQ(std::get<double>(lite1->get_shader_parameter("tile_size")), 3.0);
    // Without the arrays the platform does not matter: the vertex-colour material.
    EXPECT_NE(std::dynamic_pointer_cast<engine::StandardMaterial3D>(VtmapTerrain::make_terrain_material()),
              nullptr);
    set_game_package_dir(engine::test::test_package_dir());
}

}  // namespace
}  // namespace game
