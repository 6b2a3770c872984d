// WeaponScope: building the scope view, its pictures, the eye zone, the zoom and the render budget guard.
#include "game/weapons/weapon_scope.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/math/basis.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/display_info.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/viewport.h"
#include "engine/ui/texture_rect.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/catalog/game_package.h"
#include "game/match/match_state.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace game {

using engine::Node;
using engine::Node3D;
using engine::Transform3D;
using engine::Vector3;

namespace {

/// A count of seconds summed from frame steps that lies this close below a limit has reached it.
constexpr double TIME_EPSILON = 1e-9;

// Tests the node itself, then each child's whole branch in order. With duplicate names the first
// one on that path wins.
Node* find_depth_first(Node* node, std::string_view name)
{
    if (node->name() == name)
    {
        return node;
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        if (Node* hit = find_depth_first(child.get(), name))
        {
            return hit;
        }
    }
    return nullptr;
}

// Replaces the layer mask of the node and of everything below it. Nodes added later are not
// covered and have to set their own.
void put_on_layer(Node* node, uint32_t layers)
{
    if (auto* geometry = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        geometry->set_layers(layers);
    }
    for (const std::unique_ptr<Node>& child : node->children())
    {
        put_on_layer(child.get(), layers);
    }
}

/// Removes a node of the view at once, so a rebuild can use its name again.
void remove_now(Node* node)
{
    if (node != nullptr && node->parent() != nullptr)
    {
        // remove_child hands back ownership, so the node and its children are destroyed when this
        // pointer leaves the block.
        std::unique_ptr<Node> gone = node->parent()->remove_child(node);
    }
}

/// The picture shared by every scope's reticle, and its material.
const std::shared_ptr<engine::StandardMaterial3D>& reticle_material()
{
    // Made on the first call and then shared, so a change to it would show on every scope's
    // reticle.
    static const std::shared_ptr<engine::StandardMaterial3D> material = [] {
        auto m = std::make_shared<engine::StandardMaterial3D>();
        m->set_resource_name("scope_reticle");
        m->albedo_texture = engine::Texture2D::create_from_image(WeaponScope::reticle_image());
        m->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        m->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
        m->cull_mode = engine::StandardMaterial3D::CullMode::DISABLED;
        // Without the depth test the lens or the scope image cannot hide the reticle.
        m->no_depth_test = true;
        m->render_priority = WeaponScope::RETICLE_RENDER_PRIORITY;
        return m;
    }();
    return material;
}

const std::shared_ptr<engine::Texture2D>& vignette_texture()
{
    // Drawn once and kept, because the picture is the same for every scope.
    static const std::shared_ptr<engine::Texture2D> texture =
        engine::Texture2D::create_from_image(WeaponScope::vignette_image());
    return texture;
}

std::shared_ptr<engine::QuadMesh> square(double side)
{
    auto quad = std::make_shared<engine::QuadMesh>();
    quad->set_size({side, side});
    return quad;
}

/// The eye marker's world pose without its scale (an eye lifted out of a scaled model carries the scale).
Transform3D eye_pose(const Node3D& eye)
{
    const Transform3D& xf = eye.global_transform();
    return Transform3D{xf.basis.orthonormalized(), xf.origin};
}

}  // namespace

// Keeps a reference, so the weapon must outlive this object. No nodes are made until build.
WeaponScope::WeaponScope(WeaponNode& weapon)
    : _weapon(weapon)
{
}

WeaponScope::~WeaponScope() = default;

// --- Pictures ---

engine::Image WeaponScope::reticle_image()
{
    // Draws a black cross on a clear ground. With a 64 pixel picture c is 32, and the arms run
    // from 7 to 57, which is 25 pixels to each side.
    constexpr int n = RETICLE_PICTURE_SIZE;
    constexpr int c = n / 2;
    engine::Image image(n, n, engine::Image::Format::RGBA8);
    image.fill({0.0, 0.0, 0.0, 0.0});
    const engine::Color black{0.0, 0.0, 0.0, 1.0};
    for (int i = 7; i <= 57; ++i)
    {
        // Leaves the middle three pixels of both arms open. The centre pixel is set again after
        // the loop, so a dot remains with one clear pixel around it on each arm.
        if (i >= c - 1 && i <= c + 1)
        {
            continue;
        }
        image.set_pixel(c, i, black);
        image.set_pixel(i, c, black);
    }
    image.set_pixel(c, c, black);
    // Four marks, three pixels wide, cross the vertical arm only. With c at 32 they sit in rows
    // 18, 25, 39 and 46.
    for (const int row : {c - 14, c - 7, c + 7, c + 14})
    {
        for (int x = c - 1; x <= c + 1; ++x)
        {
            image.set_pixel(x, row, black);
        }
    }
    return image;
}

