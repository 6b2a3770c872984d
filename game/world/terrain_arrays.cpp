// TerrainArrays: splat map and material id image encodings; loading the layer resource.
#include "game/world/terrain_arrays.h"

#include "game/catalog/game_package.h"

#include "engine/io/file_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace game {

// --- Stored form ---

namespace {

// Emits the lowest byte first by shifting, so the file does not depend on the host's byte order:
// 0x01020304 becomes 04 03 02 01, the order in which Reader::get puts the bytes together again.
void put_u32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void put_u64(std::string& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
    {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

/// A bounded little-endian reader: every read checks what is left, a failed read leaves `ok` false.
struct Reader
{
    std::string_view bytes;
    size_t at = 0;
    // Once false it stays false, so a caller may read a run of fields and test it once at the end.
    bool ok = true;

    uint64_t get(int size)
    {
        // `at` never passes the end, so the subtraction cannot wrap round. On a short read nothing
        // is consumed and 0 comes back, which only `ok` tells apart from a stored 0.
        if (!ok || bytes.size() - at < static_cast<size_t>(size))
        {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < size; ++i)
        {
            // The inner cast to uint8_t matters where char is signed: a byte 0xFF would otherwise
            // widen to all ones and overwrite the higher bytes of v.
            v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)])) << (8 * i);
        }
        at += static_cast<size_t>(size);
        return v;
    }
    [[nodiscard]] size_t left() const { return bytes.size() - at; }
};

// `ok` keeps its default false and `arrays` stays null, so a refused load never carries half-read
// layers.
TerrainArraysLoad refuse(std::string message)
{
    TerrainArraysLoad result;
    result.message = std::move(message);
    return result;
}

}  // namespace

// The field order is a contract with parse: a 24-byte head (magic, version, tile_size, two
// counts), then the albedo images and after them the normal images, each with a 24-byte head of
// its own. A change here needs the same change there and a new FILE_VERSION.
std::string TerrainArrays::serialize() const
{
    std::string out(FILE_MAGIC);
    put_u32(out, FILE_VERSION);
    uint64_t tile_bits = 0;
    // The double travels as its bit pattern, so tile_size comes back exactly, without rounding
    // through text.
    std::memcpy(&tile_bits, &tile_size, sizeof tile_bits);
    put_u64(out, tile_bits);
    put_u32(out, static_cast<uint32_t>(albedo_images.size()));
    put_u32(out, static_cast<uint32_t>(normal_images.size()));
    for (const std::vector<engine::Image>* list : {&albedo_images, &normal_images})
    {
        for (const engine::Image& image : *list)
        {
            put_u32(out, static_cast<uint32_t>(image.width()));
            put_u32(out, static_cast<uint32_t>(image.height()));
            put_u32(out, static_cast<uint32_t>(image.format()));
            put_u32(out, static_cast<uint32_t>(image.level_count()));
            // The length also follows from size, format and level count; storing it lets parse
            // check the two against each other.
            put_u64(out, image.data().size());
            out.append(reinterpret_cast<const char*>(image.data().data()), image.data().size());
        }
    }
    return out;
}

