// Image: mip levels and compressed formats (level sizes, byte layout, format names).
#include "engine/io/image.h"

#include <algorithm>

namespace engine {

// Builds and takes apart mip chains stored as one byte buffer, largest level first with no gaps.
// The static size helpers define that layout: full_level_count gives the chain length,
// level_byte_size the bytes of one level, and level_offset sums them. from_levels and level() both
// rely on these, so joining and cutting stay in step. Joining takes a lone level as it is;
// otherwise it needs the complete chain down to 1x1 in one format, and a wrong count, size or
// format yields an empty image.
Image Image::from_levels(const std::vector<Image>& levels)
{
    if (levels.empty() || levels.front().is_empty())
    {
        return {};
    }
    const Image& first = levels.front();
    const int count = full_level_count(first.width(), first.height());
    if (levels.size() == 1)
    {
        return first.without_mipmaps();
    }
    if (static_cast<int>(levels.size()) != count)
    {
        return {};
    }
    std::vector<uint8_t> data;
    data.reserve(data_size(first.width(), first.height(), first.format(), true));
    for (int i = 0; i < count; ++i)
    {
        const Image& level = levels[static_cast<size_t>(i)];
        if (level.format() != first.format() || level.width() != level_width(first.width(), i) ||
            level.height() != level_height(first.height(), i))
        {
            return {};
        }
        const size_t bytes = level_byte_size(level.width(), level.height(), level.format());
        data.insert(data.end(), level.data().begin(),
                    level.data().begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    return from_data(first.width(), first.height(), first.format(), std::move(data), true);
}

bool Image::is_compressed(Format format)
{
    return format == Format::ETC2_RGB8 || format == Format::ETC2_RGBA8;
}

// Bytes per 4x4 block; 0 marks a format that is not block compressed.
int Image::block_bytes(Format format)
{
    switch (format)
    {
    case Format::ETC2_RGB8:
        return 8;
    case Format::ETC2_RGBA8:
        return 16;
    default:
        return 0;
    }
}

std::string Image::format_name(Format format)
{
    switch (format)
    {
    case Format::ETC2_RGBA8:
        return "ETC2_RGBA8";
    case Format::ETC2_RGB8:
        return "ETC2_RGB8";
    case Format::RGBA8:
        return "RGBA8";
    default:
        return "fmt=" + std::to_string(static_cast<int>(format));
    }
}

// Halves both sides, rounding down and holding each at 1, until both are 1. 8x2 runs through 4x1,
// 2x1 and 1x1, so the count is 4.
int Image::full_level_count(int width, int height)
{
    int count = 1;
    while (width > 1 || height > 1)
    {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        ++count;
    }
    return count;
}

int Image::level_width(int width, int level)
{
    for (int i = 0; i < level && width > 1; ++i)
    {
        width /= 2;
    }
    // The loop already stops at 1, so this only lifts a width that came in below 1.
    return std::max(1, width);
}

size_t Image::level_byte_size(int width, int height, Format format)
{
    if (width < 1 || height < 1)
    {
        return 0;
    }
    if (is_compressed(format))
    {
        // Partial blocks count as whole ones: 5x5 in ETC2_RGB8 takes 2 * 2 * 8 = 32 bytes, and a
        // 1x1 level still takes 8.
        return static_cast<size_t>((width + 3) / 4) * static_cast<size_t>((height + 3) / 4) *
               static_cast<size_t>(block_bytes(format));
    }
    return static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels(format));
}

// Passing the level count itself gives the end of the chain. 4x4 in ETC2_RGBA8 has three levels of
// 16 bytes, so level 2 starts at 32 and the chain ends at 48.
size_t Image::level_offset(int width, int height, Format format, int level)
{
    size_t offset = 0;
    for (int i = 0; i < level; ++i)
    {
        offset += level_byte_size(level_width(width, i), level_height(height, i), format);
    }
    return offset;
}

size_t Image::data_size(int width, int height, Format format, bool mipmaps)
{
    if (!mipmaps)
    {
        return level_byte_size(width, height, format);
    }
    const int count = full_level_count(width, height);
    return level_offset(width, height, format, count);
}

int Image::level_count() const
{
    if (is_empty())
    {
        return 0;
    }
    return _mipmaps ? full_level_count(_width, _height) : 1;
}

Image Image::level(int level) const
{
    // An empty image has a level count of 0, so it leaves here for any index before _data is
    // touched.
    if (level < 0 || level >= level_count())
    {
        return {};
    }
    const int w = level_width(_width, level);
    const int h = level_height(_height, level);
    const size_t offset = level_offset(_width, _height, _format, level);
    const size_t bytes = level_byte_size(w, h, _format);
    return from_data(w, h, _format,
                     std::vector<uint8_t>(_data.begin() + static_cast<std::ptrdiff_t>(offset),
                                          _data.begin() + static_cast<std::ptrdiff_t>(offset + bytes)));
}

Image Image::without_mipmaps() const
{
    return _mipmaps ? level(0) : *this;
}

}  // namespace engine
