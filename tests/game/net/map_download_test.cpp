// Tests for the map downloader against the fake match server: info key, cache, chunked download and its
// failures, progress and peek.
#include "game/net/map_download.h"

#include "engine/core/task.h"
#include "engine/io/file_access.h"
#include "engine/io/sha256.h"
#include "tests/game/net/match_link_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <filesystem>
#include <optional>

#include <unistd.h>

namespace game::test {
namespace {

using engine::Dictionary;
using engine::Variant;
using engine::test::LogCapture;
using engine::test::SignalRecorder;
namespace fs = std::filesystem;

/// A valid map document of about `bytes` bytes (a 2 × 2 flat terrain plus padding in its info block).
std::string map_text(const std::string& name, size_t bytes = 0)
{
    // The name goes into the JSON unescaped, so it must not contain quotes, backslashes or control
    // characters.
    std::string text = R"({"format_version": 1, "info": {"name": ")" + name + R"(", "padding": ")";
    const std::string tail =
        R"("}, "terrain": {"type": "heightmap", "resolution": 2, "size_x_m": 64.0, "size_z_m": 64.0,)"
        R"( "min_height_m": 0.0, "max_height_m": 8.0, "heightmap_r16_b64": "AAAAAAAAAAA="},)"
        R"( "spawn_zones": [], "bounds": {}, "objects": []})";
    // Everything except the padding counts as frame. A `bytes` below it, such as the default 0,
    // gives the shortest document instead of letting the unsigned subtraction wrap; 5500 gives
    // exactly 5500 bytes.
    const size_t frame = text.size() + tail.size();
    text.append(bytes > frame ? bytes - frame : 0, 'x');
    return text + tail;
}

/// A client with MatchNet, CombatNet, MapNet and a MapDownload on the fake match server.
class MapDownloadTest : public MatchLinkTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: the client tree and map_net, used right below, are its
        // members.
        MatchLinkTest::SetUp();
        download = client.root()->create_child<MapDownload>(MapDownload::NODE_NAME);
        download->map_net = map_net;
        server.chunk_size = 1000;
        server.set_map("Conquest A", map_text("Conquest A", 5500));  // 6 chunks
    }

    // Wraps the awaited fetch so that a plain test can see its end through `done`. Both references
    // point at variables of the caller, which have to outlive the coroutine.
    engine::Task run_fetch(MapFetchResult& out, bool& done)
    {
        MapDownload* d = download;
        co_await d->fetch(out);
        done = true;
    }

    engine::Task run_peek(std::string& out, bool& done)
    {
        MapDownload* d = download;
        co_await d->peek(out);
        done = true;
    }

    /// Runs a fetch to its end (host and client frames alternating) and returns its result.
    MapFetchResult fetch(int max_frames = 3000)
    {
        MapFetchResult out;
        bool done = false;
        engine::start_task(*client.root(), run_fetch(out, done));
        // An EXPECT, because gtest's ASSERT macros return without a value and so do not compile in
        // a function that returns a result.
        EXPECT_TRUE(server.host().run_until(
            client, [&] { return done; }, max_frames));
        return out;
    }

    std::string peek()
    {
        // The marker tells a peek that wrote an empty key from one that wrote nothing.
        std::string out = "unset";
        bool done = false;
        engine::start_task(*client.root(), run_peek(out, done));
        EXPECT_TRUE(server.host().run_until(
            client, [&] { return done; }, 600));
        return out;
    }

    // Returns every name in the folder, not just the .vtmap files, so a temporary file left behind
    // would fail the comparisons too.
    [[nodiscard]] std::vector<std::string> cache_files() const
    {
        std::vector<std::string> names;
        for (const engine::DirEntry& e : engine::list_dir(user_dir.path() + "/map_cache").entries)
        {
            names.push_back(e.name);
        }
        return names;
    }

    [[nodiscard]] const engine::UserPaths& paths() { return client.tree().context()->paths; }

    // Owned by the client's tree. A test that frees the node must set this to nullptr.
    MapDownload* download = nullptr;
};

TEST(MapDownloadInfoKey, IdentifiesTheServersCurrentMap)
{
    const Dictionary a{{"kind", "vtmap"}, {"name", "Conquest A"}, {"sha256", "aa"}};
    const Dictionary b{{"kind", "vtmap"}, {"name", "Conquest B"}, {"sha256", "bb"}};
    const Dictionary builtin{{"kind", "builtin"}, {"name", "testmap"}, {"sha256", ""}};
    const Dictionary a_copy = a;
    EXPECT_EQ(MapDownload::info_key(a), "vtmap|Conquest A|aa");
    EXPECT_EQ(MapDownload::info_key(a_copy), MapDownload::info_key(a));
    EXPECT_NE(MapDownload::info_key(a), MapDownload::info_key(b));
    EXPECT_NE(MapDownload::info_key(builtin), MapDownload::info_key(a));
    EXPECT_NE(MapDownload::info_key(builtin), MapDownload::info_key(b));
    // A missing kind counts as "builtin" and missing texts as empty. The next line shows the same
    // for a kind of the wrong type: the number 3 is not turned into text.
    EXPECT_EQ(MapDownload::info_key(Dictionary{}), "builtin||");
    EXPECT_EQ(MapDownload::info_key(Dictionary{{"kind", 3}, {"name", "x"}}), "builtin|x|");
}

