// Decal: a texture projected onto the geometry inside a box.
#pragma once

#include "engine/math/color.h"
#include "engine/scene/geometry_instance_3d.h"

#include <cstdint>
#include <memory>

namespace engine {

class Texture;

/// Projects `albedo_texture` downwards (along −Y) onto the geometry inside its box: `size.x` wide,
/// `size.y` the projection depth, `size.z` long. It marks only geometry on the layers of `cull_mask`.
/// `albedo_mix` is the decal's opacity (0 invisible, 1 full).
class Decal : public GeometryInstance3D
{
public:
    Decal() = default;
    explicit Decal(std::string_view name)
        : GeometryInstance3D(name)
    {
    }

    [[nodiscard]] Vector3 size() const { return _size; }
    /// Negative components are taken as 0.
    void set_size(const Vector3& size);
    [[nodiscard]] const std::shared_ptr<Texture>& albedo_texture() const { return _albedo; }
    void set_albedo_texture(std::shared_ptr<Texture> texture) { _albedo = std::move(texture); }
    [[nodiscard]] double albedo_mix() const { return _albedo_mix; }
    /// Clamped to 0..1.
    void set_albedo_mix(double opacity);
    [[nodiscard]] Color modulate() const { return _modulate; }
    void set_modulate(const Color& color) { _modulate = color; }
    [[nodiscard]] uint32_t cull_mask() const { return _cull_mask; }
    void set_cull_mask(uint32_t mask) { _cull_mask = mask & ALL_LAYERS; }

private:
    Vector3 _size{2.0, 2.0, 2.0};
    std::shared_ptr<Texture> _albedo;
    double _albedo_mix = 1.0;
    Color _modulate{1.0, 1.0, 1.0, 1.0};
    uint32_t _cull_mask = ALL_LAYERS;
};

}  // namespace engine
