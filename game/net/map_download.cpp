// Map download with the SHA-256 keyed cache.
#include "game/net/map_download.h"

#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/core/user_paths.h"
#include "engine/io/file_access.h"
#include "engine/io/sha256.h"
#include "engine/net/multiplayer_root.h"
#include "game/world/vtmap_reader.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace game {

namespace fs = std::filesystem;

namespace {

// Ends the file name of every cached map; pruning in store_cached also uses it to tell maps from
// other files.
constexpr std::string_view CACHE_SUFFIX = ".vtmap";

std::string text_of(const engine::Dictionary& info, const char* key, std::string_view fallback)
{
    // Covers a missing key here and leaves a value of another type to as_string, which gets the
    // same fallback.
    const engine::Variant* value = info.find(key);
    return value != nullptr ? value->as_string(fallback) : std::string(fallback);
}

/// An announced whole number, or nothing when it is absent or not an integer.
std::optional<int64_t> int_of(const engine::Dictionary& info, const char* key)
{
    const engine::Variant* value = info.find(key);
    if (value == nullptr)
    {
        return std::nullopt;
    }
    if (const auto* i = value->get_if<int64_t>())
    {
        return *i;
    }
    return std::nullopt;
}

MapFetchResult builtin_result(std::string name)
{
    // Sets just the name and leaves the other fields at their defaults. fetch returns this when
    // there is no map to download, including when a connected server never answers the info
    // request.
    MapFetchResult result;
    result.name = std::move(name);
    return result;
}

MapFetchResult failed_result(std::string name, std::string error)
{
    MapFetchResult result;
    result.ok = false;
    result.kind = "vtmap";
    result.name = std::move(name);
    result.error = std::move(error);
    return result;
}

/// A listener object of its own, so a peek's connection can be ended without touching anything else.
class PeekListener final : public engine::Object
{
};

}  // namespace

MapDownload::MapDownload(std::string_view name)
    : Node(name)
{
}

// --- statics ---

std::string MapDownload::info_key(const engine::Dictionary& info)
{
    // A vtmap "forest" gives "vtmap|forest|<sha256>", and an empty info gives "builtin||". fetch
    // keeps this key in last_key and peek returns the same form, so the two can be compared.
    return text_of(info, "kind", "builtin") + "|" + text_of(info, "name", "") + "|" +
           text_of(info, "sha256", "");
}

std::string MapDownload::sha256_hex(std::string_view bytes)
{
    return engine::sha256_hex(bytes);
}