TEST(MapDownloadCache, HashesThatAreNotSha256NameNoFile)
{
    TempDir dir;
    const engine::UserPaths paths(dir.path(), dir.path());
    const std::string good = engine::sha256_hex("map");
    EXPECT_EQ(MapDownload::cache_path(paths, good), dir.path() + "/map_cache/" + good + ".vtmap");
    // Two capitals are forced in, so the value has upper-case letters whatever the digest is. Only
    // lower-case hex is accepted.
    std::string upper = good;
    upper[0] = 'A';
    upper[1] = 'B';
    // The entries fail for different reasons: wrong length (0, 2, 63 and 65 characters), upper
    // case, a path that climbs out of the folder, and two with the right length of 64 but a
    // character that is not hex.
    const std::string bad[] = {"",
                               "aa",
                               good.substr(1),
                               good + "0",
                               upper,
                               "../../../../etc/passwd",
                               std::string(62, 'a') + "/x",
                               std::string(63, 'a') + "g"};
    for (const std::string& sha : bad)
    {
        SCOPED_TRACE(sha);
        EXPECT_EQ(MapDownload::cache_path(paths, sha), "");
        // A new capture for each pass, so the message has to come from this hash and not from an
        // earlier one.
        LogCapture log;
        EXPECT_FALSE(MapDownload::store_cached(paths, sha, "map"));
        EXPECT_TRUE(log.contains("MapDownload: ungültiger Hash, nichts im Cache abgelegt"));
        EXPECT_EQ(MapDownload::load_cached(paths, sha), "");
    }
    // Checked before the good hash is stored, since that store creates the folder. Refused hashes
    // must not leave even an empty one.
    EXPECT_FALSE(fs::exists(dir.path() + "/map_cache"));
    EXPECT_TRUE(MapDownload::store_cached(paths, good, "map"));
    EXPECT_EQ(MapDownload::load_cached(paths, good), "map");
}

TEST(MapDownloadCache, TheThirteenthMapEvictsTheOldest)
{
    TempDir dir;
    const engine::UserPaths paths(dir.path(), dir.path());
    // One time base for all files keeps their ages exact. Entry 5 is 100 hours old, the others
    // between 50 hours (entry 0) and 39 hours (entry 11), so entry 5 is the one to go.
    const auto now = fs::file_time_type::clock::now();
    std::vector<std::string> hashes;
    for (int i = 0; i < 12; ++i)
    {
        const std::string bytes = "map " + std::to_string(i);
        hashes.push_back(engine::sha256_hex(bytes));
        ASSERT_TRUE(MapDownload::store_cached(paths, hashes.back(), bytes));
        // Ages in an order other than the names', so the oldest is neither the first nor the last name.
        fs::last_write_time(MapDownload::cache_path(paths, hashes.back()),
                            now - std::chrono::hours(i == 5 ? 100 : 50 - i));
    }
    // Twelve files fit, so nothing has been evicted up to here; this store is the first that has
    // to make room.
    const std::string bytes = "map 12";
    ASSERT_TRUE(MapDownload::store_cached(paths, engine::sha256_hex(bytes), bytes));
    size_t count = 0;
    for (const engine::DirEntry& e : engine::list_dir(dir.path() + "/map_cache").entries)
    {
        count += e.name.ends_with(".vtmap") ? 1 : 0;
    }
    EXPECT_EQ(count, 12u);
    EXPECT_FALSE(fs::exists(MapDownload::cache_path(paths, hashes[5])));
    EXPECT_TRUE(fs::exists(MapDownload::cache_path(paths, engine::sha256_hex(bytes))));
    for (int i = 0; i < 12; ++i)
    {
        // Only entry 5 may be missing. A wrong order, by name or by time of storing, would show up
        // here as another index.
        EXPECT_EQ(fs::exists(MapDownload::cache_path(paths, hashes[i])), i != 5) << i;
    }
}

TEST(MapDownloadCache, AFileOverTheMapLimitIsDeletedUnread)
{
    TempDir dir;
    const engine::UserPaths paths(dir.path(), dir.path());
    const std::string sha = engine::sha256_hex("map");
    // A normal store creates the folder and a file whose content matches its hash; only its length
    // is changed afterwards.
    ASSERT_TRUE(MapDownload::store_cached(paths, sha, "map"));
    // Sparse, so nothing is written: three gigabytes under the hash's name.
    const std::string path = MapDownload::cache_path(paths, sha);
    // 3 << 30 is 3,221,225,472 and would overflow a 32-bit int, so the shift is done in off_t.
    ASSERT_EQ(::truncate(path.c_str(), off_t{3} << 30), 0);
    LogCapture log;
    EXPECT_EQ(MapDownload::load_cached(paths, sha), "");
    // The message names the size, so the file was refused for its length and not because its hash
    // failed.
    EXPECT_TRUE(log.contains("MapDownload: Cache-Datei größer als 67108864 Bytes — gelöscht"));
    EXPECT_FALSE(fs::exists(path));
}

