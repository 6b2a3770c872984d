// Texts from peers on their way into log lines and onto the screen.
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

/// A text that came from a peer as the player may see it or as it may be stored (a nickname, a team
/// name, a zone label): every non-printing character (controls, line breaks, the line and paragraph
/// separators, zero-width and direction marks and overrides, BOM) and every byte that is not valid UTF-8
/// is dropped, white space at both ends is trimmed, and the rest is cut after `max_chars` code points.
/// Umlauts and other printing characters stay. Reads no further than it keeps, so a text of megabytes
/// costs no more than its first few hundred bytes.
[[nodiscard]] std::string display_peer_text(std::string_view text, size_t max_chars);

}  // namespace engine
