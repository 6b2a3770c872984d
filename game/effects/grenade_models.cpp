// GrenadeModels: catalog lookups, model and material caches.
#include "game/effects/grenade_models.h"

#include "engine/core/variant.h"
#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/io/image.h"
#include "engine/io/json.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/game_package.h"

#include <unordered_map>

namespace game {

namespace {

// Turns catalog entries into scene nodes and reads each model file and the material record at most
// once until reset() clears the caches. body() and pin() look the id up with find(); make_model()
// then takes the parsed model from model_file(), instantiates it and puts the shared material on
// its whole subtree. The loaders share one Caches object, which remembers failures as well as
// results. When no model can be made, body() falls back to a sphere and pin() returns null.
struct Caches
{
    std::unordered_map<std::string, std::shared_ptr<const engine::ModelScene>> models;  ///< null = missing
    std::shared_ptr<engine::Material> material;
    // Kept apart from `material` because null is also a valid result: the flag tells a failed load
    // from one that was not tried yet.
    bool material_looked_up = false;
    std::shared_ptr<engine::Mesh> fallback;
    // Counts cache misses in model_file(), whether or not the file exists; loading the material
    // does not count.
    int lookups = 0;
};

Caches& caches()
{
    static Caches c;
    return c;
}

// The bare name is the cache key, and directory and extension are added only for the package path:
// "bomb" is stored as "bomb" and read from MODEL_DIR plus "bomb.glb".
std::shared_ptr<const engine::ModelScene> model_file(std::string_view file_name)
{
    // Returns ahead of the cache, so an entry without a pin model neither raises the counter nor
    // leaves a key behind.
    if (file_name.empty())
    {
        return nullptr;
    }
    Caches& c = caches();
    const std::string key(file_name);
    // A hit may hold null from an earlier failure, so the test is on the iterator and not on the
    // pointer.
    if (const auto it = c.models.find(key); it != c.models.end())
    {
        return it->second;
    }
    ++c.lookups;
    std::shared_ptr<const engine::ModelScene> model;
    const std::string package_path = std::string(GrenadeModels::MODEL_DIR) + key + ".glb";
    if (const std::optional<std::string> file = game_package_file(package_path);
        file && game_package_has(package_path))
    {
        engine::GltfReadResult read = engine::load_gltf_file(*file);
        if (read.ok)
        {
            model = engine::ModelScene::from_document(read.document, key);
        }
    }
    // Stored even when null, so a missing or unreadable file costs one try.
    c.models.emplace(key, model);
    return model;
}

// A missing file, a failed read, a parse error or a root that is not a dictionary gives null, and
// make_model() then leaves the model's own materials in place.
std::shared_ptr<engine::Material> load_material()
{
    const std::string package_path = std::string(GrenadeModels::MATERIAL_PATH) + ".json";
    const std::optional<std::string> file = game_package_file(package_path);
    if (!file || !game_package_has(package_path))
    {
        return nullptr;
    }
    const engine::ReadResult read = engine::read_file(*file);
    if (!read.ok)
    {
        return nullptr;
    }
    const engine::JsonParseResult parsed = engine::parse_json(read.data);
    if (!parsed.ok || parsed.value.type() != engine::Variant::Type::DICTIONARY)
    {
        return nullptr;
    }
    const engine::Dictionary record = parsed.value.as_dictionary();
    auto material = std::make_shared<engine::StandardMaterial3D>();
    const engine::Array colour = record.get("albedo_color").as_array();
    // Only exactly four components are taken; an array of three leaves the material's default
    // colour.
    if (colour.size() == 4)
    {
        material->albedo_color = engine::Color{colour.get(0).as_float(1.0), colour.get(1).as_float(1.0),
                                               colour.get(2).as_float(1.0), colour.get(3).as_float(1.0)};
    }
    material->metallic = record.get("metallic").as_float(0.0);
    material->roughness = record.get("roughness").as_float(1.0);
    const std::string texture_path = record.get("albedo_texture").as_string();
    // From here on a failure costs only the texture: the material is still returned with its other
    // values.
    if (!texture_path.empty())
    {
        if (const std::optional<std::string> tex_file = game_package_file(texture_path);
            tex_file && game_package_has(texture_path))
        {
            const engine::ImageLoadResult image = engine::load_image(*tex_file);
            if (image.ok)
            {
                material->albedo_texture = engine::Texture2D::create_from_image(image.image, true);
            }
        }
    }
    return material;
}

// Goes down the whole subtree, so meshes nested below plain nodes are reached too. The node must
// not be null.
void apply_material(engine::Node* node, const std::shared_ptr<engine::Material>& material)
{
    if (auto* mesh = dynamic_cast<engine::MeshInstance3D*>(node))
    {
        mesh->set_material_override(material);
        mesh->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    }
    const int count = node->get_child_count();
    for (int i = 0; i < count; ++i)
    {
        apply_material(node->get_child(i), material);
    }
}

/// A fresh instance of a model file with the shared material, or null.
std::unique_ptr<engine::Node3D> make_model(std::string_view file_name, std::string_view node_name)
{
    const std::shared_ptr<const engine::ModelScene> model = model_file(file_name);
    if (!model)
    {
        return nullptr;
    }
    std::unique_ptr<engine::Node3D> instance = model->instantiate();
    if (!instance)
    {
        return nullptr;
    }
    if (const std::shared_ptr<engine::Material> material = GrenadeModels::shared_material())
    {
        apply_material(instance.get(), material);
    }
    // Gives the root a fixed name whatever the file calls it, so it can be found without knowing
    // which model was loaded.
    instance->set_name(node_name);
    return instance;
}

}  // namespace

// The match is exact, and the pointer leads into the constant TABLE, so it stays valid for the
// whole run.
const GrenadeModels::Entry* GrenadeModels::find(std::string_view grenade_id)
{
    for (const Entry& entry : TABLE)
    {
        if (entry.id == grenade_id)
        {
            return &entry;
        }
    }
    return nullptr;
}

std::string GrenadeModels::kind_of(std::string_view grenade_id)
{
    const Entry* entry = find(grenade_id);
    return entry != nullptr ? std::string(entry->kind) : std::string();
}

std::string GrenadeModels::label_of(std::string_view grenade_id)
{
    const Entry* entry = find(grenade_id);
    return std::string(entry != nullptr ? entry->label : grenade_id);
}

engine::Vector3 GrenadeModels::pin_offset(std::string_view grenade_id)
{
    const Entry* entry = find(grenade_id);
    return entry != nullptr ? entry->pin_at : engine::Vector3{};
}

// False for an unknown id and also for a known one with an empty pin name, such as "bomb".
bool GrenadeModels::has_pin(std::string_view grenade_id)
{
    const Entry* entry = find(grenade_id);
    return entry != nullptr && !entry->pin.empty();
}

std::unique_ptr<engine::Node3D> GrenadeModels::body(std::string_view grenade_id)
{
    if (const Entry* entry = find(grenade_id))
    {
        if (std::unique_ptr<engine::Node3D> model = make_model(entry->body, "Body"))
        {
            return model;
        }
    }
    // Reached for an unknown id as well as for a known one whose model could not be made.
    Caches& c = caches();
    if (!c.fallback)
    {
        c.fallback = std::make_shared<engine::SphereMesh>(FALLBACK_RADIUS_M, 2.0 * FALLBACK_RADIUS_M, 16, 8);
    }
    auto sphere = std::make_unique<engine::MeshInstance3D>("Body");
    sphere->set_mesh(c.fallback);
    return sphere;
}

std::unique_ptr<engine::Node3D> GrenadeModels::pin(std::string_view grenade_id)
{
    const Entry* entry = find(grenade_id);
    if (entry == nullptr || entry->pin.empty())
    {
        return nullptr;
    }
    return make_model(entry->pin, "Pin");
}

std::shared_ptr<engine::Material> GrenadeModels::shared_material()
{
    Caches& c = caches();
    if (!c.material_looked_up)
    {
        // Set before the load, so a failed load is not repeated and later calls return the null.
        c.material_looked_up = true;
        c.material = load_material();
    }
    return c.material;
}

void GrenadeModels::reset()
{
    // Also drops the fallback mesh and sets the lookup counter back to 0.
    caches() = Caches{};
}

int GrenadeModels::lookups()
{
    return caches().lookups;
}

}  // namespace game
