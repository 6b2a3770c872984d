// The skinned bodies: the soldier of the player body, the bot, and the two hand models, each with its
// skeleton, one skinned mesh (one bone per vertex, weight 1) and its clips.
#pragma once

#include "engine/io/gltf_document.h"
#include "tools/gen_world_library/package_writer.h"

namespace tools {

inline constexpr const char* SOLDIER_PATH = "assets/avatars/soldier/soldier_fingers.glb";
inline constexpr const char* BOT_PATH = "assets/avatars/orvandel_ual/ual1_standard.glb";
inline constexpr const char* LEFT_HAND_PATH = "assets/hands/left_hand.glb";
inline constexpr const char* RIGHT_HAND_PATH = "assets/hands/right_hand.glb";
/// Height of the soldier's eyes over its feet (its `headfront` bone sits there).
inline constexpr double SOLDIER_EYE_HEIGHT = 1.655;

[[nodiscard]] engine::GltfDocument soldier_model();
[[nodiscard]] engine::GltfDocument bot_model();
[[nodiscard]] engine::GltfDocument hand_model(bool left);

void add_bodies(PackageWriter& writer);

}  // namespace tools
