// SkyboxKatalog: the panorama skies a map may choose with its `weather_sky` key.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/color.h"

#include <array>
#include <string>
#include <string_view>

namespace game {

/// One sky of the catalog.
struct SkyboxEintrag
{
    std::string_view id;    ///< the value of the map key `weather_sky`
    std::string_view name;  ///< German display name (for the map editor; the game never shows it)
    engine::Color fog;      ///< the sky's horizon colour, used as fog light colour
};

/// The constant sky catalog. A map's `weather_sky` is "" (the preset decides, which with the four presets
/// means the procedural sky), ID_PROZEDURAL, or one of the catalog ids. Static only; no state.
class SkyboxKatalog
{
public:
    /// The desert pack's panorama, whose texture is WeatherPresets::PANORAMA_SKY_PATH.
    static constexpr std::string_view ID_PACK_WUESTE = "sky_panorama";
    /// Forces the procedural sky built from the preset's colours.
    static constexpr std::string_view ID_PROZEDURAL = "prozedural";
    /// Game package folder of every other catalog sky: TEXTUR_DIR + id + ".png" (2048 × 1024).
    static constexpr std::string_view TEXTUR_DIR = "assets/textures/skybox/";

    /// The catalog in its order. The fog colour of the pack panorama is never used: its callers bring their
    /// own (the preset's panorama_fog_color).
    static constexpr std::array<SkyboxEintrag, 14> EINTRAEGE = {{
        {"sky_panorama", "Wüste (Pack)", {0.93, 0.8, 0.66}},
        {"sky_03", "Goldene Wolken (Sonnenuntergang)", {0.57, 0.63, 0.47}},
        {"sky_06", "Glutroter Abend", {0.66, 0.4, 0.45}},
        {"sky_12", "Roter Horizont (Abendrot)", {0.87, 0.44, 0.4}},
        {"sky_14", "Wolkenfront (Tag)", {0.48, 0.58, 0.71}},
        {"sky_17", "Violette Nacht (Milchstraße)", {0.58, 0.45, 0.65}},
        {"sky_82", "Dämmerung mit Milchstraße", {0.54, 0.48, 0.53}},
        {"sky_84", "Sternenhimmel mit Wolkenbändern", {0.58, 0.66, 0.65}},
        {"sky_90", "Nachtwolken", {0.22, 0.36, 0.53}},
        {"sky_94", "Sonne hinter Wolken", {0.47, 0.51, 0.61}},
        {"sky_98", "Sternschnuppen (Nacht)", {0.33, 0.54, 0.71}},
        {"sky_103", "Sonnenaufgang (Strahlen)", {0.5, 0.69, 0.75}},
        {"sky_107", "Goldene Stunde", {0.79, 0.54, 0.33}},
        {"sky_115", "Abendglühen (Wolkentürme)", {0.59, 0.44, 0.43}},
    }};

    SkyboxKatalog() = delete;

    /// The first entry with that id, or null.
    [[nodiscard]] static const SkyboxEintrag* eintrag(std::string_view id);
    /// True for ID_PROZEDURAL and for a catalog id.
    [[nodiscard]] static bool ist_bekannt(std::string_view id);
    /// The rule for the map key `weather_sky`: true for an absent value (nil), "", ID_PROZEDURAL and a
    /// catalog id; false for any other text and for every value that is not text. The map reader does not
    /// apply it: a `weather_sky` outside the rule simply ends in the procedural sky.
    [[nodiscard]] static bool ist_gueltig(const engine::Variant& value);
    /// The package path of a sky's texture: PANORAMA_SKY_PATH for the pack panorama, TEXTUR_DIR + id + ".png"
    /// for another catalog id, "" for anything else (ID_PROZEDURAL and "" included).
    [[nodiscard]] static std::string textur_pfad(std::string_view id);
    /// The fog light colour under a sky: `fallback` for the pack panorama and for an id not in the catalog;
    /// otherwise the entry's fog colour times min(energie, 1) (no lower bound), alpha 1.
    [[nodiscard]] static engine::Color fog_farbe(std::string_view id, const engine::Color& fallback,
                                                 double energie = 1.0);
};

}  // namespace game
