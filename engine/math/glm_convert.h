// Internal to engine/math: conversions to and from GLM's double types; include only from .cpp files.
#pragma once

#include "engine/math/basis.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

namespace engine::detail {

inline glm::dvec3 to_glm(const Vector3& v)
{
    return {v.x, v.y, v.z};
}

inline Vector3 from_glm(const glm::dvec3& v)
{
    return {v.x, v.y, v.z};
}

inline glm::dquat to_glm(const Quaternion& q)
{
    // GLM's constructor takes w first.
    return glm::dquat(q.w, q.x, q.y, q.z);
}

inline Quaternion from_glm(const glm::dquat& q)
{
    return {q.x, q.y, q.z, q.w};
}

/// GLM matrices are column-major (m[column][row]), so our column axes map one to one.
inline glm::dmat3 to_glm(const Basis& b)
{
    return glm::dmat3(to_glm(b.x), to_glm(b.y), to_glm(b.z));
}

inline Basis from_glm(const glm::dmat3& m)
{
    return {from_glm(m[0]), from_glm(m[1]), from_glm(m[2])};
}

}  // namespace engine::detail
