// Image pixel operations and the stb-backed PNG/JPEG codecs.
#include "engine/io/image.h"

#include "engine/io/file_access.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace engine {

namespace {

// The explicit lengths make these views over raw bytes, compared as they stand against the start
// of the data in decode_image.
constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1A\n", 8};
constexpr std::string_view JPEG_SIGNATURE{"\xFF\xD8\xFF", 3};

uint8_t to_byte(double v)
{
    // Written as a negated comparison because a comparison with NaN is false, so NaN lands here
    // and does not reach std::lround. In between, values round to the nearest step: 0.5 * 255 =
    // 127.5 gives 128.
    if (!(v > 0.0))
    {
        return 0;  // also NaN
    }
    if (v >= 1.0)
    {
        return 255;
    }
    return static_cast<uint8_t>(std::lround(v * 255.0));
}

double luma(const Color& c)
{
    // The weights add up to 1, so white stays at full brightness. The result is not clamped here;
    // to_byte does that for set_pixel.
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

bool valid_size(int width, int height)
{
    // Besides rejecting zero and negative sizes, the upper bound keeps later products small: 16384
    // * 16384 * 4 bytes is 2^30, which still fits an int.
    return width >= 1 && height >= 1 && width <= Image::MAX_SIZE && height <= Image::MAX_SIZE;
}

}  // namespace

Image::Image(int width, int height, Format format)
{
    // An invalid size leaves the member defaults in place, so the requested format is dropped too
    // and the empty image reports RGBA8.
    if (!valid_size(width, height))
    {
        return;
    }
    _width = width;
    _height = height;
    _format = format;
    _data.assign(level_byte_size(width, height, format), 0);
}

Image Image::from_data(int width, int height, Format format, std::vector<uint8_t> bytes, bool mipmaps)
{
    Image image;
    // The order matters: size and format are checked before data_size is computed from them. The
    // format is checked as a number because a cast can produce a Format value that names no
    // enumerator. The exact length match is what lets pixel access index _data without checking
    // its size.
    if (!valid_size(width, height) || !is_format(static_cast<int>(format)) ||
        bytes.size() != data_size(width, height, format, mipmaps))
    {
        return image;
    }
    image._width = width;
    image._height = height;
    image._format = format;
    image._mipmaps = mipmaps;
    image._data = std::move(bytes);
    return image;
}

int Image::channels(Format format)
{
    switch (format)
    {
    case Format::L8:
        return 1;
    case Format::RGB8:
        return 3;
    case Format::RGBA8:
        return 4;
    case Format::ETC2_RGB8:
    case Format::ETC2_RGBA8:
        return 0;
    }
    // Reached by a Format value outside the enumerators, which then counts as having no channels.
    return 0;
}

void Image::set_pixel(int x, int y, const Color& color)
{
    // The bounds test also covers an empty image, since x >= 0 is then true for any x that got
    // this far. Compressed data must be turned away because it has no byte position per pixel.
    if (x < 0 || y < 0 || x >= _width || y >= _height || is_compressed())
    {
        return;
    }
    // Level 0 starts at byte 0 and rows have no padding, so the offset is (y * width + x) * n. In
    // an RGB8 image 4 wide, pixel (1, 2) starts at (2 * 4 + 1) * 3 = 27. Lower mip levels in the
    // same buffer keep their old bytes.
    const int n = channels();
    uint8_t* p =
        _data.data() + (static_cast<size_t>(y) * static_cast<size_t>(_width) + static_cast<size_t>(x)) * n;
    switch (_format)
    {
    case Format::L8:
        p[0] = to_byte(luma(color));
        break;
    case Format::RGB8:
    case Format::RGBA8:
        p[0] = to_byte(color.r);
        p[1] = to_byte(color.g);
        p[2] = to_byte(color.b);
        if (n == 4)
        {
            p[3] = to_byte(color.a);
        }
        break;
    default:
        break;
    }
}

Color Image::get_pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= _width || y >= _height || is_compressed())
    {
        return {0.0, 0.0, 0.0, 0.0};
    }
    // Dividing by 255 is undone exactly by to_byte: byte 128 reads as about 0.50196 and rounds
    // back to 128. A get followed by a set in the same colour format therefore loses nothing.
    const int n = channels();
    const uint8_t* p =
        _data.data() + (static_cast<size_t>(y) * static_cast<size_t>(_width) + static_cast<size_t>(x)) * n;
    switch (_format)
    {
    case Format::L8:
    {
        const double l = p[0] / 255.0;
        return {l, l, l, 1.0};
    }
    case Format::RGB8:
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, 1.0};
    case Format::RGBA8:
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    default:
        return {};
    }
}

