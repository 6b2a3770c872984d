// The hub's range, weapon walls, mirror, hint plaques and grenade rig, as the hub scene and the hub's
// start-up make and call them: the one place where the hub scene and the start-up touch those parts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Node;
class Node3D;
class XROrigin3D;
}  // namespace engine

namespace game {

/// The weapon wall `name` ("WeaponWall" or "WeaponWallOpen"), a 3D node in the group `weapon_wall`;
/// `filter` chooses which weapons of the registry it hangs (1 or 2).
[[nodiscard]] std::unique_ptr<engine::Node3D> make_weapon_wall(std::string_view name, int filter);
/// The range simulation `Ballistics` under `Range` (an implementation of `RangeShots`).
[[nodiscard]] std::unique_ptr<engine::Node3D> make_range_ballistics();
/// A pop-up target for `Range`: a post, the plates "Torso" and "Head" and their zones on the target layer.
[[nodiscard]] std::unique_ptr<engine::Node3D> make_range_target(std::string_view name);
/// The range statistics board `RangeBoard` under `SpawnPlatform`.
[[nodiscard]] std::unique_ptr<engine::Node3D> make_range_board();
/// The mirror `Mirror`, added by the hub under `SpawnPlatform` at start-up.
[[nodiscard]] std::unique_ptr<engine::Node3D> make_mirror();
/// A hint plaque with this id and the hub's text for it (its board, "Text" and the button "OkArea").
[[nodiscard]] std::unique_ptr<engine::Node3D> make_hint_plaque(std::string_view plaque_id);
/// The grenade rig `GrenadeRig`, added under the hub at the end of the start-up frame.
[[nodiscard]] std::unique_ptr<engine::Node3D> make_grenade_rig();

/// A wall's `setup(hub)`; false when `wall` is no weapon wall.
bool setup_weapon_wall(engine::Node* wall, engine::Node3D* hub);
/// The mirror's `setup(origin)`.
void setup_mirror(engine::Node* mirror, engine::XROrigin3D* origin);
/// A plaque's `load_state()`; false when `plaque` is no hint plaque.
bool load_plaque_state(engine::Node* plaque);
/// A plaque's id ("" for anything else).
[[nodiscard]] std::string plaque_id_of(const engine::Node* plaque);
/// A plaque's `dismiss()`; false when `plaque` cannot be dismissed.
bool dismiss_plaque(engine::Node* plaque);
/// The board's `update_stats`; false when `board` has no such operation.
bool update_range_stats(engine::Node* board, double distance_m, double drop_m, const std::string& zone,
                        const std::string& target_name);

}  // namespace game
