// Signal<Args...>: typed synchronous signals whose connections die with their receivers.
#pragma once

#include "engine/core/object.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

/// Handle of one connection; unique in the process, 0 is never issued.
using ConnectionId = uint64_t;

struct ConnectFlags
{
    bool one_shot = false;  ///< disconnected right before its first call
    bool deferred =
        false;  ///< called at the end of the frame from the receiver's tree (receiver must be a Node)
};

namespace signal_detail {

[[nodiscard]] ConnectionId next_connection_id();

/// Queues `call` on the deferred queue of the tree that holds `receiver` (which must be a Node inside a
/// tree). Logs a warning and drops the call otherwise.
void queue_deferred(Object* receiver, std::function<void()> call);

/// `Method` is a member function of R that accepts the emitted arguments.
template <class R, class Method, class... Args>
concept ReceiverMethod = std::is_invocable_v<Method, R*, Args&...>;

/// Anything callable with the emitted arguments except a member function pointer (those need a receiver).
template <class F, class... Args>
concept PlainHandler =
    !std::is_member_function_pointer_v<std::decay_t<F>> && std::is_invocable_v<F&, Args&...>;

/// One running emit on the stack; the signal's destructor clears `alive` of every running emit.
struct EmitFrame
{
    bool alive = true;
    EmitFrame* outer = nullptr;
};

}  // namespace signal_detail

/// A typed signal. Handlers run synchronously in connection order. A connection names a receiver Object and
/// dies with it (a null receiver means "lives as long as the signal").
///
/// What an emit guarantees while its handlers run:
/// - a handler may connect new handlers: they are not called by this emit, only by later ones;
/// - a handler may disconnect itself or any other connection: a disconnected one is not called any more;
/// - a handler may destroy the receiver of a later connection: that connection is skipped;
/// - a handler may destroy the signal itself (e.g. its owner): the emit stops right after that handler
///   returns and touches nothing of the signal again. The running handler must not use its own captures after
///   that.
/// One-shot connections are removed before their handler runs, so re-emitting from it does not call it again.
/// Plain emit allocates nothing; deferred connections copy the arguments into the tree's deferred queue
/// (pointers and views inside them must stay valid until the end of the frame).
/// Arguments are passed to every handler as given; declare heavy payloads as `const T&`.
/// Main thread only.
template <class... Args>
class Signal
{
public:
    using Handler = std::function<void(Args...)>;

    Signal() = default;
    ~Signal()
    {
        for (signal_detail::EmitFrame* frame = _emit_frames; frame != nullptr; frame = frame->outer)
        {
            frame->alive = false;
        }
    }

    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    Signal(Signal&&) = delete;
    Signal& operator=(Signal&&) = delete;

    /// Connects a method of `receiver`: `ready.connect(this, &Hud::_on_player_ready)`.
    template <std::derived_from<Object> R, class M, class... MArgs>
    ConnectionId connect(R* receiver, void (M::*method)(MArgs...), ConnectFlags flags = {})
    {
        static_assert(
            signal_detail::ReceiverMethod<R, decltype(method), Args...>,
            "Signal: the method does not belong to the receiver or does not take the signal's arguments");
        return _add(receiver, Handler([receiver, method](Args... args) { (receiver->*method)(args...); }),
                    flags);
    }

    template <std::derived_from<Object> R, class M, class... MArgs>
    ConnectionId connect(R* receiver, void (M::*method)(MArgs...) const, ConnectFlags flags = {})
    {
        static_assert(
            signal_detail::ReceiverMethod<R, decltype(method), Args...>,
            "Signal: the method does not belong to the receiver or does not take the signal's arguments");
        return _add(receiver, Handler([receiver, method](Args... args) { (receiver->*method)(args...); }),
                    flags);
    }

    /// Connects any callable; it is dropped when `receiver` dies (pass the object whose state it touches).
    template <signal_detail::PlainHandler<Args...> F>
    ConnectionId connect(Object* receiver, F&& fn, ConnectFlags flags = {})
    {
        return _add(receiver, Handler(std::forward<F>(fn)), flags);
    }

    /// Connects with extra arguments appended after the emitted ones:
    /// `button.pressed.connect_bound(this, &Menu::_on_page_button_pressed, 3)` calls
    /// `_on_page_button_pressed(3)`. `method` may also be a plain callable taking (Args..., Bound...).
    template <std::derived_from<Object> R, class Method, class... Bound>
    ConnectionId connect_bound(R* receiver, Method method, Bound... bound)
    {
        return connect_bound(ConnectFlags{}, receiver, method, std::move(bound)...);
    }

    template <std::derived_from<Object> R, class Method, class... Bound>
    ConnectionId connect_bound(ConnectFlags flags, R* receiver, Method method, Bound... bound)
    {
        Handler handler = [receiver, method, tuple = std::make_tuple(std::move(bound)...)](Args... args) {
            std::apply(
                [&](const auto&... b) {
                    if constexpr (std::is_member_function_pointer_v<Method>)
                    {
                        std::invoke(method, receiver, args..., b...);
                    }
                    else
                    {
                        std::invoke(method, args..., b...);
                    }
                },
                tuple);
        };
        return _add(receiver, std::move(handler), flags);
    }