TEST(MapDownloadCache, StoringAMapSweepsTheTempsOfKilledWrites)
{
    TempDir dir;
    const engine::UserPaths paths(dir.path(), dir.path());
    const std::string cache = dir.path() + "/map_cache";
    // The folder is made by hand, as no store has run yet and the leftovers must be there before
    // the first one.
    ASSERT_TRUE(engine::make_dirs(cache).ok);
    // Left by a client killed while it stored another map (its pid runs no more), and one of a writer
    // that still runs (the parent process).
    const std::string other = engine::sha256_hex("other map");
    // The writer's pid stands after ".tmp-", which is how a sweep can tell a dead writer from a
    // running one. 999999999 lies far above the highest pid Linux gives out.
    const std::string stale = "." + other + ".vtmap.tmp-999999999-0";
    const std::string live = "." + other + ".vtmap.tmp-" + std::to_string(::getppid()) + "-0";
    ASSERT_TRUE(engine::write_file_atomic(cache + "/" + stale, "half a map").ok);
    ASSERT_TRUE(engine::write_file_atomic(cache + "/" + live, "being written").ok);
    const std::string sha = engine::sha256_hex("map");
    ASSERT_TRUE(MapDownload::store_cached(paths, sha, "map"));
    std::vector<std::string> names;
    for (const engine::DirEntry& e : engine::list_dir(cache).entries)
    {
        names.push_back(e.name);
    }
    // The order matters in this comparison: '.' sorts before every hex digit, so the temporary
    // file comes first. It stays although it belongs to another map, because its writer still
    // runs.
    EXPECT_EQ(names, (std::vector<std::string>{live, sha + ".vtmap"}));
}

TEST(MapDownloadCache, AnUnwritableCacheIsAWarning)
{
    TempDir dir;
    const engine::UserPaths paths(dir.path(), dir.path());
    // A plain file under the folder's name makes the store fail for every user, whereas missing
    // write permission would not stop root.
    ASSERT_TRUE(engine::write_file_atomic(dir.path() + "/map_cache", "a file where the folder belongs").ok);
    LogCapture log;
    EXPECT_FALSE(MapDownload::store_cached(paths, engine::sha256_hex("map"), "map"));
    EXPECT_TRUE(log.contains("MapDownload: Cache nicht schreibbar ("));
    // A 0 in the brackets would mean that the cause of the failure was lost before it was logged.
    EXPECT_FALSE(log.contains("Cache nicht schreibbar (0)"));
}

TEST_F(MapDownloadTest, FirstFetchDownloadsLaterFetchesUseTheCacheAlsoAfterAReconnect)
{
    LogCapture log;
    const MapFetchResult first = fetch();
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.kind, "vtmap");
    EXPECT_EQ(first.name, "Conquest A");
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.data.find("info")->as_dictionary().find("name")->as_string(), "Conquest A");
    EXPECT_FALSE(download->last_from_cache);
    EXPECT_FALSE(download->busy);
    EXPECT_EQ(download->last_key, "vtmap|Conquest A|" + server.map_sha());
    // Exactly one file: the map under its hash, with no temporary file beside it.
    EXPECT_EQ(cache_files(), std::vector<std::string>{server.map_sha() + ".vtmap"});
    // 5500 bytes in chunks of 1000 make six requests. The number is still six at the end of the
    // test, which proves that neither later fetch asked for a chunk.
    EXPECT_EQ(server.host().count("c_map_chunk_request"), 6u);
    EXPECT_TRUE(
        log.contains("MAP: 'Conquest A' bereit (5500 Bytes, sha " + server.map_sha().substr(0, 12) + ")"));

    const MapFetchResult second = fetch();
    EXPECT_TRUE(second.ok);
    EXPECT_TRUE(download->last_from_cache);
    // A new connection must not invalidate the cache, since files are found by the map's hash and
    // not by the session.
    connect();
    const MapFetchResult third = fetch();
    EXPECT_TRUE(third.ok);
    EXPECT_TRUE(download->last_from_cache);
    EXPECT_EQ(third.data, first.data);
    EXPECT_EQ(server.host().count("c_map_chunk_request"), 6u);
}

TEST_F(MapDownloadTest, ACorruptedCacheFileIsDeletedAndTheMapDownloadedAgain)
{
    ASSERT_TRUE(fetch().ok);
    const std::string path = MapDownload::cache_path(paths(), server.map_sha());
    // The content no longer matches the hash in the file's name. load_cached() notices this,
    // returns an empty text and deletes the file.
    ASSERT_TRUE(engine::write_file_atomic(path, "kaputt").ok);
    EXPECT_EQ(MapDownload::load_cached(paths(), server.map_sha()), "");
    EXPECT_FALSE(fs::exists(path));

    // Damaged a second time, because the direct load above has deleted the file. Now fetch()
    // itself has to notice it.
    ASSERT_TRUE(engine::write_file_atomic(path, "kaputt").ok);
    const MapFetchResult again = fetch();
    EXPECT_TRUE(again.ok) << again.error;
    EXPECT_FALSE(download->last_from_cache);
    // Six requests from the first download and six from the repeated one.
    EXPECT_EQ(server.host().count("c_map_chunk_request"), 12u);
    EXPECT_EQ(MapDownload::load_cached(paths(), server.map_sha()), map_text("Conquest A", 5500));
}

