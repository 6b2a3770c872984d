// HubMirror: the reflection's nodes, the look test, the avatar and the camera placement.
#include "game/hub/hub_mirror.h"

#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/viewport.h"
#include "game/player/player_body.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace game {

namespace {

using engine::Vector3;

constexpr engine::Color FRAME_COLOR{0.12, 0.1, 0.09, 1.0};
constexpr double FRAME_ROUGHNESS = 0.8;
// A squared length, so it stands for 0.01: nearer than that to the screen centre, the direction to
// it is not normalised.
constexpr double MIN_CENTRE_DIST_SQ = 0.0001;

/// The screen quad with its picture flipped left to right (u → 1 − u), as a mirror shows it.
std::shared_ptr<engine::Mesh> flipped_quad()
{
    // The quad's arrays are taken out, changed and put into a plain mesh. The flip is needed
    // because the mirror camera looks out of the mirror, so its right is the node's −X. The screen
    // edge at x = +0.7 therefore lands on the left of the picture (u = 0), and after the flip that
    // edge of the quad reads u = 0.
    engine::QuadMesh quad({HubMirror::WIDTH, HubMirror::HEIGHT});
    engine::SurfaceArrays arrays = quad.surface_get_arrays(0);
    for (engine::Vector2& uv : arrays.uvs)
    {
        uv.x = 1.0 - uv.x;
    }
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->add_surface(engine::PrimitiveType::TRIANGLES, std::move(arrays));
    return mesh;
}

// Depth first, with the start node itself included. Results are appended, so what `out` already
// holds stays.
void collect_geometry(engine::Node* node, std::vector<engine::GeometryInstance3D*>& out)
{
    if (auto* g = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        out.push_back(g);
    }
    for (const auto& child : node->children())
    {
        collect_geometry(child.get(), out);
    }
}

}  // namespace

HubMirror::HubMirror(std::string_view name)
    : engine::Node3D(name)
{
}

// Null until the first switch-on that finds an origin.
PlayerBody* HubMirror::avatar() const
{
    return _avatar.get();
}

// Only stored here. `_switch` reads it when it has to make the avatar, so a later call does not
// move an avatar that already exists.
void HubMirror::setup(engine::Node3D* origin)
{
    _origin = origin;
}

void HubMirror::_ready()
{
    // A second ready call must not build a second view, screen and frame.
    if (!_view)
    {
        _build();
    }
    set_process(true);
}

void HubMirror::_build()
{
    auto view = std::make_unique<engine::SubViewport>(NODE_VIEW);
    view->set_size(TEX_SIZE_NEAR);
    view->set_msaa_3d(engine::Viewport::Msaa::X4);
    view->set_audio_listener_enable_3d(false);
    // Nothing is rendered until `_process` asks for a picture.
    view->set_update_mode(engine::SubViewport::UpdateMode::DISABLED);
    auto* view_node = static_cast<engine::SubViewport*>(add_child(std::move(view)));
    _view = view_node;

    auto* camera = view_node->create_child<engine::Camera3D>(NODE_CAMERA);
    // A centred start value; `update_mirror_camera` replaces it before the first picture is asked
    // for.
    camera->set_frustum(HEIGHT, {}, MIN_NEAR, FAR_CLIP);
    // Bit 18 is in this mask, so this camera sees the avatar; bit 17 is left out.
    camera->set_cull_mask(CAMERA_MASK);
    camera->make_current();
    _camera = camera;

    auto screen_mat = std::make_shared<engine::StandardMaterial3D>();
    // The picture already holds the lit colours of the hub, so lighting the screen again would
    // falsify them.
    screen_mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    screen_mat->cull_mode = engine::StandardMaterial3D::CullMode::BACK;
    screen_mat->texture_filter = engine::StandardMaterial3D::TextureFilter::LINEAR;
    screen_mat->albedo_texture = std::shared_ptr<engine::Texture>(view_node->get_texture());
    auto* screen = create_child<engine::MeshInstance3D>(NODE_SCREEN);
    screen->set_mesh(flipped_quad());
    screen->set_material_override(screen_mat);
    screen->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    screen->set_position(SCREEN_CENTRE);

    auto frame_mat = std::make_shared<engine::StandardMaterial3D>();
    frame_mat->albedo_color = FRAME_COLOR;
    frame_mat->roughness = FRAME_ROUGHNESS;
    auto box = std::make_shared<engine::BoxMesh>();
    box->set_size({WIDTH + FRAME_MARGIN, HEIGHT + FRAME_MARGIN, FRAME_DEPTH});
    box->surface_set_material(0, frame_mat);
    auto* frame = create_child<engine::MeshInstance3D>(NODE_FRAME);
    frame->set_mesh(box);
    frame->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    // The box is 0.05 deep, so its front face lies at −0.03 + 0.025 = −0.005, just behind the
    // screen at 0. With both at the same depth they would flicker. The frame stands out 0.07 on
    // each side of the screen.
    frame->set_position({0.0, HEIGHT / 2.0, -0.03});
}

