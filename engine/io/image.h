// Image: 8-bit pixel buffers (RGBA8, RGB8, L8) and ETC2 blocks, with mip levels, pixel access, conversion,
// resizing and PNG/JPEG codecs.
#pragma once

#include "engine/math/color.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// A rectangular picture of 8-bit channels, rows top to bottom, pixels left to right, no padding.
///
/// An Image is a value: copying it copies the pixels. Shared pictures (textures) hold it behind a
/// `std::shared_ptr`. An empty image has width and height 0. Pixel access outside the image is ignored
/// (set) or reads transparent black (get), so callers working from untrusted sizes never write out of
/// bounds. Channel values map 0..255 to 0.0..1.0; L8 keeps one luminance channel, read back as grey with
/// alpha 1; converting colour to L8 uses the Rec. 709 luma weights.
///
/// The data may hold mip levels: level 0 first, then each level half the size of the one before (integer
/// division, never below 1 on either side) down to 1 × 1, with no gap between them. A compressed image
/// (ETC2) holds 4 × 4 blocks, rows of blocks top to bottom; a level of 2 × 2 or 1 × 1 still takes one block.
/// Pixel operations (set, get, fill, blit, resize, half size) see level 0 of an uncompressed image and
/// give new pictures without levels; on a compressed image they do nothing, read transparent black and give
/// empty images (`decompress_image` in etc2.h gives its pixels).
class Image
{
public:
    enum class Format
    {
        L8 = 0,          ///< one luminance channel
        RGB8 = 1,        ///< red, green, blue
        RGBA8 = 2,       ///< red, green, blue, alpha
        ETC2_RGB8 = 3,   ///< ETC2 colour blocks, 8 bytes per 4 × 4 pixels
        ETC2_RGBA8 = 4,  ///< EAC alpha and ETC2 colour blocks, 16 bytes per 4 × 4 pixels
    };

    enum class Interpolation
    {
        NEAREST = 0,
        BILINEAR = 1,
        LANCZOS = 2,  ///< windowed sinc over 3 lobes, widened by the scale when shrinking (offline tools)
    };

    /// The largest width or height accepted (by create, resize and the decoders).
    static constexpr int MAX_SIZE = 16384;
    /// The most pixels a decoded file may hold: 4096 × 4096, the size class of the package's largest
    /// picture (4096 × 2048). A file's header claims its size, so a few bytes could otherwise ask for 1.5 GB.
    static constexpr int64_t MAX_DECODED_PIXELS = int64_t{4096} * 4096;

    Image() = default;
    /// A width × height image of `format`, every byte 0. Sizes outside 1..MAX_SIZE give an empty image.
    Image(int width, int height, Format format);

    /// An image over `bytes`, which must be exactly `data_size(width, height, format, mipmaps)` long; empty
    /// when the size, format or length does not fit.
    static Image from_data(int width, int height, Format format, std::vector<uint8_t> bytes,
                           bool mipmaps = false);
    /// One image holding `levels` as its mip chain: level 0 first, then exactly the levels down to 1 × 1 in
    /// the sizes that halving gives, all in one format. Empty when they do not fit together.
    static Image from_levels(const std::vector<Image>& levels);

    [[nodiscard]] int width() const { return _width; }
    [[nodiscard]] int height() const { return _height; }
    [[nodiscard]] Format format() const { return _format; }
    [[nodiscard]] bool is_empty() const { return _width == 0 || _height == 0; }
    /// Channels per pixel of an uncompressed format (0 for a compressed one).
    [[nodiscard]] static int channels(Format format);
    [[nodiscard]] int channels() const { return channels(_format); }
    [[nodiscard]] static bool is_compressed(Format format);
    [[nodiscard]] bool is_compressed() const { return is_compressed(_format); }
    /// Bytes per 4 × 4 block of a compressed format (0 for an uncompressed one).
    [[nodiscard]] static int block_bytes(Format format);
    /// The name the tools print: "ETC2_RGBA8", "ETC2_RGB8", "RGBA8", else "fmt=<number>".
    [[nodiscard]] static std::string format_name(Format format);
    /// Whether `value` is the number of a format.
    [[nodiscard]] static bool is_format(int value) { return value >= 0 && value <= 4; }

