// MatchHUD: the match HUD node, the bridge's child "MatchHUD". So far the surface the bridge drives; its
// panels come with the HUD work.
#pragma once

#include "engine/core/object.h"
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
    static constexpr double DEFAULT_DISTANCE_M = 1.2;
    static constexpr double DEFAULT_WIDTH_M = 1.0;

    MatchHUD();

    /// Hangs the HUD before `camera` at `distance` metres, `width` metres wide.
    void attach_to_camera(engine::Camera3D* camera, double distance = DEFAULT_DISTANCE_M,
                          double width = DEFAULT_WIDTH_M);
    /// A conquest state message for the conquest strip.
    void set_conquest(const std::string& mode, const engine::Array& cps, int64_t score_a, int64_t score_b,
                      int64_t target);
    /// A mode state message for the hill and deathmatch strips.
    void set_mode_state(const std::string& mode, const engine::Dictionary& state);

    /// The camera the HUD hangs on, or null (never attached, or the camera is gone).
    [[nodiscard]] engine::Camera3D* camera() const { return _camera.get(); }
    [[nodiscard]] int attach_count() const { return _attach_count; }
    [[nodiscard]] const std::string& last_mode() const { return _last_mode; }

private:
    engine::ObjectRef<engine::Camera3D> _camera;
    int _attach_count = 0;
    std::string _last_mode;
};

}  // namespace game
