// Water: level, placement and refusal, shore depths, mud and colours.
#include "engine/io/file_access.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_wasser.h"
#include "tests/game/world/world_test_util.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game {
namespace {

using engine::Dictionary;

// Both heights equal the ends of the given range, so encoding them costs no precision and the
// tests can count on exactly −1.5 m and 2 m.
Dictionary basin_block()
{
    // 17 × 17 over 64 m, flat at 2 m with a round basin (radius 6 cells) whose floor lies at −1.5 m.
    return test::terrain_block(17, 64.0, -1.5, 2.0, [](int x, int z) {
        // Sample 8 of 0 to 16 is the middle, which lies at the world origin. Cells are 64 / 16 = 4
        // m wide, so the basin reaches 24 m out from there.
        const double dx = x - 8;
        const double dz = z - 8;
        return std::sqrt(dx * dx + dz * dz) <= 6.0 ? -1.5 : 2.0;
    });
}

TEST(VtmapWasserTest, LevelOnlyFromNumbers)
{
    EXPECT_TRUE(VtmapWasser::hat(Dictionary{{"water_level", 0.5}}));
    EXPECT_TRUE(VtmapWasser::hat(Dictionary{{"water_level", 2}}));
    EXPECT_FALSE(VtmapWasser::hat(Dictionary{}));
    EXPECT_FALSE(VtmapWasser::hat(Dictionary{{"water_level", "hoch"}}));
    EXPECT_DOUBLE_EQ(VtmapWasser::level(Dictionary{{"water_level", 0.5}}), 0.5);
    // INF stands for "no water", both for a missing level and for one that is not a number, so
    // callers need no separate flag.
    EXPECT_EQ(VtmapWasser::level(Dictionary{}), VtmapWasser::INF);
    EXPECT_EQ(VtmapWasser::level(Dictionary{{"water_level", "hoch"}}), VtmapWasser::INF);
}

TEST(VtmapWasserTest, BasinGetsOneRectangleOverTheTerrainSquare)
{
    engine::test::TempDir empty_package;  // the build's own package holds the water shader
    // The package directory is global and decides which material baue picks, so it has to be
    // switched before the build.
    set_game_package_dir(empty_package.path());
    const std::unique_ptr<engine::Node3D> water = VtmapWasser::baue(basin_block(), 0.5, "mittag");
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->name(), "Wasser");
    ASSERT_EQ(water->get_child_count(), 1);
    auto* flaeche = dynamic_cast<engine::MeshInstance3D*>(water->get_child(0));
    ASSERT_NE(flaeche, nullptr);
    EXPECT_EQ(flaeche->name(), "WasserFlaeche");
    // The height sits in the node's position, while the mesh itself is flat, which is why its box
    // has no extent in y.
    EXPECT_DOUBLE_EQ(flaeche->position().y, 0.5);
    ASSERT_NE(flaeche->mesh(), nullptr);
    EXPECT_EQ(flaeche->mesh()->surface_count(), 1);
    const engine::AABB box = flaeche->mesh()->get_aabb();
    EXPECT_NEAR(box.size.x, 64.0, 1e-9);
    EXPECT_NEAR(box.size.z, 64.0, 1e-9);
    EXPECT_NEAR(box.size.y, 0.0, 1e-9);
    EXPECT_NEAR(box.get_center().x, 0.0, 1e-9);
    // No water shader in the package: the plain transparent material.
    const auto mat = std::dynamic_pointer_cast<engine::StandardMaterial3D>(flaeche->material_override());
    ASSERT_NE(mat, nullptr);
    EXPECT_EQ(mat->transparency, engine::StandardMaterial3D::Transparency::ALPHA);
    EXPECT_NEAR(mat->albedo_color.r, 0.1, 1e-9);
    EXPECT_NEAR(mat->albedo_color.a, 0.6, 1e-9);
    EXPECT_DOUBLE_EQ(mat->roughness, 0.15);
    EXPECT_DOUBLE_EQ(mat->metallic, 0.1);
    // Put back so that later tests do not look for files in the temporary directory, which is gone
    // after this test.
    set_game_package_dir(engine::test::test_package_dir());
}

