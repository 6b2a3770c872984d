// Button and CheckButton: pressable controls with text, toggle mode and a disabled state.
#pragma once

#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/text_layout.h"

namespace engine {

/// The state a button draws: style box "normal", "hover", "pressed", "disabled" (plus "focus" over it while
/// focused) and the font colours "font_color", "font_hover_color", "font_pressed_color",
/// "font_disabled_color", "font_focus_color".
enum class ButtonDrawMode
{
    NORMAL = 0,
    HOVER = 1,
    PRESSED = 2,
    DISABLED = 3,
};

/// A button with one line of text. A left press inside arms it, and the release inside presses it (`pressed`,
/// and in toggle mode `toggled(on)` after the state flipped); a release outside only disarms it. Enter or
/// Space while focused press it too. Disabled buttons take the pointer but do nothing. Minimum size: the
/// style box margins around the text (with `ellipsis` or `clip_text`, the text width is free). Focus mode
/// ALL.
///
/// Every signal may free the button, its page or the viewport: nothing of the button is touched after an
/// emit unless it is still alive.
class Button : public Control
{
public:
    Button();
    explicit Button(std::string_view name);

    Signal<> pressed;
    Signal<bool> toggled;
    Signal<> button_down;
    Signal<> button_up;

    void set_text(std::string text);
    [[nodiscard]] const std::string& text() const { return _text; }
    void set_disabled(bool disabled);
    [[nodiscard]] bool is_disabled() const { return _disabled; }
    void set_toggle_mode(bool toggle);
    [[nodiscard]] bool toggle_mode() const { return _toggle; }
    /// In toggle mode: the on state. Setting it emits `toggled` when it changes (not `pressed`).
    void set_pressed(bool on);
    /// Sets the on state without any signal.
    void set_pressed_no_signal(bool on);
    [[nodiscard]] bool is_pressed() const { return _on; }
    void set_text_alignment(HAlign align);
    void set_ellipsis(bool ellipsis);
    void set_clip_text(bool clip);
    [[nodiscard]] ButtonDrawMode draw_mode() const;
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _get_minimum_size() const override;
    void _gui_input(const InputEvent& event) override;
    void _draw(Canvas& canvas) override;
    void _on_state_changed() override { queue_redraw(); }
    /// The press itself (after release inside, or a key): toggles, emits. Subclasses extend it.
    virtual void _activate();
    /// Extra room right of the text (a switch, an arrow).
    [[nodiscard]] virtual Vector2 _decoration_size() const { return {}; }
    [[nodiscard]] const TextLayout& _text_layout(double max_width) const;
    [[nodiscard]] StyleBox* _current_box() const;
    [[nodiscard]] Color _current_font_color() const;

private:
    std::string _text;
    bool _disabled = false;
    bool _toggle = false;
    bool _on = false;
    bool _armed = false;
    bool _ellipsis = false;
    bool _clip_text = false;
    HAlign _align = HAlign::CENTER;
    mutable TextLayout _cache;
    mutable double _cache_width = -2.0;
    mutable double _cache_size = -1.0;
    mutable const Font* _cache_font = nullptr;
    mutable bool _cache_valid = false;
};

/// A toggle switch: a toggle-mode button that draws a switch right of its text ("switch_on_color",
/// "switch_off_color").
class CheckButton : public Button
{
public:
    CheckButton();
    explicit CheckButton(std::string_view name);
    [[nodiscard]] std::span<const std::string_view> theme_types() const override;

protected:
    [[nodiscard]] Vector2 _decoration_size() const override;
    void _draw(Canvas& canvas) override;
};

}  // namespace engine
