// ServerInfo: the client's record of one match server (list fields, detail fields, labels).
#pragma once

#include "engine/core/variant.h"
#include "engine/math/color.h"

#include <cstdint>
#include <memory>
#include <string>

namespace game {

class ServerInfo;
/// Records are shared: the browser's rows, the detail page and the join service's active entry may hold the
/// same one.
using ServerInfoPtr = std::shared_ptr<ServerInfo>;

/// One match server as the client knows it: the list part (filled for every record) and the detail part
/// (meaningful only when `has_detail`). A value object with public fields; it holds no links and does no
/// input or output.
class ServerInfo
{
public:
    static constexpr std::string_view TYPE_OFFICIAL = "official";
    static constexpr std::string_view TYPE_COMMUNITY = "community";
    /// What the labels show for "no value" (an en dash).
    static constexpr std::string_view NO_VALUE_LABEL = "–";
    /// Match length assumed when `match_rules` names none.
    static constexpr int64_t DEFAULT_DURATION_S = 900;

    // --- List part ---
    std::string id;  ///< the master's server id, or "direct:<host>:<port>"; key of favourites and marks
    std::string server_name;
    std::string region;
    std::string type{TYPE_COMMUNITY};  ///< "official" or "community"
    std::string map;
    std::string mode = "tdm";
    int64_t players = 0;
    int64_t max_players = 0;  ///< 0: no limit known
    bool has_password = false;
    std::string version_min = "0.1.0";
    int64_t ping_ms = -1;  ///< -1: no measurement

    // --- Detail part ---
    std::string description;
    std::string rules;
    engine::Array rotation;          ///< map names
    engine::Dictionary match_rules;  ///< duration_s, kill_limit (0 = none), team_size
    engine::Array teams;             ///< {name, players: [{id, name, kills, deaths}]}
    bool has_detail = false;

    /// A new record from a dictionary in the record's own key set (`id`, `name`, `region`, `type`, `map`,
    /// `mode`, `players`, `max_players`, `has_password`, `version_min`, `ping_ms`). The detail part is read
    /// only when `description` is present: `rules`, and `rotation` / `teams` when they are arrays and
    /// `match_rules` when it is a dictionary; `has_detail` then becomes true. Missing or mistyped values
    /// take the defaults (a missing name is "Unbenannt"; a type other than exactly "official" is community).
    [[nodiscard]] static ServerInfoPtr from_json(const engine::Dictionary& d);

    /// A copy of the list part only (detail part at its defaults).
    [[nodiscard]] ServerInfoPtr list_copy() const;

    /// True when a capacity is known and the server has reached it.
    [[nodiscard]] bool is_full() const { return max_players > 0 && players >= max_players; }
    /// Grey without a measurement, green below 50 ms, amber below 100 ms, red from 100 ms.
    [[nodiscard]] engine::Color ping_color() const;
    /// "–" without a measurement, else "<ms> ms".
    [[nodiscard]] std::string ping_label() const;
    /// `duration_s` of `match_rules` (900 when absent) as "<minutes> min", rounded half away from zero;
    /// "–" for 0 or less.
    [[nodiscard]] std::string match_duration_label() const;
    /// `kill_limit` of `match_rules` (0 when absent) as a number; "–" for 0 or less.
    [[nodiscard]] std::string kill_limit_label() const;
};

}  // namespace game
