// Pictures from tileable noise: each terrain slot is a small recipe (two colours, a height field of value
// noise and optional cells or streaks); normals come from the height field's slopes. Skies blend from their
// horizon colour (the catalog's fog colour) to a zenith colour, with clouds that fade out toward the horizon,
// stars on the night skies and a sun glow on the day and dusk skies.
#include "tools/gen_world_library/texture_gen.h"

#include "game/world/skybox_katalog.h"
#include "game/world/weather_presets.h"
#include "tools/gen_world_library/gen_noise.h"
#include "tools/gen_world_library/weapon_palette.h"

#include <array>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace tools {

namespace {

struct Rgb
{
    float r, g, b;
};

Rgb lerp(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

uint8_t to_byte(float v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
}

enum class Pattern
{
    SOFT,     ///< fine noise (grass, moss, sand)
    STREAKS,  ///< noise stretched along one axis (dry grass, wood chips)
    STONES,   ///< rounded cells with dark joints (cobbles, pebbles, gravel)
    CRACKS,   ///< plates with thin dark cracks (dried mud, asphalt)
    TILES,    ///< a square grid of slabs (concrete, pavement)
};

struct TerrainRecipe
{
    const char* name;
    Rgb dark;
    Rgb light;
    Pattern pattern;
    int cells;        ///< base cells of the noise / number of stones across the tile
    float relief;     ///< strength of the normal map
    uint64_t seed;
};

// Slot 0 is the default material (grass).
const std::array<TerrainRecipe, TERRAIN_LAYERS> TERRAIN = {{
    {"gras", {0.16F, 0.26F, 0.08F}, {0.36F, 0.5F, 0.18F}, Pattern::SOFT, 16, 1.0F, 101},
    {"trockengras", {0.42F, 0.38F, 0.2F}, {0.7F, 0.62F, 0.38F}, Pattern::STREAKS, 24, 1.2F, 102},
    {"fels", {0.3F, 0.29F, 0.28F}, {0.58F, 0.56F, 0.53F}, Pattern::CRACKS, 6, 2.5F, 103},
    {"sand", {0.68F, 0.58F, 0.4F}, {0.86F, 0.77F, 0.58F}, Pattern::SOFT, 32, 0.6F, 104},
    {"erde", {0.27F, 0.19F, 0.12F}, {0.45F, 0.34F, 0.23F}, Pattern::SOFT, 12, 1.4F, 105},
    {"schlamm", {0.2F, 0.15F, 0.1F}, {0.36F, 0.28F, 0.19F}, Pattern::SOFT, 8, 0.8F, 106},
    {"kies", {0.38F, 0.36F, 0.33F}, {0.66F, 0.63F, 0.58F}, Pattern::STONES, 48, 2.0F, 107},
    {"schnee", {0.8F, 0.83F, 0.88F}, {0.97F, 0.98F, 1.0F}, Pattern::SOFT, 10, 0.5F, 108},
    {"asphalt", {0.12F, 0.12F, 0.13F}, {0.3F, 0.3F, 0.31F}, Pattern::CRACKS, 5, 0.7F, 109},
    {"beton", {0.5F, 0.5F, 0.48F}, {0.68F, 0.67F, 0.64F}, Pattern::TILES, 4, 1.0F, 110},
    {"waldboden", {0.18F, 0.13F, 0.08F}, {0.38F, 0.3F, 0.16F}, Pattern::STREAKS, 14, 1.6F, 111},
    {"moos", {0.14F, 0.24F, 0.1F}, {0.3F, 0.42F, 0.16F}, Pattern::SOFT, 20, 1.0F, 112},
    {"pflaster", {0.34F, 0.32F, 0.3F}, {0.58F, 0.55F, 0.5F}, Pattern::STONES, 10, 2.2F, 113},
    {"wuestensand", {0.72F, 0.52F, 0.32F}, {0.9F, 0.72F, 0.5F}, Pattern::STREAKS, 6, 0.8F, 114},
    {"lehm", {0.5F, 0.3F, 0.18F}, {0.7F, 0.46F, 0.3F}, Pattern::SOFT, 10, 0.9F, 115},
    {"geroell", {0.34F, 0.3F, 0.26F}, {0.6F, 0.55F, 0.48F}, Pattern::STONES, 18, 2.6F, 116},
    {"trockenboden", {0.46F, 0.36F, 0.24F}, {0.66F, 0.54F, 0.38F}, Pattern::CRACKS, 9, 1.5F, 117},
    {"laub", {0.36F, 0.2F, 0.08F}, {0.64F, 0.42F, 0.14F}, Pattern::STONES, 40, 1.2F, 118},
    {"eis", {0.6F, 0.72F, 0.8F}, {0.84F, 0.92F, 0.97F}, Pattern::CRACKS, 4, 0.4F, 119},
    {"lavagestein", {0.08F, 0.07F, 0.07F}, {0.26F, 0.22F, 0.2F}, Pattern::STONES, 14, 2.8F, 120},
}};

/// The slot's height (0..1) and colour mix (0..1) at (u, v) in [0, 1).
struct Sample
{
    float height;
    float mix;
};

Sample terrain_sample(const TerrainRecipe& r, float u, float v)
{
    using namespace noise;
    const float base = fbm(r.seed, u, v, r.cells, r.cells, 5);
    const float detail = fbm(r.seed + 1000U, u, v, r.cells * 4, r.cells * 4, 3);
    switch (r.pattern)
    {
    case Pattern::SOFT:
        return {0.6F * base + 0.4F * detail, std::clamp(1.3F * base + 0.5F * detail - 0.4F, 0.0F, 1.0F)};
    case Pattern::STREAKS:
    {
        const float streak = fbm(r.seed + 2000U, u, v, r.cells * 8, r.cells / 2 > 0 ? r.cells / 2 : 1, 3);
        return {0.5F * streak + 0.3F * base + 0.2F * detail, std::clamp(streak * 1.2F + 0.3F * base - 0.25F, 0.0F, 1.0F)};
    }
    case Pattern::STONES:
    {
        const float warp = 0.35F / static_cast<float>(r.cells);
        const float wu = u + warp * (base - 0.5F);
        const float wv = v + warp * (detail - 0.5F);
        const Cell c = cell_noise(r.seed + 3000U, wu - std::floor(wu), wv - std::floor(wv), r.cells);
        const float edge = std::clamp((c.f2 - c.f1) * 4.0F, 0.0F, 1.0F);
        const float dome = std::sqrt(edge);
        const float tone = unit(mix64(c.id));
        return {0.75F * dome + 0.25F * detail, std::clamp(0.2F + 0.6F * tone * dome + 0.2F * detail, 0.0F, 1.0F)};
    }
    case Pattern::CRACKS:
    {
        const Cell c = cell_noise(r.seed + 4000U, u, v, r.cells * 2, 0.9F);
        const float crack = std::clamp((c.f2 - c.f1) * 10.0F, 0.0F, 1.0F);
        const float plate = 0.6F * base + 0.4F * detail;
        return {plate * (0.3F + 0.7F * crack), std::clamp(plate * (0.25F + 0.75F * crack), 0.0F, 1.0F)};
    }
    case Pattern::TILES:
    {
        const float x = u * static_cast<float>(r.cells);
        const float y = v * static_cast<float>(r.cells);
        const float fx = x - std::floor(x);
        const float fy = y - std::floor(y);
        const float joint = std::min({fx, 1.0F - fx, fy, 1.0F - fy});
        const float slab = std::clamp(joint * 40.0F, 0.0F, 1.0F);
        const float tone = unit(hash3(r.seed, static_cast<int>(x), static_cast<int>(y)));
        return {slab * (0.8F + 0.2F * detail), std::clamp(slab * (0.35F + 0.3F * tone + 0.35F * base), 0.0F, 1.0F)};
    }
    }
    return {base, base};
}

std::vector<Sample> terrain_field(int layer, int size)
{
    const TerrainRecipe& r = TERRAIN[static_cast<size_t>(std::clamp(layer, 0, TERRAIN_LAYERS - 1))];
    std::vector<Sample> field(static_cast<size_t>(size) * static_cast<size_t>(size));
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            field[static_cast<size_t>(y) * size + x] =
                terrain_sample(r, (static_cast<float>(x) + 0.5F) / static_cast<float>(size),
                               (static_cast<float>(y) + 0.5F) / static_cast<float>(size));
        }
    }
    return field;
}