TerrainArraysLoad TerrainArrays::parse(std::string_view bytes)
{
    if (bytes.size() < FILE_MAGIC.size() || bytes.substr(0, FILE_MAGIC.size()) != FILE_MAGIC)
    {
        return refuse("keine Terrain-Arrays-Datei (Kennung fehlt)");
    }
    Reader in{bytes, FILE_MAGIC.size()};
    const uint64_t version = in.get(4);
    // `in.ok` is tested first because a cut-off version reads as 0; such a file falls through to
    // the truncation message below instead of being reported as version 0.
    if (in.ok && version != FILE_VERSION)
    {
        return refuse("unbekannte Version " + std::to_string(version));
    }
    const uint64_t tile_bits = in.get(8);
    // A braced list is evaluated from left to right, so the albedo count is surely read before the
    // normal count.
    const uint64_t counts[2] = {in.get(4), in.get(4)};
    if (!in.ok)
    {
        return refuse("Kopf abgeschnitten");
    }
    if (counts[0] > MAX_LAYERS || counts[1] > MAX_LAYERS)
    {
        return refuse("zu viele Layer (" + std::to_string(counts[0]) + " + " + std::to_string(counts[1]) +
                      ")");
    }
    auto arrays = std::make_shared<TerrainArrays>();
    std::memcpy(&arrays->tile_size, &tile_bits, sizeof tile_bits);
    // The eight bytes can hold any bit pattern, NaN and infinity included; only finiteness is
    // tested here.
    if (!std::isfinite(arrays->tile_size))
    {
        return refuse("tile_size ist keine Zahl");
    }
    std::vector<engine::Image>* lists[2] = {&arrays->albedo_images, &arrays->normal_images};
    for (int l = 0; l < 2; ++l)
    {
        for (uint64_t i = 0; i < counts[l]; ++i)
        {
            const std::string where = std::string(l == 0 ? "albedo" : "normal") + " " + std::to_string(i);
            const uint64_t w = in.get(4);
            const uint64_t h = in.get(4);
            const uint64_t format = in.get(4);
            const uint64_t levels = in.get(4);
            const uint64_t length = in.get(8);
            // One test covers the five reads above, since a failure in any of them sticks. It must
            // come before the values are used, because failed reads return 0.
            if (!in.ok)
            {
                return refuse("Layer " + where + ": Kopf abgeschnitten");
            }
            if (w < 1 || h < 1 || w > engine::Image::MAX_SIZE || h > engine::Image::MAX_SIZE ||
                !engine::Image::is_format(static_cast<int>(format)))
            {
                return refuse("Layer " + where + ": Größe oder Format ungültig");
            }
            const auto f = static_cast<engine::Image::Format>(format);
            const int full = engine::Image::full_level_count(static_cast<int>(w), static_cast<int>(h));
            // Either a single level or the complete chain: from_data is only told whether there
            // are mipmaps, so a partial chain could not be passed on.
            if (levels != 1 && levels != static_cast<uint64_t>(full))
            {
                return refuse("Layer " + where + ": " + std::to_string(levels) + " Mip-Stufen passen nicht");
            }
            const size_t expected =
                engine::Image::data_size(static_cast<int>(w), static_cast<int>(h), f, levels > 1);
            // The stored length must equal the computed one exactly. From here on it is bounded by
            // the image limits, not by whatever the file claims.
            if (length != expected)
            {
                return refuse("Layer " + where + ": " + std::to_string(length) + " Bytes, erwartet " +
                              std::to_string(expected));
            }
            // Has to precede the copy below, which reads `length` bytes straight from the buffer
            // without going through Reader::get.
            if (in.left() < length)
            {
                return refuse("Layer " + where + ": Daten abgeschnitten");
            }
            const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data() + in.at);
            engine::Image image =
                engine::Image::from_data(static_cast<int>(w), static_cast<int>(h), f,
                                         std::vector<uint8_t>(begin, begin + length), levels > 1);
            // The pixels were taken past the reader, so its position is moved by hand; the check
            // against left() keeps `at` within the buffer.
            in.at += length;
            if (image.is_empty())
            {
                return refuse("Layer " + where + ": Bild unbrauchbar");
            }
            lists[l]->push_back(std::move(image));
        }
    }
    // The counts must account for the whole file, so leftover bytes refuse it even though all
    // layers were read.
    if (in.left() != 0)
    {
        return refuse(std::to_string(in.left()) + " Bytes nach dem letzten Layer");
    }
    TerrainArraysLoad result;
    result.ok = true;
    result.arrays = std::move(arrays);
    return result;
}

