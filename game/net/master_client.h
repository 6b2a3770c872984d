// MasterClient: the server browser's link to the master (hello, server list, join permission, log batches).
#pragma once

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"
#include "engine/core/warning_limiter.h"
#include "game/net/net_protocol.h"
#include "game/net/server_info.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class MultiplayerRoot;
}

namespace game {

class LocalStore;

/// Talks to the master server over a multiplayer root of its own, rooted at this node, with its own
/// `Main/Net` protocol node below it (so a match link on the tree's default root never carries master
/// traffic). It connects lazily: the first request that needs the master dials it, says hello (`c_hello`)
/// and queues requests until the master's `s_identity`; then it sends them in the order made ("list" and
/// "join", each at most once; a queued join carries the latest pending server id). There is one join at a
/// time: a new request replaces the pending id of one still waiting.
///
/// Time-outs: HELLO_TIMEOUT_S for dialling and again for `s_identity`, RESPONSE_TIMEOUT_S per list and join
/// answer. Each armed time-out carries a token; a timer whose token is no longer its key's current one does
/// nothing, so re-arming leaves an earlier timer inert.
///
/// Failures of the link (no connection, no hello, `s_gate_rejected`, `s_error`, the link dropping) run one
/// routine that fails every waiting request exactly once: a list as `request_failed("list")`, a join as a
/// `join_result` with `ok` false and the German reason. Nothing retries by itself; the next request starts
/// again from the dial.
///
/// Moving: an owner may reparent this node (the match bridge adopts it during a join); the link, the hello
/// and waiting requests stay, and the own root is registered at the new path when the node enters its new
/// place, on the next frame or by rebind_multiplayer(); the registration at the old path goes. Only freeing
/// the node closes the link.
///
/// Mock mode (MockMode, read when the node first enters the tree): lists, details and joins are answered
/// from built-in data within the call, and no link is opened.
///
/// An `s_join_result` that answers no `c_join_request` sent on the link is dropped with a rate-limited
/// warning; a granted join whose port is outside 1..65535 is reported as a failed join.
///
/// Signals may free this node (or its owner) from inside a handler; the client touches nothing of itself
/// afterwards. Call arguments (device ids, nicknames, server ids) are never logged.
class MasterClient : public engine::Node, public NetHandler
{
public:
    static constexpr double HELLO_TIMEOUT_S = 6.0;
    static constexpr double RESPONSE_TIMEOUT_S = 8.0;
    static constexpr std::string_view GROUP = "master_client";
    static constexpr std::string_view NODE_NAME = "MasterClient";
    static constexpr std::string_view DEFAULT_MASTER_HOST = "127.0.0.1";
    static constexpr int64_t DEFAULT_MASTER_PORT = 24500;
    static constexpr std::string_view SETTING_MASTER_HOST = "veltrane/master_host";
    static constexpr std::string_view SETTING_MASTER_PORT = "veltrane/master_port";
    /// The role this client names in its hello.
    static constexpr std::string_view HELLO_ROLE = "client";
    /// Host of every granted mock join.
    static constexpr std::string_view MOCK_JOIN_HOST = "127.0.0.1";
    static constexpr int64_t MOCK_JOIN_PORT = 24565;

    MasterClient();
    ~MasterClient() override;

    /// A server list arrived (or the mock list); records in the order received.
    engine::Signal<const std::vector<ServerInfoPtr>&> servers_received;
    /// A detail fetch was answered, within the fetch_detail() call.
    engine::Signal<const ServerInfoPtr&> detail_received;
    /// A join was granted {ok, server_id, host, port, map, map_hash, server_version}, denied or timed out
    /// {ok false, reason, server_id}, or failed with the link {ok false, reason}. Mock answers carry no
    /// server_id.
    engine::Signal<const engine::Dictionary&> join_result;
    /// "list": a list request failed; "detail": a mock detail fetch found no such server.
    engine::Signal<const std::string&> request_failed;

    // --- Set by the owner ---
    /// The identity store lent by the owner: device id and nickname of the hello; a nickname the master
    /// confirms is written back and saved. Set before the first request.
    std::shared_ptr<LocalStore> store;
    /// From `veltrane/master_host` / `veltrane/master_port` when the node first enters the tree; may be
    /// overwritten after that and before the first request.
    std::string master_host{DEFAULT_MASTER_HOST};
    int64_t master_port = DEFAULT_MASTER_PORT;
    /// MockMode::enabled(), read when the node first enters the tree.
    bool mock_mode = false;
    /// True after a list arrived (also after a real-mode detail fetch and a mock list), false after a list
    /// time-out.
    bool last_list_ok = false;

