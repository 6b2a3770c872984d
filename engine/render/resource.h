// Resource: base of the shared drawing objects (meshes, materials, textures, environments).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

/// A shared object held by `std::shared_ptr`; its identity is the object itself.
///
/// Meshes, materials, textures and environments are shared between the nodes that use them: a lookup
/// returns the very object, and two holders of the same pointer see each other's changes. A copy is always
/// explicit (`duplicate()` of the concrete class) and gets a new `rid()`.
///
/// `rid()` is a process-wide number that is never reused, so a render device can key its records by it.
/// `version()` grows on every change a device must pick up (a new surface, a changed parameter).
class Resource
{
public:
    Resource();
    Resource(const Resource& other);
    Resource& operator=(const Resource& other);
    virtual ~Resource() = default;

    [[nodiscard]] uint64_t rid() const { return _rid; }
    [[nodiscard]] uint64_t version() const { return _version; }

    /// The package path it was loaded from, or "" for one made in code.
    [[nodiscard]] const std::string& resource_path() const { return _path; }
    void set_resource_path(std::string_view path) { _path = path; }
    /// A free-form name (a glTF material's name, for instance).
    [[nodiscard]] const std::string& resource_name() const { return _name; }
    void set_resource_name(std::string_view name) { _name = name; }

protected:
    /// Records a change that a device must pick up.
    void _changed() { ++_version; }

private:
    uint64_t _rid;
    uint64_t _version = 1;
    std::string _path;
    std::string _name;
};

}  // namespace engine