TEST_F(MapDownloadTest, FailuresOfTheDownloadEndTheFetchWithTheirText)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeMatchServer&)> knob;
        const char* error;
        const char* warning;  // nullptr: none expected
    };
    // The cases fail at three stages. An info with a bad size or chunk count is refused at the
    // start. A refusal or too much data ends the running download: with 3000 bytes announced, the
    // fourth chunk of 1000 goes over. A missing byte or a wrong hash is found only by the checksum
    // at the end. 5500.0 has the right value but the wrong type, so the log prints its size as
    // "?".
    const Case cases[] = {
        {"refusal", [](FakeMatchServer& s) { s.refuse_chunks = true; }, MapDownload::ERROR_ABORTED, nullptr},
        {"one byte short", [](FakeMatchServer& s) { s.short_file = true; }, MapDownload::ERROR_CHECKSUM,
         nullptr},
        {"wrong hash", [](FakeMatchServer& s) { s.wrong_sha = std::string(64, 'a'); },
         MapDownload::ERROR_CHECKSUM, nullptr},
        {"size zero", [](FakeMatchServer& s) { s.info_overrides["size"] = 0; }, MapDownload::ERROR_ABORTED,
         "MapDownload: ungültige Map-Info (Größe 0, Teile 6) — Abbruch."},
        {"size over the cap",
         [](FakeMatchServer& s) { s.info_overrides["size"] = MapDownload::MAX_MAP_BYTES + 1; },
         MapDownload::ERROR_ABORTED, "MapDownload: ungültige Map-Info"},
        {"size as a real", [](FakeMatchServer& s) { s.info_overrides["size"] = 5500.0; },
         MapDownload::ERROR_ABORTED, "MapDownload: ungültige Map-Info (Größe ?, Teile 6) — Abbruch."},
        {"no chunks", [](FakeMatchServer& s) { s.info_overrides["chunks"] = 0; }, MapDownload::ERROR_ABORTED,
         "MapDownload: ungültige Map-Info"},
        {"more chunks than bytes", [](FakeMatchServer& s) { s.info_overrides["chunks"] = 5501; },
         MapDownload::ERROR_ABORTED, "MapDownload: ungültige Map-Info"},
        {"more bytes than announced", [](FakeMatchServer& s) { s.info_overrides["size"] = 3000; },
         MapDownload::ERROR_ABORTED, "MapDownload: mehr Daten als angekündigt (3000 Bytes) — Abbruch."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeMatchServer& s = server;
        // The server is shared by all cases, so every knob goes back to its default before the
        // next one is turned.
        s.refuse_chunks = false;
        s.short_file = false;
        s.wrong_sha.clear();
        s.info_overrides = Dictionary();
        c.knob(s);
        LogCapture log;
        const MapFetchResult r = fetch();
        EXPECT_FALSE(r.ok);
        // Kind and name are filled in even when the download fails, so the caller can still say
        // which map it was.
        EXPECT_EQ(r.kind, "vtmap");
        EXPECT_EQ(r.name, "Conquest A");
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.data.empty());
        EXPECT_FALSE(download->busy);
        // Nothing from a failed download may be cached. It also keeps the cases apart, as a cached
        // map would let the next one succeed without a download.
        EXPECT_TRUE(cache_files().empty());
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.contains(c.warning)) << log.warnings().size();
        }
    }
}

TEST_F(MapDownloadTest, AnEmptyChunkAbortsAtOnceAndChunksOfAnotherHashAreIgnored)
{
    // A stray chunk of another map in the middle of the download changes nothing.
    server.chunk_delay_s = 0.05;
    // The listener runs for every chunk. The flag limits it to one injection and is set before the
    // send.
    bool injected = false;
    map_net->map_chunk_received.connect(nullptr,
                                        [&](const std::string&, int64_t, const engine::PackedByteArray&) {
                                            if (!injected)
                                            {
                                                injected = true;
                                                // The index 0 is valid for the running download too,
                                                // so only the foreign hash shows that this chunk
                                                // does not belong to it.
                                                server.host().send(own_id(), "MapNet", "s_map_chunk",
                                                                   {Variant(std::string(64, 'b')), Variant(0),
                                                                    Variant(engine::PackedByteArray{'z'})});
                                            }
                                        });
    const MapFetchResult ok = fetch();
    EXPECT_TRUE(injected);
    EXPECT_TRUE(ok.ok) << ok.error;

    // A refusal ends the download in the frame after it arrived, long before any stall.
    fs::remove_all(user_dir.path() + "/map_cache");
    server.chunk_delay_s = 0.0;
    // With the cache folder just removed, the next fetch has to ask the server again and meets the
    // refusal.
    server.refuse_chunks = true;
    const double before = client.tree().process_time();
    const MapFetchResult refused = fetch();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Map-Download abgebrochen (Verbindung?)");
    // Measured on the tree's own clock, not in real time. 0.2 s is far below the 12 s after which
    // a silent server counts as stalled.
    EXPECT_LT(client.tree().process_time() - before, 0.2);
}

