// Tests for 2D textures with mip chains, texture arrays and gradient textures.
#include "engine/render/texture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

TEST(TextureTest, MipChainHalvesDownToOnePixel)
{
    Image image(8, 2, Image::Format::RGBA8);
    image.fill({1.0, 0.0, 0.0, 1.0});
    auto plain = Texture2D::create_from_image(image);
    EXPECT_EQ(plain->level_count(), 1);
    EXPECT_FALSE(plain->has_mipmaps());

    auto mipped = Texture2D::create_from_image(image, true);
    ASSERT_EQ(mipped->level_count(), 4);  // 8x2, 4x1, 2x1, 1x1
    // Each side halves on its own and stops at 1. From 8x2 the height reaches 1 at once while the
    // width still has two steps to go.
    EXPECT_EQ(mipped->level(1).width(), 4);
    EXPECT_EQ(mipped->level(1).height(), 1);
    EXPECT_EQ(mipped->level(3).width(), 1);
    // Averaging equal pixels gives the same colour, so the smallest level can be compared exactly.
    EXPECT_EQ(mipped->level(3).get_pixel(0, 0), (Color{1, 0, 0, 1}));
    // A level past the end is an empty image, not an error.
    EXPECT_TRUE(mipped->level(4).is_empty());
    EXPECT_EQ(mipped->width(), 8);

    const uint64_t version = mipped->version();
    // Replacing the picture also changes the format, and the version must rise so that users of
    // the texture can notice.
    mipped->set_image(Image(4, 4, Image::Format::L8), false);
    EXPECT_GT(mipped->version(), version);
    EXPECT_EQ(mipped->format(), Image::Format::L8);
    // An empty image still gives a texture object, just with zero width, so the result can be
    // dereferenced.
    EXPECT_EQ(Texture2D::create_from_image(Image())->width(), 0);
}

TEST(TextureTest, TextureArrayNeedsEquallySizedLayersOfOneFormat)
{
    const Image a(4, 4, Image::Format::RGBA8);
    struct Case
    {
        const char* label;
        std::vector<Image> layers;
        bool ok;
    };
    const Case cases[] = {
        {"three equal layers", {a, a, a}, true},
        {"empty list", {}, false},
        {"other size", {a, Image(4, 2, Image::Format::RGBA8)}, false},
        {"other format", {a, Image(4, 4, Image::Format::RGB8)}, false},
        {"empty layer", {a, Image()}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const Texture2DArray::CreateResult r = Texture2DArray::create(c.layers, true);
        // The flag, the texture and the message must agree: success has a texture and no message,
        // failure the reverse.
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.texture != nullptr, c.ok);
        EXPECT_EQ(r.message.empty(), c.ok);
        if (r.ok)
        {
            EXPECT_EQ(r.texture->layer_count(), 3);
            EXPECT_EQ(r.texture->layer_levels(2).size(), 3u);  // 4, 2, 1
            // Valid layers are 0 to 2; the one after the last reads as empty.
            EXPECT_TRUE(r.texture->layer(3).is_empty());
        }
    }
}

TEST(TextureTest, GradientSamplesBetweenStops)
{
    Gradient g;
    // The stops are added out of order on purpose, since sampling depends on their being sorted by
    // offset.
    g.add_stop(1.0, {1, 1, 1, 0});
    g.add_stop(0.0, {1, 1, 1, 1});
    g.add_stop(0.35, {1, 1, 1, 0.55});
    EXPECT_DOUBLE_EQ(g.sample(-1.0).a, 1.0);
    EXPECT_DOUBLE_EQ(g.sample(0.35).a, 0.55);
    // 0.175 lies halfway between the stops at 0 and 0.35, so alpha is (1 + 0.55) / 2 = 0.775.
    // Outside the first and last stop the end colours hold.
    EXPECT_NEAR(g.sample(0.175).a, 0.775, 1e-12);
    EXPECT_DOUBLE_EQ(g.sample(2.0).a, 0.0);
    EXPECT_EQ(Gradient{}.sample(0.5), (Color{0, 0, 0, 0}));
}

TEST(TextureTest, RadialGradientTextureFadesFromTheCentre)
{
    // The muzzle flash picture: opaque at the centre, transparent at the edge (radius half the width).
    GradientTexture2D texture;
    Gradient g;
    g.add_stop(0.0, {1, 1, 1, 1});
    g.add_stop(0.35, {1, 1, 1, 0.55});
    g.add_stop(1.0, {1, 1, 1, 0});
    texture.set_gradient(g);
    texture.set_fill(GradientTexture2D::Fill::RADIAL);
    // The points are fractions of the size: from the centre to the middle of the right edge, a
    // radius of 32 pixels here.
    texture.set_fill_points({0.5, 0.5}, {1.0, 0.5});
    texture.set_size(64, 64);
    const Image& image = texture.image();
    ASSERT_EQ(image.width(), 64);
    // Half a pixel off the centre in both axes is about 0.022 of the radius, where alpha is still
    // about 0.97. The bound leaves room for that.
    EXPECT_GT(image.get_pixel(32, 32).a, 0.95);
    EXPECT_LT(image.get_pixel(0, 32).a, 0.02);
    EXPECT_DOUBLE_EQ(image.get_pixel(0, 0).a, 0.0);  // beyond the radius
    // The stops differ only in alpha, so red stays at 1 wherever the pixel lies.
    EXPECT_EQ(image.get_pixel(10, 20).r, 1.0);

    // A linear one runs along its axis: 8 x 64, opaque at the top.
    GradientTexture2D linear;
    linear.set_size(8, 64);
    linear.set_fill_points({0.0, 0.0}, {0.0, 1.0});
    // No gradient was set, so this reads the default one, whose red rises from about 0 in the
    // first row to about 1 in the last.
    EXPECT_LT(linear.image().get_pixel(4, 0).r, 0.02);
    EXPECT_GT(linear.image().get_pixel(4, 63).r, 0.98);
}

}  // namespace
}  // namespace engine
