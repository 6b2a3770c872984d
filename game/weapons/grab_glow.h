// GrabGlow: the highlight on a part the free hand can grab.
#pragma once

#include <memory>

namespace engine {
class Node;
class ShaderMaterial;
}  // namespace engine

namespace game {

/// Class-level only. The highlight is the material overlay "shaders/grab_glow" of the game package, drawn
/// over every mesh of the part; its look is the shader's alone (no parameters are set here).
class GrabGlow
{
public:
    static constexpr const char* SHADER_PATH = "shaders/grab_glow";

    /// The highlight material, made once; null when the shader does not load.
    [[nodiscard]] static const std::shared_ptr<engine::ShaderMaterial>& material();
    /// Sets the overlay of every mesh node at or below `node` to the highlight (on) or to none (off) and
    /// returns how many mesh nodes it visited; 0 and nothing done for a null node, or for "on" without
    /// the material.
    static int set_glow(engine::Node* node, bool on);
    /// Some mesh at or below `node` has an overlay.
    [[nodiscard]] static bool is_glowing(const engine::Node* node);
    /// Forgets the loaded material (tests that change the package).
    static void reset();
};

}  // namespace game