// Paints a clear disc that fades to black towards the rim; the corners lie beyond the fade and are
// fully black.
engine::Image WeaponScope::vignette_image()
{
    constexpr int n = VIGNETTE_PICTURE_SIZE;
    constexpr double half = n / 2.0;
    constexpr double clear = 0.78 * half;
    constexpr double black = 0.98 * half;
    engine::Image image(n, n, engine::Image::Format::RGBA8);
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            // Measures from the pixel's centre, hence the 0.5, which keeps the ring symmetric.
            const double d = std::hypot(x + 0.5 - half, y + 0.5 - half);
            // Rises in a straight line between the two radii. At a size of 256 they are 99.84 and
            // 125.44, so a pixel 112.64 from the middle gets an alpha of 0.5.
            const double alpha = std::clamp((d - clear) / (black - clear), 0.0, 1.0);
            image.set_pixel(x, y, {0.0, 0.0, 0.0, alpha});
        }
    }
    return image;
}

std::shared_ptr<engine::Shader> WeaponScope::image_shader()
{
    // Loaded on the first call only. A missing file gives null, and that result is kept too, so
    // the file is not looked for again.
    static const std::shared_ptr<engine::Shader> shader = [] {
        const std::optional<std::string> file = game_package_file(engine::shader_file_for(SHADER_PATH));
        return file ? engine::load_shader_file(*file) : nullptr;
    }();
    return shader;
}

// Opens the eyecup tube by removing the triangles that close it off, and returns how many went.
// With 0 the eyecup keeps its mesh. On a rebuild the caps are already gone, so normally no further
// copy is made.
int WeaponScope::strip_eyecup_caps(engine::MeshInstance3D& eyecup, const Transform3D& to_weapon)
{
    const std::shared_ptr<engine::Mesh>& mesh = eyecup.mesh();
    if (!mesh)
    {
        return 0;
    }
    struct Stripped
    {
        int surface = 0;
        engine::SurfaceArrays arrays;
        int dropped = 0;
        size_t triangles = 0;
    };
    std::vector<Stripped> stripped;
    for (int s = 0; s < mesh->surface_count(); ++s)
    {
        const engine::SurfaceArrays& source = mesh->surface_get_arrays(s);
        // Only indexed triangle surfaces can be searched; others stay as they are.
        if (mesh->surface_get_primitive_type(s) != engine::PrimitiveType::TRIANGLES ||
            source.indices.empty() || source.vertices.empty())
        {
            continue;
        }
        // Works on a copy of the arrays and notes the triangle count before the removal, because
        // the log line needs the old total.
        Stripped entry{s, source, 0, source.indices.size() / 3};
        entry.dropped = engine::remove_triangles(
            entry.arrays, [&to_weapon](const Vector3& a, const Vector3& b, const Vector3& c) {
                const double za = to_weapon.xform(a).z;
                const double zb = to_weapon.xform(b).z;
                const double zc = to_weapon.xform(c).z;
                // A cap lies across the weapon's z axis, so its three corners have almost the same
                // z, while the tube's wall stretches along it. Corners at 0.100, 0.100 and 0.101
                // span 0.001, and the triangle goes if that is within EYECUP_FLAT_SPAN. The
                // corners must be in weapon space, as the eyecup may be turned in the model.
                return std::max({za, zb, zc}) - std::min({za, zb, zc}) <= EYECUP_FLAT_SPAN;
            });
        if (entry.dropped > 0)
        {
            stripped.push_back(std::move(entry));
        }
    }
    if (stripped.empty())
    {
        return 0;
    }
    // A mesh of its own: the model's meshes are shared by every instance of the model file.
    std::shared_ptr<engine::Mesh> open = mesh->duplicate();
    int total = 0;
    for (Stripped& entry : stripped)
    {
        // The copy keeps the surface order, so the noted index still fits, and surfaces without a
        // cap stay untouched.
        open->surface_set_arrays(entry.surface, std::move(entry.arrays));
        total += entry.dropped;
        engine::log_info(engine::vformat("SCOPE: Eyecup-Deckel entfernt (%d von %.0f Dreiecken, %s)",
                                         entry.dropped, static_cast<double>(entry.triangles), eyecup.name()));
    }
    eyecup.set_mesh(std::move(open));
    return total;
}

