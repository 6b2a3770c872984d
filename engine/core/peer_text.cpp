// Texts from peers on their way into log lines.
#include "engine/core/peer_text.h"

namespace engine {

std::string printable_peer_text(std::string_view text, size_t max_shown)
{
    std::string out;
    const size_t shown = text.size() < max_shown ? text.size() : max_shown;
    out.reserve(shown + 3);
    for (size_t i = 0; i < shown; ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        out.push_back(c >= 0x20 && c < 0x7f && c != '"' ? static_cast<char>(c) : '?');
    }
    if (text.size() > max_shown)
    {
        out += "...";
    }
    return out;
}

}  // namespace engine
