// VtmapWasser: a map's flat water surface, its shore-depth texture, its colours per weather preset and the
// shore mud on the terrain.
#pragma once

#include "engine/core/variant.h"
#include "engine/io/image.h"
#include "engine/math/color.h"

#include <array>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace engine {
class Material;
class Node3D;
}  // namespace engine

namespace game {

/// Water colours of one weather preset.
struct WasserFarben
{
    std::string_view preset;
    engine::Color farbe_flach;
    engine::Color farbe_tief;
    engine::Color reflex;
    double glanz = 1.0;
};

/// The water of a map: one rectangle over the whole terrain square at `water_level` (positive infinity:
/// no water). Static only; keeps no state.
///
/// The water judges heights on the scale the terrain is built with (the reader's decoder, no correction of
/// an inverted min/max), so water and terrain never disagree about where the ground lies; on maps with a
/// sane height range both scales are the same.
class VtmapWasser
{
public:
    static constexpr double INF = std::numeric_limits<double>::infinity();
    static constexpr double TIEFE_MAX = 4.0;
    static constexpr double MATSCH_UEBER = 0.06;
    static constexpr double MATSCH_HOEHE = 0.55;
    static constexpr engine::Color MATSCH_FARBE{0.34, 0.26, 0.18, 1.0};
    static constexpr double MATSCH_STAERKE = 0.75;
    static constexpr std::array<std::string_view, 2> SHADER_KANDIDATEN = {"shaders/wasser",
                                                                          "src/viewport/wasser"};
    static constexpr std::array<WasserFarben, 4> WETTER_WASSER = {{
        {"mittag", {0.1, 0.3, 0.34, 1.0}, {0.02, 0.1, 0.15, 1.0}, {0.72, 0.83, 0.92, 1.0}, 1.0},
        {"abend", {0.18, 0.26, 0.28, 1.0}, {0.04, 0.07, 0.11, 1.0}, {0.95, 0.62, 0.38, 1.0}, 1.2},
        {"regen", {0.2, 0.24, 0.26, 1.0}, {0.06, 0.09, 0.11, 1.0}, {0.55, 0.58, 0.62, 1.0}, 0.35},
        {"nacht", {0.02, 0.05, 0.09, 1.0}, {0.0, 0.015, 0.03, 1.0}, {0.16, 0.22, 0.38, 1.0}, 0.9},
    }};
    static constexpr std::string_view NODE_ROOT = "Wasser";
    static constexpr std::string_view NODE_FLAECHE = "WasserFlaeche";

    VtmapWasser() = delete;

    /// Whether `water_level` is a number (integer or real).
    [[nodiscard]] static bool hat(const engine::Dictionary& data);
    /// `water_level` as a real; INF when absent, not a number or not finite.
    [[nodiscard]] static double level(const engine::Dictionary& data);
    /// The "Wasser" node with its "WasserFlaeche", or null: no finite level, an unusable terrain block, or
    /// a level on or below the lowest terrain point.
    [[nodiscard]] static std::unique_ptr<engine::Node3D> baue(const engine::Dictionary& terrain, double level,
                                                              std::string_view weather);
    /// N × N single-channel depths: round(clamp((level − h) / 4, 0, 1) · 255) per grid point.
    [[nodiscard]] static engine::Image ufer_bild(std::span<const float> heights, int64_t n, double level);
    /// Amount of shore mud (0..1) at a terrain point of height h.
    [[nodiscard]] static double ufer_faktor(double h, double level);
    /// The colour with that amount of mud; alpha (the terrain slot) unchanged.
    [[nodiscard]] static engine::Color matsch_anwenden(const engine::Color& c, double factor);
    /// A new water material for the preset (unknown names take "mittag"); `ufer` sets `ufer_tex`.
    [[nodiscard]] static std::shared_ptr<engine::Material> make_material(std::string_view weather,
                                                                         const engine::Image* ufer = nullptr);
    /// The colour row of a preset name, "mittag" for an unknown one.
    [[nodiscard]] static const WasserFarben& farben(std::string_view weather);
};

}  // namespace game
