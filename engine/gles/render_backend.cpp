// The render device of a run, with the fallback to the null device.
#include "engine/gles/render_backend.h"

#include "engine/core/log.h"
#include "engine/render/null_render_device.h"
#include "engine/scene/display_info.h"
#include "engine/scene/render_sync.h"
#include "engine/ui/input_event.h"

namespace engine {

std::shared_ptr<RenderDevice> use_render_device(SceneTree& tree, GlesRenderDevice::CreateResult result)
{
    std::shared_ptr<RenderDevice> device;
    if (result.ok && result.device != nullptr)
    {
        device = result.device;
        DisplayInfo::of(tree).set_display(true, std::string(device->name()));
    }
    else
    {
        log_info("Render: GLES 3 nicht verfügbar (" + result.message + "), es zeichnet das Null-Gerät");
        device = std::make_shared<NullRenderDevice>();
        DisplayInfo::of(tree).set_display(false, std::string(device->name()));
    }
    tree.extension<RenderSync>().set_device(device);
    return device;
}

void deliver_window_input(SceneTree& tree, const InputEvent& event)
{
    // apply() takes the event into the held state, then emits event_applied for game code.
    InputState::of(tree).apply(event);
}

}  // namespace engine
