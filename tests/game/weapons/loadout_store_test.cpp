// Tests for the loadout store: resolution, saves and refusals, reset, attachments and the map loadout.
#include "engine/io/config_file.h"
#include "engine/io/file_access.h"
#include "game/catalog/attachment_catalog.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/loadout_store.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace game::test {
namespace {

using engine::Dictionary;

// Drives the static LoadoutStore against a config file in a temporary folder and checks what its
// getters answer. A test either saves through the store or writes the raw file itself, and
// refresh() then makes the getters reflect what is on disk. Ids resolve in layers: a fixed map
// loadout wins over the stored selection, and the defaults m40 and pistol1 fill what the selection
// leaves open. The store's state is static and outlives each test, so the fixture resets it on
// both sides. Refusals are checked three ways: the return value, the German log text and the
// unchanged state.
class LoadoutStoreTest : public ::testing::Test
{
protected:
    // The map loadout is cleared by its own call because it survives refresh() and reset(), so one
    // left by another test would override the ids checked here. The file does not exist yet: tests
    // that need one create it.
    void SetUp() override
    {
        reset_weapon_data();
        LoadoutStore::clear_map_loadout();
        LoadoutStore::set_store_path(dir.file("veltrane_loadout.cfg"));
    }
    // Runs before the fixture's members are destroyed, so the store is given another path while
    // the temporary folder still exists.
    void TearDown() override
    {
        LoadoutStore::clear_map_loadout();
        LoadoutStore::set_store_path("");
        reset_weapon_data();
    }
    // Must name the same file as SetUp does, since tests write and read it directly, behind the
    // store's back.
    [[nodiscard]] std::string path() const { return dir.file("veltrane_loadout.cfg"); }

    // GoogleTest builds a new fixture object for each test, so no test sees a file that another
    // one saved.
    engine::test::TempDir dir;
};

TEST_F(LoadoutStoreTest, WithoutAFileTheDefaultsApply)
{
    EXPECT_EQ(LoadoutStore::primary(), "m40");
    EXPECT_EQ(LoadoutStore::secondary(), "pistol1");
    // The getters answer with ids even when nothing is stored, so has_selection() is the way to
    // tell a default from a choice.
    EXPECT_FALSE(LoadoutStore::has_selection());
    EXPECT_EQ(LoadoutStore::description(), "primär=m40, sekundär=pistol1");
    EXPECT_EQ(LoadoutStore::map_loadout_text(), "");
    // slot_id() maps "rifle" to the primary and "pistol" to the secondary, whatever kind of weapon
    // is carried there.
    EXPECT_EQ(LoadoutStore::slot_id("rifle"), "m40");
    EXPECT_EQ(LoadoutStore::slot_id("pistol"), "pistol1");
}

TEST_F(LoadoutStoreTest, ResolutionOfStoredIds)
{
    struct Case
    {
        const char* name;
        const char* file;  ///< the "loadout" section's lines
        const char* primary;
        const char* secondary;
        const char* warning;  ///< nullptr: none
    };
    const char* twice = "' ist in der Loadout-Datei Primär- und Sekundärwaffe zugleich — Standard-Loadout";
    // These two strings must live as long as `cases`, which keeps only their c_str() pointers.
    const std::string pistol_twice = std::string("'pistol1") + twice;
    const std::string m40_twice = std::string("'m40") + twice;
    // An empty secondary is a choice of "none" and stays empty, while a missing key gives pistol1;
    // an empty primary is no choice and gives m40. The clash check runs after the defaults are
    // filled in: with only primary="pistol1" stored, the secondary becomes pistol1, both slots
    // match, and the whole pair drops to m40 and pistol1. A value of the wrong type counts as a
    // missing key, but is logged.
    const Case cases[] = {
        {"both stored", "primary=\"ar3\"\nsecondary=\"smg5\"\n", "ar3", "smg5", nullptr},
        {"empty secondary", "primary=\"sr1\"\nsecondary=\"\"\n", "sr1", "", nullptr},
        {"no secondary key", "primary=\"sr1\"\n", "sr1", "pistol1", nullptr},
        {"unknown ids fall back", "primary=\"nope\"\nsecondary=\"gone\"\n", "m40", "pistol1",
         "gespeicherte Sekundärwaffe 'gone' hat keine WeaponDef — 'pistol1' stattdessen"},
        {"empty primary", "primary=\"\"\nsecondary=\"pistol2\"\n", "m40", "pistol2", nullptr},
        {"one weapon in both slots", "primary=\"pistol1\"\nsecondary=\"pistol1\"\n", "m40", "pistol1",
         pistol_twice.c_str()},
        {"the primary that the default secondary repeats", "primary=\"pistol1\"\n", "m40", "pistol1",
         pistol_twice.c_str()},
        {"the secondary that the default primary repeats", "primary=\"\"\nsecondary=\"m40\"\n", "m40",
         "pistol1", m40_twice.c_str()},
        {"a secondary that is no text is absent", "primary=\"sr1\"\nsecondary=[1, 2]\n", "sr1", "pistol1",
         "[loadout] secondary ist kein Text — ignoriert"},
        {"a primary that is no text is absent", "primary=5\nsecondary=\"smg5\"\n", "m40", "smg5",
         "[loadout] primary ist kein Text — ignoriert"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case replaces the whole file, so no key carries over from the case before.
        ASSERT_TRUE(engine::write_file_atomic(path(), std::string("[loadout]\n") + c.file).ok);
        engine::test::LogCapture log;
        // The file was written without the store's knowledge, so it has to be read again before
        // the getters are checked.
        LoadoutStore::refresh();
        EXPECT_EQ(LoadoutStore::primary(), c.primary);
        EXPECT_EQ(LoadoutStore::secondary(), c.secondary);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.contains(std::string("LoadoutStore: ") + c.warning));
        }
        else
        {
            // Searches for the bare prefix, so any message from the store fails a case that should
            // be silent.
            EXPECT_FALSE(log.contains("LoadoutStore:"));
        }
    }
}

