// ModeInfo: the current game mode and its objective state, and the records the match server sends for it.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/vector3.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace game {

/// One objective zone as the HUD, mode strips and minimap draw it (a control point, or a hill).
struct ZoneRecord
{
    engine::Vector3 pos;     ///< centre on the ground, world metres
    double r = 12.0;         ///< radius, metres
    int owner = -1;          ///< -1 nobody, 0 team A, 1 team B (always -1 for the next hill)
    bool contested = false;  ///< fought over (always false for the next hill)
    std::string label;       ///< display name
};

/// One entry of a conquest state's `cps` array. Its texts are the server's with every non-printing character
/// dropped, cut to ModeInfo::MAX_ID_CHARS and MAX_LABEL_CHARS (hill records and ranking names alike).
struct ControlPointRecord
{
    std::string id;         ///< key of the point; views skip a point with an empty id
    std::string label;      ///< display name; the id when missing
    engine::Vector3 pos;    ///< centre on the ground, world metres
    double r = 12.0;        ///< radius, metres
    int owner = -1;         ///< -1 nobody, 0 team A, 1 team B
    int capturer = -1;      ///< team taking it: -1 none, 0 or 1
    double progress = 0.0;  ///< the capturer's progress, 0..1
    bool contested = false;

    /// Reads a record from the wire; missing or unusable fields take the defaults above. `ok` is false for a
    /// value that is not a record at all.
    [[nodiscard]] static ControlPointRecord from_variant(const engine::Variant& value, bool* ok = nullptr);
};

/// A hill of a king-of-the-hill state.
struct HillRecord
{
    std::string id;     ///< a marker is rebuilt only when it changes
    std::string label;  ///< the id when missing
    engine::Vector3 pos;
    double r = 12.0;

    [[nodiscard]] static HillRecord from_variant(const engine::Variant& value);
};

/// The `state` of a mode state message whose mode is "koth".
struct KothState
{
    std::string phase;  ///< "active", "transit", "overtime"; "" reads as active
    int owner = -1;     ///< -1 nobody, 0 team A, 1 team B
    bool contested = false;
    bool occupied = false;   ///< someone stands on the hill
    double countdown = 0.0;  ///< seconds left in the current phase when sent
    int score_a = 0;
    int score_b = 0;
    int target = 0;
    bool has_hill = false;  ///< false during "transit"
    HillRecord hill;
    bool has_next = false;  ///< false when no next hill is announced
    HillRecord next;

    [[nodiscard]] static KothState from_variant(const engine::Variant& value);
};

/// One leader of a deathmatch state.
struct RankingEntry
{
    int id =
        -1;  ///< peer id, compared with the own peer id; -1 when missing, so it never matches 0 (no link)
    std::string name = "?";
    int kills = 0;
    int deaths = 0;  ///< carried, not shown
};

/// The `state` of a mode state message whose mode is "dm".
struct DmState
{
    /// More leaders than a deathmatch lists: a state keeps its first MAX_TOP (the rest is not read), with
    /// one warning per interval.
    static constexpr size_t MAX_TOP = 16;

    int target = 0;                 ///< kills that win; 0 = no target
    std::vector<RankingEntry> top;  ///< best first, at most MAX_TOP
    int winner = 0;                 ///< peer id of the winner at the round end; 0 = nobody (a draw)

    [[nodiscard]] static DmState from_variant(const engine::Variant& value);
};

/// The current mode for the whole client. Static state only, never instanced; only the match bridge writes it
/// during play. `reset()` restores the start state (for tests; nothing resets it between matches).
class ModeInfo
{
public:
    /// More control points than a map ever has: a conquest state keeps its first MAX_ZONES.
    static constexpr size_t MAX_ZONES = 16;
    /// Labels and names of the mode records, in code points, after the printable filter; ids likewise.
    static constexpr size_t MAX_LABEL_CHARS = 32;
    static constexpr size_t MAX_ID_CHARS = 32;

    /// The known mode ids and their display names, in this order.
    static const std::vector<std::pair<std::string, std::string>>& names();

    static std::string mode;  ///< always one of names(); starts "tdm"
    static int score_a;       ///< team A's objective points
    static int score_b;
    static int target;                     ///< points (conquest, koth) or kills (dm) that win; 0 = none
    static std::vector<ZoneRecord> zones;  ///< conquest: one per control point; koth: the active hill
    static bool has_next_zone;             ///< koth: a next hill is announced
    static ZoneRecord next_zone;

    /// `mode` = m when known, else "tdm". "tdm" zeroes points and target; every mode but "conquest" and
    /// "koth" empties the zones and the next zone. Other switches leave points and target to the caller.
    static void set_mode(std::string_view m);
    [[nodiscard]] static bool is_dm() { return mode == "dm"; }
    [[nodiscard]] static bool has_objective() { return mode == "conquest" || mode == "koth"; }
    /// The display name of `mode` ("Team-Deathmatch" when unknown).
    [[nodiscard]] static std::string display_name();
    /// "<name> · Ziel <n> Punkte" (conquest, koth) or "<name> · Ziel <n> Kills" (dm) with a target above 0;
    /// else the display name.
    [[nodiscard]] static std::string caption();
    /// "m:ss" of the seconds rounded up (at least 0): 61.2 gives "1:02". A non-finite time gives "0:00".
    [[nodiscard]] static std::string clock(double seconds);

    static void reset();
};

}  // namespace game
