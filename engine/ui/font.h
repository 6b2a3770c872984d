// Font: a TrueType face with real metrics, shaping and glyph presence (FreeType and HarfBuzz inside).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One shaped glyph: the glyph index in its face and its pen offsets in pixels.
struct ShapedGlyph
{
    uint32_t index = 0;  ///< glyph index in the face (0 = missing glyph)
    double x = 0.0;      ///< pen x of the glyph relative to the run's start
    double y_offset = 0.0;
    double advance = 0.0;  ///< pen advance after this glyph
    uint32_t cluster = 0;  ///< byte offset of the source character in the shaped text
};

/// The result of shaping one piece of text at one size.
struct ShapedText
{
    std::vector<ShapedGlyph> glyphs;
    double width = 0.0;  ///< the sum of the advances in pixels
};

/// A loaded font face. Sizes are pixel sizes (the em square in pixels). Metrics are unhinted, so the widths
/// measured for layout are the widths the renderer draws, at any size and scale.
///
/// Fonts are immutable once loaded and shared by `std::shared_ptr`; `load()` keeps a process-wide cache by
/// path so every page shares one face per file. Shaping results are cached per (text, size) with a bounded
/// cache.
class Font
{
public:
    struct Impl;

    /// Loads a TrueType/OpenType file (a regular file only). Null, with the warning
    /// "Font: Schrift nicht lesbar: <path>", when it cannot be read or parsed.
    [[nodiscard]] static std::shared_ptr<Font> load(const std::string& path);
    /// Drops the cache of loaded fonts (tests).
    static void clear_cache();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    [[nodiscard]] const std::string& path() const;
    /// Distance from the baseline up to the top of the line box at `size`.
    [[nodiscard]] double ascent(double size) const;
    /// Distance from the baseline down to the bottom of the line box (positive).
    [[nodiscard]] double descent(double size) const;
    /// ascent + descent: the height of one line.
    [[nodiscard]] double height(double size) const { return ascent(size) + descent(size); }
    /// True when the face has a glyph for the code point.
    [[nodiscard]] bool has_glyph(char32_t codepoint) const;
    /// True when every code point of the UTF-8 text has a glyph (soft hyphens and line breaks excepted).
    [[nodiscard]] bool has_glyphs(std::string_view utf8) const;

    /// Shapes a single line of UTF-8 text (kerning and ligatures by HarfBuzz). Soft hyphens (U+00AD) are
    /// invisible and take no room; the line breaker adds a visible hyphen where it breaks at one.
    [[nodiscard]] const ShapedText& shape(std::string_view utf8, double size) const;
    /// (The reference stays valid until the next call of shape() on this font.)
    /// Width of the shaped text in pixels.
    [[nodiscard]] double string_width(std::string_view utf8, double size) const
    {
        return shape(utf8, size).width;
    }

    /// The wrapped library objects, for the renderer inside engine/ui.
    [[nodiscard]] Impl& impl() const { return *_impl; }

private:
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> _impl;
};

/// Decodes one UTF-8 code point at `i` and advances `i`; invalid bytes decode as U+FFFD, one byte each.
char32_t decode_utf8(std::string_view s, size_t& i);

}  // namespace engine