TEST_F(LoadoutStoreTest, SaveSelectionStoresTrimmedIdsAndKeepsAttachments)
{
    // Saved before the selection, to show that writing the loadout section leaves the attachments
    // section in place.
    ASSERT_TRUE(LoadoutStore::save_attachments("ar1", {{"muzzle", "muzzle_suppressor_01"}}));
    ASSERT_TRUE(LoadoutStore::save_selection("  m40 ", "sr1\t"));
    // Reading back from disk proves that the trimmed ids are in the file and not only in memory.
    LoadoutStore::refresh();
    EXPECT_EQ(LoadoutStore::primary(), "m40");
    EXPECT_EQ(LoadoutStore::secondary(), "sr1");
    EXPECT_TRUE(LoadoutStore::has_selection());
    EXPECT_EQ(LoadoutStore::attachments_for("ar1"),
              (AttachmentSelection{{"muzzle", "muzzle_suppressor_01"}}));

    // An empty secondary beside a real primary is stored as "no secondary"; it does not bring
    // pistol1 back.
    ASSERT_TRUE(LoadoutStore::save_selection("sr1", ""));
    EXPECT_EQ(LoadoutStore::secondary(), "");
    // The loadout page's "no primary, only a secondary" choice saves; the default primary is carried.
    ASSERT_TRUE(LoadoutStore::save_selection("", "sr1"));
    // The empty primary is still open after the round trip and resolves to m40, while sr1 stays as
    // the secondary.
    LoadoutStore::refresh();
    EXPECT_EQ(LoadoutStore::primary(), "m40");
    EXPECT_EQ(LoadoutStore::secondary(), "sr1");
}

