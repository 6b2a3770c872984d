// WeaponMaterials: the materials of weapon models, chosen by the name of a surface's material.
#pragma once

#include <memory>
#include <string_view>

namespace engine {
class Node;
class StandardMaterial3D;
class Texture2D;
}  // namespace engine

namespace game {

/// One palette texture serves nearly every surface of every weapon model; a few surface names get a look
/// of their own (emissive marks, glass, sight glass and projection, reticles, the laser). Materials are
/// standard lit materials, one per name, made on first request and kept for the process, so every model
/// shares them: "Metal" and "" (a surface without material) are served the very "Color" material. Each
/// material carries its (mapped) name as resource name, culls back faces and has roughness 0.5 unless its
/// row says otherwise. Textures are read from the game package once; a missing texture leaves the
/// materials that use it untextured, with one warning "WeaponMaterials: Textur fehlt: <path>".
///
/// Static members only; main thread only, the caches are not guarded.
class WeaponMaterials
{
public:
    static constexpr int KIND_PALETTE = 0;
    static constexpr int KIND_OTHER = 1;

    static constexpr std::string_view PALETTE_TEXTURE =
        "assets/weapons/ithappy/ar/ar1/ar1_Demonstration_Textures_4.jpg";
    static constexpr std::string_view SMALL_RETICLE_TEXTURE =
        "assets/weapons/attach/tex/Demonstration_Sight_16.png";
    static constexpr std::string_view BIG_RETICLE_TEXTURE =
        "assets/weapons/attach/tex/Demonstration_Sight_01.png";
    static constexpr std::string_view LASER_TEXTURE = "assets/weapons/attach/tex/Demonstration_Laser_1.png";

    /// KIND_PALETTE for "Color", "Metal" and ""; KIND_OTHER for every other name.
    [[nodiscard]] static int kind_of(std::string_view name);
    /// The "Color" material: the palette texture.
    [[nodiscard]] static std::shared_ptr<engine::StandardMaterial3D> palette();
    /// The shared material of a surface material name; a name without a look of its own gets a
    /// palette-textured material of that name.
    [[nodiscard]] static std::shared_ptr<engine::StandardMaterial3D> by_name(std::string_view name);
    /// For the node and every descendant mesh node, each surface whose own material (the mesh's, not an
    /// override) is of palette kind and is not a standard material with an albedo texture gets the palette
    /// as the node's surface override. Every other surface keeps its material.
    static void apply_palette(engine::Node* node);

    /// Forgets the materials and textures (tests, package switches).
    static void reset();

private:
    [[nodiscard]] static std::shared_ptr<engine::Texture2D> _texture(std::string_view package_path);
};

}  // namespace game
