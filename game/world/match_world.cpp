/*
 * Turns a match server's spawn record into a finished node tree: ground, walls, a disc and label
 * per usable spawn point, and a centre mast. The map size is settled first because ground, walls
 * and mast are placed from it, and the walk bounds and centre are later computed from the same
 * stored value. Fields are checked one by one, so a bad size falls back to the default and a bad
 * team or point is skipped while the rest is still built.
 */
#include "game/world/match_world.h"

#include "engine/core/log.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "game/match/conquest_view.h"
#include "game/match/wire_value.h"
#include "game/world/vtmap_match_world.h"

#include <cmath>
#include <limits>
#include <string>

namespace game {

using engine::Color;
using engine::Vector3;

namespace {

/// A finite number of a server record, or nothing (nested values are not checked by the link).
bool finite_number(const engine::Variant& v, double& out)
{
    // The type test comes first so that text or nil never passes as the 0.0 fallback. A NaN or
    // infinity is still written to `out` before false is returned, so callers use `out` only after
    // true.
    if (v.type() != engine::Variant::Type::INT && v.type() != engine::Variant::Type::FLOAT)
    {
        return false;
    }
    out = v.as_float(0.0);
    return std::isfinite(out);
}

std::shared_ptr<engine::StandardMaterial3D> flat_material(const Color& color, bool unshaded = false)
{
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    mat->albedo_color = color;
    mat->roughness = 1.0;
    if (unshaded)
    {
        mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    }
    return mat;
}

engine::MeshInstance3D* add_box(engine::Node* parent, std::string_view name, const Vector3& size,
                                const Vector3& centre, const std::shared_ptr<engine::StandardMaterial3D>& mat)
{
    auto* node = parent->create_child<engine::MeshInstance3D>(name);
    auto mesh = std::make_shared<engine::BoxMesh>(size);
    node->set_mesh(mesh);
    node->set_material_override(mat);
    node->set_position(centre);
    return node;
}

engine::Label3D* add_label(engine::Node* parent, std::string_view name, std::string_view text, int font_size,
                           const Vector3& pos, const Color& tint)
{
    auto* label = parent->create_child<engine::Label3D>(name);
    label->set_text(text);
    label->set_font_size(font_size);
    label->set_pixel_size(0.004);
    label->set_billboard(engine::StandardMaterial3D::BillboardMode::ENABLED);
    label->set_modulate(tint);
    label->set_position(pos);
    return label;
}

}  // namespace

MatchWorld::MatchWorld()
{
    set_name(NODE_NAME);
}

std::unique_ptr<MatchWorld> MatchWorld::build_from_spawn_data(const engine::Dictionary& data)
{
    auto world = std::make_unique<MatchWorld>();
    world->add_to_group(GROUP);
    if (const auto* size = wire_field(data, "map_size").get_if<engine::Array>();
        size != nullptr && size->size() >= 2)
    {
        // Both numbers must be finite and above zero, or neither is taken: [200, 0] leaves the
        // whole default of 100 × 100, not 200 × 100.
        double x = 0.0;
        double z = 0.0;
        if (finite_number((*size)[0], x) && finite_number((*size)[1], z) && x > 0.0 && z > 0.0)
        {
            world->_map_size = {x, z};
        }
    }
    const double sx = world->_map_size.x;
    const double sz = world->_map_size.y;

    auto* ground = world->create_child<engine::MeshInstance3D>("Ground");
    auto plane = std::make_shared<engine::PlaneMesh>(engine::Vector2{sx, sz});
    ground->set_mesh(plane);
    ground->set_material_override(flat_material({0.3, 0.36, 0.22}));
    // Shifting the plane by half its size puts its corner at the origin: a 100 × 100 map sits at
    // (50, 0, 50) and covers 0 to 100.
    ground->set_position({sx / 2.0, 0.0, sz / 2.0});
    auto* ground_body = world->create_child<engine::StaticBody>("GroundBody");
    ground_body->set_collision_layer(1);
    // Half of the 0.2 m thickness below zero puts the body's top face at y = 0, level with the
    // visible plane.
    ground_body->set_position({sx / 2.0, -0.1, sz / 2.0});
    ground_body->add_child(
        std::make_unique<engine::CollisionShape>("CollisionShape", engine::PhysicsShape::box({sx, 0.2, sz})));

    const auto wall_mat = flat_material({0.24, 0.26, 0.3});
    const double t = WALL_THICKNESS_M;
    const double h = WALL_HEIGHT_M;
    // Centres lie half a thickness outside the map, so the inner faces sit exactly on its edges.
    // The extra `t` of length closes the corners: with 100 m and 0.5 m the north wall runs from x
    // = -0.25 to 100.25 and overlaps the west wall, which covers x = -0.5 to 0.
    const struct
    {
        const char* name;
        Vector3 centre;
        Vector3 size;
    } walls[] = {
        {"WallNorth", {sx / 2.0, h / 2.0, -t / 2.0}, {sx + t, h, t}},
        {"WallSouth", {sx / 2.0, h / 2.0, sz + t / 2.0}, {sx + t, h, t}},
        {"WallWest", {-t / 2.0, h / 2.0, sz / 2.0}, {t, h, sz + t}},
        {"WallEast", {sx + t / 2.0, h / 2.0, sz / 2.0}, {t, h, sz + t}},
    };
    for (const auto& w : walls)
    {
        engine::MeshInstance3D* mesh = add_box(world.get(), w.name, w.size, w.centre, wall_mat);
        // The body hangs below the wall mesh and takes its position from there; setting the centre
        // again would shift it twice.
        auto* body = mesh->create_child<engine::StaticBody>("Body");
        body->set_collision_layer(1);
        body->add_child(
            std::make_unique<engine::CollisionShape>("CollisionShape", engine::PhysicsShape::box(w.size)));
    }

    // Counts across teams and only for points that are built, so node names stay distinct and
    // without gaps.
    int marker = 0;
    if (const auto* teams = wire_field(data, "teams").get_if<engine::Array>())
    {
        for (const engine::Variant& team_v : *teams)
        {
            const auto* team = team_v.get_if<engine::Dictionary>();
            if (team == nullptr)
            {
                continue;
            }
            const std::string color_text = wire_field(*team, "color").as_string(DEFAULT_TEAM_COLOR);
            // Only six hex digits are a team colour; anything else takes the default grey.
            engine::ColorHtmlResult parsed = engine::Color::from_html(color_text);
            if (color_text.size() != 6 || !parsed.ok)
            {
                parsed = engine::Color::from_html(DEFAULT_TEAM_COLOR);
            }
            const Color color = parsed.color;
            const auto* points = wire_field(*team, "spawn_points").get_if<engine::Array>();
            if (points == nullptr)
            {
                continue;
            }
            for (const engine::Variant& point_v : *points)
            {
                const auto* point = point_v.get_if<engine::Dictionary>();
                const auto* pos =
                    point != nullptr ? wire_field(*point, "pos").get_if<engine::Array>() : nullptr;
                if (pos == nullptr || pos->size() < 2)
                {
                    continue;
                }
                double x = 0.0;
                double z = 0.0;
                // Three or more numbers are read as x, height, z, and two as x, z: [12, 3, 40] and
                // [12, 40] both give x = 12, z = 40. The height is dropped because the arena is
                // flat.
                if (!finite_number((*pos)[0], x) || !finite_number((*pos)[pos->size() >= 3 ? 2 : 1], z))
                {
                    continue;
                }
                const engine::Variant& id_v = wire_field(*point, "id");
                const std::string id = id_v.is_nil() ? "?" : id_v.as_string("?");
                ++marker;
                auto* disc =
                    world->create_child<engine::MeshInstance3D>("SpawnDisc" + std::to_string(marker));
                disc->set_mesh(std::make_shared<engine::CylinderMesh>(0.6, 0.6, 0.06, 24, 1));
                disc->set_material_override(flat_material(color));
                // At 0.06 m high the disc spans y = 0.02 to 0.08, which keeps its underside clear
                // of the ground plane.
                disc->set_position({x, 0.05, z});
                engine::Label3D* label = add_label(world.get(), "SpawnLabel" + std::to_string(marker), id,
                                                   220, {x, 1.5, z}, color);
                // The player spawns right inside this label: it fades out near the camera.
                label->set_near_fade(ConquestView::LABEL_HIDDEN_WITHIN_M, ConquestView::LABEL_SHOWN_BEYOND_M);
            }
        }
    }

    add_box(world.get(), "CenterMast", {0.3, 6.0, 0.3}, {sx / 2.0, 3.0, sz / 2.0},
            flat_material({0.95, 0.75, 0.25}, true));
    add_label(world.get(), "CenterLabel", "Map-Mitte", 180, {sx / 2.0, 6.6, sz / 2.0}, Color{1.0, 1.0, 1.0});

    // Has to follow the last body added, since it works on the tree as it stands: layer 1 plus
    // WELT_LAYER (512) gives 513.
    VtmapMatchWorld::_welt_ebene_setzen(world.get());
    return world;
}

// The margin comes off at both ends, hence twice in the size: 100 m with a margin of 1 gives
// position 1 and size 98, so 1 to 99.
engine::Rect2 MatchWorld::walk_bounds() const
{
    return engine::Rect2{{walk_margin, walk_margin},
                         {_map_size.x - 2.0 * walk_margin, _map_size.y - 2.0 * walk_margin}};
}

Vector3 MatchWorld::map_center() const
{
    return {_map_size.x / 2.0, 0.0, _map_size.y / 2.0};
}

double MatchWorld::wasser_level() const
{
    return std::numeric_limits<double>::infinity();
}

std::shared_ptr<const engine::Image> MatchWorld::minimap_image(int px)
{
    (void)px;
    return nullptr;
}

}  // namespace game
