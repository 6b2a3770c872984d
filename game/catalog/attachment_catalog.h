// AttachmentCatalog: weapon slots and parts from catalog.json, selections, the attachment string and stats.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/transform3d.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game {

/// A choice of attachments: slot id -> part id, "" for an empty slot, in entry order. Three forms occur: a
/// request (any entries, as a caller builds it or `decode` returns it), a full selection (`normalize`:
/// exactly the weapon's slots in slot order) and a difference (`diff`: only the slots that differ from the
/// factory part; the form that weapons, the loadout store and the attachment string carry).
using AttachmentSelection = std::vector<std::pair<std::string, std::string>>;

/// The stat multipliers of a selection relative to the factory parts (1 = as from the factory) and what the
/// selection carries.
struct AttachmentStats
{
    double kick = 1.0;
    double spread = 1.0;
    double velocity = 1.0;
    double steady = 1.0;
    double flash = 1.0;
    double noise = 1.0;
    double mag = 1.0;
    bool scope = false;      ///< a part with "zoom" is mounted
    std::string scope_part;  ///< that part (the last in slot order), or ""
    bool laser = false;
    bool light = false;
    double muzzle_len = 0.0;  ///< "muzzle_len" of the part in the "muzzle" slot, metres

    /// The multiplier of one of MULT_KEYS; 1 for any other key.
    [[nodiscard]] double multiplier(std::string_view key) const;
};

/// The attachment catalog `assets/weapons/attach/catalog.json`: which weapon has which slots, which parts fit
/// each slot, the factory parts, where parts sit, their model pieces and how they change handling. Static
/// members only; nothing else opens the file.
///
/// The first query of any kind loads the file; the loaded mark is set before reading, so a missing or
/// unreadable file is not tried again while the process runs (`reset` forgets it, for tests). A missing file
/// warns "AttachmentCatalog: <path> fehlt", a text that is no JSON object "AttachmentCatalog: catalog.json
/// nicht lesbar"; the catalog then stays empty: no weapon is modular, every selection is invalid, every
/// multiplier is 1. No query raises: an unknown weapon, slot or part gives an empty or neutral result.
///
/// The attachment string: "" means all defaults; otherwise "slot=part" entries of the difference, sorted by
/// slot id in code-point order and joined by ";" ("muzzle=muzzle_suppressor_01;sight=sight_03"); an entry
/// with nothing after "=" leaves an optional slot empty. It is read back only up to MAX_WIRE_LEN characters.
/// Main thread only; the parsed catalog is shared read-only state.
class AttachmentCatalog
{
public:
    static constexpr std::string_view CATALOG_PATH = "assets/weapons/attach/catalog.json";
    static constexpr std::string_view GLB_DIR = "assets/weapons/attach/glb/";
    static constexpr size_t MAX_WIRE_LEN = 400;
    static constexpr double STAT_MIN = 0.4;
    static constexpr double STAT_MAX = 1.6;
    static constexpr double LOUDNESS_MIN = 0.05;  ///< clamp of "flash" and "noise"
    static constexpr double LOUDNESS_MAX = 2.0;
    static constexpr double MAX_PERCENT_TEXT = 1.0e6;  ///< largest percent percent_text writes
    static constexpr std::array<std::string_view, 7> MULT_KEYS = {"kick",  "spread", "velocity", "steady",
                                                                  "flash", "noise",  "mag"};
    static constexpr std::array<std::string_view, 7> STAT_LABELS = {
        "Rückstoß", "Streuung", "Mündungsgeschw.", "Ruhe", "Mündungsfeuer", "Lärm", "Magazin"};
    static constexpr std::array<std::string_view, 12> SLOT_ORDER = {
        "sight",      "muzzle", "bar_bottom", "bar_left", "bar_right", "bar_top",
        "bar_handle", "handle", "barrel",     "gunstock", "magazine",  "bipod"};
    static constexpr std::array<std::string_view, 12> SLOT_LABELS = {
        "Visier",        "Mündung",        "Unterseite (Griff/Lampe)",
        "Schiene links", "Schiene rechts", "Schiene oben",
        "Haltegriff",    "Haltegriff",     "Lauf",
        "Schaft",        "Magazin",        "Zweibein"};

