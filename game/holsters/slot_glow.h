// SlotGlow: the small glowing sphere at a free holster's anchor while a hand brings a suitable weapon close.
#pragma once

#include "engine/math/color.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <functional>
#include <memory>
#include <string_view>

namespace engine {
class MeshInstance3D;
class SceneTree;
class StandardMaterial3D;
}  // namespace engine

namespace game {

class WeaponNode;

/// The holster's child "SlotGlow" with exactly one mesh child `Core`; hidden at creation and decided anew
/// every frame by `update_state`. The sphere mesh exists once for all glows.
class SlotGlow : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "SlotGlow";
    static constexpr std::string_view NODE_CORE = "Core";
    static constexpr engine::Color COLOR{0.25, 0.62, 1.0, 1.0};
    static constexpr double APPROACH_FACTOR = 0.5;
    static constexpr double CORE_RADIUS = 0.045;
    static constexpr double CORE_ALPHA_FAR = 0.3;
    static constexpr double CORE_ALPHA_IN = 0.85;
    static constexpr double PULSE_HZ = 2.2;
    static constexpr double DEFAULT_RADIUS = 0.25;

    SlotGlow();

    /// Stores the holster's snap radius and builds `Core` the first time.
    void setup(double radius);
    /// `free`: the holster is empty; `dist`: from the anchor to the nearest suitable held weapon. Shown
    /// within radius × 0.5, opacity lerp(0.15, 0.85, k) × pulse and scale lerp(1, 1.35, k), k falling from 1
    /// at half that reach to 0 at its edge.
    void update_state(bool free, double dist, double delta);
    /// The smallest distance from `anchor` to the `GripRear` (else origin) of a weapon held in a hand right
    /// now that passes `fits`; infinity without one or without a tree.
    [[nodiscard]] static double carried_distance(engine::SceneTree* tree, const engine::Vector3& anchor,
                                                 const std::function<bool(const WeaponNode&)>& fits = {});

    [[nodiscard]] double radius() const { return _radius; }
    [[nodiscard]] engine::MeshInstance3D* core() const;
    /// The opacity the core shows now.
    [[nodiscard]] double core_alpha() const;

private:
    void _build_core();

    double _radius = DEFAULT_RADIUS;
    double _t = 0.0;
    std::shared_ptr<engine::StandardMaterial3D> _core_mat;
};

}  // namespace game