TEST(VtmapWasserTest, RefusedWhereThereIsNothingToFill)
{
    Dictionary no_heights{
        {"resolution", 3}, {"size_x_m", 10.0}, {"size_z_m", 10.0}, {"heightmap_r16_b64", ""}};
    Dictionary no_size = basin_block();
    no_size.set("size_x_m", 0.0);
    struct Case
    {
        const char* name;
        Dictionary block;
        double level;
    };
    // A refusal is a null result. The level must lie strictly above the lowest ground, so −1.5
    // over a floor at −1.5 builds nothing. In the last row the resolution is 2^32, whose square
    // does not fit into 64 bits, so a sample count computed without a range check would be
    // meaningless.
    const std::vector<Case> cases = {
        {"below the lowest point", basin_block(), -10.0},
        {"at the lowest point", basin_block(), -1.5},
        {"no level", basin_block(), VtmapWasser::INF},
        {"empty block", Dictionary{}, 0.5},
        {"no heights", no_heights, 0.5},
        {"no size", no_size, 0.5},
        {"huge resolution",
         Dictionary{{"resolution", int64_t{1} << 32}, {"size_x_m", 1.0}, {"size_z_m", 1.0}}, 0.5},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VtmapWasser::baue(c.block, c.level, "mittag"), nullptr) << c.name;
    }
}

TEST(VtmapWasserTest, InvertedRangeIsJudgedOnTheTerrainScale)
{
    // min 2, max 1: the terrain decodes 0 → 2 m and 65535 → 1 m. The water sees the same ground, so a level
    // of 1.5 m lies above its lowest point (1 m) and is built.
    Dictionary block = test::terrain_block(5, 16.0, 0.0, 1.0, [](int x, int) { return x == 0 ? 1.0 : 0.0; });
    // Only the two range ends are replaced; the stored samples stay. Column x = 0 was written as
    // the top of the range and now decodes to 1 m, the rest to 2 m.
    block.set("min_height_m", 2.0);
    block.set("max_height_m", 1.0);
    const std::vector<float> terrain = VtmapReader::decode_heights(block);
    ASSERT_NEAR(*std::min_element(terrain.begin(), terrain.end()), 1.0, 1e-6);
    // Judged by min_height_m alone, 1.5 m would lie below 2 m and the water would be refused.
    EXPECT_NE(VtmapWasser::baue(block, 1.5, "mittag"), nullptr);
    EXPECT_EQ(VtmapWasser::baue(block, 0.9, "mittag"), nullptr);
    const engine::Image depth = VtmapWasser::ufer_bild(terrain, 5, 1.5);
    EXPECT_EQ(depth.data()[0], 32);  // 0.5 m deep over the 1 m ground: 0.5 / 4 · 255
    EXPECT_EQ(depth.data()[1], 0);   // 2 m ground stands above
}

TEST(VtmapWasserTest, ShoreDepthImage)
{
    // Depth is the level minus the height, scaled so that 4 m gives 255 and held within 0 to 255.
    // At level 0 the four samples are 0 m, 4 m and 10 m deep and 0.5 m above the water, giving 0,
    // 255, 255 and 0.
    const std::vector<float> h = {0.0F, -4.0F, -10.0F, 0.5F};
    const engine::Image img = VtmapWasser::ufer_bild(h, 2, 0.0);
    ASSERT_EQ(img.width(), 2);
    EXPECT_EQ(img.format(), engine::Image::Format::L8);
    EXPECT_EQ(img.data(), (std::vector<uint8_t>{0, 255, 255, 0}));
    const std::vector<float> mid = {-1.0F};
    EXPECT_EQ(VtmapWasser::ufer_bild(mid, 1, 0.0).data()[0], 64);  // 63.75 rounds up
}