// --- Build and teardown ---

Transform3D WeaponScope::_to_weapon(const Node* node) const
{
    // Gathers the transforms from the node up to the weapon, whose own pose is left out. Each
    // parent is multiplied on the left: without rotation or scale, a lens at z 0.02 in a part at z
    // 0.1 ends at 0.12. Nodes that are not 3D add nothing.
    Transform3D rel = Transform3D::IDENTITY;
    for (const Node* n = node; n != nullptr && n != &_weapon; n = n->parent())
    {
        if (const auto* n3 = dynamic_cast<const Node3D*>(n))
        {
            rel = n3->transform() * rel;
        }
    }
    return rel;
}

bool WeaponScope::build()
{
    if (is_built())
    {
        // One view per weapon: a second build replaces the first.
        teardown();
    }
    // The lens may sit at any depth of the model, hence the deep search. Without a lens or an eye
    // marker nothing is built and the scope stays off.
    auto* lens = dynamic_cast<Node3D*>(find_depth_first(&_weapon, NODE_LENS));
    auto* eye = _weapon.find_child<Node3D>(WeaponNode::MARKER_SCOPE_EYE);
    if (lens == nullptr || eye == nullptr)
    {
        engine::log_warning("WeaponNode: Scope-Lens/ScopeEye fehlt — kein Scope-View");
        return false;
    }
    _lens = lens;
    _eye = eye;
    // Runs before the scope's own parts exist; the image, label and reticle below set their layer
    // themselves.
    put_meshes_on_weapon_layer();

    auto view = std::make_unique<engine::SubViewport>(NODE_VIEW);
    view->set_size({SCOPE_BUDGET_FULL, SCOPE_BUDGET_FULL});
    // Nothing is rendered until set_active switches the view on, so an unused scope costs no
    // render pass.
    view->set_update_mode(engine::SubViewport::UpdateMode::DISABLED);
    // Shares the surrounding world, so the scope camera sees the match and not an empty scene.
    view->set_own_world_3d(false);
    view->set_audio_listener_enable_3d(false);
    auto* vignette = view->create_child<engine::UiLayer>(NODE_VIGNETTE);
    vignette->set_size({VIGNETTE_PICTURE_SIZE, VIGNETTE_PICTURE_SIZE});
    vignette->set_transparent_background(true);
    vignette->set_input_enabled(false);
    auto* picture = vignette->create_child<engine::TextureRect>("Picture");
    picture->set_texture(vignette_texture());
    picture->set_ignore_texture_size(true);
    picture->set_stretch_mode(engine::StretchMode::SCALE);
    picture->set_mouse_filter(engine::MouseFilter::IGNORE);
    picture->set_position({0.0, 0.0});
    picture->set_size(
        {static_cast<double>(VIGNETTE_PICTURE_SIZE), static_cast<double>(VIGNETTE_PICTURE_SIZE)});
    auto* camera = view->create_child<engine::Camera3D>(NODE_CAMERA);
    // The field of view comes from the current zoom step, which teardown leaves alone, so a
    // rebuilt scope keeps its zoom.
    camera->set_perspective(fov(), SCOPE_NEAR_CLIP, SCOPE_FAR_CLIP);
    camera->set_cull_mask(SCOPE_CULL_MASK);
    // The weapon takes ownership of the finished view; the raw pointer is only for reaching it.
    auto* view_node = static_cast<engine::SubViewport*>(_weapon.add_child(std::move(view)));
    // A view's first camera becomes its current one on entering; this one is current only while on.
    camera->clear_current(false);
    _view = view_node;
    _camera = camera;
    _budget = SCOPE_BUDGET_FULL;
    _lowered = false;
    _weapon._scope_viewport = view_node;

    // In weapon space, because the image, label and reticle become direct children of the weapon
    // and not of the lens.
    const Vector3 image_at = _to_weapon(lens).origin + Vector3{0.0, 0.0, SCOPE_IMAGE_LIFT};
    auto* image = _weapon.create_child<engine::MeshInstance3D>(NODE_IMAGE);
    image->set_mesh(square(SCOPE_IMAGE_SIZE));
    auto material = std::make_shared<engine::ShaderMaterial>(image_shader());
    material->set_resource_name("scope_image");
    // Links the view's live texture, so the image follows the scope camera without copying a
    // picture.
    material->set_shader_parameter(IMAGE_TEXTURE_PARAM,
                                   std::shared_ptr<engine::Texture>(view_node->get_texture()));
    image->set_material_override(std::move(material));
    image->set_position(image_at);
    image->set_layers(WeaponNode::WEAPON_RENDER_LAYER_BIT);
    image->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    // Image and label stay hidden until set_active shows them together with the running view.
    image->set_visible(false);
    _image = image;

    auto* label = _weapon.create_child<engine::Label3D>(NODE_LABEL);
    label->set_text(engine::vformat("%dx", static_cast<int>(magnification())));
    label->set_pixel_size(LABEL_PIXEL_SIZE);
    label->set_font_size(LABEL_FONT_SIZE);
    label->set_position(image_at + LABEL_OFFSET);
    label->set_layers(WeaponNode::WEAPON_RENDER_LAYER_BIT);
    label->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    label->set_visible(false);
    _label = label;

    // The eyecup is optional; where the model has one, its caps would block the look at the image.
    if (auto* eyecup = dynamic_cast<engine::MeshInstance3D*>(find_depth_first(&_weapon, NODE_EYECUP)))
    {
        strip_eyecup_caps(*eyecup, _to_weapon(eyecup));
    }

    auto* reticle = _weapon.create_child<engine::MeshInstance3D>(NODE_RETICLE);
    reticle->set_mesh(square(RETICLE_SIZE));
    reticle->set_material_override(reticle_material());
    // Sits a little further along +z than the image, on the side of the eye.
    reticle->set_position(_image ? image_at + Vector3{0.0, 0.0, RETICLE_LIFT}
                                 : _to_weapon(lens).origin + Vector3{0.0, 0.0, RETICLE_LENS_OFFSET});
    reticle->set_layers(WeaponNode::WEAPON_RENDER_LAYER_BIT);
    reticle->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    reticle->set_visible(false);
    _reticle = reticle;
    return true;
}

