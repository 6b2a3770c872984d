// A protocol node declaring remote methods through bound member functions, shared by the net tests.
#pragma once

#include "engine/net/multiplayer_root.h"
#include "engine/net/remote_method.h"

#include <functional>
#include <string>
#include <vector>

namespace engine::test {

/// Declares one method of every kind the tests need; records what it receives and who sent it.
class ProtoNode : public Node, public RemoteReceiver
{
public:
    using Node::Node;

    // One received call. Records are appended in arrival order, so a test can check both the
    // content and the sequence of calls.
    struct Hit
    {
        std::string method;
        int sender = 0;
        std::vector<Variant> args;
    };

    const RemoteMethodTable& remote_methods() const override
    {
        // A function-local static: the table is built on the first call and shared by every
        // ProtoNode, and the returned reference stays valid afterwards. The names given here are
        // repeated in the handlers' _hit calls, so both have to change together.
        static const RemoteMethodTable table =
            RemoteMethodTable()
                .method("c_ping", RpcPermission::ANY_PEER, TransferMode::RELIABLE, 0, &ProtoNode::c_ping)
                .method("s_pong", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, 0, &ProtoNode::s_pong)
                .method("c_pos", RpcPermission::ANY_PEER, TransferMode::ORDERED_UNRELIABLE, 0,
                        &ProtoNode::c_pos)
                .method("s_pos", RpcPermission::SERVER_ONLY, TransferMode::ORDERED_UNRELIABLE, 1,
                        &ProtoNode::s_pos)
                .method("kill_feed", RpcPermission::SERVER_ONLY, TransferMode::RELIABLE, 0,
                        &ProtoNode::kill_feed, {Variant("")})
                .method("c_any", RpcPermission::ANY_PEER, TransferMode::UNRELIABLE, 0, &ProtoNode::c_any);
        return table;
    }

    void c_ping(int64_t stamp) { _hit("c_ping", {Variant(stamp)}); }
    void s_pong(int64_t stamp) { _hit("s_pong", {Variant(stamp)}); }
    void c_pos(const Transform3D& head, const Transform3D& left, const Transform3D& right)
    {
        _hit("c_pos", {Variant(head), Variant(left), Variant(right)});
    }
    void s_pos(int64_t seq) { _hit("s_pos", {Variant(seq)}); }
    void kill_feed(int64_t killer, int64_t victim, const std::string& zone, double distance_m,
                   const std::string& weapon)
    {
        _hit("kill_feed",
             {Variant(killer), Variant(victim), Variant(zone), Variant(distance_m), Variant(weapon)});
    }
    void c_any(const Variant& value) { _hit("c_any", {value}); }

    std::vector<Hit> hits;
    /// Runs inside every handler after the hit is recorded; may free anything.
    std::function<void(ProtoNode&)> on_hit;

private:
    // Shared end of all six handlers. The typed arguments arrive wrapped as Variants again, so a
    // test can compare them directly with what it sent.
    void _hit(const char* method, std::vector<Variant> args)
    {
        // The sender is read while the handler is still running and stored by value, so the record
        // can be checked after the call has ended.
        hits.push_back(Hit{method, remote_sender_id(this), std::move(args)});
        if (on_hit)
        {
            // Has to stay the last statement: the callback may delete this node, and then hits,
            // on_hit and every other member are gone.
            on_hit(*this);
        }
    }
};

}  // namespace engine::test
