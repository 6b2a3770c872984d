// Render layers and the active-material rule of mesh instances.
#include "engine/scene/geometry_instance_3d.h"

#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"

namespace engine {

// Keeps render layers as one bit per layer number and finds the material a mesh surface is drawn
// with. Layers 1..20 sit in bits 0..19, so layer 3 is mask 4; other numbers read as false and are
// ignored on writing. The surface overrides are a list that grows on demand, so a surface beyond
// its end simply has no override and the lookup moves on to the mesh.
bool GeometryInstance3D::get_layer_mask_value(int layer) const
{
    return layer >= 1 && layer <= 20 && (_layers & (1u << (layer - 1))) != 0;
}

void GeometryInstance3D::set_layer_mask_value(int layer, bool value)
{
    if (layer < 1 || layer > 20)
    {
        return;
    }
    const uint32_t bit = 1u << (layer - 1);
    _layers = value ? (_layers | bit) : (_layers & ~bit);
}

void MeshInstance3D::set_mesh(std::shared_ptr<Mesh> mesh)
{
    // Setting the same mesh again keeps the overrides; they belong to surface numbers, which mean
    // something else in another mesh.
    if (mesh != _mesh)
    {
        _surface_overrides.clear();
    }
    _mesh = std::move(mesh);
}

int MeshInstance3D::get_surface_override_material_count() const
{
    return _mesh != nullptr ? _mesh->surface_count() : 0;
}

std::shared_ptr<Material> MeshInstance3D::get_surface_override_material(int surface) const
{
    if (surface < 0 || static_cast<size_t>(surface) >= _surface_overrides.size())
    {
        return nullptr;
    }
    return _surface_overrides[static_cast<size_t>(surface)];
}

void MeshInstance3D::set_surface_override_material(int surface, std::shared_ptr<Material> material)
{
    if (surface < 0 || surface >= get_surface_override_material_count())
    {
        log_warning("MeshInstance3D: Fläche " + std::to_string(surface) + " existiert nicht (\"" + name() +
                    "\")");
        return;
    }
    if (static_cast<size_t>(surface) >= _surface_overrides.size())
    {
        // Grows just far enough: a first override on surface 2 makes three entries, the first two
        // null.
        _surface_overrides.resize(static_cast<size_t>(surface) + 1);
    }
    _surface_overrides[static_cast<size_t>(surface)] = std::move(material);
}

AABB MeshInstance3D::get_aabb() const
{
    return _mesh != nullptr ? _mesh->get_aabb() : AABB{};
}

std::shared_ptr<Material> MeshInstance3D::get_active_material(int surface) const
{
    if (material_override() != nullptr)
    {
        return material_override();
    }
    if (std::shared_ptr<Material> own = get_surface_override_material(surface); own != nullptr)
    {
        return own;
    }
    return _mesh != nullptr ? _mesh->surface_get_material(surface) : nullptr;
}

}  // namespace engine
