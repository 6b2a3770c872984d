// ScoreboardModel: turns the match's scoreboard rows into sorted, numbered team blocks for the scoreboard.
#pragma once

#include "engine/core/variant.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace game {

/// Static operations only; keeps nothing between calls.
///
/// Input rows are records as the match link delivers them: `peer_id` (bots negative), `name`, `team` (0/1,
/// "A"/"B", "0"/"1"), `kills`, `deaths`, `obj`, `ping_ms` (-1 = no measurement), `level`. Absent fields take
/// defaults, list entries that are not records are skipped, and a count that is not finite or does not fit 32
/// bits counts as 0 with a warning.
///
/// View row (a record): `name` (`shown_name`), `team` ("A"/"B"), `kills`, `deaths`, `obj`, `peer_id` and
/// `level` as received (nil when absent), `is_self`, `kd` (real), `kd_text`, `ping_value` (int or nil),
/// `ping_text`, and `place` (from 1, set by build only). Team block: `team`, `score` (sum of kills),
/// `avg_ping_ms` (int or nil), `avg_ping_text`, `players` (view rows in rank order).
class ScoreboardModel
{
public:
    static constexpr std::string_view KD_FORMAT = "%.1f";
    static constexpr std::string_view NO_PING_TEXT = "-";
    /// Longest name shown, in code points: a long name stands whole in its cell (the drawing clips it), a
    /// server's endless one goes no further.
    static constexpr size_t MAX_NAME_CHARS = 64;

    /// {"A": team block, "B": team block}; both keys always present.
    [[nodiscard]] static engine::Dictionary build(const engine::Array& rows,
                                                  std::optional<int64_t> local_peer_id = std::nullopt,
                                                  std::string_view local_name = "");
    /// The view row of `src` filed under `team`, without `place`.
    [[nodiscard]] static engine::Dictionary view_row(const engine::Dictionary& src, std::string_view team,
                                                     std::optional<int64_t> local_peer_id,
                                                     std::string_view local_name);
    /// A row's `name` as the board shows it: "?" when absent, else printable only (`display_peer_text`) and
    /// cut to MAX_NAME_CHARS code points; ranks and cells use it.
    [[nodiscard]] static std::string shown_name(const engine::Variant& name);
    /// "B" when the row's team (default "A") normalises to "B", else "A".
    [[nodiscard]] static std::string team_of(const engine::Dictionary& row);
    /// More kills first, then fewer deaths, then name by code point (case-sensitive; no name counts as "?").
    [[nodiscard]] static bool rank_less(const engine::Dictionary& a, const engine::Dictionary& b);
    /// Kills per death; the kills themselves when deaths are 0 or fewer.
    [[nodiscard]] static double kd(int kills, int deaths);
    /// kd() with one decimal and a point: 7/2 "3.5", 5/0 "5.0".
    [[nodiscard]] static std::string kd_text(int kills, int deaths);
    /// The digits of an INT of 0 or more; "-" for anything else (nil, negative, a real such as 24.0, a text).
    [[nodiscard]] static std::string ping_text(const engine::Variant& ping_ms);
    /// The rounded mean (halves away from zero) of the measured pings of the records in `rows`; nil when
    /// none.
    [[nodiscard]] static engine::Variant avg_ping_ms(const engine::Array& rows);
    /// By peer id when both the row's and the local one are known (the name is then ignored); otherwise by
    /// the trimmed name, which must not be empty.
    [[nodiscard]] static bool is_self(const engine::Dictionary& row, std::optional<int64_t> local_peer_id,
                                      std::string_view local_name);
};

}  // namespace game
