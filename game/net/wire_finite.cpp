// Finite-number checks for remote-call arguments.
#include "game/net/wire_finite.h"

#include "engine/core/warning_limiter.h"

#include <cmath>
#include <string>

namespace game {

bool wire_finite(double value)
{
    return std::isfinite(value);
}

bool wire_finite(const engine::Vector3& value)
{
    return value.is_finite();
}

bool wire_finite(const engine::Transform3D& value)
{
    return value.basis.x.is_finite() && value.basis.y.is_finite() && value.basis.z.is_finite() &&
           value.origin.is_finite();
}

bool wire_finite(const engine::PackedVector3Array& values)
{
    for (const engine::Vector3& v : values)
    {
        if (!v.is_finite())
        {
            return false;
        }
    }
    return true;
}

void warn_not_finite(std::string_view owner, std::string_view method)
{
    // A server may flood such calls: one line per node and method per interval, the rest counted.
    const std::string key = std::string(owner) + "|" + std::string(method);
    engine::WarningLimiter::warn_shared_with(key, [&] {
        return std::string(owner) + ": nicht endliche Zahl in '" + std::string(method) +
               "' — Nachricht verworfen";
    });
}

}  // namespace game
