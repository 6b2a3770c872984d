// Tests for the stored list of muted peers.
#include "game/voice/voice_store.h"

#include "engine/io/config_file.h"
#include "engine/io/file_access.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace game {
namespace {

using engine::Array;
using engine::Variant;

// Checks how the list of muted peer ids is saved to and loaded from a config file in a given
// folder. Each test works in its own temporary folder, so no state passes between them. Loading
// yields an empty list when the file is absent, damaged or holds no array under the expected key.
// Saving rewrites the file as a whole and returns false with a logged warning when the write
// fails.
TEST(VoiceStoreTest, FileSitsInTheUserDataFolder)
{
    engine::test::TempDir dir;
    EXPECT_EQ(VoiceStore(dir.path()).path(), dir.path() + "/veltrane_voice.cfg");
}

TEST(VoiceStoreTest, SavedIdsReadBackInOrder)
{
    engine::test::TempDir dir;
    const VoiceStore store(dir.path());
    EXPECT_TRUE(store.load_muted_ids().empty());

    // The ids are unsorted and include a negative one, so a store that sorted them or dropped the
    // sign would fail the comparison.
    const Array ids{Variant(42), Variant(-3), Variant(7), Variant(1000000007)};
    ASSERT_TRUE(store.save_muted_ids(ids));
    EXPECT_EQ(store.load_muted_ids(), ids);
    // Another instance over the same folder reads the same file.
    EXPECT_EQ(VoiceStore(dir.path()).load_muted_ids(), ids);

    engine::ConfigFile config;
    ASSERT_TRUE(config.load(store.path()).ok);
    EXPECT_EQ(config.get_sections(), std::vector<std::string>{"mute"});
    EXPECT_EQ(config.get_section_keys("mute"), std::vector<std::string>{"peer_ids"});

    // Saving an empty list still writes the key, so clearing the list replaces the old ids instead
    // of leaving them on disk.
    ASSERT_TRUE(store.save_muted_ids(Array{}));
    EXPECT_TRUE(store.load_muted_ids().empty());
    ASSERT_TRUE(config.load(store.path()).ok);
    EXPECT_TRUE(config.has_section_key("mute", "peer_ids"));
}

TEST(VoiceStoreTest, FilesWithoutAListReadAsEmpty)
{
    struct Case
    {
        const char* name;
        const char* text;
        size_t expected;
    };
    // The first five texts lack an array at mute/peer_ids and load as empty, including the quoted
    // "1,2", which is not split into ids.
    const Case cases[] = {
        {"not_an_array", "[mute]\npeer_ids=5\n", 0},
        {"a_string", "[mute]\npeer_ids=\"1,2\"\n", 0},
        {"key_missing", "[mute]\nother=[1]\n", 0},
        {"section_missing", "[other]\npeer_ids=[1, 2]\n", 0},
        {"empty_file", "", 0},
        // Elements are handed on as stored; the voice service compares them with peer ids.
        {"mixed_elements", "[mute]\npeer_ids=[4, \"x\", 5.5]\n", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine::test::TempDir dir;
        const VoiceStore store(dir.path());
        ASSERT_TRUE(engine::write_file_atomic(store.path(), c.text).ok);
        EXPECT_EQ(store.load_muted_ids().size(), c.expected);
    }
}

TEST(VoiceStoreTest, DamagedFileReadsAsEmptyAndIsKeptAside)
{
    engine::test::TempDir dir;
    const VoiceStore store(dir.path());
    // Neither the section header nor the array is closed, so the text can't be parsed. The load
    // then returns an empty list and the file turns up under the added suffix .unreadable.
    ASSERT_TRUE(engine::write_file_atomic(store.path(), "[mute\npeer_ids=[1, 2\n").ok);
    engine::test::LogCapture log;
    EXPECT_TRUE(store.load_muted_ids().empty());
    EXPECT_TRUE(engine::file_exists(store.path() + ".unreadable"));

    // A damaged file must not block later saves: the same store writes and reads a new list at the
    // original path.
    const Array ids{Variant(9)};
    ASSERT_TRUE(store.save_muted_ids(ids));
    EXPECT_EQ(store.load_muted_ids(), ids);
}

TEST(VoiceStoreTest, SaveReplacesTheWholeFile)
{
    engine::test::TempDir dir;
    const VoiceStore store(dir.path());
    // Seeds a second key and a second section. Both must be gone after the save, which shows that
    // the store doesn't merge into what is already there.
    ASSERT_TRUE(
        engine::write_file_atomic(store.path(), "[mute]\npeer_ids=[1]\nextra=true\n[other]\nx=1\n").ok);
    ASSERT_TRUE(store.save_muted_ids(Array{Variant(2)}));
    engine::ConfigFile config;
    ASSERT_TRUE(config.load(store.path()).ok);
    EXPECT_EQ(config.get_sections(), std::vector<std::string>{"mute"});
    EXPECT_EQ(config.get_section_keys("mute"), std::vector<std::string>{"peer_ids"});
}

TEST(VoiceStoreTest, FailedWriteIsLoggedWithTheErrorNumber)
{
    struct Case
    {
        const char* name;
        const char* folder;  ///< relative to the temporary folder
        const char* line;
    };
    // The numbers are Linux errno values: 2 is ENOENT for a missing folder, 20 is ENOTDIR for a
    // path that runs through a file, and 21 is EISDIR for a target that is a folder.
    const Case cases[] = {
        {"folder_missing", "missing", "VoiceStore: Speichern fehlgeschlagen (2)"},
        {"folder_is_a_file", "plain", "VoiceStore: Speichern fehlgeschlagen (20)"},
        {"target_is_a_folder", "holder", "VoiceStore: Speichern fehlgeschlagen (21)"},
    };
    engine::test::TempDir dir;
    ASSERT_TRUE(engine::write_file_atomic(dir.file("plain"), "data").ok);
    // Creates a folder at the very path where the store would put its file; the inner folder keeps
    // it from being empty.
    ASSERT_TRUE(engine::make_dirs(dir.file("holder/veltrane_voice.cfg/inner")).ok);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const VoiceStore store(dir.file(c.folder));
        // Made anew for each case, so the exact comparison below sees one warning and none from
        // earlier cases.
        engine::test::LogCapture log;
        EXPECT_FALSE(store.save_muted_ids(Array{Variant(1)}));
        EXPECT_EQ(log.warnings(), std::vector<std::string>{c.line});
    }
    // The failed saves must leave what stood in their way untouched, both the plain file and the
    // folder with its content.
    EXPECT_EQ(engine::read_file(dir.file("plain")).data, "data");
    EXPECT_TRUE(engine::dir_exists(dir.file("holder/veltrane_voice.cfg/inner")));
}

}  // namespace
}  // namespace game