using Field = std::shared_ptr<const std::vector<Sample>>;

/// The albedo and the normal picture of a slot share one height field: the first of the two computes it,
/// the second takes it and drops it from the cache.
Field shared_terrain_field(int layer, int size)
{
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::pair<std::shared_future<Field>, int>> cache;
    std::promise<Field> promise;
    std::shared_future<Field> future;
    bool compute = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        auto it = cache.find({layer, size});
        if (it == cache.end())
        {
            future = promise.get_future().share();
            cache[{layer, size}] = {future, 1};
            compute = true;
        }
        else
        {
            future = it->second.first;
            cache.erase(it);
        }
    }
    if (compute)
    {
        promise.set_value(std::make_shared<const std::vector<Sample>>(terrain_field(layer, size)));
    }
    return future.get();
}

}  // namespace

engine::Image terrain_albedo(int layer, int size)
{
    const TerrainRecipe& r = TERRAIN[static_cast<size_t>(std::clamp(layer, 0, TERRAIN_LAYERS - 1))];
    const Field shared = shared_terrain_field(layer, size);
    const std::vector<Sample>& field = *shared;
    engine::Image image(size, size, engine::Image::Format::RGB8);
    uint8_t* out = image.data().data();
    for (size_t i = 0; i < field.size(); ++i)
    {
        const Rgb c = lerp(r.dark, r.light, field[i].mix);
        const float shade = 0.85F + 0.3F * field[i].height;
        out[i * 3 + 0] = to_byte(c.r * shade);
        out[i * 3 + 1] = to_byte(c.g * shade);
        out[i * 3 + 2] = to_byte(c.b * shade);
    }
    return image;
}

