// Line breaking, soft hyphens and ellipsis over shaped runs.
#include "engine/ui/text_layout.h"

#include <algorithm>

namespace engine {

namespace {

// Turns styled spans into lines of positioned glyph runs. Builder::run cuts the spans into atoms
// and places them one by one, with pen and pending_space tracking the open line and end_line
// storing it. Only then does TextLayout::build drop the lines beyond max_lines, cut lines with an
// ellipsis and add up the size, so the totals describe the lines as they are finally shown.
constexpr char32_t SOFT_HYPHEN = 0x00AD;
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // U+2026

/// Text between two break opportunities in one span.
struct Atom
{
    size_t span = 0;
    std::string text;         ///< visible text (no trailing spaces, no soft hyphen)
    std::string spaces;       ///< trailing spaces
    bool soft_break = false;  ///< ended at a soft hyphen
    bool hard_break = false;  ///< a '\n' follows
};

// Splits each span by itself, so an atom never spans two styles. "ab cd-ef" gives "ab" with one
// trailing space, "cd-" and "ef".
std::vector<Atom> split_atoms(const std::vector<TextSpan>& spans)
{
    std::vector<Atom> atoms;
    for (size_t s = 0; s < spans.size(); ++s)
    {
        const std::string& t = spans[s].text;
        Atom cur;
        cur.span = s;
        bool in_spaces = false;
        auto flush = [&]() {
            // An atom that holds just a flag is kept too: "\n\n" gives two atoms without text, and
            // so two line ends.
            if (!cur.text.empty() || !cur.spaces.empty() || cur.soft_break || cur.hard_break)
            {
                atoms.push_back(std::move(cur));
            }
            cur = Atom{};
            cur.span = s;
            in_spaces = false;
        };
        size_t i = 0;
        while (i < t.size())
        {
            const size_t start = i;
            const char32_t cp = decode_utf8(t, i);
            const std::string_view bytes(t.data() + start, i - start);
            // A '\r' falls through to an empty branch below, so "\r\n" breaks once.
            if (cp == '\n')
            {
                cur.hard_break = true;
                flush();
            }
            else if (cp == '\r')
            {
            }
            else if (cp == ' ')
            {
                cur.spaces.append(bytes);
                in_spaces = true;
            }
            else
            {
                // Spaces belong to the atom before them, so the first other character after them
                // starts a new atom. Spaces at the start of a span form an atom without text.
                if (in_spaces)
                {
                    flush();
                }
                if (cp == SOFT_HYPHEN)
                {
                    // Only the flag records the soft hyphen; end_line adds a visible "-" if the
                    // line breaks here.
                    cur.soft_break = true;
                    flush();
                }
                else
                {
                    cur.text.append(bytes);
                    if (cp == '-')
                    {
                        flush();
                    }
                }
            }
        }
        flush();
    }
    return atoms;
}

struct Builder
{
    // The spans and options are held by reference, so a Builder must not outlive the build call
    // that made it.
    const std::vector<TextSpan>& spans;
    const Font* regular;
    const Font* bold;
    const TextLayoutOptions& opt;
    TextLayout out;
    TextLine line;
    double pen = 0.0;            ///< end of the visible text of the line
    double pending_space = 0.0;  ///< width of trailing spaces after pen
    // Set from the atom placed last; the next wrap reads it to decide whether the line ends in
    // "-".
    bool prev_soft = false;
    const Font* prev_font = nullptr;
    Color prev_color;

    const Font* font_of(size_t span) const { return spans[span].bold && bold != nullptr ? bold : regular; }

    void add_run(const Font* font, const Color& color, std::string_view text)
    {
        if (text.empty())
        {
            return;
        }
        const ShapedText& shaped = font->shape(text, opt.size);
        TextRun run;
        run.font = font;
        run.size = opt.size;
        run.color = color;
        // Spaces become a gap without glyphs: after a pen of 10 and a space of 4 the run starts at
        // 14. Spaces that no run follows never reach pen, which keeps them out of the line width.
        run.x = pen + pending_space;
        run.width = shaped.width;
        run.glyphs = shaped.glyphs;
        pen = run.x + run.width;
        pending_space = 0.0;
        line.runs.push_back(std::move(run));
    }

    void end_line(bool break_at_soft_hyphen)
    {
        if (break_at_soft_hyphen && prev_font != nullptr)
        {
            const double keep = pending_space;
            // Cleared so that the hyphen sits right after the visible text.
            pending_space = 0.0;
            add_run(prev_font, prev_color, "-");
            pending_space = keep;
        }
        line.width = pen;
        // The regular font sets the least ascent and descent, which gives a line without runs its
        // height.
        line.ascent = regular->ascent(opt.size);
        line.descent = regular->descent(opt.size);
        for (const TextRun& r : line.runs)
        {
            line.ascent = std::max(line.ascent, r.font->ascent(opt.size));
            line.descent = std::max(line.descent, r.font->descent(opt.size));
        }
        out.lines.push_back(std::move(line));
        // The moved-from line must be replaced before more runs are added, and the pen goes back
        // to the left edge with it.
        line = TextLine{};
        pen = 0.0;
        pending_space = 0.0;
        prev_soft = false;
    }

