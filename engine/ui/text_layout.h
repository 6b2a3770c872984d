// TextLayout: lines of shaped text runs with wrapping, soft hyphens, ellipsis and styled spans.
#pragma once

#include "engine/math/color.h"
#include "engine/math/vector2.h"
#include "engine/ui/font.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

/// A piece of text in one style (rich text gives several, a label one).
struct TextSpan
{
    std::string text;
    Color color = Color::WHITE;
    bool bold = false;
};

/// A shaped run on a line: one span's text between two break opportunities, in one font.
struct TextRun
{
    const Font* font = nullptr;
    double size = 0.0;
    Color color;
    double x = 0.0;  ///< pen x of the run's start on its line
    double width = 0.0;
    std::vector<ShapedGlyph> glyphs;
};

struct TextLine
{
    std::vector<TextRun> runs;
    double width = 0.0;    ///< visible width (trailing spaces excluded)
    double ascent = 0.0;   ///< the tallest run's ascent
    double descent = 0.0;  ///< the deepest run's descent
};

/// How text is fitted into a width.
struct TextLayoutOptions
{
    double size = 16.0;       ///< font size in pixels
    double max_width = -1.0;  ///< below 0: no limit
    bool wrap = false;        ///< break lines at spaces, soft hyphens and after '-' to stay within max_width
    bool ellipsis = false;    ///< cut the (last) line with "…" when it is wider than max_width
    int max_lines = -1;       ///< below 1: no limit (wrapped text beyond it is dropped; with ellipsis, cut)
    double line_spacing = 0.0;  ///< extra pixels between lines
};

/// Lines of shaped text. Break rules: '\n' always breaks; with `wrap`, a line breaks after a space, after a
/// hyphen, or at a soft hyphen (U+00AD), which then shows as "-" at the end of the line and stays invisible
/// anywhere else; a word wider than the whole line is broken between characters. Trailing spaces of a line
/// take no width.
struct TextLayout
{
    std::vector<TextLine> lines;
    double width = 0.0;   ///< the widest line
    double height = 0.0;  ///< sum of line heights plus spacing

    /// Lays out `spans` with `regular` (and `bold` for bold spans; regular when null).
    [[nodiscard]] static TextLayout build(const std::vector<TextSpan>& spans, const Font* regular,
                                          const Font* bold, const TextLayoutOptions& options);
    /// The height of one line of `font` at `size` plus nothing else (the height of empty text).
    [[nodiscard]] static double line_height(const Font* font, double size);
};

}  // namespace engine