TerrainArraysLoad TerrainArrays::load_file(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // Turns an oversized file away before it is read into memory. A failed size query is no reason
    // to stop here: read_file then delivers the error message.
    if (!ec && size > MAX_FILE_BYTES)
    {
        return refuse(path + ": Datei zu groß (" + std::to_string(size) + " Bytes)");
    }
    const engine::ReadResult read = engine::read_file(path);
    if (!read.ok)
    {
        return refuse(read.message);
    }
    // Checks what was really read, for the case that the size query failed or the file grew in
    // between.
    if (read.data.size() > MAX_FILE_BYTES)
    {
        return refuse(path + ": Datei zu groß");
    }
    TerrainArraysLoad result = parse(read.data);
    if (!result.ok)
    {
        result.message = path + ": " + result.message;
    }
    return result;
}

// Missing and refused files both give null and the reason is dropped; load_file is the way to get
// the message. Callers of an unchanged file share one instance.
std::shared_ptr<const TerrainArrays> TerrainArrays::load(std::string_view package_path)
{
    const std::optional<std::string> file = game_package_file(package_path);
    if (!file || !engine::file_exists(*file))
    {
        return nullptr;
    }
    // The terrain material asks on every map build; a file that did not change is not read again.
    struct Cached
    {
        std::filesystem::file_time_type mtime;
        uint64_t size = 0;
        std::shared_ptr<const TerrainArrays> arrays;
    };
    // Keyed by the resolved file path. An entry owns its layers, so they stay in memory after the
    // last caller lets go, until the entry is replaced or erased.
    static std::map<std::string, Cached> cache;
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(*file, ec);
    // Taken before the file is read: if it is rewritten meanwhile, the entry holds the older time
    // and the next call reads it again.
    const std::filesystem::file_time_type mtime = std::filesystem::last_write_time(*file, ec);
    if (const auto it = cache.find(*file);
        !ec && it != cache.end() && it->second.mtime == mtime && it->second.size == size)
    {
        return it->second.arrays;
    }
    TerrainArraysLoad loaded = load_file(*file);
    if (!loaded.ok)
    {
        // Forgets the layers of the file's former contents, which would otherwise stay in memory.
        cache.erase(*file);
        return nullptr;
    }
    std::shared_ptr<const TerrainArrays> arrays = std::move(loaded.arrays);
    // With an error from the status query there is no reliable key to compare later, so the arrays
    // are returned but not remembered.
    if (!ec)
    {
        cache[*file] = Cached{mtime, size, arrays};
    }
    return arrays;
}

bool TerrainArrays::layers_consistent(size_t count) const
{
    // Refusing a count of 0 here also guarantees that front() below has an element.
    if (albedo_images.size() != count || normal_images.size() != count || count == 0)
    {
        return false;
    }
    const engine::Image& first = albedo_images.front();
    for (const std::vector<engine::Image>* list : {&albedo_images, &normal_images})
    {
        for (const engine::Image& image : *list)
        {
            if (image.is_empty() || image.width() != first.width() || image.height() != first.height() ||
                image.format() != first.format() || image.level_count() != first.level_count())
            {
                return false;
            }
        }
    }
    return true;
}

// Example: res 65 gives 64 cells × 4 = 256 texels; a map of 300 m raises the target to 300, and
// doubling from 256 stops at 512. Without a map size the same grid stays at 256.
int TerrainArrays::splat_side_for(int64_t res, double map_size_m)
{
    double target = static_cast<double>(std::max<int64_t>(1, res - 1)) * SPLAT_TEXELS_PER_CELL;
    if (map_size_m > 0.0 && std::isfinite(map_size_m))
    {
        target = std::max(target, std::ceil(map_size_m / SPLAT_TARGET_M_PER_TEXEL));
    }
    int side = SPLAT_SIDE_MIN;
    while (side < target && side < SPLAT_SIDE_MAX)
    {
        side *= 2;
    }
    return std::min(side, SPLAT_SIDE_MAX);
}