    /// Asks for the server list: servers_received or request_failed("list").
    void fetch_servers();
    /// Real mode: emits detail_received at once with a copy of the list fields (the master is not asked)
    /// and sets last_list_ok. Mock mode: the mock detail, or request_failed("detail") for an unknown id.
    void fetch_detail(const ServerInfoPtr& info);
    /// Asks the master for permission to join the server with `info`'s id; answered by join_result. The
    /// password is never sent to the master (only the mock answers use it). Outside mock mode a record
    /// without an id is refused at once with {ok false, reason "Kein Server gewählt", server_id ""}.
    void request_join(const ServerInfoPtr& info, const std::string& password);
    /// Sends one `c_client_log` batch; false, and nothing sent, while the hello is not done.
    bool send_log_batch(const engine::PackedStringArray& lines);
    /// Registers the own multiplayer root at this node's current path if it changed.
    void rebind_multiplayer();

    [[nodiscard]] bool is_hello_done() const { return _hello_done; }
    [[nodiscard]] bool is_connecting() const { return _connecting; }
    /// The server id of the join waiting for its answer; "" when none.
    [[nodiscard]] const std::string& pending_join_id() const { return _pending_join_id; }
    /// The own multiplayer root (null before the first connect).
    [[nodiscard]] const std::shared_ptr<engine::MultiplayerRoot>& multiplayer_root() const { return _mp; }
    /// The `Main/Net` protocol node (null before the first connect).
    [[nodiscard]] NetProtocol* protocol() const;

    /// The four built-in servers of mock mode, fresh copies in list order.
    [[nodiscard]] static std::vector<ServerInfoPtr> mock_servers();

    // --- Messages from the master (called through NetProtocol) ---
    void s_identity(const std::string& id, const std::string& nickname, bool created);
    void s_hello_ok(bool ok, const std::string& reason);
    void s_server_list(const engine::Array& servers);
    void s_join_result(bool ok, const std::string& reason, const std::string& join_ip, int64_t join_port,
                       const std::string& server_version);
    void s_gate_rejected(const std::string& min_version, const std::string& reason);
    void s_error(const std::string& code, const std::string& message);

    [[nodiscard]] const NetHandlerTable& net_handlers() const override;

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _process(double delta) override;

private:
    enum class Kind
    {
        LIST = 0,
        JOIN = 1,
    };

    void _build_net_subtree();
    void _ensure_mp_binding();
    void _connect();
    void _queue(Kind kind);
    void _send_request(Kind kind);
    void _flush_pending();
    void _teardown_connection();
    /// Fails every waiting request once with `reason`; returns false when a handler freed this node.
    bool _hello_failed(const std::string& reason);
    void _close_link();

    void _arm(const std::string& key, double seconds);
    void _disarm(const std::string& key);
    void _on_timeout(const std::string& key, uint64_t token);

    void _on_mp_connected_to_server();
    void _on_mp_connection_failed();
    void _on_mp_server_disconnected();

    void _answer_mock_join(const std::string& id, const std::string& password);

    std::shared_ptr<engine::MultiplayerRoot> _mp;
    engine::ObjectRef<engine::SceneTree> _mp_tree;  ///< where _mp is registered
    engine::NodeRef _net;
    std::string _root_path;
    bool _settings_read = false;
    bool _hello_done = false;
    bool _connecting = false;
    std::vector<Kind> _queued;
    bool _awaiting_list = false;  ///< a c_get_server_list went out and is unanswered
    bool _awaiting_join = false;  ///< a c_join_request went out and is unanswered
    std::string _pending_join_id;
    std::map<std::string, uint64_t> _timeouts;  ///< key -> token of the armed time-out
    uint64_t _next_token = 1;
    /// c_join_request calls sent on this link and not answered yet (a timed-out one still counts, so its
    /// late answer is reported); an s_join_result beyond them is dropped.
    int64_t _joins_in_flight = 0;
    engine::WarningLimiter _warnings;
};

}  // namespace game
