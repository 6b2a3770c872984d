// CartridgeLibrary: the bullet visuals of the two cartridge kinds, the orientation of a bullet in flight,
// and the shared casing meshes with their brass material.
#pragma once

#include "engine/math/basis.h"
#include "engine/math/vector3.h"

#include <memory>
#include <string_view>

namespace engine {
class Material;
class Mesh;
class Node3D;
}  // namespace engine

namespace game {

/// Class-level only. The bullet models come from the builder's process cache (loaded once); the casing
/// meshes and the material are made on first use and then shared by every pool of the process. Main thread
/// only.
class CartridgeLibrary
{
public:
    enum class Kind
    {
        RIFLE = 0,
        PISTOL = 1,
    };

    static constexpr std::string_view BULLET_SCENE_SNIPER = "assets/weapons/guns_pack/bulletsniper.glb";
    static constexpr std::string_view BULLET_SCENE_PEW = "assets/weapons/guns_pack/bulletPEW.glb";
    static constexpr double SNIPER_TARGET_LENGTH = 0.07;
    static constexpr double PEW_TARGET_LENGTH = 0.032;
    static constexpr double SNIPER_MODEL_LENGTH = 0.043987;
    static constexpr double SNIPER_MODEL_CENTER_Y = 0.006188;
    static constexpr double PEW_MODEL_LENGTH = 0.021273;
    static constexpr double PEW_MODEL_CENTER_Y = 0.00239;

    static constexpr double RIFLE_CASING_BOTTOM_R = 0.00595;
    static constexpr double RIFLE_CASING_TOP_R = 0.00475;
    static constexpr double RIFLE_CASING_HEIGHT = 0.0527;
    static constexpr double PISTOL_CASING_BOTTOM_R = 0.00495;
    static constexpr double PISTOL_CASING_TOP_R = 0.0044;
    static constexpr double PISTOL_CASING_HEIGHT = 0.0192;
    static constexpr int CASING_SEGMENTS = 12;

    static constexpr std::string_view NODE_VISUAL = "CartridgeVisual";

    /// The kind of a ballistics id: PISTOL for "pistol", RIFLE otherwise.
    [[nodiscard]] static Kind kind_for(std::string_view ballistics_id)
    {
        return ballistics_id == "pistol" ? Kind::PISTOL : Kind::RIFLE;
    }

    /// A new bullet visual "CartridgeVisual", owned by the caller: scaled uniformly by target length / model
    /// length, holding one instance of the kind's model turned −90° about X (its +Y, the length, along −Z,
    /// tip forward) and moved by the model's centre height along +Z, so the bullet is centred on the origin.
    /// Without the model file the visual is empty.
    [[nodiscard]] static std::unique_ptr<engine::Node3D> projectile(Kind kind);
    /// The orientation whose −Z points along `velocity` with +Y as up (+Z within 0.999 of vertical); the
    /// identity for a velocity of squared length below 0.000001.
    [[nodiscard]] static engine::Basis flight_basis(const engine::Vector3& velocity);
    /// The shared casing cylinder of a kind (12 segments, 1 ring), with the brass material.
    [[nodiscard]] static const std::shared_ptr<engine::Mesh>& casing_mesh(Kind kind);
    /// The shared brass: colour (0.83, 0.64, 0.24), metallic 0.85, roughness 0.32.
    [[nodiscard]] static const std::shared_ptr<engine::Material>& casing_material();
    /// Builds and drops one bullet visual of each kind and makes both casing meshes and the material.
    static void warm();
};

}  // namespace game