TEST_F(MapDownloadTest, AStalledDownloadEndsTwelveSecondsAfterTheLastChunk)
{
    // The client asks for all six chunks and gets two, so four requests stay open.
    server.stop_after_chunks = 2;
    MapFetchResult out;
    bool done = false;
    LogCapture log;
    engine::start_task(*client.root(), run_fetch(out, done));
    ASSERT_TRUE(server.host().run_until(
        client, [&] { return server.chunks_answered() == 2; }, 50));
    // The server has answered, but the answer still has to reach the client. Three frames allow
    // for that before the time is taken.
    server.host().run_frames(client, 3);
    const double last_chunk = client.tree().process_time();
    // Ends either when the fetch does or at 11.5 s. Its result is not checked here, because the
    // next line tells the two apart.
    server.host().run_until(
        client, [&] { return done || client.tree().process_time() > last_chunk + 11.5; }, 2000);
    EXPECT_FALSE(done);
    ASSERT_TRUE(server.host().run_until(
        client, [&] { return done; }, 120));
    EXPECT_LE(client.tree().process_time() - last_chunk, 12.2);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Map-Download abgebrochen (Verbindung?)");
    EXPECT_TRUE(log.contains("MapDownload: keine Teile mehr seit 12 s — Abbruch."));
    EXPECT_EQ(server.host().count("c_map_chunk_request"), 6u);  // never asked again
}

TEST_F(MapDownloadTest, NeverMoreThanSixRequestsAreOutstanding)
{
    // 5500 / 275 = 20 chunks, more than fit into the window of six, so the limit has to take
    // effect.
    server.chunk_size = 275;  // 20 chunks
    server.chunk_delay_s = 0.1;
    int arrived = 0;
    map_net->map_chunk_received.connect(
        nullptr, [&](const std::string&, int64_t, const engine::PackedByteArray&) { ++arrived; });
    MapFetchResult out;
    bool done = false;
    engine::start_task(*client.root(), run_fetch(out, done));
    size_t most = 0;
    for (int i = 0; i < 2000 && !done; ++i)
    {
        server.host().run_frames(client, 1);
        // Requests the server has seen minus chunks the client has received. The delay of 0.1 s
        // per answer keeps requests open over several frames, so a sample after each frame catches
        // the peak.
        const size_t outstanding = server.host().count("c_map_chunk_request") - static_cast<size_t>(arrived);
        most = std::max(most, outstanding);
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(out.ok) << out.error;
    EXPECT_EQ(server.host().count("c_map_chunk_request"), 20u);
    // Equality checks both sides: the window is never exceeded, and it is also used in full.
    EXPECT_EQ(most, 6u);
}

TEST_F(MapDownloadTest, AServerRepeatingOneChunkStillStallsAfterTwelveSeconds)
{
    // The server answers the first request only and then sends that same chunk again every 11 s.
    server.stop_after_chunks = 1;
    const std::string file = map_text("Conquest A", 5500);
    // These are the true bytes of chunk 0. The repeat is therefore valid in hash, index and
    // content, and simply brings nothing new.
    const engine::PackedByteArray first(file.begin(), file.begin() + 1000);
    MapFetchResult out;
    bool done = false;
    LogCapture log;
    engine::start_task(*client.root(), run_fetch(out, done));
    ASSERT_TRUE(server.host().run_until(
        client, [&] { return server.chunks_answered() == 1; }, 50));
    frames(3);
    const double first_at = client.tree().process_time();
    // Eleven seconds is just under the stall limit of twelve. If a repeated chunk restarted the
    // timer, the fetch would carry on; it has to end at about 12 s, one second after the first
    // repeat.
    double next_repeat = first_at + 11.0;
    ASSERT_TRUE(server.host().run_until(
        client,
        [&] {
            // The condition is evaluated again and again while the frames run, so it can also play
            // the server's part and send when the time has come.
            if (client.tree().process_time() >= next_repeat)
            {
                server.host().send(own_id(), "MapNet", "s_map_chunk",
                                   {Variant(server.map_sha()), Variant(0), Variant(first)});
                next_repeat += 11.0;
            }
            return done;
        },
        60 * 60));
    EXPECT_LE(client.tree().process_time() - first_at, 12.2);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, MapDownload::ERROR_ABORTED);
    EXPECT_TRUE(log.contains("MapDownload: keine Teile mehr seit 12 s — Abbruch."));
}

