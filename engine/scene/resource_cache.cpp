// ResourceCache: package path resolution, model loading and the per-path cache.
#include "engine/scene/resource_cache.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/user_paths.h"
#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"

namespace engine {

// Turns package paths into shared models that are read from disk on first use and then served from
// a map. Paths are normalised first and the result is the cache key, so spellings that normalise
// alike share one entry. load_model does the reading and instantiate_model builds on it, while
// exists and is_cached answer without loading a model.
ResourceCache::ResourceCache(SceneTree& tree)
    : _tree(tree)
{
}

std::string ResourceCache::_resolve(std::string_view path) const
{
    // A folder set by hand wins over the context's; a tree without a context falls back to
    // "package".
    const std::string root =
        !_package_dir.empty()
            ? _package_dir
            : (_tree.context() != nullptr ? _tree.context()->paths.package_dir() : "package");
    const UserPaths paths("", root);
    // A refused path becomes an empty string, which exists treats as not found.
    return paths.package_path(path).value_or(std::string());
}

std::shared_ptr<const ModelScene> ResourceCache::load_model(std::string_view path)
{
    const std::optional<std::string> key = UserPaths::normalize_relative(path);
    if (!key)
    {
        log_warning("ResourceCache: Modell nicht ladbar: " + std::string(path) + " (ungültiger Pfad)");
        return nullptr;
    }
    if (const auto it = _models.find(*key); it != _models.end())
    {
        return it->second;
    }
    const std::string file = _resolve(*key);
    GltfReadResult read = load_gltf_file(file);
    if (!read.ok)
    {
        log_warning("ResourceCache: Modell nicht ladbar: " + *key + " (" + read.message + ")");
        return nullptr;
    }
    // The instances' root is named after the file, without folder and extension.
    std::string name = *key;
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
    {
        name = name.substr(slash + 1);
    }
    // Cuts at the last dot only, so "b.tar.glb" gives "b.tar"; a name that merely starts with a
    // dot, such as ".glb", stays whole.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
    {
        name = name.substr(0, dot);
    }
    std::shared_ptr<const ModelScene> model = ModelScene::from_document(read.document, name);
    _models.emplace(*key, model);
    return model;
}

std::unique_ptr<Node3D> ResourceCache::instantiate_model(std::string_view path)
{
    std::shared_ptr<const ModelScene> model = load_model(path);
    return model != nullptr ? model->instantiate() : nullptr;
}

bool ResourceCache::exists(std::string_view path) const
{
    const std::optional<std::string> key = UserPaths::normalize_relative(path);
    if (!key || key->empty())
    {
        return false;
    }
    // Asked before the disk, so a registered scene counts even when no file lies at that path.
    if (_tree.scene_registry().has_scene(*key))
    {
        return true;
    }
    const std::string file = _resolve(*key);
    return !file.empty() && file_exists(file);
}

bool ResourceCache::is_cached(std::string_view path) const
{
    const std::optional<std::string> key = UserPaths::normalize_relative(path);
    return key && _models.contains(*key);
}

}  // namespace engine