void Image::fill(const Color& color)
{
    for (int y = 0; y < _height; ++y)
    {
        for (int x = 0; x < _width; ++x)
        {
            set_pixel(x, y, color);
        }
    }
}

void Image::blit_rect(const Image& src, int x, int y, int w, int h, int dst_x, int dst_y)
{
    // Clip the source rectangle to the source, then to the destination.
    if (x < 0)
    {
        // x is negative, so adding it shrinks the width and subtracting it moves the target right
        // by the same amount. With x = -2, w = 5, dst_x = 0 the copy becomes x = 0, w = 3, dst_x =
        // 2.
        w += x;
        dst_x -= x;
        x = 0;
    }
    if (y < 0)
    {
        h += y;
        dst_y -= y;
        y = 0;
    }
    if (dst_x < 0)
    {
        // The mirror case: what falls left of the destination is skipped in the source. With dst_x
        // = -3, w = 5, x = 0 the copy becomes dst_x = 0, w = 2, x = 3. This step can only raise x,
        // so the source clipping above still holds.
        w += dst_x;
        x -= dst_x;
        dst_x = 0;
    }
    if (dst_y < 0)
    {
        h += dst_y;
        y -= dst_y;
        dst_y = 0;
    }
    if (is_compressed() || src.is_compressed())
    {
        return;
    }
    // The far edges are cut last, once both origins are non-negative. An origin beyond its image
    // makes one of these terms zero or negative, which the next test turns into no copy at all.
    w = std::min({w, src._width - x, _width - dst_x});
    h = std::min({h, src._height - y, _height - dst_y});
    if (w <= 0 || h <= 0)
    {
        return;
    }
    const bool same = src._format == _format;
    // The destination's channel count serves both images, because it is used just in the branch
    // where the formats are equal.
    const size_t n = static_cast<size_t>(channels());
    for (int row = 0; row < h; ++row)
    {
        if (same)
        {
            const uint8_t* from =
                src._data.data() + (static_cast<size_t>(y + row) * static_cast<size_t>(src._width) + x) * n;
            uint8_t* to =
                _data.data() + (static_cast<size_t>(dst_y + row) * static_cast<size_t>(_width) + dst_x) * n;
            std::copy(from, from + static_cast<size_t>(w) * n, to);
            continue;
        }
        for (int col = 0; col < w; ++col)
        {
            // Differing formats go through Color: L8 spreads to equal red, green and blue, a
            // source without alpha gives alpha 1, and a target without alpha drops it.
            set_pixel(dst_x + col, dst_y + row, src.get_pixel(x + col, y + row));
        }
    }
}

Image Image::converted(Format format) const
{
    if (format == _format)
    {
        // The full copy includes any mip levels, whereas a real conversion below gives level 0
        // alone.
        return *this;
    }
    if (is_compressed() || is_compressed(format))
    {
        return {};
    }
    Image out(_width, _height, format);
    out.blit_rect(*this, 0, 0, _width, _height, 0, 0);
    return out;
}

