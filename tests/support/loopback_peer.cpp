// In-process loopback link for fast tests.
#include "tests/support/loopback_peer.h"

#include <algorithm>

namespace engine::test {

// Carries packets and connection changes between peers in one process through two queues held by
// the shared network, one for link control and one for packets in flight. Sending, connecting or
// closing only adds to a queue; the other end notices in its own poll(), which turns entries into
// events for next_event(). Connecting therefore takes a server poll to assign or refuse and then a
// client poll to finish. Peers own the network through a shared pointer, while the network keeps
// raw pointers that each peer removes when destroyed.
std::shared_ptr<LoopbackNetwork> LoopbackNetwork::create()
{
    return std::shared_ptr<LoopbackNetwork>(new LoopbackNetwork());
}

// The server counts as connected at once, with its fixed id. shared_from_this() works only because
// create() hands the network out in a shared pointer.
std::shared_ptr<LoopbackPeer> LoopbackNetwork::make_server()
{
    auto peer = std::shared_ptr<LoopbackPeer>(new LoopbackPeer(shared_from_this(), true));
    peer->_id = SERVER_PEER_ID;
    peer->_status = NetPeer::ConnectionStatus::CONNECTED;
    _server = peer.get();
    return peer;
}

// A new client has no assigned id yet, so its CONNECT message identifies it by pointer. It stays
// CONNECTING until both ends have polled.
std::shared_ptr<LoopbackPeer> LoopbackNetwork::make_client()
{
    auto peer = std::shared_ptr<LoopbackPeer>(new LoopbackPeer(shared_from_this(), false));
    peer->_status = NetPeer::ConnectionStatus::CONNECTING;
    _clients.push_back(peer.get());
    _control.push_back(ControlMessage{Control::CONNECT, 0, 0, 0, peer.get()});
    return peer;
}

// Skips the checks of send_packet, so a test can forge any sender. The server's poll still
// discards the packet if that sender is not a connected client.
void LoopbackNetwork::inject(int from, int to, int channel, std::vector<uint8_t> data)
{
    _flights.push_back(Flight{from, to, channel, TransferMode::RELIABLE, std::move(data)});
}

// Tells both ends of the loss. Neither changes state until it polls, and an unknown or unconnected
// id does nothing.
void LoopbackNetwork::drop_client(int client_id)
{
    for (LoopbackPeer* c : _clients)
    {
        if (c->_id == client_id && c->_status == NetPeer::ConnectionStatus::CONNECTED)
        {
            _control.push_back(ControlMessage{Control::SERVER_LEFT, 0, client_id, 0, c});
            _control.push_back(ControlMessage{Control::CLIENT_LEFT, client_id, 0, 0, nullptr});
        }
    }
}

void LoopbackNetwork::_unlink(LoopbackPeer* peer)
{
    if (peer == _server)
    {
        _server = nullptr;
    }
    std::erase(_clients, peer);
    // Queued messages keep their place but lose the pointer, so no later poll reaches a destroyed
    // peer. The server skips a CONNECT whose pointer is null.
    for (ControlMessage& m : _control)
    {
        if (m.client == peer)
        {
            m.client = nullptr;
        }
    }
}

LoopbackPeer::LoopbackPeer(std::shared_ptr<LoopbackNetwork> network, bool server)
    : _network(std::move(network))
    , _server(server)
{
}

// close() goes first so the other end is told of the departure; only then are the raw pointers to
// this object removed.
LoopbackPeer::~LoopbackPeer()
{
    close();
    _network->_unlink(this);
}

void LoopbackPeer::poll()
{
    // Simulates a slow poll by moving the clock forward before any work: 2500 microseconds advance
    // it by 0.0025 seconds.
    if (_poll_cost_clock != nullptr)
    {
        _poll_cost_clock->advance(static_cast<double>(_poll_cost_usec) / 1e6);
    }
    LoopbackNetwork& net = *_network;
    using Control = LoopbackNetwork::Control;
    // Link control addressed to this end, in order.
    for (auto it = net._control.begin(); it != net._control.end();)
    {
        const LoopbackNetwork::ControlMessage m = *it;
        bool mine = false;
        if (_server)
        {
            mine = m.what == Control::CONNECT || m.what == Control::CLIENT_LEFT;
        }
        else
        {
            // Clients match by pointer rather than id, since a client still waiting for ASSIGN has
            // no id to match.
            mine = m.client == this &&
                   (m.what == Control::ASSIGN || m.what == Control::REFUSE || m.what == Control::SERVER_LEFT);
        }
        if (!mine)
        {
            ++it;
            continue;
        }
        it = net._control.erase(it);
        switch (m.what)
        {
        case Control::CONNECT:
            if (m.client == nullptr)
            {
                break;
            }
            // The refusal flag is used up by one attempt, so the next client is accepted again. A
            // server that is closed refuses as well.
            if (net._refuse_next || _status != ConnectionStatus::CONNECTED)
            {
                net._refuse_next = false;
                net._control.push_back({Control::REFUSE, 0, 0, 0, m.client});
            }
            else
            {
                // From here the server may already send to this id. Such packets wait in flight
                // until the client handles ASSIGN and learns its id.
                const int id = net._next_id++;
                _clients.push_back(id);
                net._control.push_back({Control::ASSIGN, 0, id, id, m.client});
                _events.push_back(PeerEvent{PeerEvent::Type::PEER_CONNECTED, id, 0, {}});
            }
            break;
        case Control::CLIENT_LEFT:
            // The event is raised only if the client was still listed, so a second leave message
            // for the same id is silent.
            if (std::erase(_clients, m.from_client) > 0)
            {
                _events.push_back(PeerEvent{PeerEvent::Type::PEER_DISCONNECTED, m.from_client, 0, {}});
            }
            break;
        case Control::ASSIGN:
            // A client that closed while waiting ignores a late assignment.
            if (_status == ConnectionStatus::CONNECTING)
            {
                _id = m.assigned_id;
                _status = ConnectionStatus::CONNECTED;
                _events.push_back(PeerEvent{PeerEvent::Type::PEER_CONNECTED, SERVER_PEER_ID, 0, {}});
            }
            break;
        case Control::REFUSE:
            if (_status == ConnectionStatus::CONNECTING)
            {
                _status = ConnectionStatus::DISCONNECTED;
                _events.push_back(PeerEvent{PeerEvent::Type::CONNECTION_FAILED, SERVER_PEER_ID, 0, {}});
            }
            break;
        case Control::SERVER_LEFT:
        {
            // Read before the status changes, because losing the server during the handshake is
            // reported as a failed connection, not as a disconnect.
            const bool was_connected = _status == ConnectionStatus::CONNECTED;
            _status = ConnectionStatus::DISCONNECTED;
            _id = 0;
            _events.push_back(PeerEvent{was_connected ? PeerEvent::Type::SERVER_DISCONNECTED
                                                      : PeerEvent::Type::CONNECTION_FAILED,
                                        SERVER_PEER_ID,
                                        0,
                                        {}});
            break;
        }
        }
    }
    // Holding stops packets only; the link control above has already been handled. Held packets
    // stay queued in order.
    if (net._held || _status != ConnectionStatus::CONNECTED)
    {
        return;
    }
    for (auto it = net._flights.begin(); it != net._flights.end();)
    {
        // The queue is shared by all peers, so packets for others are left in place.
        if (it->to != _id)
        {
            ++it;
            continue;
        }
        // A server accepts packets only from clients it counts as connected.
        if (_server && std::find(_clients.begin(), _clients.end(), it->from) == _clients.end())
        {
            it = net._flights.erase(it);
            continue;
        }
        _events.push_back(PeerEvent{PeerEvent::Type::PACKET, it->from, it->channel, std::move(it->data)});
        // Discarded packets are not counted.
        ++net._delivered;
        it = net._flights.erase(it);
    }
}

bool LoopbackPeer::next_event(PeerEvent& event)
{
    if (_events.empty())
    {
        return false;
    }
    event = std::move(_events.front());
    _events.pop_front();
    return true;
}

bool LoopbackPeer::send_packet(int target, int channel, TransferMode mode, std::span<const uint8_t> packet)
{
    if (_status != ConnectionStatus::CONNECTED)
    {
        return false;
    }
    LoopbackNetwork& net = *_network;
    std::vector<uint8_t> data(packet.begin(), packet.end());
    if (!_server)
    {
        // Clients can reach only the server, so ALL_PEERS from a client means the server alone and
        // another client's id is rejected.
        if (target != ALL_PEERS && target != SERVER_PEER_ID)
        {
            return false;
        }
        net._flights.push_back({_id, SERVER_PEER_ID, channel, mode, std::move(data)});
        return true;
    }
    if (target == ALL_PEERS)
    {
        for (int id : _clients)
        {
            // Each client gets its own copy, since delivery moves the data out. With no clients
            // connected the broadcast returns false.
            net._flights.push_back({SERVER_PEER_ID, id, channel, mode, data});
        }
        return !_clients.empty();
    }
    if (std::find(_clients.begin(), _clients.end(), target) == _clients.end())
    {
        return false;
    }
    net._flights.push_back({SERVER_PEER_ID, target, channel, mode, std::move(data)});
    return true;
}

void LoopbackPeer::close()
{
    LoopbackNetwork& net = *_network;
    // Makes repeated calls harmless, including the one from the destructor after an explicit
    // close.
    if (_status == ConnectionStatus::DISCONNECTED)
    {
        return;
    }
    if (_server)
    {
        for (LoopbackPeer* c : net._clients)
        {
            // Clients still connecting are told too and will see a failed connection.
            if (c->_status != ConnectionStatus::DISCONNECTED)
            {
                net._control.push_back({LoopbackNetwork::Control::SERVER_LEFT, 0, c->_id, 0, c});
            }
        }
        _clients.clear();
    }
    else if (_status == ConnectionStatus::CONNECTED)
    {
        // The server handles this before packets in its poll, so anything still in flight from
        // this client is discarded. A client that was only connecting sends nothing.
        net._control.push_back({LoopbackNetwork::Control::CLIENT_LEFT, _id, 0, 0, nullptr});
    }
    _status = ConnectionStatus::DISCONNECTED;
    // Events not yet read are lost, and no disconnect event is raised on the side that closes.
    _events.clear();
}

std::vector<int> LoopbackPeer::connected_clients() const
{
    return _clients;
}

}  // namespace engine::test
