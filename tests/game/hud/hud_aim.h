// Aiming a right-hand controller at a pixel of the match HUD's panel through the simulated XR interface.
#pragma once

#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/physics/collision_object.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/hud/match_hud.h"
#include "game/hud/spawn_map_view.h"

namespace game::test {

/// The world point of a HUD viewport pixel on the panel body (a 1.0 x 0.5 m panel).
inline engine::Vector3 hud_pixel_world(const MatchHUD& hud, engine::Vector2 px)
{
    const engine::StaticBody* body = hud._hud_body.get();
    const engine::Vector3 local{(px.x / MatchHUD::VIEW_W - 0.5) * 1.0, (0.5 - px.y / MatchHUD::VIEW_H) * 0.5,
                                0.0};
    return body->global_transform().xform(local);
}

/// The HUD viewport pixel where the spawn map draws the point at map position `map_pos`.
inline engine::Vector2 spawn_point_pixel(MatchHUD& hud, engine::Vector2 map_pos)
{
    hud._viewport->layout_now();
    return hud.spawn_map->global_rect().position + hud.spawn_map->_to_screen(map_pos);
}

/// Queues the right hand's aim pose at `from` (world) looking at `target`; applied at the next frame.
inline void aim_right_hand(engine::SimulatedXRInterface& sim, const engine::XROrigin3D& origin,
                           const engine::Vector3& from, const engine::Vector3& target)
{
    const engine::Transform3D world = engine::Transform3D{engine::Basis{}, from}.looking_at(target);
    sim.set_pose("right_hand", "aim", origin.global_transform().affine_inverse() * world, true);
}

}  // namespace game::test
