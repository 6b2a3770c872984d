// MenuPointer: the laser on the right hand that drives the wrist menu's page and dismisses hint plaques.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector2.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class MeshInstance3D;
}

namespace game {

/// A child `MenuPointer` of the right controller with the mesh child `Laser` (one unit long along z,
/// centred). Every physics step it casts a RAY_LENGTH ray along the controller's −z against bodies and
/// areas on RAY_MASK. A hit on the wrist menu's `ScreenBody` becomes a pointer move at the page pixel it
/// meets (also while the menu is closed); while the menu is open and the ray is on the screen, the trigger
/// presses and releases the left button there and the stick sends wheel steps (one at once, then one every
/// WHEEL_REPEAT_S). A hit on a hint plaque's area (metadata `plaque`) makes that plaque hovered, and the
/// trigger then dismisses it, with the menu open or not. The laser shows while the menu is open or a plaque
/// is hovered.
class MenuPointer : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "MenuPointer";
    static constexpr std::string_view NODE_LASER = "Laser";
    static constexpr double RAY_LENGTH = 3.0;
    static constexpr uint32_t RAY_MASK = 2 | 16;
    static constexpr double LASER_MIN = 0.05;
    static constexpr double STICK_THRESHOLD = 0.55;
    static constexpr double WHEEL_REPEAT_S = 0.22;
    static constexpr std::string_view TRIGGER = "trigger_click";
    static constexpr std::string_view STICK = "primary";

    MenuPointer();

    /// Keeps the hub and connects the parent controller's button notifications.
    void setup(engine::Node3D* hub);

    [[nodiscard]] engine::Vector2 hover_position() const { return _hover; }
    [[nodiscard]] bool hovers_screen() const { return _hovering; }
    [[nodiscard]] engine::Node* hovered_plaque() const { return _plaque.get(); }
    [[nodiscard]] const std::string& last_hit() const { return _last_hit; }
    [[nodiscard]] engine::MeshInstance3D* laser() const { return _laser.get(); }

protected:
    void _physics_process(double delta) override;

private:
    void _on_pressed(const std::string& action);
    void _on_released(const std::string& action);
    void _scroll();
    void _push_button(bool pressed);

    engine::ObjectRef<engine::Node3D> _hub;
    engine::ObjectRef<engine::MeshInstance3D> _laser;
    engine::ObjectRef<engine::Node> _plaque;
    engine::Vector2 _hover{-1.0, -1.0};
    bool _hovering = false;
    bool _set_up = false;
    std::string _last_hit = "nichts";
    int _wheel_dir = 0;
    double _wheel_time = 0.0;
};

}  // namespace game
