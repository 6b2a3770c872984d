// Button and CheckButton behaviour and drawing.
#include "engine/ui/button.h"

#include "engine/ui/canvas.h"
#include "engine/ui/style_box.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Turns mouse and key events into button signals and draws the box, the text and, for a
// CheckButton, a sliding switch. A left press arms the button; a release over it while armed, or
// Enter or Space with focus, runs _activate, which flips a toggle button before emitting pressed.
// draw_mode boils the state flags down to one mode that selects both box and font colour. Sizing
// and drawing share one cached text layout. Signal handlers may free the button, so the input path
// checks an ObjectRef before touching members again.
constexpr std::string_view BUTTON_TYPES[] = {"Button", "Control"};
constexpr std::string_view CHECK_TYPES[] = {"CheckButton", "Button", "Control"};
constexpr double SWITCH_W = 40.0;
constexpr double SWITCH_H = 22.0;
constexpr double SWITCH_GAP = 8.0;
}  // namespace

Button::Button()
    : Button("Button")
{
}

Button::Button(std::string_view name)
    : Control(name)
{
    set_focus_mode(FocusMode::ALL);
}

std::span<const std::string_view> Button::theme_types() const
{
    return BUTTON_TYPES;
}

void Button::set_text(std::string text)
{
    if (text != _text)
    {
        _text = std::move(text);
        // The cache check compares font, size and width but not the text, so a new text has to
        // invalidate it by hand.
        _cache_valid = false;
        update_minimum_size();
    }
}

void Button::set_disabled(bool disabled)
{
    _disabled = disabled;
    // Disarming here means that a press begun before the change cannot activate the button on
    // release, even if it is enabled again by then.
    _armed = false;
    queue_redraw();
}

void Button::set_toggle_mode(bool toggle)
{
    _toggle = toggle;
    if (!toggle)
    {
        // A plain button must not stay on: draw_mode would keep showing it pressed, and
        // set_pressed ignores calls outside toggle mode. No toggled signal is sent for this.
        _on = false;
    }
    queue_redraw();
}

void Button::set_pressed(bool on)
{
    if (!_toggle || on == _on)
    {
        return;
    }
    _on = on;
    queue_redraw();
    // Emitted last, once the new state is stored, so a handler that sets the same value again
    // returns early instead of recursing.
    toggled.emit(on);
}

void Button::set_pressed_no_signal(bool on)
{
    if (_toggle)
    {
        _on = on;
        queue_redraw();
    }
}

void Button::set_text_alignment(HAlign align)
{
    _align = align;
    queue_redraw();
}

void Button::set_ellipsis(bool ellipsis)
{
    _ellipsis = ellipsis;
    _cache_valid = false;
    update_minimum_size();
}

void Button::set_clip_text(bool clip)
{
    _clip_text = clip;
    update_minimum_size();
}

ButtonDrawMode Button::draw_mode() const
{
    // The order of the tests is the priority. An armed button whose pointer has moved off falls
    // through to NORMAL but stays armed, so moving back shows it PRESSED again.
    if (_disabled)
    {
        return ButtonDrawMode::DISABLED;
    }
    if (_on || (_armed && is_hovered()))
    {
        return ButtonDrawMode::PRESSED;
    }
    if (is_hovered())
    {
        return ButtonDrawMode::HOVER;
    }
    return ButtonDrawMode::NORMAL;
}

StyleBox* Button::_current_box() const
{
    // Indexed by the numeric value of ButtonDrawMode, so the order of the names is tied to that
    // enum.
    static constexpr std::string_view NAMES[] = {"normal", "hover", "pressed", "disabled"};
    StyleBox* box = get_theme_stylebox(NAMES[static_cast<int>(draw_mode())]);
    return box != nullptr ? box : get_theme_stylebox("normal");
}

Color Button::_current_font_color() const
{
    const Color base = get_theme_color("font_color", Color::WHITE);
    switch (draw_mode())
    {
    case ButtonDrawMode::DISABLED:
        return get_theme_color("font_disabled_color", base);
    case ButtonDrawMode::PRESSED:
        return get_theme_color("font_pressed_color", base);
    case ButtonDrawMode::HOVER:
        return get_theme_color("font_hover_color", base);
    case ButtonDrawMode::NORMAL:
        break;
    }
    return has_focus() ? get_theme_color("font_focus_color", base) : base;
}

const TextLayout& Button::_text_layout(double max_width) const
{
    const Font* font = get_theme_font();
    const double fsize = get_theme_font_size();
    // Without ellipsis the width is keyed as -1, so resizing the button does not rebuild the
    // layout; with ellipsis each new width does.
    const double w = _ellipsis ? max_width : -1.0;
    if (_cache_valid && _cache_font == font && _cache_size == fsize && _cache_width == w)
    {
        return _cache;
    }
    TextLayoutOptions opt;
    opt.size = fsize;
    opt.max_width = w;
    opt.ellipsis = _ellipsis;
    _cache = TextLayout::build({TextSpan{_text, Color::WHITE, false}}, font, nullptr, opt);
    _cache_font = font;
    _cache_size = fsize;
    _cache_width = w;
    _cache_valid = true;
    return _cache;
}

