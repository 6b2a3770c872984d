// Client and server ends of a link over ENet, with the id handshake on ENet channel 0.
#include "engine/net/enet_link.h"

#include "engine/core/log.h"
#include "engine/core/rng.h"

#include <enet/enet.h>

#include <cstring>
#include <string>
#include <unordered_map>

namespace engine {
namespace {

// ENet channel 0 is the handshake; call channel c uses 1 + 2c for reliable and 2 + 2c for unreliable calls,
// so unreliable traffic never waits behind a reliable packet being resent.
constexpr size_t ENET_CHANNELS = 1 + 2 * MAX_CHANNELS;
constexpr uint8_t HANDSHAKE_CHANNEL = 0;

// The function-local static runs enet_initialize() on the first call and keeps the result, so a
// failed start is not retried and later create calls return 1 as well.
bool enet_started()
{
    // ENet keeps no state we must tear down before exit on Linux; starting it once is enough.
    static const bool ok = enet_initialize() == 0;
    return ok;
}

// Channel 2 maps to 5 for reliable and 6 for both unreliable modes. _handle_receive() undoes this
// with (n - 1) / 2, where integer division turns 5 and 6 back into 2, so the two formulas must
// change together.
int enet_channel_for(int channel, TransferMode mode)
{
    return 1 + 2 * channel + (mode == TransferMode::RELIABLE ? 0 : 1);
}

enet_uint32 enet_flags_for(TransferMode mode)
{
    switch (mode)
    {
    case TransferMode::RELIABLE:
        return ENET_PACKET_FLAG_RELIABLE;
    case TransferMode::UNRELIABLE:
        return ENET_PACKET_FLAG_UNSEQUENCED;
    case TransferMode::ORDERED_UNRELIABLE:
        // With no flag set, ENet sends unreliably but in sequence: a packet that arrives after a
        // newer one is dropped. UNSEQUENCED above gives up that ordering.
        return 0;
    }
    return ENET_PACKET_FLAG_RELIABLE;
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
// get_u32() reads the same layout, and the caller must provide four bytes.
void put_u32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t get_u32(const uint8_t* in)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
    {
        // The cast comes before the shift because a uint8_t would otherwise be promoted to a
        // signed int, and the top byte could reach its sign bit.
        v |= static_cast<uint32_t>(in[i]) << (8 * i);
    }
    return v;
}

}  // namespace

// The two maps describe the same server-side peers from both directions, so entries are added and
// removed in pairs. Their ENetPeer pointers belong to the host and are invalid once it is
// destroyed. On a client both maps stay empty.
struct ENetLink::Impl
{
    struct Remote
    {
        int id = 0;
        // Set only by a valid ack. Until then the peer's call packets are dropped, nothing is sent
        // to it by send_packet(), and its disconnect goes unreported.
        bool handshaken = false;
        bool warned = false;  ///< one warning per connection about bad handshake traffic
    };

