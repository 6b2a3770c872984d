// NetProtocol: the message set of the master link (29 remote methods on Main/Net), handed to a handler.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/net/remote_method.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace game {

/// The handler side of NetProtocol: the methods of the message set a handler implements, by name. Build it
/// once per class (a function-local static), binding member functions whose parameter types are the
/// message's argument types:
///
///     static const NetHandlerTable table = NetHandlerTable()
///         .on("s_identity", &MasterClient::s_identity)
///         .on("s_error", &MasterClient::s_error);
///
/// A bound method whose parameters do not fit the message's arguments is never called (the call is dropped).
class NetHandlerTable
{
public:
    using Invoke = std::function<void(engine::Object& self, std::span<const engine::Variant> args)>;

    template <std::derived_from<engine::Object> T, class... P>
    NetHandlerTable& on(std::string name, void (T::*fn)(P...))
    {
        _by_name[std::move(name)] = [fn](engine::Object& self, std::span<const engine::Variant> args) {
            T* target = dynamic_cast<T*>(&self);
            if (target == nullptr || args.size() != sizeof...(P) || !_fits<P...>(args))
            {
                return;
            }
            _call(target, fn, args, std::index_sequence_for<P...>{});
        };
        return *this;
    }

    /// The bound method of `name`, or null.
    [[nodiscard]] const Invoke* find(std::string_view name) const;

private:
    template <class... P>
    static bool _fits(std::span<const engine::Variant> args)
    {
        const engine::RpcArgType types[sizeof...(P) + 1] = {engine::RpcArg<std::remove_cvref_t<P>>::TYPE...,
                                                            {}};
        for (size_t i = 0; i < sizeof...(P); ++i)
        {
            if (!types[i].any && args[i].type() != types[i].type)
            {
                return false;
            }
        }
        return true;
    }

    template <class T, class... P, size_t... I>
    static void _call(T* self, void (T::*fn)(P...), std::span<const engine::Variant> args,
                      std::index_sequence<I...>)
    {
        (self->*fn)(engine::RpcArg<std::remove_cvref_t<P>>::get(args[I])...);
    }

    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Invoke, StringHash, std::equal_to<>> _by_name;
};

/// Implemented by objects that take the calls of a NetProtocol node (MasterClient, the party service, a
/// server's own handler).
class NetHandler
{
public:
    virtual ~NetHandler() = default;
    [[nodiscard]] virtual const NetHandlerTable& net_handlers() const = 0;
};

/// The protocol node of the master link: always named `Net` under a plain node `Main`, so every message is
/// addressed to `Main/Net` relative to the link's multiplayer root. Both ends of a link (clients, the master,
/// match servers) declare the same 29 methods with the same modes, all on channel 0: `c_` methods go to the
/// server and any peer may call them, `s_` methods come from the server and are accepted only from peer 1;
/// `c_pl_pos` and `s_pl_pos` are unreliable but ordered, the rest reliable.
///
/// It does nothing by itself: every call received is handed, with its arguments in order, to the method of
/// the same name of `handler`. Without a handler, or when the handler has no such method, the call is
/// dropped without a message. The handler is held weakly; it may free this node from inside a call.
///
/// Sending: one operation per client-to-server method, addressed to the server (peer 1) through whatever
/// multiplayer root serves this node. Each returns false when nothing was sent (no connected link).
class NetProtocol : public engine::Node, public engine::RemoteReceiver
{
public:
    static constexpr std::string_view NODE_NAME = "Net";
    static constexpr std::string_view PARENT_NAME = "Main";
    static constexpr std::string_view PATH = "Main/Net";
    static constexpr int METHOD_COUNT = 29;

    NetProtocol();

    [[nodiscard]] const engine::RemoteMethodTable& remote_methods() const override;

    /// Sets the receiver of every incoming call (an Object implementing NetHandler; anything else, or null,
    /// drops them all).
    void set_handler(engine::Object* handler) { _handler = handler; }
    [[nodiscard]] engine::Object* handler() const { return _handler.get(); }

    // --- Client to server (to peer 1) ---
    bool send_hello(const std::string& role, const std::string& version, const std::string& device_id,
                    const std::string& nickname);
    bool send_get_server_list();
    bool send_join_request(const std::string& server_id);
    bool send_set_nickname(const std::string& new_nickname);
    bool send_pl_create(const std::string& party_name);
    bool send_pl_join(const std::string& lobby_code);
    bool send_pl_leave();
    bool send_pl_chat(const std::string& text);
    bool send_ms_register(const engine::Dictionary& info);
    bool send_ms_heartbeat(int64_t players, const std::string& map, const std::string& status);
    bool send_ms_unregister();
    bool send_pl_group_join(const std::string& server_id);
    /// team_choice: 0 together, 1 split.
    bool send_pl_prompt_response(int64_t prompt_id, bool accepted, int64_t team_choice);
    /// A pose frame: head camera, left and right controller (identity when not tracked).
    bool send_pl_pos(const engine::Transform3D& head, const engine::Transform3D& left,
                     const engine::Transform3D& right);
    bool send_client_log(const engine::PackedStringArray& lines);

private:
    void _deliver(std::string_view method, std::span<const engine::Variant> args);
    bool _send(std::string_view method, std::span<const engine::Variant> args);

    engine::ObjectRef<engine::Object> _handler;
};

}  // namespace game
