// LineEdit editing and drawing.
#include "engine/ui/line_edit.h"

#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/style_box.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Edits one line of UTF-8 text whose caret counts code points, while the string is cut and spliced
// by byte. `_byte_of` converts between the two, and the caret must stay within 0 and `_length()`.
// Input events end in the insert, delete and caret methods, and the first two report through
// `_changed`. Drawing updates `_scroll_x`, which a later press reads to turn a pointer position
// back into a column.
constexpr std::string_view LINE_EDIT_TYPES[] = {"LineEdit", "Control"};
constexpr std::string_view SECRET_CHAR = "\xE2\x80\xA2";  // U+2022

int utf8_length(std::string_view s)
{
    int n = 0;
    size_t i = 0;
    while (i < s.size())
    {
        decode_utf8(s, i);
        ++n;
    }
    return n;
}
}  // namespace

LineEdit::LineEdit()
    : LineEdit("LineEdit")
{
}

LineEdit::LineEdit(std::string_view name)
    : Control(name)
{
    set_focus_mode(FocusMode::ALL);
}

std::span<const std::string_view> LineEdit::theme_types() const
{
    return LINE_EDIT_TYPES;
}

int LineEdit::_length() const
{
    return utf8_length(_text);
}

// Walks the text from its start, so the result lies on a code point boundary and stops at the end
// for columns past it. In "aéi", column 2 is byte 3, because "é" takes two bytes.
size_t LineEdit::_byte_of(int column) const
{
    size_t i = 0;
    for (int c = 0; c < column && i < _text.size(); ++c)
    {
        decode_utf8(_text, i);
    }
    return i;
}

void LineEdit::set_text(std::string text)
{
    _text = std::move(text);
    if (_max_length > 0 && _length() > _max_length)
    {
        _caret = _max_length;
        _text.resize(_byte_of(_max_length));
    }
    _caret = _length();
    queue_redraw();
}

void LineEdit::set_placeholder(std::string text)
{
    _placeholder = std::move(text);
    queue_redraw();
}

void LineEdit::set_secret(bool secret)
{
    _secret = secret;
    queue_redraw();
}

void LineEdit::set_max_length(int code_points)
{
    // Negative limits become 0, which means no limit.
    _max_length = std::max(0, code_points);
    if (_max_length > 0 && _length() > _max_length)
    {
        _text.resize(_byte_of(_max_length));
        // The caret stays where it was unless the cut removed that place; the trim emits no
        // `text_changed`.
        _caret = std::min(_caret, _max_length);
        queue_redraw();
    }
}

void LineEdit::set_caret_column(int column)
{
    _caret = std::clamp(column, 0, _length());
    queue_redraw();
}

void LineEdit::_changed()
{
    queue_redraw();
    text_changed.emit(_text);
}

void LineEdit::insert_text_at_caret(std::string_view utf8)
{
    std::string in;
    // Only printable text goes in: control characters (line breaks, tabs) are dropped.
    size_t i = 0;
    while (i < utf8.size())
    {
        const size_t start = i;
        const char32_t cp = decode_utf8(utf8, i);
        if (cp >= 0x20 && cp != 0x7F)
        {
            in.append(utf8.substr(start, i - start));
        }
    }
    int add = utf8_length(in);
    if (_max_length > 0)
    {
        // Only the room left goes in: with a limit of 5 and 3 code points present, "abcd" is cut
        // to "ab" and the caret moves by 2. A full field leaves nothing, and the method returns
        // without a signal.
        add = std::min(add, std::max(0, _max_length - _length()));
        size_t cut = 0;
        for (int c = 0; c < add; ++c)
        {
            decode_utf8(in, cut);
        }
        in.resize(cut);
    }
    if (in.empty())
    {
        return;
    }
    _text.insert(_byte_of(_caret), in);
    _caret += add;
    // Comes last, so handlers of `text_changed` see the text and the caret already in step.
    _changed();
}

void LineEdit::delete_char_before_caret()
{
    if (_caret <= 0)
    {
        return;
    }
    // Erases the bytes between two neighbouring columns, so a multi-byte character goes as a
    // whole.
    const size_t from = _byte_of(_caret - 1);
    const size_t to = _byte_of(_caret);
    _text.erase(from, to - from);
    --_caret;
    _changed();
}

// Secret mode shows one mark per code point, so a column means the same place in the shown and the
// stored text.
std::string LineEdit::_display_text() const
{
    if (!_secret)
    {
        return _text;
    }
    std::string s;
    for (int i = 0; i < _length(); ++i)
    {
        s += SECRET_CHAR;
    }
    return s;
}

// Measures the prefix of the shown text, not the stored one; otherwise the caret would drift away
// from the marks in secret mode.
double LineEdit::_x_of_column(int column) const
{
    const Font* font = get_theme_font();
    if (font == nullptr)
    {
        return 0.0;
    }
    const std::string shown = _display_text();
    size_t i = 0;
    for (int c = 0; c < column && i < shown.size(); ++c)
    {
        decode_utf8(shown, i);
    }
    return font->string_width(std::string_view(shown).substr(0, i), get_theme_font_size());
}

