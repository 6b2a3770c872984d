// Building blocks of the match HUD's layers: centred labels and the standard panel.
#pragma once

#include "engine/math/color.h"

#include <string_view>

namespace engine {
class Control;
class Label;
}  // namespace engine

namespace game::hud_util {

/// A label that ignores the pointer, centred horizontally, in `font_size` and `color`.
engine::Label* add_label(engine::Control* parent, std::string_view name, std::string_view text, int font_size,
                         const engine::Color& color);

/// A layer filling the canvas: a black dim (alpha 0.55), the box of 620 x 432 px centred 40 px below the top
/// (background (0.07, 0.07, 0.09) at alpha 0.94) and, when `title` is not empty, the title centred 20 px from
/// the top (60 px high, size 44, white). Hidden at first.
engine::Control* standard_panel(engine::Control* canvas, std::string_view name, std::string_view title);

}  // namespace game::hud_util
