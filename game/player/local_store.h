// LocalStore: the identity and social store (device id, nickname, favourites, recent direct servers).
#pragma once

#include "engine/core/clock.h"
#include "engine/core/variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class ConfigFile;
}

namespace game {

/// One server joined by direct address.
struct RecentServer
{
    std::string host;  ///< as typed; compared exactly (case-sensitive)
    int64_t port = 0;  ///< always > 0 in a loaded list
    int64_t ts = 0;    ///< Unix seconds of the last direct join; 0 when the file held none

    bool operator==(const RecentServer& other) const = default;
};

/// What identifies the player and their social choices across runs, over the file `veltrane.cfg` in the
/// user data folder (sections "identity", "social", "direct"; see docs/file-formats.md).
///
/// A plain object, not a node: every user makes its own instance (owners share it by `std::shared_ptr`)
/// and calls `load_store()` before reading a field. Callers read and write the fields directly and call
/// `save_store()` after changing `nickname`, `meta_user_id` or `first_run_done`; the operations below save
/// by themselves.
///
/// Several instances live at once (the party service's for the whole run, the server browser's, the
/// first-run flow's). So that none erases another's saves, a save reads the file again and writes back only
/// the fields this instance changed since its last load or save; every other field keeps what the file
/// holds, and the instance takes those values over. The file is still written whole, with the seven entries
/// only.
///
/// Files: an unreadable file is moved aside by ConfigFile (`veltrane.cfg.unreadable`) and a fresh one with a
/// new device id is written at once; a file that is unreadable and could not be moved aside is never
/// overwritten (the save is refused with a warning). A failed write logs
/// "LocalStore: Speichern fehlgeschlagen (<errno>)" and keeps the fields, so the next save tries again.
class LocalStore
{
public:
    static constexpr std::string_view FILE_NAME = "veltrane.cfg";
    static constexpr std::string_view SECTION_IDENTITY = "identity";
    static constexpr std::string_view SECTION_SOCIAL = "social";
    static constexpr std::string_view SECTION_DIRECT = "direct";
    static constexpr std::string_view KEY_DEVICE_ID = "device_id";
    static constexpr std::string_view KEY_NICKNAME = "nickname";
    static constexpr std::string_view KEY_META_USER_ID = "meta_user_id";
    static constexpr std::string_view KEY_FIRST_RUN_DONE = "first_run_done";
    static constexpr std::string_view KEY_FAVORITES = "favorites";
    static constexpr std::string_view KEY_LAST_PLAYED = "last_played";
    static constexpr std::string_view KEY_RECENT = "recent";
    static constexpr size_t MAX_RECENT_SERVERS = 8;
    /// Hexadecimal digits of a device id.
    static constexpr size_t DEVICE_ID_LENGTH = 32;
    /// Longest nickname, in code points.
    static constexpr size_t NICKNAME_MAX_CHARS = 24;
    /// Shortest time between two saves of nicknames a server sent (adopt_peer_nickname).
    static constexpr uint64_t PEER_NICKNAME_SAVE_INTERVAL_MS = 5000;

    /// Class-wide path of the store file, one value for all instances; empty (the default) means
    /// `veltrane.cfg` in the instance's user data folder. Tests and tools may point it elsewhere before
    /// instances load; `reset_class_state()` empties it again.
    static inline std::string STORE_PATH;
    static void reset_class_state() { STORE_PATH.clear(); }

    /// An instance over the store of `user_data_dir`, stamping plays and joins with `clock`'s Unix time. The
    /// clock must outlive the instance (the tree's clock does, for instances owned by nodes).
    LocalStore(std::string user_data_dir, const engine::Clock& clock);

    // --- Fields (the instance's own copy; empty before a load) ---
    std::string device_id;     ///< 32 lower-case hexadecimal digits once loaded
    std::string nickname;      ///< "" when none is stored
    std::string meta_user_id;  ///< the headset platform's user id, "" when unknown
    bool first_run_done = false;
    std::vector<std::string> favorites;        ///< favourite server ids in the order they were marked
    engine::Dictionary last_played;            ///< server id -> Unix seconds of the last play, as stored
    std::vector<RecentServer> recent_servers;  ///< newest first, at most MAX_RECENT_SERVERS after a change

