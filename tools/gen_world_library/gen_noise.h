// Deterministic randomness for the generators: a 64-bit mixer, a small generator, and tileable value and
// cell noise. Everything is integer hashing plus float arithmetic, so the same seed gives the same bytes
// on every machine with IEEE floats (no std::random distributions, whose output the library may change).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tools::noise {

[[nodiscard]] constexpr uint64_t mix64(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31U);
}

[[nodiscard]] constexpr uint64_t hash3(uint64_t seed, int64_t a, int64_t b, int64_t c = 0)
{
    return mix64(seed ^ mix64(static_cast<uint64_t>(a) ^ mix64(static_cast<uint64_t>(b) ^
                                                              mix64(static_cast<uint64_t>(c)))));
}

/// A uniform float in [0, 1) from a hash.
[[nodiscard]] inline float unit(uint64_t h)
{
    return static_cast<float>(h >> 40U) * (1.0F / 16777216.0F);
}

/// A small generator (splitmix64) for sequences: samples of sounds, scatter of stars.
class Rng
{
public:
    explicit Rng(uint64_t seed) : _state(seed) {}
    uint64_t next()
    {
        _state += 0x9E3779B97F4A7C15ULL;
        return mix64(_state);
    }
    /// Uniform in [0, 1).
    float uniform() { return unit(next()); }
    /// Uniform in [-1, 1).
    float signed_unit() { return uniform() * 2.0F - 1.0F; }

private:
    uint64_t _state;
};

[[nodiscard]] inline float smooth(float t)
{
    return t * t * (3.0F - 2.0F * t);
}

[[nodiscard]] inline int wrap(int i, int period)
{
    const int m = i % period;
    return m < 0 ? m + period : m;
}

/// Value noise in [0, 1) on a lattice that repeats every `px` cells in x and `py` cells in y.
[[nodiscard]] inline float value_noise(uint64_t seed, float x, float y, int px, int py)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const float tx = smooth(x - fx);
    const float ty = smooth(y - fy);
    const int x0 = wrap(ix, px);
    const int x1 = wrap(ix + 1, px);
    const int y0 = wrap(iy, py);
    const int y1 = wrap(iy + 1, py);
    const float a = unit(hash3(seed, x0, y0));
    const float b = unit(hash3(seed, x1, y0));
    const float c = unit(hash3(seed, x0, y1));
    const float d = unit(hash3(seed, x1, y1));
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

/// Fractal sum of `octaves` value noises, each twice the frequency and `gain` times the amplitude of the
/// previous; (u, v) in [0, 1) over one tile of `cells` × `cells_y` base cells. Result in [0, 1).
[[nodiscard]] inline float fbm(uint64_t seed, float u, float v, int cells, int cells_y, int octaves,
                               float gain = 0.5F)
{
    float sum = 0.0F;
    float amp = 1.0F;
    float norm = 0.0F;
    int cx = cells;
    int cy = cells_y;
    for (int o = 0; o < octaves; ++o)
    {
        sum += amp * value_noise(seed + static_cast<uint64_t>(o) * 7919U, u * static_cast<float>(cx),
                                 v * static_cast<float>(cy), cx, cy);
        norm += amp;
        amp *= gain;
        cx *= 2;
        cy *= 2;
    }
    return sum / norm;
}

struct Cell
{
    float f1 = 0.0F;  ///< distance to the nearest feature point, in cells
    float f2 = 0.0F;  ///< distance to the second nearest
    uint64_t id = 0;  ///< hash of the nearest point's cell
};

/// Tileable cell (Worley) noise: one jittered point per cell of a `cells` × `cells` grid over (u, v) in
/// [0, 1).
[[nodiscard]] inline Cell cell_noise(uint64_t seed, float u, float v, int cells, float jitter = 0.8F)
{
    const float x = u * static_cast<float>(cells);
    const float y = v * static_cast<float>(cells);
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    Cell best{1e9F, 1e9F, 0};
    for (int dy = -1; dy <= 1; ++dy)
    {
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int cx = wrap(ix + dx, cells);
            const int cy = wrap(iy + dy, cells);
            const uint64_t h = hash3(seed, cx, cy);
            const float pxp = static_cast<float>(ix + dx) + 0.5F + jitter * (unit(h) - 0.5F);
            const float pyp = static_cast<float>(iy + dy) + 0.5F + jitter * (unit(mix64(h)) - 0.5F);
            const float d = std::hypot(pxp - x, pyp - y);
            if (d < best.f1)
            {
                best.f2 = best.f1;
                best.f1 = d;
                best.id = h;
            }
            else if (d < best.f2)
            {
                best.f2 = d;
            }
        }
    }
    return best;
}

}  // namespace tools::noise
