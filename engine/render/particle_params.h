// ParticleParams: the parameters of a particle emitter as plain data.
#pragma once

#include "engine/math/aabb.h"
#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/render/texture.h"

#include <memory>
#include <utility>
#include <vector>

namespace engine {

class Material;
class Mesh;

/// What a particle emitter emits and how its particles move and look. The simulation belongs to the
/// device; the scene only keeps these values (and the null device shows them to tests).
struct ParticleParams
{
    enum class EmissionShape
    {
        POINT = 0,
        SPHERE = 1,
        BOX = 2,
    };

    int amount = 8;              ///< particles per cycle
    double lifetime = 1.0;       ///< seconds
    bool one_shot = false;       ///< one cycle per restart, then idle
    double explosiveness = 0.0;  ///< 1: all at once; 0.9: within the first tenth of the lifetime
    double randomness = 0.0;     ///< of the emission times
    double fixed_fps = 0.0;      ///< simulation rate; 0: every rendered frame
    bool local_coords = false;   ///< false: particles stay where they were emitted (world space)
    AABB visibility_aabb{{-4.0, -4.0, -4.0}, {8.0, 8.0, 8.0}};  ///< culling box around the emitter

    EmissionShape emission_shape = EmissionShape::POINT;
    double emission_sphere_radius = 1.0;
    Vector3 emission_box_extents{1.0, 1.0, 1.0};

    Vector3 direction{1.0, 0.0, 0.0};
    double spread_deg = 45.0;
    double initial_velocity_min = 0.0;
    double initial_velocity_max = 0.0;
    double damping_min = 0.0;
    double damping_max = 0.0;
    Vector3 gravity{0.0, -9.8, 0.0};
    double scale_min = 1.0;
    double scale_max = 1.0;
    /// Scale over the lifetime as (offset 0..1, factor) points, linear between them; empty = 1 throughout.
    std::vector<std::pair<double, double>> scale_curve;

    Color color{1.0, 1.0, 1.0, 1.0};
    /// Colour over the lifetime (multiplies `color`); no stops = white throughout.
    Gradient color_ramp;

    /// What each particle is drawn as (a quad, usually) and with which material (may be null).
    std::shared_ptr<Mesh> draw_mesh;
    std::shared_ptr<Material> draw_material;
};

}  // namespace engine
