// WristMinimap: the minimap worn on the inside of a wrist, shown while the player looks at it during play.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <string>
#include <string_view>

namespace engine {
class MeshInstance3D;
class UiViewport;
}  // namespace engine

namespace game {

class Minimap;

/// The 3D node "WristMinimap": a 256 px off-screen viewport holding a `Minimap`, shown on a square display
/// of DISPLAY_SIZE_M (unshaded, alpha-blended, no depth test, no shadow) under the hand that the setting
/// `gameplay/minimap_wrist` names. Shown only while nothing blocks it (camera, phase, open wrist menu, an
/// aimed scope) and the inside of the wrist faces the eye; fades in and out over FADE_S. While shown it
/// redraws and renders every REDRAW_S; while hidden its viewport does not render, the show test runs every
/// HIDDEN_CHECK_S and the map follows the world every MAP_CHECK_S. `_process` runs `tick`.
class WristMinimap : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "WristMinimap";
    static constexpr int VIEW_PX = 256;
    static constexpr double DISPLAY_SIZE_M = 0.085;
    static constexpr engine::Vector3 MOUNT_OFFSET{0.045, -0.03, 0.17};
    static constexpr double FACING_ON_DEG = 40.0;
    static constexpr double FACING_OFF_DEG = 50.0;
    static constexpr double GAZE_ON_DEG = 25.0;
    static constexpr double GAZE_OFF_DEG = 32.0;
    static constexpr double SCOPE_ALIGN_DEG = 20.0;
    static constexpr double FADE_S = 0.15;
    static constexpr double HIDDEN_CHECK_S = 0.1;
    static constexpr double REDRAW_S = 0.1;
    static constexpr double MAP_CHECK_S = 1.0;
    static constexpr std::string_view SETTING_KEY = "gameplay/minimap_wrist";

    WristMinimap();
    ~WristMinimap() override;

    /// Camera, hands and the wrist menu node (a `WristMenuControl`, or null); mounts on the hand the setting
    /// names and follows that setting. A node without a parent becomes that hand's child and is owned by it
    /// from then on (make it with `new` and let go).
    void setup(engine::Node3D* cam, engine::Node3D* left, engine::Node3D* right,
               engine::Node* menu = nullptr);
    /// "right" mounts on the right hand, any other value on the left.
    void set_hand(std::string_view side);

    [[nodiscard]] static bool should_show(const engine::Vector3& normal, const engine::Vector3& display_pos,
                                          const engine::Vector3& cam_pos, const engine::Vector3& cam_forward,
                                          bool was_shown);
    [[nodiscard]] static engine::Transform3D mount_transform(std::string_view side);
    [[nodiscard]] static bool scope_blocks(bool scope_active, bool held, const engine::Vector3& weapon_fwd,
                                           const engine::Vector3& cam_fwd);

    void tick(double delta);
    [[nodiscard]] bool is_shown() const { return _shown; }
    /// Whether the viewport is set to render (its rendering is not disabled).
    [[nodiscard]] bool is_rendering() const;
    /// The reason that hides the map now ("keine Kamera", "Phase", "Menü", "Zielfernrohr"), or "".
    [[nodiscard]] std::string blocking_reason() const;

    Minimap* minimap = nullptr;
    std::string hand_side;
    /// -1 follows the match phase, 0 always counts as the wrong phase, 1 ignores the phase.
    int active_override = -1;

    [[nodiscard]] engine::UiViewport* viewport() const { return _viewport; }
    [[nodiscard]] engine::MeshInstance3D* display() const { return _display; }
    [[nodiscard]] double fade() const { return _fade; }

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    void _on_setting_changed(const std::string& key, const engine::Variant& value);

    engine::UiViewport* _viewport = nullptr;
    engine::MeshInstance3D* _display = nullptr;
    engine::ObjectRef<engine::Node3D> _cam;
    engine::ObjectRef<engine::Node3D> _left;
    engine::ObjectRef<engine::Node3D> _right;
    engine::ObjectRef<engine::Node> _menu;
    bool _shown = false;
    double _fade = 0.0;
    double _hidden_accum = 0.0;
    double _map_timer = MAP_CHECK_S;
    double _redraw_timer = 0.0;
    std::string _last_state = "\x01";
    bool _setting_connected = false;
};

}  // namespace game