namespace {

// The product sinc(x) * sinc(x / 3), merged into one fraction. It is 1 at the centre, 0 at the
// other whole numbers and negative in places: at x = 1.5 it is 3 * -1 * 1 / (1.5 * pi)^2, about
// -0.135. Results can therefore overshoot 0..255 and need clamping by the caller.
double lanczos3(double x)
{
    x = std::abs(x);
    // The formula divides by x squared, so the centre needs its limit value spelled out.
    if (x < 1e-12)
    {
        return 1.0;
    }
    if (x >= 3.0)
    {
        return 0.0;
    }
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

/// Resamples one axis: `count` source samples of `stride` apart per line, `lines` lines `line_step` apart,
/// into `out_count` samples. Weights are normalised per output sample so flat areas stay flat.
void lanczos_axis(const std::vector<double>& src, std::vector<double>& dst, int count, int out_count,
                  int lines, int channels, bool along_x)
{
    // Source samples per output sample, above 1 when shrinking. The kernel then widens by the same
    // factor so that the samples in between contribute; when enlarging it keeps its natural reach
    // of 3.
    const double scale = static_cast<double>(count) / out_count;
    const double support = 3.0 * std::max(1.0, scale);
    const double widen = std::max(1.0, scale);
    for (int line = 0; line < lines; ++line)
    {
        for (int o = 0; o < out_count; ++o)
        {
            // Maps the centre of output sample o to source coordinates. For 8 to 4 samples and o =
            // 0, centre is 0.5 * 2 - 0.5 = 0.5 and support is 6, so i runs from -5 to 6. A sample
            // lying exactly at centre - support is left out, as its weight would be 0.
            const double centre = (o + 0.5) * scale - 0.5;
            const int first = static_cast<int>(std::floor(centre - support)) + 1;
            const int last = static_cast<int>(std::floor(centre + support));
            for (int c = 0; c < channels; ++c)
            {
                double sum = 0.0;
                double weights = 0.0;
                for (int i = first; i <= last; ++i)
                {
                    const double w = lanczos3((i - centre) / widen);
                    // Positions past either end read the edge sample but keep the weight of their
                    // true distance, so the border is treated as if its sample went on outwards.
                    const int at = std::clamp(i, 0, count - 1);
                    // Along x, a line is a row of count pixels. Along y, a line is a column and
                    // the buffer is `lines` pixels wide, so the sample position picks the row. The
                    // output index follows the same scheme with out_count.
                    const size_t index = along_x ? (static_cast<size_t>(line) * count + at) * channels + c
                                                 : (static_cast<size_t>(at) * lines + line) * channels + c;
                    sum += src[index] * w;
                    weights += w;
                }
                const size_t out_index = along_x ? (static_cast<size_t>(line) * out_count + o) * channels + c
                                                 : (static_cast<size_t>(o) * lines + line) * channels + c;
                dst[out_index] = weights != 0.0 ? sum / weights : 0.0;
            }
        }
    }
}

}  // namespace

Image Image::resized(int width, int height, Interpolation interpolation) const
{
    if (!valid_size(width, height) || is_empty() || is_compressed())
    {
        return {};
    }
    Image out(width, height, _format);
    if (interpolation == Interpolation::LANCZOS)
    {
        // Separable: rows first (to the new width), then columns (to the new height).
        const int n = channels();
        // This converts the whole buffer, lower levels included, but the pass below indexes no
        // further than level 0. Working in doubles keeps fractions and overshoot between the two
        // passes, so rounding and clamping happen once, at the end.
        std::vector<double> src(_data.begin(), _data.end());
        std::vector<double> wide(static_cast<size_t>(width) * _height * n);
        lanczos_axis(src, wide, _width, width, _height, n, true);
        std::vector<double> done(static_cast<size_t>(width) * height * n);
        // The second pass reads the first one's output, which already has the new width: there are
        // `width` columns of _height samples each.
        lanczos_axis(wide, done, _height, height, width, n, false);
        for (size_t i = 0; i < done.size(); ++i)
        {
            // std::lround returns long, so the bounds are long as well; std::clamp needs all three
            // arguments of one type.
            out._data[i] = static_cast<uint8_t>(std::clamp(std::lround(done[i]), 0L, 255L));
        }
        return out;
    }
    const int n = channels();
    const double sx = static_cast<double>(_width) / width;
    const double sy = static_cast<double>(_height) / height;
    // Clamping here lets the bilinear code ask for neighbours outside the picture, such as column
    // -1 or _width, and get the nearest edge pixel.
    auto at = [this, n](int px, int py, int c) {
        px = std::clamp(px, 0, _width - 1);
        py = std::clamp(py, 0, _height - 1);
        return static_cast<double>(
            _data[(static_cast<size_t>(py) * static_cast<size_t>(_width) + static_cast<size_t>(px)) * n + c]);
    };
    for (int y = 0; y < height; ++y)
    {
        // Pixel centres map onto pixel centres, so an up-scale keeps the picture centred.
        const double fy = (y + 0.5) * sy - 0.5;
        for (int x = 0; x < width; ++x)
        {
            const double fx = (x + 0.5) * sx - 0.5;
            uint8_t* p = out._data.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * n;
            if (interpolation == Interpolation::NEAREST)
            {
                // Takes the pixel that contains the mapped centre, without the half-pixel shift of
                // fx. From 2 to 4 columns the positions 0.25, 0.75, 1.25, 1.75 give source columns
                // 0, 0, 1, 1.
                const int px = static_cast<int>(std::floor((x + 0.5) * sx));
                const int py = static_cast<int>(std::floor((y + 0.5) * sy));
                for (int c = 0; c < n; ++c)
                {
                    p[c] = static_cast<uint8_t>(at(px, py, c));
                }
                continue;
            }
            // Going from 2 to 4 columns, x = 1 has fx = 0.25, so it mixes 75% of column 0 with 25%
            // of column 1. At x = 0, fx = -0.25 gives x0 = -1 and tx = 0.75, and both neighbours
            // clamp to column 0. std::floor is needed because a plain cast would turn -0.25 into 0
            // and make tx negative.
            const int x0 = static_cast<int>(std::floor(fx));
            const int y0 = static_cast<int>(std::floor(fy));
            const double tx = fx - x0;
            const double ty = fy - y0;
            for (int c = 0; c < n; ++c)
            {
                // Blends along x in the two rows, then along y between them. Four source pixels
                // are read whatever the scale: shrinking 8 columns to 2 uses columns 1, 2, 5 and
                // 6.
                const double top = at(x0, y0, c) * (1.0 - tx) + at(x0 + 1, y0, c) * tx;
                const double bottom = at(x0, y0 + 1, c) * (1.0 - tx) + at(x0 + 1, y0 + 1, c) * tx;
                const double v = top * (1.0 - ty) + bottom * ty;
                p[c] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
        }
    }
    return out;
}

Image Image::half_size() const
{
    if (is_empty() || is_compressed())
    {
        return {};
    }
    // Integer division drops the last column or row of an odd size: 5 columns become 2, built from
    // columns 0 to 3.
    const int w = std::max(1, _width / 2);
    const int h = std::max(1, _height / 2);
    Image out(w, h, _format);
    const int n = channels();
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            // The limits matter when a side is 1 pixel long: both indices become 0 and that pixel
            // counts twice, which keeps the divisor at 4.
            const int x0 = std::min(x * 2, _width - 1);
            const int x1 = std::min(x * 2 + 1, _width - 1);
            const int y0 = std::min(y * 2, _height - 1);
            const int y1 = std::min(y * 2 + 1, _height - 1);
            for (int c = 0; c < n; ++c)
            {
                auto px = [&](int ix, int iy) {
                    return static_cast<int>(
                        _data[(static_cast<size_t>(iy) * static_cast<size_t>(_width) + ix) * n + c]);
                };
                const int sum = px(x0, y0) + px(x1, y0) + px(x0, y1) + px(x1, y1);
                // Adding 2 before the division rounds to nearest, halves upwards: 10 + 10 + 11 +
                // 11 = 42 gives 44 / 4 = 11.
                out._data[(static_cast<size_t>(y) * static_cast<size_t>(w) + x) * n + c] =
                    static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    return out;
}

ImageLoadResult decode_image(std::string_view bytes)
{
    ImageLoadResult result;
    // The stb functions take the length as an int, so the upper limit has to be checked before the
    // cast below.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    {
        result.message = "Bilddaten sind leer oder zu groß";
        return result;
    }
    // The decoder underneath reads further formats (TGA, BMP, PSD, PNM, ...) whose headers claim sizes
    // without data and whose short files leave pixels unwritten: only PNG and JPEG signatures get to it.
    const bool png = bytes.starts_with(PNG_SIGNATURE);
    const bool jpeg = bytes.starts_with(JPEG_SIGNATURE);
    if (!png && !jpeg)
    {
        result.message = "Bildformat nicht erkannt (nur PNG und JPEG)";
        return result;
    }
    // A JPEG decoder fills a cut-off picture with grey; the end marker after the last scan tells a whole
    // file (entropy-coded data never holds an unescaped marker byte pair).
    if (jpeg)
    {
        // Searching from the last start-of-scan marker keeps the end marker of a thumbnail
        // embedded in the header from counting. Bytes after the end marker are accepted.
        const size_t scan = bytes.rfind("\xFF\xDA");
        if (scan == std::string_view::npos || bytes.find("\xFF\xD9", scan) == std::string_view::npos)
        {
            result.message = "Bild nicht lesbar: JPEG-Daten abgeschnitten";
            return result;
        }
    }
    const auto* buffer = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0;
    int h = 0;
    int comp = 0;
    // Check the header first so a hostile size never reaches the allocation.
    if (stbi_info_from_memory(buffer, length, &w, &h, &comp) == 0)
    {
        result.message = "Bildformat nicht erkannt";
        return result;
    }
    // Both limits are needed: 8192 x 4096 passes valid_size but exceeds the pixel limit, while
    // 16384 x 1024 meets it exactly.
    if (!valid_size(w, h) || int64_t{w} * int64_t{h} > Image::MAX_DECODED_PIXELS)
    {
        result.message = "Bild zu groß (" + std::to_string(w) + "x" + std::to_string(h) + ")";
        return result;
    }
    // RGBA8 is the default for files with 4 channels and also for grey with alpha (2 channels),
    // which has no format of its own here.
    Image::Format format = Image::Format::RGBA8;
    int wanted = 4;
    if (comp == 1)
    {
        format = Image::Format::L8;
        wanted = 1;
    }
    else if (comp == 3)
    {
        format = Image::Format::RGB8;
        wanted = 3;
    }
    // stb converts to `wanted` channels, while comp still reports the file's own count. The buffer
    // size below must therefore use wanted.
    stbi_uc* pixels = stbi_load_from_memory(buffer, length, &w, &h, &comp, wanted);
    if (pixels == nullptr)
    {
        const char* reason = stbi_failure_reason();
        result.message = std::string("Bild nicht lesbar: ") + (reason != nullptr ? reason : "?");
        return result;
    }
    const size_t size = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(wanted);
    // The pixels belong to stb, and a vector cannot adopt them, so they are copied and then
    // released with stb's own function.
    std::vector<uint8_t> data(pixels, pixels + size);
    stbi_image_free(pixels);
    result.image = Image::from_data(w, h, format, std::move(data));
    // from_data signals a mismatch by an empty image, which becomes the error result here.
    result.ok = !result.image.is_empty();
    if (!result.ok)
    {
        result.message = "Bild nicht lesbar";
    }
    return result;
}

ImageLoadResult load_image(const std::string& path)
{
    ReadResult read = read_file(path);
    if (!read.ok)
    {
        return {false, read.message, {}};
    }
    ImageLoadResult result = decode_image(read.data);
    if (!result.ok)
    {
        // decode_image sees bytes and not a file name, so the path is put in front of its message
        // here. A read error above is passed on as it came.
        result.message = path + ": " + result.message;
    }
    return result;
}

ImageEncodeResult encode_png(const Image& image)
{
    ImageEncodeResult result;
    if (image.is_empty() || image.is_compressed())
    {
        result.message = image.is_empty() ? "Leeres Bild kann nicht gespeichert werden"
                                          : "Komprimiertes Bild kann nicht als PNG gespeichert werden";
        return result;
    }
    // Without captures the lambda converts to the plain function pointer stb expects; the target
    // string travels through the context pointer. It appends, so output arriving in several pieces
    // joins up.
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    // The last argument is the row stride in bytes, equal to the row length because rows are not
    // padded. The writer takes `height` rows from the start of the data, which is level 0 even
    // when mip levels follow.
    const int ok =
        stbi_write_png_to_func(sink, &result.bytes, image.width(), image.height(), image.channels(),
                               image.data().data(), image.width() * image.channels());
    result.ok = ok != 0;
    if (!result.ok)
    {
        // Drops anything the sink received before the failure, so a failed result carries no
        // partial file.
        result.bytes.clear();
        result.message = "PNG-Kodierung fehlgeschlagen";
    }
    return result;
}

namespace {

// The shared second half of save_png and save_jpeg. A failed encode returns before the file system
// is touched, so an existing file at the path stays as it is. After a failed write ok is false,
// yet the encoded bytes remain in the result.
ImageEncodeResult write_encoded(ImageEncodeResult result, const std::string& path)
{
    if (!result.ok)
    {
        result.message = path + ": " + result.message;
        return result;
    }
    const IoResult written = write_file_atomic(path, result.bytes);
    if (!written.ok)
    {
        result.ok = false;
        result.message = written.message;
    }
    return result;
}

}  // namespace

ImageEncodeResult encode_jpeg(const Image& image, int quality)
{
    ImageEncodeResult result;
    if (image.is_empty() || image.is_compressed())
    {
        result.message = image.is_empty() ? "Leeres Bild kann nicht gespeichert werden"
                                          : "Komprimiertes Bild kann nicht als JPEG gespeichert werden";
        return result;
    }
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    const int ok = stbi_write_jpg_to_func(sink, &result.bytes, image.width(), image.height(),
                                          image.channels(), image.data().data(), std::clamp(quality, 1, 100));
    // Success also requires that the sink received some output.
    result.ok = ok != 0 && !result.bytes.empty();
    if (!result.ok)
    {
        result.bytes.clear();
        result.message = "JPEG-Kodierung fehlgeschlagen";
    }
    return result;
}

ImageEncodeResult save_jpeg(const Image& image, const std::string& path, int quality)
{
    // The encode result is passed on whether or not it succeeded; write_encoded checks ok and adds
    // the path to the message.
    return write_encoded(encode_jpeg(image, quality), path);
}

ImageEncodeResult save_png(const Image& image, const std::string& path)
{
    return write_encoded(encode_png(image), path);
}

}  // namespace engine