TEST_F(MapDownloadTest, ADownloadHasAnOverallDeadline)
{
    // A small map gets the fixed minimum time. The largest one gets its size divided by the
    // slowest accepted rate.
    EXPECT_EQ(MapDownload::download_deadline_s(5500), MapDownload::DOWNLOAD_FLOOR_S);
    EXPECT_EQ(MapDownload::download_deadline_s(MapDownload::MAX_MAP_BYTES),
              static_cast<double>(MapDownload::MAX_MAP_BYTES) / MapDownload::MIN_DOWNLOAD_BYTES_PER_S);

    // A server that answers nothing itself but trickles a new chunk in every 11 s: each one is progress, so
    // only the overall deadline ends it.
    server.chunk_size = 275;  // 20 chunks: 220 s at that pace
    server.set_map("Conquest A", map_text("Conquest A", 5500));
    server.stop_after_chunks = 0;
    const std::string file = map_text("Conquest A", 5500);
    MapFetchResult out;
    bool done = false;
    LogCapture log;
    engine::start_task(*client.root(), run_fetch(out, done));
    frames(2);
    const double started = client.tree().process_time();
    int64_t next_index = 0;
    double next_at = started;
    ASSERT_TRUE(server.host().run_until(
        client,
        [&] {
            // The index check keeps the slice inside the file: the last piece, number 19, runs
            // from 5225 to 5500.
            if (client.tree().process_time() >= next_at && next_index < 20)
            {
                const auto from = static_cast<size_t>(next_index * 275);
                const engine::PackedByteArray piece(file.begin() + static_cast<std::ptrdiff_t>(from),
                                                    file.begin() + static_cast<std::ptrdiff_t>(from + 275));
                server.host().send(own_id(), "MapNet", "s_map_chunk",
                                   {Variant(server.map_sha()), Variant(next_index), Variant(piece)});
                ++next_index;
                // Pieces go out at 0, 11, 22, 33, 44 and 55 s. The stall limit of 12 s is never
                // reached, and the deadline of 60 s strikes before the seventh piece at 66 s.
                next_at += 11.0;
            }
            return done;
        },
        60 * 120));
    const double took = client.tree().process_time() - started;
    // `started` was read two frames after the fetch began, so the measured time may be slightly
    // shorter than the deadline.
    EXPECT_GE(took, MapDownload::DOWNLOAD_FLOOR_S - 0.1);
    EXPECT_LE(took, MapDownload::DOWNLOAD_FLOOR_S + 0.2);
    EXPECT_LT(next_index, 20);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, MapDownload::ERROR_ABORTED);
    EXPECT_TRUE(log.contains("MapDownload: Download nach 60 s nicht fertig — Abbruch."));
    EXPECT_FALSE(download->busy);
}

TEST_F(MapDownloadTest, TheChunkCountIsBoundByAMinimumChunkSize)
{
    // The bound is the size divided by the minimum chunk size, rounded up: one byte still needs a
    // chunk, and one byte over a full chunk needs a second.
    EXPECT_EQ(MapDownload::max_chunks_for(1), 1);
    EXPECT_EQ(MapDownload::max_chunks_for(MapDownload::MIN_CHUNK_BYTES), 1);
    EXPECT_EQ(MapDownload::max_chunks_for(MapDownload::MIN_CHUNK_BYTES + 1), 2);
    EXPECT_EQ(MapDownload::max_chunks_for(MapDownload::MAX_MAP_BYTES),
              MapDownload::MAX_MAP_BYTES / MapDownload::MIN_CHUNK_BYTES);

    // 64 MiB in 67,108,864 chunks: refused before a single slot is taken.
    server.info_overrides["size"] = MapDownload::MAX_MAP_BYTES;
    server.info_overrides["chunks"] = MapDownload::MAX_MAP_BYTES;
    LogCapture log;
    const MapFetchResult r = fetch();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, MapDownload::ERROR_ABORTED);
    EXPECT_TRUE(log.contains("MapDownload: ungültige Map-Info (Größe 67108864, Teile 67108864) — Abbruch."));
    // The info alone led to the refusal; not one chunk was requested.
    EXPECT_EQ(server.host().count("c_map_chunk_request"), 0u);

    // One chunk more than the bound is refused; the bound itself passes the check and downloads.
    server.info_overrides = Dictionary();
    server.chunk_size = MapDownload::MIN_CHUNK_BYTES;
    const std::string file = map_text("Conquest A", 5500);
    server.set_map("Conquest A", file);
    // The server now cuts the file into chunks of the minimum size, so its own chunk count equals
    // this bound.
    const int64_t most = MapDownload::max_chunks_for(static_cast<int64_t>(file.size()));
    server.info_overrides["chunks"] = most + 1;
    EXPECT_FALSE(fetch().ok);
    server.info_overrides = Dictionary();
    const MapFetchResult fine = fetch();
    EXPECT_TRUE(fine.ok) << fine.error;
    // The two refused fetches asked for nothing, so all requests counted belong to this download.
    EXPECT_EQ(server.host().count("c_map_chunk_request"), static_cast<size_t>(most));
}

TEST_F(MapDownloadTest, ALinkThatDropsOnTheInfoRequestEndsTheFetchAsAbortedNotAsTheArena)
{
    server.host().on("c_map_info_request", engine::test::Reaction::disconnect());
    LogCapture log;
    const double before = client.tree().process_time();
    const MapFetchResult r = fetch();
    // Well below the 4 s that a fetch waits for an info, so the lost link itself ended it and not
    // the timeout.
    EXPECT_LT(client.tree().process_time() - before, 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, MapDownload::ERROR_ABORTED);
    // The arena stands in for a server that stays connected but sends no info. A dropped link must
    // not be taken for that, or the player would load the wrong map.
    EXPECT_FALSE(log.contains("Arena"));
    EXPECT_FALSE(download->busy);
}

