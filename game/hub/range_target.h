// RangeTarget and RangeBoard: the shooting range's pop-up targets and its statistics board.
#pragma once

#include "engine/math/color.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/node_3d.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class MeshInstance3D;
class StandardMaterial3D;
}  // namespace engine

namespace game {

/// A pop-up target under the hub's `Range`: children "Torso" and "Head" (mesh instances, required) and the
/// optional areas "TorsoZone" and "HeadZone", which must lie on collision layer 4 (value 8) to be hit. When
/// ready it gives the zones the metadata `zone` ("body", "head").
///
/// States: standing → hit: fallen for `RESPAWN_TIME`, tipping to −85° about its own x axis during the first
/// `FALL_TIME` (bouncing, eased out) → rising for `FALL_TIME` (linear), already counting as standing. A hit
/// also flashes both meshes for `FLASH_TIME`. Main thread only; processing runs only while a timer runs.
class RangeTarget : public engine::Node3D
{
public:
    static constexpr double FALL_TIME = 0.6;
    static constexpr double RESPAWN_TIME = 3.0;
    static constexpr double FLASH_TIME = 0.35;
    static constexpr double FALLEN_DEG = -85.0;
    static constexpr double FLASH_ENERGY = 2.5;
    static constexpr engine::Color FLASH_BODY{1.0, 0.2, 0.15, 1.0};
    static constexpr engine::Color FLASH_OTHER{1.0, 0.95, 0.5, 1.0};
    static constexpr std::string_view META_ZONE = "zone";
    static constexpr std::string_view ZONE_BODY = "body";
    static constexpr std::string_view ZONE_HEAD = "head";

    explicit RangeTarget(std::string_view name = "Target");

    /// The reaction to a hit on one of the zones (the distance is not used): ignored while fallen;
    /// otherwise flash, tip over and start the respawn countdown.
    void on_hit(std::string_view zone, double distance);

    [[nodiscard]] bool is_fallen() const { return _fallen; }
    [[nodiscard]] bool is_flashing() const { return _flash_left > 0.0; }
    /// The rotation about the own x axis in degrees.
    [[nodiscard]] double tilt_deg() const { return _tilt_deg; }

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void _set_tilt(double deg);
    void _tilt_to(double deg, bool bounce);
    void _set_glow(bool on, const engine::Color& color);
    void _update_processing();
    [[nodiscard]] engine::StandardMaterial3D* _own_material(std::string_view mesh_name, int index);

    bool _fallen = false;
    double _respawn_left = 0.0;
    double _flash_left = 0.0;
    double _tilt_deg = 0.0;
    // The running tilt: from, to, time so far, curve; inactive once the time reached FALL_TIME.
    double _tilt_from = 0.0;
    double _tilt_goal = 0.0;
    double _tilt_time = FALL_TIME;
    bool _tilt_bounce = false;
    std::shared_ptr<engine::StandardMaterial3D> _materials[2];
    bool _material_tried[2] = {false, false};
};

/// The statistics board `SpawnPlatform/RangeBoard`: a 3D text with the hit count (0 when the hub starts);
/// until the first hit it shows the text the scene gave it.
class RangeBoard : public engine::Label3D
{
public:
    explicit RangeBoard(std::string_view name = "RangeBoard");

    /// Counts the hit and rewrites the seven lines of the board.
    void update_stats(double distance_m, double drop_m, std::string_view zone, std::string_view target_name);
    [[nodiscard]] int hits() const { return _hits; }
    /// The board text for a hit count and a hit (pure).
    [[nodiscard]] static std::string board_text(int hits, double distance_m, double drop_m,
                                                std::string_view zone, std::string_view target_name);

private:
    int _hits = 0;
};

}  // namespace game
