// WeaponRegistry: the one place where weapon ids become weapon definitions.
#pragma once

#include "game/catalog/weapon_def.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class SceneTree;
}

namespace game {

/// Process-wide registry of the weapon definitions in the package folder `assets/weapons/defs`, one file
/// `<id>.json` per weapon id. Static operations only.
///
/// States: not scanned (at start and after `reset`) and scanned. The first `get_def`, `has_def`, `ids` or
/// `all`, or an explicit `reload`, scans the folder: every definition file in sorted file-name order is
/// parsed and registered under its id, a later file of the same id replacing an earlier one with a warning.
/// The mark is set before the files are read, so a lookup made during the scan starts no second scan and an
/// empty folder is not scanned again until `reload`.
///
/// Callers rely on: the same record object for an id on every call until a rescan; none (never a failure)
/// for an unknown id, with one warning per id until the next scan; `ids()` and `all()` in the same order.
/// Problems of a definition are logged and never keep it out. Main thread only; no lock.
class WeaponRegistry
{
public:
    using DefPtr = std::shared_ptr<const WeaponDef>;

    static constexpr std::string_view DEFS_DIR = "assets/weapons/defs";  ///< package folder
    static constexpr std::string_view DEFS_EXT = ".json";                ///< definition file extension
    /// Suffix that an exported build appends to converted resources in a plain listing of a folder.
    static constexpr std::string_view REMAP_EXT = ".remap";

    /// Scans the folder again from scratch: clears the definitions, the warned ids and the file cache.
    static void reload();
    /// Scans again (as reload), then loads the model of every definition with a `model_path` into the tree's
    /// resource cache, reusing a copy that is already cached. A model that cannot be loaded is warned about
    /// by the cache and skipped. Returns how many definitions have their model cached afterwards.
    static int warm(engine::SceneTree& tree);
    /// Back to "not scanned" with everything cleared; the next lookup scans (tests, package switches).
    static void reset();

    /// The definition of an id, or null. An id that the scan did not register is tried once at its
    /// convention path, but only when it is a plain id of [a-z0-9_]+: ids come from loadout files and
    /// downloaded maps, and must never steer a path.
    [[nodiscard]] static DefPtr get_def(std::string_view id);
    /// Whether the id is registered; never tries the convention path.
    [[nodiscard]] static bool has_def(std::string_view id);
    /// Registered ids in code-point order ("ar1", "ar10", "ar2").
    [[nodiscard]] static std::vector<std::string> ids();
    /// Registered definitions in the order of `ids()`, each once.
    [[nodiscard]] static std::vector<DefPtr> all();

    /// The convention path of an id: "assets/weapons/defs/<id>.json".
    [[nodiscard]] static std::string def_path(std::string_view id);
    /// Loads one definition file (a package path) through the file cache, so a second load of the same
    /// path gives the same record. Null, with a warning, for a missing, unloadable or foreign file. Fills
    /// an empty id from the file name and logs every problem of the record.
    [[nodiscard]] static DefPtr parse_def_file(const std::string& path);
    /// The sorted definition paths the folder holds now.
    [[nodiscard]] static std::vector<std::string> def_files();
    /// The folder's entries as the package lists them, subfolders with a trailing "/". A folder that
    /// cannot be opened warns and gives nothing.
    [[nodiscard]] static std::vector<std::string> dir_entries();
    /// Folder entries to sorted definition paths: each entry through `def_entry`, empty and repeated names
    /// dropped, joined to DEFS_DIR, sorted by code points. Pure.
    [[nodiscard]] static std::vector<std::string> def_files_from(const std::vector<std::string>& entries);
    /// The definition file name an entry stands for, or "": white space trimmed, a REMAP_EXT suffix cut,
    /// then hidden names (leading ".") and names without DEFS_EXT give "".
    [[nodiscard]] static std::string def_entry(std::string_view entry);

    /// Whether an id may be looked up at its convention path: one or more of [a-z0-9_].
    [[nodiscard]] static bool is_plain_id(std::string_view id);

private:
    static void _ensure_scanned();
    static void _register(const std::string& path);
};

}  // namespace game
