// PistolWeapon: the weapon class of the legacy pistol scene `scenes/weapons/pistol`.
#pragma once

#include "game/weapons/weapon_node.h"

namespace engine {
class SceneRegistry;
}

namespace game {

/// The one-handed pistol of the legacy scene. It takes the definition "pistol1" when it is constructed and
/// builds from it like any weapon; without that definition it shows the fallback pistol
/// (`FALLBACK_MODEL_PATH`, turned 90° about the vertical, placed by `PistolGeometry`) with its own values:
/// profile "pistol1", fire interval 0.25 s, haptic strength 0.35, one hand, kick 0.006 m, pistol ballistics,
/// no scope.
class PistolWeapon : public WeaponNode
{
public:
    static constexpr std::string_view DEF_ID = "pistol1";
    static constexpr std::string_view FALLBACK_MODEL_PATH = "assets/weapons/guns_pack/pew.glb";
    static constexpr double FALLBACK_FIRE_INTERVAL_S = 0.25;
    static constexpr double FALLBACK_HAPTIC_STRENGTH = 0.35;
    static constexpr double FALLBACK_KICK = 0.006;

    static constexpr std::string_view SCENE_PATH = "scenes/weapons/pistol";

    PistolWeapon();

    /// Registers SCENE_PATH: a bare PistolWeapon that builds itself when it enters the tree.
    static void register_scene(engine::SceneRegistry& registry);

    /// Supplies the fallback model and markers when there is no definition and no "Model", then builds as
    /// any weapon.
    void build_from_def() override;

protected:
    [[nodiscard]] std::string _fallback_profile() const override { return std::string(DEF_ID); }
    [[nodiscard]] double _fallback_kick() const override { return FALLBACK_KICK; }
    [[nodiscard]] engine::Vector3 _fallback_eject_port() const override;
    [[nodiscard]] std::string _fallback_ballistics_id() const override { return "pistol"; }
    [[nodiscard]] bool _fallback_has_scope() const override { return false; }
};

}  // namespace game