TEST(VtmapWasserTest, ShoreMudBand)
{
    // The arguments are ground height and water level. The factor is 1 on the waterline and 0 far
    // above or far below it.
    EXPECT_DOUBLE_EQ(VtmapWasser::ufer_faktor(1.0, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(VtmapWasser::ufer_faktor(-5.0, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(VtmapWasser::ufer_faktor(0.5, 0.5), 1.0);
    // The band is lopsided: half strength is reached 0.275 m below the level but already 0.03 m
    // above it.
    EXPECT_NEAR(VtmapWasser::ufer_faktor(0.5 - 0.275, 0.5), 0.5, 1e-9);
    EXPECT_NEAR(VtmapWasser::ufer_faktor(0.53, 0.5), 0.5, 1e-9);
    // Without water the level is INF, and no ground height may count as shore then.
    EXPECT_DOUBLE_EQ(VtmapWasser::ufer_faktor(0.0, VtmapWasser::INF), 0.0);
    // Mud takes least from red and most from blue. A grey of 0.8 ends with red 0.12 above blue,
    // and that gap is a handy measure of mud on grey ground.
    const engine::Color c = VtmapWasser::matsch_anwenden({0.8, 0.8, 0.8, 0.15}, 1.0);
    EXPECT_NEAR(c.r, 0.455, 1e-9);
    EXPECT_NEAR(c.g, 0.395, 1e-9);
    EXPECT_NEAR(c.b, 0.335, 1e-9);
    // Alpha passes through unchanged because terrain colours use it for other data than opacity.
    EXPECT_DOUBLE_EQ(c.a, 0.15);
    EXPECT_EQ(VtmapWasser::matsch_anwenden({0.8, 0.7, 0.6, 0.15}, 0.0), (engine::Color{0.8, 0.7, 0.6, 0.15}));
}

TEST(VtmapWasserTest, ColoursFollowThePreset)
{
    engine::test::TempDir empty_package;
    set_game_package_dir(empty_package.path());
    EXPECT_DOUBLE_EQ(VtmapWasser::farben("mittag").glanz, 1.0);
    EXPECT_DOUBLE_EQ(VtmapWasser::farben("regen").glanz, 0.35);
    // The name "sturm" gets the same shallow colour as "mittag".
    EXPECT_EQ(VtmapWasser::farben("sturm").farbe_flach, VtmapWasser::farben("mittag").farbe_flach);
    const auto a = std::dynamic_pointer_cast<engine::StandardMaterial3D>(VtmapWasser::make_material("nacht"));
    const auto b = std::dynamic_pointer_cast<engine::StandardMaterial3D>(VtmapWasser::make_material("nacht"));
    ASSERT_NE(a, nullptr);
    // Every call makes a new material, so changing one water surface cannot recolour another.
    EXPECT_NE(a, b);
    EXPECT_NEAR(a->albedo_color.b, 0.09, 1e-9);
    set_game_package_dir(engine::test::test_package_dir());
}

TEST(VtmapWasserTest, ShaderMaterialFromTheSecondCandidate)
{
    engine::test::TempDir package;
    // The shader is placed under src/viewport and nowhere else, so the lookup has to get as far as
    // that path.
    ASSERT_TRUE(engine::make_dirs(package.path() + "/src/viewport").ok);
    ASSERT_TRUE(engine::write_file_atomic(package.path() + "/src/viewport/wasser.shader",
                                          "uniform vec4 farbe_flach;\nuniform float glanz;\n")
                    .ok);
    set_game_package_dir(package.path());
    const std::unique_ptr<engine::Node3D> water = VtmapWasser::baue(basin_block(), 0.5, "regen");
    const std::shared_ptr<engine::Material> plain = VtmapWasser::make_material("regen");
    // Both materials are already built, so the directory is restored before the first check that
    // could end the test early.
    set_game_package_dir(engine::test::test_package_dir());
    ASSERT_NE(water, nullptr);
    const auto mat = std::dynamic_pointer_cast<engine::ShaderMaterial>(
        static_cast<engine::MeshInstance3D*>(water->get_child(0))->material_override());
    ASSERT_NE(mat, nullptr);
    ASSERT_NE(mat->shader(), nullptr);
    // The small shader written above declares neither farbe_tief nor ufer_tex, yet both can be
    // read back: parameters are stored on the material whatever the shader text declares.
    EXPECT_EQ(std::get<engine::Color>(mat->get_shader_parameter("farbe_tief")),
              VtmapWasser::farben("regen").farbe_tief);
    EXPECT_DOUBLE_EQ(std::get<double>(mat->get_shader_parameter("glanz")), 0.35);
    const auto tex = std::dynamic_pointer_cast<engine::Texture2D>(
        std::get<std::shared_ptr<engine::Texture>>(mat->get_shader_parameter("ufer_tex")));
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 17);
    // The image is stored row by row, so 8 · 17 + 8 is the centre sample. Its depth is 0.5 −
    // (−1.5) = 2 m, and 127.5 is rounded up to 128.
    EXPECT_EQ(tex->image().data()[8 * 17 + 8], 128);  // 2 m deep in the basin: 0.5 · 255
    EXPECT_EQ(tex->image().data()[0], 0);
    const auto without = std::dynamic_pointer_cast<engine::ShaderMaterial>(plain);
    ASSERT_NE(without, nullptr);
    // make_material knows no terrain, so the shore texture is present only on water made by baue.
    EXPECT_FALSE(without->has_shader_parameter("ufer_tex"));
}

}  // namespace
}  // namespace game
