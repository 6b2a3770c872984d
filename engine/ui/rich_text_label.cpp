// Markup parsing and the rich text label.
#include "engine/ui/rich_text_label.h"

#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Turns bracket markup into styled spans, lays them out and draws them. text_layout() is the
// centre: it parses and builds on demand and keeps the result, and both measuring and drawing go
// through it. Setters that alter the layout clear _cache_valid, while fit and alignment leave it
// alone because they act on a finished layout. The cache is mutable, so const calls may rebuild
// it.
constexpr std::string_view RICH_TYPES[] = {"RichTextLabel", "Control"};
/// The longest tag of the subset is "color=#rrggbbaa".
constexpr size_t MAX_TAG_LENGTH = 24;

}  // namespace

std::vector<TextSpan> parse_markup(std::string_view m, const Color& base_color)
{
    std::vector<TextSpan> spans;
    // A closing tag ends the latest open tag of its kind, so the style is the latest open colour and whether
    // any bold is open: one count and one colour stack keep every tag constant time, however deep the
    // nesting.
    size_t bold_open = 0;
    std::vector<Color> colors;
    std::string cur;
    auto style = [&]() {
        TextSpan s;
        s.color = colors.empty() ? base_color : colors.back();
        s.bold = bold_open > 0;
        return s;
    };
    // Closes the text gathered so far with the style in force now, so it must run before a tag
    // changes the colour or bold state.
    auto flush = [&]() {
        if (!cur.empty())
        {
            TextSpan s = style();
            s.text = std::move(cur);
            // Joins neighbours of equal style: "a[b][/b]b" yields one span "ab", as the empty bold
            // part adds nothing.
            if (!spans.empty() && spans.back().color == s.color && spans.back().bold == s.bold)
            {
                spans.back().text += s.text;
            }
            else
            {
                spans.push_back(std::move(s));
            }
            // A moved-from string has no guaranteed content, so it is emptied explicitly.
            cur.clear();
        }
    };
    size_t i = 0;
    while (i < m.size())
    {
        if (m[i] != '[')
        {
            cur.push_back(m[i++]);
            continue;
        }
        // Tags are short, so the closing bracket is looked for only nearby: text full of '[' (a server's
        // description) stays linear to parse.
        const size_t close_in = m.substr(i + 1, MAX_TAG_LENGTH + 1).find(']');
        if (close_in == std::string_view::npos)
        {
            cur.push_back('[');
            ++i;
            continue;
        }
        // close_in counts from i + 1. In "x[b]" i is 1 and close_in is 1, so close is 3 and the
        // tag is "b".
        const size_t close = i + 1 + close_in;
        const std::string_view tag = m.substr(i + 1, close - i - 1);
        bool ok = true;
        if (tag == "lb")
        {
            // Escapes go straight into the current text without a flush, since the style stays the
            // same.
            cur.push_back('[');
        }
        else if (tag == "rb")
        {
            cur.push_back(']');
        }
        else if (tag == "b")
        {
            flush();
            ++bold_open;
        }
        else if (tag.starts_with("color="))
        {
            const ColorHtmlResult c = Color::from_html(tag.substr(6));
            // The flush waits until the colour is known to be valid; a bad one leaves text and
            // stack untouched.
            if (c.ok)
            {
                flush();
                colors.push_back(c.color);
            }
            else
            {
                ok = false;
            }
        }
        else if (tag == "/b" && bold_open > 0)
        {
            flush();
            --bold_open;
        }
        else if (tag == "/color" && !colors.empty())
        {
            flush();
            colors.pop_back();
        }
        else
        {
            ok = false;
        }
        if (ok)
        {
            i = close + 1;
        }
        else
        {
            // Only the bracket is taken as text and scanning resumes right after it, so a tag
            // inside the rejected stretch still counts: "[x[b]" gives "[x" and then starts bold.
            cur.push_back('[');
            ++i;
        }
    }
    // Tags left open need no closing; the remaining text takes their style.
    flush();
    return spans;
}

RichTextLabel::RichTextLabel()
    : RichTextLabel("RichTextLabel")
{
}

RichTextLabel::RichTextLabel(std::string_view name)
    : Control(name)
{
    set_mouse_filter(MouseFilter::IGNORE);
}

std::span<const std::string_view> RichTextLabel::theme_types() const
{
    return RICH_TYPES;
}

void RichTextLabel::set_text(std::string markup)
{
    if (markup != _markup)
    {
        _markup = std::move(markup);
        _cache_valid = false;
        update_minimum_size();
    }
}

std::string RichTextLabel::get_parsed_text() const
{
    std::string out;
    // The colour passed here has no effect, as only the text of the spans is used.
    for (const TextSpan& s : parse_markup(_markup, Color::WHITE))
    {
        out += s.text;
    }
    return out;
}

void RichTextLabel::set_fit_content(bool fit)
{
    _fit = fit;
    update_minimum_size();
}

void RichTextLabel::set_autowrap(bool wrap)
{
    if (wrap != _wrap)
    {
        _wrap = wrap;
        _cache_valid = false;
        update_minimum_size();
    }
}

void RichTextLabel::set_horizontal_alignment(double align_0_to_1)
{
    _align = std::clamp(align_0_to_1, 0.0, 1.0);
    // Alignment is handed over at drawing time, so the layout stays valid and a redraw is enough.
    queue_redraw();
}

// The cached layout is reused while the width, the font size and the valid flag all match. The
// reference points into the cache, so a later rebuild replaces what it shows.
const TextLayout& RichTextLabel::text_layout() const
{
    // Without wrapping the width is fixed at -1, so resizing causes no rebuild. A wrapping label
    // without a width yet is laid out at 1.
    const double width = !_wrap ? -1.0 : (size().x > 0.0 ? size().x : 1.0);
    const double fsize = get_theme_font_size();
    if (_cache_valid && _cache_width == width && _cache_size == fsize)
    {
        return _cache;
    }
    TextLayoutOptions opt;
    opt.size = fsize;
    opt.max_width = width;
    opt.wrap = _wrap;
    // The theme colour is only the base; spans inside a colour tag keep their own.
    _cache = TextLayout::build(parse_markup(_markup, get_theme_color("default_color", Color::WHITE)),
                               get_theme_font(), get_theme_font("bold_font"), opt);
    _cache_width = width;
    _cache_size = fsize;
    _cache_valid = true;
    return _cache;
}

Vector2 RichTextLabel::_get_minimum_size() const
{
    // A wrapping label asks for no width, since its lines follow the width it is given. Otherwise
    // the width is rounded up so that a fraction of a pixel is not lost: 80.2 asks for 81.
    const double width = _wrap ? 0.0 : std::ceil(text_layout().width);
    if (!_fit)
    {
        return {width, 0.0};
    }
    // When wrapping, this height belongs to the current width, so a narrower label can ask for
    // more.
    return {width, std::ceil(text_layout().height)};
}

void RichTextLabel::_draw(Canvas& canvas)
{
    const double outline = get_theme_constant("outline_size", 0.0);
    const Color outline_color = get_theme_color("font_outline_color", Color::BLACK);
    canvas.draw_text_layout(text_layout(), {}, size().x, _align, nullptr, outline, outline_color);
}

}  // namespace engine
