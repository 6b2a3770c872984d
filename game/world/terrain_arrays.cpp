// TerrainArrays: splat map and material id image encodings; loading the layer resource.
#include "game/world/terrain_arrays.h"

#include <algorithm>
#include <cmath>

namespace game {

std::shared_ptr<const TerrainArrays> TerrainArrays::load(std::string_view package_path)
{
    // The stored form of the layer resource belongs to the offline tools, which are not part of the client
    // yet: no file is shipped, so there is nothing to load.
    (void)package_path;
    return nullptr;
}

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

struct Axis
{
    int i0 = 0;
    int i1 = 0;
    float f = 0.0F;
};

Axis axis_at(int pos, int side, int64_t res)
{
    const float t = (static_cast<float>(pos) + 0.5F) / static_cast<float>(side) * static_cast<float>(res - 1);
    Axis a;
    a.i0 = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(std::floor(t)), 0, res - 1));
    a.i1 = static_cast<int>(std::min<int64_t>(a.i0 + 1, res - 1));
    a.f = t - static_cast<float>(a.i0);
    return a;
}

}  // namespace

std::vector<uint8_t> TerrainArrays::build_splat_bytes(std::span<const uint8_t> mats, int64_t res, int side,
                                                      SplatRect rect)
{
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
        w = std::clamp(rect.width, 1, side - x0);
        h = std::clamp(rect.height, 1, side - y0);
    }
    std::vector<Axis> cols(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
    {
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
            ws = {(1.0F - fx) * (1.0F - fz), fx * (1.0F - fz), (1.0F - fx) * fz, fx * fz};
            int n = 0;
            for (int c = 0; c < 4; ++c)
            {
                if (!(ws[static_cast<size_t>(c)] > 0.0F))
                {
                    continue;
                }
                int k = 0;
                while (k < n && uniq[static_cast<size_t>(k)] != ids[static_cast<size_t>(c)])
                {
                    ++k;
                }
                if (k == n)
                {
                    uniq[static_cast<size_t>(n)] = ids[static_cast<size_t>(c)];
                    sums[static_cast<size_t>(n)] = 0.0F;
                    ++n;
                }
                sums[static_cast<size_t>(k)] += ws[static_cast<size_t>(c)];
            }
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
            const double b = std::round(static_cast<double>(wf) /
                                        std::max(static_cast<double>(wf + wsec), 0.0001) * 255.0);
            const int b0 = static_cast<int>(std::clamp(b, 0.0, 255.0));
            out[o] = static_cast<uint8_t>(std::clamp(first, 0, 255));
            out[o + 1] = static_cast<uint8_t>(b0);
            out[o + 2] = static_cast<uint8_t>(std::clamp(second, 0, 255));
            out[o + 3] = static_cast<uint8_t>(255 - b0);
        }
    }
    return out;
}

SplatTexel TerrainArrays::decode_splat_texel(std::span<const uint8_t> bytes, size_t texel_ofs)
{
    if (texel_ofs > bytes.size() || bytes.size() - texel_ofs < 4)
    {
        return {};
    }
    return {bytes[texel_ofs], bytes[texel_ofs + 1] / 255.0, bytes[texel_ofs + 2],
            bytes[texel_ofs + 3] / 255.0};
}

engine::Image TerrainArrays::material_image(std::span<const uint8_t> mats, int64_t mres)
{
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
