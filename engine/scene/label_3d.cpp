// Label3D's clamping setters.
#include "engine/scene/label_3d.h"

#include <algorithm>
#include <cmath>

namespace engine {

// These setters bring values into range as they store them.
void Label3D::set_font_size(int size)
{
    _font_size = std::clamp(size, 1, 1024);
}

void Label3D::set_outline_size(int size)
{
    _outline_size = std::clamp(size, 0, 127);
}

void Label3D::set_near_fade(double hidden_m, double shown_m)
{
    _near_fade_hidden = std::isfinite(hidden_m) ? std::max(hidden_m, 0.0) : 0.0;
    // Compares with the hidden distance just stored, so (3, 1) becomes (3, 3).
    _near_fade_shown = std::isfinite(shown_m) ? std::max(shown_m, _near_fade_hidden) : _near_fade_hidden;
}

}  // namespace engine
