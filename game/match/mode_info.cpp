// ModeInfo and the mode-state records.
#include "game/match/mode_info.h"

#include "engine/core/peer_text.h"
#include "engine/core/text_format.h"
#include "engine/core/warning_limiter.h"
#include "game/match/wire_value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace game {

namespace {

// Parses loosely typed mode-state dictionaries into plain records, and holds the client's current
// mode, points, target and zones as static state. Each from_variant starts from a default record,
// returns it unchanged when the value is not a dictionary, and otherwise reads field by field, so
// one bad field costs only that field. The two halves are not linked here: copying a parsed record
// into ModeInfo is the caller's job. The text below is the owner name the number helpers put into
// their warnings.
constexpr std::string_view OWNER = "ModeInfo";

std::string text_field(const engine::Dictionary& d, std::string_view key, std::string_view fallback)
{
    // Only nil takes the fallback. A text that was sent but is empty stays empty, so an empty
    // label is not replaced by the id.
    const engine::Variant& v = wire_field(d, key);
    // Texts with a text conversion: an id sent as a number reads as its digits.
    return v.is_nil() ? std::string(fallback) : v.stringify();
}

/// A text of the server as the HUD and the views show it: filtered and cut.
std::string shown_field(const engine::Dictionary& d, std::string_view key, std::string_view fallback,
                        size_t max)
{
    return engine::display_peer_text(text_field(d, key, fallback), max);
}

bool bool_field(const engine::Dictionary& d, std::string_view key, bool fallback)
{
    return wire_field(d, key).as_bool(fallback);
}

/// A world point sent as Vector3 or as [x, y, z]; anything else, or a non-finite component, is the fallback.
engine::Vector3 point_field(const engine::Dictionary& d, std::string_view key)
{
    const engine::Variant& v = wire_field(d, key);
    engine::Vector3 p;
    if (const engine::Vector3* vec = v.get_if<engine::Vector3>())
    {
        p = *vec;
    }
    else if (const engine::Array* a = v.get_if<engine::Array>(); a != nullptr && a->size() == 3)
    {
        // Each component falls back to 0 on its own: [4, "x", 7] becomes (4, 0, 7) with a warning,
        // and the other two survive.
        p = {wire_real_or((*a)[0], 0.0, OWNER, key), wire_real_or((*a)[1], 0.0, OWNER, key),
             wire_real_or((*a)[2], 0.0, OWNER, key)};
    }
    // A Vector3 was copied unchecked above, so NaN or infinity in it is caught here, and one bad
    // component drops the whole point. The NaN passed below serves only to trigger the usual
    // rate-limited warning; its result is discarded.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
    {
        (void)wire_real_or(engine::Variant(std::numeric_limits<double>::quiet_NaN()), 0.0, OWNER, key);
        return {};
    }
    return p;
}

const std::vector<std::pair<std::string, std::string>> MODE_NAMES = {
    {"tdm", "Team-Deathmatch"},
    {"conquest", "Conquest"},
    {"koth", "King of the Hill"},
    {"dm", "Deathmatch"},
};

}  // namespace

ControlPointRecord ControlPointRecord::from_variant(const engine::Variant& value, bool* ok)
{
    ControlPointRecord cp;
    const engine::Dictionary* d = value.get_if<engine::Dictionary>();
    // Set before the early return, so the caller gets an answer on both paths. A dictionary full
    // of unusable fields still counts as ok.
    if (ok != nullptr)
    {
        *ok = d != nullptr;
    }
    if (d == nullptr)
    {
        return cp;
    }
    cp.id = shown_field(*d, "id", "", ModeInfo::MAX_ID_CHARS);
    // Needs cp.id to be read first, because the id doubles as the fallback.
    cp.label = shown_field(*d, "label", cp.id, ModeInfo::MAX_LABEL_CHARS);
    cp.pos = point_field(*d, "pos");
    cp.r = wire_real_or(wire_field(*d, "r"), 12.0, OWNER, "r");
    cp.owner = wire_int_or(wire_field(*d, "owner"), -1, OWNER, "owner");
    cp.capturer = wire_int_or(wire_field(*d, "capturer"), -1, OWNER, "capturer");
    // Keeps progress within 0..1, so 1.7 becomes 1.0. The clamp can rely on a finite input, since
    // wire_real_or never returns NaN unless its fallback is NaN.
    cp.progress = std::clamp(wire_real_or(wire_field(*d, "progress"), 0.0, OWNER, "progress"), 0.0, 1.0);
    cp.contested = bool_field(*d, "contested", false);
    return cp;
}

