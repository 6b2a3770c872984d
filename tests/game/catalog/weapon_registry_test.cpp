// Tests for the weapon registry: folder listing rules, scanning, duplicates, lookups and their warnings.
#include "game/catalog/weapon_registry.h"

#include "engine/io/file_access.h"
#include "game/catalog/game_package.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include "engine/io/gltf_document.h"
#include "engine/scene/resource_cache.h"
#include "tests/support/tree_harness.h"
#include <gtest/gtest.h>

#include <algorithm>

namespace game {
namespace {

// Pairs a raw folder entry with the file name def_entry should return for it.
struct EntryCase
{
    const char* entry;
    const char* name;  ///< "" when the entry is no definition
};

TEST(WeaponRegistryListingTest, DefEntryCutsRemapAndRefusesOtherFiles)
{
    const EntryCase cases[] = {
        {"ar1.json", "ar1.json"},
        {"ar1.json.remap", "ar1.json"},
        {"  ar1.json\t", "ar1.json"},
        {"model.glb.remap", ""},
        {"ar1.json.import", ""},
        {"ar1.uid", ""},
        {".ar1.json", ""},
        {".ar1.json.remap", ""},
        {"sub/", ""},
        {"json", ""},
        {"", ""},
    };
    for (const EntryCase& c : cases)
    {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(WeaponRegistry::def_entry(c.entry), c.name);
    }
}

// Eight entries become four paths. "ar1.json.remap" and "ar1.json" name the same definition and
// merge, while the import file, the hidden file and the folder drop out.
TEST(WeaponRegistryListingTest, DefFilesFromMergesNamesAndSortsByCodePoints)
{
    const std::vector<std::string> entries = {"ar1.json.remap",  "ar1.json",     "ar10.json.remap",
                                              "ar1.json.import", ".hidden.json", "extra/",
                                              "ar2.json.remap",  "Zeta.json"};
    // Sorting by code point puts "Z" before "a", and "ar1.json" before "ar10.json" because "." is
    // lower than "0". "ar10" precedes "ar2" since only the first differing character counts, not
    // the number.
    EXPECT_EQ(WeaponRegistry::def_files_from(entries),
              (std::vector<std::string>{"assets/weapons/defs/Zeta.json", "assets/weapons/defs/ar1.json",
                                        "assets/weapons/defs/ar10.json", "assets/weapons/defs/ar2.json"}));
    // A listing of only exported names still yields every definition.
    EXPECT_EQ(WeaponRegistry::def_files_from({"m40.json.remap", "pistol1.json.remap"}).size(), 2u);
}

TEST(WeaponRegistryListingTest, ConventionPathAndPlainIds)
{
    EXPECT_EQ(WeaponRegistry::def_path("ar1"), "assets/weapons/defs/ar1.json");
    for (const char* id : {"ar1", "flare_gun", "m40", "x"})
    {
        EXPECT_TRUE(WeaponRegistry::is_plain_id(id)) << id;
    }
    // Each of these breaks the plain form in its own way: empty, upper case, path parts, a dot, a
    // space, a hyphen, and a letter outside ASCII. The accepted ids above use just lower-case
    // letters, digits and underscores.
    for (const char* id : {"", "AR1", "../secret", "a/b", "ar1.json", "ar 1", "ar-1", "ä"})
    {
        EXPECT_FALSE(WeaponRegistry::is_plain_id(id)) << id;
    }
}

/// A package folder of its own for the registry.
class WeaponRegistryTest : public testing::Test
{
protected:
    // The folder must exist and be set before the first lookup, because the registry scans on
    // first use. The reset drops a scan left from an earlier test. If the assertion fails,
    // GoogleTest skips the test body but still runs TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(engine::make_dirs(_dir.file("assets/weapons/defs")).ok);
        set_game_package_dir(_dir.path());
        WeaponRegistry::reset();
    }
    // The package folder is a setting shared beyond this fixture, so it goes back to the common
    // test package. Otherwise later tests would look for their files in this fixture's folder.
    void TearDown() override
    {
        WeaponRegistry::reset();
        set_game_package_dir(engine::test::test_package_dir());
    }