    // --- Catalog queries ---
    [[nodiscard]] static bool has_weapon(std::string_view weapon_id);
    /// An entry with at least one slot: only such a weapon can be assembled with other parts.
    [[nodiscard]] static bool is_modular(std::string_view weapon_id);
    [[nodiscard]] static bool is_overlay(std::string_view weapon_id);
    [[nodiscard]] static engine::Dictionary weapon_data(std::string_view weapon_id);
    /// The entry's "category", "" without entry (read by the reflex sight's zeroing).
    [[nodiscard]] static std::string weapon_category(std::string_view weapon_id);
    /// All weapon ids in code-point order.
    [[nodiscard]] static std::vector<std::string> weapon_ids();
    /// The weapon's slots: those of SLOT_ORDER in that order, then others in file order.
    [[nodiscard]] static std::vector<std::string> slot_ids(std::string_view weapon_id);
    [[nodiscard]] static engine::Dictionary slot_data(std::string_view weapon_id, std::string_view slot);
    [[nodiscard]] static std::vector<std::string> options(std::string_view weapon_id, std::string_view slot);
    [[nodiscard]] static std::string default_part(std::string_view weapon_id, std::string_view slot);
    [[nodiscard]] static bool is_optional(std::string_view weapon_id, std::string_view slot);
    /// What the player may pick: "" first when optional, then the options in catalog order.
    [[nodiscard]] static std::vector<std::string> choices(std::string_view weapon_id, std::string_view slot);
    [[nodiscard]] static engine::Dictionary part(std::string_view part_id);
    /// "— nichts —" for ""; else the part's name, or the id when it has none.
    [[nodiscard]] static std::string part_name(std::string_view part_id);
    [[nodiscard]] static std::string slot_label(std::string_view slot);
    /// "muzzle_len" of the default part of the "muzzle" slot; 0 without one.
    [[nodiscard]] static double default_muzzle_len(std::string_view weapon_id);
    /// 12 numbers (3x3 row by row, then the translation) to a transform; fewer numbers give the identity.
    [[nodiscard]] static engine::Transform3D xf(const engine::Variant& numbers);

    // --- Selections ---
    /// Each slot in slot order with the part the request names, if the slot accepts it, else its default.
    [[nodiscard]] static AttachmentSelection normalize(std::string_view weapon_id,
                                                       const AttachmentSelection& request);
    /// "" when valid, else the first error in request order (weapon without catalog, unknown slot, part
    /// that does not fit, "" in a slot that is not optional included).
    [[nodiscard]] static std::string validate(std::string_view weapon_id, const AttachmentSelection& request);
    [[nodiscard]] static bool is_default(std::string_view weapon_id, const AttachmentSelection& request);
    /// The slots of the full selection whose part differs from the default, in slot order.
    [[nodiscard]] static AttachmentSelection diff(std::string_view weapon_id,
                                                  const AttachmentSelection& request);
    /// The attachment string of the request's difference; parts that do not fit never reach it.
    [[nodiscard]] static std::string encode(std::string_view weapon_id, const AttachmentSelection& request);
    /// Reads an attachment string without checking it against the catalog: empty or over MAX_WIRE_LEN
    /// characters gives an empty request; pieces without "=" or without a slot are skipped; a repeated slot
    /// replaces the earlier entry; nothing is trimmed.
    [[nodiscard]] static AttachmentSelection decode(std::string_view text);

    // --- Stats and texts ---
    [[nodiscard]] static AttachmentStats stats(std::string_view weapon_id,
                                               const AttachmentSelection& request);
    /// "Rückstoß −12 %" for ("kick", 0.88); "" when the change rounds to 0 % or is not finite. The percent
    /// shown is at most MAX_PERCENT_TEXT.
    [[nodiscard]] static std::string percent_text(std::string_view key, double multiplier);
    /// The effects of one part on its own, joined by ", ".
    [[nodiscard]] static std::string part_effects(std::string_view part_id);
    /// The effects of a whole selection relative to the factory state, one line each.
    [[nodiscard]] static std::vector<std::string> stats_lines(std::string_view weapon_id,
                                                              const AttachmentSelection& request);

    /// Forgets the loaded catalog; the next query loads the file again (tests, package switches).
    static void reset();
};

}  // namespace game
