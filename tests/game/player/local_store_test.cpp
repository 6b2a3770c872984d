// Tests for the identity store: first start, load filtering, favourites, plays, recent servers, merging
// saves.
#include "game/player/local_store.h"

#include "engine/core/clock.h"
#include "engine/io/config_file.h"
#include "engine/io/file_access.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace game {
namespace {

// Several LocalStore objects load and save one file in a temporary folder, and the tests compare
// the fields in memory, the file read back through ConfigFile and the log. A store is made, loaded
// with load_store, changed, and then saved, either explicitly or by the changing call itself. A
// new instance on the same path then shows what really reached the disk. Time comes from a virtual
// clock that starts at this constant, so stamps can be written as exact numbers.
constexpr double START_UNIX_S = 1767225600.0;  // 2026-01-01T00:00:00Z

class LocalStoreTest : public ::testing::Test
{
protected:
    // STORE_PATH is static and one test redirects it without putting it back. The reset belongs
    // here because TearDown also runs when an ASSERT has ended the test early.
    void TearDown() override { LocalStore::reset_class_state(); }

    // Stores made here share one folder and one clock, which is how a test gets several instances
    // working on the same file.
    [[nodiscard]] LocalStore make_store() const { return LocalStore(dir.path(), clock); }
    [[nodiscard]] std::string path() const { return dir.file("veltrane.cfg"); }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on without its file.
    void write(const std::string& text) const { ASSERT_TRUE(engine::write_file_atomic(path(), text).ok); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failed
    // load the caller gets the config as it is.
    [[nodiscard]] engine::ConfigFile read_back() const
    {
        engine::ConfigFile config;
        EXPECT_TRUE(config.load(path()).ok);
        return config;
    }

    engine::test::TempDir dir;
    // Moves only when a test advances it. Stores made earlier see the new time as well, so a test
    // can age a store that is already loaded.
    engine::VirtualClock clock{START_UNIX_S};
};

TEST_F(LocalStoreTest, FreshStoreMakesAndSavesADeviceId)
{
    LocalStore store = make_store();
    store.load_store();

    EXPECT_FALSE(store.first_run_done);
    EXPECT_TRUE(LocalStore::is_valid_device_id(store.device_id)) << store.device_id;
    EXPECT_TRUE(store.recent_servers.empty());
    // load_store alone has written the file; the test made no save call. Without that, the id
    // would be a new one at each start until something else was saved.
    ASSERT_TRUE(engine::file_exists(path()));
    const engine::ConfigFile saved = read_back();
    EXPECT_EQ(saved.get_value("identity", "device_id"), engine::Variant(store.device_id));
    // Compared as ordered lists, so the order in which sections and keys are written is part of
    // the expectation.
    EXPECT_EQ(saved.get_sections(), (std::vector<std::string>{"identity", "social", "direct"}));
    EXPECT_EQ(saved.get_section_keys("identity"),
              (std::vector<std::string>{"device_id", "nickname", "meta_user_id", "first_run_done"}));

    // Two fresh stores never share an id.
    engine::test::TempDir other_dir;
    LocalStore other(other_dir.path(), clock);
    other.load_store();
    EXPECT_NE(other.device_id, store.device_id);
}

TEST_F(LocalStoreTest, DeviceIdRule)
{
    struct Case
    {
        const char* id;
        bool valid;
    };
    // An id is exactly 32 lower-case hex digits. The rows miss that by one property at a time:
    // capitals, 31 digits, 33 digits, then text with other characters such as path separators.
    const Case cases[] = {
        {"0123456789abcdef0123456789abcdef", true},
        {"0123456789ABCDEF0123456789abcdef", false},
        {"0123456789abcdef0123456789abcde", false},
        {"0123456789abcdef0123456789abcdef0", false},
        {"../../../../etc/passwd/xxxxxxxxxx", false},
        {"", false},
        {"unknown", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LocalStore::is_valid_device_id(c.id), c.valid);
    }
    // Ties the generator to the check: an id that is_valid_device_id refused would not be usable
    // by the store that made it.
    EXPECT_TRUE(LocalStore::is_valid_device_id(LocalStore::make_device_id()));
}

TEST_F(LocalStoreTest, LoadConvertsAndFiltersStoredEntries)
{
    // The file mixes good values with values of the wrong type. Scalars are converted: the number
    // 42 becomes the text "42", 1 becomes true, the favourite 7 becomes "7", and 12.9 and 3.9 lose
    // their fraction. A played stamp that is no number reads as 0.
    write("[identity]\n"
          "device_id=\"aaaabbbbccccddddeeeeffff00001111\"\n"
          "nickname=42\n"
          "first_run_done=1\n"
          "[social]\n"
          "favorites=[\"s1\", 7, \"s3\"]\n"
          "last_played={\"s1\": 1700000000, \"s2\": 12.9, \"s3\": \"soon\"}\n"
          "[direct]\n"
          "recent=[{\"host\": \"a.example\", \"port\": 24565, \"ts\": 5}, {\"host\": \"\", \"port\": 1},"
          " {\"host\": \"b.example\", \"port\": 0}, {\"host\": \"c.example\", \"port\": 2}, \"junk\","
          " {\"host\": \"d.example\", \"port\": 3.9, \"ts\": 8.5}]\n");
    LocalStore store = make_store();
    store.load_store();

    EXPECT_EQ(store.device_id, "aaaabbbbccccddddeeeeffff00001111");
    EXPECT_EQ(store.nickname, "42");
    EXPECT_EQ(store.meta_user_id, "");
    EXPECT_TRUE(store.first_run_done);
    EXPECT_EQ(store.favorites, (std::vector<std::string>{"s1", "7", "s3"}));
    EXPECT_EQ(store.last_played_stamp("s1"), 1700000000);
    EXPECT_EQ(store.last_played_stamp("s2"), 12);
    EXPECT_EQ(store.last_played_stamp("s3"), 0);
    EXPECT_EQ(store.last_played_stamp("never"), 0);
    // Three of the six entries survive. The one without a host, the one with port 0 and the bare
    // text are dropped, while a missing time is no reason to drop an entry and becomes 0. The
    // order of the file is kept.
    EXPECT_EQ(store.recent_servers,
              (std::vector<RecentServer>{{"a.example", 24565, 5}, {"c.example", 2, 0}, {"d.example", 3, 8}}));
}

TEST_F(LocalStoreTest, LastPlayedThatIsNoDictionaryIsIgnored)
{
    write("[identity]\ndevice_id=\"aaaabbbbccccddddeeeeffff00001111\"\n[social]\nlast_played=[1, 2]\n"
          "favorites=\"s1\"\n");
    LocalStore store = make_store();
    // Both fields are filled before loading to show that a wrong type is handled differently: a
    // last_played that is no dictionary leaves the value in memory, but favourites that are no
    // list empty it.
    store.last_played.set("kept", 9);
    store.favorites = {"before"};
    store.load_store();
    EXPECT_EQ(store.last_played_stamp("kept"), 9);
    EXPECT_TRUE(store.favorites.empty());
}

TEST_F(LocalStoreTest, NicknameAndFirstRunReadBackByANewInstance)
{
    LocalStore first = make_store();
    first.load_store();
    first.nickname = "Anna";
    first.first_run_done = true;
    ASSERT_TRUE(first.save_store());

    LocalStore later = make_store();
    later.load_store();
    EXPECT_EQ(later.nickname, "Anna");
    EXPECT_TRUE(later.first_run_done);
    // The id must survive the round trip too; a second instance that made its own would turn the
    // player into another device.
    EXPECT_EQ(later.device_id, first.device_id);
}

TEST_F(LocalStoreTest, FavouritesToggleAndPlaysAreStamped)
{
    LocalStore store = make_store();
    store.load_store();
    // A favourite that is already there shows that toggling twice removes just the toggled entry
    // and leaves the rest.
    store.favorites = {"x"};
    EXPECT_TRUE(store.toggle_favorite("s1"));
    EXPECT_TRUE(store.is_favorite("s1"));
    EXPECT_FALSE(store.toggle_favorite("s1"));
    EXPECT_EQ(store.favorites, std::vector<std::string>{"x"});

    EXPECT_EQ(store.last_played_stamp("s9"), 0);
    // The fraction is there on purpose: 1767225600 + 12.75 is stamped as 1767225612, so the time
    // is cut and not rounded to 613.
    clock.advance(12.75);
    store.mark_played("s9");
    EXPECT_EQ(store.last_played_stamp("s9"), 1767225612);
    // Read from the file without a save call, so mark_played stores the stamp itself.
    EXPECT_EQ(read_back().get_value("social", "last_played"),
              engine::Variant(engine::Dictionary{{"s9", 1767225612}}));
}

TEST_F(LocalStoreTest, RecentServersMoveToTheFrontAndKeepTheNewestEight)
{
    LocalStore store = make_store();
    store.load_store();
    store.add_recent_server("a.example", 24565);
    clock.advance(1.0);
    store.add_recent_server("b.example", 24566);
    clock.advance(1.0);
    store.add_recent_server("a.example", 24565);
    ASSERT_EQ(store.recent_servers.size(), 2u);
    // The entry was added at 0 s and again at 2 s. It moves to the front with the newer stamp,
    // 1767225602, and the list stays at two entries.
    EXPECT_EQ(store.recent_servers[0], (RecentServer{"a.example", 24565, 1767225602}));

    LocalStore reader = make_store();
    reader.load_store();
    ASSERT_EQ(reader.recent_servers.size(), 2u);
    EXPECT_EQ(reader.recent_servers[0].host, "a.example");
    EXPECT_EQ(reader.recent_servers[1].port, 24566);

    // Host comparison is exact: another spelling or port is another entry.
    store.add_recent_server("A.example", 24565);
    store.add_recent_server("a.example", 1);
    EXPECT_EQ(store.recent_servers.size(), 4u);

    // Twelve more entries arrive on top of the four. With room for eight, h11 down to h4 remain,
    // and the four older ones fall out together with h0 to h3.
    for (int i = 0; i < 12; ++i)
    {
        store.add_recent_server("h" + std::to_string(i), 1000 + i);
    }
    ASSERT_EQ(store.recent_servers.size(), LocalStore::MAX_RECENT_SERVERS);
    EXPECT_EQ(store.recent_servers.front().host, "h11");
    EXPECT_EQ(store.recent_servers.back().host, "h4");

    store.forget_recent_server("h7", 1007);
    EXPECT_EQ(store.recent_servers.size(), 7u);
    // Forgetting an entry that is already gone changes nothing; the comparison with a freshly
    // loaded store below would show a wrong removal in memory or in the file.
    store.forget_recent_server("h7", 1007);
    LocalStore after = make_store();
    after.load_store();
    EXPECT_EQ(after.recent_servers, store.recent_servers);
}

TEST_F(LocalStoreTest, InstancesKeepEachOthersSavedChanges)
{
    // The party service's instance lives from the start; the first-run flow saves through its own.
    LocalStore party = make_store();
    party.load_store();
    LocalStore first_run = make_store();
    first_run.load_store();
    first_run.nickname = "Anna";
    first_run.first_run_done = true;
    ASSERT_TRUE(first_run.save_store());
    first_run.add_recent_server("a.example", 24565);

    // This instance was loaded before the nickname was stored, so its memory is out of date.
    // Writing out all its fields would wipe "Anna", the first-run flag and the recent server. A
    // save therefore has to take over what others stored and lay only its own changes on top.
    party.meta_user_id = "meta-77";
    ASSERT_TRUE(party.save_store());
    party.toggle_favorite("s1");

    // A browser page saving later keeps both again.
    LocalStore browser = make_store();
    browser.load_store();
    EXPECT_EQ(browser.nickname, "Anna");
    EXPECT_TRUE(browser.first_run_done);
    EXPECT_EQ(browser.meta_user_id, "meta-77");
    EXPECT_EQ(browser.favorites, std::vector<std::string>{"s1"});
    ASSERT_EQ(browser.recent_servers.size(), 1u);
    // After its save the older instance holds what the file holds.
    EXPECT_EQ(party.nickname, "Anna");
    EXPECT_EQ(party.recent_servers, browser.recent_servers);

    // The same field changed by two instances: the later save wins, as a fresh load shows.
    first_run.nickname = "Bert";
    ASSERT_TRUE(first_run.save_store());
    // The instance had taken over "Anna" at its last save and knows nothing of "Bert". Its own
    // change since then is newer, so it replaces the stored name.
    party.nickname = "Carla";
    ASSERT_TRUE(party.save_store());
    LocalStore check = make_store();
    check.load_store();
    EXPECT_EQ(check.nickname, "Carla");
    EXPECT_EQ(check.device_id, party.device_id);
}

TEST_F(LocalStoreTest, UnreadableFileIsMovedAsideAndAFreshOneWrittenAtOnce)
{
    // The nickname's closing quote is missing, which makes the whole file unreadable although the
    // id before it looks intact.
    write("[identity]\ndevice_id=\"aaaabbbbccccddddeeeeffff00001111\"\nnickname=\"Anna\n");
    engine::test::LogCapture log;
    LocalStore store = make_store();
    store.load_store();

    EXPECT_TRUE(engine::file_exists(path() + ".unreadable"));
    EXPECT_TRUE(LocalStore::is_valid_device_id(store.device_id));
    // The id is not salvaged from the damaged text; the player gets a new one, and the old one can
    // only be found in the file moved aside.
    EXPECT_NE(store.device_id, "aaaabbbbccccddddeeeeffff00001111");
    EXPECT_EQ(read_back().get_value("identity", "device_id"), engine::Variant(store.device_id));
    EXPECT_NE(engine::read_file(path() + ".unreadable").data.find("nickname=\"Anna"), std::string::npos);
    EXPECT_EQ(log.count("ist unlesbar und wurde nach"), 1u);
}

TEST_F(LocalStoreTest, SaveFailuresKeepTheFieldsAndNeverReplaceAFolder)
{
    engine::test::LogCapture log;
    // No folder to write into: the id is made but cannot be stored.
    LocalStore::STORE_PATH = dir.file("missing/veltrane.cfg");
    LocalStore store = make_store();
    store.load_store();
    // A failed save does not take the id away: the store stays usable in memory for this run.
    EXPECT_TRUE(LocalStore::is_valid_device_id(store.device_id));
    EXPECT_EQ(log.count("LocalStore: Speichern fehlgeschlagen (2)"), 1u);
    store.nickname = "Anna";
    EXPECT_FALSE(store.save_store());
    EXPECT_EQ(store.nickname, "Anna");
    // The next save tries again once the folder exists.
    ASSERT_TRUE(engine::make_dirs(dir.file("missing")).ok);
    EXPECT_TRUE(store.save_store());
    LocalStore reader = make_store();
    reader.load_store();
    EXPECT_EQ(reader.nickname, "Anna");

    // A folder where the file should be is left alone.
    LocalStore::STORE_PATH = dir.file("folder");
    ASSERT_TRUE(engine::make_dirs(dir.file("folder/inner")).ok);
    // Cleared so that the count at the end covers only the blocked store, one message from its
    // load and one from its save.
    log.clear();
    LocalStore blocked = make_store();
    blocked.load_store();
    EXPECT_FALSE(blocked.save_store());
    // The inner folder is the proof that nothing was moved or deleted: here the path holds a
    // folder, so setting it aside as an unreadable file would take its contents along.
    EXPECT_TRUE(engine::dir_exists(dir.file("folder/inner")));
    EXPECT_EQ(log.count("ist unlesbar und bleibt erhalten, nicht gespeichert"), 2u);
}

TEST_F(LocalStoreTest, EnsureDeviceIdAtKeepsOrCreatesTheStoredId)
{
    struct Case
    {
        const char* name;
        const char* file;  ///< null: no file
        bool keeps_id;     ///< the stored id comes back unchanged
    };
    // Four starting states: no file, a usable id, a readable file without an id, and a file that
    // cannot be parsed. Only the second gives back a known id; in the others a new one has to be
    // made and stored.
    const Case cases[] = {
        {"missing_file", nullptr, false},
        {"with_id", "[identity]\ndevice_id=\"aaaabbbbccccddddeeeeffff00001111\"\nnickname=\"Anna\"\n", true},
        {"without_id", "[identity]\nnickname=\"Anna\"\n", false},
        {"unreadable", "[identity\n", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A folder of its own for each row, so that the "missing_file" case really starts without
        // one and no row finds the id of the row before.
        engine::test::TempDir folder;
        const std::string file = folder.file("veltrane.cfg");
        if (c.file != nullptr)
        {
            ASSERT_TRUE(engine::write_file_atomic(file, c.file).ok);
        }
        engine::test::LogCapture log;
        const std::string id = LocalStore::ensure_device_id_at(file, clock);
        ASSERT_TRUE(LocalStore::is_valid_device_id(id)) << id;
        if (c.keeps_id)
        {
            EXPECT_EQ(id, "aaaabbbbccccddddeeeeffff00001111");
        }
        engine::ConfigFile saved;
        ASSERT_TRUE(saved.load(file).ok);
        // The returned id must be the stored one; returning an id that did not reach the file
        // would give a different one at the next call.
        EXPECT_EQ(saved.get_value("identity", "device_id"), engine::Variant(id));
        // Adding an id to a readable file must keep the other values in it. The unreadable row is
        // left out because its text has no nickname to keep.
        if (c.file != nullptr && std::string(c.name) != "unreadable")
        {
            EXPECT_EQ(saved.get_value("identity", "nickname"), engine::Variant("Anna"));
        }
    }

    // Neither readable nor writable: no id.
    engine::test::LogCapture log;
    // Unlike load_store, which keeps an unsaved id in memory, this call hands out no id that it
    // could not store.
    EXPECT_EQ(LocalStore::ensure_device_id_at(dir.file("missing/veltrane.cfg"), clock), "");
}

TEST_F(LocalStoreTest, ANicknameFromAServerFollowsTheLocalRuleAndIsSavedSparingly)
{
    LocalStore store = make_store();
    store.load_store();
    // The name comes from outside and may hold anything: here a character that reverses the text
    // direction, a line break and four megabytes of tail. The first two are removed and the rest
    // is cut to NICKNAME_MAX_CHARS, counting the three letters of "Ada".
    EXPECT_TRUE(store.adopt_peer_nickname("\u202EAda\n" + std::string(4 * 1024 * 1024, 'x')));
    const std::string cut = "Ada" + std::string(LocalStore::NICKNAME_MAX_CHARS - 3, 'x');
    EXPECT_EQ(store.nickname, cut);
    EXPECT_EQ(read_back().get_value("identity", "nickname"), engine::Variant(cut));

    // The same name, however long its tail, and a name that is nothing but blanks change nothing.
    std::filesystem::remove(path());
    // The cut happens before the comparison, so a longer tail gives the same stored name and
    // counts as no change. Comparing the raw text would treat it as new each time.
    EXPECT_FALSE(store.adopt_peer_nickname(cut + "yyyy"));
    EXPECT_FALSE(store.adopt_peer_nickname(" \t\n "));
    // A flood of new names within the interval is held in memory, not written name by name.
    for (int i = 0; i < 600; ++i)
    {
        // True means the name in memory changed, not that it was written. The clock stands still
        // during the loop, so all 600 names fall within the interval that began with the first
        // save.
        EXPECT_TRUE(store.adopt_peer_nickname("Name" + std::to_string(i)));
    }
    EXPECT_FALSE(engine::file_exists(path()));
    EXPECT_EQ(store.nickname, "Name599");
    // Advancing by exactly the interval is enough for the next new name to be written, so the
    // bound is inclusive.
    clock.advance_msec(LocalStore::PEER_NICKNAME_SAVE_INTERVAL_MS);
    EXPECT_TRUE(store.adopt_peer_nickname("Zoe"));
    EXPECT_EQ(read_back().get_value("identity", "nickname"), engine::Variant("Zoe"));
}

TEST_F(LocalStoreTest, ANicknameStoredUncutIsReadByTheRuleAndHealedByTheNextSave)
{
    // As an earlier version left it: a server's name of a megabyte with a line break.
    engine::ConfigFile damaged;
    // Written through ConfigFile directly, because going through LocalStore would already cut the
    // name and leave nothing to repair.
    damaged.set_value("identity", "device_id", engine::Variant("aaaabbbbccccddddeeeeffff00001111"));
    damaged.set_value("identity", "nickname", engine::Variant("Eve\n" + std::string(1024 * 1024, 'x')));
    ASSERT_TRUE(damaged.save(path()).ok);
    LocalStore store = make_store();
    store.load_store();
    const std::string cut = "Eve" + std::string(LocalStore::NICKNAME_MAX_CHARS - 3, 'x');
    EXPECT_EQ(store.nickname, cut);
    // The change concerns another field, yet the nickname is corrected in the file too. A save
    // that took the unchanged field over from the file as it stands would write the megabyte back.
    store.toggle_favorite("offi-01");
    EXPECT_EQ(read_back().get_value("identity", "nickname"), engine::Variant(cut));
}

}  // namespace
}  // namespace game
