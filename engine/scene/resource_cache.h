// ResourceCache: models from the game package, loaded once per path per tree and instanced cheaply.
#pragma once

#include "engine/core/scene_tree.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {

class ModelScene;
class Node3D;
class UserPaths;

/// Per-tree cache of loaded models by package path ("assets/avatars/soldier/soldier_fingers.glb"); reach it
/// with `tree.extension<ResourceCache>()`. Paths are relative to the package folder of the tree's context
/// (or the folder set with set_package_dir) and never leave it: absolute paths and ".." parts are refused.
///
/// A model is read and converted on the first request for its path; later requests return the same
/// ModelScene, whose instances share meshes, materials, textures and clips. A path that fails to load is not
/// remembered, so a later request tries again.
class ResourceCache : public TreeExtension
{
public:
    explicit ResourceCache(SceneTree& tree);

    /// The model at `path`, or null with the warning "ResourceCache: Modell nicht ladbar: <path> (<reason>)".
    [[nodiscard]] std::shared_ptr<const ModelScene> load_model(std::string_view path);
    /// A fresh instance of the model at `path`, or null (warned as in load_model).
    [[nodiscard]] std::unique_ptr<Node3D> instantiate_model(std::string_view path);
    /// Whether anything loadable is at the package path: a registered scene or a regular file.
    [[nodiscard]] bool exists(std::string_view path) const;
    /// Whether `path` is cached.
    [[nodiscard]] bool is_cached(std::string_view path) const;
    void clear() { _models.clear(); }

    /// Overrides the package folder (tests); empty goes back to the context's.
    void set_package_dir(std::string dir) { _package_dir = std::move(dir); }

private:
    [[nodiscard]] std::string _resolve(std::string_view path) const;

    SceneTree& _tree;
    std::string _package_dir;
    std::unordered_map<std::string, std::shared_ptr<const ModelScene>> _models;
};

}  // namespace engine