    // A failed ASSERT leaves only this helper, not the calling test. The test is marked as failed
    // but goes on running. ASSERT macros also need a function returning void, which is why nothing
    // is returned here.
    void write(const std::string& name, const std::string& json)
    {
        ASSERT_TRUE(engine::write_file_atomic(_dir.file("assets/weapons/defs/" + name), json).ok);
    }
    // The id and name are pasted in unescaped, so they must not contain quotes or backslashes. The
    // fields given are enough for a scan without warnings; dropping muzzle_offset, for example,
    // would log a problem and break the scan test that expects none.
    static std::string def_json(const std::string& id, const std::string& name = "Probe")
    {
        return R"({"type": "WeaponDef", "id": ")" + id + R"(", "display_name": ")" + name +
               R"(", "target_length_m": 0.9, "muzzle_offset": [0.0, 0.05, -0.6], "grip_offset": [0.0, -0.05, 0.0],
                  "grip_front_offset": [0.0, 0.0, -0.3]})";
    }
    void remove(const std::string& name)
    {
        ASSERT_TRUE(engine::remove_file(_dir.file("assets/weapons/defs/" + name)).ok);
    }

    // GoogleTest builds a new fixture object per test, so each test works in its own folder. As a
    // member it outlives TearDown, which runs before the fixture is destroyed.
    engine::test::TempDir _dir;
};

TEST_F(WeaponRegistryTest, ScansSortedIdsAndGivesTheSameRecord)
{
    write("ar2.json", def_json("ar2"));
    write("ar10.json", def_json("ar10"));
    write("ar1.json", def_json("ar1"));
    write(".ar3.json", def_json("ar3"));
    write("ar1.json.import", "[deps]");
    // A folder whose name ends in .json: the name alone would pass as a definition, so the scan
    // has to tell folders from files.
    ASSERT_TRUE(engine::make_dirs(_dir.file("assets/weapons/defs/nested.json")).ok);
    // The capture has to start before ids(), because that first call triggers the scan that writes
    // the messages checked below.
    engine::test::LogCapture log;
    EXPECT_EQ(WeaponRegistry::ids(), (std::vector<std::string>{"ar1", "ar10", "ar2"}));
    EXPECT_TRUE(log.contains("WeaponRegistry: 3 Weapon-Defs gefunden (assets/weapons/defs)"));
    // GoogleTest evaluates the streamed message only on failure, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.warnings().empty()) << log.warnings().front();
    const std::vector<WeaponRegistry::DefPtr> all = WeaponRegistry::all();
    // Fatal on purpose, since the lines below index into the list. Its order matches ids(), which
    // puts "ar10" at index 1.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1]->id, "ar10");
    // Address comparisons: repeated lookups and all() must hand out the one stored record, not a
    // fresh parse each time.
    EXPECT_EQ(WeaponRegistry::get_def("ar1").get(), WeaponRegistry::get_def("ar1").get());
    EXPECT_EQ(WeaponRegistry::get_def("ar1").get(), all[0].get());
    EXPECT_TRUE(all[0]->def_path_ok());
}

// Files are read in sorted order, so b.json comes after a.json and its record replaces the first.
// The capture starts before has_def, the call that sets off the scan here.
TEST_F(WeaponRegistryTest, LaterDuplicateWinsWithWarning)
{
    write("a.json", def_json("dup", "Erste"));
    write("b.json", def_json("dup", "Zweite"));
    engine::test::LogCapture log;
    ASSERT_TRUE(WeaponRegistry::has_def("dup"));
    EXPECT_EQ(WeaponRegistry::get_def("dup")->display_name, "Zweite");
    EXPECT_EQ(
        log.count("WeaponRegistry: assets/weapons/defs/a.json hat id 'dup' ≠ Dateiname 'a' (Konvention: "
                  "id = Dateiname)"),
        1u);
    EXPECT_EQ(log.count("WeaponRegistry: doppelte Weapon-ID 'dup' (assets/weapons/defs/b.json überschreibt "
                        "assets/weapons/defs/a.json)"),
              1u);
    // The surviving record came from b.json but has the id "dup", so its file name and id do not
    // match.
    EXPECT_FALSE(WeaponRegistry::get_def("dup")->def_path_ok());
}

// The file lacks an id and most other fields. The id is taken from the file name, the gaps are
// logged as problems, and the definition is registered all the same.
TEST_F(WeaponRegistryTest, FillsMissingIdAndLogsProblemsButRegisters)
{
    write("nameless.json", R"({"display_name": "Ohne Id"})");
    engine::test::LogCapture log;
    const WeaponRegistry::DefPtr def = WeaponRegistry::get_def("nameless");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->id, "nameless");
    EXPECT_TRUE(log.contains("WeaponRegistry: assets/weapons/defs/nameless.json ohne id — id aus dem "
                             "Dateinamen ergänzt ('nameless')"));
    EXPECT_TRUE(
        log.contains("WeaponRegistry: assets/weapons/defs/nameless.json (id 'nameless') — muzzle_offset "
                     "fehlt (Mündung/Tracer-Start)"));
}

