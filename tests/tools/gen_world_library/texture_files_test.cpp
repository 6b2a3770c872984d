// The generated pictures: terrain sources, sky panoramas, the weapon palette and the sight textures.
#include "game/world/skybox_katalog.h"
#include "game/world/weather_presets.h"
#include "tests/tools/gen_world_library/package_test_support.h"
#include "tools/gen_world_library/texture_gen.h"
#include "tools/gen_world_library/weapon_palette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace tools {
namespace {

// Pads the layer number to two digits: ("albedo", 3) gives
// "assets/textures/terrain/source/albedo_03.png". snprintf cuts a name that would not fit the
// buffer instead of writing past it.
std::string terrain_path(const char* kind, int i)
{
    char name[96];
    std::snprintf(name, sizeof name, "assets/textures/terrain/source/%s_%02d.png", kind, i);
    return name;
}

TEST(TextureFilesTest, FortyTerrainSourcesOf1024Squared)
{
    // Twenty layers with two kinds each give the forty files.
    for (int i = 0; i < 20; ++i)
    {
        for (const char* kind : {"albedo", "normal"})
        {
            SCOPED_TRACE(terrain_path(kind, i));
            EXPECT_EQ(test::png_size(test::package_bytes(terrain_path(kind, i))), std::make_pair(1024, 1024));
        }
    }
}

TEST(TextureFilesTest, TerrainSourcesTileSeamlesslyAndNormalsPointOut)
{
    // Small versions of the same recipes: opposite edges continue each other and normals face +Z.
    for (const int layer : {0, 2, 6, 9, 12, 16})
    {
        SCOPED_TRACE(layer);
        const engine::Image albedo = terrain_albedo(layer, 128);
        const engine::Image normal = terrain_normal(layer, 128);
        double edge = 0.0;
        double inner = 0.0;
        for (int y = 0; y < 128; ++y)
        {
            // Columns 0 and 127 become neighbours when the texture repeats, so their green
            // difference, summed over the rows, measures the seam. Columns 63 and 64 give the same
            // sum for an ordinary pair inside the picture.
            edge += std::abs(albedo.get_pixel(0, y).g - albedo.get_pixel(127, y).g);
            inner += std::abs(albedo.get_pixel(64, y).g - albedo.get_pixel(63, y).g);
        }
        // The 0.5 is slack for the whole sum, about 0.004 per row over 128 rows. It lets a nearly
        // flat layer pass, where the inner sum is close to zero and doubling it allows nothing.
        EXPECT_LT(edge, inner * 2.0 + 0.5);  // the seam is no rougher than any other column pair
        for (int y = 0; y < 128; y += 7)
        {
            for (int x = 0; x < 128; x += 7)
            {
                // A normal map stores Z from -1 to 1 as blue from 0 to 1, so a blue above 0.5
                // means Z is positive. Steps of 7 sample 19 × 19 points.
                EXPECT_GT(normal.get_pixel(x, y).b, 0.5);
            }
        }
    }
}

TEST(TextureFilesTest, EverySkyExistsAtItsSizeWithItsHorizonNearItsFog)
{
    for (size_t i = 0; i < game::SkyboxKatalog::EINTRAEGE.size(); ++i)
    {
        const game::SkyboxEintrag& entry = game::SkyboxKatalog::EINTRAEGE[i];
        const std::string path = game::SkyboxKatalog::textur_pfad(entry.id);
        SCOPED_TRACE(path);
        const std::string bytes = test::package_bytes(path);
        // The first catalog entry is the only one at 4096 × 2048, so the order of the entries
        // matters to this test.
        const int width = i == 0 ? 4096 : 2048;
        ASSERT_EQ(test::png_size(bytes), std::make_pair(width, width / 2));
        const engine::ImageLoadResult loaded = engine::decode_image(bytes);
        ASSERT_TRUE(loaded.ok);
        // The mean of the rows just above the horizon.
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        int n = 0;
        // The horizon lies at half the height, which is width / 4 because the height is half the
        // width. For a width of 2048 this reads rows 509 to 511 at every fourth column, 1536
        // samples in all.
        for (int y = width / 4 - 3; y < width / 4; ++y)
        {
            for (int x = 0; x < width; x += 4)
            {
                const engine::Color c = loaded.image.get_pixel(x, y);
                r += c.r;
                g += c.g;
                b += c.b;
                ++n;
            }
        }
        // The mean evens out local detail along the horizon. A tolerance of 0.04 is about 10 steps
        // of an 8-bit channel.
        EXPECT_NEAR(r / n, entry.fog.r, 0.04);
        EXPECT_NEAR(g / n, entry.fog.g, 0.04);
        EXPECT_NEAR(b / n, entry.fog.b, 0.04);
    }
    // The sky path is held in two places, the catalog and the weather presets; this keeps them
    // equal.
    EXPECT_EQ(game::SkyboxKatalog::textur_pfad("sky_panorama"), game::WeatherPresets::PANORAMA_SKY_PATH);
}

TEST(TextureFilesTest, PaletteAndSightTextures)
{
    const engine::ImageLoadResult palette = engine::decode_image(test::package_bytes(std::string(PALETTE_TEXTURE_PATH)));
    ASSERT_TRUE(palette.ok);
    ASSERT_EQ(palette.image.width(), PALETTE_SIZE);
    for (int s = 0; s < 24; ++s)
    {
        SCOPED_TRACE(s);
        const engine::Vector2 uv = palette_uv(static_cast<Swatch>(s));
        // The UV runs from 0 to 1, so scaling by the palette size and truncating gives the pixel
        // that a model using this swatch would sample.
        const engine::Color got = palette.image.get_pixel(static_cast<int>(uv.x * PALETTE_SIZE),
                                                          static_cast<int>(uv.y * PALETTE_SIZE));
        const engine::Color want = palette_colour(s);
        EXPECT_NEAR(got.r, want.r, 0.03);
        EXPECT_NEAR(got.g, want.g, 0.03);
        EXPECT_NEAR(got.b, want.b, 0.03);
    }
    for (const char* path : {"assets/weapons/attach/tex/Demonstration_Sight_16.png",
                             "assets/weapons/attach/tex/Demonstration_Sight_01.png",
                             "assets/weapons/attach/tex/Demonstration_Laser_1.png"})
    {
        SCOPED_TRACE(path);
        const engine::ImageLoadResult image = engine::decode_image(test::package_bytes(path));
        ASSERT_TRUE(image.ok);
        // Checks that the decoded picture has an alpha channel, not what the channel holds.
        EXPECT_EQ(image.image.format(), engine::Image::Format::RGBA8);
    }
}

TEST(TextureFilesTest, PicturesAreMadeAgainByteForByte)
{
    // The elements are all spelled as std::string because a braced list in a range-for needs one
    // common type.
    for (const std::string& path :
         {terrain_path("albedo", 3), terrain_path("normal", 3), std::string("assets/textures/skybox/sky_98.png"),
          std::string(PALETTE_TEXTURE_PATH)})
    {
        SCOPED_TRACE(path);
        const GeneratedFile again = test::make_again(path);
        // Checked before the bytes so that a generator error is shown with its own message and not
        // as a mere difference.
        ASSERT_TRUE(again.error.empty()) << again.error;
        EXPECT_TRUE(again.bytes == test::package_bytes(path));
    }
}

}  // namespace
}  // namespace tools