TEST_F(LoadoutStoreTest, RefusedSelectionsChangeNothing)
{
    ASSERT_TRUE(LoadoutStore::save_selection("ar3", "smg5"));
    // The raw file text is kept so that a refused save can be shown to have written nothing at
    // all.
    const std::string before = engine::read_file(path()).data;
    struct Case
    {
        const char* primary;
        const char* secondary;
        const char* warning;
    };
    // Ids are trimmed before they are compared, so " sr1 " clashes with "sr1". An empty primary is
    // compared as the default it stands for: ("", "m40") would mean m40 in both slots and is
    // refused.
    const Case cases[] = {
        {"nope", "pistol1", "Primärwaffe 'nope' hat keine WeaponDef — Speichern abgelehnt"},
        {"m40", "nope", "Sekundärwaffe 'nope' hat keine WeaponDef — Speichern abgelehnt"},
        {"sr1", " sr1 ", "'sr1' kann nicht Primär- und Sekundärwaffe zugleich sein — Speichern abgelehnt"},
        {"", "m40", "'m40' kann nicht Primär- und Sekundärwaffe zugleich sein — Speichern abgelehnt"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.warning);
        engine::test::LogCapture log;
        EXPECT_FALSE(LoadoutStore::save_selection(c.primary, c.secondary));
        EXPECT_TRUE(log.contains(c.warning));
        // Disk and memory are checked separately, because a save could refuse to write and still
        // change the ids in memory.
        EXPECT_EQ(engine::read_file(path()).data, before);
        EXPECT_EQ(LoadoutStore::primary(), "ar3");
        EXPECT_EQ(LoadoutStore::secondary(), "smg5");
    }
    // Ids are compared raw: a different case is another id, which has no definition.
    EXPECT_FALSE(LoadoutStore::save_selection("SR1", "sr1"));
}

TEST_F(LoadoutStoreTest, BothEmptyAndResetDeleteTheFile)
{
    // Saving two empty ids and calling reset() must have the same effect, so both run through the
    // same checks. Each pass saves afresh, as the pass before has deleted the file.
    for (bool via_reset : {false, true})
    {
        SCOPED_TRACE(via_reset ? "reset" : "save_selection(\"\", \"\")");
        ASSERT_TRUE(LoadoutStore::save_selection("ar3", "smg5"));
        // Puts attachments in the file too: clearing the selection this way removes them along
        // with the ids.
        ASSERT_TRUE(LoadoutStore::save_attachments("ar1", {{"muzzle", "muzzle_suppressor_01"}}));
        EXPECT_TRUE(via_reset ? LoadoutStore::reset() : LoadoutStore::save_selection("", ""));
        EXPECT_FALSE(engine::file_exists(path()));
        EXPECT_EQ(LoadoutStore::primary(), "m40");
        EXPECT_EQ(LoadoutStore::secondary(), "pistol1");
        EXPECT_TRUE(LoadoutStore::attachments_for("ar1").empty());
    }
    // The loop has already deleted the file; a reset that finds nothing to delete still counts as
    // a success.
    EXPECT_TRUE(LoadoutStore::reset()) << "no file to remove";
}

TEST_F(LoadoutStoreTest, ResetReportsAFileThatCouldNotBeRemoved)
{
    // Something in the file's place that cannot be removed: a folder that holds a file.
    ASSERT_TRUE(engine::make_dirs(path()).ok);
    // The file inside keeps the folder from being empty, which is what makes its removal fail.
    ASSERT_TRUE(engine::write_file_atomic(path() + "/keep", "x").ok);
    engine::test::LogCapture log;
    EXPECT_FALSE(LoadoutStore::reset());
    EXPECT_TRUE(log.contains("LoadoutStore: Loadout-Datei nicht löschbar"));
    EXPECT_EQ(LoadoutStore::primary(), "m40") << "memory is cleared all the same";
    EXPECT_TRUE(engine::file_exists(path() + "/keep"));
}

