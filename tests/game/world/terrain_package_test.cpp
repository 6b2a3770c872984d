// The package as the build leaves it: the game shaders of terrain and water, the built terrain arrays, and
// the example map drawing with both.
#include "engine/core/user_paths.h"
#include "engine/io/etc2.h"
#include "engine/io/file_access.h"
#include "engine/io/image.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"
#include "game/world/terrain_arrays.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_terrain.h"
#include "game/world/vtmap_world.h"
#include "tests/support/package_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace game {
namespace {

/// Lowest PSNR any built layer may have against its source (the finest-grained normal layer, whose colour
/// changes from pixel to pixel, sits just above it), and the lowest mean over all 40.
constexpr double PSNR_FLOOR_DB = 19.0;
// The mean catches a general loss that the single floor lets through: forty layers at 30 dB each
// would pass 19 but fail here.
constexpr double PSNR_MEAN_FLOOR_DB = 35.0;

// Sets the package folder before each test, so no test depends on the folder an earlier one left
// behind.
class TerrainPackageTest : public testing::Test
{
protected:
    void SetUp() override { set_game_package_dir(engine::test::test_package_dir()); }

    // Reads, parses and builds the example map from the package folder. The check is an EXPECT
    // because ASSERT macros return without a value and cannot be used in a function that returns
    // one.
    static std::unique_ptr<VtmapWorld> example_world()
    {
        const engine::ReadResult file =
            engine::read_file(engine::test::test_package_dir() + "/maps/beispielkarte.vtmap");
        const VtmapLoadResult map = VtmapReader::parse(file.data);
        EXPECT_TRUE(map.ok);
        return VtmapWorld::build_from_data(map.data, {}, false);
    }
};

TEST_F(TerrainPackageTest, BothShadersLoadWithTheirParameters)
{
    const engine::UserPaths paths("", engine::test::test_package_dir());
    const std::shared_ptr<engine::Shader> splat = engine::load_shader(paths, VtmapTerrain::SPLAT_SHADER);
    ASSERT_NE(splat, nullptr);
    // Parameters are found by name, so renaming one in the shader source fails here, and the
    // message gives the name.
    for (const char* name : {"albedo_array", "normal_array", "layer_count", "tile_size", "material_map",
                             "material_res", "material_b_map", "material_w_map", "map_size_x", "map_size_z"})
    {
        EXPECT_NE(splat->find_param(name), nullptr) << name;
    }
    // The same source must also build with "LITE" as second argument, so an edit to the splat
    // shader has to work in both forms.
    EXPECT_NE(engine::Shader::from_source(splat->code(), "LITE"), nullptr);
    const std::shared_ptr<engine::Shader> water = engine::load_shader(paths, "shaders/wasser");
    ASSERT_NE(water, nullptr);
    for (const char* name : {"farbe_flach", "farbe_tief", "reflex", "glanz", "ufer_tex"})
    {
        EXPECT_NE(water->find_param(name), nullptr) << name;
    }
}

TEST_F(TerrainPackageTest, ExampleMapWaterTakesItsShaderMaterial)
{
    const std::unique_ptr<VtmapWorld> world = example_world();
    ASSERT_NE(world, nullptr);
    // The cast gives null for a null node as well as for a node of another type, so the one check
    // below covers both.
    auto* flaeche = dynamic_cast<engine::MeshInstance3D*>(world->get_node("Wasser/WasserFlaeche"));
    ASSERT_NE(flaeche, nullptr);
    const auto mat = std::dynamic_pointer_cast<engine::ShaderMaterial>(flaeche->material_override());
    ASSERT_NE(mat, nullptr);
    ASSERT_NE(mat->shader(), nullptr);
    EXPECT_NE(mat->shader()->find_param("ufer_tex"), nullptr);
    // A shader value can hold several types; get_if confirms that this one holds a texture
    // pointer.
    const engine::ShaderValue ufer = mat->get_shader_parameter("ufer_tex");
    EXPECT_NE(std::get_if<std::shared_ptr<engine::Texture>>(&ufer), nullptr);
}

TEST_F(TerrainPackageTest, BuiltArraysHoldTwentyMipmappedETC2LayersEachAndTheExampleMapUsesThem)
{
    const std::string file =
        engine::test::test_package_dir() + "/" + std::string(TerrainArrays::RESOURCE_PATH);
    // Checked before loading so that a skipped build step is reported as such and not as a parse
    // error.
    ASSERT_TRUE(engine::file_exists(file)) << "the build wrote no terrain arrays into the package";
    const TerrainArraysLoad loaded = TerrainArrays::load_file(file);
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_EQ(loaded.arrays->albedo_images.size(), 20u);
    ASSERT_EQ(loaded.arrays->normal_images.size(), 20u);
    // Looping over pointers visits both lists without copying their 1024-pixel layers.
    for (const auto* list : {&loaded.arrays->albedo_images, &loaded.arrays->normal_images})
    {
        for (const engine::Image& layer : *list)
        {
            EXPECT_EQ(layer.width(), 1024);
            EXPECT_EQ(layer.height(), 1024);
            EXPECT_EQ(layer.format(), engine::Image::Format::ETC2_RGB8);
            // Halving 1024 down to 1 takes ten steps, so a full chain has ten mipmaps. The texture
            // array further down reports 11 because it counts the base level too.
            EXPECT_EQ(layer.mipmap_count(), 10);
        }
    }
    // From here on the test leaves the file and checks its use: the map's terrain must carry the
    // splat material with the compressed 20-layer array, not the fallback.
    const std::unique_ptr<VtmapWorld> world = example_world();
    auto* terrain = dynamic_cast<engine::MeshInstance3D*>(world->find_child("TerrainMesh"));
    ASSERT_NE(terrain, nullptr);
    const auto splat = std::dynamic_pointer_cast<engine::ShaderMaterial>(terrain->material_override());
    ASSERT_NE(splat, nullptr);
    ASSERT_NE(splat->shader(), nullptr);
    EXPECT_NE(splat->shader()->find_param("albedo_array"), nullptr);
    const engine::ShaderValue albedo = splat->get_shader_parameter("albedo_array");
    const auto* tex = std::get_if<std::shared_ptr<engine::Texture>>(&albedo);
    ASSERT_NE(tex, nullptr);
    const auto array = std::dynamic_pointer_cast<engine::Texture2DArray>(*tex);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->layer_count(), 20);
    EXPECT_EQ(array->level_count(), 11);
    EXPECT_TRUE(array->is_compressed());
}

