/*
 * Draws a top-down map of the match: terrain, zones, teammates and the player's own arrow.
 * refresh_map() finds the current world, sets the map size and origin convention, and bakes the
 * terrain into a texture when the world changes. _draw() then puts every marker through
 * world_to_px(), which reads that same size and convention, so markers and terrain line up only
 * while both come from the same refresh.
 */
#include "game/hud/minimap.h"

#include "engine/core/scene_tree.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "game/avatars/match_avatars.h"
#include "game/hud/minimap_footprints.h"
#include "game/hud/scoreboard_theme.h"
#include "game/match/match_state.h"
#include "game/match/match_team.h"
#include "game/match/mode_info.h"
#include "game/world/match_arena.h"
#include "game/world/vtmap_match_world.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace game {

namespace {

constexpr std::string_view AVATARS_PATH = "MatchBridge/MatchRemoteAvatars";
// Stands in for a zone radius that is zero, negative or not finite; in world units, like the
// radius it replaces.
constexpr double ZONE_DEFAULT_R = 10.0;
constexpr engine::Color GHOST_COLOR{0.7, 0.85, 1.0};
constexpr engine::Color CONTESTED_COLOR{1.0, 0.5, 0.15};
constexpr engine::Color FREE_COLOR{1.0, 0.9, 0.35};

}  // namespace

Minimap::Minimap()
    : engine::Control("Minimap")
{
    set_mouse_filter(engine::MouseFilter::IGNORE);
    set_size({SIZE_PX, SIZE_PX});
    set_custom_minimum_size({SIZE_PX, SIZE_PX});
}

// World x runs across and world z runs down the picture. With `centered` the world origin is the
// middle: on a map 200 wide, x = 50 gives 0.25 + 0.5 = 0.75 of the width; otherwise the origin is
// the top left corner and the same x gives 0.25. Points off the map stick to the border, and a
// value that is not finite lands in the middle.
engine::Vector2 Minimap::world_to_px(double x, double z) const
{
    double u = x / std::max(map_size.x, 1.0);
    double v = z / std::max(map_size.y, 1.0);
    if (centered)
    {
        u += 0.5;
        v += 0.5;
    }
    u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.5;
    v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5;
    return {u * SIZE_PX, v * SIZE_PX};
}

std::vector<engine::Vector2> Minimap::zone_ring(engine::Vector2 centre, double radius)
{
    std::vector<engine::Vector2> ring;
    ring.reserve(ZONE_RING_SEGMENTS);
    // Stops one step short of the full turn, so the first point is not repeated at the end.
    for (int i = 0; i < ZONE_RING_SEGMENTS; ++i)
    {
        const double a = 2.0 * std::numbers::pi * i / ZONE_RING_SEGMENTS;
        ring.push_back(centre + engine::Vector2{std::cos(a), std::sin(a)} * radius);
    }
    return ring;
}

engine::Image Minimap::bake_image(engine::Node3D* world)
{
    const int px = static_cast<int>(SIZE_PX);
    auto* arena = dynamic_cast<MatchArena*>(world);
    engine::Image image;
    if (arena != nullptr)
    {
        if (std::shared_ptr<const engine::Image> own = arena->minimap_image(); own && !own->is_empty())
        {
            // A copy: the world's own picture stays untouched.
            image = own->converted(engine::Image::Format::RGB8)
                        .resized(px, px, engine::Image::Interpolation::BILINEAR);
        }
    }
    // Reached with no arena, or with an arena whose picture is missing or empty. Either way the
    // image ends up px by px in RGB8 before footprints are painted on it.
    if (image.is_empty())
    {
        image = engine::Image(px, px, engine::Image::Format::RGB8);
        image.fill(FLAT_COLOR);
    }
    if (arena != nullptr)
    {
        const engine::Vector2 size = arena->map_size();
        // The last argument uses the same type test that sets `centered` in refresh_map(); the two
        // must agree or footprints would shift against the markers.
        MinimapFootprints::bake(image, MinimapFootprints::collect(world, size), size,
                                dynamic_cast<VtmapMatchWorld*>(world) != nullptr);
    }
    return image;
}