TEST_F(LoadoutStoreTest, AttachmentsRoundTripAndRefusals)
{
    const AttachmentSelection chosen{{"muzzle", "muzzle_suppressor_01"}, {"sight", "sight_holographic"}};
    // The result of diff() is what gets saved and compared below. The size check makes sure that
    // both slots came through, so the later comparisons cover two entries.
    const AttachmentSelection two = AttachmentCatalog::diff("ar1", chosen);
    ASSERT_EQ(two.size(), 2U);
    ASSERT_TRUE(LoadoutStore::save_attachments("ar1", two));
    // The reverse order of the selection test: a selection saved after the attachments must keep
    // them as well.
    ASSERT_TRUE(LoadoutStore::save_selection("sr1", "pistol2"));
    LoadoutStore::refresh();
    EXPECT_EQ(LoadoutStore::attachments_for("ar1"), two);
    EXPECT_EQ(LoadoutStore::primary(), "sr1");

    engine::test::LogCapture log;
    // The part is a sight offered for the muzzle slot. The whole save is refused and the two
    // stored choices stay as they were.
    EXPECT_FALSE(LoadoutStore::save_attachments("ar1", {{"muzzle", "sight_01"}}));
    EXPECT_TRUE(log.contains("LoadoutStore: Aufsätze für 'ar1' ungültig — Speichern abgelehnt"));
    // An unknown weapon is refused even with an empty selection, which names no part that could be
    // wrong.
    EXPECT_FALSE(LoadoutStore::save_attachments("no_such_weapon", {}));
    EXPECT_EQ(LoadoutStore::attachments_for("ar1"), two);

    ASSERT_TRUE(LoadoutStore::clear_attachments("ar1"));
    EXPECT_TRUE(LoadoutStore::attachments_for("ar1").empty());
    engine::ConfigFile file;
    ASSERT_TRUE(file.load(path()).ok);
    // Clearing removes the weapon's key itself instead of leaving an empty string behind, and the
    // loadout section is untouched.
    EXPECT_FALSE(file.has_section_key("attachments", "ar1"));
    EXPECT_EQ(file.get_value("loadout", "primary").as_string(), "sr1");
}

TEST_F(LoadoutStoreTest, AStoredStringKeepsTheSlotsThatStillFit)
{
    // A stored string lists slot=part pairs separated by semicolons. Reading judges them one by
    // one: the unknown part no_part and the unknown slot wing are dropped, and the muzzle entry
    // stays. Saving is stricter and refuses the whole selection.
    ASSERT_TRUE(engine::write_file_atomic(
                    path(), "[attachments]\nar1=\"muzzle=muzzle_suppressor_01;sight=no_part;wing=x\"\n")
                    .ok);
    LoadoutStore::refresh();
    EXPECT_EQ(LoadoutStore::attachments_for("ar1"),
              (AttachmentSelection{{"muzzle", "muzzle_suppressor_01"}}));
}

TEST_F(LoadoutStoreTest, AnAttachmentStringTooLongToReadBackIsRefused)
{
    // A fixture catalog whose part ids are long enough that one choice encodes beyond the wire limit.
    engine::test::TempDir package;
    // The part id alone is as long as the limit, so whatever the encoding adds to it, such as the
    // slot name, goes over.
    const std::string long_part(AttachmentCatalog::MAX_WIRE_LEN, 'p');
    ASSERT_TRUE(engine::make_dirs(package.path() + "/assets/weapons/attach").ok);
    ASSERT_TRUE(engine::write_file_atomic(package.path() + "/assets/weapons/attach/catalog.json",
                                          R"({"weapons": {"w1": {"category": "ar", "slots": {"muzzle": {
                                              "options": ["short", ")" +
                                              long_part + R"("],
                                              "default": "short", "optional": false}}}},
                                              "parts": {"short": {}, ")" +
                                              long_part + R"(": {}}})")
                    .ok);
    set_game_package_dir(package.path());
    // The catalog is reset after the package folder changes, and the has_weapon() check confirms
    // that the fixture's w1 is the one in use.
    AttachmentCatalog::reset();
    ASSERT_TRUE(AttachmentCatalog::has_weapon("w1"));
    const AttachmentSelection too_long{{"muzzle", long_part}};
    // The choice is valid by the catalog's own rules, so the refusal below can only come from the
    // encoded length.
    ASSERT_TRUE(AttachmentCatalog::validate("w1", too_long).empty());
    ASSERT_GT(AttachmentCatalog::encode("w1", too_long).size(), AttachmentCatalog::MAX_WIRE_LEN);

    engine::test::LogCapture log;
    EXPECT_FALSE(LoadoutStore::save_attachments("w1", too_long));
    EXPECT_TRUE(log.contains("LoadoutStore: Aufsätze für 'w1' ungültig — Speichern abgelehnt"));
    // The length is checked before anything is written, so no file appears.
    EXPECT_FALSE(engine::file_exists(path()));
    EXPECT_TRUE(LoadoutStore::save_attachments("w1", {{"muzzle", "short"}})) << "the factory choice";
}

