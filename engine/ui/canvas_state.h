// Internal to engine/ui: the Cairo context and the running modulate behind a Canvas.
#pragma once

#include "engine/ui/canvas.h"

#include <cairo.h>

namespace engine {

struct Canvas::State
{
    cairo_t* cr = nullptr;
    Color modulate = Color::WHITE;  ///< the product of the modulates of the control and its ancestors
};

}  // namespace engine