    ENetHost* host = nullptr;
    ENetPeer* server = nullptr;  ///< client only
    std::unordered_map<ENetPeer*, Remote> remotes;
    std::unordered_map<int, ENetPeer*> by_id;
};

ENetLink::ENetLink()
    : _impl(std::make_unique<Impl>())
{
}

// Impl holds raw ENet pointers, so destroying it would not release the host; close() has to do
// that first.
ENetLink::~ENetLink()
{
    close();
}

// A result of 0 means only that dialling has begun. The outcome arrives later through polling, as
// PEER_CONNECTED or CONNECTION_FAILED.
int ENetLink::create_client(std::string_view host, int port)
{
    if (_impl->host != nullptr)
    {
        return 5;
    }
    if (port <= 0 || port > 65535)
    {
        return 6;
    }
    if (!enet_started())
    {
        return 1;
    }
    ENetAddress address{};
    // A string_view need not end in a null character, which the C function requires, hence the
    // copy.
    const std::string host_text(host);
    if (enet_address_set_host(&address, host_text.c_str()) != 0)
    {
        return 2;
    }
    address.port = static_cast<enet_uint16>(port);
    // A null address makes a host that accepts no incoming connections; it has one peer slot, for
    // the server, and the zeros leave bandwidth unlimited.
    _impl->host = enet_host_create(nullptr, 1, ENET_CHANNELS, 0, 0);
    if (_impl->host == nullptr)
    {
        return 3;
    }
    _impl->server = enet_host_connect(_impl->host, &address, ENET_CHANNELS, WIRE_PROTOCOL_VERSION);
    if (_impl->server == nullptr)
    {
        enet_host_destroy(_impl->host);
        // Resetting the pointer matters: a leftover value would make the next create call return 5
        // and let close() destroy the host twice.
        _impl->host = nullptr;
        return 4;
    }
    _server = false;
    _unique_id = 0;
    _handshake_warned = false;
    _status = ConnectionStatus::CONNECTING;
    return 0;
}

int ENetLink::create_server(int port, int max_clients, std::string_view bind_address)
{
    if (_impl->host != nullptr)
    {
        return 5;
    }
    if (port < 0 || port > 65535)
    {
        return 6;
    }
    if (!enet_started())
    {
        return 1;
    }
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if (bind_address != "*")
    {
        const std::string text(bind_address);
        if (enet_address_set_host_ip(&address, text.c_str()) != 0)
        {
            return 2;
        }
    }
    address.port = static_cast<enet_uint16>(port);
    // Values of max_clients below 1 are raised to 1, so the host has at least one peer slot.
    _impl->host = enet_host_create(&address, static_cast<size_t>(max_clients > 0 ? max_clients : 1),
                                   ENET_CHANNELS, 0, 0);
    if (_impl->host == nullptr)
    {
        return 3;
    }
    _server = true;
    _unique_id = SERVER_PEER_ID;
    // A server takes part in no handshake of its own, so it counts as connected at once;
    // send_packet() refuses to work in any other state.
    _status = ConnectionStatus::CONNECTED;
    return 0;
}

int ENetLink::bound_port() const
{
    if (_impl->host == nullptr || !_server)
    {
        return 0;
    }
    ENetAddress address{};
    // The port is read from the socket because with port 0 the system chose it, and the requested
    // number would say nothing.
    if (enet_socket_get_address(_impl->host->socket, &address) != 0)
    {
        return 0;
    }
    return address.port;
}

void ENetLink::disconnect_peer(int peer_id)
{
    if (!_server)
    {
        return;
    }
    const auto it = _impl->by_id.find(peer_id);
    if (it != _impl->by_id.end())
    {
        // This only starts the disconnect. The map entries stay until ENet reports it and
        // _handle_disconnect() removes them.
        enet_peer_disconnect(it->second, 0);
    }
}

int ENetLink::_pick_id()
{
    // Random ids keep a client that reconnects to a restarted server from getting its old id back, so code
    // that compares ids across connections sees a new connection.
    for (;;)
    {
        const std::vector<uint8_t> bytes = entropy_bytes(4);
        uint32_t raw = 0;
        if (bytes.size() == 4)
        {
            raw = get_u32(bytes.data());
        }
        else
        {
            raw = static_cast<uint32_t>(_issued_ids.size()) + 2;
        }
        // Clearing the top bit keeps the id non-negative, for example 0x80000005 becomes 5. Ids up
        // to SERVER_PEER_ID and ids already in the set are rejected and the loop draws again.
        // close() does not empty the set, so ids stay unique across restarts of the same link
        // object.
        const int id = static_cast<int>(raw & 0x7fffffffu);
        if (id > SERVER_PEER_ID && _issued_ids.insert(id).second)
        {
            return id;
        }
    }
}

void ENetLink::_handle_connect(void* enet_peer_ptr)
{
    auto* peer = static_cast<ENetPeer*>(enet_peer_ptr);
    if (!_server)
    {
        // The transport is up; the client still waits for its id.
        return;
    }
    if (_refuse_new)
    {
        // The refused peer never enters the maps, so its later disconnect event finds no entry and
        // is ignored.
        enet_peer_disconnect(peer, 0);
        return;
    }
    Impl::Remote remote;
    remote.id = _pick_id();
    _impl->remotes[peer] = remote;
    _impl->by_id[remote.id] = peer;
    // Layout: byte 0 is the kind, bytes 1 to 4 the version, bytes 5 to 8 the id. The client
    // accepts exactly this size of 9.
    uint8_t packet[9];
    packet[0] = static_cast<uint8_t>(PacketKind::HANDSHAKE_ASSIGN);
    put_u32(packet + 1, WIRE_PROTOCOL_VERSION);
    put_u32(packet + 5, static_cast<uint32_t>(remote.id));
    ENetPacket* p = enet_packet_create(packet, sizeof(packet), ENET_PACKET_FLAG_RELIABLE);
    // A successful send hands the packet to ENet; after a failed one it still belongs to the
    // caller and must be destroyed here.
    if (enet_peer_send(peer, HANDSHAKE_CHANNEL, p) != 0)
    {
        enet_packet_destroy(p);
    }
}

void ENetLink::_handle_disconnect(void* enet_peer_ptr)
{
    auto* peer = static_cast<ENetPeer*>(enet_peer_ptr);
    if (!_server)
    {
        // The old status must be read before it is overwritten, since it decides which of the two
        // events is reported. The host stays open afterwards, so close() is needed before
        // create_client() can succeed again.
        const bool was_connected = _status == ConnectionStatus::CONNECTED;
        _status = ConnectionStatus::DISCONNECTED;
        _unique_id = 0;
        _impl->server = nullptr;
        PeerEvent event;
        event.type =
            was_connected ? PeerEvent::Type::SERVER_DISCONNECTED : PeerEvent::Type::CONNECTION_FAILED;
        event.peer = SERVER_PEER_ID;
        _events.push_back(std::move(event));
        return;
    }
    const auto it = _impl->remotes.find(peer);
    if (it == _impl->remotes.end())
    {
        return;
    }
    // Copied because erasing the entry invalidates the iterator, while the id and the flag are
    // still needed below.
    const Impl::Remote remote = it->second;
    _impl->remotes.erase(it);
    _impl->by_id.erase(remote.id);
    if (remote.handshaken)
    {
        PeerEvent event;
        event.type = PeerEvent::Type::PEER_DISCONNECTED;
        event.peer = remote.id;
        _events.push_back(std::move(event));
    }
}

void ENetLink::_handle_receive(void* enet_peer_ptr, int enet_channel, std::span<const uint8_t> data)
{
    auto* peer = static_cast<ENetPeer*>(enet_peer_ptr);
    if (enet_channel == HANDSHAKE_CHANNEL)
    {
        // The CONNECTING condition means an id is taken only once; a repeated assignment falls
        // through to the stray-packet handling below.
        if (!_server && data.size() == 9 && data[0] == static_cast<uint8_t>(PacketKind::HANDSHAKE_ASSIGN) &&
            _status == ConnectionStatus::CONNECTING)
        {
            const uint32_t version = get_u32(data.data() + 1);
            const int id = static_cast<int>(get_u32(data.data() + 5));
            // An id above 0x7fffffff turns negative in the conversion to int, so this comparison
            // rejects it too.
            if (version != WIRE_PROTOCOL_VERSION || id <= SERVER_PEER_ID)
            {
                log_warning("ENetLink: Handshake des Servers ungültig, Verbindung wird getrennt");
                enet_peer_disconnect_now(peer, 0);
                // enet_peer_disconnect_now() produces no local disconnect event, so the handler is
                // called directly. The status is still CONNECTING, which makes the result
                // CONNECTION_FAILED.
                _handle_disconnect(peer);
                return;
            }
            uint8_t ack[5];
            ack[0] = static_cast<uint8_t>(PacketKind::HANDSHAKE_ACK);
            put_u32(ack + 1, WIRE_PROTOCOL_VERSION);
            ENetPacket* p = enet_packet_create(ack, sizeof(ack), ENET_PACKET_FLAG_RELIABLE);
            if (enet_peer_send(peer, HANDSHAKE_CHANNEL, p) != 0)
            {
                enet_packet_destroy(p);
            }
            _unique_id = id;
            _status = ConnectionStatus::CONNECTED;
            PeerEvent event;
            event.type = PeerEvent::Type::PEER_CONNECTED;
            event.peer = SERVER_PEER_ID;
            _events.push_back(std::move(event));
            return;
        }
        if (_server && data.size() == 5 && data[0] == static_cast<uint8_t>(PacketKind::HANDSHAKE_ACK))
        {
            const auto it = _impl->remotes.find(peer);
            // A second ack is ignored silently, so PEER_CONNECTED is queued once per connection.
            if (it == _impl->remotes.end() || it->second.handshaken)
            {
                return;
            }
            if (get_u32(data.data() + 1) != WIRE_PROTOCOL_VERSION)
            {
                log_warning("ENetLink: Peer spricht eine andere Protokollversion, wird getrennt");
                enet_peer_disconnect(peer, 0);
                return;
            }
            it->second.handshaken = true;
            PeerEvent event;
            event.type = PeerEvent::Type::PEER_CONNECTED;
            event.peer = it->second.id;
            _events.push_back(std::move(event));
            return;
        }
        // Stray handshake traffic is reported once per connection, so a hostile peer cannot flood the log.
        bool* warned = &_handshake_warned;
        if (_server)
        {
            const auto it = _impl->remotes.find(peer);
            // An unknown peer, such as a refused one, has no flag to remember a warning, so null
            // suppresses the log line.
            warned = it != _impl->remotes.end() ? &it->second.warned : nullptr;
        }
        if (warned != nullptr && !*warned)
        {
            *warned = true;
            log_warning("ENetLink: Ungültiges Handshake-Paket verworfen");
        }
        return;
    }
    int from = SERVER_PEER_ID;
    if (_server)
    {
        const auto it = _impl->remotes.find(peer);
        if (it == _impl->remotes.end() || !it->second.handshaken)
        {
            return;  // before the handshake nothing but the ack counts
        }
        from = it->second.id;
    }
    else if (_status != ConnectionStatus::CONNECTED)
    {
        return;
    }
    PeerEvent event;
    event.type = PeerEvent::Type::PACKET;
    event.peer = from;
    event.channel = (enet_channel - 1) / 2;
    // The bytes must be copied, because _service() destroys the ENet packet as soon as this
    // handler returns.
    event.data.assign(data.begin(), data.end());
    _events.push_back(std::move(event));
}

void ENetLink::poll()
{
    _service(nullptr, 0);
}

void ENetLink::poll_until(const Clock& clock, uint64_t deadline_us)
{
    _service(&clock, deadline_us);
}

void ENetLink::_service(const Clock* clock, uint64_t deadline_us)
{
    if (_impl->host == nullptr)
    {
        return;
    }
    ENetEvent event;
    // Each transport event queues at most one PeerEvent, so testing the size before each round
    // keeps this loop from pushing the queue past the limit. The caller has to drain it with
    // next_event() for servicing to resume.
    for (int i = 0; i < MAX_EVENTS_PER_POLL && _impl->host != nullptr && _events.size() < MAX_PENDING_EVENTS;
         ++i)
    {
        // The first round skips the deadline test, so even a poll that starts late handles one
        // event and the link keeps moving.
        if (i > 0 && clock != nullptr && clock->ticks_usec() >= deadline_us)
        {
            break;  // the frame's time for this link is used up; ENet keeps the rest for the next poll
        }
        const int got = enet_host_service(_impl->host, &event, 0);
        // Zero means no event is waiting and a negative value is an error; both end this poll.
        if (got <= 0)
        {
            break;
        }
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            _handle_connect(event.peer);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            _handle_disconnect(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            _handle_receive(event.peer, event.channelID,
                            std::span<const uint8_t>(event.packet->data, event.packet->dataLength));
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }
    if (_impl->host != nullptr)
    {
        // Sends out what the handlers queued during this poll, such as an id assignment or an ack,
        // without waiting for the next one.
        enet_host_flush(_impl->host);
    }
}

void ENetLink::flush()
{
    if (_impl->host != nullptr)
    {
        enet_host_flush(_impl->host);
    }
}

bool ENetLink::next_event(PeerEvent& event)
{
    if (_events.empty())
    {
        return false;
    }
    event = std::move(_events.front());
    _events.pop_front();
    return true;
}

// True means that ENet accepted the packet for at least one peer, not that it arrived.
bool ENetLink::send_packet(int target, int channel, TransferMode mode, std::span<const uint8_t> packet)
{
    if (_impl->host == nullptr || _status != ConnectionStatus::CONNECTED || channel < 0 ||
        channel >= MAX_CHANNELS)
    {
        return false;
    }
    if (packet.size() > WireLimits::MAX_PACKET_BYTES)
    {
        log_warning("ENetLink: Paket zu groß, nicht gesendet (" + std::to_string(packet.size()) + " Bytes)");
        return false;
    }
    const auto enet_channel = static_cast<enet_uint8>(enet_channel_for(channel, mode));
    const enet_uint32 flags = enet_flags_for(mode);
    if (!_server)
    {
        if (target != ALL_PEERS && target != SERVER_PEER_ID)
        {
            return false;
        }
        ENetPacket* p = enet_packet_create(packet.data(), packet.size(), flags);
        if (enet_peer_send(_impl->server, enet_channel, p) != 0)
        {
            enet_packet_destroy(p);
            return false;
        }
        return true;
    }
    if (target == ALL_PEERS)
    {
        bool any = false;
        // All recipients share one packet, and each successful send raises its reference count:
        // with three peers of which two are handshaken, it ends at 2. ENet frees it when the last
        // reference goes.
        ENetPacket* p = enet_packet_create(packet.data(), packet.size(), flags);
        for (const auto& [peer, remote] : _impl->remotes)
        {
            if (remote.handshaken && enet_peer_send(peer, enet_channel, p) == 0)
            {
                any = true;
            }
        }
        // Only a packet that no peer accepted is still ours to free; destroying it after a single
        // failed send would pull it from under the others.
        if (p->referenceCount == 0)
        {
            enet_packet_destroy(p);
        }
        return any;
    }
    const auto it = _impl->by_id.find(target);
    // The index operator cannot insert a new entry here, because both maps are always changed
    // together.
    if (it == _impl->by_id.end() || !_impl->remotes[it->second].handshaken)
    {
        return false;
    }
    ENetPacket* p = enet_packet_create(packet.data(), packet.size(), flags);
    if (enet_peer_send(it->second, enet_channel, p) != 0)
    {
        enet_packet_destroy(p);
        return false;
    }
    return true;
}

// Can be called repeatedly, as a missing host ends it at once. Peers are told before the host is
// destroyed, since their memory belongs to it.
void ENetLink::close()
{
    if (_impl->host == nullptr)
    {
        return;
    }
    for (const auto& [peer, remote] : _impl->remotes)
    {
        (void)remote;
        enet_peer_disconnect_now(peer, 0);
    }
    if (_impl->server != nullptr)
    {
        enet_peer_disconnect_now(_impl->server, 0);
    }
    enet_host_flush(_impl->host);
    enet_host_destroy(_impl->host);
    _impl->host = nullptr;
    _impl->server = nullptr;
    _impl->remotes.clear();
    _impl->by_id.clear();
    // Untaken events are discarded and no disconnect events are queued, so the caller learns of
    // the closure from the status alone.
    _events.clear();
    _status = ConnectionStatus::DISCONNECTED;
    _unique_id = 0;
}

}  // namespace engine
