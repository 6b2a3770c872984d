// LocalStore: loading, merging saves, favourites, plays and recent direct servers.
#include "game/player/local_store.h"

#include "engine/core/log.h"
#include "engine/core/peer_text.h"
#include "engine/core/rng.h"
#include "engine/io/config_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

namespace game {

namespace {

/// "converted to text": a text stays as it is, any other value gives its display form, null gives "".
std::string to_text_value(const engine::Variant& value)
{
    if (value.is_nil())
    {
        return {};
    }
    if (const std::string* s = value.get_if<std::string>())
    {
        return *s;
    }
    return value.stringify();
}

/// Elements of a stored list, whether it was written as an array or as a packed text array.
std::vector<engine::Variant> list_items(const engine::Variant& value)
{
    if (const engine::Array* a = value.get_if<engine::Array>())
    {
        return a->items();
    }
    if (const engine::PackedStringArray* p = value.get_if<engine::PackedStringArray>())
    {
        return {p->begin(), p->end()};
    }
    return {};
}

engine::Variant recent_to_variant(const RecentServer& entry)
{
    engine::Dictionary d;
    d.set("host", entry.host);
    d.set("port", entry.port);
    d.set("ts", entry.ts);
    return d;
}

}  // namespace

LocalStore::LocalStore(std::string user_data_dir, const engine::Clock& clock)
    : _user_data_dir(std::move(user_data_dir))
    , _clock(&clock)
{
}

std::string LocalStore::default_path(std::string_view user_data_dir)
{
    return (std::filesystem::path(user_data_dir) / FILE_NAME).string();
}

std::string LocalStore::store_path() const
{
    if (!_path_override.empty())
    {
        return _path_override;
    }
    return STORE_PATH.empty() ? default_path(_user_data_dir) : STORE_PATH;
}

LocalStore::Fields LocalStore::_fields() const
{
    return Fields{device_id, nickname, meta_user_id, first_run_done, favorites, last_played, recent_servers};
}

void LocalStore::_set_fields(const Fields& fields)
{
    device_id = fields.device_id;
    nickname = fields.nickname;
    meta_user_id = fields.meta_user_id;
    first_run_done = fields.first_run_done;
    favorites = fields.favorites;
    last_played = fields.last_played;
    recent_servers = fields.recent_servers;
}

void LocalStore::_read_fields(const engine::ConfigFile& config, Fields& into)
{
    into.device_id = to_text_value(config.get_value(SECTION_IDENTITY, KEY_DEVICE_ID));
    // A nickname stored uncut by an earlier version (a server's name of megabytes) made every hello too
    // big to send; the rule applies on reading too, so the next save heals the file.
    into.nickname = clean_nickname(to_text_value(config.get_value(SECTION_IDENTITY, KEY_NICKNAME)));
    into.meta_user_id = to_text_value(config.get_value(SECTION_IDENTITY, KEY_META_USER_ID));
    into.first_run_done = config.get_value(SECTION_IDENTITY, KEY_FIRST_RUN_DONE).as_bool(false);

    into.favorites.clear();
    for (const engine::Variant& item : list_items(config.get_value(SECTION_SOCIAL, KEY_FAVORITES)))
    {
        into.favorites.push_back(to_text_value(item));
    }

    const engine::Variant played = config.get_value(SECTION_SOCIAL, KEY_LAST_PLAYED);
    if (const engine::Dictionary* d = played.get_if<engine::Dictionary>())
    {
        into.last_played = *d;
    }

    // Records without a usable host and port are dropped; the list is not cut here, so a file written by a
    // later version with a longer list loses nothing until the next change.
    into.recent_servers.clear();
    for (const engine::Variant& item : list_items(config.get_value(SECTION_DIRECT, KEY_RECENT)))
    {
        const engine::Dictionary* record = item.get_if<engine::Dictionary>();
        if (record == nullptr)
        {
            continue;
        }
        RecentServer entry;
        entry.host = to_text_value(record->get("host"));
        entry.port = record->get("port").as_int(0);
        entry.ts = record->get("ts").as_int(0);
        if (!entry.host.empty() && entry.port > 0)
        {
            into.recent_servers.push_back(std::move(entry));
        }
    }
}

void LocalStore::_write_fields(const Fields& fields, engine::ConfigFile& config)
{
    config.clear();
    config.set_value(SECTION_IDENTITY, KEY_DEVICE_ID, fields.device_id);
    config.set_value(SECTION_IDENTITY, KEY_NICKNAME, fields.nickname);
    config.set_value(SECTION_IDENTITY, KEY_META_USER_ID, fields.meta_user_id);
    config.set_value(SECTION_IDENTITY, KEY_FIRST_RUN_DONE, fields.first_run_done);
    engine::Array favorites;
    for (const std::string& id : fields.favorites)
    {
        favorites.push_back(id);
    }
    config.set_value(SECTION_SOCIAL, KEY_FAVORITES, std::move(favorites));
    config.set_value(SECTION_SOCIAL, KEY_LAST_PLAYED, fields.last_played);
    engine::Array recent;
    for (const RecentServer& entry : fields.recent_servers)
    {
        recent.push_back(recent_to_variant(entry));
    }
    config.set_value(SECTION_DIRECT, KEY_RECENT, std::move(recent));
}

void LocalStore::load_store()
{
    engine::ConfigFile config;
    Fields loaded = _fields();
    _last_read_ok = config.load(store_path()).ok;
    if (_last_read_ok)
    {
        _read_fields(config, loaded);
        _set_fields(loaded);
    }
    _baseline = loaded;
    _last_save_ok = false;
    if (device_id.empty())
    {
        device_id = make_device_id();
        if (!device_id.empty())
        {
            (void)save_store();
        }
    }
}

bool LocalStore::save_store()
{
    const std::string path = store_path();
    const Fields mine = _fields();

    // Start from what the file holds now, so changes other instances saved since our load survive.
    Fields merged = mine;
    engine::ConfigFile config;
    const engine::ConfigLoadResult read = config.load(path);
    if (read.ok)
    {
        _read_fields(config, merged);
    }
    else if (!read.missing && read.kept_aside_path.empty())
    {
        // Unreadable and still in place (the move aside failed, or it is a folder): writing would destroy it.
        engine::log_warning("LocalStore: Datei " + path +
                            " ist unlesbar und bleibt erhalten, nicht gespeichert");
        _last_save_ok = false;
        return false;
    }

    if (mine.nickname != _baseline.nickname)
    {
        merged.nickname = mine.nickname;
    }
    if (mine.meta_user_id != _baseline.meta_user_id)
    {
        merged.meta_user_id = mine.meta_user_id;
    }
    if (mine.first_run_done != _baseline.first_run_done)
    {
        merged.first_run_done = mine.first_run_done;
    }
    if (mine.favorites != _baseline.favorites)
    {
        merged.favorites = mine.favorites;
    }
    if (!(mine.last_played == _baseline.last_played))
    {
        merged.last_played = mine.last_played;
    }
    if (mine.recent_servers != _baseline.recent_servers)
    {
        merged.recent_servers = mine.recent_servers;
    }
    // The id never changes once it is in the file; an instance that made one only fills an empty place.
    if (merged.device_id.empty())
    {
        merged.device_id = mine.device_id;
    }

    engine::ConfigFile out;
    _write_fields(merged, out);
    const engine::IoResult written = out.save(path);
    if (!written.ok)
    {
        engine::log_warning("LocalStore: Speichern fehlgeschlagen (" + std::to_string(written.error) + ")");
        _last_save_ok = false;
        return false;
    }
    _last_save_ok = true;
    _set_fields(merged);
    _baseline = std::move(merged);
    return true;
}

bool LocalStore::is_favorite(std::string_view id) const
{
    return std::find(favorites.begin(), favorites.end(), id) != favorites.end();
}

bool LocalStore::toggle_favorite(std::string_view id)
{
    const auto it = std::find(favorites.begin(), favorites.end(), id);
    const bool now_favorite = it == favorites.end();
    if (now_favorite)
    {
        favorites.emplace_back(id);
    }
    else
    {
        favorites.erase(it);
    }
    (void)save_store();
    return now_favorite;
}

void LocalStore::mark_played(std::string_view id)
{
    last_played.set(std::string(id), _now_s());
    (void)save_store();
}

int64_t LocalStore::last_played_stamp(std::string_view id) const
{
    return last_played.get(std::string(id)).as_int(0);
}

void LocalStore::add_recent_server(std::string_view host, int64_t port)
{
    std::erase_if(recent_servers,
                  [&](const RecentServer& entry) { return entry.host == host && entry.port == port; });
    recent_servers.insert(recent_servers.begin(), RecentServer{std::string(host), port, _now_s()});
    if (recent_servers.size() > MAX_RECENT_SERVERS)
    {
        recent_servers.resize(MAX_RECENT_SERVERS);
    }
    (void)save_store();
}

void LocalStore::forget_recent_server(std::string_view host, int64_t port)
{
    std::erase_if(recent_servers,
                  [&](const RecentServer& entry) { return entry.host == host && entry.port == port; });
    (void)save_store();
}

std::string LocalStore::ensure_device_id_at(const std::string& path, const engine::Clock& clock)
{
    LocalStore store({}, clock);
    store._path_override = path;
    store.load_store();
    // An id that is only in memory (the file could not be written) would name settings nobody finds again.
    const bool in_file = store._last_save_ok || (store._last_read_ok && !store._baseline.device_id.empty());
    return in_file ? store.device_id : std::string();
}

bool LocalStore::is_valid_device_id(std::string_view id)
{
    return id.size() == DEVICE_ID_LENGTH && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string LocalStore::make_device_id()
{
    return engine::random_id_hex(DEVICE_ID_LENGTH / 2);
}

int64_t LocalStore::_now_s() const
{
    return static_cast<int64_t>(std::floor(_clock->unix_time()));
}

std::string LocalStore::clean_nickname(std::string_view text)
{
    return engine::display_peer_text(text, NICKNAME_MAX_CHARS);
}

bool LocalStore::adopt_peer_nickname(std::string_view text)
{
    std::string name = clean_nickname(text);
    if (name.empty() || name == nickname)
    {
        return false;
    }
    nickname = std::move(name);
    // A server may send names by the hundred a second; each save rewrites the file. The name held in
    // memory is the one the next save writes.
    const uint64_t now = _clock->ticks_msec();
    if (!_peer_nickname_saved || now - _peer_nickname_saved_ms >= PEER_NICKNAME_SAVE_INTERVAL_MS)
    {
        _peer_nickname_saved = true;
        _peer_nickname_saved_ms = now;
        save_store();
    }
    return true;
}

}  // namespace game
