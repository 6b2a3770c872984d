// Small lookups shared by the combat effects: the root's CombatNet, the effects' audio bus, the current
// camera and sounds of the game package.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class AudioStream;
class Camera3D;
class Node;
}  // namespace engine

namespace game {

class CombatNet;

/// `/root/CombatNet` of `node`'s tree, or null.
[[nodiscard]] CombatNet* root_combat_net(const engine::Node* node);
/// The acoustics service's "Gunshot" bus when it exists in `node`'s tree now, else "Master".
[[nodiscard]] std::string effects_bus(const engine::Node* node);
/// The current 3D camera of `node`'s viewport, or null.
[[nodiscard]] engine::Camera3D* current_camera(const engine::Node* node);
/// The decoded sound at a package path; null (and no log line) when the file is missing or does not decode.
[[nodiscard]] std::shared_ptr<engine::AudioStream> load_package_sound(std::string_view package_path);

}  // namespace game