engine::Image terrain_normal(int layer, int size)
{
    const TerrainRecipe& r = TERRAIN[static_cast<size_t>(std::clamp(layer, 0, TERRAIN_LAYERS - 1))];
    const Field shared = shared_terrain_field(layer, size);
    const std::vector<Sample>& field = *shared;
    engine::Image image(size, size, engine::Image::Format::RGB8);
    uint8_t* out = image.data().data();
    // Slopes in height units per pixel, scaled so a full rise over 1/32 of the tile tilts by about 45°.
    const float k = r.relief * static_cast<float>(size) / 32.0F;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            auto h = [&](int xx, int yy) {
                return field[static_cast<size_t>(noise::wrap(yy, size)) * size + noise::wrap(xx, size)].height;
            };
            const float dx = (h(x + 1, y) - h(x - 1, y)) * 0.5F * k;
            const float dy = (h(x, y + 1) - h(x, y - 1)) * 0.5F * k;
            float nx = -dx;
            float ny = dy;  // image rows run down, tangent-space +Y runs up
            float nz = 1.0F;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            const size_t i = (static_cast<size_t>(y) * size + x) * 3;
            out[i + 0] = to_byte(nx * 0.5F + 0.5F);
            out[i + 1] = to_byte(ny * 0.5F + 0.5F);
            out[i + 2] = to_byte(nz * 0.5F + 0.5F);
        }
    }
    return image;
}

