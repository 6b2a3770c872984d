// ENetLink: client and server ends of a link over ENet (UDP), with the id handshake.
#pragma once

#include "engine/net/net_peer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace engine {

/// A link over ENet. Create it as a client (`create_client`) or a server (`create_server`), then give it to
/// a MultiplayerRoot. ENet channel 0 carries the handshake; the call channels and transfer modes map onto the
/// others (docs/wire-format.md).
///
/// Handshake: when ENet reports a new connection the server picks a fresh random id (positive, not 1, never
/// handed out before by this server) and sends HANDSHAKE_ASSIGN; the client answers HANDSHAKE_ACK and counts
/// as connected from then on; the server reports the peer connected when the ack arrives. Packets from a
/// peer that has not finished the handshake are dropped.
///
/// Link events on a client: the link dropping before the handshake finished is CONNECTION_FAILED, after it
/// SERVER_DISCONNECTED. A server reports PEER_DISCONNECTED only for peers it had reported connected.
/// ENet is serviced with timeout 0, so poll() never blocks; one poll handles at most MAX_EVENTS_PER_POLL
/// transport events, and none while MAX_PENDING_EVENTS wait to be taken, so a flood can neither stall a
/// frame nor grow the queue without bound (the socket's own buffer then drops, and reliable traffic is
/// resent). poll_until() also stops once its deadline has passed, so ENet's own servicing (acknowledgements,
/// resends, its pings) counts in the caller's frame budget. flush() sends what was queued at once, so a reply
/// made in a handler leaves in the same frame.
class ENetLink : public NetPeer
{
public:
    static constexpr int MAX_EVENTS_PER_POLL = 4096;
    static constexpr size_t MAX_PENDING_EVENTS = 16384;
    static constexpr int DEFAULT_MAX_CLIENTS = 32;

    ENetLink();
    ~ENetLink() override;
    ENetLink(const ENetLink&) = delete;
    ENetLink& operator=(const ENetLink&) = delete;

    /// Starts dialling `host`:`port`. Returns 0, or the platform's error code: 1 ENet could not start, 2 the
    /// host name does not resolve, 3 no client socket, 4 the connection could not be started, 5 this peer is
    /// already in use, 6 the port is out of range.
    int create_client(std::string_view host, int port);
    /// Listens on `bind_address`:`port` ("*" for every interface; port 0 picks a free one, see bound_port()).
    /// Returns 0 or an error code as for create_client.
    int create_server(int port, int max_clients = DEFAULT_MAX_CLIENTS, std::string_view bind_address = "*");
    /// The port the server listens on (after create_server), else 0.
    [[nodiscard]] int bound_port() const;

    /// Server: while true, new connections are dropped before the handshake (the client sees
    /// CONNECTION_FAILED); peers already connected stay.
    void set_refuse_new_connections(bool refuse) { _refuse_new = refuse; }
    [[nodiscard]] bool is_refusing_new_connections() const { return _refuse_new; }

    /// Server: drops one peer (it sees SERVER_DISCONNECTED); PEER_DISCONNECTED follows here.
    void disconnect_peer(int peer_id);

    void poll() override;
    void poll_until(const Clock& clock, uint64_t deadline_us) override;
    bool next_event(PeerEvent& event) override;
    bool send_packet(int target, int channel, TransferMode mode, std::span<const uint8_t> packet) override;
    void flush() override;
    [[nodiscard]] ConnectionStatus connection_status() const override { return _status; }
    [[nodiscard]] int unique_id() const override { return _unique_id; }
    [[nodiscard]] bool is_server() const override { return _server; }
    void close() override;

private:
    struct Impl;

    /// Services ENet until nothing is left, a cap is reached or, with a clock, the deadline passed.
    void _service(const Clock* clock, uint64_t deadline_us);
    void _handle_receive(void* enet_peer, int enet_channel, std::span<const uint8_t> data);
    void _handle_connect(void* enet_peer);
    void _handle_disconnect(void* enet_peer);
    int _pick_id();

    std::unique_ptr<Impl> _impl;
    std::deque<PeerEvent> _events;
    std::unordered_set<int> _issued_ids;
    ConnectionStatus _status = ConnectionStatus::DISCONNECTED;
    int _unique_id = 0;
    bool _server = false;
    bool _refuse_new = false;
    bool _handshake_warned = false;
};

}  // namespace engine
