// Label: a block of text with alignment, wrapping, clipping, ellipsis and an outline.
#pragma once

#include "engine/ui/control.h"
#include "engine/ui/text_layout.h"

namespace engine {

enum class HAlign
{
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2,
};

enum class VAlign
{
    TOP = 0,
    CENTER = 1,
    BOTTOM = 2,
};

/// Text in the theme font at "font_size" and "font_color" (overridable per label). Minimum size: the text's
/// width and height; with `autowrap` the width is free (0) and the height is that of the text wrapped to the
/// current width; with `clip_text` or `ellipsis` the width is free too (the text is cut at the right edge,
/// with "…" when `ellipsis`). Lines are `font height` tall. `outline_size` (theme constant, default 0) draws
/// an outline in "font_outline_color" under the text. The pointer passes through labels (mouse filter
/// IGNORE).
class Label : public Control
{
public:
    Label();
    explicit Label(std::string_view name);

    void set_text(std::string text);
    [[nodiscard]] const std::string& text() const { return _text; }
    void set_horizontal_alignment(HAlign align);
    void set_vertical_alignment(VAlign align);
    void set_autowrap(bool wrap);
    [[nodiscard]] bool autowrap() const { return _wrap; }
    void set_clip_text(bool clip);
    void set_ellipsis(bool ellipsis);
    /// Lines shown at most (below 1: all).
    void set_max_lines_visible(int lines);
    /// The laid-out text at the current size (lines, widths), for tests and custom drawing.
    [[nodiscard]] const TextLayout& text_layout() const;
    [[nodiscard]] int line_count() const { return static_cast<int>(text_layout().lines.size()); }
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    [[nodiscard]] bool _height_depends_on_width() const override { return _wrap; }
    void _draw(Canvas& canvas) override;

private:
    [[nodiscard]] const TextLayout& _layout_at(double width) const;

    std::string _text;
    HAlign _halign = HAlign::LEFT;
    VAlign _valign = VAlign::TOP;
    bool _wrap = false;
    bool _clip = false;
    bool _ellipsis = false;
    int _max_lines = -1;
    mutable TextLayout _cache;
    mutable const Font* _cache_font = nullptr;
    mutable double _cache_size = -1.0;
    mutable double _cache_width = -2.0;
    mutable bool _cache_valid = false;
};

}  // namespace engine
