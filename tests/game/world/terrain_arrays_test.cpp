// TerrainArrays' stored form: the round trip, the bounded reader's refusals and the package lookup.
#include "game/world/terrain_arrays.h"

#include "engine/io/etc2.h"
#include "engine/io/file_access.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "game/catalog/game_package.h"
#include "game/world/vtmap_terrain.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace game {
namespace {

// Builds a square ETC2 test picture whose red rises and blue falls with shade, so that layers can
// be told apart.
engine::Image layer(int side, uint8_t shade, bool mipmaps)
{
    engine::Image image(side, side, engine::Image::Format::RGB8);
    image.fill({shade / 255.0, 0.5, 1.0 - shade / 255.0});
    engine::Image packed = engine::compress_etc2_rgb(image).image;
    if (!mipmaps)
    {
        return packed;
    }
    std::vector<engine::Image> levels{packed};
    // Each smaller level is scaled from the uncompressed picture and then packed on its own. Side
    // 8 adds levels of 4, 2 and 1 pixels, which makes three mipmaps below the base.
    for (int s = side / 2; s >= 1; s /= 2)
    {
        levels.push_back(engine::compress_etc2_rgb(image.resized(s, s)).image);
    }
    return engine::Image::from_levels(levels);
}

// Albedo shades run from 0 to 228 and normal shades from 255 down to 27. No index has the same
// shade in both lists, so swapped lists or shuffled layers would show up in the comparisons.
TerrainArrays sample_arrays(bool mipmaps = true)
{
    TerrainArrays arrays;
    arrays.tile_size = 1.0;
    for (int i = 0; i < 20; ++i)
    {
        arrays.albedo_images.push_back(layer(8, static_cast<uint8_t>(i * 12), mipmaps));
        arrays.normal_images.push_back(layer(8, static_cast<uint8_t>(255 - i * 12), mipmaps));
    }
    return arrays;
}

TEST(TerrainArraysStoreTest, RoundTripKeepsListsFormatsLevelsAndBytes)
{
    const TerrainArrays arrays = sample_arrays();
    const std::string bytes = arrays.serialize();
    EXPECT_EQ(bytes.substr(0, 4), "VTTA");
    const TerrainArraysLoad back = TerrainArrays::parse(bytes);
    ASSERT_TRUE(back.ok) << back.message;
    ASSERT_EQ(back.arrays->albedo_images.size(), 20u);
    ASSERT_EQ(back.arrays->normal_images.size(), 20u);
    EXPECT_DOUBLE_EQ(back.arrays->tile_size, 1.0);
    for (size_t i = 0; i < 20; ++i)
    {
        EXPECT_EQ(back.arrays->albedo_images[i], arrays.albedo_images[i]);
        EXPECT_EQ(back.arrays->normal_images[i], arrays.normal_images[i]);
    }
    EXPECT_EQ(back.arrays->albedo_images[0].format(), engine::Image::Format::ETC2_RGB8);
    EXPECT_EQ(back.arrays->albedo_images[0].mipmap_count(), 3);
    EXPECT_TRUE(back.arrays->layers_consistent(20));
    // Writing the parsed arrays again must give identical bytes, so the stored form has one
    // encoding for the same content.
    EXPECT_EQ(back.arrays->serialize(), bytes);

    // Zero layers are a valid stored form. The demand for 20 layers belongs to layers_consistent,
    // not to parse.
    TerrainArrays empty;
    const TerrainArraysLoad none = TerrainArrays::parse(empty.serialize());
    ASSERT_TRUE(none.ok);
    EXPECT_TRUE(none.arrays->albedo_images.empty());
}

// Overwrites four bytes in place, lowest byte first: 20000 (0x4E20) becomes 20 4E 00 00. The
// string must already reach at least to at + 4.
void put_u32_at(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

TEST(TerrainArraysStoreTest, TruncatedOrInconsistentFilesAreRefusedWhole)
{
    // The cuts up to 23 end inside the 24-byte file header, 40 ends just before the first image's
    // byte length (24 + 16), and the last one drops a single byte.
    const std::string good = sample_arrays().serialize();
    // Every cut through the file is refused, header and data alike.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{10}, size_t{20}, size_t{23}, size_t{40}, good.size() / 2,
                       good.size() - 1})
    {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(TerrainArrays::parse(std::string_view(good).substr(0, cut)).ok);
    }
    // The first image's header starts after magic, version, tile size and the two counts (24 bytes).
    constexpr size_t IMAGE = 24;
    struct Case
    {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // Each row breaks one field of a good file. With 21 albedo layers the counts ask for 41 images
    // where 40 are stored. Width 16 fails because a 16×8 ETC2 level alone needs 64 bytes, while
    // the whole 8×8 chain has 32 + 8 + 8 + 8 = 56.
    const Case cases[] = {
        {"version", 4, 2},
        {"albedo count beyond the data", 16, 21},
        {"too many layers", 20, 100000},
        {"width", IMAGE, 0},
        {"height too large", IMAGE + 4, 20000},
        {"format number", IMAGE + 8, 9},
        {"format of another block size", IMAGE + 8, 4},
        {"level count", IMAGE + 12, 2},
        {"byte length", IMAGE + 16, 1000},
        {"a width that does not fit the bytes", IMAGE, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps the faults from adding up, so a refusal belongs to the
        // named field.
        std::string bad = good;
        put_u32_at(bad, c.at, c.value);
        const TerrainArraysLoad result = TerrainArrays::parse(bad);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.empty());
    }
    EXPECT_FALSE(TerrainArrays::parse(good + "x").ok);  // bytes after the last layer
    std::string nan_tile = good;
    const double nan = std::nan("");
    // The tile size is an eight-byte double behind magic and version, hence offset 8. The layers
    // stay intact, so the NaN alone must cause the refusal.
    std::memcpy(nan_tile.data() + 8, &nan, sizeof nan);
    EXPECT_FALSE(TerrainArrays::parse(nan_tile).ok);
    EXPECT_FALSE(TerrainArrays::parse("PNG garbage").ok);
}

TEST(TerrainArraysStoreTest, PackageLookupSeesAReplacedFileAndRefusesADamagedOne)
{
    engine::test::TempDir package;
    // The package folder is state shared by the whole process. It points at the temporary folder
    // here and is set back at the end for the tests that follow.
    set_game_package_dir(package.path());
    // A package without the file is an ordinary case and gives null.
    EXPECT_EQ(TerrainArrays::load(TerrainArrays::RESOURCE_PATH), nullptr);
    ASSERT_TRUE(engine::make_dirs(package.path() + "/assets/textures/terrain").ok);
    const std::string path = package.path() + "/" + std::string(TerrainArrays::RESOURCE_PATH);
    // The first file has no mipmaps and its replacement has three, so the level count tells which
    // of the two a lookup returned.
    ASSERT_TRUE(engine::write_file_atomic(path, sample_arrays(false).serialize()).ok);
    const auto first = TerrainArrays::load(TerrainArrays::RESOURCE_PATH);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->albedo_images[0].mipmap_count(), 0);
    EXPECT_EQ(TerrainArrays::load(TerrainArrays::RESOURCE_PATH), first);  // kept while unchanged
    ASSERT_TRUE(engine::write_file_atomic(path, sample_arrays(true).serialize()).ok);
    const auto second = TerrainArrays::load(TerrainArrays::RESOURCE_PATH);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->albedo_images[0].mipmap_count(), 3);
    const std::string bytes = sample_arrays(true).serialize();
    // Five missing bytes make the file unreadable. The lookup must then return null and not the
    // arrays it loaded from the previous file.
    ASSERT_TRUE(engine::write_file_atomic(path, bytes.substr(0, bytes.size() - 5)).ok);
    EXPECT_EQ(TerrainArrays::load(TerrainArrays::RESOURCE_PATH), nullptr);
    // A damaged file leaves the terrain its vertex colours.
    EXPECT_NE(std::dynamic_pointer_cast<engine::StandardMaterial3D>(VtmapTerrain::make_terrain_material()),
              nullptr);
    set_game_package_dir(engine::test::test_package_dir());
}

