// Texture mip chains, texture arrays and gradient pictures.
#include "engine/render/texture.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Keeps pictures as lists of levels and uses the resource version to tell a device what to upload.
// Texture2D replaces its levels in set_image or patches level 0 in update_rects; both call
// _changed() before they record the new version, which changed_since compares with the one a
// device holds. Texture2DArray checks its layers against the first and shares Texture2D's chain
// builder. GradientTexture2D draws a Gradient pixel by pixel and passes the result to set_image,
// so its changes count as whole pictures.
const Image Texture2D::EMPTY;

std::shared_ptr<Texture2D> Texture2D::create_from_image(const Image& image, bool mipmaps)
{
    auto texture = std::make_shared<Texture2D>();
    texture->set_image(image, mipmaps);
    return texture;
}

std::vector<Image> Texture2D::build_mip_chain(const Image& image)
{
    std::vector<Image> levels;
    if (image.is_empty())
    {
        return levels;
    }
    if (image.has_mipmaps() || image.is_compressed())
    {
        // Stored levels are taken as they are; blocks have no 2 × 2 mean.
        for (int i = 0; i < image.level_count(); ++i)
        {
            levels.push_back(image.level(i));
        }
        return levels;
    }
    levels.push_back(image);
    // Ends only when both sides are 1, so a long, thin picture goes on after its short side has
    // reached 1; 8 × 8 gives four levels.
    while (levels.back().width() > 1 || levels.back().height() > 1)
    {
        levels.push_back(levels.back().half_size());
    }
    return levels;
}

void Texture2D::set_image(const Image& image, bool mipmaps)
{
    _levels.clear();
    if (!image.is_empty())
    {
        if (mipmaps || image.has_mipmaps())
        {
            _levels = build_mip_chain(image);
        }
        else
        {
            _levels.push_back(image);
        }
    }
    _changed();
    // Read after _changed() so that it is the new version: a device holding an earlier one then
    // gets nullopt from changed_since. The old rectangles describe a picture that has been
    // replaced.
    _whole_version = version();
    _history.clear();
}

void Texture2D::update_rects(const Image& source, const std::vector<Rect2i>& rects)
{
    // The copy below uses one offset for both buffers, which needs equal size and format, and it
    // would leave smaller stored levels with old pixels. The size test comes first because front()
    // needs a level.
    if (_levels.size() != 1 || source.is_compressed() || source.has_mipmaps() ||
        source.width() != _levels.front().width() || source.height() != _levels.front().height() ||
        source.format() != _levels.front().format())
    {
        set_image(source);
        return;
    }
    Image& target = _levels.front();
    const Rect2i whole{0, 0, target.width(), target.height()};
    const size_t pixel = source.data().size() / (static_cast<size_t>(whole.width) * whole.height);
    Change change;
    for (const Rect2i& r : rects)
    {
        const Rect2i c = r.intersected(whole);
        if (c.is_empty())
        {
            continue;
        }
        const size_t row = static_cast<size_t>(whole.width) * pixel;
        const size_t span = static_cast<size_t>(c.width) * pixel;
        for (int y = c.y; y < c.bottom(); ++y)
        {
            // With width 10 and 4 elements per pixel, a rectangle at x 3, y 2 starts at 2 · 40 +
            // 12 = 92.
            const size_t at = static_cast<size_t>(y) * row + static_cast<size_t>(c.x) * pixel;
            std::copy_n(source.data().begin() + static_cast<ptrdiff_t>(at), span,
                        target.data().begin() + static_cast<ptrdiff_t>(at));
        }
        change.rects.push_back(c);
    }
    // Nothing was copied, so the version stays and devices have no reason to upload.
    if (change.rects.empty())
    {
        return;
    }
    _changed();
    change.version = version();
    _history.push_back(std::move(change));
    // Eight changes are kept. When a ninth makes the history versions 6 to 14, version 6 is
    // dropped and _whole_version becomes 6: a device at 6 still gets the rectangles of 7 to 14,
    // one at 5 uploads the whole picture.
    if (_history.size() > HISTORY)
    {
        // Versions before the oldest kept change can only be brought up to date whole.
        _whole_version = _history.front().version;
        _history.erase(_history.begin());
    }
}

std::optional<std::vector<Rect2i>> Texture2D::changed_since(uint64_t since) const
{
    // A device at the current version passes this test and gets an empty list, meaning up to date,
    // which differs from nullopt.
    if (since < _whole_version || since > version())
    {
        return std::nullopt;
    }
    std::vector<Rect2i> out;
    for (const Change& change : _history)
    {
        if (change.version > since)
        {
            out.insert(out.end(), change.rects.begin(), change.rects.end());
        }
    }
    return out;
}

void Texture2D::set_device_mipmaps(bool on)
{
    // The pixels stay the same, but dropping the history makes devices with an earlier version
    // upload the whole picture. Setting the same value again changes nothing.
    if (on != _device_mipmaps)
    {
        _device_mipmaps = on;
        _changed();
        _whole_version = version();
        _history.clear();
    }
}

const Image& Texture2D::level(int level) const
{
    if (level < 0 || level >= static_cast<int>(_levels.size()))
    {
        return EMPTY;
    }
    return _levels[static_cast<size_t>(level)];
}

// --- Texture2DArray ---

