// Image: 8-bit pixel buffers (RGBA8, RGB8, L8) with pixel access, conversion, resizing and PNG/JPEG codecs.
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
class Image
{
public:
    enum class Format
    {
        L8 = 0,     ///< one luminance channel
        RGB8 = 1,   ///< red, green, blue
        RGBA8 = 2,  ///< red, green, blue, alpha
    };

    enum class Interpolation
    {
        NEAREST = 0,
        BILINEAR = 1,
        LANCZOS = 2,  ///< windowed sinc over 3 lobes, widened by the scale when shrinking (offline tools)
    };

    /// The largest width or height accepted (by create, resize and the decoders).
    static constexpr int MAX_SIZE = 16384;

    Image() = default;
    /// A width × height image of `format`, every byte 0. Sizes outside 1..MAX_SIZE give an empty image.
    Image(int width, int height, Format format);

    /// An image over `bytes` (width × height × channels long); empty when the length does not match.
    static Image from_data(int width, int height, Format format, std::vector<uint8_t> bytes);

    [[nodiscard]] int width() const { return _width; }
    [[nodiscard]] int height() const { return _height; }
    [[nodiscard]] Format format() const { return _format; }
    [[nodiscard]] bool is_empty() const { return _width == 0 || _height == 0; }
    [[nodiscard]] static int channels(Format format);
    [[nodiscard]] int channels() const { return channels(_format); }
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

/// Decodes a PNG or JPEG held in memory (the format is recognised by its content). Grey pictures load as L8,
/// grey with alpha and colour with alpha as RGBA8, colour as RGB8. Corrupt data and pictures larger than
/// MAX_SIZE are errors.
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
