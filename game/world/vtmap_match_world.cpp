/*
 * Turns a parsed map document into a match arena and answers questions about its size, walk area,
 * water and minimap. The builder keeps the terrain record, derives the size and walk rectangle
 * from it, then has VtmapWorld build the world, marks its collision objects and takes it in as a
 * child. Document values are not relied on: sizes and bounds must be finite numbers, and unusable
 * ones give way to defaults. The terrain record stays with the arena because the minimap decodes
 * its heights only when first asked.
 */
#include "game/world/vtmap_match_world.h"

#include "engine/physics/collision_object.h"
#include "game/match/wire_value.h"
#include "game/world/vtmap_reader.h"
#include "game/world/vtmap_world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace game {

using engine::Color;
using engine::Variant;

namespace {

/// A finite number of a map record, or nothing.
bool finite_number(const Variant& v, double& out)
{
    if (v.type() != Variant::Type::INT && v.type() != Variant::Type::FLOAT)
    {
        return false;
    }
    // `out` is written even when the value turns out infinite or NaN, so callers may use it only
    // after a true result.
    out = v.as_float(0.0);
    return std::isfinite(out);
}

/// A terrain size: finite and above 0, else the default.
double terrain_size(const engine::Dictionary& terrain, std::string_view key)
{
    double v = 0.0;
    return finite_number(wire_field(terrain, key), v) && v > 0.0 ? v : VtmapMatchWorld::DEFAULT_SIZE_M;
}

// The result refers into `data` or to the shared empty record, so it must not outlive `data`. With
// the empty record, every size falls back to its default.
const engine::Dictionary& terrain_of(const engine::Dictionary& data)
{
    static const engine::Dictionary EMPTY;
    const auto* t = wire_field(data, "terrain").get_if<engine::Dictionary>();
    return t != nullptr ? *t : EMPTY;
}

}  // namespace

VtmapWorld* VtmapMatchWorld::map_world() const
{
    return _map_world.get();
}

VtmapMatchWorld::VtmapMatchWorld()
{
    set_name(NODE_NAME);
}

void VtmapMatchWorld::_welt_ebene_setzen(engine::Node* node)
{
    if (node == nullptr)
    {
        return;
    }
    // An explicit stack replaces recursion, so a deep subtree does not use up the call stack.
    // Existing layers stay: layer value 1 becomes 513.
    std::vector<engine::Node*> stack{node};
    while (!stack.empty())
    {
        engine::Node* n = stack.back();
        stack.pop_back();
        if (auto* body = dynamic_cast<engine::CollisionObject*>(n))
        {
            body->set_collision_layer(body->collision_layer() | WELT_LAYER);
        }
        for (int i = n->get_child_count(); i > 0; --i)
        {
            stack.push_back(n->get_child(i - 1));
        }
    }
}

engine::Rect2 VtmapMatchWorld::bounds_from(const engine::Dictionary& data)
{
    const engine::Dictionary& terrain = terrain_of(data);
    const double hx = terrain_size(terrain, "size_x_m") / 2.0;
    const double hz = terrain_size(terrain, "size_z_m") / 2.0;
    double min_x = -hx;
    double min_z = -hz;
    double max_x = hx;
    double max_z = hz;
    if (const auto* bounds = wire_field(data, "bounds").get_if<engine::Dictionary>())
    {
        const auto* lo = wire_field(*bounds, "min").get_if<engine::Array>();
        const auto* hi = wire_field(*bounds, "max").get_if<engine::Array>();
        double lx = 0.0;
        double lz = 0.0;
        double ux = 0.0;
        double uz = 0.0;
        // The document's bounds count only when all four numbers are usable; one bad value leaves
        // the whole terrain rectangle in force. Index 1, the height, is not read.
        if (lo != nullptr && hi != nullptr && lo->size() >= 3 && hi->size() >= 3 &&
            finite_number((*lo)[0], lx) && finite_number((*lo)[2], lz) && finite_number((*hi)[0], ux) &&
            finite_number((*hi)[2], uz))
        {
            // Bounds can only shrink the terrain: with a width of 200, x from -150 to 40 is cut to
            // -100 to 40, and the margin then leaves -99 to 39.
            min_x = std::max(-hx, lx);
            min_z = std::max(-hz, lz);
            max_x = std::min(hx, ux);
            max_z = std::min(hz, uz);
        }
    }
    // Reversed or very narrow bounds would give a negative size, so it stops at 0: a width of 1.5
    // less 2 gives 0.
    return engine::Rect2{
        {min_x + RAND_M, min_z + RAND_M},
        {std::max(0.0, max_x - min_x - 2.0 * RAND_M), std::max(0.0, max_z - min_z - 2.0 * RAND_M)}};
}

