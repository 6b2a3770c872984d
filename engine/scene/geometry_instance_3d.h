// GeometryInstance3D and MeshInstance3D: drawable 3D nodes with render layers, shadows and materials.
#pragma once

#include "engine/math/aabb.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Material;
class Mesh;

/// Base of every drawable 3D node (mesh instance, label, decal, particles).
///
/// `layers`: the render layers it is on (20 bits, layer 1 by default); a camera draws it when its cull mask
/// shares a bit. `material_override` replaces the material of every surface it draws; `material_overlay`
/// is drawn once more over every surface, on top of the active material.
class GeometryInstance3D : public Node3D
{
public:
    enum class ShadowCasting
    {
        OFF = 0,
        ON = 1,
        DOUBLE_SIDED = 2,
        SHADOWS_ONLY = 3,
    };

    static constexpr uint32_t ALL_LAYERS = (1u << 20) - 1;

    GeometryInstance3D() = default;
    explicit GeometryInstance3D(std::string_view name)
        : Node3D(name)
    {
    }

    [[nodiscard]] uint32_t layers() const { return _layers; }
    /// Only the low 20 bits are kept.
    void set_layers(uint32_t layers) { _layers = layers & ALL_LAYERS; }
    /// Layer numbers 1..20.
    [[nodiscard]] bool get_layer_mask_value(int layer) const;
    void set_layer_mask_value(int layer, bool value);

    [[nodiscard]] ShadowCasting cast_shadow() const { return _cast_shadow; }
    void set_cast_shadow(ShadowCasting mode) { _cast_shadow = mode; }

    [[nodiscard]] const std::shared_ptr<Material>& material_override() const { return _material_override; }
    void set_material_override(std::shared_ptr<Material> material)
    {
        _material_override = std::move(material);
    }
    [[nodiscard]] const std::shared_ptr<Material>& material_overlay() const { return _material_overlay; }
    void set_material_overlay(std::shared_ptr<Material> material) { _material_overlay = std::move(material); }

private:
    uint32_t _layers = 1;
    ShadowCasting _cast_shadow = ShadowCasting::ON;
    std::shared_ptr<Material> _material_override;
    std::shared_ptr<Material> _material_overlay;
};

/// Draws a shared Mesh.
///
/// The active material of surface i is the node's material override, else the node's override for that
/// surface, else the mesh's own surface material (possibly none). Surface overrides are per node: the mesh
/// and its other users are untouched. Setting a different mesh clears them.
class MeshInstance3D : public GeometryInstance3D
{
public:
    MeshInstance3D() = default;
    explicit MeshInstance3D(std::string_view name)
        : GeometryInstance3D(name)
    {
    }

    [[nodiscard]] const std::shared_ptr<Mesh>& mesh() const { return _mesh; }
    void set_mesh(std::shared_ptr<Mesh> mesh);

    /// The mesh's surface count (0 without a mesh).
    [[nodiscard]] int get_surface_override_material_count() const;
    /// The node's override of `surface`, or null.
    [[nodiscard]] std::shared_ptr<Material> get_surface_override_material(int surface) const;
    /// Sets (or with null clears) the override of `surface`; ignored with a warning outside the mesh's
    /// surfaces.
    void set_surface_override_material(int surface, std::shared_ptr<Material> material);
    /// The mesh's bounds in this node's own space (a zero box at the origin without a mesh).
    [[nodiscard]] AABB get_aabb() const;
    /// The material surface `surface` is drawn with (see the class comment); null for none.
    [[nodiscard]] std::shared_ptr<Material> get_active_material(int surface) const;

private:
    std::shared_ptr<Mesh> _mesh;
    std::vector<std::shared_ptr<Material>> _surface_overrides;
};

}  // namespace engine
