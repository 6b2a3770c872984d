// Fixed node names of the player's tracked rig: the XR origin under the hub and its children.
#pragma once

#include <string_view>

namespace game {

/// The XR origin: the hub's direct child, named after the engine's XR-origin type. Every finder of the rig
/// (holsters, belt, bodies, panels, mirror, match entry, voice) looks it up under this name.
inline constexpr std::string_view NODE_XR_ORIGIN = "XROrigin3D";
/// The head camera: the XR origin's child, named after the engine's XR camera type. It is the main view's
/// current camera in hub and match.
inline constexpr std::string_view NODE_HEAD_CAMERA = "XRCamera3D";
/// The two hand controllers, children of the XR origin (trackers "left_hand" and "right_hand").
inline constexpr std::string_view NODE_LEFT_HAND = "LeftHand";
inline constexpr std::string_view NODE_RIGHT_HAND = "RightHand";
/// The locomotion node (`PlayerRig`), a child of the XR origin.
inline constexpr std::string_view NODE_LOCOMOTION = "Locomotion";

}  // namespace game
