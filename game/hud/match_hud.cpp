#include "game/hud/match_hud.h"

#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"

namespace game {

namespace {

/// The HUD canvas is 1024 x 512 px, so the quad is half as high as it is wide.
constexpr double CANVAS_ASPECT = 512.0 / 1024.0;
/// The collision layer of the panels the pointers hit (the wrist menu's too).
constexpr uint32_t PANEL_LAYER = 16;

}  // namespace

MatchHUD::MatchHUD()
{
    set_name(NODE_NAME);
}

void MatchHUD::attach_to_camera(engine::Camera3D* camera, double distance, double width)
{
    if (camera == nullptr)
    {
        return;
    }
    const engine::Vector2 size{width, width * CANVAS_ASPECT};
    auto* quad = camera->create_child<engine::MeshInstance3D>("MatchHUDQuad");
    quad->set_mesh(std::make_shared<engine::QuadMesh>(size));
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    mat->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    mat->no_depth_test = true;
    mat->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
    mat->texture_filter = engine::StandardMaterial3D::TextureFilter::LINEAR_WITH_MIPMAPS;
    quad->set_material_override(mat);
    quad->set_position({0.0, 0.0, -distance});
    auto* body = quad->create_child<engine::StaticBody>("HUDScreenBody");
    body->set_collision_layer(PANEL_LAYER);
    body->set_collision_mask(0);
    body->add_child(std::make_unique<engine::CollisionShape>(
        "CollisionShape", engine::PhysicsShape::box({size.x, size.y, 0.02})));
}

void MatchHUD::set_conquest(const std::string& mode, const engine::Array& cps, int64_t score_a,
                            int64_t score_b, int64_t target)
{
    // The conquest strip comes with the HUD's panels.
    (void)mode;
    (void)cps;
    (void)score_a;
    (void)score_b;
    (void)target;
}

void MatchHUD::set_mode_state(const std::string& mode, const engine::Dictionary& state)
{
    // The hill and deathmatch strips come with the HUD's panels.
    (void)mode;
    (void)state;
}

}  // namespace game
