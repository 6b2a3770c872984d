// Tests for the ammunition state machine: the action table, firing per model and the server snapshot.
#include "game/weapons/weapon_ammo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace game {
namespace {

using Snap = std::vector<int64_t>;

// Drives the ammunition state machine through tables of states and compares whole snapshots. A
// state is a flat list: magazine, chamber, bolt, held item, cover, then the reserve entries. Rows
// are written in 64 bits, because load_snapshot takes that width and the clamping cases need it,
// while snapshot() returns 32 bits; the conversion here bridges the two. Three parameterised
// suites cover actions, firing and snapshot loading, and the plain tests play longer sequences or
// check how a weapon is built.
std::vector<int32_t> as32(const Snap& s)
{
    return std::vector<int32_t>(s.begin(), s.end());
}

/// A weapon of the given model in the given state ([mag, chamber, bolt, held, cover, reserve...]).
WeaponAmmo make(const char* model, int mag_size, int reserve, bool cover, const Snap& state)
{
    // The weapon is built first, which fixes its model, sizes and cover, and the state is then
    // loaded over it. An empty state keeps the fresh, loaded weapon.
    WeaponAmmo ammo = WeaponAmmo::fresh(mag_size, reserve, model, cover);
    if (!state.empty())
    {
        // A row with a malformed state is reported here and not only through a puzzling mismatch
        // later. The check is not fatal, so the test goes on.
        EXPECT_TRUE(ammo.load_snapshot(state));
    }
    return ammo;
}

// One row of the action table: a weapon, its state, the action, and either the refusal text or the
// state that follows.
struct ActionCase
{
    const char* name;
    const char* model;
    int mag_size;
    bool cover;
    // In the first field -1 means no magazine and 0 an empty one; in the fourth, -1 is an empty
    // hand. The chamber is 0 for empty, 1 for a live round and 2 for a spent case, except on a
    // breech weapon, where it counts spent shells. Bolt and cover are 1 when open.
    Snap before;
    const char* action;
    const char* refusal;  ///< "" when accepted
    Snap after;           ///< state after an accepted action
};

// One reserve entry keeps the snapshots short; the pouch is endless, so its size never matters here.
const ActionCase ACTION_CASES[] = {
    // pouch_take / pouch_stow: the pouch never runs out and never changes.
    {"take_full_hand", "auto", 30, false, {30, 1, 0, 12, 0, 30}, "pouch_take", "Hand hält schon etwas", {}},
    {"take_magazine", "auto", 30, false, {-1, 1, 0, -1, 0, 30}, "pouch_take", "", {-1, 1, 0, 30, 0, 30}},
    {"take_cartridge", "pump", 6, false, {5, 1, 0, -1, 0, 2}, "pouch_take", "", {5, 1, 0, 1, 0, 2}},
    {"stow_empty_hand", "bolt", 5, false, {5, 1, 0, -1, 0, 5}, "pouch_stow", "nichts in der Hand", {}},
    {"stow_discards", "bolt", 5, false, {-1, 1, 0, 3, 0, 5}, "pouch_stow", "", {-1, 1, 0, -1, 0, 5}},
    // mag_remove
    {"remove_full_hand", "bolt", 5, false, {5, 1, 0, 5, 0, 5}, "mag_remove", "Hand hält schon etwas", {}},
    {"remove_pump_full_hand_first",
     "pump",
     6,
     false,
     {6, 1, 0, 1, 0, 2},
     "mag_remove",
     "Hand hält schon etwas",
     {}},
    {"remove_pump",
     "pump",
     6,
     false,
     {6, 1, 0, -1, 0, 2},
     "mag_remove",
     "Rohrmagazin wird durchs Repetieren entladen",
     {}},
    {"remove_breech_closed", "breech", 2, false, {2, 0, 0, -1, 0, 10}, "mag_remove", "Verschluss zu", {}},
    {"remove_breech_empty", "breech", 2, false, {0, 0, 1, -1, 0, 10}, "mag_remove", "nichts zu entladen", {}},
    {"remove_breech", "breech", 2, false, {2, 0, 1, -1, 0, 10}, "mag_remove", "", {1, 0, 1, 1, 0, 10}},
    {"remove_cover_closed", "auto", 100, true, {100, 1, 0, -1, 0, 100}, "mag_remove", "Zuführdeckel zu", {}},
    {"remove_cover_open",
     "auto",
     100,
     true,
     {100, 1, 0, -1, 1, 100},
     "mag_remove",
     "",
     {-1, 1, 0, 100, 1, 100}},
    {"remove_no_magazine",
     "auto",
     30,
     false,
     {-1, 1, 0, -1, 0, 30},
     "mag_remove",
     "kein Magazin im Schacht",
     {}},
    {"remove_keeps_count_and_case",
     "bolt",
     5,
     false,
     {5, 2, 0, -1, 0, 5},
     "mag_remove",
     "",
     {-1, 2, 0, 5, 0, 5}},
    {"remove_empty_magazine",
     "auto",
     30,
     false,
     {0, 0, 1, -1, 0, 30},
     "mag_remove",
     "",
     {-1, 0, 1, 0, 0, 30}},
    // mag_insert
    {"insert_empty_hand", "auto", 30, false, {-1, 1, 0, -1, 0, 30}, "mag_insert", "nichts in der Hand", {}},
    {"insert_pump_full", "pump", 6, false, {6, 1, 0, 1, 0, 2}, "mag_insert", "Rohr voll", {}},
    {"insert_pump", "pump", 6, false, {5, 1, 0, 1, 0, 2}, "mag_insert", "", {6, 1, 0, -1, 0, 2}},
    {"insert_pump_one_whatever_held",
     "pump",
     6,
     false,
     {3, 1, 0, 4, 0, 2},
     "mag_insert",
     "",
     {4, 1, 0, -1, 0, 2}},
    {"insert_breech_closed", "breech", 2, false, {0, 0, 0, 1, 0, 10}, "mag_insert", "Verschluss zu", {}},
    {"insert_breech_full", "breech", 2, false, {1, 1, 1, 1, 0, 10}, "mag_insert", "Lager voll", {}},
    {"insert_breech", "breech", 2, false, {1, 0, 1, 1, 0, 10}, "mag_insert", "", {2, 0, 1, -1, 0, 10}},
    {"insert_cover_closed", "auto", 100, true, {-1, 1, 0, 100, 0, 100}, "mag_insert", "Zuführdeckel zu", {}},
    {"insert_well_taken", "bolt", 5, false, {3, 1, 0, 5, 0, 5}, "mag_insert", "Schacht belegt", {}},
    {"insert_never_chambers", "bolt", 5, false, {-1, 2, 0, 5, 0, 5}, "mag_insert", "", {5, 2, 0, -1, 0, 5}},
    // mag_drop
    {"drop_empty_hand", "bolt", 5, false, {5, 1, 0, -1, 0, 5}, "mag_drop", "nichts in der Hand", {}},
    {"drop_loses_rounds", "bolt", 5, false, {-1, 1, 0, 3, 0, 5}, "mag_drop", "", {-1, 1, 0, -1, 0, 5}},
    // bolt_open / bolt_close
    {"open_open", "bolt", 5, false, {5, 0, 1, -1, 0, 5}, "bolt_open", "Verschluss schon offen", {}},
    {"open_throws_live_round", "bolt", 5, false, {5, 1, 0, -1, 0, 5}, "bolt_open", "", {5, 0, 1, -1, 0, 5}},
    {"open_breech_clears_shells",
     "breech",
     2,
     false,
     {0, 2, 0, -1, 0, 10},
     "bolt_open",
     "",
     {0, 0, 1, -1, 0, 10}},
    {"close_closed", "bolt", 5, false, {5, 1, 0, -1, 0, 5}, "bolt_close", "Verschluss schon geschlossen", {}},
    {"close_chambers", "bolt", 5, false, {5, 0, 1, -1, 0, 5}, "bolt_close", "", {4, 1, 0, -1, 0, 5}},
    {"close_empty_magazine", "auto", 30, false, {0, 0, 1, -1, 0, 30}, "bolt_close", "", {0, 0, 0, -1, 0, 30}},
    {"close_no_magazine", "auto", 30, false, {-1, 0, 1, -1, 0, 30}, "bolt_close", "", {-1, 0, 0, -1, 0, 30}},
    {"close_keeps_spent_case", "bolt", 5, false, {5, 2, 1, -1, 0, 5}, "bolt_close", "", {5, 2, 0, -1, 0, 5}},
    {"close_breech_never_chambers",
     "breech",
     2,
     false,
     {2, 0, 1, -1, 0, 10},
     "bolt_close",
     "",
     {2, 0, 0, -1, 0, 10}},
    {"close_pump_from_tube", "pump", 6, false, {6, 0, 1, -1, 0, 2}, "bolt_close", "", {5, 1, 0, -1, 0, 2}},
    // feed cover
    {"cover_open_without_cover",
     "auto",
     30,
     false,
     {30, 1, 0, -1, 0, 30},
     "cover_open",
     "kein Zuführdeckel",
     {}},
    {"cover_open_open", "auto", 100, true, {100, 1, 0, -1, 1, 100}, "cover_open", "Deckel schon auf", {}},
    {"cover_open", "auto", 100, true, {100, 1, 0, -1, 0, 100}, "cover_open", "", {100, 1, 0, -1, 1, 100}},
    {"cover_close_without_cover",
     "bolt",
     5,
     false,
     {5, 1, 0, -1, 0, 5},
     "cover_close",
     "kein Zuführdeckel",
     {}},
    {"cover_close_closed", "auto", 100, true, {100, 1, 0, -1, 0, 100}, "cover_close", "Deckel schon zu", {}},
    {"cover_close", "auto", 100, true, {100, 1, 0, -1, 1, 100}, "cover_close", "", {100, 1, 0, -1, 0, 100}},
    // sync and unknown names
    {"sync", "auto", 30, false, {12, 2, 1, 7, 0, 30}, "sync", "", {12, 2, 1, 7, 0, 30}},
    {"unknown", "auto", 30, false, {12, 2, 1, 7, 0, 30}, "mag_out", "unbekannte Aktion 'mag_out'", {}},
    {"unknown_case_differs", "auto", 30, false, {12, 2, 1, 7, 0, 30}, "Sync", "unbekannte Aktion 'Sync'", {}},
};

// Adds nothing to its base. The class exists to give the suite its own name and parameter type.
class WeaponAmmoActionTest : public testing::TestWithParam<ActionCase>
{
};

TEST_P(WeaponAmmoActionTest, AppliesTheActionTable)
{
    const ActionCase& c = GetParam();
    // The reserve of 1 is just a starting value, as the loaded state brings its own reserve entry.
    WeaponAmmo ammo = make(c.model, c.mag_size, 1, c.cover, c.before);
    const std::vector<int32_t> before = ammo.snapshot();
    // The exact text is compared, which also pins the order of the checks. A pump gun with a
    // cartridge in the hand must answer mag_remove with the full hand, and name the tube magazine
    // as the reason only when the hand is empty.
    EXPECT_EQ(ammo.apply(c.action), c.refusal);
    if (std::string(c.refusal).empty())
    {
        // For example, bolt_close takes {5, 0, 1, ...} to {4, 1, 0, ...}: the bolt shuts and one
        // round moves from magazine to chamber. With a spent case in the chamber, {5, 2, 1, ...}
        // becomes {5, 2, 0, ...} and the magazine keeps its five.
        EXPECT_EQ(ammo.snapshot(), as32(c.after));
    }
    else
    {
        EXPECT_EQ(ammo.snapshot(), before) << "a refused action changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Actions, WeaponAmmoActionTest, testing::ValuesIn(ACTION_CASES),
                         [](const testing::TestParamInfo<ActionCase>& info) {
                             // Uses the row's name in place of a running number. GoogleTest
                             // requires these names to be unique within the suite and made of
                             // letters, digits and underscores, so new rows must keep to that.
                             return std::string(info.param.name);
                         });

// One row of the firing table. The magazine size is not part of it, because the test picks it from
// the model.
struct FireCase
{
    const char* name;
    const char* model;
    bool cover;
    Snap before;
    // Expected from both can_fire() and try_fire(), so the question and the act cannot drift
    // apart.
    bool can_fire;
    Snap after;  ///< after try_fire when it fires
};

// An automatic reloads itself, {40, 1, 0} to {39, 1, 0}, and holds the bolt open once nothing is
// left to feed. Bolt and pump guns keep a spent case, chamber 2, and their magazine stays as it
// was until they are worked by hand. A breech gun fires straight from the shell count, {2, 0, 0}
// to {1, 1, 0}, and the chamber counts the spent shells.
const FireCase FIRE_CASES[] = {
    {"auto_rechambers", "auto", false, {40, 1, 0, -1, 0, 40}, true, {39, 1, 0, -1, 0, 40}},
    {"auto_last_round_holds_bolt_open", "auto", false, {0, 1, 0, -1, 0, 40}, true, {0, 0, 1, -1, 0, 40}},
    {"auto_no_magazine_holds_bolt_open", "auto", false, {-1, 1, 0, -1, 0, 40}, true, {-1, 0, 1, -1, 0, 40}},
    {"auto_empty_chamber", "auto", false, {40, 0, 0, -1, 0, 40}, false, {}},
    {"auto_bolt_open", "auto", false, {40, 1, 1, -1, 0, 40}, false, {}},
    {"auto_cover_closed_fires", "auto", true, {100, 1, 0, -1, 0, 100}, true, {99, 1, 0, -1, 0, 100}},
    {"auto_cover_open_blocks", "auto", true, {100, 1, 0, -1, 1, 100}, false, {}},
    {"bolt_leaves_spent_case", "bolt", false, {5, 1, 0, -1, 0, 5}, true, {5, 2, 0, -1, 0, 5}},
    {"bolt_spent_case", "bolt", false, {5, 2, 0, -1, 0, 5}, false, {}},
    {"pump_leaves_spent_case", "pump", false, {6, 1, 0, -1, 0, 2}, true, {6, 2, 0, -1, 0, 2}},
    {"pump_open", "pump", false, {6, 1, 1, -1, 0, 2}, false, {}},
    {"breech_counts_shells", "breech", false, {2, 0, 0, -1, 0, 10}, true, {1, 1, 0, -1, 0, 10}},
    {"breech_empty", "breech", false, {0, 2, 0, -1, 0, 10}, false, {}},
    {"breech_open", "breech", false, {2, 0, 1, -1, 0, 10}, false, {}},
};

class WeaponAmmoFireTest : public testing::TestWithParam<FireCase>
{
};

TEST_P(WeaponAmmoFireTest, FiresByModel)
{
    const FireCase& c = GetParam();
    // The model is a plain character pointer, so the std::string is needed to compare the text and
    // not the addresses. 100 is the largest magazine count in the table.
    WeaponAmmo ammo = make(c.model, c.model == std::string("breech") ? 2 : 100, 1, c.cover, c.before);
    EXPECT_EQ(ammo.can_fire(), c.can_fire);
    const std::vector<int32_t> before = ammo.snapshot();
    EXPECT_EQ(ammo.try_fire(), c.can_fire);
    // A refused shot must leave the state exactly as it was, so such rows can leave their after
    // state empty.
    EXPECT_EQ(ammo.snapshot(), c.can_fire ? as32(c.after) : before);
}

INSTANTIATE_TEST_SUITE_P(Firing, WeaponAmmoFireTest, testing::ValuesIn(FIRE_CASES),
                         [](const testing::TestParamInfo<FireCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(WeaponAmmoTest, FreshBoltWeaponCyclesByHand)
{
    WeaponAmmo ammo = WeaponAmmo::fresh();
    EXPECT_EQ(ammo.snapshot(), as32({5, 1, 0, -1, 0, 5, 5, 5, 5}));
    // 5 in the magazine, 1 in the chamber and four spare magazines of 5 make 26.
    EXPECT_EQ(ammo.total_rounds(), 26);
    ASSERT_TRUE(ammo.try_fire());
    // The shot left a spent case in the chamber, so the weapon stays blocked until the bolt has
    // been worked.
    EXPECT_FALSE(ammo.can_fire());
    EXPECT_EQ(ammo.apply("bolt_open"), "");
    // Opening throws out the case. The magazine still holds 5, as a round is only taken from it on
    // closing.
    EXPECT_EQ(ammo.snapshot(), as32({5, 0, 1, -1, 0, 5, 5, 5, 5}));
    EXPECT_EQ(ammo.apply("bolt_close"), "");
    EXPECT_EQ(ammo.snapshot(), as32({4, 1, 0, -1, 0, 5, 5, 5, 5}));
    EXPECT_TRUE(ammo.can_fire());
}

TEST(WeaponAmmoTest, PumpPouchNeverRunsOut)
{
    engine::Dictionary block;
    block.set("model", "pump");
    block.set("mag_size", 6);
    block.set("reserve_rounds", 2);
    WeaponAmmo ammo = WeaponAmmo::from_block(block);
    // With a pump, reserve_rounds becomes a single reserve entry of 2 loose cartridges, where a
    // magazine-fed weapon lists one entry per spare magazine.
    EXPECT_EQ(ammo.snapshot(), as32({6, 1, 0, -1, 0, 2}));
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE(i);
        // Ten takes against a reserve of 2 would fail by the third if the pouch were counted down.
        ASSERT_EQ(ammo.apply("pouch_take"), "");
        EXPECT_EQ(ammo.held(), 1);
        // Empties the hand again; otherwise the next pouch_take would be refused for a full hand.
        ASSERT_EQ(ammo.apply("mag_drop"), "");
    }
    EXPECT_EQ(ammo.reserve(), std::vector<int32_t>({2}));
}

TEST(WeaponAmmoTest, BreechLoadsFiresAndReloads)
{
    WeaponAmmo ammo = WeaponAmmo::fresh(2, 10, "breech");
    EXPECT_EQ(ammo.snapshot(), as32({2, 0, 0, -1, 0, 10}));
    EXPECT_EQ(ammo.total_rounds(), 12) << "a breech chamber counts shells, not a round";
    ASSERT_TRUE(ammo.try_fire());
    ASSERT_TRUE(ammo.try_fire());
    EXPECT_EQ(ammo.mag(), 0);
    // Both shots moved a shell from the loaded count to the spent count, so the state went from 2
    // loaded and 0 spent to 0 and 2.
    EXPECT_EQ(ammo.chamber(), 2);
    EXPECT_FALSE(ammo.try_fire());
    // Loading needs an open breech, and opening also clears the two spent shells. Left in the
    // chamber, they would take up the room for new ones.
    ASSERT_EQ(ammo.apply("bolt_open"), "");
    EXPECT_EQ(ammo.chamber(), 0);
    for (int i = 0; i < 2; ++i)
    {
        // A breech gun takes single shells, so filling both barrels needs two rounds of pouch and
        // insert, and the hand is empty again after each insert.
        ASSERT_EQ(ammo.apply("pouch_take"), "");
        ASSERT_EQ(ammo.apply("mag_insert"), "");
    }
    ASSERT_EQ(ammo.apply("bolt_close"), "");
    // Closing does not chamber anything on this model. The weapon is ready because the breech is
    // shut and shells are loaded.
    EXPECT_TRUE(ammo.try_fire());
}

TEST(WeaponAmmoTest, FromBlockReadsItsKeysWithDefaults)
{
    engine::Dictionary both;
    both.set("model", "auto");
    both.set("mag_size", 30);
    // Both reserve keys are given, with different values, so the result shows which one counts.
    both.set("reserve_rounds", 7);
    both.set("reserve_mags", 2);
    both.set("cover", true);
    const WeaponAmmo a = WeaponAmmo::from_block(both);
    EXPECT_EQ(a.model(), "auto");
    EXPECT_TRUE(a.cover_feed());
    EXPECT_EQ(a.reserve_max(), 7) << "reserve_rounds wins when both are present";

    // A block without keys must give the same weapon as fresh() without arguments, so the two sets
    // of defaults have to be kept in step.
    const WeaponAmmo empty = WeaponAmmo::from_block(engine::Dictionary());
    EXPECT_EQ(empty.snapshot(), WeaponAmmo::fresh().snapshot());
}

// The inputs are 64 bits wide, as they are passed to fresh(), and the expected values are the
// clamped 32 bit results.
struct FreshCase
{
    int64_t mag_size;
    int64_t reserve;
    const char* model;
    bool cover;
    const char* want_model;
    int32_t want_mag_size;
    int32_t want_reserve;
    bool want_cover;
};

TEST(WeaponAmmoTest, FreshClampsSizesAndModels)
{
    // Magazine sizes end up within 1 to 250 and reserves within 0 to 64. An unknown model such as
    // "drum" becomes "bolt", and the cover is kept only for "auto". The first row shows three of
    // these at once: 0 becomes 1, -3 becomes 0 and "drum" becomes "bolt".
    const FreshCase cases[] = {
        {0, -3, "drum", false, "bolt", 1, 0, false}, {300, 70, "bolt", false, "bolt", 250, 64, false},
        {30, 4, "bolt", true, "bolt", 30, 4, false}, {100, 3, "auto", true, "auto", 100, 3, true},
        {6, 80, "pump", true, "pump", 6, 64, false},
    };
    for (const FreshCase& c : cases)
    {
        SCOPED_TRACE(c.model);
        const WeaponAmmo a = WeaponAmmo::fresh(c.mag_size, c.reserve, c.model, c.cover);
        EXPECT_EQ(a.model(), c.want_model);
        EXPECT_EQ(a.mag_size(), c.want_mag_size);
        EXPECT_EQ(a.reserve_max(), c.want_reserve);
        EXPECT_EQ(a.cover_feed(), c.want_cover);
        // A fresh weapon starts with a full magazine, measured by the clamped size and not the
        // requested one.
        EXPECT_EQ(a.mag(), c.want_mag_size);
        // A weapon loaded with single rounds holds its reserve as one number, so the pump row has
        // one entry worth 64. The others have one entry per spare magazine, so a reserve of 0
        // gives an empty list.
        const size_t entries = a.is_single() ? 1 : static_cast<size_t>(c.want_reserve);
        EXPECT_EQ(a.reserve().size(), entries);
    }
}

// One snapshot to load, whether it should be accepted, and the state expected after it.
struct SnapshotCase
{
    const char* name;
    const char* model;
    bool cover;
    Snap values;
    bool ok;
    Snap state;  ///< the snapshot afterwards
};

// The largest 64 bit value has to come out as the upper limit. Cut to 32 bits it would turn into
// -1, which as a magazine count means no magazine at all.
constexpr int64_t BIG = std::numeric_limits<int64_t>::max();
// The smallest 64 bit value has to end at the lower limit of its field, such as 0 for the chamber
// or a reserve entry.
constexpr int64_t SMALL = std::numeric_limits<int64_t>::min();
// 2^32 + 3 would wrap to 3 if it were cut to 32 bits instead of saturated.
constexpr int64_t WRAPS_TO_3 = (int64_t{1} << 32) + 3;

// Magazine and held item are limited to -1 to 250, reserve entries to 0 to 250, and the bolt to 0
// or 1. The chamber stops at 2, or at 250 on a breech gun, where it is a count. The cover survives
// only on a weapon that has one. The limit for the magazine is 250 and not the weapon's own size
// of 5, so 300 becomes 250.
const SnapshotCase SNAPSHOT_CASES[] = {
    {"too_short", "bolt", false, {1, 1, 0, -1}, false, {5, 1, 0, -1, 0, 5, 5, 5, 5}},
    {"taken_unchanged", "bolt", false, {-1, 0, 1, -1, 0, 5, 5}, true, {-1, 0, 1, -1, 0, 5, 5}},
    {"clamped_no_reserve", "bolt", false, {300, 7, 3, -9, 1}, true, {250, 2, 1, -1, 0}},
    {"cover_kept_with_feed_cover", "auto", true, {100, 1, 0, -1, 1, 100}, true, {100, 1, 0, -1, 1, 100}},
    {"cover_clamped", "auto", true, {100, 1, 0, -1, 9}, true, {100, 1, 0, -1, 1}},
    {"breech_chamber_counts_shells", "breech", false, {0, 2, 0, -1, 0, 10}, true, {0, 2, 0, -1, 0, 10}},
    {"breech_chamber_clamped", "breech", false, {0, 900, 0, -1, 0}, true, {0, 250, 0, -1, 0}},
    {"reserve_entries_clamped",
     "auto",
     false,
     {30, 1, 0, -1, 0, -4, 251, 30},
     true,
     {30, 1, 0, -1, 0, 0, 250, 30}},
    {"saturated_before_clamping",
     "auto",
     false,
     {BIG, SMALL, WRAPS_TO_3, WRAPS_TO_3, SMALL, BIG, SMALL},
     true,
     {250, 0, 1, 250, 0, 250, 0}},
    {"negative_wrap_saturates", "auto", false, {-WRAPS_TO_3, 1, 0, -1, 0}, true, {-1, 1, 0, -1, 0}},
};

class WeaponAmmoSnapshotTest : public testing::TestWithParam<SnapshotCase>
{
};

TEST_P(WeaponAmmoSnapshotTest, ClampsEveryField)
{
    const SnapshotCase& c = GetParam();
    WeaponAmmo ammo = WeaponAmmo::fresh(5, 4, c.model, c.cover);
    // A full copy from before the load, used to show that model, cover and sizes are untouched
    // afterwards.
    const WeaponAmmo start = ammo;
    const std::vector<int32_t> before = ammo.snapshot();
    EXPECT_EQ(ammo.load_snapshot(c.values), c.ok);
    // Too few values refuse the whole snapshot, so nothing may be taken over in part. An accepted
    // one replaces the state, including the number of reserve entries.
    EXPECT_EQ(ammo.snapshot(), c.ok ? as32(c.state) : before);
    // A snapshot never changes what the weapon is.
    EXPECT_EQ(ammo.model(), start.model());
    EXPECT_EQ(ammo.cover_feed(), start.cover_feed());
    EXPECT_EQ(ammo.mag_size(), start.mag_size());
    // The limit belongs to the weapon and not to its state. A snapshot with two reserve entries
    // shortens the list, yet reserve_max() stays at 4.
    EXPECT_EQ(ammo.reserve_max(), start.reserve_max());
}

INSTANTIATE_TEST_SUITE_P(Snapshots, WeaponAmmoSnapshotTest, testing::ValuesIn(SNAPSHOT_CASES),
                         [](const testing::TestParamInfo<SnapshotCase>& info) {
                             return std::string(info.param.name);
                         });

// Five fixed fields plus at most 64 reserve entries give 69. The loop tries both limits and the
// first length beyond each.
TEST(WeaponAmmoTest, SnapshotLengthBoundsAreFiveToSixtyNine)
{
    for (size_t n : {size_t{4}, size_t{5}, size_t{69}, size_t{70}})
    {
        SCOPED_TRACE(n);
        WeaponAmmo ammo = WeaponAmmo::fresh();
        // The round brackets matter: they make n entries of value 1, where braces would make a
        // list of the two numbers n and 1.
        const bool ok = ammo.load_snapshot(Snap(n, 1));
        EXPECT_EQ(ok, n >= 5 && n <= 69);
        // An accepted snapshot leaves n - 5 entries, so 0 for five values and 64 for 69. A refused
        // one leaves the four spare magazines of a fresh weapon.
        EXPECT_EQ(ammo.reserve().size(), ok ? n - 5 : 4u);
    }
}

}  // namespace
}  // namespace game
