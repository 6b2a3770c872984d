// VtmapTint: applying tints to built visuals and taking them off again.
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/world/vtmap_tint.h"

#include <functional>

namespace game {

namespace {

/// Visits `node` and its descendants depth first, each node before its children, children in order.
void each_mesh_instance(engine::Node* node, const std::function<void(engine::MeshInstance3D&)>& fn)
{
    if (node == nullptr)
    {
        return;
    }
    // A mesh instance without a mesh is skipped, though its children are still visited, so
    // callbacks may use mi.mesh() without a null test.
    if (auto* mi = dynamic_cast<engine::MeshInstance3D*>(node); mi != nullptr && mi->mesh() != nullptr)
    {
        fn(*mi);
    }
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        each_mesh_instance(node->get_child(i), fn);
    }
}

}  // namespace

void VtmapTint::anwenden(engine::Node* visual, const engine::Color& c)
{
    each_mesh_instance(visual, [&c](engine::MeshInstance3D& mi) {
        for (int s = 0; s < mi.mesh()->surface_count(); ++s)
        {
            // Holding the shared pointer keeps the source alive for `standard` even when the
            // override set below replaces it on this surface.
            const std::shared_ptr<engine::Material> drawn = mi.get_active_material(s);
            const auto* standard = dynamic_cast<const engine::StandardMaterial3D*>(drawn.get());
            if (standard == nullptr)
            {
                continue;
            }
            // The source may be shared with other objects, so the colour goes onto a copy. Red,
            // green and blue are overwritten rather than multiplied, so repeated tints don't
            // darken each other.
            std::shared_ptr<engine::StandardMaterial3D> copy = standard->duplicate();
            copy->albedo_color = engine::Color{c.r, c.g, c.b, standard->albedo_color.a};
            mi.set_surface_override_material(s, std::move(copy));
        }
    });
}

void VtmapTint::zuruecknehmen(engine::Node* visual)
{
    // No record of tinted surfaces is kept, so the walk clears each surface's override, tinted or
    // not.
    each_mesh_instance(visual, [](engine::MeshInstance3D& mi) {
        for (int s = 0; s < mi.mesh()->surface_count(); ++s)
        {
            mi.set_surface_override_material(s, nullptr);
        }
    });
}

}  // namespace game
