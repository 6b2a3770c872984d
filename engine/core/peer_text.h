// Texts from peers on their way into log lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

/// Longest part of a peer's text that a log line shows.
inline constexpr size_t PEER_TEXT_MAX_SHOWN = 64;

/// A text that came from a peer (a server's map name, a path, a reason) as a log line may show it:
/// printable ASCII only, every other byte and '"' as '?', cut after `max_shown` bytes with "...". Line
/// breaks, escape sequences and overlong texts can then neither forge nor flood log lines, which the log
/// shipper forwards to the master.
[[nodiscard]] std::string printable_peer_text(std::string_view text, size_t max_shown = PEER_TEXT_MAX_SHOWN);

}  // namespace engine
