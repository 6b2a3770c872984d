// Tests for the ETC2 block codec and the compression of whole images with their levels.
#include "engine/io/etc2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace engine {
namespace {

using Rgb = std::array<int, 3>;

// Reads the colour of one pixel from a block stored row by row with four bytes a pixel. For x = 2
// and y = 1 the offset is (1 * 4 + 2) * 4 = 24, and the alpha byte after the three colours is left
// out.
Rgb pixel(const Etc2::BlockPixels& px, int x, int y)
{
    const size_t i = static_cast<size_t>(y * 4 + x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

/// The mode a colour block decodes in, read from its bits as the format defines the choice.
enum class Mode
{
    INDIVIDUAL,
    DIFFERENTIAL,
    T,
    H,
    PLANAR
};

// Repeats the choice of the format apart from the codec, so a test can tell which mode a block
// really uses. With the flag in byte 3 clear, the block is individual. Otherwise each channel is a
// 5-bit base plus a signed step, and a sum outside 0 to 31 marks one of the other modes.
Mode mode_of(const Etc2::Block& b)
{
    if ((b[3] & 2) == 0)
    {
        return Mode::INDIVIDUAL;
    }
    // The step has three bits in two's complement, so 4 to 7 mean -4 to -1.
    auto sum = [](int base, int delta) {
        return base + (delta >= 4 ? delta - 8 : delta);
    };
    const int r = sum(b[0] >> 3, b[0] & 7);
    const int g = sum(b[1] >> 3, b[1] & 7);
    const int bl = sum(b[2] >> 3, b[2] & 7);
    // The order red, green, blue matters, because the first channel out of range decides. The
    // hand-made T block starts with 0xF2, which is base 30 plus 2, so 32 leaves the range and
    // green and blue are not asked.
    if (r < 0 || r > 31)
    {
        return Mode::T;
    }
    if (g < 0 || g > 31)
    {
        return Mode::H;
    }
    if (bl < 0 || bl > 31)
    {
        return Mode::PLANAR;
    }
    return Mode::DIFFERENTIAL;
}

// One block given as raw bytes, with the mode it must have and a few pixels worked out by hand.
// Together the pixels touch different parts of the block and different index values.
struct HandBlock
{
    const char* name;
    Mode mode;
    Etc2::Block bytes;
    // (x, y, expected colour)
    std::vector<std::tuple<int, int, Rgb>> expected;
};

TEST(Etc2Test, HandMadeBlocksOfEveryModeDecode)
{
    // In the stacked differential block, red has base 16, which widens to 132. Table 1 with index
    // 2 subtracts 5 and gives the expected 127. The lower half adds the step 3, so base 19 widens
    // to 156, and table 2 subtracts 9 and gives 147.
    const HandBlock cases[] = {
        {"individual, side by side, tables 0 and 7",
         Mode::INDIVIDUAL,
         {0x81, 0x42, 0x23, 0x1C, 0x00, 0x01, 0x80, 0x01},
         {{0, 0, {128, 60, 26}},
          {1, 0, {138, 70, 36}},
          {1, 3, {138, 70, 36}},
          {2, 0, {64, 81, 98}},
          {3, 3, {200, 217, 234}}}},
        {"differential, stacked, tables 1 and 2",
         Mode::DIFFERENTIAL,
         {0x83, 0x54, 0xF8, 0x2B, 0xFF, 0xFF, 0x00, 0x00},
         {{0, 0, {127, 77, 250}}, {3, 1, {127, 77, 250}}, {0, 2, {147, 40, 246}}, {3, 3, {147, 40, 246}}}},
        {"T, distance 32",
         Mode::T,
         {0xF2, 0x50, 0x36, 0x9B, 0xFF, 0x00, 0xF0, 0xF0},
         {{0, 0, {170, 85, 0}}, {1, 2, {83, 134, 185}}, {2, 3, {51, 102, 153}}, {3, 1, {19, 70, 121}}}},
        {"H, distance 16 from the colour order",
         Mode::H,
         {0x44, 0x0C, 0x16, 0x23, 0xFF, 0x00, 0xF0, 0xF0},
         {{0, 0, {152, 152, 152}}, {1, 1, {120, 120, 120}}, {2, 2, {50, 220, 84}}, {3, 3, {18, 188, 52}}}},
        {"planar",
         Mode::PLANAR,
         {0x41, 0x00, 0x14, 0x7F, 0x00, 0x80, 0x1F, 0xF0},
         {{0, 0, {130, 129, 65}}, {3, 0, {224, 32, 65}}, {0, 3, {33, 224, 163}}, {3, 3, {126, 127, 163}}}},
    };
    for (const HandBlock& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Makes sure that the bytes really exercise the mode in the name before the pixels are
        // compared.
        EXPECT_EQ(mode_of(c.bytes), c.mode);
        Etc2::BlockPixels px{};
        Etc2::decode_rgb_block(c.bytes.data(), px);
        for (const auto& [x, y, colour] : c.expected)
        {
            EXPECT_EQ(pixel(px, x, y), colour) << "pixel " << x << "," << y;
        }
        for (size_t i = 0; i < 16; ++i)
        {
            // The pixels start at zero, so the colour decoder itself has to write full alpha.
            EXPECT_EQ(px[i * 4 + 3], 255);
        }
    }
}

TEST(Etc2Test, AlphaBlockDecodes)
{
    // Base 100, multiplier 3, table 13 (-1, -2, -3, -10, 0, 1, 2, 9); pixel i takes index i % 8.
    uint64_t v = (100ULL << 56) | (3ULL << 52) | (13ULL << 48);
    for (int i = 0; i < 16; ++i)
    {
        // Each index takes three bits, from bits 47 to 45 for the first pixel down to bits 2 to 0
        // for the last.
        v |= static_cast<uint64_t>(i % 8) << (45 - 3 * i);
    }
    uint8_t block[8];
    for (int i = 0; i < 8; ++i)
    {
        // The format stores the highest byte first, so byte 0 holds the base 100 whatever the byte
        // order of the machine.
        block[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    }
    Etc2::BlockPixels px{};
    Etc2::decode_alpha_block(block, px);
    const int table[8] = {-1, -2, -3, -10, 0, 1, 2, 9};
    for (int x = 0; x < 4; ++x)
    {
        for (int y = 0; y < 4; ++y)
        {
            // Indices run down the columns while the pixels are stored in rows, hence x * 4 + y on
            // one side and y * 4 + x on the other. Pixel (0, 3) has index 3 and gets 100 + 3 * -10
            // = 70. The values stay between 70 and 127, so clamping plays no part here.
            EXPECT_EQ(px[static_cast<size_t>(y * 4 + x) * 4 + 3], 100 + 3 * table[(x * 4 + y) % 8]);
        }
    }
}

// Fills a block with one opaque colour. The channels must lie in 0 to 255, because the casts would
// wrap anything else.
Etc2::BlockPixels solid(int r, int g, int b)
{
    Etc2::BlockPixels px{};
    for (size_t i = 0; i < 16; ++i)
    {
        px[i * 4] = static_cast<uint8_t>(r);
        px[i * 4 + 1] = static_cast<uint8_t>(g);
        px[i * 4 + 2] = static_cast<uint8_t>(b);
        px[i * 4 + 3] = 255;
    }
    return px;
}

TEST(Etc2Test, RepresentableSolidBlocksComeBackExact)
{
    std::vector<Rgb> colours;
    for (int v = 0; v < 16; ++v)
    {
        // Multiplying by 17 repeats the four bits, so 15 becomes 255. For v = 3 the colour is 51,
        // 204, 85, and the channels differ so that swapped ones would show.
        colours.push_back({v * 17, (15 - v) * 17, (v * 7 % 16) * 17});  // 4-bit colours (T's single colour)
    }
    for (int v = 0; v < 64; v += 3)
    {
        const int g = (v * 2 + 1) % 128;
        // Planar colours have 6, 7 and 6 bits, and the top bits are repeated at the bottom to fill
        // the byte. For v = 63 that gives 255, 255, 0.
        colours.push_back(
            {(v << 2) | (v >> 4), (g << 1) | (g >> 6), ((63 - v) << 2) | ((63 - v) >> 4)});  // planar
    }
    colours.push_back({0, 0, 0});
    colours.push_back({255, 255, 255});
    for (const Rgb& c : colours)
    {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << "," << c[2]);
        const Etc2::BlockPixels px = solid(c[0], c[1], c[2]);
        const Etc2::Block block = Etc2::encode_rgb_block(px);
        // The error must be exactly zero: an encoder that misses the fitting mode and comes merely
        // close fails here.
        EXPECT_EQ(Etc2::block_error(block.data(), px), 0);
    }
}

/// A picture with what terrain layers hold: smooth shading, grain and hard edges.
Image test_picture(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> grain(-12, 12);
    Image image(w, h, Image::Format::RGB8);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // Stays between 0 and 1, so the smooth part of each channel keeps within the range
            // given below.
            const double s = 0.5 + 0.5 * std::sin(x * 0.07) * std::cos(y * 0.05);
            const bool stone = ((x / 13) + (y / 9)) % 5 == 0;
            // One grain value serves all three channels of a pixel, so the noise changes the
            // brightness and hardly the hue.
            const int g = grain(rng);
            uint8_t* p = image.data().data() + (static_cast<size_t>(y) * w + x) * 3;
            p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(stone ? 150 : 60 + 80 * s) + g, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(stone ? 145 : 90 + 90 * s) + g, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>(stone ? 140 : 30 + 40 * s) + g, 0, 255));
        }
    }
    return image;
}

