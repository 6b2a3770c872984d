// MatchHUD: the match HUD node, the bridge's child "MatchHUD". So far the surface the bridge drives; its
// panels come with the HUD work.
#pragma once

#include "engine/core/variant.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class Camera3D;
}

namespace game {

class MatchHUD : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MatchHUD";
    static constexpr double DEFAULT_DISTANCE_M = 1.0;
    static constexpr double DEFAULT_WIDTH_M = 1.0;

    MatchHUD();

    /// Hangs the HUD's quad (width x width/2, over everything) before `camera` at `distance` metres, with the
    /// pointer's panel body "HUDScreenBody" (layer 16) on it. Called once per camera.
    void attach_to_camera(engine::Camera3D* camera, double distance = DEFAULT_DISTANCE_M,
                          double width = DEFAULT_WIDTH_M);
    /// A conquest state message for the conquest strip.
    void set_conquest(const std::string& mode, const engine::Array& cps, int64_t score_a, int64_t score_b,
                      int64_t target);
    /// A mode state message for the hill and deathmatch strips.
    void set_mode_state(const std::string& mode, const engine::Dictionary& state);
};

}  // namespace game
