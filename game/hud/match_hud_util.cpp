/*
 * Builds HUD controls that ignore the pointer, leaving the caller to fill and show them. The panel
 * builder uses the label builder for its title, and places box and title in pixels of a canvas
 * 1024 wide, while layer and dim follow their parent through anchors.
 */
#include "game/hud/match_hud_util.h"

#include "engine/ui/color_rect.h"
#include "engine/ui/container.h"
#include "engine/ui/control.h"
#include "engine/ui/label.h"
#include "engine/ui/margin_container.h"
#include "engine/ui/style_box.h"

#include <memory>

namespace game::hud_util {

namespace {

// Has to match the real canvas width: box and title are centred from this number, not from the
// parent's size.
constexpr double CANVAS_W = 1024.0;
constexpr engine::Vector2 BOX_SIZE{620.0, 432.0};

}  // namespace

engine::Label* add_label(engine::Control* parent, std::string_view name, std::string_view text, int font_size,
                         const engine::Color& color)
{
    auto* label = parent->create_child<engine::Label>(name);
    label->set_text(std::string(text));
    label->set_horizontal_alignment(engine::HAlign::CENTER);
    label->add_theme_font_size_override("font_size", font_size);
    label->add_theme_color_override("font_color", color);
    label->set_mouse_filter(engine::MouseFilter::IGNORE);
    return label;
}

engine::Control* standard_panel(engine::Control* canvas, std::string_view name, std::string_view title)
{
    auto* layer = canvas->create_child<engine::Control>(name);
    layer->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    layer->set_mouse_filter(engine::MouseFilter::IGNORE);
    auto* dim = layer->create_child<engine::ColorRect>("Dim");
    dim->set_color(engine::Color{0.0, 0.0, 0.0, 0.55});
    dim->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    dim->set_mouse_filter(engine::MouseFilter::IGNORE);
    auto* box = layer->create_child<engine::PanelContainer>("Box");
    auto style = std::make_shared<engine::StyleBoxFlat>();
    style->bg_color = engine::Color{0.07, 0.07, 0.09, 0.94};
    style->set_content_margin_all(20.0);
    box->add_theme_stylebox_override("panel", style);
    // Gives x = (1024 - 620) / 2 = 202, so the box spans 202 to 822 across and 40 to 472 down.
    box->set_position({(CANVAS_W - BOX_SIZE.x) / 2.0, 40.0});
    box->set_size(BOX_SIZE);
    box->set_mouse_filter(engine::MouseFilter::IGNORE);
    if (!title.empty())
    {
        // The title belongs to the layer, not the box, so its position counts from the layer's
        // corner. It covers y 20 to 80 and straddles the box's top edge at 40.
        auto* t = add_label(layer, "Title", title, 44, engine::Color::WHITE);
        t->set_position({0.0, 20.0});
        t->set_size({CANVAS_W, 60.0});
        t->set_vertical_alignment(engine::VAlign::CENTER);
    }
    layer->set_visible(false);
    return layer;
}

}  // namespace game::hud_util
