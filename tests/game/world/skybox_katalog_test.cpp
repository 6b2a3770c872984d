// Tests for the sky catalog: entries in order, the weather_sky rule, texture paths and fog colours.
#include "game/world/skybox_katalog.h"

#include <gtest/gtest.h>

#include <string>

namespace game {
namespace {

using engine::Color;
using engine::Variant;

// Alpha is checked against 1.0, not against expected.a, so a catalog fog colour must be opaque
// whatever the caller passes in.
void expect_color(const Color& actual, const Color& expected)
{
    EXPECT_DOUBLE_EQ(actual.r, expected.r);
    EXPECT_DOUBLE_EQ(actual.g, expected.g);
    EXPECT_DOUBLE_EQ(actual.b, expected.b);
    EXPECT_DOUBLE_EQ(actual.a, 1.0);
}

// Position counts here: EntriesInOrder compares row i with entry i, so adding, removing or moving
// a catalog entry needs the same change in this table.
const char* const CATALOG[][2] = {
    {"sky_panorama", "Wüste (Pack)"},
    {"sky_03", "Goldene Wolken (Sonnenuntergang)"},
    {"sky_06", "Glutroter Abend"},
    {"sky_12", "Roter Horizont (Abendrot)"},
    {"sky_14", "Wolkenfront (Tag)"},
    {"sky_17", "Violette Nacht (Milchstraße)"},
    {"sky_82", "Dämmerung mit Milchstraße"},
    {"sky_84", "Sternenhimmel mit Wolkenbändern"},
    {"sky_90", "Nachtwolken"},
    {"sky_94", "Sonne hinter Wolken"},
    {"sky_98", "Sternschnuppen (Nacht)"},
    {"sky_103", "Sonnenaufgang (Strahlen)"},
    {"sky_107", "Goldene Stunde"},
    {"sky_115", "Abendglühen (Wolkentürme)"},
};

TEST(SkyboxKatalogTest, EntriesInOrder)
{
    // ASSERT stops the test on a size mismatch, because the loop below indexes both tables with
    // one counter and would read past the end of a shorter one.
    ASSERT_EQ(SkyboxKatalog::EINTRAEGE.size(), std::size(CATALOG));
    for (size_t i = 0; i < std::size(CATALOG); ++i)
    {
        SCOPED_TRACE(CATALOG[i][0]);
        EXPECT_EQ(SkyboxKatalog::EINTRAEGE[i].id, CATALOG[i][0]);
        EXPECT_EQ(SkyboxKatalog::EINTRAEGE[i].name, CATALOG[i][1]);
        // Comparing addresses shows that eintrag hands out the catalog's own element and not a
        // copy.
        EXPECT_EQ(SkyboxKatalog::eintrag(CATALOG[i][0]), &SkyboxKatalog::EINTRAEGE[i]);
        EXPECT_TRUE(SkyboxKatalog::ist_bekannt(CATALOG[i][0]));
    }
    EXPECT_EQ(SkyboxKatalog::ID_PACK_WUESTE, "sky_panorama");
    EXPECT_EQ(SkyboxKatalog::ID_PROZEDURAL, "prozedural");
    // "prozedural" counts as a known id but has no entry, so a known id alone does not make the
    // result of eintrag safe to dereference.
    EXPECT_EQ(SkyboxKatalog::eintrag("prozedural"), nullptr);
    EXPECT_EQ(SkyboxKatalog::eintrag("sky_999"), nullptr);
    expect_color(SkyboxKatalog::eintrag("sky_107")->fog, {0.79, 0.54, 0.33});
}

TEST(SkyboxKatalogTest, WeatherSkyRule)
{
    // known is the answer of ist_bekannt for a text, valid that of ist_gueltig for any value. The
    // empty text parts them: it is not a known id, yet it is valid.
    struct Case
    {
        const char* name;
        Variant value;
        bool known;
        bool valid;
    };
    const Case cases[] = {
        {"absent", Variant(), false, true},
        {"empty", "", false, true},
        {"procedural", "prozedural", true, true},
        {"catalog_id", "sky_98", true, true},
        {"pack_panorama", "sky_panorama", true, true},
        {"unknown_id", "sky_999", false, false},
        {"case_matters", "SKY_98", false, false},
        {"number", 5, false, false},
        {"flag", true, false, false},
        {"list", engine::Array{"sky_98"}, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SkyboxKatalog::ist_gueltig(c.value), c.valid);
        // Rows that hold no text (absent, number, flag, list) skip this check, so their known
        // column has no effect.
        if (const std::string* text = c.value.get_if<std::string>())
        {
            EXPECT_EQ(SkyboxKatalog::ist_bekannt(*text), c.known);
        }
    }
}

TEST(SkyboxKatalogTest, TexturePaths)
{
    // The pack panorama lies outside the skybox folder, while the other catalog ids shown become
    // the file name. An id without an entry gives an empty path, so "../sky_14" never turns into
    // one.
    const char* const cases[][2] = {
        {"sky_panorama", "assets/textures/military_desert/Skybox_3.png"},
        {"sky_14", "assets/textures/skybox/sky_14.png"},
        {"sky_115", "assets/textures/skybox/sky_115.png"},
        {"sky_999", ""},
        {"prozedural", ""},
        {"", ""},
        {"../sky_14", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(SkyboxKatalog::textur_pfad(c[0]), c[1]);
    }
}

TEST(SkyboxKatalogTest, FogColours)
{
    // Alpha 0.5 differs from the 1.0 of a computed fog colour, so the equality check at the end
    // also proves that the fallback comes back untouched.
    const Color fallback{0.1, 0.2, 0.3, 0.5};
    const Color sky_14{0.48, 0.58, 0.71};
    struct Case
    {
        const char* name;
        const char* id;
        double energy;
        Color expected;
    };
    // Energy scales each channel and is capped at 1: red 0.48 gives 0.384 at 0.8, stays 0.48 at
    // 1.5 and falls to 0 at 0.
    const Case cases[] = {
        {"scaled", "sky_14", 0.8, {0.48 * 0.8, 0.58 * 0.8, 0.71 * 0.8}},
        {"capped_at_one", "sky_14", 1.5, sky_14},
        {"default_energy", "sky_14", 1.0, sky_14},
        {"no_lower_bound", "sky_14", 0.1, {0.048, 0.058, 0.071}},
        {"zero_energy", "sky_14", 0.0, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Color f = SkyboxKatalog::fog_farbe(c.id, fallback, c.energy);
        // The tolerance absorbs rounding, as 0.48 * 0.1 need not equal the literal 0.048 bit for
        // bit.
        EXPECT_NEAR(f.r, c.expected.r, 1e-12);
        EXPECT_NEAR(f.g, c.expected.g, 1e-12);
        EXPECT_NEAR(f.b, c.expected.b, 1e-12);
        EXPECT_DOUBLE_EQ(f.a, 1.0);
    }
    EXPECT_EQ(SkyboxKatalog::fog_farbe("sky_14", fallback), sky_14);
    // sky_panorama is in the catalog and still yields the fallback, and energy 0.3 does not darken
    // it.
    for (const char* id : {"sky_panorama", "sky_999", "prozedural", ""})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(SkyboxKatalog::fog_farbe(id, fallback, 0.3), fallback);
    }
}

}  // namespace
}  // namespace game
