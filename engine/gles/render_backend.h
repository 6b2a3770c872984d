// Choosing the render device of a run: the GLES 3 renderer where it works, else the null device.
#pragma once

#include "engine/core/scene_tree.h"
#include "engine/gles/gles_render_device.h"

#include <memory>

namespace engine {

/// Puts `result`'s device on the tree (RenderSync and DisplayInfo) when it is ok. Otherwise the null
/// device draws and one line says why: "Render: GLES 3 nicht verfügbar (<reason>), es zeichnet das
/// Null-Gerät". Returns the device now in use.
std::shared_ptr<RenderDevice> use_render_device(SceneTree& tree, GlesRenderDevice::CreateResult result);

struct InputEvent;
/// One event of the desktop window into the tree: `InputState::apply`, which then emits `event_applied`.
void deliver_window_input(SceneTree& tree, const InputEvent& event);

}  // namespace engine