    /// Removes every connection of `receiver`; returns how many there were.
    int disconnect(const Object* receiver)
    {
        const ObjectId id = receiver != nullptr ? receiver->object_id() : NULL_OBJECT_ID;
        int removed = 0;
        for (auto& c : _connections)
        {
            if (!c->removed && c->receiver == id)
            {
                c->removed = true;
                ++removed;
            }
        }
        _compact_if_idle(removed > 0);
        return removed;
    }

    /// Removes one connection; false when it is not (or no longer) connected.
    bool disconnect(ConnectionId connection)
    {
        for (auto& c : _connections)
        {
            if (!c->removed && c->id == connection)
            {
                c->removed = true;
                _compact_if_idle(true);
                return true;
            }
        }
        return false;
    }

    void disconnect_all()
    {
        for (auto& c : _connections)
        {
            c->removed = true;
        }
        _compact_if_idle(true);
    }

    [[nodiscard]] bool is_connected(const Object* receiver) const
    {
        const ObjectId id = receiver != nullptr ? receiver->object_id() : NULL_OBJECT_ID;
        for (const auto& c : _connections)
        {
            if (c->receiver == id && _is_live(*c))
            {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] bool is_connected(ConnectionId connection) const
    {
        for (const auto& c : _connections)
        {
            if (c->id == connection && _is_live(*c))
            {
                return true;
            }
        }
        return false;
    }

    /// Live connections (not disconnected, receiver alive).
    [[nodiscard]] int connection_count() const
    {
        int count = 0;
        for (const auto& c : _connections)
        {
            count += _is_live(*c) ? 1 : 0;
        }
        return count;
    }

    /// Calls every connection that exists when the emit starts, in connection order.
    void emit(Args... args)
    {
        if (_connections.empty())
        {
            return;
        }
        signal_detail::EmitFrame frame;
        frame.outer = _emit_frames;
        _emit_frames = &frame;
        const size_t count = _connections.size();
        for (size_t i = 0; i < count; ++i)
        {
            Connection& c = *_connections[i];
            if (c.removed)
            {
                continue;
            }
            Object* receiver = nullptr;
            if (c.receiver != NULL_OBJECT_ID)
            {
                receiver = object_from_id(c.receiver);
                if (receiver == nullptr)
                {
                    c.removed = true;
                    _dirty = true;
                    continue;
                }
            }
            if (c.flags.one_shot)
            {
                c.removed = true;
                _dirty = true;
            }
            if (c.flags.deferred)
            {
                // Copies: the emitter's arguments are gone by the end of the frame.
                signal_detail::queue_deferred(receiver, [fn = c.handler, args...]() mutable { fn(args...); });
            }
            else
            {
                c.handler(args...);
            }
            if (!frame.alive)
            {
                return;  // the signal was destroyed by the handler
            }
        }
        _emit_frames = frame.outer;
        _compact_if_idle(_dirty);
    }

private:
    struct Connection
    {
        ConnectionId id = 0;
        ObjectId receiver = NULL_OBJECT_ID;
        Handler handler;
        ConnectFlags flags;
        bool removed = false;
    };

    static bool _is_live(const Connection& c)
    {
        return !c.removed && (c.receiver == NULL_OBJECT_ID || object_from_id(c.receiver) != nullptr);
    }

    ConnectionId _add(const Object* receiver, Handler handler, ConnectFlags flags)
    {
        // Dead receivers are pruned lazily; do it when the list has doubled so connect stays amortised O(1).
        if (_emit_frames == nullptr && _connections.size() >= _prune_at)
        {
            _dirty = true;
            _compact_if_idle(true);
            _prune_at = std::max<size_t>(PRUNE_MIN, _connections.size() * 2);
        }
        auto c = std::make_unique<Connection>();
        c->id = signal_detail::next_connection_id();
        c->receiver = receiver != nullptr ? receiver->object_id() : NULL_OBJECT_ID;
        c->handler = std::move(handler);
        c->flags = flags;
        const ConnectionId id = c->id;
        _connections.push_back(std::move(c));
        return id;
    }

    // Entries stay in place while any emit runs (a running handler lives in one); removed ones go afterwards.
    void _compact_if_idle(bool needed)
    {
        if (!needed)
        {
            return;
        }
        if (_emit_frames != nullptr)
        {
            _dirty = true;
            return;
        }
        _dirty = false;
        std::erase_if(_connections, [](const std::unique_ptr<Connection>& c) { return !_is_live(*c); });
    }

    static constexpr size_t PRUNE_MIN = 8;

    std::vector<std::unique_ptr<Connection>> _connections;
    signal_detail::EmitFrame* _emit_frames = nullptr;
    size_t _prune_at = PRUNE_MIN;
    bool _dirty = false;
};

}  // namespace engine
