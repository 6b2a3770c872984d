// ReflexSight: the zero table, the sight axis and the dot model.
#include "game/catalog/reflex_sight.h"

#include "game/catalog/attachment_catalog.h"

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
    return (aim - glass_center).normalized();
}

double ReflexSight::ray_angle(const engine::Vector3& ray, const engine::Vector3& axis)
{
    const double along = ray.dot(axis);
    if (!(along > 0.0))
    {
        return -1.0;
    }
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
    const double r = std::max(radius_mrad * 0.001, pixel_rad * 0.75);
    const double t = pixel_rad > 0.0 ? std::clamp((angle - (r - pixel_rad / 2.0)) / pixel_rad, 0.0, 1.0)
                                     : (angle <= r ? 0.0 : 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

}  // namespace game
