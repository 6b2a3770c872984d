// Lookups in the sky catalog: entries, the weather_sky rule, texture paths and fog colours.
#include "game/world/skybox_katalog.h"

#include "game/world/weather_presets.h"

#include <algorithm>

namespace game {

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// valid and the caller must not free it.
const SkyboxEintrag* SkyboxKatalog::eintrag(std::string_view id)
{
    for (const SkyboxEintrag& entry : EINTRAEGE)
    {
        if (entry.id == id)
        {
            return &entry;
        }
    }
    return nullptr;
}

bool SkyboxKatalog::ist_bekannt(std::string_view id)
{
    return id == ID_PROZEDURAL || eintrag(id) != nullptr;
}

bool SkyboxKatalog::ist_gueltig(const engine::Variant& value)
{
    if (value.is_nil())
    {
        return true;
    }
    const std::string* text = value.get_if<std::string>();
    return text != nullptr && (text->empty() || ist_bekannt(*text));
}

std::string SkyboxKatalog::textur_pfad(std::string_view id)
{
    // Tested before the lookup because the pack panorama is a catalog entry too and would
    // otherwise get a path below TEXTUR_DIR.
    if (id == ID_PACK_WUESTE)
    {
        return std::string(WeatherPresets::PANORAMA_SKY_PATH);
    }
    if (eintrag(id) == nullptr)
    {
        return {};
    }
    return std::string(TEXTUR_DIR) + std::string(id) + ".png";
}

engine::Color SkyboxKatalog::fog_farbe(std::string_view id, const engine::Color& fallback, double energie)
{
    const SkyboxEintrag* entry = eintrag(id);
    if (id == ID_PACK_WUESTE || entry == nullptr)
    {
        return fallback;
    }
    // Energy above 1 leaves the colour as it is, and less darkens it: sky_90 (0.22, 0.36, 0.53) at
    // 0.5 becomes (0.11, 0.18, 0.265).
    const double k = std::min(energie, 1.0);
    return engine::Color{entry->fog.r * k, entry->fog.g * k, entry->fog.b * k, 1.0};
}

}  // namespace game
