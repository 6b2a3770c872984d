// Parsing and formatting of typed server addresses.
#include "game/net/server_address.h"

#include "engine/core/string_utils.h"

#include <algorithm>

namespace game {
namespace {

// Splits typed text into host and port, choosing the path by the first character: a leading '['
// takes the bracketed form, anything else the plain form, where the number of colons tells whether
// a port was typed. The port variable starts as the caller's default and is replaced only when
// _parse_port succeeds. Format goes the other way and uses a colon in the host as its sign to add
// brackets.
constexpr std::string_view ERROR_EMPTY = "Bitte eine Adresse eingeben.";
constexpr std::string_view ERROR_NO_BRACKET = "Klammer ] fehlt.";
constexpr std::string_view ERROR_AFTER_BRACKET = "Nach ] darf nur :Port folgen.";
constexpr std::string_view ERROR_PORT = "Port muss zwischen 1 und 65535 liegen.";
constexpr std::string_view ERROR_IPV6 = "Ungültige IPv6-Adresse.";
constexpr std::string_view ERROR_IPV6_BRACKETS = "IPv6 bitte in Klammern: [::1]:24565";
constexpr std::string_view ERROR_NO_HOST = "Adresse fehlt vor dem Doppelpunkt.";
constexpr std::string_view ERROR_HOST =
    "Ungültige Adresse (erlaubt: Ziffern, Punkte, Buchstaben, Bindestrich).";

ServerAddressResult fail(std::string_view error)
{
    ServerAddressResult r;
    r.error = error;
    return r;
}

ServerAddressResult success(std::string_view host, int64_t port)
{
    ServerAddressResult r;
    r.ok = true;
    r.host = host;
    r.port = port;
    return r;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_label_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Expects only digits and dots, which _valid_host has already checked.
bool valid_ipv4(std::string_view host)
{
    const std::vector<std::string> parts = engine::split(host, ".");
    if (parts.size() != 4)
    {
        return false;
    }
    for (const std::string& part : parts)
    {
        // Must precede std::stoi, which throws on an empty string; three digits at most keep the
        // value within 999, so it cannot overflow.
        if (part.empty() || part.size() > 3)
        {
            return false;
        }
        if (std::stoi(part) > 255)
        {
            return false;
        }
    }
    return true;
}

bool valid_name(std::string_view host)
{
    for (const std::string& label : engine::split(host, "."))
    {
        // The empty test comes first because front() and back() need at least one character.
        if (label.empty() || label.front() == '-' || label.back() == '-')
        {
            return false;
        }
        if (!std::all_of(label.begin(), label.end(), is_label_char))
        {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ServerAddress::_parse_port(std::string_view text, int64_t& port)
{
    // parse_int takes digits with an optional sign and refuses anything that overflows, so a long run of
    // digits fails here instead of wrapping into range.
    const std::optional<int64_t> value = engine::parse_int(text);
    if (!value.has_value() || *value < 1 || *value > 65535)
    {
        return false;
    }
    port = *value;
    return true;
}

bool ServerAddress::_valid_host(std::string_view host)
{
    if (host.size() > MAX_HOST_LENGTH)
    {
        return false;
    }
    const bool digits_and_dots =
        std::all_of(host.begin(), host.end(), [](char c) { return is_digit(c) || c == '.'; });
    return digits_and_dots ? valid_ipv4(host) : valid_name(host);
}

ServerAddressResult ServerAddress::parse(std::string_view text, int64_t default_port)
{
    const std::string_view t = engine::strip_edges(text);
    if (t.empty())
    {
        return fail(ERROR_EMPTY);
    }
    int64_t port = default_port;

    if (t.front() == '[')
    {
        const size_t close = t.find(']');
        if (close == std::string_view::npos)
        {
            return fail(ERROR_NO_BRACKET);
        }
        // For "[::1]:24565" the bracket closes at index 4, so host is the 3 characters "::1" and
        // rest is ":24565".
        const std::string_view host = t.substr(1, close - 1);
        const std::string_view rest = t.substr(close + 1);
        if (!rest.empty())
        {
            if (rest.front() != ':')
            {
                return fail(ERROR_AFTER_BRACKET);
            }
            if (!_parse_port(rest.substr(1), port))
            {
                return fail(ERROR_PORT);
            }
        }
        // Comes after the port check, so "[abc]:0" reports the port, while "[abc]:80" reports the
        // IPv6 address.
        if (host.empty() || host.find(':') == std::string_view::npos)
        {
            return fail(ERROR_IPV6);
        }
        return success(host, port);
    }

    const size_t colons = static_cast<size_t>(std::count(t.begin(), t.end(), ':'));
    // Without brackets, the last group of an IPv6 address and a port look alike, so several colons
    // are refused instead of guessed at.
    if (colons > 1)
    {
        return fail(ERROR_IPV6_BRACKETS);
    }
    std::string_view host = t;
    if (colons == 1)
    {
        const size_t colon = t.find(':');
        host = t.substr(0, colon);
        // The port is checked before the host, so ":abc" reports the port.
        if (!_parse_port(t.substr(colon + 1), port))
        {
            return fail(ERROR_PORT);
        }
    }
    // Only text starting with its single colon gets here with an empty host, such as ":24600",
    // whose port has already passed.
    if (host.empty())
    {
        return fail(ERROR_NO_HOST);
    }
    if (!_valid_host(host))
    {
        return fail(ERROR_HOST);
    }
    return success(host, port);
}

std::string ServerAddress::format(std::string_view host, int64_t port)
{
    std::string out;
    // Expects a host without brackets, as parse returns it: "::1" and 24565 give "[::1]:24565".
    // Neither value is validated here.
    if (host.find(':') != std::string_view::npos)
    {
        out.append("[").append(host).append("]");
    }
    else
    {
        out.append(host);
    }
    out.append(":").append(std::to_string(port));
    return out;
}

}  // namespace game
