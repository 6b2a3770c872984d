// File access: whole-file reads, atomic writes, folders, listing and modification times. Never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct IoResult
{
    bool ok = false;
    std::string message;  ///< German text naming the path and the reason, when not ok
    int error = 0;        ///< the system's error number (errno) of the failure; 0 when ok or none applies
};

struct ReadResult
{
    bool ok = false;
    std::string message;
    std::string data;          ///< the file's bytes
    bool not_regular = false;  ///< the path exists but is a folder, FIFO, device or socket
    bool too_large = false;    ///< the file holds more than the caller's limit
};

/// Reads a whole regular file; a folder, FIFO, device or socket is refused without blocking (not_regular),
/// a missing file is an error. A file of more than `max_bytes` is refused (too_large) by its size before
/// anything is read, and a file that grows past the limit while it is read likewise.
[[nodiscard]] ReadResult read_file(const std::string& path, uint64_t max_bytes = UINT64_MAX);
/// Writes data to a temporary file in the same folder, flushes it to disk and renames it over path, so
/// readers see either the old or the new content. On failure the old file is untouched and the temporary
/// removed. The temporary is created exclusively (another name is tried when one exists), and temporaries of
/// the same target left by writers that no longer run are removed. The parent folder must exist.
[[nodiscard]] IoResult write_file_atomic(const std::string& path, std::string_view data);
/// Removes the temporaries of atomic writes to any file of `folder` whose writers no longer run (the sweep
/// write_file_atomic makes for its own target, for the whole folder). Regular files only.
void remove_stale_temps_in(const std::string& folder);
/// True for an existing regular file (symbolic links followed).
[[nodiscard]] bool file_exists(const std::string& path);
[[nodiscard]] bool dir_exists(const std::string& path);
/// Creates the folder and its missing parents; ok when it already exists as a folder.
[[nodiscard]] IoResult make_dirs(const std::string& path);
/// Removes a file or an empty folder; a missing path is not ok.
[[nodiscard]] IoResult remove_file(const std::string& path);
/// Renames a file or folder; an existing file at `to` is replaced.
[[nodiscard]] IoResult rename_path(const std::string& from, const std::string& to);

struct DirEntry
{
    std::string name;  ///< file name without the folder
    bool is_dir = false;
};

struct ListResult
{
    bool ok = false;
    std::string message;
    std::vector<DirEntry> entries;  ///< sorted by name (byte order)
};

/// Lists a folder's entries (without "." and "..").
[[nodiscard]] ListResult list_dir(const std::string& path);
/// Last modification time in Unix seconds; nullopt when the path does not exist.
[[nodiscard]] std::optional<int64_t> file_mtime(const std::string& path);

}  // namespace engine