std::unique_ptr<VtmapMatchWorld> VtmapMatchWorld::build_from_vtmap(const engine::Dictionary& data,
                                                                   std::string_view name,
                                                                   engine::ResourceCache* models)
{
    auto arena = std::make_unique<VtmapMatchWorld>();
    arena->add_to_group(GROUP);
    arena->map_name = name;
    arena->_terrain = terrain_of(data);
    arena->_map_size = {terrain_size(arena->_terrain, "size_x_m"), terrain_size(arena->_terrain, "size_z_m")};
    arena->_bounds = bounds_from(data);
    std::unique_ptr<VtmapWorld> world =
        VtmapWorld::build_from_data(data, VtmapWorld::load_manifest(), false, models);
    if (world)
    {
        _welt_ebene_setzen(world.get());
        // The handle must be taken before the move below empties `world`.
        arena->_map_world = engine::ObjectRef<VtmapWorld>(world.get());
        arena->add_child(std::move(world));
    }
    return arena;
}

engine::Vector3 VtmapMatchWorld::map_center() const
{
    // The rectangle is flat, so its y is the world's z.
    const engine::Vector2 c = _bounds.get_center();
    return {c.x, 0.0, c.y};
}

double VtmapMatchWorld::wasser_level() const
{
    const VtmapWorld* world = _map_world.get();
    return world != nullptr ? world->wasser_level() : std::numeric_limits<double>::infinity();
}

std::shared_ptr<const engine::Image> VtmapMatchWorld::minimap_image(int px)
{
    if (_minimap)
    {
        return _minimap;
    }
    // The pixel mapping below divides by px - 1, so one pixel is not enough.
    if (px < 2)
    {
        return nullptr;
    }
    const int resolution = static_cast<int>(wire_field(_terrain, "resolution").as_int(0));
    if (resolution < 2 || !_terrain.has("heightmap_r16_b64"))
    {
        return nullptr;
    }
    const std::vector<float> heights = VtmapReader::decode_heights(_terrain);
    if (heights.empty())
    {
        return nullptr;
    }
    const auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
    const double hmin = *lo;
    // At least 1, so flat ground does not divide by zero and a height range of 0.2 does not spread
    // over the full colour scale.
    const double span = std::max(static_cast<double>(*hi) - hmin, 1.0);
    const double sx = _map_size.x;
    const double sz = _map_size.y;
    const double step = sx / px;
    const double shade_div = std::max(step, 1.0);
    const Color a{0.22, 0.38, 0.2};
    const Color b{0.55, 0.45, 0.28};
    const Color c{0.9, 0.9, 0.88};
    auto image = std::make_shared<engine::Image>(px, px, engine::Image::Format::RGB8);
    for (int j = 0; j < px; ++j)
    {
        // The first and last pixels lie exactly on the terrain's edges: for a size of 100, -50 and
        // 50.
        const double z = (static_cast<double>(j) / (px - 1) - 0.5) * sz;
        for (int i = 0; i < px; ++i)
        {
            const double x = (static_cast<double>(i) / (px - 1) - 0.5) * sx;
            const double h = VtmapReader::sample_height(_terrain, heights, x, z);
            const double hw = VtmapReader::sample_height(_terrain, heights, x - step, z);
            const double hn = VtmapReader::sample_height(_terrain, heights, x, z - step);
            const double t = std::clamp((h - hmin) / span, 0.0, 1.0);
            // Two blends in a row: t = 0.25 lies halfway between a and b, t = 0.5 is b, and t =
            // 0.75 lies halfway between b and c.
            const double f1 = std::clamp(2.0 * t, 0.0, 1.0);
            const double f2 = std::clamp(2.0 * t - 1.0, 0.0, 1.0);
            Color base = a + (b - a) * f1;
            base = base + (c - base) * f2;
            // Ground lower than its neighbours towards -x and -z gets lighter, higher ground
            // darker. Level ground has shade 0.5 and factor 0.85. The factor can reach 1.15, hence
            // the clamp on each channel.
            const double shade = std::clamp(0.5 + ((hw - h) + (hn - h)) / shade_div * 1.2, 0.25, 1.0);
            const double k = 0.55 + 0.6 * shade;
            image->set_pixel(i, j,
                             Color{std::clamp(base.r * k, 0.0, 1.0), std::clamp(base.g * k, 0.0, 1.0),
                                   std::clamp(base.b * k, 0.0, 1.0), 1.0});
        }
    }
    // Stored only on success, so a request that returned null is worked out afresh next time.
    _minimap = std::move(image);
    return _minimap;
}

}  // namespace game
