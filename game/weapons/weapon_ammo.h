// WeaponAmmo: the ammunition of one reloadable weapon, its hand actions, firing rules and wire snapshot.
#pragma once

#include "engine/core/variant.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace game {

/// The ammunition state of one reloadable weapon: magazine or tube, chamber, bolt, what the free hand holds,
/// feed cover and the reserve in the chest pouch.
///
/// Pure state: it owns no nodes, keeps no time and plays nothing. The weapon's manual action applies every
/// hand action here before anything is shown, asks `can_fire()` before every shot and consumes it through
/// `try_fire()`. The match server runs the same rules on its own copy; the client predicts with this one and
/// adopts the server's snapshot once the server has acknowledged every action sent.
///
/// Models: "bolt" (manual bolt, detachable magazine), "auto" (self-loading, detachable magazine, belt or
/// drum, optional feed cover), "pump" (fixed tube, one cartridge at a time) and "breech" (one cartridge at a
/// time, spent shells stay until the breech opens). For "breech" `chamber` counts the spent shells in the
/// breech.
///
/// The pouch never runs out: taking always gives a full magazine (or one cartridge for single feed), stowing
/// discards what the hand held, and `reserve` changes only when a snapshot is loaded.
class WeaponAmmo
{
public:
    static constexpr int32_t CH_EMPTY = 0;  ///< chamber empty
    static constexpr int32_t CH_LIVE = 1;   ///< live cartridge chambered
    static constexpr int32_t CH_SPENT = 2;  ///< spent case in the chamber

    static constexpr std::string_view MODEL_BOLT = "bolt";
    static constexpr std::string_view MODEL_AUTO = "auto";
    static constexpr std::string_view MODEL_PUMP = "pump";
    static constexpr std::string_view MODEL_BREECH = "breech";
    static constexpr std::array<std::string_view, 4> MODELS = {MODEL_BOLT, MODEL_AUTO, MODEL_PUMP,
                                                               MODEL_BREECH};

    static constexpr int32_t MAX_MAG = 250;     ///< largest magazine, tube or breech capacity
    static constexpr int32_t MAX_RESERVE = 64;  ///< most spare magazines (or spare cartridges, single feed)
    static constexpr bool UNLIMITED_RESERVE = true;

    /// Fewest and most values of a snapshot: the five fixed fields, then up to MAX_RESERVE reserve entries.
    static constexpr size_t SNAPSHOT_MIN = 5;
    static constexpr size_t SNAPSHOT_MAX = 5 + MAX_RESERVE;

    /// The action names, also sent to the server.
    static constexpr std::array<std::string_view, 10> ACTIONS = {
        "pouch_take", "pouch_stow", "mag_remove", "mag_insert",  "mag_drop",
        "bolt_open",  "bolt_close", "cover_open", "cover_close", "sync",
    };

    /// A new state of model "bolt", capacity 5, four spare magazines, full and chambered.
    WeaponAmmo();

    /// A full weapon: magazine (tube, breech) full, a live round chambered except for "breech", pouch filled.
    /// An unknown model becomes "bolt"; the cover counts only with "auto"; sizes are clamped to 1..250 and
    /// 0..64.
    [[nodiscard]] static WeaponAmmo fresh(int64_t mag_size = 5, int64_t reserve = 4,
                                          std::string_view model = MODEL_BOLT, bool cover_feed = false);
    /// `fresh` from an ammunition block: "mag_size" (default 5), "reserve_rounds" if present else
    /// "reserve_mags" else 4, "model" (default "bolt"), "cover" (default false).
    [[nodiscard]] static WeaponAmmo from_block(const engine::Dictionary& block);

    /// Whether the text is one of MODELS.
    [[nodiscard]] static bool is_valid_model(std::string_view model);

    /// Single feed: "pump" or "breech" (cartridges one at a time, the reserve counts cartridges).
    [[nodiscard]] bool is_single() const;

    /// Applies one named action. Returns "" when accepted (the state changed as the action table says),
    /// else the German refusal text, and the state is unchanged.
    [[nodiscard]] std::string apply(std::string_view action);

    /// A shot is possible now: bolt and cover closed, and a live round chambered ("breech": a round loaded).
    [[nodiscard]] bool can_fire() const;
    /// Consumes one shot; false, with no change, when `can_fire()` is false.
    bool try_fire();

    /// The state as [mag, chamber, bolt, held, cover, reserve...].
    [[nodiscard]] std::vector<int32_t> snapshot() const;
    /// Replaces the state by a snapshot from the server. False, with no change, when the length is outside
    /// 5..69. Every value is first saturated to the signed 32-bit range and then clamped into its field's
    /// range, so a hostile or stale value can never put a field outside it; `cover` reads as 0 on a weapon
    /// without feed cover. Model, capacity, cover flag and `reserve_max` never change.
    bool load_snapshot(const std::vector<int64_t>& values);

    /// Every cartridge the weapon and its player have: magazine, hand, a live chamber (not "breech") and the
    /// reserve entries.
    [[nodiscard]] int64_t total_rounds() const;

    [[nodiscard]] const std::string& model() const { return _model; }
    [[nodiscard]] bool cover_feed() const { return _cover_feed; }
    [[nodiscard]] int32_t mag_size() const { return _mag_size; }
    [[nodiscard]] int32_t reserve_max() const { return _reserve_max; }
    [[nodiscard]] int32_t mag() const { return _mag; }
    [[nodiscard]] int32_t chamber() const { return _chamber; }
    [[nodiscard]] int32_t bolt() const { return _bolt; }
    [[nodiscard]] int32_t held() const { return _held; }
    [[nodiscard]] int32_t cover() const { return _cover; }
    [[nodiscard]] const std::vector<int32_t>& reserve() const { return _reserve; }

private:
    std::string _apply_mag_remove();
    std::string _apply_mag_insert();

    std::string _model = std::string(MODEL_BOLT);
    bool _cover_feed = false;
    int32_t _mag_size = 5;
    int32_t _reserve_max = 4;
    int32_t _mag = 5;            ///< -1: no magazine seated; else rounds in magazine, tube or breech
    int32_t _chamber = CH_LIVE;  ///< CH_*; for "breech" the spent shells in the breech
    int32_t _bolt = 0;   ///< 0 closed, 1 open (pump: fore-end back; breech: open; auto: held open too)
    int32_t _held = -1;  ///< -1: free hand empty; else rounds in the held magazine, or 1 cartridge
    int32_t _cover = 0;  ///< 0 closed, 1 open; always 0 without feed cover
    std::vector<int32_t> _reserve = {5, 5, 5, 5};
};

}  // namespace game