// Peak signal-to-noise ratio in decibels over the three colour channels, where higher means
// closer. Both images need the same size, as the loops follow the first one. Identical images have
// no error to divide by and get 99.
double psnr(const Image& a, const Image& b)
{
    double sum = 0.0;
    size_t n = 0;
    for (int y = 0; y < a.height(); ++y)
    {
        for (int x = 0; x < a.width(); ++x)
        {
            const Color ca = a.get_pixel(x, y);
            const Color cb = b.get_pixel(x, y);
            for (double d : {ca.r - cb.r, ca.g - cb.g, ca.b - cb.b})
            {
                // Channels come as 0 to 1 and are scaled to byte steps, which matches the peak of
                // 255 in the formula.
                sum += d * 255.0 * d * 255.0;
                ++n;
            }
        }
    }
    const double mse = sum / static_cast<double>(n);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(Etc2Test, CompressionIsDeterministicAndKeepsAQualityFloor)
{
    const Image source = test_picture(96, 80, 7);
    const ImageConvertResult first = compress_etc2_rgb(source);
    const ImageConvertResult second = compress_etc2_rgb(source);
    ASSERT_TRUE(first.ok) << first.message;
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(first.image.format(), Image::Format::ETC2_RGB8);
    // 96 × 80 pixels make 24 × 20 blocks of 8 bytes each.
    EXPECT_EQ(first.image.data().size(), 24u * 20u * 8u);
    EXPECT_EQ(first.image.data(), second.image.data());
    const ImageConvertResult back = decompress_image(first.image);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.image.format(), Image::Format::RGB8);
    // 32 dB means a mean squared error of about 41, or roughly 6.4 steps per channel.
    EXPECT_GT(psnr(source, back.image), 32.0);
}

