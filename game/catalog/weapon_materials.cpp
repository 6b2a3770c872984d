// WeaponMaterials: the material table, the texture cache and the palette fix.
#include "game/catalog/weapon_materials.h"

#include "engine/core/log.h"
#include "engine/io/image.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/catalog/game_package.h"

#include <string>
#include <unordered_map>

namespace game {

namespace {

using engine::Color;
using engine::StandardMaterial3D;

// Makes the materials of weapon models by surface name and hands out shared copies from a
// process-wide cache. A request to by_name goes through mapped_name, then the material cache, and
// on a miss builds the look, fetching its textures through a second cache. apply_palette uses the
// same naming rule to find the surfaces in a node tree that still need the palette. Because the
// materials are shared, a change made to one shows on every model that holds it.
struct Caches
{
    std::unordered_map<std::string, std::shared_ptr<StandardMaterial3D>> materials;
    /// A texture that failed to load stays null here, so it is warned about once.
    std::unordered_map<std::string, std::shared_ptr<engine::Texture2D>> textures;
};

Caches& caches()
{
    static Caches c;
    return c;
}

std::string mapped_name(std::string_view name)
{
    // Applied before the cache lookup, so "Metal", "" and "Color" meet in one entry. These have to
    // be the same names that kind_of calls palette, or apply_palette and by_name would disagree
    // about a surface.
    return name == "Metal" || name.empty() ? std::string("Color") : std::string(name);
}

}  // namespace

int WeaponMaterials::kind_of(std::string_view name)
{
    return name == "Color" || name == "Metal" || name.empty() ? KIND_PALETTE : KIND_OTHER;
}

std::shared_ptr<engine::Texture2D> WeaponMaterials::_texture(std::string_view package_path)
{
    Caches& c = caches();
    const std::string key(package_path);
    // The test is whether an entry exists, not whether its pointer is set: a stored null is
    // returned as the answer, without another read or warning.
    if (const auto it = c.textures.find(key); it != c.textures.end())
    {
        return it->second;
    }
    std::shared_ptr<engine::Texture2D> texture;
    const std::optional<std::string> file = game_package_file(package_path);
    // A path the package does not have and an image that cannot be read both leave the pointer
    // null and end in the same warning.
    if (file)
    {
        engine::ImageLoadResult loaded = engine::load_image(*file);
        if (loaded.ok)
        {
            texture = engine::Texture2D::create_from_image(loaded.image, true);
            texture->set_resource_name(key);
        }
    }
    if (!texture)
    {
        engine::log_warning("WeaponMaterials: Textur fehlt: " + key);
    }
    c.textures.emplace(key, texture);
    return texture;
}

std::shared_ptr<StandardMaterial3D> WeaponMaterials::palette()
{
    return by_name("Color");
}

std::shared_ptr<StandardMaterial3D> WeaponMaterials::by_name(std::string_view name)
{
    Caches& c = caches();
    const std::string key = mapped_name(name);
    if (const auto it = c.materials.find(key); it != c.materials.end())
    {
        return it->second;
    }
    auto m = std::make_shared<StandardMaterial3D>();
    m->set_resource_name(key);
    m->cull_mode = StandardMaterial3D::CullMode::BACK;
    // Common start values; a branch below overrides them where its look differs, as "Sight_Glass"
    // does with 0.33.
    m->roughness = 0.5;
    if (key == "Emissive")
    {
        m->albedo_texture = _texture(PALETTE_TEXTURE);
        m->emission_enabled = true;
        m->emission = Color{1.0, 1.0, 1.0, 1.0};
        m->emission_operator = StandardMaterial3D::EmissionOperator::MULTIPLY;
        // The second request for the same path is answered from the cache, so both slots share one
        // texture object, and a missing file is still warned about once.
        m->emission_texture = _texture(PALETTE_TEXTURE);
        m->emission_energy_multiplier = 2.0;
    }
    else if (key == "Glass")
    {
        m->albedo_texture = _texture(PALETTE_TEXTURE);
        m->albedo_color = Color{1.0, 1.0, 1.0, 0.5};
        m->transparency = StandardMaterial3D::Transparency::ALPHA;
    }
    else if (key == "Sight_Glass")
    {
        m->albedo_color = Color{0.62, 0.23, 0.9, 1.0};
        m->metallic = 0.96;
        m->roughness = 0.33;
    }
    else if (key == "Sight_Projection")
    {
        m->albedo_color = Color{0.9, 0.9, 0.9, 1.0};
    }
    else if (key == "Sight_Crosshair_Small" || key == "Sight_Crosshair_Big")
    {
        m->albedo_texture =
            _texture(key == "Sight_Crosshair_Small" ? SMALL_RETICLE_TEXTURE : BIG_RETICLE_TEXTURE);
        m->albedo_color = Color{0.2, 0.9, 0.0, 1.0};
        m->transparency = StandardMaterial3D::Transparency::ALPHA;
        m->emission_enabled = true;
        m->emission = Color{0.21, 1.0, 0.0, 1.0};
        m->emission_energy_multiplier = 2.0;
    }
    else if (key == "Laser")
    {
        m->albedo_texture = _texture(LASER_TEXTURE);
        m->transparency = StandardMaterial3D::Transparency::ALPHA;
        m->shading_mode = StandardMaterial3D::ShadingMode::UNSHADED;
        m->emission_enabled = true;
        m->emission = Color{1.0, 1.0, 1.0, 1.0};
        m->emission_operator = StandardMaterial3D::EmissionOperator::MULTIPLY;
        m->emission_texture = _texture(LASER_TEXTURE);
    }
    else
    {
        // "Color" and every name without a look of its own.
        m->albedo_texture = _texture(PALETTE_TEXTURE);
    }
    c.materials.emplace(key, m);
    return m;
}

void WeaponMaterials::apply_palette(engine::Node* node)
{
    if (node == nullptr)
    {
        return;
    }
    if (auto* mi = dynamic_cast<engine::MeshInstance3D*>(node); mi != nullptr && mi->mesh())
    {
        const std::shared_ptr<engine::Mesh>& mesh = mi->mesh();
        for (int s = 0; s < mesh->surface_count(); ++s)
        {
            const std::shared_ptr<engine::Material>& own = mesh->surface_get_material(s);
            // A surface without a material is given the empty name, which is of palette kind, so
            // it goes on to the texture test below.
            const std::string name = own ? own->resource_name() : std::string();
            if (kind_of(name) != KIND_PALETTE)
            {
                continue;
            }
            const auto* standard = dynamic_cast<const StandardMaterial3D*>(own.get());
            // The cast gives null for a missing material as well as for one of another class, and
            // both take the palette. A standard material that brings its own albedo texture is
            // kept.
            if (standard == nullptr || !standard->albedo_texture)
            {
                // The override sits on the node, so the mesh, which other nodes may share, is not
                // changed. The decision reads the mesh's own material, so a second run picks the
                // same surfaces and replaces an override set on them in between.
                mi->set_surface_override_material(s, palette());
            }
        }
    }
    // Runs for nodes without a mesh too, so meshes below plain grouping nodes are reached.
    for (const std::unique_ptr<engine::Node>& child : node->children())
    {
        apply_palette(child.get());
    }
}

void WeaponMaterials::reset()
{
    // Both caches go together: kept textures would hold on to the nulls of files that were missing
    // before. Models already built keep their old materials through their own pointers, while the
    // next by_name makes new objects.
    caches().materials.clear();
    caches().textures.clear();
}

}  // namespace game
