// Tests for Image pixel access, conversion, resizing and the PNG/JPEG codecs.
#include "engine/io/image.h"

#include "engine/io/file_access.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace engine {
namespace {

// The tests build small images in memory, run one operation on them and compare the result, by
// exact bytes where the arithmetic is exact and through this helper where rounding or a lossy
// codec is involved. The helper wants all four channels within the tolerance, by default one 8-bit
// step, and a NaN in any channel makes it false. Across the tests, image operations that cannot be
// done answer with an empty image, while encoders and decoders report ok as false. Codec tests go
// through a temporary folder or straight from bytes, and some damage valid files on purpose to see
// them refused.
bool near_color(const Color& a, const Color& b, double tolerance = 1.0 / 255.0)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

TEST(ImageTest, PixelsRoundTripPerFormatAndOutsideIsIgnored)
{
    struct Case
    {
        Image::Format format;
        Color written;
        Color read;
    };
    // Channels are stored in 8 bits: 0.5 × 255 = 127.5 is read back as 128/255, and 0.25 × 255 =
    // 63.75 as 64/255. Formats without alpha read as opaque. The last row shows the clamping: 2.0
    // becomes 1, and both -1.0 and NaN become 0.
    const Case cases[] = {
        {Image::Format::RGBA8, {1.0, 0.5, 0.0, 0.25}, {1.0, 128 / 255.0, 0.0, 64 / 255.0}},
        {Image::Format::RGB8, {1.0, 0.5, 0.0, 0.25}, {1.0, 128 / 255.0, 0.0, 1.0}},
        {Image::Format::L8, {1.0, 1.0, 1.0, 0.0}, {1.0, 1.0, 1.0, 1.0}},
        {Image::Format::RGBA8, {2.0, -1.0, NAN, 1.0}, {1.0, 0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.format));
        Image image(3, 2, c.format);
        ASSERT_EQ(image.data().size(), 6u * Image::channels(c.format));
        image.set_pixel(2, 1, c.written);
        EXPECT_TRUE(near_color(image.get_pixel(2, 1), c.read, 1e-12));
        // Column 3 of a row three wide would be the first pixel of the next row in a flat array,
        // and column -1 of row 0 would lie before the buffer, so the coordinates have to be
        // checked before an offset is computed.
        image.set_pixel(3, 0, c.written);
        image.set_pixel(-1, 0, c.written);
        // Reading outside gives alpha 0 even for formats without alpha, whose real pixels read as
        // 1.
        EXPECT_EQ(image.get_pixel(5, 5).a, 0.0);
        Image copy = image;
        EXPECT_EQ(copy, image);
        copy.set_pixel(0, 0, {1, 1, 1, 1});
        EXPECT_NE(copy, image);  // a copy owns its pixels
    }
}

TEST(ImageTest, RejectsBadSizesAndData)
{
    // Bad sizes and data of the wrong length give an empty image, so callers test is_empty.
    EXPECT_TRUE(Image(0, 4, Image::Format::RGBA8).is_empty());
    EXPECT_TRUE(Image(Image::MAX_SIZE + 1, 1, Image::Format::L8).is_empty());
    // 2 × 2 pixels of 3 bytes need exactly 12 bytes; 11 are refused.
    EXPECT_TRUE(Image::from_data(2, 2, Image::Format::RGB8, std::vector<uint8_t>(11)).is_empty());
    EXPECT_FALSE(Image::from_data(2, 2, Image::Format::RGB8, std::vector<uint8_t>(12)).is_empty());
    EXPECT_TRUE(Image(4, 4, Image::Format::L8).resized(0, 3).is_empty());
}

TEST(ImageTest, ConvertsBetweenFormats)
{
    Image rgba(1, 1, Image::Format::RGBA8);
    rgba.set_pixel(0, 0, {1.0, 0.0, 0.0, 0.5});
    const Image l = rgba.converted(Image::Format::L8);
    // 0.2126 × 255 is about 54.2. The alpha of 0.5 plays no part, or the result would be about 27.
    EXPECT_EQ(l.data()[0], 54);  // Rec. 709 red weight 0.2126
    const Image rgb = rgba.converted(Image::Format::RGB8);
    EXPECT_EQ(rgb.data(), (std::vector<uint8_t>{255, 0, 0}));
    // Alpha lost on the way to RGB8 does not come back: the half-transparent pixel is now opaque.
    EXPECT_TRUE(near_color(rgb.converted(Image::Format::RGBA8).get_pixel(0, 0), {1, 0, 0, 1}));
}

TEST(ImageTest, BilinearResizeInterpolatesBetweenPixelCentres)
{
    Image src(2, 1, Image::Format::L8);
    src.data() = {0, 200};
    const Image wide = src.resized(4, 1);
    // Centres of the 4 pixels sit at 0.25, 0.75, 1.25, 1.75 source pixels: clamped, 1/4, 3/4, clamped.
    EXPECT_EQ(wide.data(), (std::vector<uint8_t>{0, 50, 150, 200}));
    const Image nearest = src.resized(4, 1, Image::Interpolation::NEAREST);
    // The same centres without blending: 0.25 and 0.75 fall into source pixel 0, 1.25 and 1.75
    // into pixel 1.
    EXPECT_EQ(nearest.data(), (std::vector<uint8_t>{0, 0, 200, 200}));
    const Image shrunk = wide.resized(1, 1);
    // The centre of the single target pixel lies midway between the 50 and the 150.
    EXPECT_EQ(shrunk.data()[0], 100);
    const Image half = wide.half_size();
    // Each target pixel is the mean of a pair: (0 + 50) / 2 and (150 + 200) / 2.
    EXPECT_EQ(half.data(), (std::vector<uint8_t>{25, 175}));
}

TEST(ImageTest, LanczosKeepsFlatAreasFlatAndRampsStraight)
{
    // A Lanczos kernel has negative lobes, so a flat colour survives only if the weights for every
    // target pixel add up to one, also at the borders where part of the kernel falls outside.
    Image flat(37, 20, Image::Format::RGB8);
    flat.fill(Color::from_rgba8(200, 90, 10));
    // The sizes cover shrinking, enlarging and the collapse to one pixel, where every source pixel
    // is merged.
    for (const auto& [w, h] : {std::pair{16, 16}, std::pair{80, 41}, std::pair{1, 1}})
    {
        SCOPED_TRACE(w);
        const Image out = flat.resized(w, h, Image::Interpolation::LANCZOS);
        ASSERT_EQ(out.width(), w);
        ASSERT_EQ(out.height(), h);
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                // 1e-9 is far below one 8-bit step, so this asks for identical bytes.
                ASSERT_TRUE(near_color(out.get_pixel(x, y), Color::from_rgba8(200, 90, 10), 1e-9));
            }
        }
    }
    // A horizontal ramp 0, 2, 4, ... halved: the middle of the picture stays on the ramp (value ~ 4x + 1).
    Image ramp(64, 4, Image::Format::L8);
    // The ramp ends at 63 × 2 = 126, which fits a byte.
    for (int x = 0; x < 64; ++x)
    {
        for (int y = 0; y < 4; ++y)
        {
            ramp.data()[static_cast<size_t>(y) * 64 + x] = static_cast<uint8_t>(x * 2);
        }
    }
    // Target pixel x covers source pixels 2x and 2x + 1 with the values 4x and 4x + 2, hence the
    // mean 4x + 1.
    const Image half = ramp.resized(32, 2, Image::Interpolation::LANCZOS);
    // Four pixels at either end are left out, because there the kernel reaches past the border and
    // the ramp bends.
    for (int x = 4; x < 28; ++x)
    {
        EXPECT_NEAR(half.data()[static_cast<size_t>(x)], 4 * x + 1, 1.0) << x;
    }
}