Texture2DArray::CreateResult Texture2DArray::create(const std::vector<Image>& layers, bool mipmaps)
{
    CreateResult result;
    if (layers.empty())
    {
        result.message = "Texture2DArray: keine Ebenen";
        return result;
    }
    const Image& first = layers.front();
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const Image& layer = layers[i];
        // Equal sizes and level counts give the layers chains of equal length, so level_count()
        // and _mipmaps can look at the front layer alone.
        if (layer.is_empty() || layer.width() != first.width() || layer.height() != first.height() ||
            layer.format() != first.format() || layer.level_count() != first.level_count())
        {
            result.message = "Texture2DArray: Ebene " + std::to_string(i) + " passt nicht zu Ebene 0 (" +
                             std::to_string(layer.width()) + "x" + std::to_string(layer.height()) + ")";
            return result;
        }
    }
    auto texture = std::make_shared<Texture2DArray>();
    texture->_width = first.width();
    texture->_height = first.height();
    texture->_format = first.format();
    // Layers with stored levels keep them; a mean chain is made only for uncompressed layers without.
    const bool stored = first.has_mipmaps() || first.is_compressed();
    for (const Image& layer : layers)
    {
        texture->_layers.push_back(mipmaps || stored ? Texture2D::build_mip_chain(layer)
                                                     : std::vector<Image>{layer});
    }
    texture->_mipmaps = texture->_layers.front().size() > 1;
    result.ok = true;
    result.texture = std::move(texture);
    return result;
}

const Image& Texture2DArray::layer(int index) const
{
    static const Image empty;
    if (index < 0 || index >= layer_count())
    {
        return empty;
    }
    return _layers[static_cast<size_t>(index)].front();
}

const std::vector<Image>& Texture2DArray::layer_levels(int index) const
{
    static const std::vector<Image> none;
    if (index < 0 || index >= layer_count())
    {
        return none;
    }
    return _layers[static_cast<size_t>(index)];
}

// --- Gradient ---

void Gradient::add_stop(double offset, const Color& color)
{
    // A stop goes after those with the same offset, so two stops at 0.5 form a hard edge: red
    // added before blue gives red at 0.5 and blue just above it.
    const auto at = std::upper_bound(stops.begin(), stops.end(), offset,
                                     [](double o, const Stop& s) { return o < s.offset; });
    stops.insert(at, Stop{offset, color});
}

Color Gradient::sample(double offset) const
{
    if (stops.empty())
    {
        return {0.0, 0.0, 0.0, 0.0};
    }
    // Written as a negation so that NaN also ends here, with the first colour.
    if (!(offset > stops.front().offset))
    {
        return stops.front().color;
    }
    if (offset >= stops.back().offset)
    {
        return stops.back().color;
    }
    for (size_t i = 1; i < stops.size(); ++i)
    {
        const Stop& b = stops[i];
        if (offset <= b.offset)
        {
            const Stop& a = stops[i - 1];
            // offset lies above a's and not above b's here. Stops at 0.2 and 0.6 sampled at 0.3
            // give the weight 0.1 / 0.4 = 0.25.
            const double span = b.offset - a.offset;
            return span > 0.0 ? a.color.lerp(b.color, (offset - a.offset) / span) : b.color;
        }
    }
    return stops.back().color;
}

// --- GradientTexture2D ---

GradientTexture2D::GradientTexture2D()
{
    _gradient.add_stop(0.0, {0.0, 0.0, 0.0, 1.0});
    _gradient.add_stop(1.0, {1.0, 1.0, 1.0, 1.0});
    _rebuild();
}

void GradientTexture2D::set_gradient(const Gradient& gradient)
{
    _gradient = gradient;
    // stops is public and may arrive unsorted, but sample needs rising offsets. A stable sort
    // keeps stops with equal offsets in their given order, and with it the direction of hard
    // edges.
    std::stable_sort(_gradient.stops.begin(), _gradient.stops.end(),
                     [](const Gradient::Stop& a, const Gradient::Stop& b) { return a.offset < b.offset; });
    _rebuild();
}

void GradientTexture2D::set_size(int width, int height)
{
    // At least 1, because _rebuild divides by both sides.
    _width = std::clamp(width, 1, Image::MAX_SIZE);
    _height = std::clamp(height, 1, Image::MAX_SIZE);
    _rebuild();
}

void GradientTexture2D::set_fill(Fill fill)
{
    _fill = fill;
    _rebuild();
}

void GradientTexture2D::set_fill_points(const Vector2& from, const Vector2& to)
{
    _from = from;
    _to = to;
    _rebuild();
}

void GradientTexture2D::_rebuild()
{
    Image image(_width, _height, Image::Format::RGBA8);
    const Vector2 axis = _to - _from;
    const double axis_len2 = axis.x * axis.x + axis.y * axis.y;
    for (int y = 0; y < _height; ++y)
    {
        for (int x = 0; x < _width; ++x)
        {
            const Vector2 uv{(x + 0.5) / _width, (y + 0.5) / _height};
            const Vector2 d = uv - _from;
            double t = 0.0;
            // If both points coincide, t stays 0 and the picture has a single colour.
            if (axis_len2 > 0.0)
            {
                // Linear projects d onto the axis; radial divides its length by the axis length.
                // From (0.5, 0.5) to (1, 0.5), the point (0.75, 0.5) gives 0.5 either way. t may
                // leave 0..1, where sample holds the end colours.
                t = _fill == Fill::LINEAR ? (d.x * axis.x + d.y * axis.y) / axis_len2
                                          : std::sqrt((d.x * d.x + d.y * d.y) / axis_len2);
            }
            image.set_pixel(x, y, _gradient.sample(t));
        }
    }
    set_image(image, false);
}

// --- ViewportTexture ---

void ViewportTexture::set_size(int width, int height)
{
    // Setting the same size again does not mark the texture as changed.
    if (width != _width || height != _height)
    {
        _width = width;
        _height = height;
        _changed();
    }
}

}  // namespace engine
