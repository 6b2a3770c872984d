// merge_static_meshes: a model's static pieces gathered into one mesh with one surface per material.
#include "engine/scene/mesh_merge.h"

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/animation_graph.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/skeleton_3d.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

namespace {

/// Whether a mesh node can go into the merged mesh (see merge_static_meshes).
bool mergeable(const MeshInstance3D& piece)
{
    const std::shared_ptr<Mesh>& mesh = piece.mesh();
    if (!piece.children().empty() || !piece.is_visible() || piece.material_overlay() != nullptr ||
        mesh == nullptr || mesh->surface_count() == 0 || mesh->blend_shape_count() > 0)
    {
        return false;
    }
    for (int s = 0; s < mesh->surface_count(); ++s)
    {
        const SurfaceArrays& arrays = mesh->surface_get_arrays(s);
        if (mesh->surface_get_primitive_type(s) != PrimitiveType::TRIANGLES || !arrays.bones.empty() ||
            !arrays.weights.empty())
        {
            return false;
        }
        const std::shared_ptr<Material> material = piece.get_active_material(s);
        const auto* standard = dynamic_cast<const StandardMaterial3D*>(material.get());
        if (material != nullptr &&
            (standard == nullptr || standard->billboard_mode != StandardMaterial3D::BillboardMode::DISABLED))
        {
            return false;
        }
    }
    return true;
}

/// Collects the mergeable pieces below `node` with their transforms into the root's space; notes a clip
/// player or animation graph anywhere in the model.
void collect(Node& node, const Transform3D& to_root,
             std::vector<std::pair<MeshInstance3D*, Transform3D>>& out, bool& animated)
{
    for (const std::unique_ptr<Node>& child : node.children())
    {
        if (dynamic_cast<ClipPlayer*>(child.get()) != nullptr ||
            dynamic_cast<AnimationGraph*>(child.get()) != nullptr)
        {
            animated = true;
            continue;
        }
        auto* child_3d = dynamic_cast<Node3D*>(child.get());
        if (child_3d == nullptr || !child_3d->is_visible() || child_3d->is_top_level() ||
            dynamic_cast<Skeleton3D*>(child.get()) != nullptr ||
            dynamic_cast<BoneAttachment3D*>(child.get()) != nullptr)
        {
            // A plain node breaks the chain of transforms, and a top-level one leaves it; skinned and
            // bone-driven parts move on their own; a hidden branch may be shown again on its own.
            if (child_3d == nullptr)
            {
                bool ignored = false;
                std::vector<std::pair<MeshInstance3D*, Transform3D>> none;
                collect(*child, Transform3D{}, none, ignored);
                animated = animated || ignored;
            }
            continue;
        }
        const Transform3D xf = to_root * child_3d->transform();
        if (auto* piece = dynamic_cast<MeshInstance3D*>(child_3d); piece != nullptr && mergeable(*piece))
        {
            out.emplace_back(piece, xf);
            continue;
        }
        collect(*child_3d, xf, out, animated);
    }
}

}  // namespace

int merge_static_meshes(Node3D& root)
{
    std::vector<std::pair<MeshInstance3D*, Transform3D>> pieces;
    bool animated = false;
    collect(root, Transform3D{}, pieces, animated);
    if (animated || pieces.size() < 2)
    {
        return 0;
    }
    // One merged mesh per set of render layers and shadow casting; in it one surface per material, in the
    // order the materials are first met.
    struct Merged
    {
        std::vector<std::shared_ptr<Material>> materials;
        std::vector<SurfaceArrays> arrays;
    };
    std::map<std::pair<uint32_t, int>, Merged> merged;
    std::vector<std::pair<uint32_t, int>> order;
    for (const auto& [piece, xf] : pieces)
    {
        const std::pair<uint32_t, int> key{piece->layers(), static_cast<int>(piece->cast_shadow())};
        auto [it, added] = merged.try_emplace(key);
        if (added)
        {
            order.push_back(key);
        }
        Merged& m = it->second;
        const std::shared_ptr<Mesh>& mesh = piece->mesh();
        for (int s = 0; s < mesh->surface_count(); ++s)
        {
            std::shared_ptr<Material> material = piece->get_active_material(s);
            size_t slot = 0;
            while (slot < m.materials.size() && m.materials[slot] != material)
            {
                ++slot;
            }
            if (slot == m.materials.size())
            {
                m.materials.push_back(std::move(material));
                m.arrays.emplace_back();
            }
            append_surface(m.arrays[slot], mesh->surface_get_arrays(s), xf);
        }
    }
    for (const auto& [piece, xf] : pieces)
    {
        (void)piece->parent()->remove_child(piece);
    }
    int index = 0;
    for (const std::pair<uint32_t, int>& key : order)
    {
        Merged& m = merged[key];
        auto mesh = std::make_shared<Mesh>();
        for (size_t slot = 0; slot < m.arrays.size(); ++slot)
        {
            const std::string name = m.materials[slot] != nullptr ? m.materials[slot]->resource_name() : "";
            (void)mesh->add_surface(PrimitiveType::TRIANGLES, std::move(m.arrays[slot]), m.materials[slot],
                                    name);
        }
        ++index;
        auto* node = root.create_child<MeshInstance3D>(index == 1 ? "MergedMesh"
                                                                  : "MergedMesh" + std::to_string(index));
        node->set_mesh(std::move(mesh));
        node->set_layers(key.first);
        node->set_cast_shadow(static_cast<GeometryInstance3D::ShadowCasting>(key.second));
    }
    return static_cast<int>(pieces.size());
}

}  // namespace engine
