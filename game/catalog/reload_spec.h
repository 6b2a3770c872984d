// ReloadSpec: how a weapon is reloaded by hand, its ammunition block and its self-check.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/vector3.h"
#include "game/weapons/weapon_ammo.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace game {

/// The reload part of a weapon definition: the ammunition model and the geometry of bolt, slide, pump,
/// magazine and feed cover that the hands work. Offsets are points in metres in the weapon frame (barrel
/// along -Z, +Y up, +X right, after the model's turn and scale). Plain data: read-only once loaded.
///
/// The defaults describe the bolt-action rifle m40 (five rounds, four spare magazines, a lifted bolt and its
/// part names); a definition with `manual_action` and no record reloads with exactly these values.
struct ReloadSpec
{
    static constexpr std::array<std::string_view, 4> BOLT_STYLES = {"lift", "slide", "hinge", "pump"};
    static constexpr double MAX_OFFSET_M = 10.0;
    static constexpr double MAX_REACH_M = 1.0;

    std::string model = "bolt";                          ///< "bolt", "auto", "pump" or "breech"
    int64_t mag_size = 5;                                ///< rounds per magazine; tube or breech capacity
    int64_t reserve = 4;                                 ///< spare magazines, or spare rounds for single feed
    bool cover = false;                                  ///< a feed cover over the belt; only with "auto"
    std::string bolt_style = "lift";                     ///< "lift", "slide", "hinge" or "pump"
    engine::Vector3 mag_offset = {0.0, -0.03, 0.005};    ///< magazine well: grab and insert point
    engine::Vector3 mag_dir = {0.0, -1.0, 0.0};          ///< the magazine leaves the well this way
    double mag_radius = 0.07;                            ///< grab radius around the magazine
    engine::Vector3 bolt_offset = {0.062, 0.04, 0.157};  ///< grab point of the closed bolt handle
    double bolt_radius = 0.075;                          ///< grab radius of bolt handle and feed cover
    double bolt_stroke = 0.09;                           ///< travel of bolt, slide or pump along +Z
    engine::Vector3 bolt_pivot = {0.0, 0.062, 0.16};     ///< a "lift" bolt turns about Z through this point
    bool slide_recoil = false;                           ///< the slide runs back on every shot
    engine::Vector3 cover_offset = {};   ///< grab point of the feed cover; needed with `cover`
    std::string bolt_node = "M40_Bolt";  ///< moving bolt or slide part in the model
    std::string mag_node = "M40_Mag";    ///< magazine part in the model
    std::string cover_node;              ///< feed cover part in the model
    std::string round_scene;             ///< model of the single round in the hand
    double round_length = 0.07;          ///< the held round is scaled to this length

    /// The block from which the ammunition is made, the same the match server keeps under "ammo":
    /// "model", "mag_size" (int), "cover" (bool) and exactly one of "reserve_rounds" (single feed) or
    /// "reserve_mags" (int).
    [[nodiscard]] engine::Dictionary ammo_block() const;
    /// A full ammunition state made from `ammo_block()` (clamped there).
    [[nodiscard]] WeaponAmmo new_ammo() const;
    /// "pump" or "breech": rounds are fed one at a time and the reserve counts rounds.
    [[nodiscard]] bool is_single() const;
    /// German problem texts in check order (the ranges of the numbers last); empty when sound.
    [[nodiscard]] std::vector<std::string> problems() const;
    /// The numbers outside their ranges (NaN included): offsets and directions within ±MAX_OFFSET_M, radii,
    /// stroke and round length 0..MAX_REACH_M.
    [[nodiscard]] std::vector<std::string> range_problems() const;
    /// `mag_size` outside 1..MAX_MAG and `reserve` outside 0..MAX_RESERVE, in that order (part of
    /// `problems`).
    [[nodiscard]] std::vector<std::string> count_problems() const;

    /// Reads the keys of a nested record; absent keys keep their defaults, wrong-typed keys are noted in
    /// `wrong_keys` with the prefix "reload.".
    [[nodiscard]] static ReloadSpec from_dictionary(const engine::Dictionary& data,
                                                    std::vector<std::string>& wrong_keys);
};

}  // namespace game
