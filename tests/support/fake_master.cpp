// The scripted master server of the tests.
#include "tests/support/fake_master.h"

#include <algorithm>

namespace engine::test {
namespace {

const RpcArgType TEXT{Variant::Type::STRING};
const RpcArgType WHOLE{Variant::Type::INT};
const RpcArgType FLAG{Variant::Type::BOOL};
const RpcArgType DICT{Variant::Type::DICTIONARY};
const RpcArgType LIST{Variant::Type::ARRAY};
const RpcArgType XFORM{Variant::Type::TRANSFORM3D};
const RpcArgType LINES{Variant::Type::PACKED_STRING_ARRAY};

constexpr RpcPermission UP = RpcPermission::ANY_PEER;
constexpr RpcPermission DOWN = RpcPermission::SERVER_ONLY;
constexpr TransferMode REL = TransferMode::RELIABLE;
constexpr TransferMode ORD = TransferMode::ORDERED_UNRELIABLE;

}  // namespace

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
    _host.on("c_join_request",
             Reaction::answer_with([known = std::move(known), ip = std::move(ip), port,
                                    version = std::move(version)](const ReceivedCall& call) {
                 const std::string id = call.args.empty() ? std::string() : call.args[0].as_string();
                 const bool ok = std::find(known.begin(), known.end(), id) != known.end();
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

}  // namespace engine::test
