// VRPanel3D: the off-screen page, its quad and body, and the mapping of pointer hits to pixels.
#include "game/menus/vr_panel_3d.h"

#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/control.h"
#include "engine/ui/input_event.h"
#include "engine/ui/ui_viewport.h"

#include <cmath>
#include <memory>

namespace game {

// Shows a 2D page on a quad in 3D space and turns pointer hits into mouse input for it. The
// constructor links the parts: an off-screen viewport, a quad whose material shows the viewport's
// texture, and a collision box under the quad. mount_ui puts a page into the viewport, and
// set_pointer_hit sends it events at the pixel that pixel_at finds.
VRPanel3D::VRPanel3D()
    : engine::Node3D(NODE_NAME)
{
    auto* viewport = create_child<engine::UiViewport>(NODE_VIEWPORT);
    viewport->set_size({VIEWPORT_WIDTH, VIEWPORT_HEIGHT});
    viewport->set_transparent_background(false);
    viewport->set_update_mode(engine::UpdateMode::ALWAYS);
    // The LINEAR_WITH_MIPMAPS filter below needs these smaller levels when the panel is seen from
    // afar or at a slant.
    viewport->set_texture_mipmaps(true);
    _viewport = engine::ObjectRef<engine::UiViewport>(viewport);

    auto* quad = create_child<engine::MeshInstance3D>(NODE_QUAD);
    quad->set_mesh(std::make_shared<engine::QuadMesh>(PANEL_SIZE));
    auto material = std::make_shared<engine::StandardMaterial3D>();
    // Scene lights must not change the page's colours.
    material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    material->albedo_texture = viewport->get_texture();
    material->texture_filter = engine::StandardMaterial3D::TextureFilter::LINEAR_WITH_MIPMAPS;
    material->receive_shadows = false;
    quad->set_material_override(material);
    quad->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    quad->set_position({0.0, 0.0, -QUAD_DISTANCE_M});
    _quad = engine::ObjectRef<engine::MeshInstance3D>(quad);

    // A child of the quad, so the body follows when the quad is moved.
    auto* body = quad->create_child<engine::StaticBody>(NODE_BODY);
    body->set_collision_layer(PANEL_LAYER);
    body->add_child(std::make_unique<engine::CollisionShape>(
        "CollisionShape", engine::PhysicsShape::box({PANEL_SIZE.x, PANEL_SIZE.y, BODY_DEPTH_M})));
    _body = engine::ObjectRef<engine::StaticBody>(body);
}

// The viewport takes ownership. An earlier page is not removed; ui_root() names the latest one.
engine::Control* VRPanel3D::mount_ui(std::unique_ptr<engine::Control> control)
{
    engine::UiViewport* viewport = _viewport.get();
    if (control == nullptr || viewport == nullptr)
    {
        return nullptr;
    }
    control->set_anchors_preset(engine::LayoutPreset::FULL_RECT);
    auto* mounted = static_cast<engine::Control*>(viewport->add_child(std::move(control)));
    _ui_root = engine::ObjectRef<engine::Control>(mounted);
    return mounted;
}

bool VRPanel3D::pixel_at(const engine::Vector3& local_hit, engine::Vector2& pixel) const
{
    const engine::MeshInstance3D* quad = _quad.get();
    const engine::Vector3 q =
        quad != nullptr ? quad->transform().affine_inverse().xform(local_hit) : local_hit;
    // NaN fails every comparison and would pass the range tests, hence the isfinite calls. Depth
    // is ignored, so a hit on the front of the box counts as well.
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || std::abs(q.x) > PANEL_SIZE.x * 0.5 ||
        std::abs(q.y) > PANEL_SIZE.y * 0.5)
    {
        return false;
    }
    // The quad's y points up and pixel rows count down, so y is flipped: the centre maps to half
    // the width and height, the top left corner to (0, 0).
    pixel = {(q.x / PANEL_SIZE.x + 0.5) * VIEWPORT_WIDTH, (0.5 - q.y / PANEL_SIZE.y) * VIEWPORT_HEIGHT};
    return true;
}

// Reverses pixel_at but checks no range: a pixel outside the viewport gives a point beyond the
// quad's edge.
engine::Vector3 VRPanel3D::local_point_of_pixel(engine::Vector2 pixel) const
{
    const engine::Vector3 q{(pixel.x / VIEWPORT_WIDTH - 0.5) * PANEL_SIZE.x,
                            (0.5 - pixel.y / VIEWPORT_HEIGHT) * PANEL_SIZE.y, 0.0};
    const engine::MeshInstance3D* quad = _quad.get();
    return quad != nullptr ? quad->transform().xform(q) : q;
}

void VRPanel3D::set_pointer_hit(const engine::Vector3& local_hit, bool trigger_pressed)
{
    engine::Vector2 pixel;
    // A miss leaves the trigger state untouched, so a release off the panel is sent at the next
    // hit.
    if (!pixel_at(local_hit, pixel))
    {
        return;
    }
    const bool was_pressed = _trigger_pressed;
    _trigger_pressed = trigger_pressed;
    // Page handlers run inside push_input and may free this panel. After that no member may be
    // read, so the viewport is used through a local copy.
    engine::ObjectRef<VRPanel3D> self(this);
    engine::ObjectRef<engine::UiViewport> viewport = _viewport;
    if (viewport)
    {
        viewport->push_input(engine::InputEvent::mouse_motion(pixel));
    }
    // Motion is sent for each hit, the button only when the trigger changes.
    if (!self || !viewport || trigger_pressed == was_pressed)
    {
        return;
    }
    viewport->push_input(engine::InputEvent::mouse_button(pixel, engine::MouseButton::LEFT, trigger_pressed));
}

engine::Control* VRPanel3D::ui_root() const
{
    return _ui_root.get();
}

engine::UiViewport* VRPanel3D::viewport() const
{
    return _viewport.get();
}

engine::MeshInstance3D* VRPanel3D::quad() const
{
    return _quad.get();
}

engine::StaticBody* VRPanel3D::body() const
{
    return _body.get();
}

}  // namespace game