    /// Levels of a full chain from width × height down to 1 × 1 (11 for 1024 × 1024).
    [[nodiscard]] static int full_level_count(int width, int height);
    [[nodiscard]] static int level_width(int width, int level);
    [[nodiscard]] static int level_height(int height, int level) { return level_width(height, level); }
    /// Bytes of one width × height level of `format`.
    [[nodiscard]] static size_t level_byte_size(int width, int height, Format format);
    /// Byte offset of `level` in the data of a width × height image of `format`.
    [[nodiscard]] static size_t level_offset(int width, int height, Format format, int level);
    /// Bytes of the whole data: level 0, and every level down to 1 × 1 when `mipmaps`.
    [[nodiscard]] static size_t data_size(int width, int height, Format format, bool mipmaps);

    [[nodiscard]] bool has_mipmaps() const { return _mipmaps; }
    /// Levels below level 0 (0 without mipmaps; 10 for 1024 × 1024 with them).
    [[nodiscard]] int mipmap_count() const { return level_count() - 1; }
    /// Levels held, level 0 included (0 for an empty image).
    [[nodiscard]] int level_count() const;
    /// A copy of one level as an image of its own without levels; empty outside the chain.
    [[nodiscard]] Image level(int level) const;
    /// The same image without its levels below level 0.
    [[nodiscard]] Image without_mipmaps() const;
    [[nodiscard]] const std::vector<uint8_t>& data() const { return _data; }
    [[nodiscard]] std::vector<uint8_t>& data() { return _data; }

    /// Writes a pixel (channels rounded to the nearest step and clamped to 0..1); ignored outside the image.
    void set_pixel(int x, int y, const Color& color);
    /// The pixel at (x, y); transparent black outside the image.
    [[nodiscard]] Color get_pixel(int x, int y) const;
    /// Sets every pixel to `color`.
    void fill(const Color& color);

    /// Copies the `source` rectangle (x, y, w, h) of `src` to (dst_x, dst_y), converting the format when the
    /// two differ; the parts outside either image are skipped.
    void blit_rect(const Image& src, int x, int y, int w, int h, int dst_x, int dst_y);

    /// The same picture in another format.
    [[nodiscard]] Image converted(Format format) const;
    void convert(Format format) { *this = converted(format); }

    /// The picture resampled to width × height (pixel centres aligned, edges clamped). Sizes outside
    /// 1..MAX_SIZE leave an empty image.
    [[nodiscard]] Image resized(int width, int height,
                                Interpolation interpolation = Interpolation::BILINEAR) const;
    void resize(int width, int height, Interpolation interpolation = Interpolation::BILINEAR)
    {
        *this = resized(width, height, interpolation);
    }

    /// Half the size in each axis (at least 1), each pixel the mean of its 2 × 2 source block: one mip step.
    [[nodiscard]] Image half_size() const;

    bool operator==(const Image&) const = default;

private:
    int _width = 0;
    int _height = 0;
    Format _format = Format::RGBA8;
    bool _mipmaps = false;
    std::vector<uint8_t> _data;
};

struct ImageLoadResult
{
    bool ok = false;
    std::string message;  ///< German text naming the path and the reason, when not ok
    Image image;
};

struct ImageEncodeResult
{
    bool ok = false;
    std::string message;
    std::string bytes;  ///< the encoded file
};

/// Decodes a PNG or JPEG held in memory (the format is recognised by its signature; no other format is read).
/// Grey pictures load as L8, grey with alpha and colour with alpha as RGBA8, colour as RGB8. Corrupt or
/// truncated data (a JPEG without its end marker), pictures larger than MAX_SIZE on a side and pictures of
/// more than MAX_DECODED_PIXELS are errors, the sizes judged from the header before anything is decoded.
[[nodiscard]] ImageLoadResult decode_image(std::string_view bytes);
/// Reads and decodes a regular file.
[[nodiscard]] ImageLoadResult load_image(const std::string& path);
/// Encodes as PNG (keeping the image's channels).
[[nodiscard]] ImageEncodeResult encode_png(const Image& image);
/// Encodes as PNG and writes it atomically.
[[nodiscard]] ImageEncodeResult save_png(const Image& image, const std::string& path);
/// Encodes as baseline JPEG at `quality` (1..100, clamped); an alpha channel is dropped. The same image and
/// quality always give the same bytes.
[[nodiscard]] ImageEncodeResult encode_jpeg(const Image& image, int quality = 90);
/// Encodes as JPEG and writes it atomically.
[[nodiscard]] ImageEncodeResult save_jpeg(const Image& image, const std::string& path, int quality = 90);

}  // namespace engine
