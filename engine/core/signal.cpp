// Out-of-line parts of Signal: connection ids and the hand-off of deferred calls to the receiver's tree.
#include "engine/core/signal.h"

#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"

#include <atomic>

namespace engine::signal_detail {

ConnectionId next_connection_id()
{
    static std::atomic<ConnectionId> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void queue_deferred(Object* receiver, std::function<void()> call)
{
    Node* node = dynamic_cast<Node*>(receiver);
    if (node == nullptr || node->get_tree() == nullptr)
    {
        log_warning("Signal: Verzögerte Verbindung ohne Empfänger im Baum, Aufruf verworfen");
        return;
    }
    node->get_tree()->call_deferred(node, std::move(call));
}

}  // namespace engine::signal_detail
