/*
 * Keeps two sources of the loadout in static state and answers weapon queries from one of them:
 * the map record when it is set, otherwise the values read from the config file. File values are
 * loaded on first use and checked against the weapon registry each time a slot is resolved to an
 * id. Writers validate first, then change their keys on a freshly loaded copy of the file.
 * save_selection updates memory only after the write succeeded, while save_attachments updates it
 * before writing.
 */
#include "game/weapons/loadout_store.h"

#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/string_utils.h"
#include "engine/io/config_file.h"
#include "engine/io/file_access.h"
#include "game/catalog/weapon_registry.h"

#include <optional>
#include <utility>

namespace game {

// Empty means there is no storage place: refresh reads nothing and _write reports a failure.
std::string LoadoutStore::_path;
bool LoadoutStore::_loaded = false;
std::string LoadoutStore::_primary;
std::string LoadoutStore::_secondary;
// Tells a stored empty secondary (true: no sidearm wanted) from an absent key (false: the default
// applies). _secondary is empty in both cases, so it cannot tell them apart alone.
bool LoadoutStore::_secondary_known = false;
// Attachment strings by weapon id, still encoded; attachments_for decodes and checks them on each
// query.
std::map<std::string, std::string> LoadoutStore::_attachments;
// An empty record means that no map loadout is set; there is no separate flag.
engine::Dictionary LoadoutStore::_map;

namespace {

std::string trimmed(std::string_view id)
{
    return std::string(engine::strip_edges(id));
}

// Map ids are lower-cased as well as trimmed, so " M40 " is looked up as "m40". The player's own
// ids keep their case.
std::string map_id(const engine::Variant& v)
{
    return engine::to_lower_ascii(engine::strip_edges(v.as_string("")));
}

bool known(std::string_view id)
{
    return !id.empty() && WeaponRegistry::has_def(id);
}

engine::Dictionary to_dictionary(const AttachmentSelection& selection)
{
    engine::Dictionary d;
    for (const auto& [slot, part] : selection)
    {
        d.set(slot, part);
    }
    return d;
}

// Reverses to_dictionary; a value that is no dictionary gives an empty selection.
AttachmentSelection to_selection(const engine::Variant& v)
{
    AttachmentSelection selection;
    if (const auto* d = v.get_if<engine::Dictionary>())
    {
        for (const auto& [slot, part] : *d)
        {
            selection.emplace_back(slot.as_string(""), part.as_string(""));
        }
    }
    return selection;
}

/// A text value of the loadout file; nothing for an absent key and, with a warning, for a value of another
/// type (a hand-edited `secondary=[1, 2]` is no choice of "no sidearm").
std::optional<std::string> stored_text(const engine::ConfigFile& file, std::string_view section,
                                       std::string_view key)
{
    if (!file.has_section_key(section, key))
    {
        return std::nullopt;
    }
    const engine::Variant value = file.get_value(section, key, "");
    if (const auto* text = value.get_if<std::string>())
    {
        return *text;
    }
    engine::log_warning("LoadoutStore: [" + std::string(section) + "] " + engine::printable_peer_text(key) +
                        " ist kein Text — ignoriert");
    return std::nullopt;
}

void warn_write_failed(const engine::IoResult& result)
{
    engine::log_warning("LoadoutStore: Speichern fehlgeschlagen (" + std::to_string(result.error) + ")");
}

}  // namespace

void LoadoutStore::set_user_dir(const std::string& dir)
{
    // An empty folder must stay an empty path; joining it would give "/veltrane_loadout.cfg" in
    // the root folder.
    set_store_path(dir.empty() ? std::string() : dir + "/" + std::string(STORE_FILE));
}

void LoadoutStore::set_store_path(std::string path)
{
    _path = std::move(path);
    // Makes the next query read from the new path. The map loadout is left in place, as it does
    // not come from the file.
    _loaded = false;
    _primary.clear();
    _secondary.clear();
    _secondary_known = false;
    _attachments.clear();
}

void LoadoutStore::_ensure_loaded()
{
    if (!_loaded)
    {
        refresh();
    }
}

void LoadoutStore::refresh()
{
    // Set before reading, so a missing or unreadable file is not tried again on every query.
    _loaded = true;
    _primary.clear();
    _secondary.clear();
    _secondary_known = false;
    _attachments.clear();
    if (_path.empty())
    {
        return;
    }
    engine::ConfigFile file;
    if (!file.load(_path).ok)
    {
        return;
    }
    // Every text entry is kept, whatever weapon it names; attachments_for asks the catalog later.
    for (const std::string& key : file.get_section_keys(SECTION_ATT))
    {
        if (std::optional<std::string> value = stored_text(file, SECTION_ATT, key))
        {
            _attachments[key] = std::move(*value);
        }
    }
    _primary = stored_text(file, SECTION, KEY_PRIMARY).value_or("");
    const std::optional<std::string> secondary = stored_text(file, SECTION, KEY_SECONDARY);
    _secondary_known = secondary.has_value();
    _secondary = secondary.value_or("");

    // The file may have been edited by hand: what save_selection refuses is not carried either.
    if (!_primary.empty() && !WeaponRegistry::has_def(_primary))
    {
        // This only warns. The unknown id stays in _primary, and _own_primary puts the default in
        // its place each time it is asked.
        engine::log_warning("LoadoutStore: gespeicherte Primärwaffe '" + engine::printable_peer_text(_primary) +
                            "' hat keine WeaponDef — '" + std::string(DEFAULT_PRIMARY) + "' stattdessen");
    }
    if (!_secondary.empty() && !WeaponRegistry::has_def(_secondary))
    {
        engine::log_warning("LoadoutStore: gespeicherte Sekundärwaffe '" +
                            engine::printable_peer_text(_secondary) + "' hat keine WeaponDef — '" +
                            std::string(DEFAULT_SECONDARY) + "' stattdessen");
    }
    // One weapon cannot fill both slots (the server keeps ammunition per weapon id), also where a default
    // fills one of them: the stored pair is dropped and the default loadout applies.
    const std::string resolved = _own_primary();
    // The _own_ getters are compared because primary() and secondary() would answer from a map
    // loadout. Example: a stored primary "pistol1" without a secondary key resolves to "pistol1"
    // twice, provided it has a definition, and is dropped. A stored empty secondary resolves to ""
    // and cannot clash, since the primary is never empty.
    if (resolved == _own_secondary())
    {
        engine::log_warning("LoadoutStore: '" + engine::printable_peer_text(resolved) +
                            "' ist in der Loadout-Datei Primär- und Sekundärwaffe zugleich — Standard-Loadout");
        // The attachments stay: they are keyed by weapon id, not by slot, so the clash does not
        // concern them.
        _primary.clear();
        _secondary.clear();
        _secondary_known = false;
    }
}

bool LoadoutStore::_write(const std::function<void(engine::ConfigFile&)>& change)
{
    engine::ConfigFile file;
    if (!_path.empty())
    {
        // A missing or unreadable file counts as empty; the loader keeps an unreadable one aside.
        (void)file.load(_path);
    }
    // The change runs on what the file holds now, not on the memory copy, so the keys it does not
    // touch are saved again as they were.
    change(file);
    // Without a path a failed result with error 0 is made up, so callers get the same warning and
    // false as for a real write error.
    const engine::IoResult result =
        _path.empty() ? engine::IoResult{false, "kein Speicherort", 0} : file.save(_path);
    if (!result.ok)
    {
        warn_write_failed(result);
        return false;
    }
    return true;
}

bool LoadoutStore::save_selection(std::string_view primary_id, std::string_view secondary_id)
{
    const std::string primary = trimmed(primary_id);
    const std::string secondary = trimmed(secondary_id);
    // An empty id passes both definition checks: it stands for the default as primary and for no
    // sidearm as secondary.
    if (!primary.empty() && !WeaponRegistry::has_def(primary))
    {
        engine::log_warning("LoadoutStore: Primärwaffe '" + primary +
                            "' hat keine WeaponDef — Speichern abgelehnt");
        return false;
    }
    if (!secondary.empty() && !WeaponRegistry::has_def(secondary))
    {
        engine::log_warning("LoadoutStore: Sekundärwaffe '" + secondary +
                            "' hat keine WeaponDef — Speichern abgelehnt");
        return false;
    }
    // The match server keeps ammunition per weapon id: one weapon cannot fill both slots, also where the
    // default fills the empty primary.
    const std::string carried_primary = primary.empty() ? std::string(DEFAULT_PRIMARY) : primary;
    // Example: primary "" with secondary "m40" is refused, because the empty primary would be read
    // back as "m40". An empty secondary takes no weapon and is not compared.
    if (!secondary.empty() && carried_primary == secondary)
    {
        engine::log_warning("LoadoutStore: '" + carried_primary +
                            "' kann nicht Primär- und Sekundärwaffe zugleich sein — Speichern abgelehnt");
        return false;
    }
    // Taking the reset path also drops the stored attachments and leaves the secondary unknown, so
    // both slots go back to their defaults.
    if (primary.empty() && secondary.empty())
    {
        return reset();
    }
    // Needed before _loaded is set below: if nothing had been read yet, the flag would stop the
    // lazy load and the attachments in the file would not show up in queries.
    _ensure_loaded();
    const bool ok = _write([&](engine::ConfigFile& file) {
        file.set_value(SECTION, KEY_PRIMARY, primary);
        file.set_value(SECTION, KEY_SECONDARY, secondary);
    });
    if (!ok)
    {
        return false;
    }
    // Reached only after a successful save, so a failed write leaves the former selection in
    // memory.
    _loaded = true;
    _primary = primary;
    _secondary = secondary;
    // Also true for an empty secondary, which is how the choice of no sidearm is remembered.
    _secondary_known = true;
    return true;
}

bool LoadoutStore::reset()
{
    bool ok = true;
    // A path with nothing there counts as success. A directory of that name is passed to the
    // removal as well, so that its result decides the answer.
    if (!_path.empty() && (engine::file_exists(_path) || engine::dir_exists(_path)))
    {
        const engine::IoResult removed = engine::remove_file(_path);
        if (!removed.ok)
        {
            engine::log_warning("LoadoutStore: Loadout-Datei nicht löschbar (" +
                                std::to_string(removed.error) + ")");
            ok = false;
        }
    }
    // Memory counts as loaded and empty, so a file that could not be removed is not read back by
    // the next query, only by refresh or after the path is set again.
    _loaded = true;
    _primary.clear();
    _secondary.clear();
    _secondary_known = false;
    _attachments.clear();
    return ok;
}

bool LoadoutStore::set_map_loadout(const engine::Variant& block)
{
    // Cleared before any check, so a rejected block cannot leave the previous map's loadout in
    // force.
    _map.clear();
    const auto* d = block.get_if<engine::Dictionary>();
    if (d == nullptr || d->get("mode", "").as_string("") != "fixed")
    {
        return false;
    }
    const std::string primary = map_id(d->get("primary", ""));
    const std::string secondary = map_id(d->get("secondary", ""));
    // known is false for "" too, so a fixed block without a primary is refused here.
    if (!known(primary))
    {
        engine::log_warning("LoadoutStore: Map-Loadout ohne gültige Primärwaffe ('" +
                            engine::printable_peer_text(primary) + "') — ignoriert");
        return false;
    }
    if (!secondary.empty() && !known(secondary))
    {
        engine::log_warning("LoadoutStore: Map-Sekundärwaffe '" + engine::printable_peer_text(secondary) +
                            "' unbekannt — ignoriert");
        return false;
    }
    engine::Dictionary attachments;
    if (const engine::Variant* a = d->find("attachments"))
    {
        if (const auto* ad = a->get_if<engine::Dictionary>())
        {
            for (const auto& [key, value] : *ad)
            {
                const std::string w = map_id(key);
                // The test for an empty id is needed because a map without a sidearm has secondary
                // "", which an empty key would match.
                if ((w != primary && w != secondary) || w.empty() || !AttachmentCatalog::has_weapon(w))
                {
                    continue;
                }
                const AttachmentSelection selection = AttachmentCatalog::decode(value.as_string(""));
                // A weapon's parts are validated together: one bad part drops all parts of that
                // weapon, while the loadout itself is still accepted. attachments_for is more
                // lenient with the player's own file and checks part by part.
                if (AttachmentCatalog::validate(w, selection).empty())
                {
                    attachments.set(w, to_dictionary(AttachmentCatalog::diff(w, selection)));
                }
            }
        }
    }
    // Assigned in one step after all checks, so _map is either empty or holds all three keys; the
    // getters rely on this.
    _map = engine::Dictionary{{"primary", primary}, {"secondary", secondary}, {"attachments", attachments}};
    return true;
}

void LoadoutStore::clear_map_loadout()
{
    _map.clear();
}

bool LoadoutStore::has_map_loadout()
{
    return !_map.empty();
}

engine::Dictionary LoadoutStore::map_loadout()
{
    return _map;
}

std::string LoadoutStore::map_loadout_text()
{
    if (_map.empty())
    {
        return "";
    }
    // The empty secondary gets its own wording here, because display_name_of would return "— keine
    // —" for it.
    const std::string secondary = _map.get("secondary", "").as_string("");
    return "Festes Loadout: " + display_name_of(_map.get("primary", "").as_string("")) + " · " +
           (secondary.empty() ? std::string("keine Sekundärwaffe") : display_name_of(secondary));
}

std::string LoadoutStore::primary()
{
    if (!_map.empty())
    {
        return _map.get("primary", "").as_string("");
    }
    _ensure_loaded();
    return _own_primary();
}

std::string LoadoutStore::_own_primary()
{
    return known(_primary) ? _primary : std::string(DEFAULT_PRIMARY);
}

std::string LoadoutStore::secondary()
{
    // An empty map secondary is returned as it is: the map wants no sidearm, and neither the
    // player's choice nor the default fills in.
    if (!_map.empty())
    {
        return _map.get("secondary", "").as_string("");
    }
    _ensure_loaded();
    return _own_secondary();
}

std::string LoadoutStore::_own_secondary()
{
    // The order of cases matters: a known id wins, a stored empty one means no sidearm, and all
    // else gets the default. An id without definition fails the first two tests and yields
    // "pistol1".
    if (known(_secondary))
    {
        return _secondary;
    }
    if (_secondary_known && _secondary.empty())
    {
        return "";
    }
    return std::string(DEFAULT_SECONDARY);
}

std::string LoadoutStore::slot_id(std::string_view slot)
{
    return slot == SLOT_SECONDARY ? secondary() : primary();
}

AttachmentSelection LoadoutStore::attachments_for(std::string_view weapon_id)
{
    if (!_map.empty())
    {
        // Kept in a named local because get_if returns a pointer into it, which must stay valid
        // while d is used.
        const engine::Variant all = _map.get("attachments", engine::Dictionary{});
        if (const auto* d = all.get_if<engine::Dictionary>())
        {
            // No further check or diff is needed, since set_map_loadout stored only validated,
            // non-default parts.
            return to_selection(d->get(std::string(weapon_id), engine::Dictionary{}));
        }
        return {};
    }
    if (!AttachmentCatalog::has_weapon(weapon_id))
    {
        return {};
    }
    _ensure_loaded();
    const auto it = _attachments.find(std::string(weapon_id));
    const AttachmentSelection stored =
        AttachmentCatalog::decode(it != _attachments.end() ? it->second : std::string());
    AttachmentSelection kept;
    for (const auto& entry : stored)
    {
        // Each part is validated as a selection of its own, so one that the catalog refuses is
        // dropped without losing the others: of three stored parts with one refused, two remain.
        if (AttachmentCatalog::validate(weapon_id, AttachmentSelection{entry}).empty())
        {
            kept.push_back(entry);
        }
    }
    return AttachmentCatalog::diff(weapon_id, kept);
}

bool LoadoutStore::save_attachments(std::string_view weapon_id, const AttachmentSelection& selection)
{
    if (!_map.empty())
    {
        return false;
    }
    const std::string id(weapon_id);
    std::string encoded;
    bool valid = AttachmentCatalog::validate(weapon_id, selection).empty();
    if (valid)
    {
        encoded = AttachmentCatalog::encode(weapon_id, selection);
        // A string the reader would drop must not be stored as if it held the choice.
        valid = encoded.size() <= AttachmentCatalog::MAX_WIRE_LEN;
    }
    if (!valid)
    {
        engine::log_warning("LoadoutStore: Aufsätze für '" + engine::printable_peer_text(id) +
                            "' ungültig — Speichern abgelehnt");
        return false;
    }
    // Must come before _attachments is changed: a lazy load afterwards would clear the map and
    // replace the new choice with the file's content.
    _ensure_loaded();
    // This branch and the one in the write below must agree, or memory and file would differ after
    // a reload.
    if (encoded.empty())
    {
        _attachments.erase(id);
    }
    else
    {
        _attachments[id] = encoded;
    }
    // Memory already holds the new choice, so after a failed write the call returns false while
    // the choice stays in use until the file is read again.
    return _write([&](engine::ConfigFile& file) {
        if (encoded.empty())
        {
            file.erase_section_key(SECTION_ATT, id);
        }
        else
        {
            file.set_value(SECTION_ATT, id, encoded);
        }
    });
}

bool LoadoutStore::clear_attachments(std::string_view weapon_id)
{
    // Going through save_attachments keeps its refusal during a map loadout in force here too.
    return save_attachments(weapon_id, {});
}

bool LoadoutStore::has_selection()
{
    _ensure_loaded();
    return !_primary.empty() || (_secondary_known && !_secondary.empty());
}

std::string LoadoutStore::description()
{
    const std::string s = secondary();
    return "primär=" + primary() + ", sekundär=" + (s.empty() ? std::string("keine") : s);
}

std::string LoadoutStore::display_name_of(std::string_view id)
{
    if (id.empty())
    {
        return "— keine —";
    }
    // has_def is asked first, so get_def is called only for ids that have a definition; any other
    // id is shown as it is.
    const WeaponRegistry::DefPtr def = WeaponRegistry::has_def(id) ? WeaponRegistry::get_def(id) : nullptr;
    return def != nullptr && !def->display_name.empty() ? def->display_name : std::string(id);
}

}  // namespace game
