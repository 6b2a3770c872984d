// M40Weapon: the weapon class of the legacy rifle scene `scenes/weapons/m40_rifle`.
#pragma once

#include "game/weapons/weapon_node.h"

#include <memory>

namespace engine {
class SceneRegistry;
}

namespace game {

/// The bolt-action rifle of the legacy scene. Its scene supplies the model and the markers; the class takes
/// the definition "m40" from the registry when it is constructed and otherwise runs on the weapon node's
/// fallback values (profile "m40", scope on, rifle ballistics).
class M40Weapon : public WeaponNode
{
public:
    static constexpr std::string_view DEF_ID = "m40";
    static constexpr std::string_view SCENE_PATH = "scenes/weapons/m40_rifle";
    static constexpr std::string_view MODEL_PATH = "assets/weapons/m40_rifle.glb";
    /// The scene's model length along the barrel, and its markers in the weapon's frame.
    static constexpr double MODEL_LENGTH_M = 1.175;
    static constexpr engine::Vector3 MUZZLE_AT{0.0, 0.045, -0.697};
    static constexpr engine::Vector3 GRIP_REAR_AT{0.0, -0.045, 0.23};
    static constexpr engine::Vector3 GRIP_FRONT_AT{0.0, -0.005, -0.25};
    static constexpr engine::Vector3 SCOPE_EYE_AT{0.0, 0.105, 0.2};
    static constexpr engine::Vector3 REST_POINT_AT{0.0, -0.03, -0.45};

    M40Weapon();

    /// The legacy rifle scene: an M40Weapon with its "Model" (from the builder's process cache, since a
    /// factory has no tree; given the palette and scaled to MODEL_LENGTH_M) and the five markers.
    [[nodiscard]] static std::unique_ptr<M40Weapon> instantiate_scene();
    /// Registers SCENE_PATH.
    static void register_scene(engine::SceneRegistry& registry);
};

}  // namespace game