HillRecord HillRecord::from_variant(const engine::Variant& value)
{
    HillRecord h;
    const engine::Dictionary* d = value.get_if<engine::Dictionary>();
    if (d == nullptr)
    {
        return h;
    }
    h.id = shown_field(*d, "id", "", ModeInfo::MAX_ID_CHARS);
    h.label = shown_field(*d, "label", h.id, ModeInfo::MAX_LABEL_CHARS);
    h.pos = point_field(*d, "pos");
    h.r = wire_real_or(wire_field(*d, "r"), 12.0, OWNER, "r");
    return h;
}

KothState KothState::from_variant(const engine::Variant& value)
{
    KothState s;
    const engine::Dictionary* d = value.get_if<engine::Dictionary>();
    if (d == nullptr)
    {
        return s;
    }
    s.phase = text_field(*d, "phase", "");
    s.owner = wire_int_or(wire_field(*d, "owner"), -1, OWNER, "owner");
    s.contested = bool_field(*d, "contested", false);
    s.occupied = bool_field(*d, "occupied", false);
    s.countdown = wire_real_or(wire_field(*d, "countdown"), 0.0, OWNER, "countdown");
    if (const engine::Array* score = wire_field(*d, "score").get_if<engine::Array>(); score != nullptr)
    {
        // A short array is accepted: [3] gives 3 and 0. Entries past the second are ignored.
        s.score_a = score->size() > 0 ? wire_int_or((*score)[0], 0, OWNER, "score") : 0;
        s.score_b = score->size() > 1 ? wire_int_or((*score)[1], 0, OWNER, "score") : 0;
    }
    s.target = wire_int_or(wire_field(*d, "target"), 0, OWNER, "target");
    // An empty record means "no hill" as much as an absent one.
    const engine::Dictionary* hill = wire_field(*d, "hill").get_if<engine::Dictionary>();
    s.has_hill = hill != nullptr && hill->size() > 0;
    if (s.has_hill)
    {
        s.hill = HillRecord::from_variant(wire_field(*d, "hill"));
    }
    const engine::Dictionary* next = wire_field(*d, "next").get_if<engine::Dictionary>();
    // Same rule as for the hill: an empty record leaves the flag false and s.next at its defaults,
    // so check the flag before using the record.
    s.has_next = next != nullptr && next->size() > 0;
    if (s.has_next)
    {
        s.next = HillRecord::from_variant(wire_field(*d, "next"));
    }
    return s;
}

