// LineEdit: a one-line text field with placeholder, secret mode, length limit and caret.
#pragma once

#include "engine/ui/control.h"

#include <string>

namespace engine {

/// A one-line field. Typed text (TEXT events) goes in at the caret while it has the focus; Backspace, Delete,
/// Left, Right, Home and End edit and move; Enter emits `text_submitted(text)`. Every change of the text by
/// the user or by `insert_text_at_caret` / `delete_char_before_caret` emits `text_changed(text)`; `set_text`
/// emits nothing. `max_length` (code points, 0 = none) cuts what does not fit. With `secret` every character
/// shows as "•". The placeholder shows in "font_placeholder_color" while the text is empty. A press puts the
/// caret at the pressed character. Minimum size: the style box margins around one line; width 0 for the text.
class LineEdit : public Control
{
public:
    LineEdit();
    explicit LineEdit(std::string_view name);

    Signal<const std::string&> text_changed;
    Signal<const std::string&> text_submitted;

    void set_text(std::string text);
    [[nodiscard]] const std::string& text() const { return _text; }
    void set_placeholder(std::string text);
    [[nodiscard]] const std::string& placeholder() const { return _placeholder; }
    void set_secret(bool secret);
    [[nodiscard]] bool is_secret() const { return _secret; }
    void set_max_length(int code_points);
    [[nodiscard]] int max_length() const { return _max_length; }
    void set_editable(bool editable) { _editable = editable; }
    /// Caret position in code points, clamped to the text.
    void set_caret_column(int column);
    [[nodiscard]] int caret_column() const { return _caret; }
    /// Inserts at the caret (as typing does), honouring max_length; emits text_changed when something went
    /// in.
    void insert_text_at_caret(std::string_view utf8);
    /// Deletes the code point before the caret (Backspace); emits text_changed when something went.
    void delete_char_before_caret();
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _gui_input(const InputEvent& event) override;
    void _draw(Canvas& canvas) override;
    void _on_state_changed() override { queue_redraw(); }

private:
    [[nodiscard]] std::string _display_text() const;
    [[nodiscard]] size_t _byte_of(int column) const;
    [[nodiscard]] int _length() const;
    [[nodiscard]] double _x_of_column(int column) const;
    void _changed();

    std::string _text;
    std::string _placeholder;
    bool _secret = false;
    bool _editable = true;
    int _max_length = 0;
    int _caret = 0;
    double _scroll_x = 0.0;
};

}  // namespace engine
