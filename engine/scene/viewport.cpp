// Viewports, worlds and current-camera bookkeeping.
#include "engine/scene/viewport.h"

#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"

#include <algorithm>
#include <atomic>

namespace engine {

namespace {

// Registers cameras with their view, picks which one is current, bounds view sizes and finds the
// view and world a node belongs to. The first camera added becomes current, and when it leaves,
// the remaining list is searched in order for a successor. World lookup climbs from a SubViewport
// through the views around it until one has a world to give, ending at the tree's main view, or at
// null outside a tree.
uint64_t next_id()
{
    static std::atomic<uint64_t> counter{0};
    // Worlds and views draw from this one counter, so a world and a view never share a number; the
    // first id is 1, which leaves 0 unused.
    return ++counter;
}

}  // namespace

World3D::World3D()
    : _id(next_id())
{
}

// --- Viewport ---

Viewport::Viewport()
    : _id(next_id())
{
}

Camera3D* Viewport::get_camera_3d() const
{
    return static_cast<Camera3D*>(_current.get());
}

std::vector<Camera3D*> Viewport::cameras() const
{
    std::vector<Camera3D*> out;
    for (const ObjectRef<Object>& ref : _cameras)
    {
        if (Object* o = ref.get(); o != nullptr)
        {
            out.push_back(static_cast<Camera3D*>(o));
        }
    }
    return out;
}

double Viewport::aspect() const
{
    const Vector2i s = size();
    return s.x > 0 && s.y > 0 ? static_cast<double>(s.x) / s.y : 1.0;
}

void Viewport::_add_camera(Camera3D* camera)
{
    _cameras.emplace_back(camera);
    // Also true when the reference to the old current camera has gone null, so the newcomer takes
    // over then too.
    if (get_camera_3d() == nullptr)
    {
        _current = ObjectRef<Object>(camera);
    }
}

void Viewport::_remove_camera(Camera3D* camera)
{
    const ObjectRef<Object> ref(camera);
    std::erase(_cameras, ref);
    if (_current == ref)
    {
        _current_to_next(camera);
    }
}

void Viewport::_set_current(Camera3D* camera)
{
    _current = ObjectRef<Object>(camera);
}

void Viewport::_current_to_next(Camera3D* leaving)
{
    // Cleared first, so that the view ends up with no current camera when the loop finds no other
    // live one.
    _current.reset();
    for (const ObjectRef<Object>& ref : _cameras)
    {
        if (Object* o = ref.get(); o != nullptr && o != leaving)
        {
            _current = ref;
            return;
        }
    }
}

// --- MainViewport ---

MainViewport::MainViewport(SceneTree& tree)
    : _world(std::make_shared<World3D>())
{
    (void)tree;
}

void MainViewport::set_size(const Vector2i& size)
{
    // Each side is bounded on its own: 0 × 20000 becomes 1 × 16384.
    _size = {std::clamp(size.x, 1, 16384), std::clamp(size.y, 1, 16384)};
}

void MainViewport::set_xr_eyes(const Vector2i& picture_size, std::vector<XREyeView> eyes)
{
    _xr_picture_size = {std::clamp(picture_size.x, 1, 16384), std::clamp(picture_size.y, 1, 16384)};
    _xr_eyes = std::move(eyes);
}

// --- SubViewport ---

SubViewport::SubViewport()
    : SubViewport("SubViewport")
{
}

SubViewport::SubViewport(std::string_view name)
    : Node(name)
    , _texture(std::make_shared<ViewportTexture>())
{
    _texture->set_viewport_id(viewport_id());
    _texture->set_size(_size.x, _size.y);
}

SubViewport::~SubViewport() = default;

void SubViewport::set_size(const Vector2i& size)
{
    _size = {std::clamp(size.x, 1, 16384), std::clamp(size.y, 1, 16384)};
    _texture->set_size(_size.x, _size.y);
}

void SubViewport::set_own_world_3d(bool own)
{
    // Switching on twice must keep the present world; without this return a second call would
    // replace it with a new one.
    if (own == own_world_3d())
    {
        return;
    }
    _own_world = own ? std::make_shared<World3D>() : nullptr;
}

std::shared_ptr<World3D> SubViewport::find_world_3d() const
{
    if (_own_world != nullptr)
    {
        return _own_world;
    }
    // The search starts at this node's parent, so it yields the surrounding view and not this one,
    // which would recurse without end.
    const Viewport* outer = viewport_of(this);
    return outer != nullptr ? outer->find_world_3d() : nullptr;
}

Viewport* viewport_of(const Node* node)
{
    if (node == nullptr)
    {
        return nullptr;
    }
    for (Node* p = node->parent(); p != nullptr; p = p->parent())
    {
        if (auto* sub = dynamic_cast<SubViewport*>(p); sub != nullptr)
        {
            return sub;
        }
    }
    SceneTree* tree = node->get_tree();
    return tree != nullptr ? &tree->extension<MainViewport>() : nullptr;
}

}  // namespace engine
