// Font loading, metrics and cached shaping on FreeType and HarfBuzz.
#include "engine/ui/font.h"

#include "engine/core/log.h"
#include "engine/io/file_access.h"
#include "engine/ui/font_impl.h"

#include <map>

namespace engine {

namespace {

// Holds weak pointers, so the cache alone keeps no font alive; an entry whose font has died stays
// until load() replaces it or the cache is cleared.
std::map<std::string, std::weak_ptr<Font>>& font_cache()
{
    static std::map<std::string, std::weak_ptr<Font>> cache;
    return cache;
}

constexpr char32_t SOFT_HYPHEN = 0x00AD;

}  // namespace

// The caller must ensure i < s.size(), as the first byte is read unchecked. Every path advances i,
// so loops over a text end.
char32_t decode_utf8(std::string_view s, size_t& i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    // Gives the six payload bits of a following byte, or -1 at the end of the text or when it is
    // no continuation byte.
    auto cont = [&](size_t k) -> int {
        if (i + k >= s.size())
        {
            return -1;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80)
    {
        ++i;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0)
    {
        const int c1 = cont(1);
        const char32_t cp = ((b0 & 0x1F) << 6) | static_cast<char32_t>(c1);
        // The lower bound rejects overlong forms. C3 A4 gives (3 << 6) | 0x24 = U+00E4, while C0
        // 80 would give 0 and is refused. A cp built from a -1 is discarded here too.
        if (c1 >= 0 && cp >= 0x80)
        {
            i += 2;
            return cp;
        }
    }
    else if ((b0 & 0xF0) == 0xE0)
    {
        const int c1 = cont(1);
        const int c2 = c1 >= 0 ? cont(2) : -1;
        const char32_t cp =
            ((b0 & 0x0F) << 12) | (static_cast<char32_t>(c1) << 6) | static_cast<char32_t>(c2);
        // Surrogates (D800 to DFFF) are not valid in UTF-8 and are refused along with overlong
        // forms.
        if (c2 >= 0 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF))
        {
            i += 3;
            return cp;
        }
    }
    else if ((b0 & 0xF8) == 0xF0)
    {
        const int c1 = cont(1);
        const int c2 = c1 >= 0 ? cont(2) : -1;
        const int c3 = c2 >= 0 ? cont(3) : -1;
        const char32_t cp = ((b0 & 0x07) << 18) | (static_cast<char32_t>(c1) << 12) |
                            (static_cast<char32_t>(c2) << 6) | static_cast<char32_t>(c3);
        if (c3 >= 0 && cp >= 0x10000 && cp <= 0x10FFFF)
        {
            i += 4;
            return cp;
        }
    }
    ++i;
    return 0xFFFD;
}

// Releases in reverse order of creation, since the later objects build on the earlier ones. The
// null checks cover an Impl that load() abandoned halfway.
Font::Impl::~Impl()
{
    if (cairo_face != nullptr)
    {
        cairo_font_face_destroy(cairo_face);
    }
    if (hb_font != nullptr)
    {
        hb_font_destroy(hb_font);
    }
    if (hb_face != nullptr)
    {
        hb_face_destroy(hb_face);
    }
    if (ft_face != nullptr)
    {
        FT_Done_Face(ft_face);
    }
    if (library != nullptr)
    {
        FT_Done_FreeType(library);
    }
}

Font::Font(std::unique_ptr<Impl> impl)
    : _impl(std::move(impl))
{
}

Font::~Font() = default;

std::shared_ptr<Font> Font::load(const std::string& path)
{
    auto& cache = font_cache();
    if (auto it = cache.find(path); it != cache.end())
    {
        // The lock fails once the last owner has let go; the file is then loaded afresh.
        if (std::shared_ptr<Font> font = it->second.lock())
        {
            return font;
        }
    }
    // Failures are not cached, so the next call for the same path reads the file again.
    auto fail = [&]() -> std::shared_ptr<Font> {
        log_warning("Font: Schrift nicht lesbar: " + path);
        return nullptr;
    };
    ReadResult file = read_file(path);
    if (!file.ok || file.data.empty())
    {
        return fail();
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    // FreeType and HarfBuzz both read from this buffer without copying it, so it must stay
    // unchanged in the Impl for as long as the faces exist.
    impl->data = std::move(file.data);
    if (FT_Init_FreeType(&impl->library) != 0)
    {
        return fail();
    }
    if (FT_New_Memory_Face(impl->library, reinterpret_cast<const FT_Byte*>(impl->data.data()),
                           static_cast<FT_Long>(impl->data.size()), 0, &impl->ft_face) != 0 ||
        !FT_IS_SCALABLE(impl->ft_face))
    {
        return fail();
    }
    hb_blob_t* blob = hb_blob_create(impl->data.data(), static_cast<unsigned>(impl->data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    impl->hb_face = hb_face_create(blob, 0);
    // The face holds its own reference to the blob; only the local one is dropped.
    hb_blob_destroy(blob);
    impl->hb_font = hb_font_create(impl->hb_face);
    // The fallback keeps the later divisions by units_per_em away from zero.
    impl->units_per_em = impl->ft_face->units_per_EM > 0 ? impl->ft_face->units_per_EM : 2048.0;
    // The shaper works in font units; pen positions are scaled to pixels per size.
    hb_font_set_scale(impl->hb_font, static_cast<int>(impl->units_per_em),
                      static_cast<int>(impl->units_per_em));
    impl->ascender = impl->ft_face->ascender;
    // FreeType gives the descender as negative below the baseline; the sign is flipped so that
    // descent() is positive.
    impl->descender = -static_cast<double>(impl->ft_face->descender);
    // Hinting is off so that drawn glyphs agree with the linearly scaled advances from shape().
    impl->cairo_face = cairo_ft_font_face_create_for_ft_face(impl->ft_face, FT_LOAD_NO_HINTING);
    std::shared_ptr<Font> font(new Font(std::move(impl)));
    cache[path] = font;
    return font;
}

// Fonts still in use stay valid, but loading their path again creates a second Font beside them.
void Font::clear_cache()
{
    font_cache().clear();
}

const std::string& Font::path() const
{
    return _impl->path;
}

// Scales font units to pixels: an ascender of 1600 with an em of 2000 gives 16 at size 20.
double Font::ascent(double size) const
{
    return _impl->ascender * size / _impl->units_per_em;
}

double Font::descent(double size) const
{
    return _impl->descender * size / _impl->units_per_em;
}

bool Font::has_glyph(char32_t codepoint) const
{
    return FT_Get_Char_Index(_impl->ft_face, codepoint) != 0;
}

// Empty text gives true. Invalid bytes are looked up as U+FFFD, so they pass only if the face has
// that glyph.
bool Font::has_glyphs(std::string_view utf8) const
{
    size_t i = 0;
    while (i < utf8.size())
    {
        const char32_t cp = decode_utf8(utf8, i);
        if (cp == SOFT_HYPHEN || cp == '\n')
        {
            continue;
        }
        if (!has_glyph(cp))
        {
            return false;
        }
    }
    return true;
}

// Looks in a least-recently-used cache first and shapes only on a miss. Even a hit reorders the
// list, so this const method changes shared state in the Impl.
const ShapedText& Font::shape(std::string_view utf8, double size) const
{
    Impl& impl = *_impl;
    std::string key;
    key.reserve(utf8.size() + 12);
    // The raw bytes of the size form a fixed-length prefix, so size and text cannot run together;
    // only bit-identical sizes share an entry.
    key.append(reinterpret_cast<const char*>(&size), sizeof(size));
    key.append(utf8);
    if (auto it = impl.index.find(key); it != impl.index.end())
    {
        // Splicing moves the node to the front without copying it, and the iterators kept in the
        // index stay valid.
        impl.lru.splice(impl.lru.begin(), impl.lru, it->second);
        return it->second->shaped;
    }

    ShapedText out;
    hb_buffer_t* buf = hb_buffer_create();
    // Soft hyphens are removed before shaping (with their clusters kept), so they never show and never
    // take room; other text keeps its byte offsets as clusters.
    size_t i = 0;
    while (i < utf8.size())
    {
        const size_t start = i;
        const char32_t cp = decode_utf8(utf8, i);
        if (cp == SOFT_HYPHEN || cp == '\n' || cp == '\r')
        {
            continue;
        }
        // The byte offset serves as cluster: in "a", soft hyphen, "b" the b keeps 3, as the
        // skipped hyphen takes two bytes.
        hb_buffer_add(buf, cp, static_cast<unsigned>(start));
    }
    hb_buffer_set_content_type(buf, HB_BUFFER_CONTENT_TYPE_UNICODE);
    // Script and direction are guessed from the buffer's contents, so this must follow the adding
    // of the text.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(impl.hb_font, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    const double scale = size / impl.units_per_em;
    double pen = 0.0;
    out.glyphs.reserve(count);
    for (unsigned g = 0; g < count; ++g)
    {
        // After shaping, codepoint holds a glyph index. HarfBuzz's y points up and the pixel y
        // down, hence the minus. An advance of 1024 units with an em of 2048 is 8 pixels at size
        // 16.
        out.glyphs.push_back({info[g].codepoint, pen + pos[g].x_offset * scale, -pos[g].y_offset * scale,
                              pos[g].x_advance * scale, info[g].cluster});
        pen += pos[g].x_advance * scale;
    }
    out.width = pen;
    // The info and position arrays belong to the buffer, so it goes only after they have been
    // copied out.
    hb_buffer_destroy(buf);

    impl.lru.push_front({std::move(key), std::move(out)});
    // The key is read back from the list node because the local string has been moved from.
    impl.index.emplace(impl.lru.front().key, impl.lru.begin());
    if (impl.lru.size() > Impl::SHAPE_CACHE_ENTRIES)
    {
        // The index entry goes first, while the last node still holds the key needed to find it.
        impl.index.erase(impl.lru.back().key);
        impl.lru.pop_back();
    }
    return impl.lru.front().shaped;
}

}  // namespace engine