void Minimap::refresh_map()
{
    engine::SceneTree* tree = get_tree();
    if (tree != nullptr)
    {
        for (engine::Node* n : tree->get_nodes_in_group(MatchArena::GROUP))
        {
            auto* world = dynamic_cast<engine::Node3D*>(n);
            auto* arena = dynamic_cast<MatchArena*>(n);
            if (world == nullptr || arena == nullptr)
            {
                continue;
            }
            // Size and origin are renewed on every call, even when the texture is kept. The first
            // group member that is both a Node3D and a MatchArena wins.
            centered = dynamic_cast<VtmapMatchWorld*>(world) != nullptr;
            map_size = arena->map_size();
            const std::string key = std::to_string(world->object_id());
            // Baking is costly next to this check, so it runs once per world object. A later
            // change to the same world's picture is not picked up while its id stays the same.
            if (key != _terrain_map)
            {
                _terrain_map = key;
                _terrain = engine::Texture2D::create_from_image(bake_image(world));
                ++_bake_count;
                queue_redraw();
            }
            return;
        }
    }
    // Without a world the key is cleared along with the texture, so the next world found is baked
    // whatever its id.
    centered = false;
    _terrain.reset();
    _terrain_map.clear();
    if (tree != nullptr)
    {
        if (auto* state = tree->get_service<MatchState>(MatchState::NODE_NAME); state != nullptr)
        {
            // The value is a copy: it must outlive the pointer into it.
            const engine::Variant size_value = state->spawn_map.get("map_size");
            if (const engine::Array* size = size_value.get_if<engine::Array>();
                size != nullptr && size->size() >= 2)
            {
                // An entry that is not a number falls back to NaN and fails the check below, so
                // width and depth are replaced together or map_size keeps its earlier value.
                const double w = (*size)[0].as_float(std::nan(""));
                const double d = (*size)[1].as_float(std::nan(""));
                if (std::isfinite(w) && std::isfinite(d))
                {
                    map_size = {w, d};
                }
            }
        }
    }
}

std::vector<engine::Node3D*>
Minimap::friend_markers(const std::map<int64_t, engine::ObjectRef<engine::Node3D>>& avatars,
                        std::string_view my_team)
{
    std::vector<engine::Node3D*> out;
    for (const auto& [id, ref] : avatars)
    {
        (void)id;
        engine::Node3D* node = ref.get();
        // Casting a null pointer yields null, so expired references drop out here together with
        // nodes of other types.
        auto* avatar = dynamic_cast<MatchRemoteAvatar*>(node);
        if (avatar != nullptr && avatar->is_visible() && avatar->team() == my_team)
        {
            out.push_back(node);
        }
    }
    return out;
}