TEST(TerrainArraysStoreTest, TerrainTakesTheArraysOnlyWhenAllLayersAgree)
{
    const TerrainArrays good = sample_arrays();
    // The material's type tells the outcome: a ShaderMaterial means the arrays were taken, a
    // StandardMaterial3D means the terrain fell back to its plain material.
    const auto splat = std::dynamic_pointer_cast<engine::ShaderMaterial>(
        VtmapTerrain::make_terrain_material_from(&good, {}, 0, 64.0, 64.0, {}));
    ASSERT_NE(splat, nullptr);
    // The value needs a named variable because the pointer from get_if points into it.
    const engine::ShaderValue albedo = splat->get_shader_parameter("albedo_array");
    const auto* tex = std::get_if<std::shared_ptr<engine::Texture>>(&albedo);
    ASSERT_NE(tex, nullptr);
    const auto array = std::dynamic_pointer_cast<engine::Texture2DArray>(*tex);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->layer_count(), 20);
    EXPECT_EQ(array->format(), engine::Image::Format::ETC2_RGB8);
    // level_count includes the base level, so it is one more than the mipmap_count of 3 in the
    // round-trip test.
    EXPECT_EQ(array->level_count(), 4);  // the stored levels, no mean chain
    EXPECT_EQ(array->layer_levels(3)[2].data(), good.albedo_images[3].level(2).data());

    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; each one
        // alters only the arrays passed to it.
        void (*spoil)(TerrainArrays&);
    };
    // One deviating layer in either list is enough to refuse the whole set, whether it differs in
    // levels, size or format, is empty or is missing.
    const Case cases[] = {
        {"a normal layer without levels",
         [](TerrainArrays& a) {
             a.normal_images[5] = a.normal_images[5].without_mipmaps();
         }},
        {"an albedo layer of another size",
         [](TerrainArrays& a) {
             a.albedo_images[2] = layer(16, 9, true);
         }},
        {"an uncompressed layer",
         [](TerrainArrays& a) {
             a.albedo_images[7] = engine::Image(8, 8, engine::Image::Format::RGB8);
         }},
        {"19 normal layers",
         [](TerrainArrays& a) {
             a.normal_images.pop_back();
         }},
        {"an empty layer",
         [](TerrainArrays& a) {
             a.albedo_images[0] = engine::Image();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Works on a copy, since good has to stay intact for the next row.
        TerrainArrays spoilt = good;
        c.spoil(spoilt);
        EXPECT_FALSE(spoilt.layers_consistent(20));
        EXPECT_NE(std::dynamic_pointer_cast<engine::StandardMaterial3D>(
                      VtmapTerrain::make_terrain_material_from(&spoilt, {}, 0, 64.0, 64.0, {})),
                  nullptr);
    }
}

}  // namespace
}  // namespace game
