// Party: the global party service (lobbies by invite code, pose relay, group joins) and the own pose source.
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/core/warning_limiter.h"
#include "engine/math/transform3d.h"
#include "game/net/net_protocol.h"
#include "game/player/local_store.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class MultiplayerRoot;
class NetPeer;
class Timer;
}  // namespace engine

namespace game {

/// A group join prompt of the master, kept until answered or expired.
struct JoinPrompt
{
    int64_t prompt_id = 0;
    std::string server_id;
    std::string server_name;
    std::string map_name;
    /// The tree clock's milliseconds at receipt plus PROMPT_TIMEOUT_S.
    uint64_t expires_at = 0;
};

/// The global party service, the node `Party` directly under the root. Players in the hub form a party by
/// invite code, see each other's bodies, talk over voice, and the leader can take the party into a match
/// server together (on one team or split).
///
/// The party link uses the tree's default multiplayer root with the master's message set, through the
/// current scene's child `Net` (a NetProtocol; the scene is named `Main`, so the master's `Main/Net` is
/// found). Only connect_to_master() opens it, and no part of the game calls it: in the game the party stays
/// DISCONNECTED and every request fails with "not_connected_to_master". Two things work without a link: the
/// own pose source (`tracking_provider`) and the platform user id (set_meta_user_id).
///
/// Incoming calls are acted on only while the connection is the service's own and the transport its hello
/// went over is still the default root's; a match join that puts its own transport there (or a match server
/// calling `Main/Net` on that link) can neither drive the party nor rename the player. Link events count only
/// while the root's transport is the one the service made. Relayed poses with non-finite numbers are dropped.
///
/// The environment overrides (PARTY_DEVICE_ID, PARTY_NICK, META_USER_ID) stay in this service's fields and
/// never reach the identity store, which saves only the fields its instance changed. Every failure is
/// `party_failed(reason)` and the log line "PARTY_ERROR: <reason>". The user id is never logged.
///
/// What the master sends is bounded: the hello must be accepted within HELLO_TIMEOUT_S of connect_to_master()
/// (and again of the transport connecting), else the link is closed with "master_hello_timeout"; a lobby
/// state keeps its first MAX_LOBBY_MEMBERS members; at most MAX_OPEN_PROMPTS prompts are held (a new one ends
/// the oldest); a nickname from the master follows the local nickname rule (LocalStore::clean_nickname); a
/// grant is taken only for a prompt this client accepted or a group join it asked for as the leader. Lines
/// the master's messages cause are logged at most once per cause and WarningLimiter interval, with the count
/// of those held back, and show the master's texts filtered and cut.
class Party : public engine::Node, public NetHandler
{
public:
    static constexpr std::string_view NODE_NAME = "Party";
    static constexpr std::string_view AVATAR_ROOT_NAME = "PartyAvatars";
    static constexpr std::string_view NO_BIND_META = "party_no_bind";
    static constexpr std::string_view DEFAULT_MASTER_HOST = "127.0.0.1";
    static constexpr int64_t DEFAULT_MASTER_PORT = 24500;
    static constexpr double LOBBY_STATE_HZ = 10.0;
    static constexpr double PROMPT_TIMEOUT_S = 30.0;
    static constexpr double HELLO_TIMEOUT_S = 6.0;
    /// More than a party ever holds: a lobby state with more members keeps the first ones.
    static constexpr size_t MAX_LOBBY_MEMBERS = 16;
    static constexpr size_t MAX_OPEN_PROMPTS = 8;
    /// Prompts and grants remembered for the grants that may follow them.
    static constexpr size_t MAX_ASKED_GRANTS = 8;
    static constexpr std::string_view HELLO_ROLE = "client";
    static constexpr std::string_view SETTING_PARTY_MASTER_HOST = "veltrane/party_master_host";
    static constexpr std::string_view SETTING_PARTY_MASTER_PORT = "veltrane/party_master_port";
    static constexpr std::string_view ENV_DEVICE_ID = "PARTY_DEVICE_ID";
    static constexpr std::string_view ENV_NICK = "PARTY_NICK";
    static constexpr std::string_view ENV_META_USER_ID = "META_USER_ID";
    static constexpr size_t NICKNAME_MAX_CHARS = LocalStore::NICKNAME_MAX_CHARS;

    enum PartyState : int
    {
        DISCONNECTED = 0,
        CONNECTING = 1,
        SOLO = 2,
        IN_PARTY = 3,
    };
    enum TeamChoice : int
    {
        TOGETHER = 0,
        SPLIT = 1,
    };
    enum Team : int
    {
        TEAM_NONE = 0,
        TEAM_A = 1,
        TEAM_B = 2,
    };

    /// The own pose frame {"head", "left", "right"} of world transforms.
    using PoseProvider = std::function<engine::Dictionary()>;

    Party();
    ~Party() override;

    // --- Signals ---
    engine::Signal<bool> master_connection_changed;
    engine::Signal<int> party_state_changed;
    engine::Signal<const engine::Array&> members_updated;
    engine::Signal<const std::string&> invite_code_changed;
    engine::Signal<const JoinPrompt&> join_prompt_received;
    engine::Signal<int64_t, const engine::Array&> group_match_finished;
    engine::Signal<int64_t, const std::string&, int64_t, int64_t> match_join_allowed;
    engine::Signal<const std::string&> party_failed;