TEST(ImageTest, BlitClipsToBothImages)
{
    // The two formats differ on purpose: grey source pixels have to arrive as opaque white in
    // RGBA.
    Image dst(3, 3, Image::Format::RGBA8);
    Image src(2, 2, Image::Format::L8);
    src.fill({1, 1, 1, 1});
    // Source column -1 is skipped (so its target column 1 too); column 0 lands at 2; row 2 of the source
    // does not exist.
    dst.blit_rect(src, -1, 0, 4, 4, 1, 1);
    // Source (0, 0) lands at (2, 1) and source (0, 1) at (2, 2). Source column 1 would land at
    // column 3, outside the target.
    EXPECT_TRUE(near_color(dst.get_pixel(2, 1), {1, 1, 1, 1}));
    EXPECT_TRUE(near_color(dst.get_pixel(2, 2), {1, 1, 1, 1}));
    EXPECT_TRUE(near_color(dst.get_pixel(1, 1), {0, 0, 0, 0}));
    EXPECT_TRUE(near_color(dst.get_pixel(0, 0), {0, 0, 0, 0}));
}

TEST(ImageTest, PngRoundTripKeepsPixelsAndChannels)
{
    test::TempDir dir;
    // PNG keeps the number of channels, so a grey image comes back as L8. JPEG, tested further
    // down, returns RGB8 for every format.
    for (const Image::Format format : {Image::Format::L8, Image::Format::RGB8, Image::Format::RGBA8})
    {
        SCOPED_TRACE(static_cast<int>(format));
        Image image(5, 3, format);
        for (int y = 0; y < 3; ++y)
        {
            for (int x = 0; x < 5; ++x)
            {
                // Alpha runs from 0 at the first pixel to (4 + 2) / 6 = 1 at the last, so RGBA8
                // also covers transparent and half-transparent pixels.
                image.set_pixel(x, y, {x / 4.0, y / 2.0, 0.5, (x + y) / 6.0});
            }
        }
        const std::string path = dir.file("picture.png");
        ASSERT_TRUE(save_png(image, path).ok);
        const ImageLoadResult loaded = load_image(path);
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_EQ(loaded.image, image);
    }
}