TEST_F(WeaponRegistryTest, SkipsFilesThatAreNoDefinitions)
{
    // Four different outcomes follow: unreadable JSON, a JSON array and a foreign type are
    // skipped. The last file has no type key and a wrongly typed value, yet it is kept, and the
    // bad key falls back to its default.
    write("broken.json", "{ nicht json");
    write("list.json", "[1, 2]");
    write("other.json", R"({"type": "AttachmentPart", "id": "other"})");
    write("typed.json", R"({"id": "typed", "pellets": "viele"})");
    engine::test::LogCapture log;
    EXPECT_EQ(WeaponRegistry::ids(), (std::vector<std::string>{"typed"}));
    EXPECT_TRUE(log.contains("WeaponRegistry: Def-Datei nicht ladbar: assets/weapons/defs/broken.json"));
    EXPECT_TRUE(log.contains(
        "WeaponRegistry: assets/weapons/defs/list.json ist keine WeaponDef (Typ Array) — übersprungen"));
    EXPECT_TRUE(log.contains("WeaponRegistry: assets/weapons/defs/other.json ist keine WeaponDef (Typ "
                             "AttachmentPart) — übersprungen"));
    EXPECT_TRUE(log.contains("WeaponRegistry: assets/weapons/defs/typed.json: Schlüssel 'pellets' hat den "
                             "falschen Typ — Standardwert bleibt"));
    // parse_def_file can be called with a path of the caller's choosing, without a scan. A missing
    // file gives null and a log line, and an empty path gives null too.
    EXPECT_FALSE(WeaponRegistry::parse_def_file("assets/weapons/defs/fehlt.json"));
    EXPECT_TRUE(log.contains("WeaponRegistry: Def-Datei existiert nicht: assets/weapons/defs/fehlt.json"));
    EXPECT_FALSE(WeaponRegistry::parse_def_file(""));
}

TEST_F(WeaponRegistryTest, MissingIdWarnsOncePerScan)
{
    write("ar1.json", def_json("ar1"));
    engine::test::LogCapture log;
    const std::string warning =
        "WeaponRegistry: keine WeaponDef für 'mine1' (erwartet: assets/weapons/defs/mine1.json)";
    // The repeated lookup and has_def add no further warning, so the count stays at 1. A reload
    // forgets which ids were already reported, and the next failed lookup raises it to 2.
    EXPECT_FALSE(WeaponRegistry::get_def("mine1"));
    EXPECT_FALSE(WeaponRegistry::get_def("mine1"));
    EXPECT_FALSE(WeaponRegistry::has_def("mine1"));
    EXPECT_EQ(log.count(warning), 1u);
    WeaponRegistry::reload();
    EXPECT_FALSE(WeaponRegistry::get_def("mine1"));
    EXPECT_EQ(log.count(warning), 2u);
}

TEST_F(WeaponRegistryTest, ConventionPathFindsUnlistedFileOnlyForPlainIds)
{
    write("ar1.json", def_json("ar1"));
    // This call fixes the listing. If late.json were written before it, the scan would find the
    // file and the fallback would not be exercised.
    EXPECT_EQ(WeaponRegistry::ids().size(), 1u);
    // Added after the scan: not in the listing the registry holds, but at its convention path.
    write("late.json", def_json("late"));
    engine::test::LogCapture log;
    // Must run before get_def, because a successful fallback load registers the record and has_def
    // then returns true.
    EXPECT_FALSE(WeaponRegistry::has_def("late")) << "has_def never tries the convention path";
    ASSERT_TRUE(WeaponRegistry::get_def("late"));
    EXPECT_TRUE(
        log.contains("WeaponRegistry: 'late' war nicht in der Ordner-Auflistung — über den Konventionspfad "
                     "geladen (assets/weapons/defs/late.json)"));
    EXPECT_TRUE(WeaponRegistry::has_def("late"));

    // An id from a map or loadout file never steers a path outside the plain form.
    ASSERT_TRUE(engine::make_dirs(_dir.file("assets/weapons/x")).ok);
    // From the defs folder, "../x/evil" would lead to exactly this existing file. The null result
    // below therefore comes from the form of the id, not from a missing file.
    ASSERT_TRUE(engine::write_file_atomic(_dir.file("assets/weapons/x/evil.json"), def_json("evil")).ok);
    // Written after the scan, so it is unlisted just like late.json. The capital letter makes the
    // id not plain, and the convention path is not tried for it.
    write("Upper.json", def_json("Upper"));
    EXPECT_FALSE(WeaponRegistry::get_def("../x/evil"));
    EXPECT_FALSE(WeaponRegistry::get_def("Upper"));
    EXPECT_FALSE(WeaponRegistry::has_def("evil"));
    EXPECT_TRUE(log.contains("WeaponRegistry: keine WeaponDef für '../x/evil'"));
}

