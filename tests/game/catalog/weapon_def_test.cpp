// Tests for weapon definitions and reload records: problem texts and their order, derived queries,
// the ammunition block and the reader of definition objects.
#include "game/catalog/weapon_def.h"

#include "engine/io/json.h"
#include "game/catalog/game_package.h"
#include "tests/support/package_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace game {
namespace {

using Problems = std::vector<std::string>;

// The least that `is_usable` accepts: an id, a muzzle offset and a grip offset. It is deliberately
// incomplete, since `problems` still finds three things wrong with it.
WeaponDef usable_def()
{
    WeaponDef def;
    def.id = "probe";
    def.muzzle_offset = {0.0, 0.05, -0.6};
    def.grip_offset = {0.0, -0.05, 0.0};
    return def;
}

/// A definition without a single problem; each case below breaks it in one or more ways.
WeaponDef sound_def()
{
    // Each field added below settles one of the remaining complaints: the missing name, the
    // missing scale and the missing front grip that a two-handed weapon needs.
    WeaponDef def = usable_def();
    def.display_name = "Probe";
    def.target_length_m = 0.9;
    def.grip_front_offset = {0.0, 0.0, -0.3};
    return def;
}

// One row of the table: a change applied to a sound definition and the exact list of problems it
// must cause.
struct ProblemCase
{
    // Becomes the suffix of the generated test's name, so it must be unique and made of letters,
    // digits and underscores.
    const char* name;
    std::function<void(WeaponDef&)> change;
    // Compared as a whole vector, so a different order, an extra text or a missing one fails. An
    // empty list means no complaint.
    Problems problems;
};

// Must be defined above the suite instantiation, which reads it during static initialisation;
// within one source file that runs in order of definition.
const ProblemCase PROBLEM_CASES[] = {
    {"sound", [](WeaponDef&) {}, {}},
    {"everything_missing",
     [](WeaponDef& d) {
         d = WeaponDef{};
         // A fresh record has a valid interval of 0.45, so it must be spoiled by hand for this
         // complaint to appear.
         d.fire_interval_s = 0.0;
     },
     {"id fehlt", "display_name fehlt", "muzzle_offset fehlt (Mündung/Tracer-Start)",
      "grip_offset fehlt (Griff an der Hand)",
      "weder target_length_m noch model_scale gesetzt (Modell-Skalierung)",
      "two_hands=true ohne grip_front_offset (Vordergriff)", "fire_interval_s <= 0 (Dauerfeuer-Sperre)"}},
    {"only_id_and_offsets",
     [](WeaponDef& d) { d = usable_def(); },
     {"display_name fehlt", "weder target_length_m noch model_scale gesetzt (Modell-Skalierung)",
      "two_hands=true ohne grip_front_offset (Vordergriff)"}},
    {"missing_model_file",
     [](WeaponDef& d) { d.model_path = "assets/weapons/nirgends.glb"; },
     {"model_path existiert nicht: assets/weapons/nirgends.glb"}},
    {"present_model_file", [](WeaponDef& d) { d.model_path = "assets/weapons/defs/ar1.json"; }, {}},
    {"unsafe_model_path",
     [](WeaponDef& d) { d.model_path = "../outside.glb"; },
     {"model_path existiert nicht: ../outside.glb"}},
    {"scale_without_length",
     [](WeaponDef& d) {
         // Either a length or a scale is enough. With the length at 0, the scale of 0.8 alone
         // satisfies the check.
         d.target_length_m = 0.0;
         d.model_scale = 0.8;
     },
     {}},
    {"one_hand_without_front_grip",
     [](WeaponDef& d) {
         // The front grip is demanded only of two-handed weapons, so clearing it causes no
         // complaint here.
         d.two_hands = false;
         d.grip_front_offset = {};
     },
     {}},
    {"negative_interval",
     [](WeaponDef& d) { d.fire_interval_s = -0.1; },
     {"fire_interval_s <= 0 (Dauerfeuer-Sperre)"}},
    {"reload_problems_last",
     [](WeaponDef& d) {
         // Breaks the display name as well, to show that the texts about the reload record follow
         // those about the weapon. The size of 251 and the reserve of -1 each lie one step outside
         // their ranges.
         d.display_name.clear();
         d.reload = ReloadSpec{};
         d.reload->model = "drum";
         d.reload->mag_size = 251;
         d.reload->reserve = -1;
         d.reload->bolt_style = "twist";
         d.reload->cover = true;
     },
     {"display_name fehlt", "reload.model unbekannt: drum", "reload.mag_size außerhalb 1..250",
      "reload.reserve außerhalb 0..64", "reload.bolt_style unbekannt: twist",
      "reload.cover nur beim Modell 'auto'", "reload.cover ohne cover_offset"}},
    {"cover_on_bolt",
     [](WeaponDef& d) {
         // The default model is "bolt", so setting the cover alone breaks two rules at once: the
         // wrong model and no offset.
         d.reload = ReloadSpec{};
         d.reload->cover = true;
     },
     {"reload.cover nur beim Modell 'auto'", "reload.cover ohne cover_offset"}},
    {"cover_on_auto_with_offset",
     [](WeaponDef& d) {
         d.reload = ReloadSpec{};
         d.reload->model = "auto";
         d.reload->cover = true;
         d.reload->cover_offset = {0.0, 0.1, 0.0};
     },
     {}},
    {"sizes_at_their_limits",
     [](WeaponDef& d) {
         d.reload = ReloadSpec{};
         // Both upper limits are inclusive. The rows for 0 and 65 further down test the values
         // just outside.
         d.reload->mag_size = 250;
         d.reload->reserve = 64;
     },
     {}},
    {"empty_reserve",
     [](WeaponDef& d) {
         d.reload = ReloadSpec{};
         // A weapon may come without any reserve, whereas a magazine size of 0 is refused in the
         // next row.
         d.reload->reserve = 0;
     },
     {}},
    {"magazine_of_zero",
     [](WeaponDef& d) {
         d.reload = ReloadSpec{};
         d.reload->mag_size = 0;
     },
     {"reload.mag_size außerhalb 1..250"}},
    {"reserve_of_65",
     [](WeaponDef& d) {
         d.reload = ReloadSpec{};
         d.reload->reserve = 65;
     },
     {"reload.reserve außerhalb 0..64"}},
    {"manual_action_spec_not_checked", [](WeaponDef& d) { d.manual_action = true; }, {}},
    {"numbers_beyond_every_weapon",
     [](WeaponDef& d) {
         // The interval is positive, so it gets the range text and not the one for values at or
         // below 0.
         d.fire_interval_s = 1e308;
         d.pellets = std::numeric_limits<int64_t>::max();
         d.spread_deg = -1e308;
         // NaN compares false with both bounds, so a check that only asks whether a value is below
         // the minimum or above the maximum would let it through. It must be reported all the
         // same.
         d.kick_offset_m = std::nan("");
         // Assigned last but reported first, because the texts follow the order of the checks and
         // not that of the changes.
         d.muzzle_offset = {0.0, 0.0, -1e9};
     },
     {"muzzle_offset außerhalb ±10.0", "fire_interval_s außerhalb 0.0..60.0",
      "kick_offset_m außerhalb 0.0..1.0", "pellets außerhalb 1..100", "spread_deg außerhalb 0.0..180.0"}},
    {"numbers_at_their_limits",
     [](WeaponDef& d) {
         // The upper bounds belong to the allowed ranges, and rotations of a full turn in either
         // direction are accepted.
         d.fire_interval_s = 60.0;
         d.pellets = 100;
         d.spread_deg = 180.0;
         d.haptic_strength = 1.0;
         d.model_rotation_deg = {-360.0, 360.0, 0.0};
     },
     {}},
    {"reload_numbers_beyond_every_weapon",
     [](WeaponDef& d) {
         d.reload = ReloadSpec{};
         d.reload->bolt_stroke = 1e300;
         // Infinity must be caught by the range check too. The direction is reported before the
         // stroke although it is set after it.
         d.reload->mag_dir = {0.0, -std::numeric_limits<double>::infinity(), 0.0};
     },
     {"reload.mag_dir außerhalb ±10.0", "reload.bolt_stroke außerhalb 0..1.0"}},
};

class WeaponDefProblemTest : public testing::TestWithParam<ProblemCase>
{
protected:
    // The model path checks look for files inside the package, so the directory must be set. The
    // row with a present file names a JSON definition, which shows that existence is tested and
    // not content.
    void SetUp() override { set_game_package_dir(engine::test::test_package_dir()); }
};

TEST_P(WeaponDefProblemTest, ReportsProblemsInCheckOrder)
{
    // Every case begins with a new sound definition, so any text reported comes from that case's
    // change alone.
    WeaponDef def = sound_def();
    GetParam().change(def);
    EXPECT_EQ(def.problems(), GetParam().problems);
}

INSTANTIATE_TEST_SUITE_P(Problems, WeaponDefProblemTest, testing::ValuesIn(PROBLEM_CASES),
                         [](const testing::TestParamInfo<ProblemCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WeaponDefTest, NewRecordHasOnePelletAndIsUsableWithOffsets)
{
    const WeaponDef def = usable_def();
    EXPECT_EQ(def.pellets, 1);
    EXPECT_EQ(def.spread_deg, 0.0);
    // Usable is weaker than free of problems: this record has no name, scale or front grip and is
    // still accepted.
    EXPECT_TRUE(def.is_usable());
    EXPECT_EQ(def.profile_name(), "probe");
    WeaponDef no_grip = def;
    no_grip.grip_offset = {};
    EXPECT_FALSE(no_grip.is_usable());
    WeaponDef no_id = def;
    no_id.id.clear();
    EXPECT_FALSE(no_id.is_usable());
    WeaponDef endless = def;
    // Out-of-range numbers do make a record unusable, in the definition itself and, as the NaN
    // round length below shows, in its reload record.
    endless.fire_interval_s = 1e308;
    EXPECT_FALSE(endless.is_usable());
    WeaponDef bad_reload = def;
    bad_reload.reload = ReloadSpec{};
    bad_reload.reload->round_length = std::nan("");
    EXPECT_FALSE(bad_reload.is_usable());
}

TEST(WeaponDefTest, MagazineAndReserveOutsideTheirRangesMakeADefinitionUnusable)
{
    struct Case
    {
        const char* name;
        int64_t mag_size;
        int64_t reserve;
        bool usable;
    };
    // The extreme numbers also guard against narrowing before the check. The smallest 64-bit
    // integer plus one keeps only 1 in its lower 32 bits, which would pass as a valid reserve.
    const Case cases[] = {
        {"largest_magazine_and_reserve", WeaponAmmo::MAX_MAG, WeaponAmmo::MAX_RESERVE, true},
        {"no_reserve", 1, 0, true},
        {"magazine_of_the_largest_number", std::numeric_limits<int64_t>::max(), 4, false},
        {"reserve_of_the_smallest_number_but_one", 5, std::numeric_limits<int64_t>::min() + 1, false},
        {"one_round_too_many", WeaponAmmo::MAX_MAG + 1, 4, false},
        {"empty_magazine", 0, 4, false},
        {"one_reserve_too_many", 5, WeaponAmmo::MAX_RESERVE + 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts from a sound definition so that both checks below can share one expectation; a
        // merely usable one would always report problems.
        WeaponDef def = sound_def();
        def.reload = ReloadSpec{};
        def.reload->mag_size = c.mag_size;
        def.reload->reserve = c.reserve;
        EXPECT_EQ(def.is_usable(), c.usable);
        EXPECT_EQ(def.problems().empty(), c.usable);
    }
}

TEST(WeaponDefTest, ManualActionImpliesAFreshDefaultSpecification)
{
    WeaponDef def = usable_def();
    EXPECT_FALSE(def.has_reload());
    EXPECT_FALSE(def.reload_spec().has_value());
    def.manual_action = true;
    ASSERT_TRUE(def.has_reload());
    // The flag alone yields a specification made of defaults, returned by value. The stored field
    // stays empty, as checked at the end.
    const std::optional<ReloadSpec> spec = def.reload_spec();
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->model, "bolt");
    EXPECT_EQ(spec->mag_size, 5);
    EXPECT_EQ(spec->reserve, 4);
    EXPECT_EQ(spec->bolt_style, "lift");
    EXPECT_EQ(spec->bolt_node, "M40_Bolt");
    EXPECT_EQ(spec->mag_node, "M40_Mag");
    EXPECT_FALSE(def.reload.has_value()) << "asking does not store the default";

    // The flag is switched off here, so the 30 can come only from the stored record.
    def.reload = ReloadSpec{};
    def.reload->mag_size = 30;
    def.manual_action = false;
    EXPECT_EQ(def.reload_spec()->mag_size, 30) << "a stored record wins whatever manual_action says";
}

TEST(WeaponDefTest, AutoIsAnExactMatch)
{
    WeaponDef def;
    // Only the lower-case spelling counts; "Auto" is refused, so the comparison does not fold
    // case.
    for (const auto& [mode, automatic] : std::vector<std::pair<std::string, bool>>{
             {"auto", true}, {"Auto", false}, {"semi", false}, {"burst", false}})
    {
        def.fire_mode = mode;
        EXPECT_EQ(def.is_auto(), automatic) << mode;
    }
}

TEST(WeaponDefTest, DefPathIsTheConventionPathOfTheId)
{
    WeaponDef def;
    // With an empty id, the folder plus the id plus ".json" would give exactly this path. The
    // empty id must therefore be refused on its own account.
    def.load_path = "assets/weapons/defs/.json";
    EXPECT_FALSE(def.def_path_ok()) << "no id";
    def.id = "ar1";
    def.load_path = "assets/weapons/defs/ar1.json";
    EXPECT_TRUE(def.def_path_ok());
    def.load_path = "assets/weapons/defs/ar1_alt.json";
    EXPECT_FALSE(def.def_path_ok());
    def.load_path = "assets/weapons/other/ar1.json";
    EXPECT_FALSE(def.def_path_ok());
}

TEST(ReloadSpecTest, AmmoBlockCarriesExactlyOneReserveKeyAsInteger)
{
    ReloadSpec pump;
    pump.model = "pump";
    pump.mag_size = 6;
    pump.reserve = 6;
    const engine::Dictionary p = pump.ammo_block();
    // Reserve is counted in single rounds for this model and in whole magazines for "auto". The
    // key name carries that difference, so exactly one of the two may be present.
    EXPECT_EQ(p.get("reserve_rounds"), engine::Variant(6));
    EXPECT_FALSE(p.has("reserve_mags"));
    EXPECT_EQ(p.get("mag_size").type(), engine::Variant::Type::INT);
    EXPECT_EQ(p.get("cover"), engine::Variant(false));

    ReloadSpec automatic;
    automatic.model = "auto";
    automatic.reserve = 3;
    const engine::Dictionary a = automatic.ammo_block();
    EXPECT_EQ(a.get("reserve_mags"), engine::Variant(3));
    EXPECT_FALSE(a.has("reserve_rounds"));
    // The block is what the server compares, so its written form is fixed.
    EXPECT_EQ(engine::to_json(a), R"({"model":"auto","mag_size":5,"cover":false,"reserve_mags":3})");

    ReloadSpec breech;
    breech.model = "breech";
    EXPECT_TRUE(breech.is_single());
    EXPECT_TRUE(breech.ammo_block().has("reserve_rounds"));
}

TEST(ReloadSpecTest, NewAmmoIsFullAndClampsOutOfRangeValues)
{
    ReloadSpec spec;
    spec.model = "auto";
    spec.mag_size = 40;
    // The default reserve of 4 appears as the four full magazines of 40 at the end of the
    // snapshot.
    EXPECT_EQ(spec.new_ammo().snapshot(), std::vector<int32_t>({40, 1, 0, -1, 0, 40, 40, 40, 40}));
    // Such a size would be listed as a problem, yet building the ammunition must not fail: 999 is
    // brought down to 250.
    spec.mag_size = 999;
    spec.reserve = 1;
    spec.cover = true;
    const WeaponAmmo clamped = spec.new_ammo();
    EXPECT_EQ(clamped.mag_size(), 250);
    EXPECT_TRUE(clamped.cover_feed());
}

TEST(WeaponDefTest, ReaderKeepsDefaultsForAbsentAndWrongTypedKeys)
{
    // Mixes accepted and refused types. The integer 1 suits a real field, while 8.0 and 6.0 parse
    // as reals and are refused by whole-number fields. The grip offset has two numbers where three
    // are needed.
    const engine::JsonParseResult parsed = engine::parse_json(R"({
        "id": "probe", "target_length_m": 1, "pellets": 8.0, "spread_deg": 6,
        "two_hands": "yes", "muzzle_offset": [0, 0.1, -0.5], "grip_offset": [0, 0.1],
        "reload": {"model": "pump", "mag_size": 6.0, "reserve": 12}
    })");
    ASSERT_TRUE(parsed.ok);
    std::vector<std::string> wrong;
    const WeaponDef def = WeaponDef::from_dictionary(*parsed.value.get_if<engine::Dictionary>(), wrong);
    EXPECT_EQ(def.target_length_m, 1.0) << "a real field takes an integer";
    EXPECT_EQ(def.spread_deg, 6.0);
    EXPECT_EQ(def.pellets, 1) << "a whole-number field refuses a real";
    // The default is also true, so this line alone cannot show that "yes" was refused; the list of
    // wrong keys below does.
    EXPECT_TRUE(def.two_hands);
    EXPECT_EQ(def.muzzle_offset, (engine::Vector3{0.0, 0.1, -0.5}));
    EXPECT_EQ(def.grip_offset, engine::Vector3{});
    ASSERT_TRUE(def.reload.has_value());
    // One bad key inside the nested object does not discard the rest: the magazine size keeps its
    // default of 5 while the reserve of 12 is taken over.
    EXPECT_EQ(def.reload->mag_size, 5);
    EXPECT_EQ(def.reload->reserve, 12);
    // The keys come in the reader's own order, not that of the text, where the pellets precede the
    // hands. Nested keys carry their parent's name.
    EXPECT_EQ(wrong, (std::vector<std::string>{"grip_offset", "two_hands", "reload.mag_size", "pellets"}));
    EXPECT_EQ(def.fire_interval_s, 0.45) << "absent keys keep their defaults";
    EXPECT_EQ(def.ballistics_id, "m40");
}

}  // namespace
}  // namespace game