void Minimap::_draw(engine::Canvas& canvas)
{
    // Painted back to front: each later step covers the earlier ones, which keeps the player's
    // arrow above zones and teammates.
    const engine::Rect2 square{{0.0, 0.0}, {SIZE_PX, SIZE_PX}};
    if (_terrain && !_terrain->image().is_empty())
    {
        canvas.draw_texture(*_terrain, square);
    }
    else
    {
        canvas.draw_rect(square, EMPTY_COLOR);
    }
    const engine::Color grid{1.0, 1.0, 1.0, 0.08};
    // Fixed pixel positions that do not follow SIZE_PX.
    for (double at : {64.0, 128.0, 192.0})
    {
        canvas.draw_line({at, 0.0}, {at, SIZE_PX}, grid);
        canvas.draw_line({0.0, at}, {SIZE_PX, at}, grid);
    }
    canvas.draw_rect_outline(square, engine::Color{0.0, 0.0, 0.0, 0.9}, 3.0);

    // Zones, then the next hill as a ghost.
    const double ppm = SIZE_PX / std::max(map_size.x, 1.0);
    const auto draw_zone = [&](const ZoneRecord& z, bool ghost) {
        const engine::Vector2 c = world_to_px(z.pos.x, z.pos.z);
        const double r_m = std::isfinite(z.r) && z.r > 0.0 ? z.r : ZONE_DEFAULT_R;
        // Scaled from world units to pixels: radius 10 on a map 200 wide takes a twentieth of the
        // picture's width. The floor of 6 px keeps small zones visible around their 3 px centre
        // dot.
        const double r = std::max(r_m * ppm, 6.0);
        // The order matters: a ghost ignores its owner, and a contested zone shows as contested
        // even when a team holds it.
        engine::Color col = ghost          ? GHOST_COLOR
                            : z.contested  ? CONTESTED_COLOR
                            : z.owner == 0 ? ScoreboardTheme::TEAM_BLUE
                            : z.owner == 1 ? ScoreboardTheme::TEAM_RED
                                           : FREE_COLOR;
        canvas.draw_circle(c, r, col.with_alpha(ghost ? 0.08 : 0.18));
        canvas.draw_polyline(zone_ring(c, r), col, ghost ? 1.0 : 2.0, true);
        canvas.draw_circle(c, 3.0, col);
    };
    for (const ZoneRecord& z : ModeInfo::zones)
    {
        draw_zone(z, false);
    }
    if (ModeInfo::has_next_zone)
    {
        draw_zone(ModeInfo::next_zone, true);
    }

    // Teammates.
    engine::SceneTree* tree = get_tree();
    // Deathmatch has no teammates to mark, so the avatars are not even looked up.
    if (!ModeInfo::is_dm() && tree != nullptr && tree->root() != nullptr)
    {
        if (auto* avatars = tree->root()->get_node<MatchRemoteAvatars>(AVATARS_PATH); avatars != nullptr)
        {
            const auto* state = tree->get_service<MatchState>(MatchState::NODE_NAME);
            const std::string my_team = state != nullptr ? state->my_team : std::string(MatchTeam::TEAM_A);
            for (engine::Node3D* a : friend_markers(avatars->avatars, my_team))
            {
                const engine::Vector3 p = a->global_position();
                const engine::Vector2 at = world_to_px(p.x, p.z);
                canvas.draw_circle(at, 7.0, engine::Color{0.0, 0.0, 0.0, 0.8});
                canvas.draw_circle(at, 5.0, MatchTeam::FRIEND_COLOR);
            }
        }
    }

    // The own arrow.
    if (engine::Node3D* cam = _cam.get(); cam != nullptr && cam->is_inside_tree())
    {
        const engine::Transform3D& xf = cam->global_transform();
        const engine::Vector2 c = world_to_px(xf.origin.x, xf.origin.z);
        // The camera looks along its -Z; dropping the height leaves a direction in map pixels.
        // Looking along world -Z gives (0, -1), which points up. Looking straight up or down
        // leaves almost no length to normalise, so the arrow then points up as well.
        engine::Vector2 d{-xf.basis.z.x, -xf.basis.z.z};
        d = d.length() < 0.001 ? engine::Vector2{0.0, -1.0} : d.normalized();
        const engine::Vector2 s{-d.y, d.x};
        // Tip, rear corner, notch, other rear corner. For d = (0, -1) these are offsets (0, -16),
        // (10, 10), (0, 4) and (-10, 10) from the player's point.
        const std::vector<engine::Vector2> arrow = {c + d * 16.0, c - d * 10.0 + s * 10.0, c - d * 4.0,
                                                    c - d * 10.0 - s * 10.0};
        canvas.draw_polygon(arrow, engine::Color::WHITE);
        canvas.draw_polyline(arrow, engine::Color{0.0, 0.0, 0.0, 0.9}, 2.0, true);
    }

    if (const engine::Font* font = get_theme_font(); font != nullptr)
    {
        canvas.draw_string(*font, {120.0, 24.0}, "N", 24.0, engine::Color{1.0, 1.0, 1.0, 0.85});
    }
}

}  // namespace game