// The registry keeps its scan result until reload, in both directions: an added file appears and a
// removed file disappears only after that call.
TEST_F(WeaponRegistryTest, ReloadPicksUpAddedAndRemovedFiles)
{
    write("ar1.json", def_json("ar1"));
    EXPECT_EQ(WeaponRegistry::ids().size(), 1u);
    write("ar2.json", def_json("ar2"));
    EXPECT_EQ(WeaponRegistry::ids().size(), 1u) << "no rescan without reload";
    WeaponRegistry::reload();
    EXPECT_EQ(WeaponRegistry::ids(), (std::vector<std::string>{"ar1", "ar2"}));
    EXPECT_EQ(WeaponRegistry::all().size(), 2u);
    remove("ar2.json");
    WeaponRegistry::reload();
    EXPECT_EQ(WeaponRegistry::ids(), (std::vector<std::string>{"ar1"}));
}

TEST_F(WeaponRegistryTest, MissingFolderLeavesAnEmptyRegistry)
{
    // SetUp has already reset the registry and nothing has been looked up since, so the first
    // ids() call scans this folder, which does not exist.
    set_game_package_dir(_dir.file("nirgends"));
    engine::test::LogCapture log;
    EXPECT_TRUE(WeaponRegistry::ids().empty());
    EXPECT_TRUE(log.contains("WeaponRegistry: Def-Ordner fehlt: assets/weapons/defs"));
    EXPECT_TRUE(log.contains(
        "WeaponRegistry: KEINE Defs gefunden — Loadout-Liste bleibt leer (assets/weapons/defs)"));
    // A lookup on an empty registry returns null as usual and must not start a second scan, which
    // the count below checks.
    EXPECT_FALSE(WeaponRegistry::get_def("ar1"));
    // An empty scan is not repeated until reload.
    EXPECT_EQ(log.count("KEINE Defs gefunden"), 1u);
}

TEST_F(WeaponRegistryTest, WarmLoadsEveryModelIntoTheTreeCacheOnce)
{
    // A tiny model for one definition; the other names a model that does not exist.
    engine::GltfDocument doc;
    // One node with no children, listed as the only root, is enough for a file the cache can load.
    doc.nodes.push_back(engine::GltfNode{"Body", {}, -1, {}, -1, -1});
    doc.roots = {0};
    ASSERT_TRUE(engine::make_dirs(_dir.file("assets/weapons/models")).ok);
    ASSERT_TRUE(engine::save_glb_file(_dir.file("assets/weapons/models/probe.glb"), doc).ok);
    write("probe.json",
          R"({"type": "WeaponDef", "id": "probe", "model_path": "assets/weapons/models/probe.glb"})");
    write("ghost.json",
          R"({"type": "WeaponDef", "id": "ghost", "model_path": "assets/weapons/models/ghost.glb"})");
    write("bare.json", R"({"type": "WeaponDef", "id": "bare"})");

    engine::test::LogCapture log;
    engine::test::TreeHarness harness;
    engine::ResourceCache& cache = harness.tree().extension<engine::ResourceCache>();
    // The cache keeps its own package folder, apart from the one set in SetUp. Both have to point
    // at the temporary folder for model paths to resolve.
    cache.set_package_dir(_dir.path());
    // The result counts loaded models, not definitions. Of the three, probe loads, ghost fails
    // with a log line, and bare names no model, which gives 1.
    EXPECT_EQ(WeaponRegistry::warm(harness.tree()), 1);
    EXPECT_TRUE(cache.is_cached("assets/weapons/models/probe.glb"));
    EXPECT_TRUE(log.contains("ResourceCache: Modell nicht ladbar: assets/weapons/models/ghost.glb"));
    const auto first = cache.load_model("assets/weapons/models/probe.glb");

    // This definition has no model, so the count stays 1 on the second call. Only has_def shows
    // that warm scanned the folder again.
    write("later.json", R"({"type": "WeaponDef", "id": "later"})");
    EXPECT_EQ(WeaponRegistry::warm(harness.tree()), 1) << "scans again";
    EXPECT_TRUE(WeaponRegistry::has_def("later"));
    // Comparing with the earlier pointer shows that the second warm did not replace the model
    // already in the cache.
    EXPECT_EQ(cache.load_model("assets/weapons/models/probe.glb"), first) << "the cached copy is reused";
}

}  // namespace
}  // namespace game
