// The master link's message set and its hand-over to the handler.
#include "game/net/net_protocol.h"

#include "engine/net/multiplayer_root.h"

#include <array>

namespace game {
namespace {

using engine::RemoteMethod;
using engine::RemoteMethodTable;
using engine::RpcArgType;
using engine::RpcPermission;
using engine::TransferMode;
using engine::Variant;

// Declares the remote methods of the master link once, as a table of rows, and derives everything
// else from it. remote_methods() turns each row into a RemoteMethod whose invoke passes an
// incoming call to _deliver(), which looks the name up in the handler's table and runs the bound
// method. Outgoing calls take the opposite path: a send_ method packs its parameters into an array
// of Variants and _send() addresses them to the server. The names and argument lists in the rows,
// the send_ methods and the handlers' tables have to agree, since they are matched by name, count
// and type at run time.
constexpr RpcArgType TEXT{Variant::Type::STRING};
constexpr RpcArgType WHOLE{Variant::Type::INT};
constexpr RpcArgType FLAG{Variant::Type::BOOL};
constexpr RpcArgType DICT{Variant::Type::DICTIONARY};
constexpr RpcArgType LIST{Variant::Type::ARRAY};
constexpr RpcArgType XFORM{Variant::Type::TRANSFORM3D};
constexpr RpcArgType LINES{Variant::Type::PACKED_STRING_ARRAY};

constexpr RpcPermission C2S = RpcPermission::ANY_PEER;
constexpr RpcPermission S2C = RpcPermission::SERVER_ONLY;
constexpr TransferMode R = TransferMode::RELIABLE;
// Only the two pose rows use this mode: a lost pose is replaced by the next one, and ordering
// keeps an older pose from overwriting a newer one.
constexpr TransferMode UO = TransferMode::ORDERED_UNRELIABLE;

// The name is a bare pointer, so it has to refer to text that lives as long as the table, as the
// string literals below do. The args list gives the types in call order and is empty for a message
// without arguments.
struct MessageRow
{
    const char* name;
    RpcPermission permission;
    TransferMode mode;
    std::vector<RpcArgType> args;
};

/// The message set, numbered as the master and the match servers number it.
const std::vector<MessageRow>& message_rows()
{
    // remote_methods() registers the rows in exactly this order. Because the numbering is shared
    // with the other ends of the link, moving a row or inserting one in the middle puts this side
    // out of step with them.
    static const std::vector<MessageRow> rows = {
        {"c_hello", C2S, R, {TEXT, TEXT, TEXT, TEXT}},    // role, version, device_id, nickname
        {"c_get_server_list", C2S, R, {}},                //
        {"c_join_request", C2S, R, {TEXT}},               // server_id
        {"c_set_nickname", C2S, R, {TEXT}},               // new_nickname
        {"c_pl_create", C2S, R, {TEXT}},                  // party_name
        {"c_pl_join", C2S, R, {TEXT}},                    // lobby_code
        {"c_pl_leave", C2S, R, {}},                       //
        {"c_pl_chat", C2S, R, {TEXT}},                    // text
        {"c_ms_register", C2S, R, {DICT}},                // registration info
        {"c_ms_heartbeat", C2S, R, {WHOLE, TEXT, TEXT}},  // players, map, status
        {"c_ms_unregister", C2S, R, {}},                  //
        {"s_gate_rejected", S2C, R, {TEXT, TEXT}},        // min_version, reason
        {"s_hello_ok", S2C, R, {FLAG, TEXT}},             // ok, reason
        {"s_identity", S2C, R, {TEXT, TEXT, FLAG}},       // id, nickname, created
        {"s_error", S2C, R, {TEXT, TEXT}},                // code, message
        {"s_server_list", S2C, R, {LIST}},                // servers
        {"s_join_result",
         S2C,
         R,
         {FLAG, TEXT, TEXT, WHOLE, TEXT}},                          // ok, reason, join_ip, join_port, version
        {"s_lobby_state", S2C, R, {FLAG, TEXT, TEXT, TEXT, LIST}},  // ok, code, party_name, reason, members
        {"s_lobby_chat", S2C, R, {TEXT, TEXT, TEXT}},               // from_id, from_nick, text
        {"s_ms_register_ack", S2C, R, {FLAG, TEXT}},                // ok, reason
        {"c_pl_group_join", C2S, R, {TEXT}},                        // server_id
        {"c_pl_prompt_response", C2S, R, {WHOLE, FLAG, WHOLE}},     // prompt_id, accepted, team_choice
        {"c_pl_pos", C2S, UO, {XFORM, XFORM, XFORM}},               // head, left, right
        {"s_pl_prompt", S2C, R, {WHOLE, TEXT, TEXT, TEXT}},         // prompt_id, server_id, name, map
        {"s_pl_result", S2C, R, {WHOLE, LIST}},                     // prompt_id, results
        {"s_pl_grant", S2C, R, {WHOLE, TEXT, WHOLE, WHOLE}},        // prompt_id, host, port, team
        {"s_pl_pos", S2C, UO, {WHOLE, XFORM, XFORM, XFORM}},        // sender_peer, head, left, right
        {"s_ms_group_assign", S2C, R, {LIST}},                      // assign
        {"c_client_log", C2S, R, {LINES}},                          // lines
    };
    return rows;
}

}  // namespace

const NetHandlerTable::Invoke* NetHandlerTable::find(std::string_view name) const
{
    // The map's hash and equality are transparent, so the lookup works on the string_view directly
    // and builds no temporary std::string.
    const auto it = _by_name.find(name);
    return it != _by_name.end() ? &it->second : nullptr;
}

NetProtocol::NetProtocol()
    : Node(NODE_NAME)
{
}

// The table is built on the first call and shared by all instances. That is why each invoke
// receives the node as a parameter and captures nothing of the instance that happened to build the
// table.
const engine::RemoteMethodTable& NetProtocol::remote_methods() const
{
    static const RemoteMethodTable table = [] {
        RemoteMethodTable t;
        for (const MessageRow& row : message_rows())
        {
            RemoteMethod m;
            m.name = row.name;
            m.permission = row.permission;
            m.mode = row.mode;
            m.channel = 0;
            m.args = row.args;
            // The lambda captures its own copy of the name, as it outlives this loop pass and m is
            // moved away below.
            const std::string name = row.name;
            m.invoke = [name](engine::Node& node, std::span<const Variant> args) {
                if (auto* self = dynamic_cast<NetProtocol*>(&node))
                {
                    self->_deliver(name, args);
                }
            };
            t.add(std::move(m));
        }
        return t;
    }();
    return table;
}

// The handler is looked up anew for each call, so a handler that was replaced or freed between two
// messages is noticed here.
void NetProtocol::_deliver(std::string_view method, std::span<const Variant> args)
{
    engine::Object* target = _handler.get();
    // NetHandler is not derived from Object, so this is a cast across to a sibling base. It gives
    // null for a null target as well as for an Object that implements no NetHandler.
    auto* handler = dynamic_cast<NetHandler*>(target);
    if (handler == nullptr)
    {
        return;
    }
    // Finding the name does not yet mean the call runs: the bound function itself compares the
    // argument count and types and returns quietly on a mismatch.
    if (const NetHandlerTable::Invoke* invoke = handler->net_handlers().find(method))
    {
        // The handler may free this node (and itself): nothing is touched afterwards.
        (*invoke)(*target, args);
    }
}

// The multiplayer root is looked up per call and not stored, so the node follows whichever root
// serves it at that moment. A node without one yields false.
bool NetProtocol::_send(std::string_view method, std::span<const Variant> args)
{
    engine::MultiplayerRoot* api = engine::multiplayer_for(this);
    return api != nullptr && api->rpc(engine::SERVER_PEER_ID, this, method, args);
}

bool NetProtocol::send_hello(const std::string& role, const std::string& version,
                             const std::string& device_id, const std::string& nickname)
{
    // The order here is the order of the c_hello row, four texts in all. Swapping two of them
    // would still pass every type check and arrive as the wrong values.
    const std::array<Variant, 4> args = {Variant(role), Variant(version), Variant(device_id),
                                         Variant(nickname)};
    return _send("c_hello", args);
}

bool NetProtocol::send_get_server_list()
{
    // The empty list matches the empty args of the row.
    return _send("c_get_server_list", {});
}

bool NetProtocol::send_join_request(const std::string& server_id)
{
    const std::array<Variant, 1> args = {Variant(server_id)};
    return _send("c_join_request", args);
}

bool NetProtocol::send_set_nickname(const std::string& new_nickname)
{
    const std::array<Variant, 1> args = {Variant(new_nickname)};
    return _send("c_set_nickname", args);
}

bool NetProtocol::send_pl_create(const std::string& party_name)
{
    const std::array<Variant, 1> args = {Variant(party_name)};
    return _send("c_pl_create", args);
}

bool NetProtocol::send_pl_join(const std::string& lobby_code)
{
    const std::array<Variant, 1> args = {Variant(lobby_code)};
    return _send("c_pl_join", args);
}

bool NetProtocol::send_pl_leave()
{
    return _send("c_pl_leave", {});
}

bool NetProtocol::send_pl_chat(const std::string& text)
{
    const std::array<Variant, 1> args = {Variant(text)};
    return _send("c_pl_chat", args);
}

bool NetProtocol::send_ms_register(const engine::Dictionary& info)
{
    // The whole dictionary travels as one argument, so its keys are not covered by the type check
    // of the row.
    const std::array<Variant, 1> args = {Variant(info)};
    return _send("c_ms_register", args);
}

bool NetProtocol::send_ms_heartbeat(int64_t players, const std::string& map, const std::string& status)
{
    const std::array<Variant, 3> args = {Variant(players), Variant(map), Variant(status)};
    return _send("c_ms_heartbeat", args);
}

bool NetProtocol::send_ms_unregister()
{
    return _send("c_ms_unregister", {});
}

bool NetProtocol::send_pl_group_join(const std::string& server_id)
{
    const std::array<Variant, 1> args = {Variant(server_id)};
    return _send("c_pl_group_join", args);
}

bool NetProtocol::send_pl_prompt_response(int64_t prompt_id, bool accepted, int64_t team_choice)
{
    // For example, (12, true, 1) becomes an INT, a BOOL and an INT, which matches WHOLE, FLAG,
    // WHOLE in the row.
    const std::array<Variant, 3> args = {Variant(prompt_id), Variant(accepted), Variant(team_choice)};
    return _send("c_pl_prompt_response", args);
}

bool NetProtocol::send_pl_pos(const engine::Transform3D& head, const engine::Transform3D& left,
                              const engine::Transform3D& right)
{
    const std::array<Variant, 3> args = {Variant(head), Variant(left), Variant(right)};
    // The delivery mode comes from the row of this message, not from this call, so true does not
    // mean that the pose arrived.
    return _send("c_pl_pos", args);
}

bool NetProtocol::send_client_log(const engine::PackedStringArray& lines)
{
    // All lines go out as a single PACKED_STRING_ARRAY argument, not as one argument per line.
    const std::array<Variant, 1> args = {Variant(lines)};
    return _send("c_client_log", args);
}

}  // namespace game
