// RangeTarget and RangeBoard: hit reaction, tipping over and standing up, and the board's text.
#include "game/hub/range_target.h"

#include "engine/core/string_utils.h"
#include "engine/core/text_format.h"
#include "engine/core/tween.h"
#include "engine/math/basis.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace game {

namespace {

// Runs a target's reaction to a hit as three countdowns (flash, respawn, tilt) and formats the
// text of the statistics board. on_hit starts the countdowns and _process advances them, while
// _update_processing keeps the frame callback on just as long as one of them is running. Tilts go
// through _tilt_to, which sets up the motion, and _set_tilt, which writes the angle into the
// transform. The board is independent of the targets and shows the values it is handed.
constexpr std::string_view NODE_TORSO = "Torso";
constexpr std::string_view NODE_HEAD = "Head";
constexpr std::string_view NODE_TORSO_ZONE = "TorsoZone";
constexpr std::string_view NODE_HEAD_ZONE = "HeadZone";

}  // namespace

RangeTarget::RangeTarget(std::string_view name)
    : engine::Node3D(name)
{
}

void RangeTarget::_ready()
{
    // A zone area that is absent is skipped. The range reads this metadata from the area its ray
    // struck to learn which part was hit.
    if (engine::Node* zone = find_child(NODE_TORSO_ZONE))
    {
        zone->set_meta(META_ZONE, std::string(ZONE_BODY));
    }
    if (engine::Node* zone = find_child(NODE_HEAD_ZONE))
    {
        zone->set_meta(META_ZONE, std::string(ZONE_HEAD));
    }
}

void RangeTarget::on_hit(std::string_view zone, double /*distance*/)
{
    if (_fallen)
    {
        return;
    }
    // Any zone other than body, the head included, flashes in FLASH_OTHER.
    _set_glow(true, zone == ZONE_BODY ? FLASH_BODY : FLASH_OTHER);
    _flash_left = FLASH_TIME;
    _tilt_to(FALLEN_DEG, true);
    _fallen = true;
    _respawn_left = RESPAWN_TIME;
    // Must come last, since it decides from the flash, fall and tilt values set above.
    _update_processing();
}

void RangeTarget::_process(double delta)
{
    if (_flash_left > 0.0)
    {
        _flash_left -= delta;
        if (_flash_left <= 0.0)
        {
            _flash_left = 0.0;
            // The colour is ignored when switching off.
            _set_glow(false, FLASH_OTHER);
        }
    }
    if (_fallen)
    {
        _respawn_left -= delta;
        if (_respawn_left <= 0.0)
        {
            // Standing again at once, so it can be hit while it rises.
            _fallen = false;
            _respawn_left = 0.0;
            // Resets _tilt_time to 0, so the block below already moves the rise on by this frame's
            // delta. The fall is over by then, as FALL_TIME is shorter than RESPAWN_TIME.
            _tilt_to(0.0, false);
        }
    }
    if (_tilt_time < FALL_TIME)
    {
        // Clamping makes t exactly 1 on the last step, so the tilt lands on its goal and the
        // condition above turns false afterwards.
        _tilt_time = std::min(FALL_TIME, _tilt_time + delta);
        const double t = _tilt_time / FALL_TIME;
        const double w =
            _tilt_bounce ? engine::ease_weight(engine::TransitionType::BOUNCE, engine::EaseType::OUT, t) : t;
        // Halfway through the rise, at 0.3 s, w is 0.5 and the angle is -85 + 85 * 0.5 = -42.5
        // degrees.
        _set_tilt(_tilt_from + (_tilt_goal - _tilt_from) * w);
    }
    _update_processing();
}

void RangeTarget::_tilt_to(double deg, bool bounce)
{
    // From wherever it is now.
    _tilt_from = _tilt_deg;
    _tilt_goal = deg;
    _tilt_time = 0.0;
    _tilt_bounce = bounce;
}

// Rebuilds the rotation with deg as the x angle, so an authored x angle is lost at the first tilt.
// The y and z angles and the scale are read back and kept, or a turned or resized target would
// snap to defaults.
void RangeTarget::_set_tilt(double deg)
{
    _tilt_deg = deg;
    engine::Transform3D xf = transform();
    const engine::Vector3 scale = xf.basis.get_scale();
    const engine::Vector3 euler = xf.basis.get_euler();
    xf.basis =
        engine::Basis::from_euler({deg * std::numbers::pi / 180.0, euler.y, euler.z}).scaled_local(scale);
    set_transform(xf);
}

void RangeTarget::_update_processing()
{
    set_process(_fallen || _flash_left > 0.0 || _tilt_time < FALL_TIME);
}

// Returns the target's private material for one mesh, made at the first request, or null when
// there is none to copy. The index is the slot for that mesh in both arrays, so a name must keep
// its index.
engine::StandardMaterial3D* RangeTarget::_own_material(std::string_view mesh_name, int index)
{
    if (!_material_tried[index])
    {
        // Set before the lookup, so a missing mesh or a material of another type is not searched
        // for again at later hits.
        _material_tried[index] = true;
        auto* mesh = dynamic_cast<engine::MeshInstance3D*>(find_child(mesh_name));
        if (mesh != nullptr)
        {
            auto standard =
                std::dynamic_pointer_cast<engine::StandardMaterial3D>(mesh->get_active_material(0));
            if (standard != nullptr)
            {
                // A copy of its own, so every target flashes alone.
                _materials[index] = standard->duplicate();
                mesh->set_surface_override_material(0, _materials[index]);
            }
        }
    }
    return _materials[index].get();
}

void RangeTarget::_set_glow(bool on, const engine::Color& color)
{
    const std::string_view names[2] = {NODE_TORSO, NODE_HEAD};
    for (int i = 0; i < 2; ++i)
    {
        if (engine::StandardMaterial3D* mat = _own_material(names[i], i))
        {
            mat->emission_enabled = on;
            // Switching off leaves colour and energy as they are; the next flash overwrites them.
            if (on)
            {
                mat->emission = color;
                mat->emission_energy_multiplier = FLASH_ENERGY;
            }
        }
    }
}

RangeBoard::RangeBoard(std::string_view name)
    : engine::Label3D(name)
{
}

void RangeBoard::update_stats(double distance_m, double drop_m, std::string_view zone,
                              std::string_view target_name)
{
    // Raised before the text is built, so the first hit shows 1.
    ++_hits;
    set_text(board_text(_hits, distance_m, drop_m, zone, target_name));
}

std::string RangeBoard::board_text(int hits, double distance_m, double drop_m, std::string_view zone,
                                   std::string_view target_name)
{
    // A zone that is neither head nor body shows a dash.
    const std::string zone_text = zone == RangeTarget::ZONE_HEAD   ? "KOPF!"
                                  : zone == RangeTarget::ZONE_BODY ? "Körper"
                                                                   : "—";
    // A hit above the muzzle gives a negative drop and is shown as 0.0.
    const double drop = drop_m > 0.0 ? drop_m : 0.0;
    // The distance is rounded to whole metres with halves going away from zero, so 49.5 shows as
    // 50.
    return engine::vformat(
        "SCHIESSSTAND\n\nTreffer: %d\nLetzte Distanz: %d m\nFallhöhe: %.1f m\nZone: %s\nZiel: %s", hits,
        engine::round_half_away_to_int(distance_m), drop, zone_text, std::string(target_name));
}

}  // namespace game