// A 4 × 4 baseline JPEG of the colour (200, 100, 50).
const char SMALL_JPEG[] =
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x84"
    "\x00\x03\x02\x02\x03\x02\x02\x03\x03\x03\x03\x04\x03\x03\x04\x05\x08\x05\x05\x04\x04\x05\x0a\x07"
    "\x07\x06\x08\x0c\x0a\x0c\x0c\x0b\x0a\x0b\x0b\x0d\x0e\x12\x10\x0d\x0e\x11\x0e\x0b\x0b\x10\x16\x10"
    "\x11\x13\x14\x15\x15\x15\x0c\x0f\x17\x18\x16\x14\x18\x12\x14\x15\x14\x01\x03\x04\x04\x05\x04\x05"
    "\x09\x05\x05\x09\x14\x0d\x0b\x0d\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14"
    "\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14"
    "\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\xff\xc0\x00\x11\x08\x00\x04\x00\x04\x03\x01\x22\x00\x02"
    "\x11\x01\x03\x11\x01\xff\xc4\x01\xa2\x00\x00\x01\x05\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x10\x00\x02\x01\x03\x03\x02\x04\x03\x05"
    "\x05\x04\x04\x00\x00\x01\x7d\x01\x02\x03\x00\x04\x11\x05\x12\x21\x31\x41\x06\x13\x51\x61\x07\x22"
    "\x71\x14\x32\x81\x91\xa1\x08\x23\x42\xb1\xc1\x15\x52\xd1\xf0\x24\x33\x62\x72\x82\x09\x0a\x16\x17"
    "\x18\x19\x1a\x25\x26\x27\x28\x29\x2a\x34\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a"
    "\x53\x54\x55\x56\x57\x58\x59\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a"
    "\x83\x84\x85\x86\x87\x88\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8"
    "\xa9\xaa\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5"
    "\xd6\xd7\xd8\xd9\xda\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9"
    "\xfa\x01\x00\x03\x01\x01\x01\x01\x01\x01\x01\x01\x01\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05"
    "\x06\x07\x08\x09\x0a\x0b\x11\x00\x02\x01\x02\x04\x04\x03\x04\x07\x05\x04\x04\x00\x01\x02\x77\x00"
    "\x01\x02\x03\x11\x04\x05\x21\x31\x06\x12\x41\x51\x07\x61\x71\x13\x22\x32\x81\x08\x14\x42\x91\xa1"
    "\xb1\xc1\x09\x23\x33\x52\xf0\x15\x62\x72\xd1\x0a\x16\x24\x34\xe1\x25\xf1\x17\x18\x19\x1a\x26\x27"
    "\x28\x29\x2a\x35\x36\x37\x38\x39\x3a\x43\x44\x45\x46\x47\x48\x49\x4a\x53\x54\x55\x56\x57\x58\x59"
    "\x5a\x63\x64\x65\x66\x67\x68\x69\x6a\x73\x74\x75\x76\x77\x78\x79\x7a\x82\x83\x84\x85\x86\x87\x88"
    "\x89\x8a\x92\x93\x94\x95\x96\x97\x98\x99\x9a\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xb2\xb3\xb4\xb5"
    "\xb6\xb7\xb8\xb9\xba\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xe2"
    "\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff\xda\x00\x0c\x03\x01\x00"
    "\x02\x11\x03\x11\x00\x3f\x00\xab\x45\x14\x57\xe1\xe7\xf4\x81\xff\xd9";

