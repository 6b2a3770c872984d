// Frame-rate measurement on the tree's clock.
#include "engine/scene/display_info.h"

#include "engine/core/clock.h"

namespace engine {

DisplayInfo::DisplayInfo(SceneTree& tree)
    : _tree(tree)
{
    // The hook lives as long as the tree, like this extension.
    tree.add_frame_hook(FrameStage::RENDER, [this](double) { _on_frame(); });
}

void DisplayInfo::set_display(bool has_display, std::string device_name)
{
    _has_display = has_display;
    _device_name = std::move(device_name);
}

void DisplayInfo::_on_frame()
{
    const uint64_t now = _tree.clock().ticks_usec();
    if (!_started)
    {
        _started = true;
        _window_start_usec = now;
        _frames_in_window = 0;
        return;
    }
    ++_frames_in_window;
    const uint64_t elapsed = now - _window_start_usec;
    if (elapsed >= 1000000)
    {
        _fps = static_cast<double>(_frames_in_window) * 1e6 / static_cast<double>(elapsed);
        _window_start_usec = now;
        _frames_in_window = 0;
    }
}

}  // namespace engine
