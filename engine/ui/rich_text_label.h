// RichTextLabel: text with a bracket markup subset (colour, bold, bracket escapes), wrapped or on one line.
#pragma once

#include "engine/ui/control.h"
#include "engine/ui/text_layout.h"

#include <vector>

namespace engine {

/// Parses the markup subset: `[color=#rrggbb]…[/color]` (also `#rgb`, `#rrggbbaa`, without '#' too),
/// `[b]…[/b]`, and the escapes `[lb]` for "[" and `[rb]` for "]". Tags nest; a closing tag closes the
/// innermost open tag of its kind; an unknown or malformed tag, or an unmatched closing tag, stays as literal
/// text. Spans carry `base_color` where no colour tag applies.
[[nodiscard]] std::vector<TextSpan> parse_markup(std::string_view markup, const Color& base_color);

/// Text with markup, wrapping at its width unless `autowrap` is off. With `fit_content` its minimum height is
/// the height of the laid-out text (so containers make room for it); without, its minimum is zero. Without
/// `autowrap` the text breaks only at '\n' and its minimum width is the widest line's (with or without
/// `fit_content`). Bold spans use the theme's "bold_font". The theme constant "outline_size" (default 0)
/// draws an outline in "font_outline_color" under the text, as a `Label` does. The pointer passes through
/// (mouse filter IGNORE).
class RichTextLabel : public Control
{
public:
    RichTextLabel();
    explicit RichTextLabel(std::string_view name);

    void set_text(std::string markup);
    [[nodiscard]] const std::string& text() const { return _markup; }
    /// The text without markup.
    [[nodiscard]] std::string get_parsed_text() const;
    void set_fit_content(bool fit);
    [[nodiscard]] bool fit_content() const { return _fit; }
    /// Off: one line per '\n', as wide as its text.
    void set_autowrap(bool wrap);
    [[nodiscard]] bool autowrap() const { return _wrap; }
    void set_horizontal_alignment(double align_0_to_1);
    [[nodiscard]] const TextLayout& text_layout() const;
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    [[nodiscard]] bool _height_depends_on_width() const override { return _wrap; }
    void _draw(Canvas& canvas) override;

private:
    std::string _markup;
    bool _fit = false;
    bool _wrap = true;
    double _align = 0.0;
    mutable TextLayout _cache;
    mutable double _cache_width = -2.0;
    mutable double _cache_size = -1.0;
    mutable bool _cache_valid = false;
};

}  // namespace engine