TEST_F(MapDownloadTest, TheServersMapNameReachesTheLogOnlyAsPrintableText)
{
    // The name holds a line break followed by text that looks like a real log line, and a terminal
    // sequence that clears the screen.
    const std::string forged = "Wald\nMAP: 'Gefälscht' bereit (1 Bytes, sha 000000000000)\x1b[2J";
    // The document keeps a plain name, because map_text() does not escape it; only the name
    // announced by the server is forged.
    server.set_map(forged, map_text("Conquest A", 5500));
    LogCapture log;
    const MapFetchResult r = fetch();
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.name, forged);  // the player sees the name as sent; only log lines are filtered
    for (const std::string& line : log.all())
    {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
    EXPECT_EQ(log.count("bereit"), 1u);
    // Each byte outside printable ASCII becomes one '?'. The line break and the escape character
    // give one each, the 'ä' two, as it takes two bytes in UTF-8.
    EXPECT_TRUE(
        log.contains("MAP: 'Wald?MAP: 'Gef??lscht' bereit (1 Bytes, sha 000000000000)?[2J' bereit ("));
}

TEST_F(MapDownloadTest, CancelStopsARunningFetchAtOnce)
{
    server.chunk_size = 275;
    server.chunk_delay_s = 0.2;
    MapFetchResult out;
    bool done = false;
    engine::start_task(*client.root(), run_fetch(out, done));
    ASSERT_TRUE(server.host().run_until(
        client, [&] { return server.host().count("c_map_chunk_request") == 6; }, 100));
    download->cancel();
    // cancel() clears the flag within the call itself. The waiting coroutine ends a little later,
    // so `done` is checked after two more frames.
    EXPECT_FALSE(download->busy);
    frames(2);
    EXPECT_TRUE(done);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, MapDownload::ERROR_ABORTED);
    // Longer than the answers' delay of 0.2 s, so chunks already asked for still arrive. They must
    // neither trigger a new request nor put anything in the cache.
    frames(60);
    EXPECT_EQ(server.host().count("c_map_chunk_request"), 6u);  // nothing asked after the cancel
    EXPECT_TRUE(cache_files().empty());

    // The downloader is ready for the next fetch.
    server.chunk_delay_s = 0.0;
    const MapFetchResult again = fetch();
    EXPECT_TRUE(again.ok) << again.error;
}

TEST_F(MapDownloadTest, WithoutAnInfoTheBuiltinArenaIsUsedAfterFourSeconds)
{
    server.info_mode = FakeMatchServer::InfoMode::NO_ANSWER;
    LogCapture log;
    const double before = client.tree().process_time();
    const MapFetchResult r = fetch();
    const double waited = client.tree().process_time() - before;
    // The waiting time is a sum of frame times, so a tiny rounding error below 4.0 is allowed.
    EXPECT_GE(waited, 4.0 - 1e-9);
    EXPECT_LT(waited, 4.1);
    // Falling back to the arena counts as success. The name stays empty, and so does last_key
    // below, since no info arrived to build a key from.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.kind, "builtin");
    EXPECT_EQ(r.name, "");
    EXPECT_TRUE(log.contains("MAP: Server ohne Map-Download (alter Server) — Arena"));
    EXPECT_EQ(download->last_key, "");
}

TEST_F(MapDownloadTest, BuiltinInfoAndMissingMapNetGiveTheArena)
{
    server.set_builtin("testmap");
    LogCapture log;
    const MapFetchResult builtin = fetch();
    EXPECT_TRUE(builtin.ok);
    EXPECT_EQ(builtin.kind, "builtin");
    EXPECT_EQ(builtin.name, "testmap");
    // An arena announced by the server does set the key, with an empty hash at its end.
    EXPECT_EQ(download->last_key, "builtin|testmap|");
    EXPECT_TRUE(log.infos().empty());

    // The returned pointer is dropped, which destroys the node. The test clears only the fixture's
    // pointer and leaves the downloader's own reference to the downloader.
    client.root()->remove_child(map_net);
    map_net = nullptr;
    const MapFetchResult none = fetch();
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.kind, "builtin");
    EXPECT_EQ(none.name, "");
    EXPECT_TRUE(log.contains("MAP: kein MapNet"));
}

TEST_F(MapDownloadTest, AnUnreadableMapFailsButStaysCached)
{
    // This is valid JSON but lacks the required blocks, so the download succeeds and only reading
    // the map fails.
    server.set_map("Kaputt", "{\"format_version\": 1}");
    const MapFetchResult r = fetch();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("Map nicht lesbar: Pflichtblock 'info' fehlt.; ")) << r.error;
    // The file stays because its bytes match the hash. Downloading them again would give the same
    // unreadable map.
    EXPECT_EQ(cache_files(), std::vector<std::string>{server.map_sha() + ".vtmap"});
}

TEST_F(MapDownloadTest, ProgressGoesFromZeroByFrameToOne)
{
    SignalRecorder<double, const std::string&> progress(download->progress);
    ASSERT_TRUE(fetch().ok);
    std::vector<double> values;
    for (const auto& e : progress.emissions())
    {
        values.push_back(std::get<0>(e));
        EXPECT_EQ(std::get<1>(e), "Conquest A");
    }
    // At least 0, one value in between and 1; otherwise the loop below would have no real step to
    // check.
    ASSERT_GE(values.size(), 3u);
    EXPECT_EQ(values.front(), 0.0);
    EXPECT_EQ(values.back(), 1.0);
    for (size_t i = 1; i < values.size(); ++i)
    {
        EXPECT_LE(values[i - 1], values[i]);
        // Between the first and last, every value is a share of the six chunks.
        EXPECT_DOUBLE_EQ(values[i] * 6.0, std::round(values[i] * 6.0));
    }

    progress.clear();
    // This time the map comes from the cache. There are no chunks to count, so just the start and
    // the end are reported.
    ASSERT_TRUE(fetch().ok);
    ASSERT_EQ(progress.count(), 2u);
    EXPECT_EQ(std::get<0>(progress.at(0)), 0.0);
    EXPECT_EQ(std::get<0>(progress.at(1)), 1.0);
}