bool MapDownload::is_cache_hash(std::string_view sha)
{
    // Lower-case hex digits only; upper case is refused. As neither a slash nor a dot gets
    // through, an announced hash can't lead out of the cache directory.
    return sha.size() == 64 && std::all_of(sha.begin(), sha.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string MapDownload::cache_dir(const engine::UserPaths& paths)
{
    return paths.user_path(CACHE_DIR).value_or("");
}

std::string MapDownload::cache_path(const engine::UserPaths& paths, std::string_view sha)
{
    // The hash becomes a file name: only the one form a SHA-256 has may do that.
    if (!is_cache_hash(sha))
    {
        return {};
    }
    return paths.user_path(std::string(CACHE_DIR) + "/" + std::string(sha) + std::string(CACHE_SUFFIX))
        .value_or("");
}

std::string MapDownload::load_cached(const engine::UserPaths& paths, std::string_view sha)
{
    // Every kind of miss ends in an empty string, which fetch takes as the order to download. A
    // file is returned only if its content still hashes to its name.
    const std::string path = cache_path(paths, sha);
    if (path.empty() || !engine::file_exists(path))
    {
        return {};
    }
    // No map over MAX_MAP_BYTES is ever stored: a larger file under a hash name is not read at all.
    engine::ReadResult read = engine::read_file(path, static_cast<uint64_t>(MAX_MAP_BYTES));
    // Tested before `ok`, so that an oversized file is deleted and not merely passed over as
    // unreadable.
    if (read.too_large)
    {
        engine::log_warning("MapDownload: Cache-Datei größer als " + std::to_string(MAX_MAP_BYTES) +
                            " Bytes — gelöscht");
        (void)engine::remove_file(path);
        return {};
    }
    // A failed read leaves the file in place, since it says nothing about the content.
    if (!read.ok)
    {
        return {};
    }
    if (engine::sha256_hex(read.data) != sha)
    {
        // A damaged or foreign file under this name: drop it so the map is downloaded again.
        (void)engine::remove_file(path);
        return {};
    }
    // A member of a local object is not moved by a plain return; without std::move the whole map
    // would be copied.
    return std::move(read.data);
}

bool MapDownload::store_cached(const engine::UserPaths& paths, std::string_view sha, std::string_view bytes)
{
    // The result tells whether the map was written. Trouble while pruning afterwards does not
    // change it.
    const std::string path = cache_path(paths, sha);
    if (path.empty())
    {
        engine::log_warning("MapDownload: ungültiger Hash, nichts im Cache abgelegt");
        return false;
    }
    const std::string dir = cache_dir(paths);
    const engine::IoResult made = engine::make_dirs(dir);
    // Temps of other maps whose writer was killed mid-write would otherwise stay until that very map is
    // stored again.
    if (made.ok)
    {
        engine::remove_stale_temps_in(dir);
    }
    // A failure to make the directory is carried into `written`, so one check reports both kinds
    // of error and nothing is written without a directory.
    const engine::IoResult written = made.ok ? engine::write_file_atomic(path, bytes) : made;
    if (!written.ok)
    {
        engine::log_warning("MapDownload: Cache nicht schreibbar (" + std::to_string(written.error) +
                            ")");
        return false;
    }

    // Prune to the newest CACHE_KEEP files; the one just written is the newest and always stays, also when
    // the file system's clock ties it with others.
    const engine::ListResult listed = engine::list_dir(dir);
    struct Cached
    {
        std::string path;
        fs::file_time_type mtime;
    };
    std::vector<Cached> others;
    size_t total = 0;
    for (const engine::DirEntry& entry : listed.entries)
    {
        // Directories, files with another ending and a file named just ".vtmap" are neither
        // counted nor deleted.
        if (entry.is_dir || entry.name.size() <= CACHE_SUFFIX.size() || !entry.name.ends_with(CACHE_SUFFIX))
        {
            continue;
        }
        ++total;
        const std::string entry_path = dir + "/" + entry.name;
        // Compares text, so cache_dir and cache_path must spell the directory the same way.
        // Otherwise the new file would land among the candidates for deletion.
        if (entry_path == path)
        {
            continue;
        }
        std::error_code ec;
        const fs::file_time_type mtime = fs::last_write_time(entry_path, ec);
        // A file whose time can't be read counts as the oldest and is among the first to go.
        others.push_back(Cached{entry_path, ec ? fs::file_time_type::min() : mtime});
    }
    // `total` includes the new file while `others` does not, so the limit holds for the whole
    // cache.
    if (total <= static_cast<size_t>(CACHE_KEEP))
    {
        return true;
    }
    // Oldest first; equal times are ordered by path, which makes the choice repeatable.
    std::sort(others.begin(), others.end(), [](const Cached& a, const Cached& b) {
        return a.mtime != b.mtime ? a.mtime < b.mtime : a.path < b.path;
    });
    // With a limit of 3 and 5 files present, the two oldest are removed. A file that can't be
    // deleted doesn't lower `total`, so the loop goes on to the next oldest.
    for (size_t i = 0; i < others.size() && total > static_cast<size_t>(CACHE_KEEP); ++i)
    {
        if (engine::remove_file(others[i].path).ok)
        {
            --total;
        }
    }
    return true;
}

int64_t MapDownload::max_chunks_for(int64_t size)
{
    // Division rounded up: if MIN_CHUNK_BYTES were 1000, a size of 2500 would allow (2500 + 999) /
    // 1000 = 3 chunks. A size of zero or less allows none.
    return size <= 0 ? 0 : (size + MIN_CHUNK_BYTES - 1) / MIN_CHUNK_BYTES;
}

double MapDownload::download_deadline_s(int64_t size)
{
    // Small maps get the fixed floor, large ones time in proportion to their size. With a floor of
    // 60 s and a minimum rate of 100000 bytes per second, 20000000 bytes would get 200 s.
    return std::max(DOWNLOAD_FLOOR_S, static_cast<double>(size) / MIN_DOWNLOAD_BYTES_PER_S);
}

void MapDownload::cancel()
{
    if (!busy)
    {
        return;
    }
    // The raised serial is what ends a suspended fetch: fetch and _download compare it after each
    // wait and leave without touching the state. Chunks still under way are ignored because
    // _downloading is false.
    ++_fetch_serial;
    busy = false;
    _downloading = false;
    _chunks.clear();
}

// --- helpers ---

bool MapDownload::_link_up() const
{
    const MapNet* net = map_net.get();
    const engine::MultiplayerRoot* root = net != nullptr ? engine::multiplayer_for(net) : nullptr;
    // A peer that exists but is still connecting does not count as a link.
    return root != nullptr && root->has_peer() &&
           root->connection_status() == engine::NetPeer::ConnectionStatus::CONNECTED;
}

const engine::UserPaths* MapDownload::_paths() const
{
    engine::SceneTree* tree = _any_tree();
    engine::EngineContext* context = tree != nullptr ? tree->context() : nullptr;
    // Null without a tree or a context. fetch then works without the cache and downloads the map
    // each time.
    return context != nullptr ? &context->paths : nullptr;
}

engine::SceneTree* MapDownload::_any_tree() const
{
    // Falls back to the tree of the MapNet, so a download also works while this node is in no tree
    // itself.
    if (engine::SceneTree* tree = get_tree())
    {
        return tree;
    }
    const MapNet* net = map_net.get();
    return net != nullptr ? net->get_tree() : nullptr;
}

void MapDownload::_on_info(const engine::Dictionary& info)
{
    // Kept for the running fetch; a peek's answer lands here too and is forgotten by the next fetch.
    _info = info;
    // A flag of its own, because an empty dictionary is an answer too and has to end the wait in
    // fetch.
    _has_info = true;
}

void MapDownload::_on_chunk(const std::string& sha, int64_t index, const engine::PackedByteArray& data)
{
    // Drops chunks that arrive after the end of a download or belong to another map, such as late
    // answers to a cancelled fetch.
    if (!_downloading || _refused || _overflow || sha != _dl_sha)
    {
        return;
    }
    // An empty chunk is taken as the server's refusal, whatever its index; _download stops at its
    // next check.
    if (data.empty())
    {
        _refused = true;
        return;
    }
    // Ignored without ending the download. If such an index were stored, it would count as
    // progress and its bytes would end up in the joined map.
    if (index < 0 || index >= _dl_chunks)
    {
        return;
    }
    const auto held = _chunks.find(index);
    const bool is_new = held == _chunks.end();
    if (!is_new)
    {
        // A repeated chunk replaces the held one, so its old size comes off first. With 300 bytes
        // stored, swapping a 100-byte piece for one of 120 gives 320, not 420.
        _stored_bytes -= static_cast<int64_t>(held->second.size());
    }
    _stored_bytes += static_cast<int64_t>(data.size());
    if (_stored_bytes > _dl_size)
    {
        // More than announced: stop holding data at once, the download loop ends at its next check.
        _overflow = true;
        _chunks.clear();
        return;
    }
    _chunks[index] = data;
    if (is_new)
    {
        // Only a new chunk is progress: a server repeating one chunk must not hold the stall timer off.
        ++_arrived;
        engine::SceneTree* tree = _any_tree();
        _last_chunk_ms = tree != nullptr ? tree->clock().ticks_msec() : _last_chunk_ms;
    }
}

// --- fetch ---

engine::Task MapDownload::fetch(MapFetchResult& out)
{
    // The object may be freed while the coroutine is suspended. After each wait or emitted signal
    // this reference has to be checked before any member is used.
    const engine::ObjectRef<MapDownload> self(this);
    MapNet* net = map_net.get();
    engine::SceneTree* tree_ptr = _any_tree();
    if (net == nullptr || tree_ptr == nullptr)
    {
        engine::log_info("MAP: kein MapNet");
        out = builtin_result("");
        co_return;
    }
    engine::SceneTree& tree = *tree_ptr;
    busy = true;
    // Also ends a fetch that is still running, which sees a foreign serial when it resumes.
    const uint64_t serial = ++_fetch_serial;
    // Ended from outside: freed, or cancel() (or a newer fetch) took over.
    const auto stopped = [&self, serial] {
        // The null test must come first; the serial is a member and can't be read once the object
        // is gone.
        return self.get() == nullptr || self.get()->_fetch_serial != serial;
    };

    // Forgotten before the new request goes out, otherwise an answer left by a peek would end the
    // wait at once with old data.
    _has_info = false;
    _info = engine::Dictionary();
    // The connection is not undone at the end of a fetch, so the check keeps a second fetch from
    // connecting again. It stands before the request so the listener is in place for the answer.
    if (!net->map_info_received.is_connected(this))
    {
        net->map_info_received.connect(this, &MapDownload::_on_info);
    }
    net->send_info_request();

    const uint64_t asked_ms = tree.clock().ticks_msec();
    const auto info_timeout_ms = static_cast<uint64_t>(INFO_TIMEOUT_S * 1000.0);
    while (!_has_info && tree.clock().ticks_msec() - asked_ms < info_timeout_ms)
    {
        co_await engine::next_frame(tree);
        // `busy` is left alone on this path: cancel has already cleared it, or it now belongs to a
        // newer fetch.
        if (stopped())
        {
            out = failed_result("", ERROR_ABORTED);
            co_return;
        }
        if (!_has_info && !_link_up())
        {
            break;  // a lost link is no old server: it can answer nothing any more
        }
    }
    if (!_has_info)
    {
        busy = false;
        // Silence means two things: with the link gone the fetch has failed, with the link still
        // up the server doesn't know the request and the built-in map is used.
        if (!_link_up())
        {
            engine::log_info("MAP: Verbindung verloren, bevor die Map-Info kam");
            out = failed_result("", ERROR_ABORTED);
            co_return;
        }
        engine::log_info("MAP: Server ohne Map-Download (alter Server) — Arena");
        out = builtin_result("");
        co_return;
    }

    // A copy, because an answer arriving while the download is suspended overwrites _info.
    const engine::Dictionary info = _info;
    last_key = info_key(info);
    const std::string name = text_of(info, "name", "");
    // Any kind other than "vtmap" counts as built-in, including a missing one.
    if (text_of(info, "kind", "builtin") != "vtmap")
    {
        busy = false;
        out = builtin_result(name);
        co_return;
    }

    const std::string sha = text_of(info, "sha256", "");
    const std::optional<int64_t> size = int_of(info, "size");
    const std::optional<int64_t> chunks = int_of(info, "chunks");
    // These numbers come from the server and later steer memory, requests and the deadline, so all
    // of them are checked first. The size limit is tested before max_chunks_for is called, which
    // keeps the sum in there from overflowing.
    if (!size || !chunks || *size <= 0 || *size > MAX_MAP_BYTES || *chunks < 1 ||
        *chunks > max_chunks_for(*size))
    {
        engine::log_warning("MapDownload: ungültige Map-Info (Größe " + (size ? std::to_string(*size) : "?") +
                            ", Teile " + (chunks ? std::to_string(*chunks) : "?") + ") — Abbruch.");
        busy = false;
        out = failed_result(name, ERROR_ABORTED);
        co_return;
    }

    progress.emit(0.0, name);
    // A listener of progress may cancel the fetch or free this object, so each emit is followed by
    // this check. The result is built from locals alone.
    if (stopped())
    {
        out = failed_result(name, ERROR_ABORTED);
        co_return;
    }

    const engine::UserPaths* paths = _paths();
    // An empty string stands for "not cached" and for "no paths"; both lead to the download.
    std::string bytes = paths != nullptr ? load_cached(*paths, sha) : std::string();
    last_from_cache = !bytes.empty();
    if (bytes.empty())
    {
        // `bytes` lives in this coroutine's frame, which stays alive during the wait, so _download
        // may fill it by reference.
        co_await _download(tree, sha, *size, *chunks, name, bytes);
        if (stopped())
        {
            out = failed_result(name, ERROR_ABORTED);
            co_return;
        }
        // Empty after the wait means the download gave up; _download has no other way of reporting
        // it.
        if (bytes.empty())
        {
            busy = false;
            out = failed_result(name, ERROR_ABORTED);
            co_return;
        }
        // Nothing downloaded is stored or parsed until size and hash match the announcement. The
        // size comes first because it is cheap and spares hashing data of the wrong length.
        if (static_cast<int64_t>(bytes.size()) != *size || engine::sha256_hex(bytes) != sha)
        {
            busy = false;
            out = failed_result(name, ERROR_CHECKSUM);
            co_return;
        }
        // Asked again, because the tree or its context may have changed during the frames the
        // download took.
        paths = _paths();
        if (paths != nullptr)
        {
            (void)store_cached(*paths, sha, bytes);
        }
    }

    progress.emit(1.0, name);
    if (stopped())
    {
        out = failed_result(name, ERROR_ABORTED);
        co_return;
    }

    VtmapLoadResult parsed = VtmapReader::parse(bytes);
    // From here on there is no wait and no signal, so clearing `busy` needs no further check for a
    // stop.
    busy = false;
    if (!parsed.ok)
    {
        std::string joined;
        for (const std::string& e : parsed.errors)
        {
            // Two errors "a" and "b" become "a; b".
            joined += joined.empty() ? e : "; " + e;
        }
        out = failed_result(name, "Map nicht lesbar: " + joined);
        co_return;
    }
    // The name comes from the server, so it goes through printable_peer_text before it reaches the
    // log.
    engine::log_info("MAP: '" + engine::printable_peer_text(name) + "' bereit (" +
                     std::to_string(bytes.size()) + " Bytes, sha " + sha.substr(0, 12) + ")");
    out = MapFetchResult{true, "vtmap", name, std::move(parsed.data), ""};
}

engine::Task MapDownload::_download(engine::SceneTree& tree, std::string sha, int64_t size, int64_t chunks,
                                    std::string name, std::string& bytes)
{
    const engine::ObjectRef<MapDownload> self(this);
    // Takes over the serial fetch has just set and does not raise it, so one cancel ends both
    // coroutines. `sha` and `name` are taken by value because the parameters must survive the
    // waits.
    const uint64_t serial = _fetch_serial;
    bytes.clear();
    MapNet* net = map_net.get();
    if (net == nullptr || chunks <= 0)
    {
        co_return;
    }
    _dl_sha = sha;
    _dl_size = size;
    _dl_chunks = chunks;
    // Everything an earlier download may have left is reset before _on_chunk is let in by
    // _downloading.
    _chunks.clear();
    _arrived = 0;
    _stored_bytes = 0;
    _refused = false;
    _overflow = false;
    _downloading = true;
    if (!net->map_chunk_received.is_connected(this))
    {
        net->map_chunk_received.connect(this, &MapDownload::_on_chunk);
    }

    int64_t next_index = 0;
    int64_t sent = 0;
    // Starts the stall timer now, so the first chunk gets the same time as any later one.
    _last_chunk_ms = tree.clock().ticks_msec();
    const uint64_t started_ms = _last_chunk_ms;
    const auto stall_ms = static_cast<uint64_t>(CHUNK_STALL_S * 1000.0);
    const double deadline_s = download_deadline_s(size);
    // Two limits work together: the stall rule ends a silent download, the deadline one that keeps
    // trickling in new chunks too slowly.
    const auto deadline_ms = static_cast<uint64_t>(deadline_s * 1000.0);
    bool complete = false;
    while (true)
    {
        if (_arrived >= chunks)
        {
            complete = true;
            break;
        }
        net = map_net.get();  // a listener of the last progress may have released it
        if (net == nullptr)
        {
            break;
        }
        // A request is never repeated: a chunk that never comes ends the download by the stall rule.
        while (next_index < chunks && sent - _arrived < WINDOW)
        {
            net->send_chunk_request(sha, next_index);
            ++next_index;
            ++sent;
        }
        co_await engine::next_frame(tree);
        // Leaves without resetting anything: after a cancel or a newer fetch the download members
        // no longer belong to this run.
        if (self.get() == nullptr || _fetch_serial != serial)
        {
            co_return;
        }
        net = map_net.get();
        // Checked before the loop returns to the completeness test, since an overflow empties
        // _chunks but leaves _arrived as it was.
        if (net == nullptr || _refused || _overflow)
        {
            if (_overflow)
            {
                engine::log_warning("MapDownload: mehr Daten als angekündigt (" + std::to_string(size) +
                                    " Bytes) — Abbruch.");
            }
            break;
        }
        if (tree.clock().ticks_msec() - _last_chunk_ms > stall_ms)
        {
            engine::log_warning("MapDownload: keine Teile mehr seit 12 s — Abbruch.");
            break;
        }
        if (tree.clock().ticks_msec() - started_ms > deadline_ms)
        {
            engine::log_warning(
                engine::vformat("MapDownload: Download nach %.0f s nicht fertig — Abbruch.", deadline_s));
            break;
        }
        // Counts chunks, not bytes: 3 of 4 gives 0.75 even if the pieces differ in size.
        progress.emit(static_cast<double>(_arrived) / static_cast<double>(chunks), name);
        if (self.get() == nullptr || _fetch_serial != serial)
        {
            co_return;
        }
    }
    _downloading = false;
    // On every other way out of the loop `bytes` stays empty, so a partial map is not handed to
    // fetch.
    if (complete)
    {
        bytes.reserve(static_cast<size_t>(_stored_bytes));
        // Joining depends on _chunks being walked in rising index, whatever order the pieces
        // arrived in.
        for (const auto& [index, piece] : _chunks)
        {
            bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        }
    }
    // Frees the pieces now; fetch holds the joined copy and would otherwise keep the map in memory
    // twice while checking and parsing it.
    _chunks.clear();
}

// --- peek ---

engine::Task MapDownload::peek(std::string& out)
{
    out.clear();
    // After the first wait only locals are used, never members, so the peek gets through even if
    // this object is freed meanwhile.
    const engine::ObjectRef<MapNet> net_ref = map_net;
    MapNet* net = net_ref.get();
    engine::SceneTree* tree_ptr = _any_tree();
    // Refused while a fetch runs, because both would listen to the same signal and take each
    // other's answers. `out` stays empty, as it does when no answer comes.
    if (busy || net == nullptr || tree_ptr == nullptr)
    {
        co_return;
    }
    engine::SceneTree& tree = *tree_ptr;
    std::optional<engine::Dictionary> answer;
    auto listener = std::make_unique<PeekListener>();
    // The first answer counts and later ones are ignored. The lambda writes into this frame, so
    // the connection must end before `answer` does; `listener` is declared after it and is
    // therefore destroyed first.
    net->map_info_received.connect(listener.get(), [&answer](const engine::Dictionary& info) {
        if (!answer)
        {
            answer = info;
        }
    });
    net->send_info_request();

    const uint64_t asked_ms = tree.clock().ticks_msec();
    const auto timeout_ms = static_cast<uint64_t>(INFO_TIMEOUT_S * 1000.0);
    bool net_gone = false;
    while (!answer && tree.clock().ticks_msec() - asked_ms < timeout_ms)
    {
        co_await engine::next_frame(tree);
        if (net_ref.get() == nullptr)
        {
            net_gone = true;
            break;
        }
    }
    // Disconnects only the peek's own listener; a connection fetch made for _on_info stays.
    if (MapNet* still = net_ref.get())
    {
        still->map_info_received.disconnect(listener.get());
    }
    listener.reset();
    // If the MapNet vanished during the wait, an answer that still came in is dropped and `out`
    // stays empty.
    if (!net_gone && answer)
    {
        out = info_key(*answer);
    }
}

}  // namespace game