DmState DmState::from_variant(const engine::Variant& value)
{
    DmState s;
    const engine::Dictionary* d = value.get_if<engine::Dictionary>();
    if (d == nullptr)
    {
        return s;
    }
    s.target = wire_int_or(wire_field(*d, "target"), 0, OWNER, "target");
    s.winner = wire_int_or(wire_field(*d, "winner"), 0, OWNER, "winner");
    if (const engine::Array* top = wire_field(*d, "top").get_if<engine::Array>(); top != nullptr)
    {
        if (top->size() > DmState::MAX_TOP)
        {
            engine::WarningLimiter::warn_shared_with("ModeInfo|dm_top", [&] {
                return engine::vformat(
                    "ModeInfo: Deathmatch-Stand mit %d Führenden — nur die ersten %d gelten",
                    static_cast<int64_t>(top->size()), static_cast<int64_t>(DmState::MAX_TOP));
            });
        }
        // The limit counts positions in the array, not accepted entries. With 20 entries and two
        // non-records among the first 16, the result holds 14 leaders.
        for (size_t i = 0; i < top->size() && i < DmState::MAX_TOP; ++i)
        {
            const engine::Dictionary* e = (*top)[i].get_if<engine::Dictionary>();
            if (e == nullptr)
            {
                continue;
            }
            RankingEntry entry;
            entry.id = wire_int_or(wire_field(*e, "id"), -1, OWNER, "id");
            entry.name = shown_field(*e, "name", "?", ModeInfo::MAX_LABEL_CHARS);
            entry.kills = wire_int_or(wire_field(*e, "kills"), 0, OWNER, "kills");
            entry.deaths = wire_int_or(wire_field(*e, "deaths"), 0, OWNER, "deaths");
            // Entries keep the order in which they were sent; nothing here sorts by kills.
            s.top.push_back(std::move(entry));
        }
    }
    return s;
}

// --- ModeInfo ---

std::string ModeInfo::mode = "tdm";
int ModeInfo::score_a = 0;
int ModeInfo::score_b = 0;
int ModeInfo::target = 0;
std::vector<ZoneRecord> ModeInfo::zones;
bool ModeInfo::has_next_zone = false;
ZoneRecord ModeInfo::next_zone;

const std::vector<std::pair<std::string, std::string>>& ModeInfo::names()
{
    return MODE_NAMES;
}

void ModeInfo::set_mode(std::string_view m)
{
    // The comparison is exact and case-sensitive, so "KOTH" counts as unknown.
    const bool known = std::any_of(MODE_NAMES.begin(), MODE_NAMES.end(),
                                   [m](const auto& entry) { return entry.first == m; });
    mode = known ? std::string(m) : std::string("tdm");
    // Tests the stored mode, not the argument, so an unknown id that became "tdm" also clears the
    // points and the target.
    if (mode == "tdm")
    {
        score_a = 0;
        score_b = 0;
        target = 0;
    }
    // Conquest and koth share the zone list, so a switch between those two keeps the existing
    // zones, while "tdm" and "dm" drop them.
    if (mode != "conquest" && mode != "koth")
    {
        zones.clear();
        has_next_zone = false;
        next_zone = {};
    }
}

std::string ModeInfo::display_name()
{
    for (const auto& [id, name] : MODE_NAMES)
    {
        if (id == mode)
        {
            return name;
        }
    }
    // Reached only if mode was assigned directly, since set_mode stores known ids only.
    return "Team-Deathmatch";
}

std::string ModeInfo::caption()
{
    // A target of 0 or below means none was set, and the caption is then the bare name.
    if (has_objective() && target > 0)
    {
        return engine::vformat("%s · Ziel %d Punkte", display_name(), int64_t{target});
    }
    if (is_dm() && target > 0)
    {
        return engine::vformat("%s · Ziel %d Kills", display_name(), int64_t{target});
    }
    return display_name();
}

std::string ModeInfo::clock(double seconds)
{
    // Rounded up, so a clock at 0.1 s still shows 0:01; huge or non-finite times are kept off the int cast.
    double up = std::isfinite(seconds) ? std::ceil(seconds) : 0.0;
    // Negative times end at 0, so -3 shows "0:00". The upper bound lies well inside the int64_t
    // range, which keeps the cast below defined.
    up = std::clamp(up, 0.0, 1e12);
    const auto s = static_cast<int64_t>(up);
    // Minutes do not roll over into hours: 3725 seconds gives "62:05".
    return engine::vformat("%d:%02d", s / 60, s % 60);
}

void ModeInfo::reset()
{
    // The viewer's team is not touched here; it belongs to MatchTeam, which has its own reset.
    mode = "tdm";
    score_a = 0;
    score_b = 0;
    target = 0;
    zones.clear();
    has_next_zone = false;
    next_zone = {};
}

}  // namespace game