TEST_F(MapDownloadTest, PeekReturnsTheCurrentKeyAndLeavesNoListener)
{
    // The signal may already have other listeners, so later counts are compared with this one and
    // not with zero.
    const int listeners = map_net->map_info_received.connection_count();
    const std::string first = peek();
    EXPECT_EQ(first, "vtmap|Conquest A|" + server.map_sha());
    EXPECT_EQ(map_net->map_info_received.connection_count(), listeners);
    EXPECT_EQ(download->last_key, "");  // peek never changes it

    server.set_map("Conquest B", map_text("Conquest B"));
    const std::string second = peek();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, "vtmap|Conquest B|" + server.map_sha());
    EXPECT_EQ(map_net->map_info_received.connection_count(), listeners);

    server.info_mode = FakeMatchServer::InfoMode::NO_ANSWER;
    // With no answer the peek gives up and returns an empty key. Its listener has to be gone after
    // this ending as well.
    EXPECT_EQ(peek(), "");
    EXPECT_EQ(map_net->map_info_received.connection_count(), listeners);

    // Set by hand to stand for a running fetch, so that a peek has to step back.
    download->busy = true;
    server.info_mode = FakeMatchServer::InfoMode::ANSWER;
    server.host().clear_received();
    std::string out = "unset";
    bool done = false;
    engine::start_task(*client.root(), run_peek(out, done));
    // start_task runs the coroutine up to its first wait. Being done here means that a peek on a
    // busy downloader does not wait at all.
    EXPECT_TRUE(done);  // at once, within the call
    EXPECT_EQ(out, "");
    // Two frames give a request sent by mistake the time to reach the server, so the zero below
    // means something.
    frames(2);
    EXPECT_EQ(server.host().count("c_map_info_request"), 0u);
}

TEST_F(MapDownloadTest, FreeingTheDownloaderOrItsMapNetInsideACallbackEndsTheFetch)
{
    struct Case
    {
        const char* name;
        bool free_download;  // else the MapNet
    };
    for (const Case c : {Case{"downloader freed in progress", true}, Case{"MapNet freed in progress", false}})
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(user_dir.path() + "/map_cache");
        server.chunk_size = 275;  // 20 chunks, so progress has steps between 0 and 1
        // The first case leaves no downloader, so the second gets a new one, which also has none
        // of the earlier listeners.
        if (download == nullptr)
        {
            download = client.root()->create_child<MapDownload>(MapDownload::NODE_NAME);
        }
        if (map_net == nullptr)
        {
            map_net = client.root()->create_child<MapNet>(MapNet::NODE_NAME);
        }
        download->map_net = map_net;
        int calls = 0;
        download->progress.connect(
            nullptr, [&, free_download = c.free_download](double fraction, const std::string&) {
                ++calls;
                // The first and last reports are skipped, so the node dies in the middle of the
                // download, while the fetch is waiting for chunks.
                if (fraction <= 0.0 || fraction >= 1.0)
                {
                    return;
                }
                if (free_download && download != nullptr)
                {
                    MapDownload* victim = download;
                    // The pointer is cleared before the node goes, because the closure must not be
                    // touched once the removal has destroyed it.
                    download = nullptr;
                    client.root()->remove_child(victim);  // last: this closure dies with the node
                }
                else if (!free_download && map_net != nullptr)
                {
                    // Here the closure survives, as it hangs on the downloader's signal. The null
                    // check above keeps later reports from removing the node twice.
                    MapNet* victim = map_net;
                    map_net = nullptr;
                    client.root()->remove_child(victim);
                }
            });
        MapFetchResult out;
        bool done = false;
        MapDownload* d = download;
        // The lambda captures nothing and takes everything as parameters, because a coroutine
        // copies its parameters into its own frame, while captures would stay in the closure
        // object.
        auto runner = [](MapDownload* dl, MapFetchResult& result, bool& finished) -> engine::Task {
            co_await dl->fetch(result);
            finished = true;
        };
        // Started on the root and not on the downloader, so the task itself outlives the node that
        // the first case frees.
        engine::start_task(*client.root(), runner(d, out, done));
        ASSERT_TRUE(server.host().run_until(
            client, [&] { return done; }, 600));
        // The result must be written even when the downloader is gone, and the awaiting coroutine
        // must resume; otherwise `done` would never be set.
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, "Map-Download abgebrochen (Verbindung?)");
        // The report of 0 and the one that freed the node; fewer would mean that the callback
        // never got to act.
        EXPECT_GE(calls, 2);
        if (download != nullptr)
        {
            EXPECT_FALSE(download->busy);
        }
    }
}

}  // namespace
}  // namespace game::test