Vector2 LineEdit::_get_minimum_size() const
{
    Vector2 m;
    if (const Font* font = get_theme_font())
    {
        m.y = std::ceil(font->height(get_theme_font_size()));
    }
    // Uses "normal" even when focused, so gaining the focus doesn't change the minimum size.
    if (StyleBox* box = get_theme_stylebox("normal"))
    {
        m += box->minimum_size();
    }
    return m;
}

void LineEdit::_gui_input(const InputEvent& event)
{
    // Handled ahead of the focus and editable checks, so a press places the caret in a read-only
    // field too.
    if (event.type == InputEventType::MOUSE_BUTTON && event.button == MouseButton::LEFT && event.pressed)
    {
        accept_event();
        StyleBox* box = get_theme_stylebox("normal");
        const double left = box != nullptr ? box->get_margin(Side::LEFT) : 0.0;
        // Moves the press into text coordinates: at 20 with a margin of 4 and a scroll of 10 it is
        // 26.
        const double x = event.position.x - left + _scroll_x;
        int best = 0;
        double best_d = 1e300;
        for (int c = 0; c <= _length(); ++c)
        {
            const double d = std::abs(_x_of_column(c) - x);
            // The strict comparison keeps the left column when a press lies exactly between two.
            if (d < best_d)
            {
                best_d = d;
                best = c;
            }
        }
        set_caret_column(best);
        return;
    }
    // A field that isn't editable ignores the caret keys and Enter as well as typing.
    if (!has_focus() || !_editable)
    {
        return;
    }
    if (event.type == InputEventType::TEXT)
    {
        accept_event();
        insert_text_at_caret(event.text);
        return;
    }
    if (event.type != InputEventType::KEY || !event.pressed)
    {
        return;
    }
    switch (event.key)
    {
    case Key::BACKSPACE:
        accept_event();
        delete_char_before_caret();
        return;
    case Key::DELETE:
        accept_event();
        // Deletes forward by stepping over the next character and then deleting backward: in "abc"
        // with the caret at 1, it goes to 2, "b" is erased and it returns to 1. At the end of the
        // text this check avoids a `text_changed` with nothing deleted.
        if (_caret < _length())
        {
            ++_caret;
            delete_char_before_caret();
        }
        return;
    case Key::LEFT:
        accept_event();
        // Moving past either end is harmless because `set_caret_column` clamps.
        set_caret_column(_caret - 1);
        return;
    case Key::RIGHT:
        accept_event();
        set_caret_column(_caret + 1);
        return;
    case Key::HOME:
        accept_event();
        set_caret_column(0);
        return;
    case Key::END:
        accept_event();
        set_caret_column(_length());
        return;
    case Key::ENTER:
    {
        accept_event();
        const std::string submitted = _text;  // a handler may free the field
        text_submitted.emit(submitted);
        return;
    }
    default:
        // Other keys are left unaccepted.
        return;
    }
}

void LineEdit::_draw(Canvas& canvas)
{
    const Rect2 r{{}, size()};
    StyleBox* box = has_focus() ? get_theme_stylebox("focus") : nullptr;
    if (box == nullptr)
    {
        box = get_theme_stylebox("normal");
    }
    if (box != nullptr)
    {
        canvas.draw_style_box(*box, r);
    }
    const Font* font = get_theme_font();
    if (font == nullptr)
    {
        return;
    }
    const Rect2 content = box != nullptr ? box->content_rect(r) : r;
    const double fs = get_theme_font_size();
    // Keep the caret inside the visible part.
    const double caret_x = _x_of_column(_caret);
    // The 2 px leave room for the caret line. With content 100 wide and the caret at 130, the
    // scroll becomes 32 and the caret shows at 98.
    if (caret_x - _scroll_x > content.size.x - 2.0)
    {
        _scroll_x = caret_x - content.size.x + 2.0;
    }
    // Runs second so that it wins when the content is narrower than 2 px.
    if (caret_x < _scroll_x)
    {
        _scroll_x = caret_x;
    }
    // Centres the line box in the content, then goes down by the ascent: content at 5, 30 high,
    // with a 20 px line and an ascent of 15 gives 5 + 5 + 15 = 25.
    const double baseline = content.position.y + (content.size.y - font->height(fs)) / 2.0 + font->ascent(fs);
    canvas.push_clip(content);
    if (_text.empty())
    {
        if (!_placeholder.empty())
        {
            canvas.draw_string(*font, {content.position.x, baseline}, _placeholder, fs,
                               get_theme_color("font_placeholder_color", Color{0.5, 0.5, 0.5}));
        }
    }
    else
    {
        canvas.draw_string(*font, {content.position.x - _scroll_x, baseline}, _display_text(), fs,
                           get_theme_color("font_color", Color::WHITE));
    }
    if (has_focus())
    {
        const double x = std::round(content.position.x + caret_x - _scroll_x);
        canvas.draw_rect(Rect2{{x, baseline - font->ascent(fs)}, {1.0, font->height(fs)}},
                         get_theme_color("caret_color", Color::WHITE));
    }
    canvas.pop_clip();
}

}  // namespace engine
