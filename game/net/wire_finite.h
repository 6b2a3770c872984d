// Finite-number checks for remote-call arguments that carry positions, directions and times.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"

#include <string_view>

namespace game {

/// True when every component is finite. A NaN or an infinity from a server would spread through every
/// position, tween and physics query it reaches, so such calls are dropped before any listener sees them.
[[nodiscard]] bool wire_finite(double value);
[[nodiscard]] bool wire_finite(const engine::Vector3& value);
[[nodiscard]] bool wire_finite(const engine::Transform3D& value);
[[nodiscard]] bool wire_finite(const engine::PackedVector3Array& values);
/// Texts, whole numbers, records and arrays have no finite check here: their readers handle them.
template <class T>
[[nodiscard]] bool wire_finite(const T&)
{
    return true;
}

/// Warns "<owner>: nicht endliche Zahl in '<method>' — Nachricht verworfen", at most once per owner and
/// method every WarningLimiter interval (the next line says how many were suppressed).
void warn_not_finite(std::string_view owner, std::string_view method);

/// Whether all reals, vectors, vector arrays and transforms among `args` are finite; otherwise warns (see
/// warn_not_finite) and returns false.
template <class... A>
[[nodiscard]] bool wire_args_finite(std::string_view owner, std::string_view method, const A&... args)
{
    if ((wire_finite(args) && ...))
    {
        return true;
    }
    warn_not_finite(owner, method);
    return false;
}

}  // namespace game