TEST(Etc2Test, EncoderPicksTheModeThatFits)
{
    // Two colours far apart: a T or H block beats the sub-block modes; a smooth ramp wants planar.
    Etc2::BlockPixels two = solid(20, 200, 40);
    // These are the pixels on the diagonal, so both halves hold both colours however the block is
    // split. A sub-block has one base colour and can only shift its brightness, which cannot reach
    // two such different hues.
    for (size_t i : {0u, 5u, 10u, 15u})
    {
        two[i * 4] = 230;
        two[i * 4 + 1] = 30;
        two[i * 4 + 2] = 210;
    }
    const Etc2::Block two_block = Etc2::encode_rgb_block(two);
    EXPECT_TRUE(mode_of(two_block) == Mode::T || mode_of(two_block) == Mode::H);
    EXPECT_LT(Etc2::block_error(two_block.data(), two), 16 * 3 * 25);

    Etc2::BlockPixels ramp{};
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* p = ramp.data() + static_cast<size_t>(y * 4 + x) * 4;
            // Every channel changes by a fixed amount along x and y, which is exactly what three
            // corner colours can describe. The bound below is therefore much tighter than for the
            // two colours above.
            p[0] = static_cast<uint8_t>(40 + 20 * x);
            p[1] = static_cast<uint8_t>(200 - 15 * y);
            p[2] = static_cast<uint8_t>(60 + 10 * x + 10 * y);
            p[3] = 255;
        }
    }
    const Etc2::Block ramp_block = Etc2::encode_rgb_block(ramp);
    EXPECT_EQ(mode_of(ramp_block), Mode::PLANAR);
    EXPECT_LT(Etc2::block_error(ramp_block.data(), ramp), 16 * 3 * 4);
}

