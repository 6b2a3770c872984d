// XRServer: one tree's XR interfaces, trackers and tracked nodes.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/xr/xr_interface.h"
#include "engine/xr/xr_tracker.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class XRNodeSync;

/// The XR side of one SceneTree (`XRServer::of(tree)`): interfaces by name, the trackers they report, and
/// the nodes that follow trackers. Every frame, in the POLL stage, each initialised interface processes
/// (trackers change, button signals fire), then every registered tracked node takes its pose, so code in
/// physics and process steps sees this frame's poses.
///
/// The primary interface is the first initialised one with a display; while there is one, the main viewport
/// renders to it, otherwise to the flat window: when that changes, the next POLL stage sets the main
/// viewport's `use_xr` flag to match. Haptic pulses go to the primary interface. After the RENDER stage drew
/// a frame, each initialised interface's `end_frame` hands the picture to its headset.
class XRServer : public Object, public TreeExtension
{
public:
    static constexpr std::string_view BODY_TRACKER_NAME = "/user/body_tracker";
    static constexpr std::string_view HEAD_TRACKER_NAME = "head";
    static constexpr std::string_view HEAD_POSE = "default";

    explicit XRServer(SceneTree& tree);
    ~XRServer() override;

    static XRServer& of(SceneTree& tree) { return tree.extension<XRServer>(); }

    /// Emitted when a controller or body tracker is created (by name).
    Signal<const std::string&> tracker_added;
    /// Emitted in the POLL stage when the primary interface gains or loses the input focus.
    Signal<bool> focus_changed;

    [[nodiscard]] SceneTree& tree() const { return _tree; }

    // --- Interfaces ---

    /// Registers an interface (not initialised by this) and returns it.
    XRInterface* add_interface(std::unique_ptr<XRInterface> interface);
    /// The interface with this name, or null.
    [[nodiscard]] XRInterface* find_interface(std::string_view name) const;
    template <class T>
    [[nodiscard]] T* find_interface(std::string_view name) const
    {
        return dynamic_cast<T*>(find_interface(name));
    }
    [[nodiscard]] int get_interface_count() const { return static_cast<int>(_interfaces.size()); }
    [[nodiscard]] XRInterface* get_interface(int index) const;
    /// The first initialised interface with a display, or null.
    [[nodiscard]] XRInterface* primary_interface() const;
    /// True while an interface with a display is initialised: the main viewport renders to XR.
    [[nodiscard]] bool renders_to_xr() const { return primary_interface() != nullptr; }

    // --- Trackers ---

    /// The controller tracker of this name, created (and announced) on first use.
    std::shared_ptr<XRControllerTracker> ensure_controller_tracker(const std::string& name);
    [[nodiscard]] std::shared_ptr<XRControllerTracker> get_controller_tracker(std::string_view name) const;
    std::shared_ptr<XRBodyTracker> ensure_body_tracker(const std::string& name);
    /// The body tracker of this name, or null when the runtime offers none.
    [[nodiscard]] std::shared_ptr<XRBodyTracker> get_body_tracker(std::string_view name) const;
    void remove_body_tracker(std::string_view name);

    /// Sends a pulse to the primary interface; nothing without one.
    void trigger_haptic_pulse(std::string_view action, std::string_view tracker, double frequency_hz,
                              double amplitude, double duration_s, double delay_s);

    // --- Tracked nodes (used by the XR node classes) ---

    void register_node(XRNodeSync* node, Object* as_object);
    void unregister_node(Object* as_object);

private:
    void _on_poll();
    void _on_rendered();

    SceneTree& _tree;
    std::vector<std::unique_ptr<XRInterface>> _interfaces;
    std::vector<std::shared_ptr<XRControllerTracker>> _controllers;
    std::vector<std::shared_ptr<XRBodyTracker>> _bodies;
    std::vector<ObjectId> _nodes;
    bool _rendering_to_xr = false;
    bool _focused = false;
    FrameHookId _hook = 0;
    FrameHookId _render_hook = 0;
};

/// Implemented by nodes that follow a tracker (controllers, the head camera); the server calls it after
/// the interfaces processed, each frame.
class XRNodeSync
{
public:
    virtual void _xr_sync(XRServer& server) = 0;

protected:
    ~XRNodeSync() = default;
};

}  // namespace engine
