// StartXr: the stand-alone XR start scene, which brings the XR runtime up without the settings service.
#pragma once

#include "engine/scene/node_3d.h"

#include <memory>
#include <string_view>

namespace engine {
class SceneRegistry;
}

namespace game {

/// A 3D node that starts XR output on its own (no other code loads it; it checks the runtime on a device).
/// When it enters the tree it looks for the XR interface named "OpenXR": when that exists and is
/// initialised, the main view renders to the headset, the highest available display refresh rate is set
/// (when there is any) and "XR_OK: OpenXR initialized, refresh=<rate in use>" is logged; otherwise
/// "XR_FAIL: OpenXR not initialized". Every frame it turns its child "Cube", when it has one, about the
/// vertical axis by TURN_RATE_RAD_S.
class StartXr : public engine::Node3D
{
public:
    static constexpr std::string_view SCENE_PATH = "scenes/start_xr";
    static constexpr std::string_view NODE_CUBE = "Cube";
    static constexpr std::string_view XR_INTERFACE_NAME = "OpenXR";
    static constexpr double TURN_RATE_RAD_S = 0.5;

    StartXr();

    /// Registers the scene under SCENE_PATH: the start node with a child "Cube".
    static void register_scene(engine::SceneRegistry& registry);

protected:
    void _ready() override;
    void _process(double delta) override;
};

}  // namespace game
