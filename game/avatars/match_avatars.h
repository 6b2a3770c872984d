// MatchRemoteAvatars and MatchPoseSender: the remote players of a voice session (humans and bots) and the
// sender of the own pose, as the match bridge creates them.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/math/transform3d.h"
#include "engine/scene/node_3d.h"
#include "game/avatars/match_pose_sender.h"
#include "game/avatars/match_remote_avatar.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace game {

class MatchNet;
class Voice;
class VoiceNet;

/// The remote-avatar manager, the bridge's child "MatchRemoteAvatars" (path
/// `/root/MatchBridge/MatchRemoteAvatars`, which the minimap reads). It sits at the world origin and keeps
/// one avatar per remote peer id as its child "Remote_<id>": a `MatchRemoteAvatar` for players, a
/// `BotAvatar` for server bots (negative ids).
///
/// Sources, looked up every second until bound: the relay node of `Voice` (voice state lists, peer-gone
/// notices) with the session flag, and the node "MatchNet" under the root (pose relays, scoreboard rows).
/// A `MatchNet` that replaced the bound one under the root (a join through a new server browser page) is
/// bound in its place. Avatars are made only while the voice session runs: a list shows the peers it names
/// and hides the others, a pose relay shows its sender; a peer-gone notice, five seconds without news and
/// the session's end free them. Scoreboard rows name and tint them and give the own team.
///
/// A freed avatar keeps its name until the frame's end; it leaves `avatars` at once and is detached from
/// this node before it is freed, so a new avatar of the same id gets its exact name.
class MatchRemoteAvatars : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MatchRemoteAvatars";
    static constexpr int64_t STALE_AVATAR_MS = 5000;
    static constexpr double DISCOVER_INTERVAL_S = 1.0;
    static constexpr double SCOREBOARD_POLL_S = 4.0;
    /// Avatars alive at once; each new id builds a full body, so a flood of ids is refused past this.
    static constexpr size_t MAX_AVATARS = 64;
    /// Mirrored names and teams kept; the oldest id is forgotten past this.
    static constexpr size_t MAX_MIRRORED = 256;
    /// The peer id of a row without a usable "peer_id".
    static constexpr int64_t NO_PEER = -999999;

    MatchRemoteAvatars();
    ~MatchRemoteAvatars() override;

    /// Avatar node by peer id (bots negative).
    std::map<int64_t, engine::ObjectRef<engine::Node3D>> avatars;
    /// Set before entering the tree to use these instead of the lookups.
    engine::ObjectRef<Voice> voice;
    engine::ObjectRef<MatchNet> net;

    [[nodiscard]] const std::map<int64_t, std::string>& names() const { return _names; }
    [[nodiscard]] const std::map<int64_t, std::string>& teams() const { return _teams; }
    [[nodiscard]] bool voice_bound() const { return _voice_connected; }
    [[nodiscard]] bool net_bound() const { return _net_connected; }
    [[nodiscard]] bool session_active() const { return _voice_active; }
    /// Scoreboard requests handed to the bound `MatchNet` so far.
    [[nodiscard]] int64_t scoreboard_requests() const { return _requests; }
    /// The avatar of a peer id, or null.
    [[nodiscard]] MatchRemoteAvatar* avatar(int64_t id) const;

    /// The handlers (public for tests and for the bridge's own wiring).
    void discover();
    void poll_scoreboard();
    void on_voice_active_changed(bool active);
    void on_voice_state(const engine::Array& peers);
    void on_pose(int64_t sender_peer, const engine::Transform3D& head, const engine::Transform3D& left,
                 const engine::Transform3D& right, int64_t state, double speed);
    void on_peer_gone(int64_t peer_id);
    void on_scoreboard(const engine::Array& rows, int64_t team_a, int64_t team_b, double time_remaining);

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void _discover_voice();
    void _discover_net();
    void _request_scoreboard();
    [[nodiscard]] MatchRemoteAvatar* _get_or_create(int64_t id);
    void _free_avatar(int64_t id);
    void _free_all();
    void _learn_own_team(const engine::Array& rows);
    void _remember(std::map<int64_t, std::string>& mirror, std::vector<int64_t>& order, int64_t id,
                   std::string value);
    [[nodiscard]] int64_t _own_id() const;
    [[nodiscard]] int64_t _now_ms() const;

    std::map<int64_t, std::string> _names;
    std::map<int64_t, std::string> _teams;
    std::vector<int64_t> _name_order;
    std::vector<int64_t> _team_order;
    engine::ObjectRef<VoiceNet> _voice_net;
    bool _voice_connected = false;
    bool _net_connected = false;
    bool _voice_active = false;
    bool _cap_logged = false;
    int64_t _requests = 0;
};

}  // namespace game