/// Peak signal-to-noise ratio over red, green and blue of two pictures of one size, in dB.
double psnr(const engine::Image& a, const engine::Image& b)
{
    double sum = 0.0;
    // The pixel count comes from a alone, so both pictures must have the same size or b would be
    // read out of bounds.
    const size_t pixels = static_cast<size_t>(a.width()) * static_cast<size_t>(a.height());
    for (size_t i = 0; i < pixels; ++i)
    {
        for (size_t c = 0; c < 3; ++c)
        {
            // Each picture is stepped by its own channel count, which lets an RGB picture be
            // compared with an RGBA one. Alpha is left out; both need at least three channels.
            const double d = static_cast<double>(a.data()[i * static_cast<size_t>(a.channels()) + c]) -
                             static_cast<double>(b.data()[i * static_cast<size_t>(b.channels()) + c]);
            sum += d * d;
        }
    }
    const double mse = sum / static_cast<double>(pixels * 3);
    // Equal pictures have no error and would give infinity, which would also make the mean
    // infinite, so 99 stands in. An error of 1 in every channel gives about 48.1 dB; the 19 dB
    // floor allows a root mean square error of about 28.6.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(TerrainPackageTest, BuiltLayersKeepAQualityFloorOverTheGeneratedSources)
{
    // The generated sources are already 1024², so level 0 of each built layer is their ETC2 RGB encoding.
    const std::string package = engine::test::test_package_dir();
    const TerrainArraysLoad loaded =
        TerrainArrays::load_file(package + "/" + std::string(TerrainArrays::RESOURCE_PATH));
    ASSERT_TRUE(loaded.ok) << loaded.message;
    ASSERT_EQ(loaded.arrays->albedo_images.size(), 20u);
    ASSERT_EQ(loaded.arrays->normal_images.size(), 20u);
    // Starts at the value psnr gives for equal pictures, so a layer with a lower result replaces
    // it.
    double lowest = 99.0;
    double total = 0.0;
    for (int kind = 0; kind < 2; ++kind)
    {
        const auto& list = kind == 0 ? loaded.arrays->albedo_images : loaded.arrays->normal_images;
        for (int i = 0; i < 20; ++i)
        {
            char name[64];
            // The number in the file name is the layer's index: kind 0 with i = 7 reads
            // albedo_07.png and is compared with albedo_images[7]. A different layer order in the
            // build would pair the wrong pictures.
            std::snprintf(name, sizeof name, "/assets/textures/terrain/source/%s_%02d.png",
                          kind == 0 ? "albedo" : "normal", i);
            const engine::ImageLoadResult source = engine::load_image(package + name);
            ASSERT_TRUE(source.ok) << name;
            ASSERT_EQ(source.image.width(), 1024) << name;
            // Only level 0 is unpacked, as it is the one level with the size of the source
            // picture.
            const engine::ImageConvertResult back =
                engine::decompress_image(list[static_cast<size_t>(i)].level(0));
            ASSERT_TRUE(back.ok) << back.message;
            const double p = psnr(source.image, back.image);
            // EXPECT lets the loop go on after a poor layer, so each one gets reported and the
            // total still covers all 40.
            EXPECT_GT(p, PSNR_FLOOR_DB) << name;
            lowest = std::min(lowest, p);
            total += p;
        }
    }
    // 40 is two lists of 20 layers and has to change along with the layer count.
    EXPECT_GT(total / 40.0, PSNR_MEAN_FLOOR_DB);
    // Puts the lowest value into the test report; it does not decide whether the test passes.
    RecordProperty("lowest_psnr_db", std::to_string(lowest));
}

}  // namespace
}  // namespace game
