// NetPeer: the transport under a multiplayer root (ENet, the offline placeholder, in-process links).
#pragma once

#include "engine/core/clock.h"
#include "engine/net/wire_codec.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

/// Peer id of the server end of every link.
inline constexpr int SERVER_PEER_ID = 1;
/// Target of a packet or call meaning "every connected peer".
inline constexpr int ALL_PEERS = 0;
/// Channels a call may name (0 .. MAX_CHANNELS - 1).
inline constexpr int MAX_CHANNELS = 4;

/// Something that happened on a link, drained by the multiplayer root after each poll.
struct PeerEvent
{
    enum class Type
    {
        PEER_CONNECTED = 0,       ///< a peer finished the handshake (on a client: the server, peer 1)
        PEER_DISCONNECTED = 1,    ///< a peer that had finished the handshake is gone
        CONNECTION_FAILED = 2,    ///< client only: the link dropped before the handshake finished
        SERVER_DISCONNECTED = 3,  ///< client only: the link dropped after the handshake
        PACKET = 4,
    };
    Type type = Type::PACKET;
    int peer = 0;  ///< the other end: the sender of a packet, the peer that came or went
    int channel = 0;
    std::vector<uint8_t> data;  ///< PACKET only: the whole packet, kind byte first
};

/// A transport: client or server end of one link. Main thread only.
///
/// Ids: the server is always 1; every client gets a unique positive id from the server in the handshake,
/// never reused for a later connection. A client counts as connected only once it holds its id.
class NetPeer
{
public:
    enum class ConnectionStatus
    {
        DISCONNECTED = 0,
        CONNECTING = 1,
        CONNECTED = 2,
    };

    virtual ~NetPeer() = default;

    /// Pumps the transport without blocking and queues what happened.
    virtual void poll() = 0;
    /// The same within a time budget: stops pumping once `clock` reads `deadline_us` or later, leaving the
    /// rest for the next poll. A transport whose pumping costs little may ignore the budget.
    virtual void poll_until(const Clock& clock, uint64_t deadline_us)
    {
        (void)clock;
        (void)deadline_us;
        poll();
    }
    /// Takes the next queued event; false when there is none.
    virtual bool next_event(PeerEvent& event) = 0;
    /// Sends one packet to `target` (a peer id, or ALL_PEERS). A client reaches only the server. False when
    /// nothing was sent (not connected, unknown target, packet over the cap).
    virtual bool send_packet(int target, int channel, TransferMode mode, std::span<const uint8_t> packet) = 0;
    /// Puts what was sent since the last poll or flush on the wire now, instead of at the next poll.
    virtual void flush() {}
    [[nodiscard]] virtual ConnectionStatus connection_status() const = 0;
    /// The own unique id: 1 on a server, the assigned id on a connected client, 0 before.
    [[nodiscard]] virtual int unique_id() const = 0;
    [[nodiscard]] virtual bool is_server() const = 0;
    /// Closes the link at once; no events follow.
    virtual void close() = 0;
    /// True only for the offline placeholder.
    [[nodiscard]] virtual bool is_offline() const { return false; }
};

/// The placeholder link of a root without a connection: it counts as the server end (id 1, connected) and
/// everything sent through it goes nowhere.
class OfflinePeer : public NetPeer
{
public:
    void poll() override {}
    bool next_event(PeerEvent& event) override
    {
        (void)event;
        return false;
    }
    bool send_packet(int target, int channel, TransferMode mode, std::span<const uint8_t> packet) override
    {
        (void)target;
        (void)channel;
        (void)mode;
        (void)packet;
        return false;
    }
    [[nodiscard]] ConnectionStatus connection_status() const override { return ConnectionStatus::CONNECTED; }
    [[nodiscard]] int unique_id() const override { return SERVER_PEER_ID; }
    [[nodiscard]] bool is_server() const override { return true; }
    void close() override {}
    [[nodiscard]] bool is_offline() const override { return true; }
};

}  // namespace engine
