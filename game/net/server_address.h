// ServerAddress: the typed address of a match server, parsed into host and port with a German error text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace game {

/// The outcome of ServerAddress::parse. On failure host is "", port 0 and error the text for the player.
struct ServerAddressResult
{
    bool ok = false;
    std::string host;  ///< an IPv4 address, a name, or an IPv6 address without its brackets
    int64_t port = 0;
    std::string error;  ///< "" on success
};

/// Turns what a player typed ("10.0.0.5:24600", "host.example", "[::1]:24565") into host and port, and
/// writes a host and port back as text. Static operations only.
///
/// Accepted: a host (four decimal parts of at most 255 each, or a name of letter/digit/hyphen labels joined
/// by single dots, no label starting or ending with a hyphen), optionally followed by ":port"; or an IPv6
/// address in square brackets, optionally followed by ":port". A port is a whole decimal number, an optional
/// sign and leading zeros allowed, between 1 and 65535. Hosts other than bracketed IPv6 have at most
/// MAX_HOST_LENGTH characters; a bracketed host only needs to be non-empty and hold a colon.
class ServerAddress
{
public:
    static constexpr int64_t DEFAULT_PORT = 24565;
    static constexpr size_t MAX_HOST_LENGTH = 253;

    ServerAddress() = delete;

    /// Parses `text` (trimmed of white space and non-printing characters at both ends); the port is
    /// `default_port` when the text names none. The first failing check gives the error text.
    [[nodiscard]] static ServerAddressResult parse(std::string_view text,
                                                   int64_t default_port = DEFAULT_PORT);
    /// "host:port", or "[host]:port" when the host holds a colon (IPv6), so parse() reads it back.
    [[nodiscard]] static std::string format(std::string_view host, int64_t port);

private:
    [[nodiscard]] static bool _parse_port(std::string_view text, int64_t& port);
    [[nodiscard]] static bool _valid_host(std::string_view host);
};

}  // namespace game
