// Label measuring and drawing.
#include "engine/ui/label.h"

#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Draws and measures text through one cached `TextLayout`. Setters that affect the layout
// invalidate the cache and ask for a new minimum size, while alignment only needs a redraw.
// Measuring and drawing both go through `_layout_at`, which rebuilds the layout when the font, the
// size or a width that matters has changed.
constexpr std::string_view LABEL_TYPES[] = {"Label", "Control"};
}

Label::Label()
    : Label("Label")
{
}

Label::Label(std::string_view name)
    : Control(name)
{
    set_mouse_filter(MouseFilter::IGNORE);
}

std::span<const std::string_view> Label::theme_types() const
{
    return LABEL_TYPES;
}

void Label::set_text(std::string text)
{
    if (text != _text)
    {
        _text = std::move(text);
        _cache_valid = false;
        update_minimum_size();
    }
}

void Label::set_horizontal_alignment(HAlign align)
{
    _halign = align;
    queue_redraw();
}

void Label::set_vertical_alignment(VAlign align)
{
    _valign = align;
    queue_redraw();
}

void Label::set_autowrap(bool wrap)
{
    _wrap = wrap;
    _cache_valid = false;
    update_minimum_size();
}

void Label::set_clip_text(bool clip)
{
    _clip = clip;
    _cache_valid = false;
    update_minimum_size();
}

void Label::set_ellipsis(bool ellipsis)
{
    _ellipsis = ellipsis;
    _cache_valid = false;
    update_minimum_size();
}

void Label::set_max_lines_visible(int lines)
{
    _max_lines = lines;
    _cache_valid = false;
    update_minimum_size();
}

// Returns a reference to the single cache, so a later call with another width overwrites what an
// earlier caller holds. The font and size are compared on each call, which catches theme changes
// that no setter reports.
const TextLayout& Label::_layout_at(double width) const
{
    const Font* font = get_theme_font();
    const double size = get_theme_font_size();
    const bool width_matters = _wrap || _ellipsis;
    // Without wrapping or ellipsis the width can't change the lines, so all widths share the key
    // -1 and resizing the label keeps the cache.
    const double w = width_matters ? width : -1.0;
    if (_cache_valid && _cache_font == font && _cache_size == size && _cache_width == w)
    {
        return _cache;
    }
    TextLayoutOptions opt;
    opt.size = size;
    opt.max_width = w;
    opt.wrap = _wrap;
    opt.ellipsis = _ellipsis;
    opt.max_lines = _max_lines;
    _cache =
        TextLayout::build({TextSpan{_text, Color::WHITE, false}}, font, get_theme_font("bold_font"), opt);
    _cache_font = font;
    _cache_size = size;
    _cache_width = w;
    _cache_valid = true;
    return _cache;
}

const TextLayout& Label::text_layout() const
{
    return _layout_at(size().x);
}

Vector2 Label::_get_minimum_size() const
{
    const Font* font = get_theme_font();
    // The font is dereferenced below for the line height, so a label without one measures as zero.
    if (font == nullptr)
    {
        return {};
    }
    const double fsize = get_theme_font_size();
    if (_wrap)
    {
        // The width is free; the height follows the current width (a second layout pass settles it).
        const double w = size().x > 0.0 ? size().x : 1.0;
        return {0.0, std::ceil(std::max(_layout_at(w).height, font->height(fsize)))};
    }
    const TextLayout& l = _layout_at(-1.0);
    // An empty text still takes the height of one line.
    const double h = std::max(l.height, font->height(fsize));
    if (_clip || _ellipsis)
    {
        // Ellipsis keeps room for the mark itself; plain clipping may shrink to nothing.
        return {_ellipsis ? std::ceil(font->string_width("\xE2\x80\xA6", fsize)) : 0.0, h};
    }
    return {std::ceil(l.width), std::ceil(h)};
}

void Label::_draw(Canvas& canvas)
{
    const TextLayout& l = text_layout();
    if (l.lines.empty())
    {
        return;
    }
    const Color color = get_theme_color("font_color", Color::WHITE);
    double y = 0.0;
    if (_valign == VAlign::CENTER)
    {
        // Floors to a whole pixel: text 21 high in a label of 50 starts at 14, not 14.5. Text
        // taller than the label gets a negative start and sticks out at both ends.
        y = std::floor((size().y - l.height) / 2.0);
    }
    else if (_valign == VAlign::BOTTOM)
    {
        y = size().y - l.height;
    }
    // The share of a line's free width that goes to its left.
    const double align = _halign == HAlign::LEFT ? 0.0 : (_halign == HAlign::CENTER ? 0.5 : 1.0);
    const double outline = get_theme_constant("outline_size", 0.0);
    const Color outline_color = get_theme_color("font_outline_color", Color::BLACK);
    if (_clip)
    {
        canvas.push_clip(Rect2{{}, size()});
    }
    canvas.draw_text_layout(l, {0.0, y}, size().x, align, &color, outline, outline_color);
    if (_clip)
    {
        canvas.pop_clip();
    }
}

}  // namespace engine
