// PackPartsTool: walking the prefab scenes and writing the part list.
#include "tools/dump_pack_parts/pack_parts_tool.h"

#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/io/json.h"
#include "engine/render/mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"

#include <algorithm>

namespace tools {

namespace {

using engine::Array;
using engine::Dictionary;
using engine::Node;
using engine::Transform3D;
using engine::Variant;

// Gathers vertex positions of named weapon parts from glTF scenes and writes them as one JSON
// file. run picks the output path and hands the package folder to collect, which instances each
// readable "_base" scene of the category folders. walk then descends that scene, carrying the
// transform down and adding points to a dictionary it shares across the recursion, with keys from
// part_key. Scenes that cannot be read are left out without a message, so run reports failure only
// when the write fails.
bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// parent_xf is the product of the transforms above this node. Since parts is passed by reference
// through the recursion, meshes with the same key add to one list.
void walk(const Node* node, const Node* root, const Transform3D& parent_xf, std::string_view id,
          Dictionary& parts)
{
    const auto* n3 = dynamic_cast<const engine::Node3D*>(node);
    if (n3 != nullptr && !n3->is_visible())
    {
        // Returning before the child loop is what hides the whole subtree.
        return;
    }
    // A node without a 3D transform passes its parent's on unchanged, so its children still land
    // in the right place.
    const Transform3D xf = n3 != nullptr ? parent_xf * n3->transform() : parent_xf;
    if (const auto* mi = dynamic_cast<const engine::MeshInstance3D*>(node); mi != nullptr && mi->mesh())
    {
        std::string key;
        for (const Node* n = node; n != nullptr && n != root; n = n->parent())
        {
            // The length test comes first, so indexing at id.size() stays inside the name, and at
            // least one character must follow the underscore. The climb ends at the first name
            // with this prefix, even when part_key then returns "" for it.
            if (n->name().size() > id.size() + 1 && n->name().compare(0, id.size(), id) == 0 &&
                n->name()[id.size()] == '_')
            {
                key = PackPartsTool::part_key(id, n->name());
                break;
            }
        }
        if (!key.empty())
        {
            Variant& list = parts[Variant(key)];
            // On the first mesh of a key the entry holds no array yet and gets an empty one; later
            // meshes find it and append.
            if (list.get_if<Array>() == nullptr)
            {
                list = Variant(Array());
            }
            Array* points = list.get_if<Array>();
            const std::shared_ptr<engine::Mesh>& mesh = mi->mesh();
            for (int s = 0; s < mesh->surface_count(); ++s)
            {
                for (const engine::Vector3& v : mesh->surface_get_arrays(s).vertices)
                {
                    const engine::Vector3 p = xf.xform(v);
                    // Points are stored in vertex order without the surface's indices, so the
                    // result is a point cloud and not a list of triangles.
                    points->push_back(Variant(Array{Variant(p.x), Variant(p.y), Variant(p.z)}));
                }
            }
        }
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        walk(child.get(), root, xf, id, parts);
    }
}

}  // namespace

// Returns everything after the prefix, not just the matching word: id "ak" with node
// "ak_magazine_02" gives "magazine_02", while "ak_body" gives "".
std::string PackPartsTool::part_key(std::string_view weapon_id, std::string_view node_name)
{
    const std::string prefix = std::string(weapon_id) + "_";
    if (node_name.size() <= prefix.size() || node_name.substr(0, prefix.size()) != prefix)
    {
        return {};
    }
    const std::string_view rest = node_name.substr(prefix.size());
    for (const std::string_view word : PART_WORDS)
    {
        // Only the start of the rest is compared, so "bolt" does not match "pump_bolt", which
        // needs its own entry in the word list.
        if (rest.substr(0, word.size()) == word)
        {
            return std::string(rest);
        }
    }
    return {};
}

Dictionary PackPartsTool::collect(const std::string& package_dir)
{
    Dictionary out;
    for (const std::string_view category : CATEGORIES)
    {
        const std::string folder = package_dir + "/" + std::string(PREFAB_DIR) + "/" + std::string(category);
        const engine::ListResult listing = engine::list_dir(folder);
        for (const engine::DirEntry& entry : listing.entries)
        {
            const std::string& name = entry.name;
            const size_t dot = name.rfind('.');
            const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
            // 5 is the length of "_base". A file called just "_base.glb" would leave an empty id
            // and is skipped; "ak_base.glb" gives the id "ak".
            if (!ends_with(stem, "_base") || stem.size() <= 5)
            {
                continue;
            }
            const std::string id = stem.substr(0, stem.size() - 5);
            engine::GltfReadResult read = engine::load_gltf_file(folder + "/" + name);
            if (!read.ok)
            {
                continue;
            }
            const std::unique_ptr<engine::Node3D> scene =
                engine::ModelScene::from_document(read.document, stem)->instantiate();
            Dictionary parts;
            walk(scene.get(), scene.get(), Transform3D::IDENTITY, id, parts);
            // A weapon without matching parts still gets an entry with empty "parts" and counts in
            // the final report. Ids are the keys, so the same id in a later category replaces the
            // earlier one.
            out.set(Variant(id), Variant(Dictionary{{Variant("cat"), Variant(std::string(category))},
                                                    {Variant("parts"), Variant(std::move(parts))}}));
        }
    }
    return out;
}

PackPartsRun PackPartsTool::run(const engine::EngineContext& context)
{
    PackPartsRun run;
    const std::vector<std::string>& args = context.command_line.user_args();
    // An empty first argument is treated like a missing one and selects the default name.
    const std::string path =
        !args.empty() && !args.front().empty() ? args.front() : std::string(DEFAULT_OUTPUT);
    const Dictionary weapons = collect(context.paths.package_dir());
    const engine::IoResult written = engine::write_file_atomic(path, engine::to_json(Variant(weapons)));
    if (!written.ok)
    {
        run.exit_code = 1;
        run.err = "DUMP fehlgeschlagen: " + path + " nicht geschrieben (" + written.message + ")\n";
        return run;
    }
    run.out = "DUMP ok: " + std::to_string(weapons.size()) + " Waffen -> " + path + "\n";
    return run;
}

}  // namespace tools
