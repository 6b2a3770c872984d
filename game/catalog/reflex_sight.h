// ReflexSight: the zero table, the sight axis and the parallax-free dot model of red-dot and holographic
// sights.
#pragma once

#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"

#include <memory>
#include <string_view>

namespace engine {
class Material;
class Shader;
class ShaderMaterial;
}  // namespace engine

namespace game {

/// The arithmetic of a reflex sight. Its glass shows a dot that behaves like a mark at infinity along the
/// sight axis: wherever the eye sits behind the glass, the dot is seen in the same direction, so it has no
/// parallax. The axis is zeroed: it meets the bore line at a distance chosen by the weapon's catalog
/// category. `dot_coverage` is the reference of what the dot shader draws per fragment and eye.
class ReflexSight
{
public:
    static constexpr double DOT_RADIUS_MRAD = 0.58;  ///< angular radius of the dot (1.16 mrad across)
    static constexpr double BRIGHTNESS = 1.0;
    static constexpr double HOLOGRAPHIC_RING_MRAD = 9.45;  ///< ring radius of "sight_holographic"
    static constexpr double DEFAULT_PIXEL_RAD = 0.0001;
    static constexpr double DEFAULT_ZERO_M = 100.0;
    /// The dot shader of the game package; loaded once for the class.
    static constexpr std::string_view SHADER_PATH = "shaders/reflex_dot";

    /// Zero distance in metres by a weapon category: "ar", "mg", "sr" 100; "gl" 30; "pistol", "shotgun",
    /// "smg" 25; anything else 100.
    [[nodiscard]] static double zero_distance_for_category(std::string_view category);
    /// Zero distance of a weapon by the category its attachment catalog entry gives (not the definition's);
    /// 100 for a weapon without entry or category.
    [[nodiscard]] static double zero_distance(std::string_view weapon_id);
    /// Ring radius in milliradians of a reflex part; 0 for a part without ring.
    [[nodiscard]] static double ring_radius_mrad(std::string_view part_id);

    /// Unit vector from the glass centre to the point `zero_distance` metres ahead of the muzzle along the
    /// normalised forward direction, all in one space. A glass above the bore looks slightly down. Zero
    /// when the glass centre is that point.
    [[nodiscard]] static engine::Vector3 sight_axis(const engine::Vector3& glass_center,
                                                    const engine::Vector3& muzzle,
                                                    const engine::Vector3& muzzle_forward,
                                                    double zero_distance);
    /// Tangent of the angle between a ray and the axis (the angle itself for small angles); -1 when the ray
    /// does not run forward along the axis.
    [[nodiscard]] static double ray_angle(const engine::Vector3& ray, const engine::Vector3& axis);
    /// How much of the dot (0..1) an eye at `eye` sees looking at `glass_point`: full inside the radius,
    /// none outside, with a cubic soft edge one pixel wide; the radius never drops below three quarters of
    /// a pixel. Exactly 0 when the glass point lies against the axis from the eye.
    [[nodiscard]] static double dot_coverage(const engine::Vector3& eye, const engine::Vector3& glass_point,
                                             const engine::Vector3& axis, double radius_mrad,
                                             double pixel_rad = DEFAULT_PIXEL_RAD);

    /// A new material of the dot shader with no parameter set, so its dot is off (the shader's default).
    /// Every glass gets its own. Without the shader file the material has no shader (warned once by the
    /// loader) and draws nothing.
    [[nodiscard]] static std::shared_ptr<engine::ShaderMaterial> make_material();
    /// Switches a glass material's dot on: "sight_axis" becomes `axis` (in the weapon node's space) carried
    /// into the glass node's own coordinates by the full inverse of `glass_to_weapon`'s basis and
    /// normalised, so a scaled model still gives the right world direction; "dot_radius_mrad",
    /// "ring_radius_mrad" (by `part`), "brightness" and "dot_enabled" true. A material that is not a shader
    /// material is left alone.
    static void activate(engine::Material* material, const engine::Vector3& axis,
                         const engine::Transform3D& glass_to_weapon, std::string_view part = {});
    /// The loaded dot shader, null when the file is missing or does not parse.
    [[nodiscard]] static std::shared_ptr<engine::Shader> shader();
    /// Forgets the loaded shader (tests, package switches).
    static void reset();
};

}  // namespace game
