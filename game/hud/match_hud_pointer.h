// MatchHUDPointer: the right hand's laser that picks a spawn point on the HUD's spawn map.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector2.h"
#include "engine/scene/node_3d.h"

#include <string>
#include <string_view>

namespace engine {
class MeshInstance3D;
}

namespace game {

class MatchHUD;

/// A child of the right-hand controller. Every physics step it casts a RAY_LENGTH ray along the controller's
/// −Z against bodies and areas on the panel layer (16); while the HUD's phase is SPAWN_SELECT and the ray
/// meets the HUD's "HUDScreenBody", the hit becomes pointer motion in the HUD's viewport (its panel mapped
/// as HUD_W x HUD_H metres), and the controller's "trigger_click" becomes the left button there, after which
/// the HUD renders once more. The spawn choice that a press makes runs inside that press's handling.
class MatchHUDPointer : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MatchHUDPointer";
    static constexpr double RAY_LENGTH = 3.0;
    static constexpr double HUD_W = 1.0;
    static constexpr double HUD_H = 0.5;
    static constexpr std::string_view TRIGGER_ACTION = "trigger_click";

    MatchHUDPointer();

    /// Remembers the HUD, follows the parent controller's buttons and builds the laser (hidden).
    void setup(MatchHUD* hud);

    [[nodiscard]] bool hovering() const { return _hovering; }
    /// The viewport pixel of the last hover, (−1, −1) without one.
    [[nodiscard]] engine::Vector2 hover_pos() const { return _hover_pos; }
    [[nodiscard]] engine::MeshInstance3D* laser() const { return _laser; }
    /// Whether the pointer acts now (HUD attached, MatchState present, phase SPAWN_SELECT).
    [[nodiscard]] bool is_active() const;

protected:
    void _physics_process(double delta) override;

private:
    void _on_button(const std::string& action, bool pressed);
    void _set_laser(double length);

    engine::ObjectRef<MatchHUD> _hud;
    engine::MeshInstance3D* _laser = nullptr;
    bool _hovering = false;
    engine::Vector2 _hover_pos{-1.0, -1.0};
};

}  // namespace game
