// LoadoutStore: the player's loadout (primary and secondary weapon with their attachments), kept in the
// loadout file of the user data folder, and a map's fixed loadout held in memory.
#pragma once

#include "engine/core/variant.h"
#include "game/catalog/attachment_catalog.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine {
class ConfigFile;
}

namespace game {

/// Static state shared by the whole program and kept across scene reloads. Main thread only.
///
/// The file "veltrane_loadout.cfg" (`STORE_FILE`) holds section "loadout" with "primary" and "secondary" and
/// section "attachments" with one attachment string per weapon id. Start-up gives the store the user data
/// folder once (`set_user_dir`); until then, and in tests pointed elsewhere with `set_store_path`, nothing
/// outside that path is read or written. The file is read lazily on the first query; every write loads the
/// file first (a missing or unreadable one counts as empty), changes its keys and writes the whole file
/// atomically, so a failed write never leaves half a file.
///
/// While a map loadout is set, `primary`, `secondary`, `slot_id`, `attachments_for`, `description` and
/// `map_loadout_text` answer from it and `save_attachments` refuses; `save_selection` and `reset` still
/// change the file. The map loadout survives `refresh` and `reset`.
class LoadoutStore
{
public:
    static constexpr std::string_view STORE_FILE = "veltrane_loadout.cfg";
    static constexpr std::string_view SLOT_PRIMARY = "rifle";
    static constexpr std::string_view SLOT_SECONDARY = "pistol";
    static constexpr std::string_view DEFAULT_PRIMARY = "m40";
    static constexpr std::string_view DEFAULT_SECONDARY = "pistol1";
    static constexpr std::string_view SECTION = "loadout";
    static constexpr std::string_view KEY_PRIMARY = "primary";
    static constexpr std::string_view KEY_SECONDARY = "secondary";
    static constexpr std::string_view SECTION_ATT = "attachments";

    /// Points the store at `STORE_FILE` in `dir` and forgets what was read.
    static void set_user_dir(const std::string& dir);
    /// Points the store at a file and forgets what was read ("" stores nothing).
    static void set_store_path(std::string path);
    [[nodiscard]] static const std::string& store_path() { return _path; }

    /// Re-reads the file; a missing or unreadable file means nothing is stored. Keeps the map loadout. A value
    /// that is no text counts as absent, and what `save_selection` would refuse is not carried, each with a
    /// warning: an id without definition falls back to its slot's default, and a pair that names one weapon
    /// for both slots (also through a default) is dropped, so the default loadout applies.
    static void refresh();
    /// Stores the selection (ids trimmed, case kept). Refused with a warning, changing nothing: an id without
    /// definition, and a secondary equal to the primary (an empty primary counting as DEFAULT_PRIMARY, which
    /// it is read as). Both empty is `reset`. False when the write fails.
    static bool save_selection(std::string_view primary_id, std::string_view secondary_id);
    /// Deletes the file and forgets everything stored; false when an existing file could not be removed
    /// (memory is cleared all the same).
    static bool reset();

    /// Forgets any map loadout, then accepts a record with "mode" "fixed" and a "primary" with a definition
    /// (ids trimmed and lower-cased), an optional known "secondary" ("" = none) and optional "attachments"
    /// {id: attachment string} kept as their non-default parts for those two weapons when valid. A bad
    /// primary or secondary warns; a missing block or another mode is silent.
    static bool set_map_loadout(const engine::Variant& block);
    static void clear_map_loadout();
    [[nodiscard]] static bool has_map_loadout();
    /// A copy of the map loadout {primary, secondary, attachments: {id: {slot: part}}}, or an empty record.
    [[nodiscard]] static engine::Dictionary map_loadout();
    /// "" without a map loadout, else "Festes Loadout: %s · %s" with the display names of the map's weapons
    /// (the secondary "keine Sekundärwaffe" when none).
    [[nodiscard]] static std::string map_loadout_text();

    /// The map's primary; else the stored one when it has a definition; else "m40". Never empty outside a
    /// map loadout.
    [[nodiscard]] static std::string primary();
    /// The map's secondary (maybe ""); else the stored one with a definition; "" for a stored empty
    /// secondary; else "pistol1".
    [[nodiscard]] static std::string secondary();
    /// `secondary()` for "pistol", `primary()` for any other slot name.
    [[nodiscard]] static std::string slot_id(std::string_view slot);
    /// The chosen non-default attachments of a weapon: the map's for it while a map loadout is set; else the
    /// stored string's slots that the catalog accepts one by one, reduced to the non-default ones.
    [[nodiscard]] static AttachmentSelection attachments_for(std::string_view weapon_id);
    /// Stores a weapon's choice (the key is removed when all parts are defaults). Refused: while a map
    /// loadout is set (silent), and with "LoadoutStore: Aufsätze für '%s' ungültig — Speichern abgelehnt"
    /// when the catalog refuses the choice or its attachment string would be too long to read back.
    static bool save_attachments(std::string_view weapon_id, const AttachmentSelection& selection);
    static bool clear_attachments(std::string_view weapon_id);

    /// From the file alone: a stored primary, or a stored non-empty secondary.
    [[nodiscard]] static bool has_selection();
    /// "primär=%s, sekundär=%s", the secondary "keine" when there is none.
    [[nodiscard]] static std::string description();
    /// "— keine —" for "", the id without definition or display name, else the display name.
    [[nodiscard]] static std::string display_name_of(std::string_view id);

private:
    static void _ensure_loaded();
    /// The player's own weapons from what was read, ignoring any map loadout.
    [[nodiscard]] static std::string _own_primary();
    [[nodiscard]] static std::string _own_secondary();
    /// Loads the file afresh for a write (missing or unreadable: empty), applies nothing.
    static bool _write(const std::function<void(engine::ConfigFile&)>& change);

    static std::string _path;
    static bool _loaded;
    static std::string _primary;
    static std::string _secondary;
    static bool _secondary_known;
    static std::map<std::string, std::string> _attachments;
    static engine::Dictionary _map;
};

}  // namespace game