Vector2 Button::_get_minimum_size() const
{
    Vector2 m;
    if (const Font* font = get_theme_font())
    {
        const double fsize = get_theme_font_size();
        // Text that may be cut asks for no width, letting the button shrink below it; otherwise a
        // width of 57.3 asks for 58.
        const double text_w = (_ellipsis || _clip_text) ? 0.0 : std::ceil(_text_layout(-1.0).width);
        m = {text_w, std::ceil(font->height(fsize))};
    }
    const Vector2 deco = _decoration_size();
    m.x += deco.x;
    // Text and decoration sit side by side, so widths add but the larger height wins: 40 × 18 text
    // beside a 48 × 22 switch area needs 88 × 22 before the box's own minimum.
    m.y = std::max(m.y, deco.y);
    if (StyleBox* box = get_theme_stylebox("normal"))
    {
        m += box->minimum_size();
    }
    return m;
}

void Button::_activate()
{
    // A toggled handler may free this button, so the reference is tested before pressed is
    // emitted.
    ObjectRef<Button> self(this);
    if (_toggle)
    {
        _on = !_on;
        queue_redraw();
        toggled.emit(_on);
        if (!self)
        {
            return;
        }
    }
    pressed.emit();
}

void Button::_gui_input(const InputEvent& event)
{
    if (event.type == InputEventType::MOUSE_BUTTON && event.button == MouseButton::LEFT)
    {
        // Accepted before the disabled test, so a disabled button still consumes left clicks.
        accept_event();
        if (_disabled)
        {
            return;
        }
        ObjectRef<Button> self(this);
        if (event.pressed)
        {
            _armed = true;
            queue_redraw();
            button_down.emit();
            return;
        }
        const bool was_armed = _armed;
        _armed = false;
        queue_redraw();
        button_up.emit();
        // The reference is tested first because a button_up handler may have freed the button.
        // Releasing outside the button gives button_up but no activation.
        if (self && was_armed && has_point(event.position))
        {
            _activate();
        }
        return;
    }
    // Echo events are skipped, so holding the key down activates once. Keys emit neither
    // button_down nor button_up.
    if (event.type == InputEventType::KEY && event.pressed && !event.echo &&
        (event.key == Key::ENTER || event.key == Key::SPACE) && has_focus())
    {
        accept_event();
        if (!_disabled)
        {
            _activate();
        }
    }
}

void Button::_draw(Canvas& canvas)
{
    const Rect2 r{{}, size()};
    StyleBox* box = _current_box();
    if (box != nullptr)
    {
        canvas.draw_style_box(*box, r);
    }
    if (has_focus() && !_disabled)
    {
        if (StyleBox* focus = get_theme_stylebox("focus"))
        {
            canvas.draw_style_box(*focus, r);
        }
    }
    const Rect2 content = box != nullptr ? box->content_rect(r) : r;
    const Vector2 deco = _decoration_size();
    // Held at zero when the decoration is wider than the content: 30 - 48 gives 0, not -18, as
    // negative widths are kept for the unlimited layout.
    const double text_w = std::max(0.0, content.size.x - deco.x);
    const TextLayout& l = _text_layout(text_w);
    if (l.lines.empty())
    {
        return;
    }
    const Color color = _current_font_color();
    const double align = _align == HAlign::LEFT ? 0.0 : (_align == HAlign::CENTER ? 0.5 : 1.0);
    // Rounded down to a whole offset: 17 high text in 30 high content starts 6 below its top.
    const double y = content.position.y + std::floor((content.size.y - l.height) / 2.0);
    if (_clip_text)
    {
        canvas.push_clip(Rect2{content.position, {text_w, content.size.y}});
    }
    canvas.draw_text_layout(l, {content.position.x, y}, text_w, align, &color);
    if (_clip_text)
    {
        canvas.pop_clip();
    }
}

CheckButton::CheckButton()
    : CheckButton("CheckButton")
{
}

CheckButton::CheckButton(std::string_view name)
    : Button(name)
{
    set_toggle_mode(true);
    set_text_alignment(HAlign::LEFT);
}

std::span<const std::string_view> CheckButton::theme_types() const
{
    return CHECK_TYPES;
}

Vector2 CheckButton::_decoration_size() const
{
    // The gap counts only when there is text to separate from the switch: 48 wide with text, 40
    // without.
    return {SWITCH_W + (text().empty() ? 0.0 : SWITCH_GAP), SWITCH_H};
}

void CheckButton::_draw(Canvas& canvas)
{
    Button::_draw(canvas);
    const Rect2 r{{}, size()};
    // The normal box is used in every mode, so the switch stays put even if the hover or pressed
    // box has other margins.
    StyleBox* box = get_theme_stylebox("normal");
    const Rect2 content = box != nullptr ? box->content_rect(r) : r;
    const Vector2 pos{content.end().x - SWITCH_W,
                      content.position.y + std::floor((content.size.y - SWITCH_H) / 2.0)};
    const Color track = is_pressed() ? get_theme_color("switch_on_color", Color{0.3, 0.55, 0.95})
                                     : get_theme_color("switch_off_color", Color{0.35, 0.37, 0.42});
    const double radius[4] = {SWITCH_H / 2, SWITCH_H / 2, SWITCH_H / 2, SWITCH_H / 2};
    canvas.fill_rounded_rect(Rect2{pos, {SWITCH_W, SWITCH_H}}, radius,
                             is_disabled() ? track.with_alpha(0.5) : track);
    // The knob's centre lies half the switch height from one end: 11 from the left when off, 29
    // when on. Its radius of 8 leaves a rim of 3.
    const double knob_x = is_pressed() ? pos.x + SWITCH_W - SWITCH_H / 2 : pos.x + SWITCH_H / 2;
    canvas.draw_circle({knob_x, pos.y + SWITCH_H / 2}, SWITCH_H / 2 - 3, Color{0.95, 0.96, 0.98});
}

}  // namespace engine
