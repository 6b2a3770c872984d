// StartXr: XR start-up on its own and the turning cube.
#include "game/player/start_xr.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/variant.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_interface.h"
#include "engine/xr/xr_server.h"

#include <algorithm>
#include <vector>

namespace game {

StartXr::StartXr()
    : engine::Node3D("StartXr")
{
    // Turns on the per-frame call that _process needs to rotate the cube.
    set_process(true);
}

void StartXr::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(SCENE_PATH, [] {
        auto root = std::make_unique<StartXr>();
        root->create_child<engine::Node3D>(NODE_CUBE);
        return std::unique_ptr<engine::Node>(std::move(root));
    });
}

void StartXr::_ready()
{
    // The lookup can give null, so both a missing interface and one that is not initialised end in
    // the same log line and leave the viewport untouched.
    engine::XRInterface* xr = engine::XRServer::of(*get_tree()).find_interface(XR_INTERFACE_NAME);
    if (xr == nullptr || !xr->is_initialized())
    {
        engine::log_info("XR_FAIL: OpenXR not initialized");
        return;
    }
    if (auto* viewport = dynamic_cast<engine::MainViewport*>(engine::viewport_of(this)))
    {
        viewport->set_use_xr(true);
    }
    const std::vector<double> rates = xr->get_available_display_refresh_rates();
    // max_element on an empty list would give an end iterator that must not be dereferenced, hence
    // the check.
    if (!rates.empty())
    {
        (void)xr->set_display_refresh_rate(*std::max_element(rates.begin(), rates.end()));
    }
    // Reads the rate back from the interface, because the result of the setter is ignored and the
    // requested rate may not be the one in use.
    engine::log_info("XR_OK: OpenXR initialized, refresh=" +
                     engine::Variant(xr->get_display_refresh_rate()).to_text());
}

void StartXr::_process(double delta)
{
    if (auto* cube = find_child<engine::Node3D>(NODE_CUBE))
    {
        // Scaling by delta keeps the speed independent of the frame rate: a 0.02 s frame turns the
        // cube by 0.01 rad.
        cube->rotate_y(TURN_RATE_RAD_S * delta);
    }
}

}  // namespace game
