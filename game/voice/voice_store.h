// VoiceStore: the muted peers of the voice chat, kept in `veltrane_voice.cfg` in the user data folder.
#pragma once

#include "engine/core/variant.h"

#include <string>
#include <string_view>

namespace game {

/// Reads and writes the list of muted peer ids. A plain object, not a node, and it keeps no list itself: the
/// voice service holds the list, reads it once at start and writes it whole on every change.
///
/// The file has one section `mute` with one key `peer_ids`: an array of integers in the order the peers
/// were muted (docs/file-formats.md). Every save replaces the file whole and atomically, with nothing else
/// in it.
///
/// Failures: a missing file, or one whose `peer_ids` is not an array, reads as an empty list; a damaged
/// file reads as empty too and is moved aside by ConfigFile (`veltrane_voice.cfg.unreadable`), never
/// overwritten unseen. A failed write logs "VoiceStore: Speichern fehlgeschlagen (<errno>)" and leaves the
/// old file; the caller's list stays as it changed it, so the next change tries again with the whole list.
class VoiceStore
{
public:
    static constexpr std::string_view FILE_NAME = "veltrane_voice.cfg";
    static constexpr std::string_view SECTION_MUTE = "mute";
    static constexpr std::string_view KEY_PEER_IDS = "peer_ids";

    /// A store over `veltrane_voice.cfg` in `user_data_dir` (which must exist for saves to succeed).
    explicit VoiceStore(std::string user_data_dir);

    /// The file this store reads and writes.
    [[nodiscard]] const std::string& path() const { return _path; }

    /// The stored list, its elements as stored; empty when the file is missing, unreadable or holds no
    /// array under `mute` / `peer_ids`.
    [[nodiscard]] engine::Array load_muted_ids() const;
    /// Writes a file holding only `mute` / `peer_ids` = ids over the old one. False (logged) when the write
    /// failed.
    bool save_muted_ids(const engine::Array& ids) const;

private:
    std::string _path;
};

}  // namespace game
