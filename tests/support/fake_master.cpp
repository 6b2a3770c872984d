// The scripted master server of the tests.
#include "tests/support/fake_master.h"

#include <algorithm>

namespace engine::test {
namespace {

// Plays the master's end of the link by registering a reaction on the test host for each call that
// should be answered. The constants here are shorthand for the table in message_set(), which the
// constructor puts on the node at NET_PATH. Fixed answers are prepared when a script helper is
// called, while join grants and party lobbies compute theirs when the call arrives. The lobby
// handlers share the lists of lobbies and of open group joins and return their replies, many of
// them addressed to peers other than the caller. Nicknames and the query methods draw on the calls
// the host has recorded.
const RpcArgType TEXT{Variant::Type::STRING};
const RpcArgType WHOLE{Variant::Type::INT};
const RpcArgType FLAG{Variant::Type::BOOL};
const RpcArgType DICT{Variant::Type::DICTIONARY};
const RpcArgType LIST{Variant::Type::ARRAY};
const RpcArgType XFORM{Variant::Type::TRANSFORM3D};
const RpcArgType LINES{Variant::Type::PACKED_STRING_ARRAY};

// Direction of a method: the c_ methods may be called by any peer, the s_ methods only by the
// server end.
constexpr RpcPermission UP = RpcPermission::ANY_PEER;
constexpr RpcPermission DOWN = RpcPermission::SERVER_ONLY;
constexpr TransferMode REL = TransferMode::RELIABLE;
constexpr TransferMode ORD = TransferMode::ORDERED_UNRELIABLE;

}  // namespace

// The table is built on the first call and then shared, so the returned reference stays valid for
// the rest of the program. Each row gives name, permission, transfer mode and argument types. Only
// the two position messages are unreliable; a reply built in this class must match the argument
// count and types of its row.
const std::vector<ScriptedMethod>& FakeMaster::message_set()
{
    static const std::vector<ScriptedMethod> methods = {
        {"c_hello", UP, REL, {TEXT, TEXT, TEXT, TEXT}},
        {"c_get_server_list", UP, REL, {}},
        {"c_join_request", UP, REL, {TEXT}},
        {"c_set_nickname", UP, REL, {TEXT}},
        {"c_pl_create", UP, REL, {TEXT}},
        {"c_pl_join", UP, REL, {TEXT}},
        {"c_pl_leave", UP, REL, {}},
        {"c_pl_chat", UP, REL, {TEXT}},
        {"c_ms_register", UP, REL, {DICT}},
        {"c_ms_heartbeat", UP, REL, {WHOLE, TEXT, TEXT}},
        {"c_ms_unregister", UP, REL, {}},
        {"s_gate_rejected", DOWN, REL, {TEXT, TEXT}},
        {"s_hello_ok", DOWN, REL, {FLAG, TEXT}},
        {"s_identity", DOWN, REL, {TEXT, TEXT, FLAG}},
        {"s_error", DOWN, REL, {TEXT, TEXT}},
        {"s_server_list", DOWN, REL, {LIST}},
        {"s_join_result", DOWN, REL, {FLAG, TEXT, TEXT, WHOLE, TEXT}},
        {"s_lobby_state", DOWN, REL, {FLAG, TEXT, TEXT, TEXT, LIST}},
        {"s_lobby_chat", DOWN, REL, {TEXT, TEXT, TEXT}},
        {"s_ms_register_ack", DOWN, REL, {FLAG, TEXT}},
        {"c_pl_group_join", UP, REL, {TEXT}},
        {"c_pl_prompt_response", UP, REL, {WHOLE, FLAG, WHOLE}},
        {"c_pl_pos", UP, ORD, {XFORM, XFORM, XFORM}},
        {"s_pl_prompt", DOWN, REL, {WHOLE, TEXT, TEXT, TEXT}},
        {"s_pl_result", DOWN, REL, {WHOLE, LIST}},
        {"s_pl_grant", DOWN, REL, {WHOLE, TEXT, WHOLE, WHOLE}},
        {"s_pl_pos", DOWN, ORD, {WHOLE, XFORM, XFORM, XFORM}},
        {"s_ms_group_assign", DOWN, REL, {LIST}},
        {"c_client_log", UP, REL, {LINES}},
    };
    return methods;
}

FakeMaster::FakeMaster()
{
    // The node needs its methods before anything is scripted on it. Lists and joins get no
    // reaction here, so a test has to script them before it can expect an answer.
    _host.add_node(NET_PATH, message_set());
    hello_identity_only();
}

bool FakeMaster::start()
{
    return _host.start();
}

void FakeMaster::hello_identity_only(std::string nickname, std::string id, bool created)
{
    _host.on("c_hello",
             Reaction::answer({Reply("s_identity", {Variant(id), Variant(nickname), Variant(created)})}));
}

void FakeMaster::hello_complete(std::string nickname, std::string id)
{
    // The two replies are listed in the order a client is meant to see them, acceptance first and
    // identity second.
    _host.on("c_hello",
             Reaction::answer({Reply("s_hello_ok", {Variant(true), Variant("")}),
                               Reply("s_identity", {Variant(id), Variant(nickname), Variant(false)})}));
}

void FakeMaster::hello_gate_rejected(std::string min_version, std::string reason)
{
    _host.on("c_hello",
             Reaction::answer({Reply("s_gate_rejected", {Variant(min_version), Variant(reason)})}));
}

void FakeMaster::hello_error(std::string code, std::string message)
{
    _host.on("c_hello", Reaction::answer({Reply("s_error", {Variant(code), Variant(message)})}));
}

void FakeMaster::hello_withhold()
{
    _host.on("c_hello", Reaction::withhold());
}

void FakeMaster::hello_disconnect()
{
    _host.on("c_hello", Reaction::disconnect());
}

void FakeMaster::serve_list(Array entries)
{
    _host.on("c_get_server_list", Reaction::answer({Reply("s_server_list", {Variant(std::move(entries))})}));
}

void FakeMaster::serve_list_after(double delay_s, Array entries)
{
    _host.on("c_get_server_list",
             Reaction::delay(delay_s, {Reply("s_server_list", {Variant(std::move(entries))})}));
}

void FakeMaster::withhold_list()
{
    _host.on("c_get_server_list", Reaction::withhold());
}

void FakeMaster::join_grant(std::vector<std::string> known, std::string ip, int64_t port, std::string version)
{
    // The parameters are moved into the closure because it runs when a request arrives, long after
    // this function has returned. The decision is made per request, so one script can grant one id
    // and deny the next.
    _host.on("c_join_request",
             Reaction::answer_with([known = std::move(known), ip = std::move(ip), port,
                                    version = std::move(version)](const ReceivedCall& call) {
                 // A request without arguments is treated as the empty id, which is denied unless
                 // the known list contains an empty string.
                 const std::string id = call.args.empty() ? std::string() : call.args[0].as_string();
                 const bool ok = std::find(known.begin(), known.end(), id) != known.end();
                 // Both outcomes fill all five arguments of s_join_result, since the message has
                 // one fixed signature. A denial carries the reason in second place and leaves
                 // address, port and version empty or 0.
                 std::vector<Variant> args =
                     ok ? std::vector<Variant>{Variant(true), Variant(""), Variant(ip), Variant(port),
                                               Variant(version)}
                        : std::vector<Variant>{Variant(false), Variant(UNKNOWN_SERVER), Variant(""),
                                               Variant(int64_t{0}), Variant("")};
                 return std::vector<Reply>{Reply("s_join_result", std::move(args))};
             }));
}

void FakeMaster::join_deny(std::string reason)
{
    _host.on("c_join_request",
             Reaction::answer({Reply("s_join_result", {Variant(false), Variant(reason), Variant(""),
                                                       Variant(int64_t{0}), Variant("")})}));
}

void FakeMaster::join_withhold()
{
    _host.on("c_join_request", Reaction::withhold());
}

bool FakeMaster::send(int peer, std::string_view method, std::vector<Variant> args)
{
    return _host.send(peer, NET_PATH, method, std::move(args));
}

std::vector<std::string> FakeMaster::methods_received() const
{
    std::vector<std::string> out;
    // Walks the host's whole record, so the result includes calls that were never answered, and a
    // repeated method appears once per call.
    for (const ReceivedCall& call : _host.received())
    {
        out.push_back(call.method);
    }
    return out;
}

std::vector<PackedStringArray> FakeMaster::log_batches() const
{
    std::vector<PackedStringArray> out;
    for (const ReceivedCall& call : _host.received())
    {
        // The argument check comes first because args[0] is read next. A call whose first argument
        // is not a packed string array is left out rather than turned into an empty batch.
        if (call.method == "c_client_log" && !call.args.empty())
        {
            if (const PackedStringArray* lines = call.args[0].get_if<PackedStringArray>())
            {
                out.push_back(*lines);
            }
        }
    }
    return out;
}

std::vector<std::string> FakeMaster::join_requests() const
{
    std::vector<std::string> out;
    for (const ReceivedCall& call : _host.received())
    {
        if (call.method == "c_join_request" && !call.args.empty())
        {
            out.push_back(call.args[0].as_string());
        }
    }
    return out;
}

// --- Party lobbies ---

void FakeMaster::enable_lobbies()
{
    // The closures capture this, so the FakeMaster must stay at the same address and outlive any
    // call the host still handles. Moving or copying it after this point would leave them pointing
    // at the old object.
    _host.on("c_pl_create", Reaction::answer_with([this](const ReceivedCall& c) { return _on_create(c); }));
    _host.on("c_pl_join", Reaction::answer_with([this](const ReceivedCall& c) { return _on_join(c); }));
    _host.on("c_pl_leave", Reaction::answer_with([this](const ReceivedCall& c) { return _on_leave(c); }));
    _host.on("c_pl_group_join",
             Reaction::answer_with([this](const ReceivedCall& c) { return _on_group_join(c); }));
    _host.on("c_pl_prompt_response",
             Reaction::answer_with([this](const ReceivedCall& c) { return _on_prompt_response(c); }));
    _host.on("c_pl_pos", Reaction::answer_with([this](const ReceivedCall& c) { return _on_pos(c); }));
}

void FakeMaster::add_lobby_server(std::string server_id, LobbyServer server)
{
    // Adding an id a second time replaces its entry. Group joins look the server up when the
    // prompt is sent and again when the grants are sent, so a change in between affects the
    // address and port handed out.
    _lobby_servers[std::move(server_id)] = std::move(server);
}

// Returns the first lobby that contains the peer, or null. One match is enough because creating
// and joining both leave the old lobby first. The pointer goes into _lobbies and must not be used
// after a lobby has been added to or erased from that vector.
FakeMaster::Lobby* FakeMaster::_lobby_of(int peer)
{
    for (Lobby& lobby : _lobbies)
    {
        if (std::find(lobby.members.begin(), lobby.members.end(), peer) != lobby.members.end())
        {
            return &lobby;
        }
    }
    return nullptr;
}

// The name is looked up in the recorded hellos instead of being stored. The loop runs to the end
// on purpose, so a peer's latest hello with four arguments wins; a peer without one gets an empty
// name.
std::string FakeMaster::_nickname_of(int peer) const
{
    std::string nick;
    for (const ReceivedCall& call : _host.received())
    {
        if (call.sender == peer && call.method == "c_hello" && call.args.size() == 4)
        {
            nick = call.args[3].as_string();
        }
    }
    return nick;
}

// Builds one s_lobby_state per member, each with the same full member list and addressed to that
// member by the last argument of the reply. The handlers call it after changing the lobby, so that
// the states show the new membership.
std::vector<Reply> FakeMaster::_lobby_states(const Lobby& lobby) const
{
    Array members;
    for (size_t i = 0; i < lobby.members.size(); ++i)
    {
        Dictionary m;
        m["peer_id"] = static_cast<int64_t>(lobby.members[i]);
        m["nickname"] = _nickname_of(lobby.members[i]);
        // Leadership is nothing but position: whoever stands first leads. Reordering the members
        // would therefore change the leader.
        m["is_leader"] = i == 0;
        members.push_back(std::move(m));
    }
    std::vector<Reply> out;
    for (const int peer : lobby.members)
    {
        out.emplace_back("s_lobby_state",
                         std::vector<Variant>{Variant(true), Variant(lobby.code), Variant(lobby.name),
                                              Variant(""), Variant(members)},
                         "", peer);
    }
    return out;
}

std::vector<Reply> FakeMaster::_on_create(const ReceivedCall& call)
{
    static constexpr std::string_view LETTERS = "ABCDEFGHJKLMNPQRSTUVWXYZ";
    // The sender leaves its old lobby before the new one exists, which keeps each peer in one
    // lobby at most. The states for the members left behind come first in the reply list.
    std::vector<Reply> out = _on_leave(call);
    std::string code;
    int n = _next_code++;
    for (int i = 0; i < 5; ++i)
    {
        code += LETTERS[static_cast<size_t>(n + i * 7) % LETTERS.size()];
        n /= 3;
    }
    Lobby lobby{code, call.args.empty() ? std::string() : call.args[0].as_string(), {call.sender}};
    _lobbies.push_back(std::move(lobby));
    // Read back from the vector because the local lobby was moved from in the line before.
    std::vector<Reply> states = _lobby_states(_lobbies.back());
    out.insert(out.end(), states.begin(), states.end());
    return out;
}

std::vector<Reply> FakeMaster::_on_join(const ReceivedCall& call)
{
    const std::string code = call.args.empty() ? std::string() : call.args[0].as_string();
    // The code is looked up before the sender leaves anything, so a wrong code is refused and the
    // sender keeps its present lobby.
    const auto it =
        std::find_if(_lobbies.begin(), _lobbies.end(), [&](const Lobby& l) { return l.code == code; });
    if (it == _lobbies.end())
    {
        return {Reply("s_lobby_state",
                      {Variant(false), Variant(""), Variant(""), Variant(LOBBY_UNKNOWN), Variant(Array())})};
    }
    // The code is copied because leaving may erase a lobby from the vector, which invalidates the
    // iterator. The target is then searched again by its code.
    const std::string joined = it->code;
    std::vector<Reply> out = _on_leave(call);
    Lobby* lobby = nullptr;
    for (Lobby& l : _lobbies)
    {
        if (l.code == joined)
        {
            lobby = &l;
        }
    }
    // Reached when the sender was the only member of the very lobby it asked for: leaving emptied
    // and removed it. The reply list is empty in that case, so nobody is sent a state.
    if (lobby == nullptr)
    {
        return out;
    }
    lobby->members.push_back(call.sender);
    std::vector<Reply> states = _lobby_states(*lobby);
    out.insert(out.end(), states.begin(), states.end());
    return out;
}

std::vector<Reply> FakeMaster::_on_leave(const ReceivedCall& call)
{
    Lobby* lobby = _lobby_of(call.sender);
    if (lobby == nullptr)
    {
        return {};
    }
    // Erasing keeps the order of the others, so when the leader goes the next oldest member moves
    // to the front and leads.
    std::erase(lobby->members, call.sender);
    if (lobby->members.empty())
    {
        // Copied so that the predicate does not compare against a string inside the very element
        // that is being erased.
        const std::string code = lobby->code;
        std::erase_if(_lobbies, [&](const Lobby& l) { return l.code == code; });
        return {};
    }
    // The states go to the remaining members only; the one who left is no longer in the list and
    // gets no reply.
    return _lobby_states(*lobby);
}

std::vector<Reply> FakeMaster::_on_group_join(const ReceivedCall& call)
{
    Lobby* lobby = _lobby_of(call.sender);
    // The null test has to come first because the leader test dereferences the lobby. A peer
    // without a lobby gets the same error as a member who does not lead.
    if (lobby == nullptr || lobby->members.front() != call.sender)
    {
        return {Reply("s_error", {Variant("not_leader"), Variant("Nur der Leiter")})};
    }
    GroupJoin join;
    join.prompt_id = _next_prompt_id++;
    join.server_id = call.args.empty() ? std::string() : call.args[0].as_string();
    // The lobby is remembered by its code, not by pointer, because _lobbies may reallocate or
    // shrink before the answers arrive.
    join.code = lobby->code;
    const auto server = _lobby_servers.find(join.server_id);
    // A server that was never added still gets a prompt, with its id standing in for the name and
    // an empty map.
    const std::string name = server != _lobby_servers.end() ? server->second.name : join.server_id;
    const std::string map = server != _lobby_servers.end() ? server->second.map : std::string();
    std::vector<Reply> out;
    // Starts at 1 to skip the leader, who asked for the join and counts as accepted without a
    // prompt.
    for (size_t i = 1; i < lobby->members.size(); ++i)
    {
        out.emplace_back("s_pl_prompt",
                         std::vector<Variant>{Variant(join.prompt_id), Variant(join.server_id), Variant(name),
                                              Variant(map)},
                         "", lobby->members[i]);
    }
    // Stored last because the join is moved away here, while the prompts above still read its
    // fields.
    _group_joins.push_back(std::move(join));
    return out;
}

std::vector<Reply> FakeMaster::_on_prompt_response(const ReceivedCall& call)
{
    if (call.args.size() != 3)
    {
        return {};
    }
    const int64_t prompt_id = call.args[0].as_int();
    const auto join = std::find_if(_group_joins.begin(), _group_joins.end(),
                                   [&](const GroupJoin& g) { return g.prompt_id == prompt_id; });
    if (join == _group_joins.end())
    {
        return {};
    }
    // Answers are keyed by peer, so a second answer from the same member replaces the first and
    // does not bring the count any closer to completion.
    join->answers[call.sender] = {call.args[1].as_bool(), call.args[2].as_int()};
    const auto lobby =
        std::find_if(_lobbies.begin(), _lobbies.end(), [&](const Lobby& l) { return l.code == join->code; });
    // The added 1 stands for the leader, who sends no answer. In a lobby of three, the first
    // answer gives 1 + 1 < 3 and waits, and the second gives 2 + 1 = 3 and goes on.
    if (lobby == _lobbies.end() || join->answers.size() + 1 < lobby->members.size())
    {
        return {};
    }
    Array results;
    std::vector<std::pair<int, int64_t>> granted;
    for (size_t i = 0; i < lobby->members.size(); ++i)
    {
        const int peer = lobby->members[i];
        bool accepted = i == 0;
        int64_t team = i == 0 ? 1 : 0;
        if (i > 0)
        {
            const auto answer = join->answers.find(peer);
            accepted = answer != join->answers.end() && answer->second.first;
            // A team choice of 1 becomes team 2 and any other choice team 1, the leader's team; a
            // decline gets 0. If one member accepts with choice 1 and the next declines, the teams
            // in member order are 1, 2, 0.
            team = accepted ? (answer->second.second == 1 ? 2 : 1) : 0;
        }
        Dictionary r;
        r["accepted"] = accepted;
        r["team"] = team;
        results.push_back(std::move(r));
        if (accepted)
        {
            granted.emplace_back(peer, team);
        }
    }
    std::vector<Reply> out;
    // All results are queued before the first grant, so every member, including those who
    // declined, is listed for the outcome before anyone is given an address.
    for (const int peer : lobby->members)
    {
        out.emplace_back("s_pl_result", std::vector<Variant>{Variant(prompt_id), Variant(results)}, "", peer);
    }
    const auto server = _lobby_servers.find(join->server_id);
    const std::string host = server != _lobby_servers.end() ? server->second.host : std::string();
    const int64_t port = server != _lobby_servers.end() ? server->second.port : 0;
    for (const auto& [peer, team] : granted)
    {
        out.emplace_back(
            "s_pl_grant",
            std::vector<Variant>{Variant(prompt_id), Variant(host), Variant(port), Variant(team)}, "", peer);
    }
    // Removes the join once it is settled, so a late or repeated answer finds no prompt and gets
    // no reply. It must stay after the last use of the iterator, which the server lookup above
    // still needs.
    _group_joins.erase(join);
    return out;
}

std::vector<Reply> FakeMaster::_on_pos(const ReceivedCall& call)
{
    Lobby* lobby = _lobby_of(call.sender);
    if (lobby == nullptr || call.args.size() != 3)
    {
        return {};
    }
    std::vector<Reply> out;
    for (const int peer : lobby->members)
    {
        // The sender is left out, so a peer never gets its own position back. The three transforms
        // are passed on unchanged, with the sender's id in front to tell the receivers whose they
        // are.
        if (peer != call.sender)
        {
            out.emplace_back("s_pl_pos",
                             std::vector<Variant>{Variant(static_cast<int64_t>(call.sender)), call.args[0],
                                                  call.args[1], call.args[2]},
                             "", peer);
        }
    }
    return out;
}

}  // namespace engine::test
