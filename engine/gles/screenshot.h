// Screenshots: a tree's picture rendered off-screen and written as PNG.
#pragma once

#include "engine/io/image.h"

#include <string>

namespace engine {

class GlesRenderDevice;
class SceneTree;

struct ScreenshotResult
{
    bool ok = false;
    std::string message;  ///< German reason, when not ok
    Image image;          ///< the picture (row 0 at the top)
};

/// Renders the tree's scene as it stands now with `device` (without advancing one-shot views) and, with a
/// non-empty `path`, writes the main view's picture there as PNG.
ScreenshotResult render_screenshot(SceneTree& tree, GlesRenderDevice& device, const std::string& path);

/// Writes the picture the device last drew for the main view (the executable's --screenshot).
ScreenshotResult save_last_picture(GlesRenderDevice& device, const std::string& path);

}  // namespace engine
