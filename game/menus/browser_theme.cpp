// BrowserTheme: the theme and boxes of the server browser page.
#include "game/menus/browser_theme.h"

#include "engine/ui/label.h"
#include "engine/ui/style_box.h"
#include "engine/ui/theme.h"

namespace game {

namespace {

// Builds the look of the server browser page in code, from flat rounded boxes and a fixed set of
// colours. The local helpers make a box with a given fill, radius and margins, and the public
// methods add borders or collect such boxes into a theme. build() keys them by control type and
// state name, so a control's look is changed by editing the entry for its type. Nothing is cached
// or shared between calls, so a caller may alter the result without touching another page.
std::shared_ptr<engine::StyleBoxFlat> flat(const engine::Color& bg, double radius, double mx, double my)
{
    auto box = std::make_shared<engine::StyleBoxFlat>();
    box->bg_color = bg;
    box->set_corner_radius_all(radius);
    box->set_content_margin(engine::Side::LEFT, mx);
    box->set_content_margin(engine::Side::RIGHT, mx);
    box->set_content_margin(engine::Side::TOP, my);
    box->set_content_margin(engine::Side::BOTTOM, my);
    return box;
}

// Normal and focused fields differ only in the border colour passed in; equal margins and border
// width keep the typed text from shifting when focus changes.
std::shared_ptr<engine::StyleBoxFlat> field_box(const engine::Color& border)
{
    auto box = flat(engine::Color{0.07, 0.08, 0.10, 1.0}, 6.0, 10.0, 6.0);
    box->set_border_width_all(1.0);
    box->border_color = border;
    return box;
}

}  // namespace

std::shared_ptr<engine::Theme> BrowserTheme::build()
{
    auto theme = std::make_shared<engine::Theme>();
    theme->default_font_size = FONT_SIZE;

    const engine::Color button{0.17, 0.19, 0.24, 1.0};
    // The three button types share their state boxes' radius and margins, so a button keeps its
    // size and text position as it changes state.
    for (std::string_view type : {"Button", "OptionButton", "CheckButton"})
    {
        theme->set_stylebox(type, "normal", flat(button, 8.0, 14.0, 8.0));
        theme->set_stylebox(type, "hover", flat(button.lightened(0.12), 8.0, 14.0, 8.0));
        theme->set_stylebox(type, "pressed", flat(engine::Color{0.32, 0.25, 0.08, 1.0}, 8.0, 14.0, 8.0));
        theme->set_stylebox(type, "disabled", flat(button.darkened(0.35), 8.0, 14.0, 8.0));
        auto focus = flat(engine::Color{0.0, 0.0, 0.0, 0.0}, 8.0, 14.0, 8.0);
        // With the centre off and the colour fully transparent, the focus box puts no fill over
        // the state box.
        focus->draw_center = false;
        theme->set_stylebox(type, "focus", focus);
        theme->set_color(type, "font_color", TEXT);
        theme->set_color(type, "font_hover_color", TEXT);
        theme->set_color(type, "font_pressed_color", TEXT);
        theme->set_color(type, "font_focus_color", TEXT);
        theme->set_color(type, "font_disabled_color", MUTED);
    }
    theme->set_color("CheckButton", "switch_on_color", ACCENT);

    theme->set_stylebox("LineEdit", "normal", field_box(CARD_BORDER));
    theme->set_stylebox("LineEdit", "focus", field_box(ACCENT));
    theme->set_color("LineEdit", "font_color", TEXT);
    theme->set_color("LineEdit", "font_placeholder_color", PLACEHOLDER);
    theme->set_color("LineEdit", "caret_color", ACCENT);

    theme->set_color("Label", "font_color", TEXT);
    // A plain StyleBox instead of a flat one, so the page shows through the scroll area.
    theme->set_stylebox("ScrollContainer", "panel", std::make_shared<engine::StyleBox>());
    theme->set_stylebox("PanelContainer", "panel", panel_box());

    // Zero margins on both bar boxes, so background and fill have the same insets.
    auto bar_bg = flat(engine::Color{0.08, 0.09, 0.11, 1.0}, 6.0, 0.0, 0.0);
    theme->set_stylebox("ProgressBar", "background", bar_bg);
    theme->set_stylebox("ProgressBar", "fill", flat(ACCENT, 6.0, 0.0, 0.0));
    // Near-black text, because it has to be readable on the bright accent fill.
    theme->set_color("ProgressBar", "font_color", engine::Color{0.05, 0.05, 0.05, 1.0});

    auto popup = flat(engine::Color{0.12, 0.13, 0.17, 1.0}, 8.0, 4.0, 4.0);
    popup->set_border_width_all(1.0);
    popup->border_color = CARD_BORDER;
    theme->set_stylebox("PopupList", "panel", popup);
    theme->set_stylebox("PopupList", "hover", flat(button.lightened(0.15), 6.0, 10.0, 6.0));
    theme->set_color("PopupList", "font_color", TEXT);
    return theme;
}

std::shared_ptr<engine::StyleBoxFlat> BrowserTheme::panel_box()
{
    auto box = flat(engine::Color{0.085, 0.095, 0.12, 1.0}, 10.0, 10.0, 10.0);
    box->set_border_width_all(1.0);
    box->border_color = CARD_BORDER;
    return box;
}

std::shared_ptr<engine::StyleBoxFlat> BrowserTheme::row_box()
{
    auto box = flat(CARD_BG, 8.0, 10.0, 6.0);
    box->set_border_width_all(1.0);
    box->border_color = CARD_BORDER;
    return box;
}

void BrowserTheme::style_label(engine::Label& label, const engine::Color& color, double font_size)
{
    label.add_theme_color_override("font_color", color);
    // At 0 or below no size is written, so an override set earlier on the label survives.
    if (font_size > 0.0)
    {
        label.add_theme_font_size_override("font_size", font_size);
    }
}

}  // namespace game
