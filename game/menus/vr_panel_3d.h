// VRPanel3D: a flat 2D page floating in 3D, with pointer hits on its quad turned into mouse events.
#pragma once

#include "engine/core/object.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace engine {
class Control;
class MeshInstance3D;
class StaticBody;
class UiViewport;
}  // namespace engine

namespace game {

/// A 3D node that shows one control on a 1.6 × 1.0 m quad: the control fills an opaque 1600 × 1000 px
/// off-screen viewport (1000 px per metre both ways) whose picture, with its mip chain, textures the quad.
/// The viewport's update mode is ALWAYS, so a page that did not change since its last picture costs
/// nothing.
///
/// Children, made with the node: the viewport `Viewport`, the quad `Quad` (unshaded, linear filtering with
/// mipmaps, no shadows) centred 0.6 m ahead along the node's −Z axis, and on it the static body `Body`, one
/// 1.6 × 1.0 × 0.02 m box on collision layer 1. A quad faces +Z, so from there it shows its front to the
/// node's origin; the picture's top row is at the quad's top (+Y) and its first column at −X.
///
/// Pointers call `set_pointer_hit` with a point in this node's space: the sample becomes a mouse motion at
/// the pixel it meets, and a change of the trigger a left-button press or release there. Samples off the
/// quad are ignored. Handlers of the pushed events may free the panel.
class VRPanel3D : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "VRPanel3D";
    static constexpr std::string_view NODE_VIEWPORT = "Viewport";
    static constexpr std::string_view NODE_QUAD = "Quad";
    static constexpr std::string_view NODE_BODY = "Body";
    static constexpr int VIEWPORT_WIDTH = 1600;
    static constexpr int VIEWPORT_HEIGHT = 1000;
    static constexpr engine::Vector2 PANEL_SIZE{1.6, 1.0};
    /// How far ahead of the node (along −Z) the quad's centre stands.
    static constexpr double QUAD_DISTANCE_M = 0.6;
    static constexpr double BODY_DEPTH_M = 0.02;
    static constexpr uint32_t PANEL_LAYER = 1;

    VRPanel3D();

    /// Adds `control` to the viewport as the panel's page (`ui_root`), filling it; returns it. Null while the
    /// viewport is gone.
    engine::Control* mount_ui(std::unique_ptr<engine::Control> control);
    /// One pointer sample: `local_hit` in this node's space, `trigger_pressed` the trigger now.
    void set_pointer_hit(const engine::Vector3& local_hit, bool trigger_pressed);

    /// The pixel a point in this node's space meets, measured in the quad's plane (the depth is ignored);
    /// false when it lies off the quad.
    [[nodiscard]] bool pixel_at(const engine::Vector3& local_hit, engine::Vector2& pixel) const;
    /// The point in this node's space on the quad's face that shows `pixel`.
    [[nodiscard]] engine::Vector3 local_point_of_pixel(engine::Vector2 pixel) const;

    [[nodiscard]] engine::Control* ui_root() const;
    [[nodiscard]] engine::UiViewport* viewport() const;
    [[nodiscard]] engine::MeshInstance3D* quad() const;
    [[nodiscard]] engine::StaticBody* body() const;
    /// Whether the trigger was pressed at the last sample on the quad.
    [[nodiscard]] bool trigger_pressed() const { return _trigger_pressed; }

private:
    engine::ObjectRef<engine::Control> _ui_root;
    engine::ObjectRef<engine::UiViewport> _viewport;
    engine::ObjectRef<engine::MeshInstance3D> _quad;
    engine::ObjectRef<engine::StaticBody> _body;
    bool _trigger_pressed = false;
};

}  // namespace game