void WeaponScope::teardown()
{
    if (_active)
    {
        // Must come before the nodes go, since set_active returns early once the view, camera or
        // eye is missing, and would then not stop the view.
        set_active(false);
    }
    // The camera and the vignette are children of the view and go with it. The lens and the eye
    // belong to the model, so below they are only forgotten.
    remove_now(_view.get());
    remove_now(_image.get());
    remove_now(_label.get());
    remove_now(_reticle.get());
    _view.reset();
    _camera.reset();
    _image.reset();
    _label.reset();
    _reticle.reset();
    _lens.reset();
    _eye.reset();
    _weapon._scope_viewport.reset();
    // Cleared here as well, because set_active leaves the flags alone if one of its nodes was
    // already gone.
    _active = false;
    _weapon._scope_active = false;
    _zoom_prev = false;
}

void WeaponScope::put_meshes_on_weapon_layer()
{
    put_on_layer(&_weapon, WeaponNode::WEAPON_RENDER_LAYER_BIT);
}

// --- Queries ---

bool WeaponScope::is_built() const
{
    return static_cast<bool>(_view);
}

engine::SubViewport* WeaponScope::viewport() const
{
    return _view.get();
}

engine::Camera3D* WeaponScope::camera() const
{
    return _camera.get();
}

engine::MeshInstance3D* WeaponScope::image() const
{
    return _image.get();
}

engine::MeshInstance3D* WeaponScope::reticle() const
{
    return _reticle.get();
}

engine::Label3D* WeaponScope::zoom_label() const
{
    return _label.get();
}

Node3D* WeaponScope::lens() const
{
    return _lens.get();
}

Node3D* WeaponScope::eye() const
{
    return _eye.get();
}

Node3D* WeaponScope::_head_camera() const
{
    // Asks the viewport that the weapon itself is in. The scope camera lives in a view below the
    // weapon, so this finds the player's camera and not the scope's.
    const engine::Viewport* view = engine::viewport_of(&_weapon);
    return view != nullptr ? view->get_camera_3d() : nullptr;
}

