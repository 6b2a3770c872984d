// Tests for the attachment catalog: selections, the attachment string, stats and texts on the shipped
// catalog, and the empty catalog when the file is missing.
#include "game/catalog/attachment_catalog.h"

#include "engine/io/file_access.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace game {
namespace {

using Sel = AttachmentSelection;

// The catalog is reached through static calls only, so what it has loaded outlives a single test.
// Each test that uses this fixture therefore starts and ends with an unloaded catalog.
class AttachmentCatalogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The directory has to be set before the first lookup, because the catalog reads its file
        // on demand from the package directory of that moment.
        set_game_package_dir(engine::test::test_package_dir());
        AttachmentCatalog::reset();
    }
    void TearDown() override { AttachmentCatalog::reset(); }
};

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// An empty selection and the fully written-out defaults mean the same thing. normalize() fills
// every slot, and encode() drops whatever equals the default, so both forms travel as an empty
// string.
TEST_F(AttachmentCatalogTest, EveryWeaponsDefaultsAreValidAndEncodeEmpty)
{
    const std::vector<std::string> ids = AttachmentCatalog::weapon_ids();
    // Six pistols, ten ar, twelve smg, six each of sr, shotgun, mg and gl, plus flare_gun and
    // taser_gun make 54; the m40 is the 55th. A new weapon with attachments changes this number.
    ASSERT_EQ(ids.size(), 55u);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    for (const std::string& id : ids)
    {
        SCOPED_TRACE(id);
        const Sel full = AttachmentCatalog::normalize(id, {});
        EXPECT_EQ(AttachmentCatalog::validate(id, full), "");
        EXPECT_TRUE(AttachmentCatalog::is_default(id, full));
        EXPECT_EQ(AttachmentCatalog::encode(id, {}), "");
        EXPECT_EQ(AttachmentCatalog::validate(id, {}), "");
    }
    EXPECT_TRUE(AttachmentCatalog::is_overlay("m40"));
    EXPECT_FALSE(AttachmentCatalog::is_overlay("ar1"));
}

// For a weapon without an entry only validate() reports an error. The other calls answer
// neutrally, with an empty selection, an empty string or multipliers of 1.0, so callers can ask
// about a knife without a special case.
TEST_F(AttachmentCatalogTest, KnifeHasNoCatalog)
{
    EXPECT_FALSE(AttachmentCatalog::has_weapon("knife1"));
    EXPECT_FALSE(AttachmentCatalog::is_modular("knife1"));
    EXPECT_EQ(AttachmentCatalog::validate("knife1", {}), "Waffe 'knife1' hat keinen Aufsatz-Katalog");
    // The weapon is checked before its slots, so a filled request gives the same message as the
    // empty one above.
    EXPECT_EQ(AttachmentCatalog::validate("knife1", {{"sight", "sight_01"}}),
              "Waffe 'knife1' hat keinen Aufsatz-Katalog");
    EXPECT_TRUE(AttachmentCatalog::normalize("knife1", {{"sight", "sight_01"}}).empty());
    EXPECT_TRUE(AttachmentCatalog::is_default("knife1", {{"sight", "sight_01"}}));
    EXPECT_EQ(AttachmentCatalog::encode("knife1", {{"sight", "sight_01"}}), "");
    EXPECT_EQ(AttachmentCatalog::stats("knife1", {}).kick, 1.0);
    EXPECT_TRUE(AttachmentCatalog::weapon_data("knife1").empty());
}

