// WeaponRegistry: folder listing, scanning, parsing of definition files and lookups.
#include "game/catalog/weapon_registry.h"

#include "engine/core/scene_tree.h"
#include "engine/scene/resource_cache.h"

#include "engine/core/log.h"
#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "game/catalog/game_package.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace game {

namespace {

// Finds the weapon definition files of the game package, parses them and hands out shared
// read-only records by id. A scan runs from reload through def_files and _register to
// parse_def_file and ends in one process-wide state; get_def, has_def, ids and all start it on
// first use. get_def can also load a single file by its conventional path when the scan did not
// list it. Faulty files are logged and skipped, while records with mere problems are logged and
// still registered.
constexpr std::string_view DEF_TYPE = "WeaponDef";

struct RegistryState
{
    // Keyed by the record's own id, which can differ from the file name. The transparent
    // comparison allows lookups by string_view without building a string.
    std::map<std::string, std::shared_ptr<const WeaponDef>, std::less<>> defs;
    bool scanned = false;
    // Ids already reported as unknown, so that repeated lookups do not fill the log; a reload
    // clears it and the warning can come once more.
    std::set<std::string, std::less<>> warned_missing;
    /// Loaded files by package path: a second load of a path gives the same record object.
    std::unordered_map<std::string, std::shared_ptr<const WeaponDef>> file_cache;
};

RegistryState& state()
{
    static RegistryState s;
    return s;
}

/// The file name without folder and without its last extension.
std::string file_id_of(std::string_view path)
{
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

void WeaponRegistry::reset()
{
    RegistryState& s = state();
    s.defs.clear();
    s.warned_missing.clear();
    s.file_cache.clear();
    // Unlike reload, this reads nothing; the cleared flag makes the next lookup scan again.
    s.scanned = false;
}

std::string WeaponRegistry::def_path(std::string_view id)
{
    // Joins the parts without checking the id: "ar1" gives "assets/weapons/defs/ar1.json". get_def
    // therefore asks is_plain_id before it loads from such a path.
    return std::string(DEFS_DIR) + "/" + std::string(id) + std::string(DEFS_EXT);
}

bool WeaponRegistry::is_plain_id(std::string_view id)
{
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        // Slashes and dots are refused, so a plain id stays a single file name inside the
        // definitions folder. "ar_10" passes; "AR10" and "../ar1" do not.
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string WeaponRegistry::def_entry(std::string_view entry)
{
    std::string_view name = engine::strip_edges(entry);
    // The remap ending has to come off first, since the definition ending is looked for at the
    // very end of the name.
    if (name.ends_with(REMAP_EXT))
    {
        name.remove_suffix(REMAP_EXT.size());
    }
    // Hidden files and other file types give the empty string. So does a folder, even one called
    // "x.json": dir_entries lists it as "x.json/", which no longer ends in the extension.
    if (name.starts_with('.') || !name.ends_with(DEFS_EXT))
    {
        return "";
    }
    return std::string(name);
}

std::vector<std::string> WeaponRegistry::def_files_from(const std::vector<std::string>& entries)
{
    std::set<std::string, std::less<>> seen;
    std::vector<std::string> paths;
    for (const std::string& entry : entries)
    {
        std::string name = def_entry(entry);
        // A definition listed both plainly and with the remap ending yields the same name twice.
        // Without this check its path would be registered twice and reported as a duplicate id.
        if (name.empty() || seen.contains(name))
        {
            continue;
        }
        seen.insert(name);
        paths.push_back(std::string(DEFS_DIR) + "/" + name);
    }
    // Plain byte order of UTF-8 is code-point order: "ar10" sorts between "ar1" and "ar2".
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> WeaponRegistry::dir_entries()
{
    std::vector<std::string> entries;
    const std::optional<std::string> folder = game_package_file(DEFS_DIR);
    const engine::ListResult listing = folder ? engine::list_dir(*folder) : engine::ListResult{};
    if (!listing.ok)
    {
        engine::log_warning(engine::vformat("WeaponRegistry: Def-Ordner fehlt: %s", DEFS_DIR));
        return entries;
    }
    for (const engine::DirEntry& e : listing.entries)
    {
        entries.push_back(e.is_dir ? e.name + "/" : e.name);
    }
    return entries;
}

std::vector<std::string> WeaponRegistry::def_files()
{
    return def_files_from(dir_entries());
}

WeaponRegistry::DefPtr WeaponRegistry::parse_def_file(const std::string& path)
{
    // Tested before the cache, so a file that has left the package is refused even if its record
    // is still cached. The dereferenced path further down also relies on this check.
    if (path.empty() || !game_package_has(path))
    {
        engine::log_warning(engine::vformat("WeaponRegistry: Def-Datei existiert nicht: %s", path));
        return nullptr;
    }
    RegistryState& s = state();
    std::shared_ptr<const WeaponDef> record;
    if (auto cached = s.file_cache.find(path); cached != s.file_cache.end())
    {
        record = cached->second;
    }
    else
    {
        const engine::ReadResult read = engine::read_file(*game_package_file(path));
        const engine::JsonParseResult parsed =
            read.ok ? engine::parse_json(read.data) : engine::JsonParseResult{};
        if (!parsed.ok)
        {
            engine::log_warning(engine::vformat("WeaponRegistry: Def-Datei nicht ladbar: %s", path));
            return nullptr;
        }
        const engine::Dictionary* data = parsed.value.get_if<engine::Dictionary>();
        // A file without a "type" key counts as a weapon definition; one that names another type
        // is refused. If the JSON is not an object at all, the text holds the name of its value
        // type and serves the warning alone.
        std::string type = data != nullptr ? data->get("type", std::string(DEF_TYPE)).as_string("?")
                                           : std::string(engine::Variant::type_name(parsed.value.type()));
        if (data == nullptr || type != DEF_TYPE)
        {
            engine::log_warning(engine::vformat(
                "WeaponRegistry: %s ist keine WeaponDef (Typ %s) — übersprungen", path, type));
            return nullptr;
        }
        std::vector<std::string> wrong_keys;
        auto def = std::make_shared<WeaponDef>(WeaponDef::from_dictionary(*data, wrong_keys));
        // Set while the record can still be changed; from the cache on it is shared as const.
        def->load_path = path;
        for (const std::string& key : wrong_keys)
        {
            engine::log_warning(engine::vformat(
                "WeaponRegistry: %s: Schlüssel '%s' hat den falschen Typ — Standardwert bleibt", path, key));
        }
        const std::string file_id = file_id_of(path);
        if (def->id.empty())
        {
            // Filled in before the record is cached, so it can be registered under a usable key:
            // "assets/weapons/defs/ar1.json" without an id becomes "ar1".
            def->id = file_id;
            engine::log_warning(engine::vformat(
                "WeaponRegistry: %s ohne id — id aus dem Dateinamen ergänzt ('%s')", path, file_id));
        }
        else if (def->id != file_id)
        {
            // A mismatch is only reported. A file ar1.json with the id "ar2" keeps that id and is
            // registered as "ar2".
            engine::log_warning(engine::vformat(
                "WeaponRegistry: %s hat id '%s' ≠ Dateiname '%s' (Konvention: id = Dateiname)", path, def->id,
                file_id));
        }
        record = def;
        s.file_cache.emplace(path, record);
    }
    // Outside the branch above, so the problems are logged again when the record comes from the
    // cache. They do not stop it from being returned.
    for (const std::string& problem : record->problems())
    {
        engine::log_warning(engine::vformat("WeaponRegistry: %s (id '%s') — %s", path, record->id, problem));
    }
    return record;
}

void WeaponRegistry::_register(const std::string& path)
{
    DefPtr def = parse_def_file(path);
    if (!def)
    {
        return;
    }
    RegistryState& s = state();
    if (auto old = s.defs.find(def->id); old != s.defs.end())
    {
        engine::log_warning(engine::vformat("WeaponRegistry: doppelte Weapon-ID '%s' (%s überschreibt %s)",
                                            def->id, path, old->second->load_path));
    }
    // The later file wins. Callers that already hold the replaced record keep it alive through
    // their own pointer.
    s.defs[def->id] = def;
}

int WeaponRegistry::warm(engine::SceneTree& tree)
{
    // Scans anew even if a scan has been made, so the models loaded below belong to the files as
    // they are now.
    reload();
    engine::ResourceCache& cache = tree.extension<engine::ResourceCache>();
    int cached = 0;
    for (const DefPtr& def : all())
    {
        if (def == nullptr || def->model_path.empty())
        {
            continue;
        }
        // load_model hands back the cached copy when there is one.
        if (cache.load_model(def->model_path) != nullptr)
        {
            // Counts definitions whose model could be loaded, not distinct models: two weapons
            // sharing one model file add 2.
            ++cached;
        }
    }
    return cached;
}

void WeaponRegistry::reload()
{
    RegistryState& s = state();
    s.defs.clear();
    s.warned_missing.clear();
    // Without this, parse_def_file would return the old records and changes in the files would go
    // unnoticed. Records already handed out stay valid but are no longer the registered ones.
    s.file_cache.clear();
    // Marked before reading: a lookup made while scanning starts no second scan.
    s.scanned = true;
    for (const std::string& path : def_files())
    {
        _register(path);
    }
    engine::log_info(engine::vformat("WeaponRegistry: %d Weapon-Defs gefunden (%s)",
                                     static_cast<int64_t>(s.defs.size()), DEFS_DIR));
    if (s.defs.empty())
    {
        engine::log_warning(engine::vformat(
            "WeaponRegistry: KEINE Defs gefunden — Loadout-Liste bleibt leer (%s)", DEFS_DIR));
    }
}

void WeaponRegistry::_ensure_scanned()
{
    // The flag counts, not the number of records, so an empty folder is not scanned again on every
    // lookup.
    if (!state().scanned)
    {
        reload();
    }
}

WeaponRegistry::DefPtr WeaponRegistry::get_def(std::string_view id)
{
    _ensure_scanned();
    RegistryState& s = state();
    if (auto found = s.defs.find(id); found != s.defs.end())
    {
        return found->second;
    }
    const std::string path = def_path(id);
    // The fallback for a file that exists but did not appear in the folder listing. The id is
    // tested first, so text that is not a plain id is not looked up as a file.
    if (is_plain_id(id) && game_package_has(path))
    {
        if (DefPtr def = parse_def_file(path))
        {
            engine::log_warning(engine::vformat("WeaponRegistry: '%s' war nicht in der Ordner-Auflistung — "
                                                "über den Konventionspfad geladen (%s)",
                                                std::string(id), path));
            s.defs[def->id] = def;
            return def;
        }
    }
    if (!s.warned_missing.contains(id))
    {
        s.warned_missing.emplace(id);
        engine::log_warning(engine::vformat("WeaponRegistry: keine WeaponDef für '%s' (erwartet: %s)",
                                            std::string(id), path));
    }
    return nullptr;
}

bool WeaponRegistry::has_def(std::string_view id)
{
    _ensure_scanned();
    // Looks at registered records only and does not try the conventional path, so it can be false
    // for an id that get_def would still load.
    return state().defs.contains(id);
}

std::vector<std::string> WeaponRegistry::ids()
{
    _ensure_scanned();
    std::vector<std::string> out;
    for (const auto& [id, def] : state().defs)
    {
        out.push_back(id);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<WeaponRegistry::DefPtr> WeaponRegistry::all()
{
    std::vector<DefPtr> out;
    for (const std::string& id : ids())
    {
        // The lookup cannot miss, as the ids were just taken from the same map. The result is in
        // id order and holds its own pointers, so it survives a later reload.
        out.push_back(state().defs.find(id)->second);
    }
    return out;
}

}  // namespace game