TEST(ImageTest, DecodesJpegAsRgb)
{
    // The explicit length is needed because the data contains zero bytes, at which a plain char
    // pointer would end. The minus one drops the terminator that the compiler adds to the literal.
    const ImageLoadResult r = decode_image(std::string_view(SMALL_JPEG, sizeof(SMALL_JPEG) - 1));
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.image.format(), Image::Format::RGB8);
    EXPECT_EQ(r.image.width(), 4);
    // JPEG is lossy, so four steps per channel are allowed where the PNG test asks for equality.
    EXPECT_TRUE(near_color(r.image.get_pixel(1, 2), Color::from_rgba8(200, 100, 50), 4.0 / 255.0));
}

TEST(ImageTest, JpegWriterRoundTripsWithinTolerance)
{
    // A smooth colour ramp survives the lossy codec within a few steps per channel; alpha is dropped and
    // grey pictures come back as colour.
    const test::TempDir dir;
    for (const Image::Format format : {Image::Format::RGB8, Image::Format::RGBA8, Image::Format::L8})
    {
        SCOPED_TRACE(static_cast<int>(format));
        Image image(32, 16, format);
        for (int y = 0; y < 16; ++y)
        {
            for (int x = 0; x < 32; ++x)
            {
                // Neighbouring pixels differ only a little. Hard edges would produce larger JPEG
                // errors and break the limit below.
                image.set_pixel(x, y, {x / 31.0, y / 15.0, 0.5, 1.0});
            }
        }
        const ImageEncodeResult first = encode_jpeg(image, 95);
        ASSERT_TRUE(first.ok) << first.message;
        EXPECT_EQ(encode_jpeg(image, 95).bytes, first.bytes);  // same input, same bytes
        const std::string path = dir.file("picture.jpg");
        ASSERT_TRUE(save_jpeg(image, path, 95).ok);
        const ImageLoadResult loaded = load_image(path);
        ASSERT_TRUE(loaded.ok) << loaded.message;
        ASSERT_EQ(loaded.image.width(), 32);
        ASSERT_EQ(loaded.image.height(), 16);
        EXPECT_EQ(loaded.image.format(), Image::Format::RGB8);  // the writer always stores three channels
        // The largest error over all pixels and the three colour channels. Alpha is left out, as
        // JPEG has none.
        double worst = 0.0;
        for (int y = 0; y < 16; ++y)
        {
            for (int x = 0; x < 32; ++x)
            {
                const Color a = image.get_pixel(x, y);
                const Color b = loaded.image.get_pixel(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        }
        EXPECT_LT(worst, 8.0 / 255.0);
    }
    EXPECT_FALSE(encode_jpeg(Image()).ok);
    // The writer does not create folders: a path whose folder is missing is an error.
    EXPECT_FALSE(save_jpeg(Image(2, 2, Image::Format::RGB8), dir.file("missing/folder/x.jpg")).ok);
}

TEST(ImageTest, BadFilesAreErrorsNotCrashes)
{
    test::TempDir dir;
    Image image(4, 4, Image::Format::RGB8);
    const std::string png = encode_png(image).bytes;
    ASSERT_FALSE(png.empty());
    const std::string jpeg(SMALL_JPEG, sizeof(SMALL_JPEG) - 1);
    // A TGA header of 18 bytes claiming 16384 × 16384 true-colour pixels, a PNM and a BMP too short for
    // what they claim: formats the decoder underneath knows, but no picture of this program is.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 0;
    // TGA stores sizes with the low byte first: 0x40 × 256 = 16384.
    tga[13] = 0x40;
    tga[14] = 0;
    tga[15] = 0x40;
    tga[16] = 32;
    // 4 × 4 pixels of 3 bytes would need 48 bytes after the header; three are there.
    const std::string pnm = "P6\n4 4\n255\n\x01\x02\x03";
    // 54 bytes are exactly the two BMP headers. The pixel data is said to start at byte 54, which
    // is the end of the file.
    std::string bmp = "BM" + std::string(52, '\0');
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 4;
    bmp[22] = 4;
    bmp[26] = 1;
    bmp[28] = 24;
    const std::string cases[] = {
        "",
        "not a picture",
        png.substr(0, png.size() / 2),  // truncated
        jpeg.substr(0, jpeg.size() - 12),
        tga,
        pnm,
        bmp,
    };
    for (const std::string& bytes : cases)
    {
        // The byte count serves as the name of the case, since the bytes themselves may not be
        // printable.
        SCOPED_TRACE(bytes.size());
        const ImageLoadResult r = decode_image(bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.message.empty());
        // A failed decode must not hand out a partly filled picture, even when half of the file
        // was readable.
        EXPECT_TRUE(r.image.is_empty());
    }
    EXPECT_FALSE(load_image(dir.path()).ok);  // a folder
    EXPECT_FALSE(load_image(dir.file("missing.png")).ok);
    EXPECT_FALSE(encode_png(Image()).ok);
}

/// `bytes` with the picture size its header claims replaced: PNG's IHDR, JPEG's first frame header.
std::string with_claimed_size(std::string bytes, int width, int height)
{
    // Writes the highest byte first, as both formats store their sizes: 16384 becomes 00 00 40 00
    // in four bytes and 40 00 in two.
    auto put = [&bytes](size_t at, uint32_t v, int count) {
        for (int i = 0; i < count; ++i)
        {
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * (count - 1 - i))) & 0xFF);
        }
    };
    if (bytes.starts_with("\x89PNG"))
    {
        // Width follows the 8-byte signature, the 4-byte chunk length and the 4-byte name IHDR,
        // hence offset 16; height comes right after it. The chunk's checksum keeps its old value,
        // so the size has to be judged before a checksum error could be reported.
        put(16, static_cast<uint32_t>(width), 4);
        put(20, static_cast<uint32_t>(height), 4);
        return bytes;
    }
    // FF C0 marks a baseline frame header. Two length bytes and one precision byte follow, so
    // height sits at offset 5 and width at 7, in the opposite order to PNG.
    const size_t sof = bytes.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    put(sof + 5, static_cast<uint32_t>(height), 2);
    put(sof + 7, static_cast<uint32_t>(width), 2);
    return bytes;
}

