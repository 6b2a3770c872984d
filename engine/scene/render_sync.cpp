// Building render frames from a tree's drawable nodes.
#include "engine/scene/render_sync.h"

#include "engine/core/node.h"
#include "engine/render/environment.h"
#include "engine/render/mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/decal.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/particles_3d.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/scene/viewport.h"
#include "engine/scene/world_environment.h"

#include <cmath>

namespace engine {

namespace {

// Keeps a registry of the tree's drawable nodes and turns it into a RenderFrame in the RENDER
// stage. Tree signals add and remove registry entries; _build walks them in registration order,
// files each node's record under the world its viewport resolves to, gathers the off-screen views,
// appends the main view last and then runs the fillers over the result. sync and build_frame share
// _build, but only sync advances the frame counter and uses up ONCE views. The slot vector and the
// id-to-slot map describe the same set of nodes and must change together.
bool is_drawable(const Node* node)
{
    return dynamic_cast<const GeometryInstance3D*>(node) != nullptr ||
           dynamic_cast<const Light3D*>(node) != nullptr ||
           dynamic_cast<const WorldEnvironment*>(node) != nullptr ||
           dynamic_cast<const SubViewport*>(node) != nullptr;
}

// Fills the part that meshes, labels, decals and particles have in common. Visibility is recorded
// as a flag, not used to skip the node, so hidden geometry still reaches the device.
void fill_base(RenderInstanceBase& r, const GeometryInstance3D& node)
{
    r.node_id = node.object_id();
    r.name = node.name();
    r.transform = node.global_transform();
    r.visible = node.is_visible_in_tree();
    r.layers = node.layers();
    r.cast_shadow = static_cast<int>(node.cast_shadow());
}

/// The world record for `world`, added on first use; worlds keep the order they were first met in.
RenderWorld& world_record(RenderFrame& frame, const std::shared_ptr<World3D>& world)
{
    // Nodes and views without a world are all filed under id 0, so they share one record.
    const uint64_t id = world != nullptr ? world->world_id() : 0;
    for (RenderWorld& w : frame.worlds)
    {
        if (w.world_id == id)
        {
            return w;
        }
    }
    frame.worlds.push_back({});
    frame.worlds.back().world_id = id;
    // The reference points into frame.worlds, so a later call that adds a world may invalidate it.
    // Finish with one record before asking for another.
    return frame.worlds.back();
}

// Fills what the main view and the off-screen views share; the caller adds the name, target,
// scaling or XR data that only its kind has.
RenderView view_record(const Viewport& view, const std::shared_ptr<World3D>& world)
{
    RenderView v;
    v.viewport_id = view.viewport_id();
    v.size = view.size();
    v.msaa = static_cast<int>(view.msaa_3d());
    v.world_id = world != nullptr ? world->world_id() : 0;
    if (const Camera3D* camera = view.get_camera_3d(); camera != nullptr)
    {
        RenderCamera c;
        c.node_id = camera->object_id();
        c.transform = camera->global_transform();
        // The projection is made for this view's aspect, so one camera seen through two views of
        // different shape gets a separate projection in each.
        c.projection = camera->get_projection(view.aspect());
        c.near = camera->near();
        c.far = camera->far();
        c.cull_mask = camera->cull_mask();
        v.camera = c;
    }
    return v;
}

// Decides whether an off-screen view goes into the frame being built. It only reads the mode;
// turning ONCE into DISABLED is left to _build, once the view has been recorded.
bool renders_now(const SubViewport& view)
{
    switch (view.update_mode())
    {
    case SubViewport::UpdateMode::DISABLED:
        return false;
    case SubViewport::UpdateMode::ONCE:
    case SubViewport::UpdateMode::WHEN_VISIBLE:
    case SubViewport::UpdateMode::ALWAYS:
        return true;
    case SubViewport::UpdateMode::WHEN_PARENT_VISIBLE:
    {
        // Only the direct parent counts. With no parent, or one that is not a Node3D, the cast
        // gives null and the view renders.
        const auto* parent = dynamic_cast<const Node3D*>(view.parent());
        return parent == nullptr || parent->is_visible_in_tree();
    }
    }
    // Reached only if the mode holds a value outside the enumerators; such a view is not rendered.
    return false;
}

// One weighted surface is enough to treat the whole mesh as skinned, so the search stops at the
// first hit.
bool has_bone_weights(const Mesh& mesh)
{
    for (int i = 0; i < mesh.surface_count(); ++i)
    {
        if (!mesh.surface_get_arrays(i).weights.empty())
        {
            return true;
        }
    }
    return false;
}

/// The skinning transforms of a mesh node directly under a skeleton: each bone's pose against its rest,
/// moved into the mesh node's own space (the node normally sits at identity under its skeleton).
std::vector<Transform3D> skin_of(const MeshInstance3D& node)
{
    const auto* skeleton = dynamic_cast<const Skeleton3D*>(node.parent());
    // An empty result means the mesh is drawn unskinned. That covers a node not directly under a
    // skeleton, a node without a mesh, and a mesh without weights.
    if (skeleton == nullptr || node.mesh() == nullptr || !has_bone_weights(*node.mesh()))
    {
        return {};
    }
    const Transform3D local = node.transform();
    const Transform3D local_inv = local.affine_inverse();
    std::vector<Transform3D> skin;
    skin.reserve(static_cast<size_t>(skeleton->get_bone_count()));
    for (int b = 0; b < skeleton->get_bone_count(); ++b)
    {
        // Undoes the rest pose, then applies the current one, so a bone standing in its rest gives
        // identity. With the rest at (0, 1, 0) and the pose at (0, 1.5, 0), both unrotated, the
        // result is a shift of 0.5 along Y.
        const Transform3D bone =
            skeleton->get_bone_global_pose(b) * skeleton->get_bone_global_rest(b).affine_inverse();
        // Read from right to left: mesh space to skeleton space, the bone's movement, then back.
        // If the mesh node is scaled by 2, a bone shift of 0.5 becomes 0.25 in mesh space, which
        // the node's own scale turns into 0.5 again.
        skin.push_back(local_inv * bone * local);
    }
    return skin;
}

}  // namespace

void RenderSync::add_filler(std::weak_ptr<void> alive, Filler filler)
{
    // Fillers run in the order they were added; expired ones are dropped by the next _build.
    _fillers.push_back({std::move(alive), std::move(filler)});
}

RenderSync::RenderSync(SceneTree& tree)
    : _tree(tree)
{
    tree.node_added.connect(&_receiver, [this](Node* node) { _on_node_added(node); });
    tree.node_removed.connect(&_receiver, [this](Node* node) { _on_node_removed(node); });
    // Nodes that were in the tree before this extension existed sent it no signal, so they are
    // collected here. Should one be announced again later, _on_node_added ignores the repeat.
    if (tree.root() != nullptr && tree.root()->is_inside_tree())
    {
        _scan(tree.root());
    }
    // The hook lives as long as the tree, like this extension.
    tree.add_frame_hook(FrameStage::RENDER, [this](double) { sync(); });
}

RenderSync::~RenderSync() = default;

// Visits a parent before its children, so the nodes found by the scan are registered in tree
// order.
void RenderSync::_scan(Node* node)
{
    _on_node_added(node);
    for (const auto& child : node->children())
    {
        _scan(child.get());
    }
}

void RenderSync::_on_node_added(Node* node)
{
    // The id check keeps a node from taking two slots, which would draw it twice and leave one
    // slot that removal could not find.
    if (!is_drawable(node) || _index.contains(node->object_id()))
    {
        return;
    }
    // The slot number must be read before the append: with 3 slots in use the new node gets slot
    // 3.
    _index.emplace(node->object_id(), _nodes.size());
    _nodes.emplace_back(node);
}

void RenderSync::_on_node_removed(Node* node)
{
    // The signal also arrives for nodes that were never registered; those have no index entry and
    // are ignored.
    const auto it = _index.find(node->object_id());
    if (it == _index.end())
    {
        return;
    }
    // Leave a hole and compact later: registration order is kept (the first environment node of a world
    // wins) and tearing down a big scene stays linear.
    _nodes[it->second].reset();
    _index.erase(it);
    ++_holes;
    // Compacts early only when holes are both numerous and more than half of the slots. 65 holes
    // in 129 slots trigger it (130 > 129), 65 in 130 do not. Smaller numbers wait for the next
    // _build.
    if (_holes > 64 && _holes * 2 > _nodes.size())
    {
        _compact();
    }
}

void RenderSync::_compact()
{
    // Removes the emptied slots and keeps the remaining ones in order, which decides whose
    // environment wins in a world.
    std::erase_if(_nodes, [](const ObjectRef<Node>& ref) { return ref.id() == NULL_OBJECT_ID; });
    // Each slot behind the first hole has moved down, so the old slot numbers are useless and the
    // map is rebuilt from scratch.
    _index.clear();
    for (size_t i = 0; i < _nodes.size(); ++i)
    {
        _index.emplace(_nodes[i].id(), i);
    }
    _holes = 0;
}

RenderFrame RenderSync::build_frame() const
{
    // _build is not const because it may compact the registry and drop expired fillers. Passing
    // false leaves the frame counter and the ONCE views as they are.
    return const_cast<RenderSync*>(this)->_build(false);
}

bool RenderSync::sync()
{
    // Without a device nothing is built, so the frame number stands still and ONCE views keep
    // waiting for their render.
    if (_device == nullptr)
    {
        return false;
    }
    const RenderFrame frame = _build(true);
    _device->draw_frame(frame);
    return true;
}

RenderFrame RenderSync::_build(bool advance_once)
{
    if (_holes > 0)
    {
        _compact();
    }
    RenderFrame frame;
    // A preview carries the number the next sync will use: with _frame at 7 both give 8, but only
    // sync stores it.
    frame.frame = advance_once ? ++_frame : _frame + 1;
    frame.time_s = _tree.process_time();
    MainViewport& main = _tree.extension<MainViewport>();
    // The main world first, so its index is stable for tests and devices.
    world_record(frame, main.find_world_3d());

    // Collected apart from the frame so that they can be placed ahead of the main view at the end.
    std::vector<RenderView> offscreen;
    for (const ObjectRef<Node>& ref : _nodes)
    {
        Node* node = ref.get();
        if (node == nullptr)
        {
            continue;
        }
        const Viewport* view = viewport_of(node);
        const std::shared_ptr<World3D> world = view != nullptr ? view->find_world_3d() : nullptr;
        if (auto* sub = dynamic_cast<SubViewport*>(node); sub != nullptr)
        {
            if (!renders_now(*sub))
            {
                continue;
            }
            // The sub-viewport shows the world it finds for itself, so the lookup made above for
            // ordinary nodes is not used for it.
            const std::shared_ptr<World3D> own = sub->find_world_3d();
            // Adds the record even if no node lives in that world, so the view's world_id has an
            // entry in the frame.
            world_record(frame, own);
            RenderView v = view_record(*sub, own);
            v.name = sub->name();
            v.transparent_background = sub->transparent_background();
            v.target = sub->get_texture();
            offscreen.push_back(std::move(v));
            // Comes after the view was recorded, and only for sync, so a preview does not use up
            // the single render.
            if (advance_once && sub->update_mode() == SubViewport::UpdateMode::ONCE)
            {
                sub->set_update_mode(SubViewport::UpdateMode::DISABLED);
            }
            continue;
        }
        RenderWorld& w = world_record(frame, world);
        if (const auto* env = dynamic_cast<const WorldEnvironment*>(node); env != nullptr)
        {
            // The first environment node's wins, except that one drawing no background of its own (a
            // brightness stand-in) gives way to one that does: it must not hide the sky, ambient light and
            // fog of the scene's environment.
            const std::shared_ptr<Environment>& candidate = env->environment();
            // While the slot is null any candidate is taken, so a node without an environment does
            // not block a later one. KEEP followed by a mode that draws a background switches to
            // the second; two KEEP environments, or two that draw one, leave the first in place.
            if (w.environment == nullptr ||
                (candidate != nullptr &&
                 w.environment->background_mode == Environment::BackgroundMode::KEEP &&
                 candidate->background_mode != Environment::BackgroundMode::KEEP))
            {
                w.environment = candidate;
            }
        }
        else if (const auto* light = dynamic_cast<const Light3D*>(node); light != nullptr)
        {
            RenderLight l;
            l.node_id = light->object_id();
            l.name = light->name();
            const auto* omni = dynamic_cast<const OmniLight3D*>(light);
            // Any light that is not an OmniLight3D is recorded as directional, with a range of 0.
            l.kind = omni != nullptr ? RenderLight::Kind::OMNI : RenderLight::Kind::DIRECTIONAL;
            l.transform = light->global_transform();
            l.visible = light->is_visible_in_tree();
            l.color = light->light_color();
            l.energy = light->light_energy();
            l.shadow = light->shadow_enabled();
            l.range = omni != nullptr ? omni->omni_range() : 0.0;
            l.distance_fade_enabled = light->distance_fade_enabled();
            l.distance_fade_begin = light->distance_fade_begin();
            l.distance_fade_length = light->distance_fade_length();
            w.lights.push_back(std::move(l));
        }
        else if (const auto* mesh = dynamic_cast<const MeshInstance3D*>(node); mesh != nullptr)
        {
            RenderMeshInstance r;
            fill_base(r, *mesh);
            r.mesh = mesh->mesh();
            // A node without a mesh is still recorded, with an empty material list. Otherwise the
            // list has one entry per surface, so material i belongs to surface i.
            const int surfaces = r.mesh != nullptr ? r.mesh->surface_count() : 0;
            for (int i = 0; i < surfaces; ++i)
            {
                r.materials.push_back(mesh->get_active_material(i));
            }
            r.overlay = mesh->material_overlay();
            r.skin = skin_of(*mesh);
            w.meshes.push_back(std::move(r));
        }
        else if (const auto* label = dynamic_cast<const Label3D*>(node); label != nullptr)
        {
            RenderLabel r;
            fill_base(r, *label);
            r.text = label->text();
            r.font_size = label->font_size();
            r.pixel_size = label->pixel_size();
            r.modulate = label->modulate();
            r.outline_size = label->outline_size();
            r.outline_modulate = label->outline_modulate();
            r.billboard = static_cast<int>(label->billboard());
            r.no_depth_test = label->no_depth_test();
            r.double_sided = label->double_sided();
            r.horizontal_alignment = static_cast<int>(label->horizontal_alignment());
            r.width = label->width();
            r.near_fade_hidden = label->near_fade_hidden();
            r.near_fade_shown = label->near_fade_shown();
            w.labels.push_back(std::move(r));
        }
        else if (const auto* decal = dynamic_cast<const Decal*>(node); decal != nullptr)
        {
            RenderDecal r;
            fill_base(r, *decal);
            r.size = decal->size();
            r.albedo = decal->albedo_texture();
            r.albedo_mix = decal->albedo_mix();
            r.modulate = decal->modulate();
            r.cull_mask = decal->cull_mask();
            w.decals.push_back(std::move(r));
        }
        else if (const auto* particles = dynamic_cast<const Particles3D*>(node); particles != nullptr)
        {
            RenderParticles r;
            fill_base(r, *particles);
            r.params = particles->params;
            r.emitting = particles->emitting();
            r.restart_count = particles->restart_count();
            w.particles.push_back(std::move(r));
        }
    }

    // The off-screen views stand before the main view, so a device that draws the list in order
    // has their pictures ready when the main view shows them.
    frame.views = std::move(offscreen);
    RenderView main_view = view_record(main, main.find_world_3d());
    main_view.main = true;
    main_view.scaling_3d_scale = main.scaling_3d_scale();
    main_view.vrs_mode = static_cast<int>(main.vrs_mode());
    main_view.use_xr = main.use_xr();
    // Eyes need XR switched on, eye data and a current camera. If one of these is missing, the
    // main view stays a single flat picture of its normal size.
    if (main.use_xr() && !main.xr_eyes().empty() && main_view.camera)
    {
        // The headset's picture: every eye from the head camera's place, through its own field of view.
        const RenderCamera& camera = *main_view.camera;
        main_view.size = main.xr_picture_size();
        for (const XREyeView& eye : main.xr_eyes())
        {
            // The tangent turns an eye's angle into a distance on the near plane: with near at 0.1
            // and an angle of 45 degrees the edge lies 0.1 from the axis. Each side has its own
            // angle, so the frustum may be lopsided.
            const double n = camera.near;
            // The offset is multiplied on the right, so it is applied in the camera's own frame
            // and the eyes turn with the head.
            main_view.eyes.push_back(
                {camera.transform * eye.offset,
                 Projection::frustum(n * std::tan(eye.angle_left), n * std::tan(eye.angle_right),
                                     n * std::tan(eye.angle_down), n * std::tan(eye.angle_up), n,
                                     camera.far)});
        }
    }
    frame.views.push_back(std::move(main_view));
    std::erase_if(_fillers, [](const FillerEntry& f) { return f.alive.expired(); });
    // A copy: a filler may add another.
    const std::vector<FillerEntry> fillers = _fillers;
    // A filler added during this loop first runs in the next frame built.
    for (const FillerEntry& f : fillers)
    {
        // Checked again because an earlier filler may have released this one's owner. Holding the
        // lock keeps the owner alive until the call returns.
        if (const std::shared_ptr<void> alive = f.alive.lock())
        {
            f.fn(frame);
        }
    }
    return frame;
}

}  // namespace engine
