// Desktop play: the desktop driver wired to the game's body (holsters, wrist, support grip) and its pages.
#pragma once

#include "engine/desktop/desktop_xr_driver.h"
#include "engine/math/transform3d.h"
#include "game/holsters/hand_visuals.h"
#include "game/player/player_body.h"

#include <cstdint>

namespace engine {
class Control;
class SceneTree;
class SimulatedXRInterface;
}  // namespace engine

namespace app {

/// The keys that bring a hand where the game asks for it (held: the hand stays there).
struct DesktopPresetKeys
{
    static constexpr engine::Key RIGHT_HIP =
        static_cast<engine::Key>(static_cast<int>(engine::Key::DIGIT_0) + 1);
    static constexpr engine::Key LEFT_HIP =
        static_cast<engine::Key>(static_cast<int>(engine::Key::DIGIT_0) + 2);
    static constexpr engine::Key BACK = static_cast<engine::Key>(static_cast<int>(engine::Key::DIGIT_0) + 3);
    static constexpr engine::Key WRIST = static_cast<engine::Key>(static_cast<int>(engine::Key::DIGIT_0) + 4);
    static constexpr engine::Key SUPPORT =
        static_cast<engine::Key>(static_cast<int>(engine::Key::DIGIT_0) + 5);
};

/// How far before the eyes the wrist preset holds the menu's screen (0.3 × 0.225 m): about 780 × 590 px
/// of a 1280 × 720 view, so its 1024 × 768 page shows at three quarters of its size.
inline constexpr double WRIST_SCREEN_DISTANCE_M = 0.18;
/// What the view leaves out while the wrist preset holds: the first-person body (arms and hands) and the
/// hand models, which would cover the screen and what the laser points at.
inline constexpr uint32_t WRIST_HIDDEN_LAYERS = game::PlayerBody::EGO_LAYER_BIT | game::HandVisuals::VIS_LAYER;

/// Head-relative hand poses (in the head's yaw frame unless noted):
/// - the right hip holster (right hand), the left hip holster (left hand) and the back holster (right
///   hand), each where the holster settles for the head's height, so the hand is inside its take radius
///   standing, crouching and prone;
/// - the left wrist up before the eyes, its menu screen square to the view `WRIST_SCREEN_DISTANCE_M` ahead
///   and centred; the same key brings the right hand a few centimetres before it, its laser aimed where
///   the view's middle meets the screen for the head's pitch, so looking up and down moves it over the
///   page's rows (Tab and the mouse move it sideways);
/// - the left hand on a rifle's front grip while the right hand holds it at rest (with the pitch).
[[nodiscard]] engine::Transform3D right_hip_offset(double head_height);
[[nodiscard]] engine::Transform3D left_hip_offset(double head_height);
[[nodiscard]] engine::Transform3D back_offset(double head_height);
[[nodiscard]] engine::Transform3D wrist_offset();
[[nodiscard]] engine::Transform3D wrist_pointer_offset(double pitch);
[[nodiscard]] engine::Transform3D support_grip_offset(const engine::DesktopDriverConfig& config);

/// The driver's configuration with the presets above.
[[nodiscard]] engine::DesktopDriverConfig desktop_driver_config();

/// The text field of a page (any UiViewport in the tree) that has the keyboard focus, or null.
[[nodiscard]] engine::Control* focused_text_field(engine::SceneTree& tree);

/// Starts desktop play on `xr` (the simulated interface, run input-only): the driver with the presets, and
/// the keyboard's typing (characters, Backspace, Enter, the cursor keys) handed to a page's focused text
/// field, which the driver then leaves alone.
void start_desktop_play(engine::SceneTree& tree, engine::SimulatedXRInterface& xr);

/// Logs every shot of a weapon in the tree ("INPUT-SCRIPT: Schuss aus '<weapon>'"), so a replayed session
/// shows in its log what the player did. Weapons are looked for once a frame, in the INPUT stage.
void log_weapon_shots(engine::SceneTree& tree);

}  // namespace app
