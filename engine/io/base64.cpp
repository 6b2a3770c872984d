// Base64 encoding and strict decoding with the standard alphabet.
#include "engine/io/base64.h"

#include <array>

namespace engine {
namespace {

// Turns bytes into Base64 text and back, three bytes against four characters at a time through a
// 24-bit group. Both public encoders feed one routine, and both decoders share a template that
// differs only in its output container. The lookup table for decoding is built from this string at
// compile time, so the two directions cannot drift apart. On bad input the template returns false
// and the public functions drop the partly filled output.
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t INVALID = -1;

constexpr std::array<int8_t, 256> make_decode_table()
{
    std::array<int8_t, 256> table{};
    table.fill(INVALID);
    for (size_t i = 0; i < ALPHABET.size(); ++i)
    {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise become a
        // negative index.
        table[static_cast<uint8_t>(ALPHABET[i])] = static_cast<int8_t>(i);
    }
    return table;
}

constexpr std::array<int8_t, 256> DECODE = make_decode_table();

std::string encode(const uint8_t* data, size_t size)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3)
    {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and so gives "TWFu".
        const uint32_t group = (uint32_t{data[i]} << 16u) | (uint32_t{data[i + 1]} << 8u) | data[i + 2];
        out += ALPHABET[(group >> 18u) & 63u];
        out += ALPHABET[(group >> 12u) & 63u];
        out += ALPHABET[(group >> 6u) & 63u];
        out += ALPHABET[group & 63u];
    }
    const size_t rest = size - i;
    // One or two bytes are left over. The missing ones count as zero and '=' fills the group: "M"
    // becomes "TQ==", "Ma" becomes "TWE=".
    if (rest > 0)
    {
        uint32_t group = uint32_t{data[i]} << 16u;
        if (rest == 2)
        {
            group |= uint32_t{data[i + 1]} << 8u;
        }
        out += ALPHABET[(group >> 18u) & 63u];
        out += ALPHABET[(group >> 12u) & 63u];
        out += rest == 2 ? ALPHABET[(group >> 6u) & 63u] : '=';
        out += '=';
    }
    return out;
}

template <typename Out>
bool decode(std::string_view text, Out& out)
{
    if (text.size() % 4 != 0)
    {
        return false;
    }
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
    {
        // Looks at the last two characters only. In "A===" this counts 2, and the remaining '='
        // then fails the table lookup.
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    }
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4)
    {
        const bool last = i + 4 == text.size();
        const size_t data_chars = last ? 4 - padding : 4;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k)
        {
            int8_t value = 0;
            if (k < data_chars)
            {
                value = DECODE[static_cast<uint8_t>(text[i + k])];
                if (value == INVALID)
                {
                    return false;  // also catches '=' anywhere but the padding
                }
            }
            // Padding positions shift in six zero bits, so the bytes sit at the same place in a
            // short group as in a full one.
            group = (group << 6u) | static_cast<uint32_t>(value);
        }
        // Padding leaves 4 (one '=') or 2 (two '=') low bits of the last data character unused; they must be
        // zero or two different texts would decode to the same bytes.
        if (data_chars == 3 && (group & 0xffu) != 0)
        {
            // "TWF=" ends here with the group 0x4D6140, while "TWE=" gives 0x4D6100 and decodes to
            // "Ma".
            return false;
        }
        if (data_chars == 2 && (group & 0xffffu) != 0)
        {
            return false;
        }
        out.push_back(static_cast<typename Out::value_type>((group >> 16u) & 0xffu));
        if (data_chars >= 3)
        {
            out.push_back(static_cast<typename Out::value_type>((group >> 8u) & 0xffu));
        }
        if (data_chars == 4)
        {
            out.push_back(static_cast<typename Out::value_type>(group & 0xffu));
        }
    }
    return true;
}

}  // namespace

std::string base64_encode(std::string_view bytes)
{
    return encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string base64_encode(std::span<const uint8_t> bytes)
{
    return encode(bytes.data(), bytes.size());
}

std::optional<std::string> base64_decode(std::string_view text)
{
    std::string out;
    if (!decode(text, out))
    {
        return std::nullopt;
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64_decode_bytes(std::string_view text)
{
    std::vector<uint8_t> out;
    if (!decode(text, out))
    {
        return std::nullopt;
    }
    return out;
}

}  // namespace engine
