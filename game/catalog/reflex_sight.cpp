// ReflexSight: the zero table, the sight axis and the dot model.
#include "game/catalog/reflex_sight.h"

#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/game_package.h"

#include <algorithm>

namespace game {

double ReflexSight::zero_distance_for_category(std::string_view category)
{
    if (category == "gl")
    {
        return 30.0;
    }
    if (category == "pistol" || category == "shotgun" || category == "smg")
    {
        return 25.0;
    }
    return DEFAULT_ZERO_M;
}

double ReflexSight::zero_distance(std::string_view weapon_id)
{
    // A weapon without an entry yields the category "", which matches no case and so ends at
    // DEFAULT_ZERO_M.
    return zero_distance_for_category(AttachmentCatalog::weapon_category(weapon_id));
}

double ReflexSight::ring_radius_mrad(std::string_view part_id)
{
    return part_id == "sight_holographic" ? HOLOGRAPHIC_RING_MRAD : 0.0;
}

engine::Vector3 ReflexSight::sight_axis(const engine::Vector3& glass_center, const engine::Vector3& muzzle,
                                        const engine::Vector3& muzzle_forward, double zero_distance)
{
    // The aim point lies on the straight bore line, without bullet drop.
    const engine::Vector3 aim = muzzle + muzzle_forward.normalized() * zero_distance;
    // With the glass 0.05 m straight above the muzzle and a level bore, the axis drops 0.05 m over
    // the zero distance: 0.5 mrad at 100 m, 2 mrad at 25 m.
    return (aim - glass_center).normalized();
}

double ReflexSight::ray_angle(const engine::Vector3& ray, const engine::Vector3& axis)
{
    const double along = ray.dot(axis);
    // Written as a negation so that NaN is turned away too; zero must not reach the division
    // below.
    if (!(along > 0.0))
    {
        return -1.0;
    }
    // Subtracting the part along the axis leaves the sideways part, which holds only if the axis
    // has unit length. The ray's own length cancels: 0.002 sideways over 2 along gives 0.001.
    return (ray - axis * along).length() / along;
}

double ReflexSight::dot_coverage(const engine::Vector3& eye, const engine::Vector3& glass_point,
                                 const engine::Vector3& axis, double radius_mrad, double pixel_rad)
{
    const double angle = ray_angle(glass_point - eye, axis);
    if (angle < 0.0)
    {
        // Looking into the sight from the front shows no dot.
        return 0.0;
    }
    // The default dot of 0.58 mrad is 0.00058 rad and wins over 0.000075 at a pixel of 0.0001 rad;
    // at 0.001 rad per pixel the floor of 0.00075 takes over.
    const double r = std::max(radius_mrad * 0.001, pixel_rad * 0.75);
    // The ramp runs from half a pixel inside the radius to half a pixel outside, so an angle equal
    // to the radius gives t = 0.5 and a coverage of 0.5. A pixel size of zero gets a hard edge,
    // which avoids dividing by it.
    const double t = pixel_rad > 0.0 ? std::clamp((angle - (r - pixel_rad / 2.0)) / pixel_rad, 0.0, 1.0)
                                     : (angle <= r ? 0.0 : 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

namespace {

struct ShaderCache
{
    bool loaded = false;
    std::shared_ptr<engine::Shader> shader;
};

ShaderCache& shader_cache()
{
    static ShaderCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<engine::Shader> ReflexSight::shader()
{
    ShaderCache& cache = shader_cache();
    if (!cache.loaded)
    {
        // Marked before the attempt, so a failed load is remembered as null and not repeated on
        // every call until reset.
        cache.loaded = true;
        const std::optional<std::string> file = game_package_file(engine::shader_file_for(SHADER_PATH));
        cache.shader = file ? engine::load_shader_file(*file) : nullptr;
    }
    return cache.shader;
}

std::shared_ptr<engine::ShaderMaterial> ReflexSight::make_material()
{
    auto material = std::make_shared<engine::ShaderMaterial>(shader());
    material->set_resource_name("reflex_dot");
    return material;
}

void ReflexSight::activate(engine::Material* material, const engine::Vector3& axis,
                           const engine::Transform3D& glass_to_weapon, std::string_view part)
{
    // The cast also yields null for a null material, so callers may pass one.
    auto* shader_material = dynamic_cast<engine::ShaderMaterial*>(material);
    if (shader_material == nullptr)
    {
        return;
    }
    // Only the basis is used, because a direction has no position. With a scale of 2 along x,
    // (0.6, 0.8, 0) becomes (0.3, 0.8, 0) before normalising, and the basis maps that back onto
    // the original direction.
    const engine::Vector3 local = glass_to_weapon.basis.inverse().xform(axis).normalized();
    shader_material->set_shader_parameter("sight_axis", local);
    shader_material->set_shader_parameter("dot_radius_mrad", DOT_RADIUS_MRAD);
    shader_material->set_shader_parameter("ring_radius_mrad", ring_radius_mrad(part));
    shader_material->set_shader_parameter("brightness", BRIGHTNESS);
    shader_material->set_shader_parameter("dot_enabled", true);
}

void ReflexSight::reset()
{
    // Clears the loaded mark together with the pointer, so the next shader() call reads the file
    // again. Anyone still holding the old shared pointer keeps that shader alive.
    shader_cache() = ShaderCache{};
}

}  // namespace game
