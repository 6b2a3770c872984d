// LoopbackNetwork: an in-process link between one server peer and client peers, with packets a test can hold,
// reorder, drop or forge.
#pragma once

#include "engine/net/net_peer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

namespace engine::test {

class LoopbackPeer;

/// The wire between loopback peers. Nothing moves until the receiving peer polls: a client's connect reaches
/// the server on the server's next poll, which assigns the client's id (2, 3, ... never reused) and answers;
/// the client is connected on its next poll after that. Packets in flight can be held and rearranged.
class LoopbackNetwork : public std::enable_shared_from_this<LoopbackNetwork>
{
public:
    struct Flight
    {
        int from = 0;
        int to = 0;
        int channel = 0;
        TransferMode mode = TransferMode::RELIABLE;
        std::vector<uint8_t> data;
    };

    static std::shared_ptr<LoopbackNetwork> create();

    /// The server end (id 1). One per network.
    std::shared_ptr<LoopbackPeer> make_server();
    /// A client end that starts dialling the server at once.
    std::shared_ptr<LoopbackPeer> make_client();

    /// While held, packets stay in flight (link control still passes).
    void hold(bool held) { _held = held; }
    /// Packets sent and not yet delivered, in sending order; a test may reorder or erase them.
    [[nodiscard]] std::deque<Flight>& in_flight() { return _flights; }
    /// Puts raw bytes on the wire as if `from` had sent them.
    void inject(int from, int to, int channel, std::vector<uint8_t> data);
    /// The next connection attempt is dropped before its handshake (the client sees CONNECTION_FAILED).
    void refuse_next_connection() { _refuse_next = true; }
    /// The server drops a connected client (it sees SERVER_DISCONNECTED, the server PEER_DISCONNECTED).
    void drop_client(int client_id);
    /// Packets delivered so far.
    [[nodiscard]] uint64_t delivered_count() const { return _delivered; }

private:
    friend class LoopbackPeer;

    enum class Control
    {
        CONNECT,
        ASSIGN,
        REFUSE,
        CLIENT_LEFT,
        SERVER_LEFT,
    };
    struct ControlMessage
    {
        Control what;
        int from_client = 0;  ///< the client's token or id
        int to_client = 0;
        int assigned_id = 0;
        LoopbackPeer* client = nullptr;
    };

    void _unlink(LoopbackPeer* peer);

    LoopbackPeer* _server = nullptr;
    std::vector<LoopbackPeer*> _clients;
    std::deque<Flight> _flights;
    std::deque<ControlMessage> _control;
    int _next_id = 2;
    bool _held = false;
    bool _refuse_next = false;
    uint64_t _delivered = 0;
};

/// One end of a loopback link.
class LoopbackPeer : public NetPeer
{
public:
    ~LoopbackPeer() override;

    void poll() override;
    bool next_event(PeerEvent& event) override;
    bool send_packet(int target, int channel, TransferMode mode, std::span<const uint8_t> packet) override;
    [[nodiscard]] ConnectionStatus connection_status() const override { return _status; }
    [[nodiscard]] int unique_id() const override { return _id; }
    [[nodiscard]] bool is_server() const override { return _server; }
    void close() override;

    /// The network this end belongs to.
    [[nodiscard]] LoopbackNetwork& network() const { return *_network; }
    /// Server: the ids of the connected clients.
    [[nodiscard]] std::vector<int> connected_clients() const;
    /// Each poll moves `clock` on by `usec` before it delivers anything, as a costly transport's own
    /// servicing would (null: free).
    void set_poll_cost(VirtualClock* clock, uint64_t usec)
    {
        _poll_cost_clock = clock;
        _poll_cost_usec = usec;
    }

private:
    friend class LoopbackNetwork;
    LoopbackPeer(std::shared_ptr<LoopbackNetwork> network, bool server);

    std::shared_ptr<LoopbackNetwork> _network;
    std::deque<PeerEvent> _events;
    std::vector<int> _clients;  ///< server: connected client ids
    ConnectionStatus _status = ConnectionStatus::DISCONNECTED;
    int _id = 0;
    bool _server = false;
    VirtualClock* _poll_cost_clock = nullptr;
    uint64_t _poll_cost_usec = 0;
};

}  // namespace engine::test
