// DisplayInfo: whether the program shows a picture, and the frame rate it measures.
#pragma once

#include "engine/core/scene_tree.h"

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

/// Per-tree facts about the picture for game code: `DisplayInfo::of(tree)`.
///
/// `has_display()` is true when a real render device draws (a window, or the off-screen renderer of a
/// screenshot run); start-up sets it with the device's name. `frames_per_second()` counts the tree's frames
/// over whole seconds of the tree's clock and reports the last complete second: 0 until one has passed. Tests
/// inject a figure with `set_frames_per_second_override`.
class DisplayInfo : public TreeExtension
{
public:
    explicit DisplayInfo(SceneTree& tree);

    static DisplayInfo& of(SceneTree& tree) { return tree.extension<DisplayInfo>(); }

    [[nodiscard]] bool has_display() const { return _has_display; }
    [[nodiscard]] const std::string& device_name() const { return _device_name; }
    void set_display(bool has_display, std::string device_name);

    [[nodiscard]] double frames_per_second() const { return _override ? *_override : _fps; }
    void set_frames_per_second_override(std::optional<double> fps) { _override = fps; }

private:
    void _on_frame();

    SceneTree& _tree;
    bool _has_display = false;
    std::string _device_name = "null";
    double _fps = 0.0;
    std::optional<double> _override;
    uint64_t _window_start_usec = 0;
    uint64_t _frames_in_window = 0;
    bool _started = false;
};

}  // namespace engine
