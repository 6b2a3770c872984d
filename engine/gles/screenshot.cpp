// Rendering a tree to a PNG file.
#include "engine/gles/screenshot.h"

#include "engine/core/scene_tree.h"
#include "engine/gles/gles_render_device.h"
#include "engine/scene/render_sync.h"

namespace engine {

// Draws a tree with the GLES device, reads the main view back and writes it as PNG; an empty path
// skips the file and just hands back the picture in `image`.
ScreenshotResult save_last_picture(GlesRenderDevice& device, const std::string& path)
{
    ScreenshotResult r;
    r.image = device.read_main();
    if (r.image.is_empty())
    {
        r.message = "kein Bild gezeichnet";
        return r;
    }
    if (!path.empty())
    {
        const ImageEncodeResult saved = save_png(r.image, path);
        if (!saved.ok)
        {
            // The picture stays in `image` although `ok` is false, so a failed write does not lose
            // it.
            r.message = saved.message;
            return r;
        }
    }
    r.ok = true;
    return r;
}

ScreenshotResult render_screenshot(SceneTree& tree, GlesRenderDevice& device, const std::string& path)
{
    device.draw_frame(tree.extension<RenderSync>().build_frame());
    return save_last_picture(device, path);
}

}  // namespace engine
