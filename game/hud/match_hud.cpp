#include "game/hud/match_hud.h"

#include "engine/scene/camera_3d.h"

namespace game {

MatchHUD::MatchHUD()
{
    set_name(NODE_NAME);
}

void MatchHUD::attach_to_camera(engine::Camera3D* camera, double distance, double width)
{
    (void)width;
    if (camera == nullptr)
    {
        return;
    }
    _camera = engine::ObjectRef<engine::Camera3D>(camera);
    ++_attach_count;
    set_position({0.0, 0.0, -distance});
}

void MatchHUD::set_conquest(const std::string& mode, const engine::Array& cps, int64_t score_a, int64_t score_b,
                            int64_t target)
{
    (void)cps;
    (void)score_a;
    (void)score_b;
    (void)target;
    _last_mode = mode;
}

void MatchHUD::set_mode_state(const std::string& mode, const engine::Dictionary& state)
{
    (void)state;
    _last_mode = mode;
}

}  // namespace game