TEST_F(LoadoutStoreTest, AFailedWriteWarnsAndReturnsFalse)
{
    // The parent folder is missing and saving does not create it, so the write itself fails
    // although both ids are valid.
    LoadoutStore::set_store_path(dir.file("missing_folder/veltrane_loadout.cfg"));
    engine::test::LogCapture log;
    EXPECT_FALSE(LoadoutStore::save_selection("ar3", "smg5"));
    EXPECT_TRUE(log.contains("LoadoutStore: Speichern fehlgeschlagen ("));
    // The ids in memory follow the file: after a failed write the primary is still m40, not the
    // requested ar3.
    EXPECT_EQ(LoadoutStore::primary(), "m40");
}

TEST_F(LoadoutStoreTest, MapBlocksThatAreRefused)
{
    struct Case
    {
        const char* name;
        engine::Variant block;
        const char* warning;  ///< "" for a silent refusal
    };
    // A block that does not ask for a fixed loadout is passed over silently; one that does but
    // names a bad weapon is logged. A missing primary is reported as ''. An unknown secondary
    // rejects the whole block, even though its primary sr1 is valid.
    const Case cases[] = {
        {"no block", engine::Variant(), ""},
        {"mode player", Dictionary{{"mode", "player"}, {"primary", "sr1"}}, ""},
        {"primary unknown", Dictionary{{"mode", "fixed"}, {"primary", "nope"}},
         "LoadoutStore: Map-Loadout ohne gültige Primärwaffe ('nope') — ignoriert"},
        {"primary missing", Dictionary{{"mode", "fixed"}},
         "LoadoutStore: Map-Loadout ohne gültige Primärwaffe ('') — ignoriert"},
        {"secondary unknown", Dictionary{{"mode", "fixed"}, {"primary", "sr1"}, {"secondary", "nope"}},
         "LoadoutStore: Map-Sekundärwaffe 'nope' unbekannt — ignoriert"},
    };
    // Gives the getters something other than the defaults to return to once the map loadout is
    // gone.
    ASSERT_TRUE(LoadoutStore::save_selection("ar3", "smg5"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A valid loadout is installed before each bad one; without it, has_map_loadout() would be
        // false from the start and prove nothing.
        ASSERT_TRUE(LoadoutStore::set_map_loadout(Dictionary{{"mode", "fixed"}, {"primary", "sr1"}}));
        engine::test::LogCapture log;
        EXPECT_FALSE(LoadoutStore::set_map_loadout(c.block));
        EXPECT_FALSE(LoadoutStore::has_map_loadout()) << "a refused block clears the earlier one";
        if (std::string(c.warning).empty())
        {
            // Stricter than a search for the prefix: a silent refusal may log no warning at all.
            EXPECT_TRUE(log.warnings().empty());
        }
        else
        {
            EXPECT_TRUE(log.contains(c.warning));
        }
        EXPECT_EQ(LoadoutStore::primary(), "ar3");
        EXPECT_EQ(LoadoutStore::secondary(), "smg5");
    }
}

TEST_F(LoadoutStoreTest, AFixedMapLoadoutOverridesAndSurvivesRefreshAndReset)
{
    ASSERT_TRUE(LoadoutStore::save_selection("ar3", "smg5"));
    // Map ids are trimmed and lowercased, unlike saved ones: "  SR1 " becomes sr1, and the
    // attachment key " Sr1" matches it. The ar1 entry is dropped because the map does not hand out
    // that weapon, and the pistol2 entry because its slot does not exist.
    const Dictionary block{{"mode", "fixed"},
                           {"primary", "  SR1 "},
                           {"secondary", "Pistol2"},
                           {"attachments", Dictionary{{" Sr1", "muzzle=muzzle_suppressor_01"},
                                                      {"ar1", "muzzle=muzzle_suppressor_01"},
                                                      {"pistol2", "wing=nothing"}}}};
    ASSERT_TRUE(LoadoutStore::set_map_loadout(block));
    EXPECT_EQ(LoadoutStore::primary(), "sr1");
    EXPECT_EQ(LoadoutStore::secondary(), "pistol2");
    EXPECT_EQ(LoadoutStore::slot_id("rifle"), "sr1");
    EXPECT_EQ(LoadoutStore::slot_id("pistol"), "pistol2");
    EXPECT_EQ(LoadoutStore::attachments_for("sr1"),
              (AttachmentSelection{{"muzzle", "muzzle_suppressor_01"}}));
    EXPECT_TRUE(LoadoutStore::attachments_for("ar1").empty());
    EXPECT_TRUE(LoadoutStore::attachments_for("pistol2").empty());
    // rfind with position 0 only matches at the very start, so this is a "starts with" check.
    EXPECT_EQ(LoadoutStore::map_loadout_text().rfind("Festes Loadout: ", 0), 0U);
    EXPECT_NE(LoadoutStore::map_loadout_text().find(LoadoutStore::display_name_of("sr1")), std::string::npos);
    // Attachments cannot be saved for the map's weapon while the map loadout is active.
    EXPECT_FALSE(LoadoutStore::save_attachments("sr1", {}));
    EXPECT_EQ(LoadoutStore::description(), "primär=sr1, sekundär=pistol2");

    LoadoutStore::refresh();
    EXPECT_EQ(LoadoutStore::primary(), "sr1");
    EXPECT_TRUE(LoadoutStore::reset());
    EXPECT_EQ(LoadoutStore::primary(), "sr1") << "reset keeps the map loadout";
    // Saving the player's selection still works under a map loadout, but the getters go on
    // answering with the map's ids. The saved pair shows up only after clear_map_loadout(). It has
    // to be saved again here because reset() removed the first one.
    ASSERT_TRUE(LoadoutStore::save_selection("ar3", "smg5"));
    EXPECT_EQ(LoadoutStore::secondary(), "pistol2");

    LoadoutStore::clear_map_loadout();
    EXPECT_EQ(LoadoutStore::primary(), "ar3");
    EXPECT_EQ(LoadoutStore::secondary(), "smg5");
    EXPECT_EQ(LoadoutStore::map_loadout_text(), "");
}

TEST_F(LoadoutStoreTest, AMapWithoutSecondaryCarriesNone)
{
    // As in the player's file, an empty secondary means "none": pistol1 is not filled in, and both
    // texts say so in words.
    ASSERT_TRUE(
        LoadoutStore::set_map_loadout(Dictionary{{"mode", "fixed"}, {"primary", "sr1"}, {"secondary", ""}}));
    EXPECT_EQ(LoadoutStore::secondary(), "");
    EXPECT_NE(LoadoutStore::map_loadout_text().find("keine Sekundärwaffe"), std::string::npos);
    EXPECT_EQ(LoadoutStore::description(), "primär=sr1, sekundär=keine");
}

TEST_F(LoadoutStoreTest, DisplayNames)
{
    EXPECT_EQ(LoadoutStore::display_name_of(""), "— keine —");
    // An unknown id is returned as it is, so a caller still has something to show.
    EXPECT_EQ(LoadoutStore::display_name_of("nope"), "nope");
    const auto def = WeaponRegistry::get_def("m40");
    ASSERT_NE(def, nullptr);
    // The expected name is taken from the registry, so the test holds whether or not the
    // definition has a display name; without one the id is used.
    EXPECT_EQ(LoadoutStore::display_name_of("m40"), def->display_name.empty() ? "m40" : def->display_name);
}

}  // namespace
}  // namespace game::test