bool WeaponScope::eye_in_zone() const
{
    const Node3D* eye = _eye.get();
    const Node3D* camera = _head_camera();
    // Compares squares, which saves the root: with a radius of 0.1, an eye 0.08 away gives 0.0064
    // < 0.01 and is inside. Without a marker or a camera the answer is no.
    return eye != nullptr && camera != nullptr &&
           (camera->global_position() - eye->global_position()).length_squared() <
               EYE_ZONE_RADIUS * EYE_ZONE_RADIUS;
}

bool WeaponScope::in_hand() const
{
    // Needs both the slot state and a living trigger hand; either one alone does not switch the
    // scope on.
    return _weapon.slot_state == WeaponNode::SlotState::IN_HAND && _weapon._trigger_hand.get() != nullptr;
}

// --- Frame step ---

void WeaponScope::update(double delta)
{
    if (!_eye)
    {
        return;
    }
    // The view (and its reticle) is on only for a weapon in a hand with the eye at its scope.
    const bool in_zone = in_hand() && eye_in_zone();
    // The zoom comes last because it reads _active, which _update_view may just have changed.
    _update_reticle(in_zone);
    _update_view(in_zone, delta);
    _update_zoom();
}

void WeaponScope::_update_reticle(bool in_zone)
{
    // Switched apart from set_active, so the reticle does not depend on the view, and only when
    // the visibility really changes.
    if (engine::MeshInstance3D* reticle = _reticle.get();
        reticle != nullptr && reticle->is_visible() != in_zone)
    {
        reticle->set_visible(in_zone);
    }
}

void WeaponScope::_update_view(bool in_zone, double delta)
{
    engine::Camera3D* camera = _camera.get();
    if (!_view || camera == nullptr)
    {
        return;
    }
    // Calls set_active only on a change. It resets the budget and writes to the log, so it must
    // not run in each frame.
    if (in_zone != _active)
    {
        set_active(in_zone);
    }
    if (_active)
    {
        // The camera is put on the eye marker again in every active step, so it follows the moving
        // weapon.
        camera->set_global_transform(eye_pose(*_eye.get()));
        _perf_tick(delta);
    }
    else if (camera->is_current())
    {
        // A move of the weapon (hand-over, holster) lets the camera enter its view again as the first one.
        camera->clear_current(false);
    }
}

void WeaponScope::set_active(bool active)
{
    engine::SubViewport* view = _view.get();
    engine::Camera3D* camera = _camera.get();
    const Node3D* eye = _eye.get();
    // With a part missing the flags keep their old value, so _active does not claim a view that
    // cannot run.
    if (view == nullptr || camera == nullptr || eye == nullptr)
    {
        return;
    }
    _active = active;
    // The weapon keeps its own copy of the flag, so both have to change together.
    _weapon._scope_active = active;
    if (active)
    {
        // Every switch-on starts at full size with a fresh time window, even if the guard had
        // lowered the last one.
        _budget = SCOPE_BUDGET_FULL;
        _lowered = false;
        _guard_timer = 0.0;
        apply_budget();
        view->set_update_mode(engine::SubViewport::UpdateMode::ALWAYS);
        camera->make_current();
        camera->set_global_transform(eye_pose(*eye));
        for (Node3D* shown : {static_cast<Node3D*>(_image.get()), static_cast<Node3D*>(_label.get())})
        {
            if (shown != nullptr)
            {
                shown->set_visible(true);
            }
        }
        double deviation = 0.0;
        // The angle between the barrel and the scope's line of sight, in degrees. It goes only
        // into the log, and a weapon without a muzzle marker reports 0.
        if (const auto* muzzle = _weapon.find_child<Node3D>(WeaponNode::MARKER_MUZZLE))
        {
            deviation =
                (-muzzle->global_basis().z).angle_to(-camera->global_basis().z) * 180.0 / std::numbers::pi;
        }
        engine::log_info(
            engine::vformat("SCOPE: aktiviert (Viewport %dx%d, FOV %.1f°, Vergr. %.1fx, Achs-Abw. %.2f°)",
                            _budget, _budget, fov(), magnification(), deviation));
        return;
    }
    // Stops the render pass itself; hiding the image alone would leave the view drawing each
    // frame.
    view->set_update_mode(engine::SubViewport::UpdateMode::DISABLED);
    camera->clear_current(false);
    for (Node3D* hidden : {static_cast<Node3D*>(_image.get()), static_cast<Node3D*>(_label.get())})
    {
        if (hidden != nullptr)
        {
            hidden->set_visible(false);
        }
    }
    engine::log_info("SCOPE: deaktiviert (Render-Pass gestoppt)");
}