TEST(ImageTest, PicturesBeyondThePixelCapAreRefusedFromTheirHeader)
{
    Image image(8, 8, Image::Format::RGB8);
    image.fill(Color{0.3, 0.5, 0.7, 1.0});
    const std::string png = encode_png(image).bytes;
    const std::string jpeg = encode_jpeg(image, 90).bytes;
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    struct Case
    {
        const char* name;
        // A reference to one of the two strings above, which outlive the table.
        const std::string& bytes;
        int width;
        int height;
    };
    // 4096 × 4096 and 16384 × 1024 are both 16,777,216 pixels, and two of the cases lie one row
    // above that. The limit is on the product, so shapes as different as these both have to hit
    // it.
    const Case cases[] = {
        {"jpeg_16384_square", jpeg, 16384, 16384},
        {"jpeg_one_row_over", jpeg, 4096, 4097},
        {"png_16384_square", png, 16384, 16384},
        {"png_wide_and_tall", png, 16384, 1025},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The pixel data is still that of an 8 × 8 picture. The exact message below shows that the
        // refusal came from the claimed size and not from data running out during decoding.
        const ImageLoadResult r = decode_image(with_claimed_size(c.bytes, c.width, c.height));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Bild zu groß (" + std::to_string(c.width) + "x" + std::to_string(c.height) + ")");
        EXPECT_TRUE(r.image.is_empty());
    }
    // The unchanged files still decode.
    EXPECT_TRUE(decode_image(png).ok);
    EXPECT_TRUE(decode_image(jpeg).ok);
}

