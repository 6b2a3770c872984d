// MagEject: the eject button that throws the seated magazine out of the well.
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"

#include <optional>

namespace engine {
class Node3D;
}

namespace game {

class ManualAction;

/// The child "MagEject" of a manual action. When the bound eject button (the controls slot "eject", read
/// from the settings every frame) goes down on either controller of the held weapon, the seated magazine
/// slides out of the well along the magazine direction for `SLIDE_S`, carried with the weapon, and then
/// falls. The state loses the magazine through "mag_remove" and "mag_drop", sent with consecutive numbers.
class MagEject : public engine::Node
{
public:
    static constexpr double SLIDE_S = 0.16;
    static constexpr double SLIDE_MIN_M = 0.08;
    static constexpr double SLIDE_MAX_M = 0.2;
    static constexpr double PUSH_MPS = 0.6;
    static constexpr double MAX_FALL_SPEED = 4.0;

    MagEject() = default;
    explicit MagEject(std::string_view name)
        : Node(name)
    {
    }

    /// Throws the seated magazine out; false when a slide-out runs, a hold is active, the weapon feeds single
    /// cartridges, no magazine is seated, the hand holds something, there is no magazine part, or
    /// "mag_remove" is refused. When a handler of the actions' `state_changed` frees the weapon, the eject
    /// stops there (true once "mag_remove" was accepted).
    bool try_eject();
    /// Whether the bound eject button is down now.
    [[nodiscard]] bool button_down() const;
    /// The copy sliding out, null when none.
    [[nodiscard]] engine::Node3D* sliding() const;

protected:
    void _enter_tree() override { set_process(true); }
    void _process(double delta) override;

private:
    struct Slide
    {
        engine::ObjectRef<engine::Node3D> node;
        double elapsed = 0.0;
        double distance = 0.0;
        engine::Transform3D start;  ///< in the weapon node's space
        engine::Vector3 last;
        engine::Vector3 velocity;
    };

    [[nodiscard]] ManualAction* _action() const;
    void _step_slide(double delta);

    bool _prev = false;
    std::optional<Slide> _slide;
};

}  // namespace game