namespace {

// Where a texel falls on one axis of the material grid: the two neighbouring samples and the share
// `f` of the second one.
struct Axis
{
    int i0 = 0;
    int i1 = 0;
    float f = 0.0F;
};

// Maps the texel's centre onto the res - 1 intervals between samples. With res 3 and side 4, pos 1
// gives t = 1.5 / 4 × 2 = 0.75, so samples 0 and 1 with f 0.75; pos 2 gives 1.25, so samples 1 and
// 2 with f 0.25.
Axis axis_at(int pos, int side, int64_t res)
{
    const float t = (static_cast<float>(pos) + 0.5F) / static_cast<float>(side) * static_cast<float>(res - 1);
    Axis a;
    // The clamps keep both indices within 0..res - 1, so the caller can index the grid without
    // further checks; at the last sample i1 equals i0.
    a.i0 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(std::floor(t)), 0, res - 1));
    a.i1 = static_cast<int>(std::min<int64_t>(a.i0 + 1, res - 1));
    a.f = t - static_cast<float>(a.i0);
    return a;
}

}  // namespace

std::vector<uint8_t> TerrainArrays::build_splat_bytes(std::span<const uint8_t> mats, int64_t res, int side,
                                                      SplatRect rect)
{
    // The limit on res is tested before the product, so res * res is at most 2^32 and cannot
    // overflow.
    if (res < 2 || side < 1 || res > 65536 ||
        static_cast<uint64_t>(mats.size()) < static_cast<uint64_t>(res * res))
    {
        return {};
    }
    int x0 = 0;
    int y0 = 0;
    int w = side;
    int h = side;
    if (rect.width > 0 && rect.height > 0)
    {
        x0 = std::clamp(rect.x, 0, side - 1);
        y0 = std::clamp(rect.y, 0, side - 1);
        // The limit is taken from the clamped origin, so x0 + w never exceeds side: with side 256,
        // x 250 and width 20 leave w at 6.
        w = std::clamp(rect.width, 1, side - x0);
        h = std::clamp(rect.height, 1, side - y0);
    }
    std::vector<Axis> cols(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
    {
        // Uses the position in the whole map, not in the rectangle; that is why a partial build
        // yields the same bytes as a full one. Columns are worked out once and reused for each
        // row.
        cols[static_cast<size_t>(i)] = axis_at(x0 + i, side, res);
    }
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4U);
    std::array<int, 4> ids{};
    std::array<float, 4> ws{};
    std::array<int, 4> uniq{};
    std::array<float, 4> sums{};
    size_t o = 0;
    for (int j = 0; j < h; ++j)
    {
        const Axis row = axis_at(y0 + j, side, res);
        const size_t r0 = static_cast<size_t>(row.i0) * static_cast<size_t>(res);
        const size_t r1 = static_cast<size_t>(row.i1) * static_cast<size_t>(res);
        for (int i = 0; i < w; ++i, o += 4)
        {
            const Axis& col = cols[static_cast<size_t>(i)];
            ids = {mats[r0 + static_cast<size_t>(col.i0)], mats[r0 + static_cast<size_t>(col.i1)],
                   mats[r1 + static_cast<size_t>(col.i0)], mats[r1 + static_cast<size_t>(col.i1)]};
            // Shortcut for the inside of a one-material area; it writes the same bytes as the n ==
            // 1 case further down.
            if (ids[0] == ids[1] && ids[0] == ids[2] && ids[0] == ids[3])
            {
                out[o] = static_cast<uint8_t>(ids[0]);
                out[o + 1] = 255;
                out[o + 2] = static_cast<uint8_t>(ids[0]);
                out[o + 3] = 0;
                continue;
            }
            const float fx = col.f;
            const float fz = row.f;
            // Bilinear weights in the same corner order as `ids`; they sum to 1. For fx 0.75 and
            // fz 0.25 they are 0.1875, 0.5625, 0.0625 and 0.1875.
            ws = {(1.0F - fx) * (1.0F - fz), fx * (1.0F - fz), (1.0F - fx) * fz, fx * fz};
            int n = 0;
            for (int c = 0; c < 4; ++c)
            {
                // A corner without weight must not take a slot, or its id could end up as the
                // second material.
                if (!(ws[static_cast<size_t>(c)] > 0.0F))
                {
                    continue;
                }
                int k = 0;
                while (k < n && uniq[static_cast<size_t>(k)] != ids[static_cast<size_t>(c)])
                {
                    ++k;
                }
                // Corners of the same material share one slot and add up. With the weights above
                // and ids A, B, A, C the sums are A 0.25, B 0.5625 and C 0.1875.
                if (k == n)
                {
                    uniq[static_cast<size_t>(n)] = ids[static_cast<size_t>(c)];
                    sums[static_cast<size_t>(n)] = 0.0F;
                    ++n;
                }
                sums[static_cast<size_t>(k)] += ws[static_cast<size_t>(c)];
            }
            // Without any positive weight, uniq[0] would still hold an id from an earlier texel;
            // id 0 at full weight is written instead.
            if (n == 0)
            {
                out[o] = 0;
                out[o + 1] = 255;
                out[o + 2] = 0;
                out[o + 3] = 0;
                continue;
            }
            int first = uniq[0];
            float wf = sums[0];
            int second = first;
            float wsec = 0.0F;
            bool placeholder = true;
            for (int k = 1; k < n; ++k)
            {
                const float wk = sums[static_cast<size_t>(k)];
                // The strict comparison lets the earlier corner win a tie. In the A, B, C example
                // B displaces A, which becomes second, and C at 0.1875 does not beat A's 0.25.
                if (wk > wf)
                {
                    second = first;
                    wsec = wf;
                    placeholder = false;
                    first = uniq[static_cast<size_t>(k)];
                    wf = wk;
                }
                else if (wk > wsec || placeholder)
                {
                    second = uniq[static_cast<size_t>(k)];
                    wsec = wk;
                    placeholder = false;
                }
            }
            if (n == 1)
            {
                out[o] = static_cast<uint8_t>(first);
                out[o + 1] = 255;
                out[o + 2] = static_cast<uint8_t>(first);
                out[o + 3] = 0;
                continue;
            }
            // Only the two strongest count, so their weights are rescaled to fill 255 and the rest
            // is dropped: 0.5625 / 0.8125 × 255 rounds to 177.
            const double b = std::round(static_cast<double>(wf) /
                                        std::max(static_cast<double>(wf + wsec), 0.0001) * 255.0);
            const int b0 = static_cast<int>(std::clamp(b, 0.0, 255.0));
            out[o] = static_cast<uint8_t>(std::clamp(first, 0, 255));
            out[o + 1] = static_cast<uint8_t>(b0);
            out[o + 2] = static_cast<uint8_t>(std::clamp(second, 0, 255));
            // Taken as the remainder, not rounded separately, so both weight bytes sum to exactly
            // 255 (177 and 78 in the example).
            out[o + 3] = static_cast<uint8_t>(255 - b0);
        }
    }
    return out;
}

SplatTexel TerrainArrays::decode_splat_texel(std::span<const uint8_t> bytes, size_t texel_ofs)
{
    // Written as a subtraction so that a huge offset cannot overflow. The offset counts bytes:
    // texel n starts at 4n.
    if (texel_ofs > bytes.size() || bytes.size() - texel_ofs < 4)
    {
        return {};
    }
    return {bytes[texel_ofs], bytes[texel_ofs + 1] / 255.0, bytes[texel_ofs + 2],
            bytes[texel_ofs + 3] / 255.0};
}

engine::Image TerrainArrays::material_image(std::span<const uint8_t> mats, int64_t mres)
{
    // The length must match exactly here, whereas build_splat_bytes also takes a longer span and
    // ignores the excess.
    if (mres >= 2 && mres <= engine::Image::MAX_SIZE &&
        static_cast<uint64_t>(mats.size()) == static_cast<uint64_t>(mres) * static_cast<uint64_t>(mres))
    {
        const int side = static_cast<int>(mres);
        return engine::Image::from_data(side, side, engine::Image::Format::L8,
                                        std::vector<uint8_t>(mats.begin(), mats.end()));
    }
    return {2, 2, engine::Image::Format::L8};
}

}  // namespace game