// Decides anew each frame whether the mirror is looked at, switches on a change, then sizes, aims
// and triggers the view. Without a head camera `want` stays false, which switches an active mirror
// off.
void HubMirror::_process(double /*delta*/)
{
    engine::Viewport* main = engine::viewport_of(this);
    engine::Camera3D* head = main != nullptr ? main->get_camera_3d() : nullptr;
    bool want = false;
    double d = 0.0;
    if (head != nullptr && is_visible_in_tree())
    {
        const Vector3 eye = head->global_position();
        // The eye's z in the mirror's own space: positive in front, negative behind, so a viewer
        // behind the mirror fails the distance test.
        d = global_transform().affine_inverse().xform(eye).z;
        const Vector3 to_centre = global_transform().xform(SCREEN_CENTRE) - eye;
        if (d >= MIN_DISTANCE && d <= MAX_DISTANCE && to_centre.length_squared() >= MIN_CENTRE_DIST_SQ)
        {
            const Vector3 forward = (-head->global_basis().z).normalized();
            // Only the screen's centre is tested. A cosine above 0.25 means it lies within about
            // 75° of the viewing direction.
            want = forward.dot(to_centre.normalized()) > VIEW_COS;
        }
    }
    // Only on a change, since switching on walks the whole avatar and restarts the frame count.
    if (want != _active)
    {
        _switch(want);
    }
    if (!_active || head == nullptr)
    {
        return;
    }
    // Keeps the avatar out of the player's own view. Checked on every active frame, so a head
    // camera that changes while the mirror runs is covered too.
    if ((head->cull_mask() & MIRROR_ONLY_BIT) != 0)
    {
        head->set_cull_mask(head->cull_mask() & ~MIRROR_ONLY_BIT);
    }
    _choose_size(d);
    update_mirror_camera(head->global_position());
    ++_frame;
    // `_switch` resets the count, so pictures are asked for on frames 1, 2, 4, 6 and so on; the
    // first does not wait, or the screen would show an old picture.
    if (_first_frame || _frame % UPDATE_EVERY == 0)
    {
        _first_frame = false;
        if (engine::SubViewport* view = _view.get())
        {
            view->set_update_mode(engine::SubViewport::UpdateMode::ONCE);
            ++_renders;
        }
    }
}

// Example: walking away from 3 to 4 keeps 1280 × 1920, and beyond 4.5 it drops to 640 × 960.
// Coming back to 4 keeps the small size until the distance is under 3.5. The size is set only when
// it differs.
void HubMirror::_choose_size(double d)
{
    engine::SubViewport* view = _view.get();
    if (view == nullptr)
    {
        return;
    }
    // Between the two thresholds the size stays, so a viewer standing near one does not make it flicker.
    if (d < NEAR_TIER_BELOW && view->size() != TEX_SIZE_NEAR)
    {
        view->set_size(TEX_SIZE_NEAR);
    }
    else if (d > FAR_TIER_ABOVE && view->size() != TEX_SIZE_FAR)
    {
        view->set_size(TEX_SIZE_FAR);
    }
}

// Off keeps the avatar for the next time; on builds it if there is none yet. Without an origin
// that step is skipped and tried again at the next switch-on.
void HubMirror::_switch(bool on)
{
    _active = on;
    if (!on)
    {
        if (engine::SubViewport* view = _view.get())
        {
            view->set_update_mode(engine::SubViewport::UpdateMode::DISABLED);
        }
        if (PlayerBody* body = _avatar.get())
        {
            body->hide();
            body->set_process(false);
        }
        return;
    }
    if (!_avatar)
    {
        if (engine::Node3D* origin = _origin.get())
        {
            auto body = std::make_unique<PlayerBody>(NODE_BODY);
            // Set before the body enters the tree. The origin then owns the body, and `_avatar`
            // only refers to it.
            body->show_belt = false;
            _avatar = static_cast<PlayerBody*>(origin->add_child(std::move(body)));
        }
    }
    if (PlayerBody* body = _avatar.get())
    {
        // At every switch-on, so parts added later follow.
        std::vector<engine::GeometryInstance3D*> geometry;
        collect_geometry(body, geometry);
        for (engine::GeometryInstance3D* g : geometry)
        {
            // Replaces the layers instead of adding one: a part left on another layer would show
            // up in the head camera. Shadows are off, as they would fall into the hub from a body
            // the player cannot see there.
            g->set_layers(MIRROR_ONLY_BIT);
            g->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
        }
        body->show();
        body->set_process(true);
    }
    _frame = 0;
    _first_frame = true;
}

void HubMirror::update_mirror_camera(const Vector3& viewer)
{
    engine::Camera3D* camera = _camera.get();
    if (camera == nullptr)
    {
        return;
    }
    // Orthonormalised, so a scaled node does not distort the distance or the camera's axes.
    const engine::Basis b = global_basis().orthonormalized();
    const Vector3 n = b.z;
    const Vector3 centre = global_transform().xform(SCREEN_CENTRE);
    const double d = (viewer - centre).dot(n);
    // Turned 180° about its own vertical axis: it looks along +n, out of the mirror.
    const engine::Basis turned{-b.x, b.y, -b.z};
    // A viewer 2 in front of the plane puts the camera 2 behind it, at the same height and
    // sideways position.
    const engine::Transform3D xf{turned, viewer - n * (2.0 * d)};
    camera->set_global_transform(xf);
    const Vector3 local_centre = xf.xform_inv(centre);
    // With the near plane at distance d, its rectangle is the screen, and everything behind the
    // mirror is cut off. An eye 0.5 towards +X and 1.6 high gives the offset (0.5, −0.55). Only
    // the height is passed; the width follows from the picture's shape, 2.1 × 1280 / 1920 = 1.4,
    // so both texture sizes must keep 2:3.
    camera->set_frustum(HEIGHT, {local_centre.x, local_centre.y}, std::max(d, MIN_NEAR), FAR_CLIP);
}

}  // namespace game
