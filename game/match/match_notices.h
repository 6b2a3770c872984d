// MatchExitNotice and RoundRestartNotice: the two match-flow signals that libraries below the hub and the
// bridge (the HUD, the effect nodes) follow without linking them.
#pragma once

#include "engine/core/signal.h"
#include "engine/core/variant.h"

#include <string_view>

namespace game {

/// The match entry as lower libraries see it: find the node by name (`NODE_NAME`, the hub's child) and bind
/// it with a dynamic_cast. `match_exited` ends every leave (menu, watchdog, server restart, lost connection)
/// and the teardown of a second join, so per-match state (mines, grenades, clouds) is cleared on it.
class MatchExitNotice
{
public:
    static constexpr std::string_view NODE_NAME = "MatchEntry";

    virtual ~MatchExitNotice() = default;

    engine::Signal<> match_exited;
};

/// The match bridge as lower libraries see it: the global service `NODE_NAME` (a fixed child of the root),
/// bound with a dynamic_cast. `round_restarted(info)` says that the next round began after a round end:
/// {"time_remaining", "kills_team_a", "kills_team_b"} when a score message was the evidence, {"weather"}
/// when a weather message was.
class RoundRestartNotice
{
public:
    static constexpr std::string_view NODE_NAME = "MatchBridge";

    virtual ~RoundRestartNotice() = default;

    engine::Signal<const engine::Dictionary&> round_restarted;
};

}  // namespace game