TEST(ImageTest, MipLevelsLieInOneByteArrayLevelZeroFirst)
{
    // 1024 gives 11 sizes; a 5 × 3 image halves to 2 × 1 and 1 × 1, never below 1 on either side.
    EXPECT_EQ(Image::full_level_count(1024, 1024), 11);
    EXPECT_EQ(Image::full_level_count(5, 3), 3);
    EXPECT_EQ(Image::level_width(5, 1), 2);
    // 3 halved twice is 0 in whole numbers and is raised to 1.
    EXPECT_EQ(Image::level_height(3, 2), 1);
    EXPECT_EQ(Image::level_width(1024, 10), 1);
    // ETC2 RGB: 8 bytes per 4 × 4 block, a 2 × 2 or 1 × 1 level still one block.
    EXPECT_EQ(Image::level_byte_size(1024, 1024, Image::Format::ETC2_RGB8), 524288u);
    EXPECT_EQ(Image::level_byte_size(2, 2, Image::Format::ETC2_RGB8), 8u);
    EXPECT_EQ(Image::level_byte_size(1, 1, Image::Format::ETC2_RGBA8), 16u);
    // One term per level. The last three are 8 each, because the 4 × 4, 2 × 2 and 1 × 1 levels all
    // take a whole block.
    EXPECT_EQ(Image::data_size(1024, 1024, Image::Format::ETC2_RGB8, true),
              524288u + 131072u + 32768u + 8192u + 2048u + 512u + 128u + 32u + 8u + 8u + 8u);
    // Level 2 starts after the 15 pixels of level 0 and the 2 pixels of level 1, at byte 51.
    EXPECT_EQ(Image::level_offset(5, 3, Image::Format::RGB8, 2), (15u + 2u) * 3u);

    std::vector<Image> levels = {Image(5, 3, Image::Format::RGB8), Image(2, 1, Image::Format::RGB8),
                                 Image(1, 1, Image::Format::RGB8)};
    // A different colour per level, so a level copied to the wrong place shows in the bytes
    // checked below.
    levels[0].fill({1.0, 0.0, 0.0});
    levels[1].fill({0.0, 1.0, 0.0});
    levels[2].fill({0.0, 0.0, 1.0});
    const Image chain = Image::from_levels(levels);
    ASSERT_EQ(chain.level_count(), 3);
    // Level 0 does not count as a mipmap, so this is one less than the level count.
    EXPECT_EQ(chain.mipmap_count(), 2);
    EXPECT_EQ(chain.data().size(), (15u + 2u + 1u) * 3u);
    EXPECT_EQ(chain.data()[15 * 3 + 1], 255);  // level 1 starts right after level 0
    // Byte 53 is the blue channel of the single pixel in level 2, and the last byte of the 54.
    EXPECT_EQ(chain.data()[17 * 3 + 2], 255);
    EXPECT_EQ(chain.level(1), levels[1]);
    EXPECT_EQ(chain.get_pixel(4, 2).r, 1.0);  // pixel access sees level 0
    EXPECT_FALSE(chain.without_mipmaps().has_mipmaps());
    // Levels are numbered 0 to 2 here; one past the end gives an empty image.
    EXPECT_TRUE(chain.level(3).is_empty());

    // Levels of the wrong size, count or format do not make a chain; data of the wrong length no image.
    EXPECT_TRUE(Image::from_levels({levels[0], levels[2], levels[2]}).is_empty());
    // A chain has to go all the way down to 1 × 1; two of three levels are not enough.
    EXPECT_TRUE(Image::from_levels({levels[0], levels[1]}).is_empty());
    EXPECT_TRUE(
        Image::from_levels({levels[0], levels[1].converted(Image::Format::RGBA8), levels[2]}).is_empty());
    // 45 bytes are level 0 alone. With mipmaps asked for, all 54 must be there.
    EXPECT_TRUE(Image::from_data(5, 3, Image::Format::RGB8, std::vector<uint8_t>(45), true).is_empty());
    EXPECT_FALSE(Image::from_data(5, 3, Image::Format::RGB8, std::vector<uint8_t>(54), true).is_empty());
}

TEST(ImageTest, FormatNamesAndCompressedImagesRefusePixelWork)
{
    EXPECT_EQ(Image::format_name(Image::Format::ETC2_RGB8), "ETC2_RGB8");
    EXPECT_EQ(Image::format_name(Image::Format::ETC2_RGBA8), "ETC2_RGBA8");
    EXPECT_EQ(Image::format_name(Image::Format::RGBA8), "RGBA8");
    // Formats without a name of their own show their enum number, so renumbering the enum changes
    // these strings.
    EXPECT_EQ(Image::format_name(Image::Format::RGB8), "fmt=1");
    EXPECT_EQ(Image::format_name(Image::Format::L8), "fmt=0");
    Image packed(8, 8, Image::Format::ETC2_RGB8);
    // 8 × 8 pixels are four blocks of 8 bytes.
    EXPECT_EQ(packed.data().size(), 32u);
    packed.set_pixel(0, 0, {1.0, 1.0, 1.0});
    // A single pixel cannot be set inside a compressed block, so the write is ignored and the
    // zeros stay.
    EXPECT_EQ(packed.data(), std::vector<uint8_t>(32, 0));
    // Resizing, halving and converting need single pixels too and answer with an empty image.
    // Nothing is unpacked behind the caller's back.
    EXPECT_TRUE(packed.resized(4, 4).is_empty());
    EXPECT_TRUE(packed.half_size().is_empty());
    EXPECT_TRUE(packed.converted(Image::Format::RGB8).is_empty());
    EXPECT_FALSE(encode_png(packed).ok);
}

}  // namespace
}  // namespace engine
