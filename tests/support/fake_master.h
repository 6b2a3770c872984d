// FakeMaster: a scripted master server on the test host (ENet on 127.0.0.1), speaking the master message set.
#pragma once

#include "tests/support/test_server_host.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine::test {

/// The master end of the master link: a TestServerHost with the 29-method message set on `Main/Net`,
/// declared here on its own (so a client whose declarations drift from the master's fails its calls).
/// Script the answers with the hello_, list and join_ helpers (or `host().on()` for anything else); every
/// call is recorded. Defaults after construction: a hello is answered with `s_identity` only, lists and
/// joins are withheld.
class FakeMaster
{
public:
    static constexpr std::string_view NET_PATH = "Main/Net";
    static constexpr std::string_view UNKNOWN_SERVER = "Server unbekannt oder offline";

    FakeMaster();

    /// Listens on 127.0.0.1 at a free port; false when ENet refused.
    bool start();
    [[nodiscard]] int port() const { return _host.port(); }
    [[nodiscard]] TestServerHost& host() { return _host; }
    /// The master's message set as its methods (for other scripted ends, e.g. a client stand-in).
    [[nodiscard]] static const std::vector<ScriptedMethod>& message_set();

    // --- Hello variants (the answer to c_hello) ---
    /// `s_identity(id, nickname, created)` only.
    void hello_identity_only(std::string nickname = "", std::string id = "dev-1", bool created = false);
    /// `s_hello_ok(true, "")` and then `s_identity`, as a complete master answers.
    void hello_complete(std::string nickname = "", std::string id = "dev-1");
    /// `s_gate_rejected(min_version, reason)`.
    void hello_gate_rejected(std::string min_version, std::string reason);
    /// `s_error(code, message)`.
    void hello_error(std::string code, std::string message);
    /// No answer at all.
    void hello_withhold();
    /// Drops the caller's connection.
    void hello_disconnect();

    // --- Server list ---
    /// Answers c_get_server_list with `s_server_list(entries)`.
    void serve_list(Array entries);
    /// Answers it after `delay_s` of host time.
    void serve_list_after(double delay_s, Array entries);
    void withhold_list();

    // --- Joins ---
    /// Grants every server id in `known` with the address, port and version; denies others with
    /// "Server unbekannt oder offline".
    void join_grant(std::vector<std::string> known, std::string ip, int64_t port, std::string version);
    /// Denies every join with `reason`.
    void join_deny(std::string reason);
    void join_withhold();

    // --- Party lobbies ---
    /// A match server the lobbies' group joins name: its name and map go into the prompt, its address and
    /// port into the grants.
    struct LobbyServer
    {
        std::string name;
        std::string map;
        std::string host;
        int64_t port = 0;
    };
    /// One lobby as the master keeps it.
    struct Lobby
    {
        std::string code;
        std::string name;
        std::vector<int> members;  ///< peer ids in joining order; the first is the leader
    };
    static constexpr std::string_view LOBBY_UNKNOWN = "Lobby nicht gefunden";

    /// Runs party lobbies: `c_pl_create` opens a lobby with a five-letter code (the sender leads it),
    /// `c_pl_join` adds the sender to the lobby of that exact code (else a refused `s_lobby_state` with
    /// LOBBY_UNKNOWN), `c_pl_leave` takes the sender out (the next member leads); every change sends
    /// `s_lobby_state` to every member. `c_pl_group_join` of the leader sends `s_pl_prompt` to the other
    /// members; once each answered `c_pl_prompt_response`, `s_pl_result` goes to all (one entry per member in
    /// member order: the leader accepted on team 1, a member with TOGETHER on team 1, with SPLIT on team 2, a
    /// decline not accepted on team 0) and `s_pl_grant` to each accepted member. `c_pl_pos` is relayed as
    /// `s_pl_pos(sender, ...)` to the sender's fellow members. Nicknames are those of each peer's hello.
    void enable_lobbies();
    void add_lobby_server(std::string server_id, LobbyServer server);
    [[nodiscard]] const std::vector<Lobby>& lobbies() const { return _lobbies; }

    /// Sends `method(args)` from the master's Main/Net to `peer` (ALL_PEERS for all).
    bool send(int peer, std::string_view method, std::vector<Variant> args);

    [[nodiscard]] size_t count(std::string_view method) const { return _host.count(method); }
    /// Methods received, in order of arrival.
    [[nodiscard]] std::vector<std::string> methods_received() const;
    /// The `lines` of every `c_client_log` received, in order.
    [[nodiscard]] std::vector<PackedStringArray> log_batches() const;
    /// The server ids of every `c_join_request` received, in order.
    [[nodiscard]] std::vector<std::string> join_requests() const;

private:
    struct GroupJoin
    {
        int64_t prompt_id = 0;
        std::string server_id;
        std::string code;
        std::map<int, std::pair<bool, int64_t>> answers;  ///< peer -> (accepted, team choice)
    };

    [[nodiscard]] Lobby* _lobby_of(int peer);
    [[nodiscard]] std::string _nickname_of(int peer) const;
    [[nodiscard]] std::vector<Reply> _lobby_states(const Lobby& lobby) const;
    std::vector<Reply> _on_create(const ReceivedCall& call);
    std::vector<Reply> _on_join(const ReceivedCall& call);
    std::vector<Reply> _on_leave(const ReceivedCall& call);
    std::vector<Reply> _on_group_join(const ReceivedCall& call);
    std::vector<Reply> _on_prompt_response(const ReceivedCall& call);
    std::vector<Reply> _on_pos(const ReceivedCall& call);

    TestServerHost _host;
    std::vector<Lobby> _lobbies;
    std::map<std::string, LobbyServer> _lobby_servers;
    std::vector<GroupJoin> _group_joins;
    int64_t _next_prompt_id = 1;
    int _next_code = 0;
};

}  // namespace engine::test