namespace {

struct SkyRecipe
{
    Rgb zenith;
    Rgb cloud;       ///< lit colour of the clouds
    float clouds;    ///< cover 0..1
    float stars;     ///< density of stars 0..1 (0: none)
    float sun_az;    ///< degrees, 0 at the left edge of the picture
    float sun_elev;  ///< degrees; below −5 means no sun glow
    Rgb sun;
    Rgb ground;      ///< colour straight down
};

// One recipe per catalog entry, in catalog order; the horizon colour is the entry's fog colour.
const std::array<SkyRecipe, 14> SKIES = {{
    {{0.3F, 0.52F, 0.85F}, {1.0F, 0.97F, 0.92F}, 0.25F, 0.0F, 130.0F, 55.0F, {1.0F, 0.96F, 0.85F}, {0.55F, 0.45F, 0.32F}},
    {{0.22F, 0.3F, 0.42F}, {1.0F, 0.78F, 0.4F}, 0.55F, 0.0F, 250.0F, 4.0F, {1.0F, 0.75F, 0.35F}, {0.2F, 0.2F, 0.15F}},
    {{0.18F, 0.1F, 0.2F}, {0.95F, 0.35F, 0.25F}, 0.5F, 0.0F, 90.0F, 2.0F, {1.0F, 0.45F, 0.25F}, {0.18F, 0.1F, 0.1F}},
    {{0.2F, 0.16F, 0.3F}, {0.95F, 0.5F, 0.35F}, 0.35F, 0.0F, 200.0F, 1.0F, {1.0F, 0.5F, 0.3F}, {0.22F, 0.12F, 0.1F}},
    {{0.22F, 0.35F, 0.6F}, {0.9F, 0.92F, 0.95F}, 0.7F, 0.0F, 60.0F, 40.0F, {1.0F, 1.0F, 0.95F}, {0.22F, 0.25F, 0.28F}},
    {{0.06F, 0.03F, 0.12F}, {0.4F, 0.3F, 0.5F}, 0.15F, 0.9F, 0.0F, -30.0F, {0.0F, 0.0F, 0.0F}, {0.1F, 0.08F, 0.12F}},
    {{0.08F, 0.07F, 0.16F}, {0.5F, 0.4F, 0.45F}, 0.2F, 0.7F, 300.0F, -3.0F, {0.9F, 0.5F, 0.4F}, {0.12F, 0.1F, 0.1F}},
    {{0.04F, 0.06F, 0.12F}, {0.45F, 0.5F, 0.55F}, 0.35F, 0.8F, 0.0F, -30.0F, {0.0F, 0.0F, 0.0F}, {0.1F, 0.12F, 0.12F}},
    {{0.02F, 0.04F, 0.09F}, {0.2F, 0.27F, 0.38F}, 0.6F, 0.4F, 0.0F, -30.0F, {0.0F, 0.0F, 0.0F}, {0.04F, 0.06F, 0.09F}},
    {{0.2F, 0.3F, 0.5F}, {0.85F, 0.86F, 0.9F}, 0.8F, 0.0F, 160.0F, 25.0F, {1.0F, 0.95F, 0.85F}, {0.2F, 0.2F, 0.22F}},
    {{0.02F, 0.05F, 0.12F}, {0.3F, 0.4F, 0.5F}, 0.1F, 1.0F, 0.0F, -30.0F, {0.0F, 0.0F, 0.0F}, {0.06F, 0.1F, 0.13F}},
    {{0.25F, 0.42F, 0.7F}, {1.0F, 0.85F, 0.7F}, 0.4F, 0.0F, 100.0F, 6.0F, {1.0F, 0.85F, 0.6F}, {0.2F, 0.24F, 0.22F}},
    {{0.28F, 0.32F, 0.5F}, {1.0F, 0.7F, 0.4F}, 0.3F, 0.0F, 280.0F, 8.0F, {1.0F, 0.7F, 0.35F}, {0.25F, 0.18F, 0.12F}},
    {{0.2F, 0.18F, 0.32F}, {0.95F, 0.6F, 0.5F}, 0.65F, 0.0F, 220.0F, 3.0F, {1.0F, 0.6F, 0.4F}, {0.18F, 0.12F, 0.12F}},
}};

}  // namespace

