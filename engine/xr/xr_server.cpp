// XRServer: interface registry, tracker tables and the per-frame pose pass.
#include "engine/xr/xr_server.h"

#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"

#include <algorithm>
#include <cmath>

namespace engine {

void XRInterface::set_render_target_size_multiplier(double multiplier)
{
    if (std::isfinite(multiplier))
    {
        _render_target_scale = std::clamp(multiplier, 0.1, 4.0);
    }
}

XRServer::XRServer(SceneTree& tree)
    : _tree(tree)
{
    _hook = _tree.add_frame_hook(FrameStage::POLL, [this](double) { _on_poll(); });
}

XRServer::~XRServer()
{
    _tree.remove_frame_hook(_hook);
    if (_render_hook != 0)
    {
        _tree.remove_frame_hook(_render_hook);
    }
    for (auto& interface : _interfaces)
    {
        if (interface->is_initialized())
        {
            interface->uninitialize();
        }
    }
}

XRInterface* XRServer::add_interface(std::unique_ptr<XRInterface> interface)
{
    _interfaces.push_back(std::move(interface));
    return _interfaces.back().get();
}

XRInterface* XRServer::find_interface(std::string_view name) const
{
    for (const auto& interface : _interfaces)
    {
        if (interface->name() == name)
        {
            return interface.get();
        }
    }
    return nullptr;
}

XRInterface* XRServer::get_interface(int index) const
{
    return index >= 0 && index < get_interface_count() ? _interfaces[static_cast<size_t>(index)].get()
                                                       : nullptr;
}

XRInterface* XRServer::primary_interface() const
{
    for (const auto& interface : _interfaces)
    {
        if (interface->is_initialized() && interface->has_display())
        {
            return interface.get();
        }
    }
    return nullptr;
}

std::shared_ptr<XRControllerTracker> XRServer::ensure_controller_tracker(const std::string& name)
{
    if (auto existing = get_controller_tracker(name))
    {
        return existing;
    }
    auto tracker = std::make_shared<XRControllerTracker>(name);
    _controllers.push_back(tracker);
    tracker_added.emit(name);
    return tracker;
}

std::shared_ptr<XRControllerTracker> XRServer::get_controller_tracker(std::string_view name) const
{
    for (const auto& tracker : _controllers)
    {
        if (tracker->name() == name)
        {
            return tracker;
        }
    }
    return nullptr;
}

std::shared_ptr<XRBodyTracker> XRServer::ensure_body_tracker(const std::string& name)
{
    if (auto existing = get_body_tracker(name))
    {
        return existing;
    }
    auto tracker = std::make_shared<XRBodyTracker>(name);
    _bodies.push_back(tracker);
    tracker_added.emit(name);
    return tracker;
}

std::shared_ptr<XRBodyTracker> XRServer::get_body_tracker(std::string_view name) const
{
    for (const auto& tracker : _bodies)
    {
        if (tracker->name() == name)
        {
            return tracker;
        }
    }
    return nullptr;
}

void XRServer::remove_body_tracker(std::string_view name)
{
    std::erase_if(_bodies, [&](const auto& tracker) { return tracker->name() == name; });
}

void XRServer::trigger_haptic_pulse(std::string_view action, std::string_view tracker, double frequency_hz,
                                    double amplitude, double duration_s, double delay_s)
{
    XRInterface* interface = primary_interface();
    if (interface == nullptr || !std::isfinite(frequency_hz) || !std::isfinite(amplitude) ||
        !std::isfinite(duration_s) || !std::isfinite(delay_s))
    {
        return;
    }
    interface->trigger_haptic_pulse(action, tracker, std::max(frequency_hz, 0.0),
                                    std::clamp(amplitude, 0.0, 1.0), std::max(duration_s, 0.0),
                                    std::max(delay_s, 0.0));
}

void XRServer::register_node(XRNodeSync* node, Object* as_object)
{
    (void)node;
    const ObjectId id = as_object->object_id();
    if (std::find(_nodes.begin(), _nodes.end(), id) == _nodes.end())
    {
        _nodes.push_back(id);
    }
}

void XRServer::unregister_node(Object* as_object)
{
    std::erase(_nodes, as_object->object_id());
}

void XRServer::_on_poll()
{
    if (_render_hook == 0)
    {
        // After the render sync's own RENDER hook, so end_frame sees this frame's picture: the sync exists
        // from here on, and hooks of a stage run in the order they were added.
        (void)_tree.extension<RenderSync>();
        _render_hook = _tree.add_frame_hook(FrameStage::RENDER, [this](double) { _on_rendered(); });
    }
    // The headset's eyes are set afresh by the interface that renders this frame, if any.
    _tree.extension<MainViewport>().clear_xr_eyes();
    // Interfaces stay in place while they process: nothing removes one.
    for (size_t i = 0; i < _interfaces.size(); ++i)
    {
        if (_interfaces[i]->is_initialized())
        {
            _interfaces[i]->process(*this);
        }
    }
    // The main view follows the XR state when it changes: to the headset once an interface is initialised,
    // back to the window when none is. Between changes the flag stays as code set it.
    const bool xr = renders_to_xr();
    if (xr != _rendering_to_xr)
    {
        _rendering_to_xr = xr;
        _tree.extension<MainViewport>().set_use_xr(xr);
    }
    const XRInterface* primary = primary_interface();
    const bool focused = primary != nullptr && primary->has_focus();
    if (focused != _focused)
    {
        _focused = focused;
        focus_changed.emit(focused);
    }
    // A snapshot, resolved node by node: a button handler during processing may have freed any of them.
    std::erase_if(_nodes, [](ObjectId id) { return object_from_id(id) == nullptr; });
    const std::vector<ObjectId> nodes = _nodes;
    for (ObjectId id : nodes)
    {
        if (auto* node = dynamic_cast<XRNodeSync*>(object_from_id(id)))
        {
            node->_xr_sync(*this);
        }
    }
}

void XRServer::_on_rendered()
{
    for (size_t i = 0; i < _interfaces.size(); ++i)
    {
        if (_interfaces[i]->is_initialized())
        {
            _interfaces[i]->end_frame(*this);
        }
    }
}

}  // namespace engine
