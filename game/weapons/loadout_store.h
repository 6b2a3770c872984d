// LoadoutStore: the player's loadout (primary and secondary weapon) and a map's fixed loadout. So far the
// map loadout and the texts that match entry uses; the loadout file comes with the holsters work.
#pragma once

#include "engine/core/variant.h"

#include <string>
#include <string_view>

namespace game {

class LoadoutStore
{
public:
    static constexpr std::string_view DEFAULT_PRIMARY = "m40";
    static constexpr std::string_view DEFAULT_SECONDARY = "pistol1";

    /// Forgets any map loadout, then accepts a record with "mode" "fixed" and a "primary" id (trimmed and
    /// lower-cased, [a-z0-9_]+), an optional "secondary" ("" = none) and optional "attachments" {id: text}
    /// kept for those two weapons. A refused block logs a warning and leaves no map loadout.
    static bool set_map_loadout(const engine::Variant& block);
    static void clear_map_loadout();
    /// A copy of the map loadout {primary, secondary, attachments}, or an empty record.
    [[nodiscard]] static engine::Dictionary map_loadout();
    /// "" without a map loadout, else "Festes Loadout: %s · %s" (the secondary "keine Sekundärwaffe" when
    /// none).
    [[nodiscard]] static std::string map_loadout_text();
    /// Re-reads the stored loadout (kept by the map loadout).
    static void refresh();
    [[nodiscard]] static std::string primary();
    [[nodiscard]] static std::string secondary();
    /// "primär=%s, sekundär=%s", the secondary "keine" when there is none.
    [[nodiscard]] static std::string description();

private:
    static engine::Dictionary _map;
};

}  // namespace game