TEST_F(AttachmentCatalogTest, ValidateGivesTheFirstErrorInRequestOrder)
{
    struct Case
    {
        Sel request;
        const char* error;
    };
    // An empty error means the request is accepted. An empty part is valid for muzzle, which is
    // optional, but not for magazine, which needs a part. In the sixth case sight passes, nix
    // fails second, and the misfit at muzzle is never reported. Slot names are compared exactly,
    // so " sight" with a leading blank is unknown.
    const Case cases[] = {
        {{{"muzzle", "sight_01"}}, "Teil 'sight_01' passt nicht an Slot 'muzzle' von 'ar1'"},
        {{{"nix", ""}}, "Slot 'nix' gibt es an 'ar1' nicht"},
        {{{"magazine", ""}}, "Teil '' passt nicht an Slot 'magazine' von 'ar1'"},
        {{{"muzzle", ""}}, ""},
        {{{"muzzle", "muzzle_suppressor_01"}, {"sight", "sight_03"}}, ""},
        {{{"sight", "sight_03"}, {"nix", "x"}, {"muzzle", "sight_01"}}, "Slot 'nix' gibt es an 'ar1' nicht"},
        {{{"muzzle", "sight_01"}, {"nix", "x"}}, "Teil 'sight_01' passt nicht an Slot 'muzzle' von 'ar1'"},
        {{{" sight", "sight_03"}}, "Slot ' sight' gibt es an 'ar1' nicht"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(AttachmentCatalog::validate("ar1", c.request), c.error);
    }
}

TEST_F(AttachmentCatalogTest, NormalizeDiffAndEncode)
{
    // The last two entries are deliberately bad: nix is no slot of ar1, and sight_01 does not fit
    // bar_left. The calls below must drop them without disturbing the two good ones.
    const Sel request = {
        {"sight", "sight_03"}, {"muzzle", "muzzle_suppressor_01"}, {"nix", "x"}, {"bar_left", "sight_01"}};
    const Sel full = AttachmentCatalog::normalize("ar1", request);
    // This must stop the test on failure, since the next lines index into the list. The result
    // follows the slot order of the weapon, which for ar1 begins with sight and then muzzle.
    ASSERT_EQ(full.size(), AttachmentCatalog::slot_ids("ar1").size());
    EXPECT_EQ(full[0], (std::pair<std::string, std::string>{"sight", "sight_03"}));
    EXPECT_EQ(full[1], (std::pair<std::string, std::string>{"muzzle", "muzzle_suppressor_01"}));
    EXPECT_EQ(AttachmentCatalog::diff("ar1", request),
              (Sel{{"sight", "sight_03"}, {"muzzle", "muzzle_suppressor_01"}}))
        << "parts that do not fit fall back to the default and leave the difference";
    // Here muzzle comes before sight although diff() lists sight first. The text does not depend
    // on the order of the request, as the next check shows with the two entries swapped, so equal
    // selections can be compared as strings.
    EXPECT_EQ(AttachmentCatalog::encode("ar1", request), "muzzle=muzzle_suppressor_01;sight=sight_03");
    EXPECT_EQ(AttachmentCatalog::encode("ar1", {{"muzzle", "muzzle_suppressor_01"}, {"sight", "sight_03"}}),
              "muzzle=muzzle_suppressor_01;sight=sight_03");
    EXPECT_EQ(AttachmentCatalog::decode("muzzle=muzzle_suppressor_01;sight=sight_03"),
              (Sel{{"muzzle", "muzzle_suppressor_01"}, {"sight", "sight_03"}}));
    // encode() does not report a misfit as validate() does. The slot falls back to its default,
    // which leaves nothing to write.
    EXPECT_EQ(AttachmentCatalog::encode("ar1", {{"muzzle", "sight_01"}}), "");

    // An emptied optional slot whose default is a part travels as "slot=".
    EXPECT_EQ(AttachmentCatalog::diff("ar1", {{"muzzle", ""}}), (Sel{{"muzzle", ""}}));
    EXPECT_EQ(AttachmentCatalog::encode("ar1", {{"muzzle", ""}, {"sight", "sight_collimator"}}),
              "muzzle=;sight=sight_collimator");
    // decode() gets no weapon, so it cannot judge slots or parts. It keeps the empty value, and
    // the difference between "muzzle=" and no muzzle entry survives the trip.
    EXPECT_EQ(AttachmentCatalog::decode("muzzle="), (Sel{{"muzzle", ""}}));
    EXPECT_FALSE(AttachmentCatalog::is_default("ar1", {{"muzzle", ""}}));
    // Naming the default part outright counts as no change; for ar1 that part is
    // muzzle_flash_hider_01.
    EXPECT_TRUE(AttachmentCatalog::is_default("ar1", {{"muzzle", "muzzle_flash_hider_01"}}));
}

// No fixture is needed, because decode() works on the text alone and never consults the catalog.
TEST(AttachmentStringTest, DecodeReadsPiecesExactly)
{
    struct Case
    {
        std::string text;
        Sel request;
    };
    // "sight=" and 394 more characters make exactly 400.
    const std::string long_part(394, 'x');
    // Pieces without "=" or without a slot name are skipped. A repeated slot takes the later value
    // but keeps its first position, so sight=a;muzzle=m;sight=b gives sight b, then muzzle m. Only
    // the first "=" splits, and blanks stay. The last two texts have 401 and 402 characters: one
    // over the limit already empties the whole result, even where the first piece alone would have
    // fitted.
    const Case cases[] = {
        {"", {}},
        {"sight=sight_03", {{"sight", "sight_03"}}},
        {";;sight=sight_03;;", {{"sight", "sight_03"}}},
        {"sight;=x;muzzle=m", {{"muzzle", "m"}}},
        {"sight=a;muzzle=m;sight=b", {{"sight", "b"}, {"muzzle", "m"}}},
        {"muzzle=a=b", {{"muzzle", "a=b"}}},
        {" sight=sight_03 ", {{" sight", "sight_03 "}}},
        {"magazine=", {{"magazine", ""}}},
        {"sight=" + long_part, {{"sight", long_part}}},
        {"sight=" + long_part + "y", {}},
        {"sight=" + long_part.substr(1) + ";x=", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(AttachmentCatalog::decode(c.text), c.request);
    }
    // Ties the 394 above to the constant. If the limit changes, this fails and shows that the
    // boundary cases need new lengths.
    ASSERT_EQ(("sight=" + long_part).size(), AttachmentCatalog::MAX_WIRE_LEN);
}

TEST_F(AttachmentCatalogTest, StatsOfTheSuppressedAr1)
{
    const Sel choice = {{"muzzle", "muzzle_suppressor_01"}, {"sight", "sight_03"}};
    const AttachmentStats st = AttachmentCatalog::stats("ar1", choice);
    // Both figures come from the suppressor: 0.88 is the −12 % and 0.35 the −65 % that its effects
    // text lists. sight_03 leaves kick and noise alone.
    EXPECT_NEAR(st.kick, 0.88, 1e-6);
    EXPECT_NEAR(st.noise, 0.35, 1e-6);
    EXPECT_LT(st.flash, 0.2);
    EXPECT_GT(st.muzzle_len, 0.1);
    // The length reported by stats() is not relative to the default muzzle part, so that part's
    // length is subtracted to see what the suppressor adds.
    EXPECT_GT(st.muzzle_len - AttachmentCatalog::default_muzzle_len("ar1"), 0.1);
    EXPECT_FALSE(st.scope);
    const std::vector<std::string> lines = AttachmentCatalog::stats_lines("ar1", choice);
    // The minus is the typographic sign, not an ASCII hyphen. An edited expectation has to keep
    // that character or the search finds nothing.
    EXPECT_TRUE(contains(lines, "Rückstoß −12 %"));
    EXPECT_TRUE(contains(lines, "Lärm −65 %"));

    const AttachmentStats clamped = AttachmentCatalog::stats(
        "ar1", {{"muzzle", "muzzle_compensator_01"}, {"bar_bottom", "foregrip_vertical_01"}});
    EXPECT_DOUBLE_EQ(clamped.kick, AttachmentCatalog::STAT_MIN) << "the raw product lies below the clamp";

    const AttachmentStats scoped = AttachmentCatalog::stats("ar1", {{"sight", "sight_10"}});
    EXPECT_TRUE(scoped.scope);
    EXPECT_EQ(scoped.scope_part, "sight_10");
    EXPECT_TRUE(contains(AttachmentCatalog::stats_lines("ar1", {{"sight", "sight_10"}}),
                         "Zielfernrohr 4-fach (Durchblick)"));

    // An empty choice still mounts the default parts, yet every multiplier is exactly 1.0 and no
    // line is printed. The plain weapon is the reference that all percentages relate to.
    const AttachmentStats plain = AttachmentCatalog::stats("ar1", {});
    for (std::string_view key : AttachmentCatalog::MULT_KEYS)
    {
        EXPECT_EQ(plain.multiplier(key), 1.0) << key;
    }
    EXPECT_TRUE(AttachmentCatalog::stats_lines("ar1", {}).empty());

    const AttachmentStats lit = AttachmentCatalog::stats(
        "ar1", {{"bar_left", "tactical_flashlight"}, {"bar_right", "tactical_laser_aiming_system"}});
    EXPECT_TRUE(lit.light);
    EXPECT_TRUE(lit.laser);
    const std::vector<std::string> lit_lines = AttachmentCatalog::stats_lines(
        "ar1", {{"bar_left", "tactical_flashlight"}, {"bar_right", "tactical_laser_aiming_system"}});
    // The whole list is compared, so the order counts too: percentages first, then laser, then
    // lamp, although the request names the flashlight first.
    EXPECT_EQ(lit_lines, (std::vector<std::string>{"Ruhe +5 %", "Laser", "Lampe"}));

    const AttachmentStats m40 = AttachmentCatalog::stats(
        "m40", {{"muzzle", "muzzle_suppressor_01"}, {"bar_bottom", "foregrip_vertical_01"}});
    EXPECT_LT(m40.noise, 0.4);
    EXPECT_GT(m40.muzzle_len, 0.103);
}

TEST_F(AttachmentCatalogTest, ChoicesNamesAndLabels)
{
    const std::vector<std::string> muzzle = AttachmentCatalog::choices("ar1", "muzzle");
    ASSERT_FALSE(muzzle.empty());
    // An empty entry leads the choices of an optional slot and stands for leaving it bare. The
    // magazine slot is not optional, so its list must not contain one.
    EXPECT_EQ(muzzle.front(), "");
    EXPECT_TRUE(contains(muzzle, "muzzle_suppressor_01"));
    EXPECT_NE(AttachmentCatalog::part_name("muzzle_suppressor_01").find("Schalldämpfer"), std::string::npos);
    EXPECT_NE(AttachmentCatalog::part_effects("muzzle_suppressor_01").find("Lärm"), std::string::npos);
    EXPECT_FALSE(contains(AttachmentCatalog::choices("ar1", "magazine"), ""));

    EXPECT_EQ(AttachmentCatalog::part_name("sight_collimator"), "Rotpunktvisier");
    const engine::Dictionary collimator = AttachmentCatalog::part("sight_collimator");
    EXPECT_EQ(collimator.get("reflex"), engine::Variant(true));
    EXPECT_FALSE(collimator.has("zoom"));
    for (const char* id : {"sr1", "sr2", "sr3", "sr4", "sr5", "sr6", "ar1", "smg1", "pistol1"})
    {
        SCOPED_TRACE(id);
        EXPECT_TRUE(contains(AttachmentCatalog::options(id, "sight"), "sight_collimator"));
        // Besides the fit, this shows that the collimator is not the default sight on any of these
        // weapons, since a default would encode to nothing.
        EXPECT_EQ(AttachmentCatalog::encode(id, {{"sight", "sight_collimator"}}), "sight=sight_collimator");
    }
    EXPECT_NE(AttachmentCatalog::part_effects("sight_collimator").find("Leuchtpunkt"), std::string::npos);
    EXPECT_EQ(AttachmentCatalog::part_effects("muzzle_suppressor_01"),
              "Rückstoß −12 %, Mündungsgeschw. +3 %, Mündungsfeuer −90 %, Lärm −65 %");
    EXPECT_EQ(AttachmentCatalog::part_effects(""), "");

    EXPECT_EQ(AttachmentCatalog::part_name(""), "— nichts —");
    // Unknown ids come back unchanged instead of as an empty text, and slot_label() does the same
    // below. Only the empty part has a wording of its own.
    EXPECT_EQ(AttachmentCatalog::part_name("gibt_es_nicht"), "gibt_es_nicht");
    EXPECT_EQ(AttachmentCatalog::slot_label("handle"), "Haltegriff");
    EXPECT_EQ(AttachmentCatalog::slot_label("bar_handle"), "Haltegriff");
    EXPECT_EQ(AttachmentCatalog::slot_label("laserschiene"), "laserschiene");
    EXPECT_EQ(AttachmentCatalog::default_part("ar1", "sight"), "sight_01");
    EXPECT_TRUE(AttachmentCatalog::is_optional("ar1", "muzzle"));
    EXPECT_FALSE(AttachmentCatalog::is_optional("ar1", "magazine"));
    EXPECT_TRUE(AttachmentCatalog::slot_data("ar1", "nix").empty());
}

TEST(AttachmentTextTest, PercentTextRoundsHalvesAwayFromZero)
{
    struct Case
    {
        const char* key;
        double multiplier;
        const char* text;
    };
    // 0.875 is −12.5 % and 1.125 is +12.5 %; both are exact in binary, so they really test the
    // half and become −13 and +13. 1.004 rounds to 0 and yields no text. A key without a label,
    // such as zoom, is shown as it is. Infinity gives an empty text, while huge finite values stop
    // at a million percent.
    const Case cases[] = {
        {"kick", 0.88, "Rückstoß −12 %"},
        {"kick", 0.875, "Rückstoß −13 %"},
        {"kick", 1.125, "Rückstoß +13 %"},
        {"noise", 1.004, ""},
        {"noise", 0.996, ""},
        {"mag", 1.5, "Magazin +50 %"},
        {"velocity", 1.03, "Mündungsgeschw. +3 %"},
        {"zoom", 2.0, "zoom +100 %"},
        {"steady", 1.0, ""},
        // Outside data: clamped before the integer conversion, never undefined.
        {"kick", 1e302, "Rückstoß +1000000 %"},
        {"kick", -1e302, "Rückstoß −1000000 %"},
        {"kick", std::numeric_limits<double>::infinity(), ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AttachmentCatalog::percent_text(c.key, c.multiplier), c.text);
    }
}

TEST(AttachmentTextTest, TransformsAreRowByRow)
{
    engine::Array numbers;
    // The first nine numbers are the rows (0, -1, 0), (1, 0, 0) and (0, 0, 1), the next three the
    // origin, and the 13th is surplus that must be ignored. This is a quarter turn about Z:
    // reading columns for rows would turn X to -Y instead of Y.
    for (double n : {0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.1, 0.2, 0.3, 99.0})
    {
        numbers.push_back(n);
    }
    const engine::Transform3D t = AttachmentCatalog::xf(engine::Variant(numbers));
    EXPECT_EQ(t.origin, (engine::Vector3{0.1, 0.2, 0.3}));
    EXPECT_EQ(t.basis.x, (engine::Vector3{0.0, 1.0, 0.0})) << "the X axis is the first column";
    // X turns into (0, 1, 0), and adding the origin (0.1, 0.2, 0.3) gives (0.1, 1.2, 0.3).
    EXPECT_EQ(t * engine::Vector3(1.0, 0.0, 0.0), (engine::Vector3{0.1, 1.2, 0.3}));
    engine::Array short_list;
    short_list.push_back(1.0);
    EXPECT_EQ(AttachmentCatalog::xf(engine::Variant(short_list)), engine::Transform3D::IDENTITY);
    EXPECT_EQ(AttachmentCatalog::xf(engine::Variant()), engine::Transform3D::IDENTITY);
}

TEST(AttachmentCatalogFileTest, MissingOrUnreadableFileLeavesAnEmptyCatalog)
{
    // The test runs without the fixture because it swaps the package directory itself, first for
    // an empty one and then for one with a bad file.
    engine::test::TempDir dir;
    set_game_package_dir(dir.path());
    AttachmentCatalog::reset();
    {
        engine::test::LogCapture log;
        EXPECT_FALSE(AttachmentCatalog::is_modular("ar1"));
        EXPECT_EQ(AttachmentCatalog::validate("ar1", {}), "Waffe 'ar1' hat keinen Aufsatz-Katalog");
        EXPECT_EQ(AttachmentCatalog::encode("ar1", {{"muzzle", "muzzle_suppressor_01"}}), "");
        EXPECT_EQ(AttachmentCatalog::stats("ar1", {{"muzzle", "muzzle_suppressor_01"}}).noise, 1.0);
        // Four lookups precede this check but only one warning appears: a failed load is
        // remembered until reset().
        EXPECT_EQ(log.count("AttachmentCatalog: assets/weapons/attach/catalog.json fehlt"), 1u);
        EXPECT_EQ(log.warnings().size(), 1u) << "the missing file is not tried again";
    }
    ASSERT_TRUE(engine::make_dirs(dir.file("assets/weapons/attach")).ok);
    // The text is valid JSON, but its top level is a list. That must count as unreadable, just
    // like broken syntax.
    ASSERT_TRUE(engine::write_file_atomic(dir.file("assets/weapons/attach/catalog.json"), "[1, 2]").ok);
    // Without this reset the remembered failure from the first half would answer, and the new file
    // would never be opened.
    AttachmentCatalog::reset();
    {
        engine::test::LogCapture log;
        EXPECT_TRUE(AttachmentCatalog::weapon_ids().empty());
        EXPECT_TRUE(log.contains("AttachmentCatalog: catalog.json nicht lesbar"));
    }
    AttachmentCatalog::reset();
    // The package directory is global as well, so it is pointed back at the test package for
    // whatever runs next in this process.
    set_game_package_dir(engine::test::test_package_dir());
}

}  // namespace
}  // namespace game
