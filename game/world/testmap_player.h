// TestmapPlayer: the first-person walker of a desktop test run (keyboard and mouse).
#pragma once

#include "engine/math/vector3.h"
#include "engine/physics/character_body.h"

#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace engine {
class Camera3D;
struct InputEvent;
}  // namespace engine

namespace game {

/// A character body with a capsule (radius 0.35 m, height 1.8 m) and the camera "Camera" 0.65 m above its
/// centre. Walks at 6 m/s (14 with Shift, half while wading), jumps at 4.5 m/s, falls at 9.8 m/s², and climbs
/// steps up to 0.45 m with four ray probes (shin, step top, landing, headroom), because the body's own slide
/// does not climb edges. Below −200 m it returns to the point where it entered the tree.
///
/// Input comes from the tree's `InputState`, which the window feeds: the first mouse press captures the
/// mouse; captured motion turns the body (yaw) and pitches the camera (clamped to ±1.45 rad); W A S D by
/// physical position, Shift, Space; Esc prints the leave line and quits with status 0.
class TestmapPlayer : public engine::CharacterBody
{
public:
    static constexpr std::string_view NODE_NAME = "TestPlayer";
    static constexpr std::string_view CAMERA_NAME = "Camera";
    static constexpr double WALK_SPEED = 6.0;
    static constexpr double SPRINT_SPEED = 14.0;
    static constexpr double JUMP_SPEED = 4.5;
    static constexpr double GRAVITY = 9.8;
    static constexpr double MOUSE_SENS = 0.0025;
    static constexpr double EYE_HEIGHT = 0.65;
    static constexpr double KILL_Y_DROP_M = -200.0;
    static constexpr double STEP_HEIGHT = 0.45;
    static constexpr double STEP_PROBE_DIST = 0.7;
    static constexpr double STEP_LIFT_EPS = 0.02;
    static constexpr double WAT_MULT = 0.5;
    static constexpr double WAT_SINK_M = 0.28;
    static constexpr double PITCH_LIMIT = 1.45;
    static constexpr double CAMERA_FAR = 4000.0;
    static constexpr double CAMERA_BLEND_RATE = 6.0;
    static constexpr double CAPSULE_RADIUS = 0.35;
    static constexpr double CAPSULE_HEIGHT = 1.8;
    static constexpr std::string_view ESC_LINE =
        "[TestRun] Zurück zum Editor — Testfenster wird sauber beendet.";

    TestmapPlayer();

    /// The speed factor for feet at `fuesse_y` and water at `wasser_y`: 0.5 below a finite level, else 1.
    [[nodiscard]] static double wat_faktor(double fuesse_y, double wasser_y);
    /// The camera's target height: `basis_hoehe` − 0.28 m in water, else `basis_hoehe`.
    [[nodiscard]] static double kamera_ziel(double basis_hoehe, bool im_wasser);

    /// Lifts the walker onto a step ahead of `wish` (horizontal) when the probes allow it.
    bool try_step_up(const engine::Vector3& wish);
    /// Puts the body's feet on the surface under it: a short ray from just above the capsule down to below
    /// its feet (not from high above, which could land it on an object over the point). False without a hit.
    bool settle_feet();
    /// The input handling (the tree's InputState feeds it; tests may call it directly).
    void handle_input(const engine::InputEvent& event);

    double wasser_level = std::numeric_limits<double>::infinity();
    engine::Vector3 auto_move_dir;
    bool mouse_captured = false;
    /// Where Esc's line goes (stdout, flushed, when empty).
    std::function<void(const std::string&)> out;

    [[nodiscard]] engine::Camera3D* camera() const;
    [[nodiscard]] const engine::Vector3& reset_point() const { return _reset_point; }
    [[nodiscard]] double half_height() const { return CAPSULE_HEIGHT * 0.5; }

protected:
    void _enter_tree() override;
    void _ready() override;
    void _physics_process(double delta) override;

private:
    [[nodiscard]] bool _ray(const engine::Vector3& from, const engine::Vector3& to, engine::Vector3* point,
                            engine::Vector3* normal);
    void _update_camera_height(double delta);
    /// One character-body step; upward speed gained from contacts is dropped.
    void _slide(double delta);

    engine::Vector3 _reset_point;
    bool _reset_taken = false;
    bool _floor_before_slide = false;  ///< on a floor when this physics step's slide began
    double _step_delta = 0.0;          ///< of the running physics step, for the lift's second move
    engine::ObjectRef<engine::Camera3D> _camera;
};

}  // namespace game