bool WeaponScope::_match_running() const
{
    // Without a tree or a match state there is no match, and then the guard never lowers the
    // budget.
    const engine::SceneTree* tree = _weapon.get_tree();
    const auto* state = tree != nullptr ? tree->get_service<MatchState>(MatchState::NODE_NAME) : nullptr;
    return state != nullptr && state->phase != Phase::IDLE;
}

void WeaponScope::_perf_tick(double delta)
{
    _guard_timer += delta;
    // Frame steps rarely add up exactly: ten steps of 0.1 give 0.9999999999999999. For a window of
    // 1 second the epsilon lets that count as full, so the check does not slip by a frame.
    if (_guard_timer < SCOPE_FPS_WINDOW - TIME_EPSILON)
    {
        return;
    }
    // Reset before the checks, so a check that changes nothing also waits a full window for the
    // next one.
    _guard_timer = 0.0;
    if (_lowered || !_match_running())
    {
        return;
    }
    // _match_running was true, which proves that the tree is there. The rate is read once per
    // window, not in each frame.
    const double fps = engine::DisplayInfo::of(*_weapon.get_tree()).frames_per_second();
    // A rate of 0 is no reading and must not be taken for a slow frame rate.
    if (fps > 0.0 && fps < SCOPE_FPS_LIMIT)
    {
        // One step down per activation: the size then stays low until set_active starts afresh, so
        // it cannot swing between the two sizes.
        _lowered = true;
        set_budget(SCOPE_BUDGET_LOW);
        engine::log_info(
            engine::vformat("SCOPE: Perf-Wächter — Budget 1024→%d (FPS %.1f, Match)", _budget, fps));
    }
}

// Changes the size at once but leaves _lowered alone, so the guard can still act afterwards, and
// the next activation returns to the full size.
void WeaponScope::set_budget(int side)
{
    _budget = side;
    apply_budget();
}

void WeaponScope::apply_budget()
{
    if (engine::SubViewport* view = _view.get())
    {
        // The view is square like the image quad, so one side length is enough.
        view->set_size({_budget, _budget});
    }
}

// --- Zoom ---

void WeaponScope::_update_zoom()
{
    Node3D* trigger = _weapon._trigger_hand.get();
    if (trigger == nullptr || !_active)
    {
        // Forgets the button while the scope is off, so an old press is not carried into the next
        // use.
        _zoom_prev = false;
        return;
    }
    // Either hand may zoom, and both share one remembered state: pressing the second button while
    // the first is held does not step again. _pressed accepts the null that _other_hand gives when
    // there is no second controller.
    const bool pressed =
        _weapon._pressed(trigger, "ax_button") || _weapon._pressed(_weapon._other_hand(), "ax_button");
    // Steps only when the button goes down; holding it would otherwise run through a step in each
    // frame.
    if (pressed && !_zoom_prev)
    {
        step_zoom();
    }
    _zoom_prev = pressed;
}

void WeaponScope::step_zoom()
{
    // Wraps around after the last step: with three steps the index goes 0, 1, 2 and back to 0.
    _zoom_idx = (_zoom_idx + 1) % static_cast<int>(SCOPE_ZOOM_STEPS.size());
    _apply_zoom();
}

void WeaponScope::_apply_zoom()
{
    if (engine::Camera3D* camera = _camera.get())
    {
        // The camera and the label both take their value from the new index, so picture and number
        // stay in step. Either may be missing.
        camera->set_fov(fov());
    }
    // Cuts off the fraction: a magnification of 2.5 would be shown as 2x.
    const int shown = static_cast<int>(magnification());
    if (engine::Label3D* label = _label.get())
    {
        label->set_text(engine::vformat("%dx", shown));
    }
    if (auto* hand = dynamic_cast<engine::XRController3D*>(_weapon._trigger_hand.get()))
    {
        hand->trigger_haptic_pulse("haptic", 0.0, ZOOM_PULSE_STRENGTH, ZOOM_PULSE_S, 0.0);
    }
    engine::log_info(engine::vformat("SCOPE: Zoom %dx", shown));
}

}  // namespace game
