// MapDownload: fetches the match server's current map (info, cache by SHA-256, chunked download, reader).
#pragma once

#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"
#include "engine/core/variant.h"
#include "game/net/map_net.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class SceneTree;
class UserPaths;
}  // namespace engine

namespace game {

/// What a fetch gives its caller. A built-in result (no downloadable map, no answer, no MapNet) is ok with
/// kind "builtin"; a failed download is not ok with kind "vtmap" and a German `error` for the player.
struct MapFetchResult
{
    bool ok = true;
    std::string kind = "builtin";  ///< "vtmap" or "builtin"
    std::string name;              ///< the map's display name as announced
    engine::Dictionary data;       ///< the parsed map document, or empty
    std::string error;             ///< "" or the German failure text
};

/// The map downloader, a child "MapDownload" of its join service. `fetch` asks the server (through
/// `map_net`) for its map info, takes the file from the cache in the user data folder's `map_cache` when a
/// copy with the announced SHA-256 is there, else downloads it in numbered chunks with at most WINDOW
/// requests outstanding, checks size and hash, stores it (keeping the CACHE_KEEP newest files) and parses it
/// with the map reader. `peek` asks only for the info key of the server's current map (the map watch).
///
/// Everything the server says is untrusted: an info whose size is not 1..MAX_MAP_BYTES or whose chunk count
/// is not 1..ceil(size / MIN_CHUNK_BYTES) is refused, chunk slots are taken only as chunks arrive, and the
/// download stops as soon as the stored chunks hold more bytes than announced, after CHUNK_STALL_S without a
/// new chunk (a repeated one is no progress), and at its overall deadline (download_deadline_s), so a server
/// can neither make the client allocate without bound nor keep it waiting for ever. Without an answer to the
/// info request the built-in arena is used only while the link is up; a link that is down (or goes down
/// while the fetch waits) ends the fetch with ERROR_ABORTED. Texts of the server reach log lines only
/// through printable_peer_text.
///
/// Both operations are suspended functions awaited by their caller's task; they check once per frame. The
/// result goes into the caller's variable, which must outlive the task. If the downloader is freed while one
/// runs, it ends at its next check without touching the node again.
class MapDownload : public engine::Node
{
public:
    static constexpr const char* NODE_NAME = "MapDownload";
    static constexpr double INFO_TIMEOUT_S = 4.0;
    static constexpr double CHUNK_STALL_S = 12.0;
    static constexpr int WINDOW = 6;
    static constexpr const char* CACHE_DIR = "map_cache";
    static constexpr int CACHE_KEEP = 12;
    /// Largest map file accepted from a server.
    static constexpr int64_t MAX_MAP_BYTES = int64_t{64} * 1024 * 1024;
    /// Smallest average chunk an info may announce: bounds the chunk count by the size.
    static constexpr int64_t MIN_CHUNK_BYTES = 256;
    /// The overall deadline of a download: DOWNLOAD_FLOOR_S, or the time the file takes at
    /// MIN_DOWNLOAD_BYTES_PER_S when that is longer.
    static constexpr double DOWNLOAD_FLOOR_S = 60.0;
    static constexpr double MIN_DOWNLOAD_BYTES_PER_S = 32.0 * 1024.0;

    static constexpr const char* ERROR_ABORTED = "Map-Download abgebrochen (Verbindung?)";
    static constexpr const char* ERROR_CHECKSUM = "Map-Prüfsumme passt nicht — Download verworfen";

    explicit MapDownload(std::string_view name = NODE_NAME);

    /// The MapNet it talks through, set by its owner; a released one reads as none.
    engine::ObjectRef<MapNet> map_net;
    /// True while a fetch runs.
    bool busy = false;
    /// True when the last fetch of a file took it from the cache.
    bool last_from_cache = false;
    /// The info key of the info the last fetch received; "" before the first.
    std::string last_key;

    /// progress(fraction 0..1, map name) of the running fetch: 0.0, then once per frame of the download the
    /// share of chunks arrived, then 1.0.
    engine::Signal<double, const std::string&> progress;

    /// Fetches the server's current map into `out`.
    engine::Task fetch(MapFetchResult& out);
    /// The info key of the server's current map into `out`, or "" (at once while busy or without a MapNet,
    /// after INFO_TIMEOUT_S without an answer). Leaves no listener of its own on the MapNet.
    engine::Task peek(std::string& out);
    /// Stops the running fetch: it ends at its next check with ERROR_ABORTED and `busy` is false at once.
    /// Nothing happens without one.
    void cancel();

    /// The largest chunk count an info with `size` bytes may announce.
    [[nodiscard]] static int64_t max_chunks_for(int64_t size);
    /// The overall deadline in seconds of a download of `size` bytes.
    [[nodiscard]] static double download_deadline_s(int64_t size);

    /// "<kind>|<name>|<sha256>" with the defaults "builtin", "" and "" for missing or non-text values.
    [[nodiscard]] static std::string info_key(const engine::Dictionary& info);
    /// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    [[nodiscard]] static std::string sha256_hex(std::string_view bytes);
    /// Whether `sha` is 64 lower-case hexadecimal digits, the only form that names a cache file.
    [[nodiscard]] static bool is_cache_hash(std::string_view sha);
    /// The cache folder in the user data folder, or "" when it cannot be named.
    [[nodiscard]] static std::string cache_dir(const engine::UserPaths& paths);
    /// "<cache folder>/<sha>.vtmap", or "" for a hash that is not 64 lower-case hex digits.
    [[nodiscard]] static std::string cache_path(const engine::UserPaths& paths, std::string_view sha);
    /// The bytes of the valid cache file for the hash, or "". A file whose content does not hash to its
    /// name is deleted, and so is one of more than MAX_MAP_BYTES, unread.
    [[nodiscard]] static std::string load_cached(const engine::UserPaths& paths, std::string_view sha);
    /// Writes the cache file for the hash and prunes the cache to the CACHE_KEEP newest files; first it
    /// removes the folder's temps of writes whose writer no longer runs. Refuses a bad hash; a folder or file
    /// that cannot be written is a warning (false), never a failure of the fetch.
    static bool store_cached(const engine::UserPaths& paths, std::string_view sha, std::string_view bytes);

private:
    /// The chunked download of the running fetch's file into `bytes` ("" on any failure).
    engine::Task _download(engine::SceneTree& tree, std::string sha, int64_t size, int64_t chunks,
                           std::string name, std::string& bytes);
    void _on_info(const engine::Dictionary& info);
    void _on_chunk(const std::string& sha, int64_t index, const engine::PackedByteArray& data);
    [[nodiscard]] const engine::UserPaths* _paths() const;
    [[nodiscard]] engine::SceneTree* _any_tree() const;
    /// Whether the MapNet's link is up (the offline placeholder counts as up: it is no lost link).
    [[nodiscard]] bool _link_up() const;

    // The running fetch.
    bool _has_info = false;
    engine::Dictionary _info;
    /// Raised by cancel() and by every fetch: a fetch whose number is not current ends at its next check.
    uint64_t _fetch_serial = 0;
    // The running download.
    bool _downloading = false;
    std::string _dl_sha;
    int64_t _dl_size = 0;
    int64_t _dl_chunks = 0;
    std::map<int64_t, engine::PackedByteArray> _chunks;  ///< by index, only those that arrived
    int64_t _arrived = 0;
    int64_t _stored_bytes = 0;
    uint64_t _last_chunk_ms = 0;
    bool _refused = false;
    bool _overflow = false;
};

}  // namespace game
