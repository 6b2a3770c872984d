// GrenadeModels: the catalog of the seven hand-grenade ids and the one loader of grenade models.
#pragma once

#include "engine/math/vector3.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Material;
class Node3D;
}  // namespace engine

namespace game {

/// The fixed grenade catalog (static only): model files, pin seats, effect kinds ("he", "blend", "smoke")
/// and the German labels, plus the loader every grenade model of the program goes through. Models and the
/// shared colour material are loaded once per run; a missing file is remembered as missing and never looked
/// up again, and nothing is logged.
class GrenadeModels
{
public:
    static constexpr std::string_view MODEL_DIR = "assets/weapons/ithappy/explosives/";
    /// The shared material: a JSON record (see docs/file-formats.md) at this path plus ".json".
    static constexpr std::string_view MATERIAL_PATH = "assets/weapons/ithappy/explosives/grenade_color";
    static constexpr double FALLBACK_RADIUS_M = 0.04;

    struct Entry
    {
        std::string_view id;
        std::string_view body;
        std::string_view pin;  ///< "" = none
        engine::Vector3 pin_at;
        std::string_view kind;
        std::string_view label;
    };

    static constexpr std::array<Entry, 7> TABLE{{
        {"he1", "grenade_he_01", "grenade_he_01_pin", {0.0097, 0.0324, 0.0187}, "he", "Splitter"},
        {"he2", "grenade_he_02", "grenade_he_02_pin", {0.0097, 0.0324, 0.0187}, "he", "Splitter leicht"},
        {"bomb", "bomb", "", {0.0, 0.05, 0.0}, "he", "Bombe"},
        {"blend1",
         "grenade_flashlight_01",
         "grenade_flashlight_01_pin",
         {0.0201, 0.0489, 0.0304},
         "blend",
         "Blend"},
        {"blend2",
         "grenade_flashlight_02",
         "grenade_flashlight_02_pin",
         {0.0201, 0.0489, 0.0304},
         "blend",
         "Blend kurz"},
        {"smoke1", "grenade_smoke_01", "grenade_smoke_01_pin", {0.0236, 0.0444, 0.0271}, "smoke", "Rauch"},
        {"smoke2", "grenade_smoke_02", "grenade_smoke_02_pin", {0.0236, 0.0444, 0.0271}, "smoke", "Nebel"},
    }};
    static constexpr std::array<std::string_view, 7> POUCH_ORDER{"he1",    "he2",    "bomb",  "blend1",
                                                                 "blend2", "smoke1", "smoke2"};

    GrenadeModels() = delete;

    [[nodiscard]] static const Entry* find(std::string_view grenade_id);
    [[nodiscard]] static bool known(std::string_view grenade_id) { return find(grenade_id) != nullptr; }
    /// "he", "blend" or "smoke"; "" for an unknown id.
    [[nodiscard]] static std::string kind_of(std::string_view grenade_id);
    /// The label; the id itself for an unknown id.
    [[nodiscard]] static std::string label_of(std::string_view grenade_id);
    /// The pin seat in the grenade's frame; zero for an unknown id.
    [[nodiscard]] static engine::Vector3 pin_offset(std::string_view grenade_id);
    [[nodiscard]] static bool has_pin(std::string_view grenade_id);
    /// A new node `Body` with the id's body model, or the fallback sphere (radius 0.04 m); never null.
    [[nodiscard]] static std::unique_ptr<engine::Node3D> body(std::string_view grenade_id);
    /// A new node `Pin` with the id's pin model; null without a pin or its file.
    [[nodiscard]] static std::unique_ptr<engine::Node3D> pin(std::string_view grenade_id);
    /// The shared material, loaded on first use; null when its file is missing or unreadable.
    [[nodiscard]] static std::shared_ptr<engine::Material> shared_material();
    /// Forgets the loaded models and the material (tests).
    static void reset();
    /// How many model files were looked up in the package so far (each at most once per run).
    [[nodiscard]] static int lookups();
};

}  // namespace game