    /// The file this instance reads and writes: STORE_PATH when set, else the default location.
    [[nodiscard]] std::string store_path() const;
    /// `veltrane.cfg` in `user_data_dir`.
    [[nodiscard]] static std::string default_path(std::string_view user_data_dir);

    /// Fills the fields from the file (see docs/file-formats.md for the conversions and what is dropped);
    /// a missing or unreadable file leaves them as they are. When no device id is known afterwards, a new one
    /// is made and saved at once, which creates the file on a first start.
    void load_store();
    /// Writes the fields (merged with the file as the class comment says). True when the file was written.
    bool save_store();

    [[nodiscard]] bool is_favorite(std::string_view id) const;
    /// Removes the id when present, else appends it; saves. Returns whether it is a favourite now.
    bool toggle_favorite(std::string_view id);
    /// Stamps the server with the current Unix time in whole seconds; saves.
    void mark_played(std::string_view id);
    /// The stored stamp of the server as a whole number; 0 when it has none.
    [[nodiscard]] int64_t last_played_stamp(std::string_view id) const;
    /// Puts {host, port, now} first after removing every entry with the same host and port, keeps the
    /// newest MAX_RECENT_SERVERS; saves.
    void add_recent_server(std::string_view host, int64_t port);
    /// Removes every entry with that host and port; saves (also when none matched).
    void forget_recent_server(std::string_view host, int64_t port);

    /// The nickname rule: printing characters only (controls, line breaks and direction overrides dropped),
    /// blanks at both ends trimmed, cut to NICKNAME_MAX_CHARS code points. May be empty. A stored nickname is
    /// read by it as well.
    [[nodiscard]] static std::string clean_nickname(std::string_view text);
    /// Takes a nickname a server sent (the master's identity): cleaned by clean_nickname; an empty result or
    /// the name already held changes nothing. Otherwise `nickname` becomes it and the store is saved, at most
    /// once per PEER_NICKNAME_SAVE_INTERVAL_MS on the instance's clock; a name taken in between is written by
    /// the instance's next save. True when the name changed.
    bool adopt_peer_nickname(std::string_view text);

    /// Makes sure the store file at `path` holds a device id, by this class's own rules: a file with an id
    /// keeps it, a missing file or one without an id gets a new id written at once, an unreadable one is
    /// moved aside first. Returns the id the file holds afterwards, or "" when the file can be neither read
    /// nor written. Other fields of the file are kept.
    [[nodiscard]] static std::string ensure_device_id_at(const std::string& path, const engine::Clock& clock);
    /// True for exactly DEVICE_ID_LENGTH characters out of 0-9 and a-f.
    [[nodiscard]] static bool is_valid_device_id(std::string_view id);
    /// A new device id: DEVICE_ID_LENGTH hexadecimal digits from the system's entropy source, "" when that
    /// fails (logged).
    [[nodiscard]] static std::string make_device_id();

private:
    /// The seven stored values, as one unit for comparing and merging.
    struct Fields
    {
        std::string device_id;
        std::string nickname;
        std::string meta_user_id;
        bool first_run_done = false;
        std::vector<std::string> favorites;
        engine::Dictionary last_played;
        std::vector<RecentServer> recent_servers;
    };

    [[nodiscard]] Fields _fields() const;
    void _set_fields(const Fields& fields);
    /// Overwrites `into` with what `config` holds, by the load rules (a last_played that is no dictionary
    /// leaves `into`'s).
    static void _read_fields(const engine::ConfigFile& config, Fields& into);
    static void _write_fields(const Fields& fields, engine::ConfigFile& config);
    [[nodiscard]] int64_t _now_s() const;

    std::string _user_data_dir;
    std::string _path_override;  ///< set only by ensure_device_id_at()
    const engine::Clock* _clock;
    Fields _baseline;            ///< the fields as last loaded or saved: what this instance has not changed
    bool _last_read_ok = false;  ///< the last load read the file
    bool _last_save_ok = false;  ///< the last save since that load wrote the file
    bool _peer_nickname_saved = false;
    uint64_t _peer_nickname_saved_ms = 0;  ///< when adopt_peer_nickname last saved
};

}  // namespace game