engine::Image sky_panorama(int index, int width)
{
    const int height = width / 2;
    const size_t entry = static_cast<size_t>(std::clamp(index, 0, 13));
    const SkyRecipe& r = SKIES[entry];
    const engine::Color fog = game::SkyboxKatalog::EINTRAEGE[entry].fog;
    const Rgb horizon{static_cast<float>(fog.r), static_cast<float>(fog.g), static_cast<float>(fog.b)};
    const uint64_t seed = 5000U + entry;
    engine::Image image(width, height, engine::Image::Format::RGB8);
    uint8_t* out = image.data().data();
    constexpr float PI = std::numbers::pi_v<float>;
    const float sun_az = r.sun_az * PI / 180.0F;
    const float sun_el = r.sun_elev * PI / 180.0F;
    const float sx = std::cos(sun_el) * std::cos(sun_az);
    const float sy = std::sin(sun_el);
    const float sz = std::cos(sun_el) * std::sin(sun_az);
    const bool has_sun = r.sun_elev > -5.0F;
    // Noise lattices repeat once around the picture; the cloud layer is 8 base cells around the horizon.
    // Bands of rows are made on their own threads (the big panorama is the longest single file).
    auto rows = [&](int y_begin, int y_end) {
    for (int y = y_begin; y < y_end; ++y)
    {
        const float elev = (0.5F - (static_cast<float>(y) + 0.5F) / static_cast<float>(height)) * PI;
        const float se = std::sin(elev);
        for (int x = 0; x < width; ++x)
        {
            const float u = (static_cast<float>(x) + 0.5F) / static_cast<float>(width);
            const float az = u * 2.0F * PI;
            Rgb c;
            if (elev >= 0.0F)
            {
                c = lerp(horizon, r.zenith, std::pow(se, 0.75F));
                // Clouds: a band above the horizon, thinning toward the zenith and fading out at the horizon.
                if (r.clouds > 0.0F)
                {
                    const float v = 0.5F - elev / PI;  // 0.5 at the horizon
                    const float n = noise::fbm(seed, u, v * 2.0F, 8, 4, 6, 0.55F);
                    const float cover = std::clamp((n - (1.0F - r.clouds) * 0.75F - 0.2F) * 3.0F, 0.0F, 1.0F);
                    const float fade = std::clamp((elev - 0.03F) / 0.2F, 0.0F, 1.0F) *
                                       std::clamp(1.2F - se, 0.0F, 1.0F);
                    const float shade = 0.75F + 0.25F * noise::fbm(seed + 9U, u, v * 2.0F, 32, 16, 2);
                    c = lerp(c, {r.cloud.r * shade, r.cloud.g * shade, r.cloud.b * shade}, cover * fade * 0.9F);
                }
                if (r.stars > 0.0F)
                {
                    const uint64_t h = noise::hash3(seed + 77U, x, y);
                    const float p = noise::unit(h);
                    if (p < 0.0015F * r.stars)
                    {
                        const float b = 0.5F + 0.5F * noise::unit(noise::mix64(h));
                        const float fade = std::clamp(elev / 0.25F, 0.0F, 1.0F);
                        c = lerp(c, {1.0F, 1.0F, 0.95F}, b * fade);
                    }
                }
            }
            else
            {
                const float down = std::pow(-se, 0.6F);
                c = lerp(horizon, r.ground, std::clamp(down * 1.6F, 0.0F, 1.0F));
            }
            if (has_sun)
            {
                const float dx = std::cos(elev) * std::cos(az);
                const float dz = std::cos(elev) * std::sin(az);
                const float d = std::clamp(dx * sx + se * sy + dz * sz, -1.0F, 1.0F);
                const float glow = std::pow(std::max(d, 0.0F), 64.0F) * 0.5F + (d > 0.9995F ? 1.0F : 0.0F);
                c = lerp(c, r.sun, std::clamp(glow, 0.0F, 1.0F));
            }
            const size_t i = (static_cast<size_t>(y) * width + x) * 3;
            out[i + 0] = to_byte(c.r);
            out[i + 1] = to_byte(c.g);
            out[i + 2] = to_byte(c.b);
        }
    }
    };
    const int bands = width >= 4096 ? 4 : 1;
    std::vector<std::thread> pool;
    for (int b = 1; b < bands; ++b)
    {
        pool.emplace_back(rows, height * b / bands, height * (b + 1) / bands);
    }
    rows(0, height / bands);
    for (std::thread& t : pool)
    {
        t.join();
    }
    return image;
}

engine::Image weapon_palette()
{
    engine::Image image(PALETTE_SIZE, PALETTE_SIZE, engine::Image::Format::RGB8);
    const int cell = PALETTE_SIZE / PALETTE_SWATCHES;
    for (int y = 0; y < PALETTE_SIZE; ++y)
    {
        for (int x = 0; x < PALETTE_SIZE; ++x)
        {
            const int index = (y / cell) * PALETTE_SWATCHES + (x / cell);
            const engine::Color c = palette_colour(index);
            image.set_pixel(x, y, c);
        }
    }
    return image;
}

namespace {

/// A reticle: `big` is a full crosshair with a centre ring, otherwise a small dot with four ticks. White
/// marks on transparent black (the material tints them).
engine::Image reticle(bool big)
{
    const int size = 256;
    engine::Image image(size, size, engine::Image::Format::RGBA8);
    const float c = (size - 1) / 2.0F;
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const float dx = static_cast<float>(x) - c;
            const float dy = static_cast<float>(y) - c;
            const float r = std::hypot(dx, dy);
            float a = 0.0F;
            if (big)
            {
                const bool line = (std::abs(dx) < 1.5F || std::abs(dy) < 1.5F) && r > 12.0F && r < 120.0F;
                const bool ring = std::abs(r - 40.0F) < 1.5F;
                a = (line || ring || r < 2.5F) ? 1.0F : 0.0F;
            }
            else
            {
                const bool dot = r < 5.0F;
                const bool ticks = (std::abs(dx) < 1.5F || std::abs(dy) < 1.5F) && r > 18.0F && r < 40.0F;
                a = (dot || ticks) ? 1.0F : 0.0F;
            }
            image.set_pixel(x, y, {1.0, 1.0, 1.0, a});
        }
    }
    return image;
}

