// Decal's clamping setters.
#include "engine/scene/decal.h"

#include <algorithm>

namespace engine {

// Both setters clamp on write: a size of (2, -1, 3) is stored as (2, 0, 3).
void Decal::set_size(const Vector3& size)
{
    _size = {std::max(size.x, 0.0), std::max(size.y, 0.0), std::max(size.z, 0.0)};
}

void Decal::set_albedo_mix(double opacity)
{
    _albedo_mix = std::clamp(opacity, 0.0, 1.0);
}

}  // namespace engine
