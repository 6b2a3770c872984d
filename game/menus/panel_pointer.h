// PanelPointer: a laser from the right-hand controller that drives a VRPanel3D.
#pragma once

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/scene/node_3d.h"

#include <string_view>

namespace engine {
class MeshInstance3D;
}

namespace game {

class VRPanel3D;

/// A child of an XR controller (the first-run flow puts it under the right hand). Every physics step while
/// `active` and its panel exist it casts a RAY_LENGTH_M ray from the controller along the controller's −Z
/// axis against collision layer 1, the panel body's layer. When the first thing the ray meets is the panel's
/// body, the hit (in the panel node's space) and whether the controller holds TRIGGER_ACTION go to the
/// panel's `set_pointer_hit`, so a held trigger is one press and one release there.
///
/// The laser `Laser` (a thin unshaded, alpha-blended box) runs from the controller to the hit, or
/// RAY_LENGTH_M without one; it shows exactly while the pointer is active. Outside a controller the pointer
/// does nothing. Its owner frees it; the panel's handlers may free it inside `set_pointer_hit`.
class PanelPointer : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_LASER = "Laser";
    static constexpr double RAY_LENGTH_M = 3.0;
    static constexpr std::string_view TRIGGER_ACTION = "trigger_click";
    static constexpr double LASER_WIDTH_M = 0.006;
    static constexpr double LASER_MIN_LENGTH_M = 0.05;
    static constexpr engine::Color LASER_COLOR{1.0, 0.85, 0.4, 0.85};

    explicit PanelPointer(std::string_view name);

    /// The panel driven; the pointer does nothing without one.
    engine::ObjectRef<VRPanel3D> panel;

    /// While false no ray is cast and the laser is hidden.
    void set_active(bool active);
    [[nodiscard]] bool is_active() const { return _active; }
    /// Whether the ray met the panel in the last physics step.
    [[nodiscard]] bool is_hovering() const { return _hovering; }
    [[nodiscard]] engine::MeshInstance3D* laser() const;
    /// The laser's length as last shown, metres.
    [[nodiscard]] double laser_length() const { return _laser_length; }

protected:
    void _physics_process(double delta) override;

private:
    void _show_laser(double length);
    void _hide_laser();

    bool _active = false;
    bool _hovering = false;
    double _laser_length = 0.0;
    engine::ObjectRef<engine::MeshInstance3D> _laser;
};

}  // namespace game