/// The laser beam: a soft line along the picture's width, brightest in the middle row.
engine::Image laser_texture()
{
    const int w = 64;
    const int h = 16;
    engine::Image image(w, h, engine::Image::Format::RGBA8);
    for (int y = 0; y < h; ++y)
    {
        const float d = std::abs((static_cast<float>(y) + 0.5F) / h - 0.5F) * 2.0F;
        const float a = std::clamp(1.0F - d * d * 1.5F, 0.0F, 1.0F);
        for (int x = 0; x < w; ++x)
        {
            image.set_pixel(x, y, {1.0, 0.12 + 0.5 * a, 0.1, a});
        }
    }
    return image;
}

GeneratedFile png_file(const engine::Image& image, int w, int h)
{
    if (image.width() != w || image.height() != h)
    {
        return {{}, "falsche Bildgröße"};
    }
    engine::ImageEncodeResult png = engine::encode_png(image);
    if (!png.ok)
    {
        return {{}, png.message};
    }
    // Self-check: the file decodes back to the same size.
    const engine::ImageLoadResult back = engine::decode_image(png.bytes);
    if (!back.ok || back.image.width() != w || back.image.height() != h)
    {
        return {{}, "PNG-Selbstprüfung fehlgeschlagen"};
    }
    return {std::move(png.bytes), {}};
}

}  // namespace

void add_textures(PackageWriter& writer)
{
    // The pair of a slot shares its height field; each normal picture is queued a few albedo pictures after
    // its albedo, so that no thread waits for a field another one is still making.
    auto add_terrain = [&](const char* kind, int i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/%s_%02d.png", TERRAIN_SOURCE_DIR, kind, i);
        const bool albedo = kind[0] == 'a';
        writer.add(name, [i, albedo]() {
            return png_file(albedo ? terrain_albedo(i) : terrain_normal(i), TERRAIN_SOURCE_SIZE, TERRAIN_SOURCE_SIZE);
        });
    };
    constexpr int LAG = 4;
    for (int i = 0; i < TERRAIN_LAYERS + LAG; ++i)
    {
        if (i < TERRAIN_LAYERS)
        {
            add_terrain("albedo", i);
        }
        if (i >= LAG)
        {
            add_terrain("normal", i - LAG);
        }
    }
    for (size_t i = 0; i < game::SkyboxKatalog::EINTRAEGE.size(); ++i)
    {
        const std::string path = game::SkyboxKatalog::textur_pfad(game::SkyboxKatalog::EINTRAEGE[i].id);
        const int width = i == 0 ? 4096 : 2048;
        writer.add(path, [i, width]() { return png_file(sky_panorama(static_cast<int>(i), width), width, width / 2); });
    }
    writer.add(std::string(PALETTE_TEXTURE_PATH), []() {
        engine::ImageEncodeResult jpg = engine::encode_jpeg(weapon_palette(), 95);
        if (!jpg.ok)
        {
            return GeneratedFile{{}, jpg.message};
        }
        const engine::ImageLoadResult back = engine::decode_image(jpg.bytes);
        if (!back.ok || back.image.width() != PALETTE_SIZE)
        {
            return GeneratedFile{{}, "JPEG-Selbstprüfung fehlgeschlagen"};
        }
        return GeneratedFile{std::move(jpg.bytes), {}};
    });
    writer.add("assets/weapons/attach/tex/Demonstration_Sight_16.png", []() { return png_file(reticle(false), 256, 256); });
    writer.add("assets/weapons/attach/tex/Demonstration_Sight_01.png", []() { return png_file(reticle(true), 256, 256); });
    writer.add("assets/weapons/attach/tex/Demonstration_Laser_1.png", []() { return png_file(laser_texture(), 64, 16); });
}

}  // namespace tools