    // --- Fields ---
    std::string master_host{DEFAULT_MASTER_HOST};
    int64_t master_port = DEFAULT_MASTER_PORT;
    std::string party_code;
    bool is_leader = false;
    int my_peer_id = 0;
    std::string device_id;
    std::string nickname;
    /// The platform user id: kept and stored, never sent, never logged.
    std::string meta_user_id;
    /// The last accepted lobby state's members (records {peer_id, nickname, is_leader}).
    engine::Array members;
    /// The own pose source, set by the hub; the lobby relay and the match pose sender call it.
    PoseProvider tracking_provider;
    /// The service's own identity store, loaded when it enters the tree.
    std::shared_ptr<LocalStore> store;

    [[nodiscard]] PartyState state() const { return _state; }
    /// Open prompts in arrival order (the oldest first).
    [[nodiscard]] const std::vector<JoinPrompt>& open_prompts() const { return _open_prompts; }
    [[nodiscard]] bool has_open_prompt(int64_t prompt_id) const;
    /// The bound protocol node, or null.
    [[nodiscard]] NetProtocol* protocol() const;
    /// The avatar root `PartyAvatars`, or null.
    [[nodiscard]] engine::Node* avatar_root() const { return _avatar_root.get(); }
    /// The own pose frame: tracking_provider's, or three identity transforms.
    [[nodiscard]] engine::Dictionary current_pose() const;

    // --- Operations ---
    bool connect_to_master();
    void disconnect_from_master();
    /// The default root has a transport that is not the offline placeholder and reports connected (also a
    /// match link).
    [[nodiscard]] bool is_master_connected() const;
    void set_master_endpoint(const std::string& host, int64_t port);
    void set_nickname(const std::string& new_nickname);
    void set_meta_user_id(const std::string& new_id);
    void start_party();
    void join_party_by_code(const std::string& code);
    void leave_current_party();
    void start_group_match_join(const std::string& server_id);
    void respond_to_prompt(int64_t prompt_id, bool accepted, int team_choice);

    // --- Messages of the master (through the bound Net) ---
    void s_hello_ok(bool ok, const std::string& reason);
    void s_gate_rejected(const std::string& min_version, const std::string& reason);
    void s_identity(const std::string& id, const std::string& new_nickname, bool created);
    void s_error(const std::string& code, const std::string& message);
    void s_lobby_state(bool ok, const std::string& code, const std::string& party_name,
                       const std::string& reason, const engine::Array& new_members);
    void s_lobby_chat(const std::string& from_id, const std::string& from_nick, const std::string& text);
    void s_pl_prompt(int64_t prompt_id, const std::string& server_id, const std::string& server_name,
                     const std::string& map_name);
    void s_pl_result(int64_t prompt_id, const engine::Array& results);
    void s_pl_grant(int64_t prompt_id, const std::string& host, int64_t port, int64_t team);
    void s_pl_pos(int64_t sender_peer, const engine::Transform3D& head, const engine::Transform3D& left,
                  const engine::Transform3D& right);

    [[nodiscard]] const NetHandlerTable& net_handlers() const override;

    /// "Spieler_%04d" with a random number from 0 to 9999.
    [[nodiscard]] static std::string random_nickname();

protected:
    void _enter_tree() override;
    void _ready() override;
    void _process(double delta) override;

private:
    [[nodiscard]] engine::MultiplayerRoot* _root() const;
    [[nodiscard]] bool _root_connected() const;
    [[nodiscard]] bool _own_link() const;
    [[nodiscard]] bool _hello_peer_current() const;
    /// Incoming calls count only on the own link, still on the transport of the hello.
    [[nodiscard]] bool _accepts_calls() const;
    void _bind_net();
    void _send_hello();
    [[nodiscard]] bool _master_rpc_ok() const;
    [[nodiscard]] bool _require_master_send();
    void _set_state(PartyState state);
    /// `party_failed(reason)` and its log line; `from_master` for a reason that carries the master's text.
    void _fail(const std::string& reason, bool from_master = false);
    void _reset_party();
    void _sync_avatars();
    void _free_avatar_root();
    void _drop_expired_prompts();
    void _on_lobby_tick();
    void _on_connected_to_server();
    void _on_connection_failed();
    /// Closes the party's own master link: DISCONNECTED, `master_connection_changed(false)`, then `reason`.
    void _drop_own_link(std::string_view reason);
    void _on_server_disconnected();
    void _connect_root_signals();
    [[nodiscard]] uint64_t _now_ms() const;
    /// Arms the hello time-out anew (a later arming makes an earlier one stale).
    void _arm_hello_timeout();
    void _on_hello_timeout(uint64_t token);
    /// Logs a line a master's message caused, at most once per cause and interval.
    template <class MakeLine>
    void _log_limited(engine::LogLevel level, std::string_view cause, MakeLine&& make_line);

    PartyState _state = DISCONNECTED;
    std::vector<JoinPrompt> _open_prompts;
    engine::NodeRef _net;
    bool _hello_sent = false;
    bool _hello_done = false;
    bool _own_connection = false;
    std::weak_ptr<engine::NetPeer> _own_peer;
    std::weak_ptr<engine::NetPeer> _hello_peer;
    engine::ObjectRef<engine::Timer> _lobby_timer;
    engine::NodeRef _avatar_root;
    std::weak_ptr<engine::MultiplayerRoot> _signals_root;
    uint64_t _hello_token = 0;
    /// Prompt ids this client accepted, the oldest first; a grant must name one of them.
    std::vector<int64_t> _accepted_prompts;
    /// Group joins sent as the leader whose grant has not come yet.
    size_t _asked_group_joins = 0;
    engine::WarningLimiter _log_limit;
};

}  // namespace game