    /// Breaks a word wider than a whole line between characters.
    void add_long_word(const Font* font, const Color& color, const std::string& text)
    {
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = start;
            size_t fit = start;
            while (end < text.size())
            {
                size_t next = end;
                decode_utf8(text, next);
                // Measures the whole piece again for each added character, as shaped text can
                // differ in width from the sum of its characters. With a limit of 25 and
                // characters 10 wide, "abcde" becomes "ab", "cd" and "e".
                const double w =
                    font->string_width(std::string_view(text).substr(start, next - start), opt.size);
                // Requiring fit > start puts at least one character in each piece; without it a
                // very narrow limit would loop forever.
                if (pen + pending_space + w > opt.max_width && fit > start)
                {
                    break;
                }
                fit = next;
                end = next;
                if (pen + pending_space + w > opt.max_width)
                {
                    break;  // a single character wider than the line stays alone on it
                }
            }
            add_run(font, color, std::string_view(text).substr(start, fit - start));
            start = fit;
            // The last piece leaves its line open, so the following atom can continue there.
            if (start < text.size())
            {
                end_line(false);
            }
        }
    }

    void run()
    {
        const std::vector<Atom> atoms = split_atoms(spans);
        // Without a limit only '\n' and the end of the text close a line.
        const bool limit = opt.wrap && opt.max_width >= 0.0;
        for (const Atom& a : atoms)
        {
            const Font* font = font_of(a.span);
            const Color& color = spans[a.span].color;
            if (!a.text.empty())
            {
                const double w = font->string_width(a.text, opt.size);
                const bool line_has_text = !line.runs.empty();
                // With a limit of 50, a pen of 30, a space of 4 and a word of 20, the sum of 54
                // moves the word to the next line. A line without runs is not ended here, which
                // avoids an empty line before a wide first word.
                if (limit && line_has_text && pen + pending_space + w > opt.max_width)
                {
                    end_line(prev_soft);
                }
                if (limit && w > opt.max_width)
                {
                    add_long_word(font, color, a.text);
                }
                else
                {
                    add_run(font, color, a.text);
                }
                prev_font = font;
                prev_color = color;
            }
            if (!a.spaces.empty())
            {
                pending_space += font->string_width(a.spaces, opt.size);
            }
            prev_soft = a.soft_break;
            if (a.hard_break)
            {
                end_line(false);
            }
        }
        // Closes the open line even when it has no runs: empty text gives one line, and "a\n"
        // gives two.
        end_line(false);
    }

    void cut_with_ellipsis(TextLine& l)
    {
        // The ellipsis takes the style of the line's last run as it stood before glyphs are
        // dropped.
        const Font* font = l.runs.empty() ? regular : l.runs.back().font;
        const Color color =
            l.runs.empty() ? (spans.empty() ? Color::WHITE : spans.back().color) : l.runs.back().color;
        const ShapedText& dots = font->shape(ELLIPSIS, opt.size);
        TextRun e;
        e.font = font;
        e.size = opt.size;
        e.color = color;
        e.width = dots.width;
        e.glyphs = dots.glyphs;
        // Drop glyphs from the end until the kept text plus the ellipsis fits.
        while (!l.runs.empty())
        {
            // Glyph positions are relative to their run, hence the added r.x. With glyphs 10 wide,
            // an ellipsis of 12 and a limit of 35, two glyphs stay (20 + 12 = 32). A run left
            // without glyphs is removed and the one before it is tried.
            TextRun& r = l.runs.back();
            while (!r.glyphs.empty() &&
                   r.x + r.glyphs.back().x + r.glyphs.back().advance + e.width > opt.max_width)
            {
                r.glyphs.pop_back();
            }
            if (!r.glyphs.empty())
            {
                r.width = r.glyphs.back().x + r.glyphs.back().advance;
                break;
            }
            l.runs.pop_back();
        }
        // When no run is left the ellipsis stands alone at 0, even if it is wider than the limit.
        e.x = l.runs.empty() ? 0.0 : l.runs.back().x + l.runs.back().width;
        l.width = e.x + e.width;
        l.runs.push_back(std::move(e));
    }
};

}  // namespace

double TextLayout::line_height(const Font* font, double size)
{
    return font != nullptr ? font->height(size) : 0.0;
}

TextLayout TextLayout::build(const std::vector<TextSpan>& spans, const Font* regular, const Font* bold,
                             const TextLayoutOptions& options)
{
    TextLayout result;
    // font_of falls back to the regular font, so nothing can be laid out without it; the result
    // has no lines and size 0.
    if (regular == nullptr)
    {
        return result;
    }
    // The values follow the order of Builder's members, so a reordered or added member must be
    // matched here.
    Builder b{spans, regular, bold, options, {}, {}, 0.0, 0.0, false, nullptr, Color::WHITE};
    b.run();
    TextLayout& out = b.out;
    bool dropped = false;
    if (options.max_lines > 0 && static_cast<int>(out.lines.size()) > options.max_lines)
    {
        out.lines.resize(static_cast<size_t>(options.max_lines));
        dropped = true;
    }
    if (options.ellipsis && options.max_width >= 0.0)
    {
        for (size_t i = 0; i < out.lines.size(); ++i)
        {
            TextLine& l = out.lines[i];
            const bool last_of_cut = dropped && i + 1 == out.lines.size();
            // The small tolerance keeps rounding errors from cutting a line that fits. The last
            // kept line gets an ellipsis even when it fits, to show that lines were dropped.
            if (l.width > options.max_width + 1e-9 || last_of_cut)
            {
                b.cut_with_ellipsis(l);
            }
        }
    }
    for (size_t i = 0; i < out.lines.size(); ++i)
    {
        const TextLine& l = out.lines[i];
        out.width = std::max(out.width, l.width);
        // Spacing goes between lines only: three lines of 20 with spacing 2 make 64.
        out.height += l.ascent + l.descent + (i > 0 ? options.line_spacing : 0.0);
    }
    return std::move(b.out);
}

}  // namespace engine
