// TextureRect sizing and drawing.
#include "engine/ui/texture_rect.h"

#include "engine/render/texture.h"
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Draws a shared texture into a control. The texture sets the minimum size, the stretch mode sets
// only the target rectangle, and the version noted in _draw lets _look_outdated tell when the
// picture has changed since.
constexpr std::string_view TEXTURE_RECT_TYPES[] = {"TextureRect", "Control"};
}

TextureRect::TextureRect()
    : TextureRect("TextureRect")
{
}

TextureRect::TextureRect(std::string_view name)
    : Control(name)
{
    set_mouse_filter(MouseFilter::IGNORE);
}

std::span<const std::string_view> TextureRect::theme_types() const
{
    return TEXTURE_RECT_TYPES;
}

void TextureRect::set_texture(std::shared_ptr<Texture2D> texture)
{
    _texture = std::move(texture);
    update_minimum_size();
}

void TextureRect::set_stretch_mode(StretchMode mode)
{
    // The mode has no part in the minimum size, so a redraw is enough.
    _stretch = mode;
    queue_redraw();
}

void TextureRect::set_ignore_texture_size(bool ignore)
{
    _ignore_size = ignore;
    update_minimum_size();
}

Vector2 TextureRect::_get_minimum_size() const
{
    if (_ignore_size || !_texture)
    {
        return {};
    }
    return {static_cast<double>(_texture->width()), static_cast<double>(_texture->height())};
}

bool TextureRect::_look_outdated() const
{
    return _texture != nullptr && _texture->version() != _drawn_version;
}

void TextureRect::_draw(Canvas& canvas)
{
    // Noted before the early return, so a texture with an empty image also counts as drawn.
    _drawn_version = _texture != nullptr ? _texture->version() : 0;
    if (!_texture || _texture->image().is_empty())
    {
        return;
    }
    const Image& image = _texture->image();
    const Vector2 img{static_cast<double>(image.width()), static_cast<double>(image.height())};
    Rect2 r{{}, size()};
    if (_stretch == StretchMode::KEEP_ASPECT_CENTERED)
    {
        // The smaller ratio fits both ways: a 200 by 100 picture in 100 by 100 is scaled by 0.5
        // and drawn 100 by 50 at y 25.
        const double s = std::min(size().x / img.x, size().y / img.y);
        const Vector2 sz = img * s;
        r = Rect2{(size() - sz) / 2.0, sz};
    }
    else if (_stretch == StretchMode::KEEP_CENTERED)
    {
        // An offset of 25.5 becomes 25, which keeps the picture on whole pixels. A picture larger
        // than the control gets a negative offset and extends past its edges.
        r = Rect2{((size() - img) / 2.0).floor(), img};
    }
    canvas.draw_texture(*_texture, r);
}

}  // namespace engine
