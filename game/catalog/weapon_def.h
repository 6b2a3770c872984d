// WeaponDef: the definition record of one weapon id, its derived queries and its self-check.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/vector3.h"
#include "game/catalog/reload_spec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

/// One weapon as data: which model to show and how to turn and scale it, where the hands, muzzle, scope
/// eye, rest point and ejection port lie, how it fires, its sound, and whether and how it is reloaded by
/// hand. One record per weapon id, stored as `assets/weapons/defs/<id>.json` and found through
/// `WeaponRegistry`; the keys of the file are the field names below, and a key the file leaves out keeps
/// its default.
///
/// Offsets are points in metres in the weapon frame: the weapon node's frame after the model has been
/// turned by `model_rotation_deg` and scaled, barrel along -Z, +Y up, +X right. The id is also the name of
/// the weapon's fire profile on the match server.
///
/// Read-only once loaded; the registry hands the same record to every caller until it rescans.
struct WeaponDef
{
    static constexpr std::string_view FIRE_MODE_SEMI = "semi";
    static constexpr std::string_view FIRE_MODE_AUTO = "auto";
    static constexpr std::string_view BALLISTICS_M40 = "m40";
    static constexpr std::string_view BALLISTICS_PISTOL = "pistol";
    static constexpr double MAX_OFFSET_M = 10.0;
    static constexpr double MAX_FIRE_INTERVAL_S = 60.0;
    static constexpr double MAX_MODEL_SCALE = 100.0;
    static constexpr int64_t MAX_PELLETS = 100;

    std::string id;                      ///< weapon id and fire profile name; equals the file name
    std::string display_name;            ///< what the player sees
    std::string category;                ///< "pistol", "ar", "smg", "sr", "shotgun", "mg", "gl", ...
    std::string model_path;              ///< package path of the complete model
    double target_length_m = 0.0;        ///< the model is scaled to this Z length unless model_scale
    engine::Vector3 grip_offset;         ///< trigger-hand grip, marker GripRear; required
    engine::Vector3 muzzle_offset;       ///< muzzle, origin of shots, marker Muzzle; required
    std::string caliber;                 ///< for people only
    std::string fire_mode = "semi";      ///< "semi" or "auto"; any other text counts as "semi"
    double fire_interval_s = 0.45;       ///< shortest time between two shots
    std::string sound_path;              ///< shot sound in the package
    std::string hud_icon;                ///< nothing reads it
    engine::Vector3 grip_front_offset;   ///< support-hand grip, marker GripFront (with two_hands)
    engine::Vector3 scope_eye_offset;    ///< eye point behind the scope (with scope)
    engine::Vector3 rest_point_offset;   ///< bipod rest probe; none when zero
    engine::Vector3 eject_port_offset;   ///< where spent casings leave
    engine::Vector3 model_rotation_deg;  ///< Euler angles of the model turn, degrees
    double model_scale = 0.0;            ///< fixed scale; 0 or less: scale from target_length_m
    bool two_hands = true;               ///< the support hand may take the front grip
    bool scope = false;                  ///< magnifying scope view
    std::string ballistics_id = "m40";   ///< "pistol" or (every other value) the rifle ballistics
    double kick_offset_m = 0.015;        ///< visual push-back per shot
    double haptic_strength = 0.6;        ///< haptic pulse per shot
    bool manual_action = false;          ///< reloaded by hand with the default spec when no reload
    std::optional<ReloadSpec> reload;    ///< when present the weapon is reloadable
    int64_t pellets = 1;                 ///< projectiles per shot
    double spread_deg = 0.0;             ///< full cone angle of the pellets

    std::string load_path;  ///< the package path the record was loaded from

    /// A reload record is present or `manual_action` is set.
    [[nodiscard]] bool has_reload() const;
    /// The reload record when present; else a new default `ReloadSpec` when `manual_action`; else none.
    [[nodiscard]] std::optional<ReloadSpec> reload_spec() const;
    [[nodiscard]] const std::string& profile_name() const { return id; }
    /// `fire_mode` equals "auto" exactly (a capitalised "Auto" is semi-automatic).
    [[nodiscard]] bool is_auto() const;
    /// False for an empty id; else whether the load path is the convention path of the id.
    [[nodiscard]] bool def_path_ok() const;
    /// An id, non-zero muzzle and grip offsets, and every number (the reload record's too, its magazine
    /// size and reserve included) in its range.
    [[nodiscard]] bool is_usable() const;
    /// "<key> außerhalb <lo>..<hi>" for each number outside its range (NaN included), in field order:
    /// lengths and offsets within ±MAX_OFFSET_M, `fire_interval_s` at most MAX_FIRE_INTERVAL_S
    /// (zero or less has a problem text of its own and stays usable), `model_scale`
    /// ±MAX_MODEL_SCALE (zero or less is "not set", like `target_length_m`), `kick_offset_m` and
    /// `haptic_strength` 0..1, `pellets` 1..MAX_PELLETS, `spread_deg` 0..180, `model_rotation_deg` ±360.
    [[nodiscard]] std::vector<std::string> range_problems() const;
    /// German problem texts in check order (the reload record's own problems last); empty when sound.
    /// Advisory: the registry logs them and registers the record anyway.
    [[nodiscard]] std::vector<std::string> problems() const;

    /// Reads a definition object; absent keys keep their defaults, wrong-typed keys are noted in
    /// `wrong_keys` and keep their defaults. A "reload" that is null counts as absent.
    [[nodiscard]] static WeaponDef from_dictionary(const engine::Dictionary& data,
                                                   std::vector<std::string>& wrong_keys);
};

}  // namespace game