TEST(Etc2Test, LevelsAreCompressedAndDecompressedInPlace)
{
    std::vector<Image> levels;
    // Halves the picture down to 1 × 1. The sides are kept at 1 or more, since 2 × 1 would
    // otherwise become 1 × 0, and the loop must break after 1 × 1 because halving would return the
    // same size for ever.
    for (Image level = test_picture(8, 4, 3); !level.is_empty();)
    {
        levels.push_back(level);
        if (level.width() == 1 && level.height() == 1)
        {
            break;
        }
        level = level.resized(std::max(1, level.width() / 2), std::max(1, level.height() / 2));
    }
    const Image chain = Image::from_levels(levels);
    ASSERT_EQ(chain.level_count(), 4);  // 8×4, 4×2, 2×1, 1×1
    const ImageConvertResult packed = compress_etc2_rgb(chain);
    ASSERT_TRUE(packed.ok);
    // 2 blocks for level 0, then one block for each smaller level.
    EXPECT_EQ(packed.image.data().size(), (2u + 1u + 1u + 1u) * 8u);
    // The mipmap count leaves out the full-size level, so four levels give 3.
    EXPECT_EQ(packed.image.mipmap_count(), 3);
    const ImageConvertResult back = decompress_image(packed.image);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.image.level_count(), 4);
    EXPECT_EQ(back.image.level(3).width(), 1);
    // Decompressing a block level gives what the block decoder gives for its pixels inside the level.
    Etc2::BlockPixels px{};
    // Level 0 takes two blocks of 8 bytes, so level 1 starts at byte 16.
    Etc2::decode_rgb_block(packed.image.data().data() + 16, px);  // level 1, 4 × 2
    const Image level1 = back.image.level(1);
    // The level is two rows high while its block has four, so the lower two rows are padding and
    // are not compared.
    for (int y = 0; y < 2; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const Color c = level1.get_pixel(x, y);
            EXPECT_EQ(std::lround(c.r * 255), pixel(px, x, y)[0]);
        }
    }
}

TEST(Etc2Test, RefusesWhatItCannotConvert)
{
    // Neither direction accepts an empty image, an already packed image is not packed again, and a
    // plain one cannot be unpacked.
    EXPECT_FALSE(compress_etc2_rgb(Image()).ok);
    const Image packed = compress_etc2_rgb(test_picture(4, 4, 1)).image;
    EXPECT_FALSE(compress_etc2_rgb(packed).ok);
    EXPECT_FALSE(decompress_image(test_picture(4, 4, 1)).ok);
    EXPECT_FALSE(decompress_image(Image()).ok);
}

}  // namespace
}  // namespace engine
