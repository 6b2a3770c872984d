// Texts from peers on their way into log lines and onto the screen.
#include "engine/core/peer_text.h"

#include "engine/core/string_utils.h"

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

std::string display_peer_text(std::string_view text, size_t max_chars)
{
    std::string out;
    size_t kept = 0;
    size_t end_of_last_visible = 0;  // bytes of `out` up to the last kept code point that is no space
    size_t pos = 0;
    while (pos < text.size() && kept < max_chars)
    {
        const size_t start = pos;
        const int32_t cp = utf8_decode(text, pos);
        if (cp < 0)
        {
            continue;  // not UTF-8
        }
        const auto c = static_cast<char32_t>(cp);
        if (is_non_printing(c) || c == 0x2028 || c == 0x2029)
        {
            continue;
        }
        const bool space = is_unicode_space(c);
        if (space && out.empty())
        {
            continue;  // leading white space
        }
        out.append(text.substr(start, pos - start));
        ++kept;
        if (!space)
        {
            end_of_last_visible = out.size();
        }
    }
    out.resize(end_of_last_visible);
    return out;
}

}  // namespace engine
