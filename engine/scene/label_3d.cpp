// Label3D's clamping setters.
#include "engine/scene/label_3d.h"

#include <algorithm>

namespace engine {

void Label3D::set_font_size(int size)
{
    _font_size = std::clamp(size, 1, 1024);
}

void Label3D::set_outline_size(int size)
{
    _outline_size = std::clamp(size, 0, 127);
}

}  // namespace engine
