// File access on std::filesystem (error_code forms) plus POSIX for the flushes an atomic write needs.
#include "engine/io/file_access.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include <signal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_TEMP_NAME_ATTEMPTS = 64;

std::string errno_text(int err)
{
    return std::error_code(err, std::generic_category()).message();
}

IoResult failure(std::string message, int err)
{
    return IoResult{false, std::move(message), err};
}

std::string parent_folder(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

/// Temp files of `path` are named ".<file name>.tmp-<pid>-<counter>" in the same folder.
std::string temp_prefix_for(const std::string& path)
{
    return "." + fs::path(path).filename().string() + ".tmp-";
}

/// A name no other writer in this or another process picks at the same moment.
std::string temp_path_for(const std::string& path)
{
    static std::atomic<uint64_t> counter{0};
    const fs::path p(path);
    const std::string name =
        temp_prefix_for(path) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    return (p.parent_path() / name).string();
}

/// Temps this process is writing right now (any thread), so the stale sweep never takes a live one.
std::mutex live_temps_mutex;
std::unordered_set<std::string> live_temps;

void set_temp_live(const std::string& temp, bool live)
{
    const std::lock_guard<std::mutex> lock(live_temps_mutex);
    if (live)
    {
        live_temps.insert(temp);
    }
    else
    {
        live_temps.erase(temp);
    }
}

bool is_temp_live(const std::string& temp)
{
    const std::lock_guard<std::mutex> lock(live_temps_mutex);
    return live_temps.count(temp) != 0;
}

bool is_pid_alive(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

constexpr std::string_view TEMP_MARK = ".tmp-";

/// Whether `name` is a temp of an atomic write (".<file name>.tmp-<pid>-<counter>"), when `prefix` is given
/// one of that target only, left by a writer that died: its pid no longer runs, or it is this process's pid
/// (reused from a crashed run) on a name none of our own writes holds.
bool is_stale_temp(const fs::path& folder, const std::string& name, std::string_view prefix)
{
    size_t rest_at = 0;
    if (!prefix.empty())
    {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        {
            return false;
        }
        rest_at = prefix.size();
    }
    else
    {
        const size_t mark = name.rfind(TEMP_MARK);
        if (name.empty() || name.front() != '.' || mark == std::string::npos || mark < 2)
        {
            return false;
        }
        rest_at = mark + TEMP_MARK.size();
    }
    const std::string rest = name.substr(rest_at);
    const size_t dash = rest.find('-');
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (dash == std::string::npos || dash == 0 || end != rest.c_str() + dash)
    {
        return false;
    }
    // Another live process may be writing this very file.
    const long own_pid = static_cast<long>(::getpid());
    return !(pid == own_pid ? is_temp_live((folder / name).string()) : is_pid_alive(pid));
}

/// Removes the stale temps (regular files only) in `folder`: of the target whose temps begin with `prefix`,
/// or of every target when `prefix` is empty.
void sweep_stale_temps(const fs::path& folder, std::string_view prefix)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
    {
        return;
    }
    for (const fs::directory_entry& entry : it)
    {
        if (!is_stale_temp(folder, entry.path().filename().string(), prefix))
        {
            continue;
        }
        std::error_code type_ec;
        if (entry.symlink_status(type_ec).type() == fs::file_type::regular)
        {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

void remove_stale_temps(const std::string& path)
{
    sweep_stale_temps(fs::path(parent_folder(path)), temp_prefix_for(path));
}

bool write_all(int fd, std::string_view data, int& err)
{
    size_t done = 0;
    while (done < data.size())
    {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            err = errno;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ReadResult read_file(const std::string& path, uint64_t max_bytes)
{
    ReadResult result;
    // O_NONBLOCK so that opening a FIFO or a device cannot block; it is checked right after and refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        result.message = "Datei " + path + " konnte nicht geöffnet werden: " + errno_text(errno);
        return result;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        result.not_regular = true;
        result.message = "Pfad " + path + " ist keine gewöhnliche Datei";
        return result;
    }
    const auto too_large = [&]() {
        ::close(fd);
        result.data.clear();
        result.too_large = true;
        result.message = "Datei " + path + " ist zu groß (mehr als " + std::to_string(max_bytes) + " Bytes)";
        return result;
    };
    if (static_cast<uint64_t>(st.st_size) > max_bytes)
    {
        return too_large();
    }
    // Regular files ignore O_NONBLOCK, but reads should not depend on that.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
    {
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    result.data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (true)
    {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            const int err = errno;
            ::close(fd);
            result.data.clear();
            result.message = "Datei " + path + " konnte nicht gelesen werden: " + errno_text(err);
            return result;
        }
        if (n == 0)
        {
            break;
        }
        if (static_cast<uint64_t>(n) > max_bytes - result.data.size())
        {
            return too_large();
        }
        result.data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    result.ok = true;
    return result;
}

IoResult write_file_atomic(const std::string& path, std::string_view data)
{
    if (path.empty())
    {
        return failure("Leerer Dateipfad", EINVAL);
    }
    // O_EXCL never writes through a name that exists (a stale temp of a crashed run with the same pid, or
    // a link someone put there); on a clash the next counter value is tried.
    // Sweep first, so stale names of a crashed run cannot use up the attempts below.
    remove_stale_temps(path);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < MAX_TEMP_NAME_ATTEMPTS && fd < 0; ++attempt)
    {
        temp = temp_path_for(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
        {
            break;
        }
    }
    if (fd < 0)
    {
        const int err = errno;
        return failure("Datei " + path + " konnte nicht geschrieben werden: " + errno_text(err), err);
    }
    set_temp_live(temp, true);
    struct LiveTempGuard
    {
        const std::string& temp;
        ~LiveTempGuard() { set_temp_live(temp, false); }
    } live_guard{temp};
    // Keep the permissions of the file being replaced.
    struct stat old_st = {};
    if (::stat(path.c_str(), &old_st) == 0 && S_ISREG(old_st.st_mode))
    {
        (void)::fchmod(fd, old_st.st_mode & 07777);
    }
    int err = 0;
    bool ok = write_all(fd, data, err);
    if (ok && ::fsync(fd) != 0)
    {
        err = errno;
        ok = false;
    }
    if (::close(fd) != 0 && ok)
    {
        err = errno;
        ok = false;
    }
    std::error_code ec;
    if (!ok)
    {
        fs::remove(temp, ec);
        return failure("Datei " + path + " konnte nicht geschrieben werden: " + errno_text(err), err);
    }
    fs::rename(temp, path, ec);
    if (ec)
    {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return failure("Datei " + path + " konnte nicht ersetzt werden: " + ec.message(), ec.value());
    }
    // Flush the folder so the rename itself survives a power cut; best effort.
    const int dir_fd = ::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0)
    {
        (void)::fsync(dir_fd);
        ::close(dir_fd);
    }
    return IoResult{true, {}};
}

void remove_stale_temps_in(const std::string& folder)
{
    if (!folder.empty())
    {
        sweep_stale_temps(fs::path(folder), {});
    }
}

bool file_exists(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool dir_exists(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

IoResult make_dirs(const std::string& path)
{
    if (path.empty())
    {
        return failure("Leerer Ordnerpfad", EINVAL);
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
    {
        return failure("Ordner " + path + " konnte nicht angelegt werden: " + ec.message(), ec.value());
    }
    if (!dir_exists(path))
    {
        return failure("Ordner " + path + " konnte nicht angelegt werden: Pfad ist kein Ordner", ENOTDIR);
    }
    return IoResult{true, {}};
}

IoResult remove_file(const std::string& path)
{
    std::error_code ec;
    const bool removed = fs::remove(path, ec);
    if (ec)
    {
        return failure("Pfad " + path + " konnte nicht entfernt werden: " + ec.message(), ec.value());
    }
    if (!removed)
    {
        return failure("Pfad " + path + " existiert nicht", ENOENT);
    }
    return IoResult{true, {}};
}

IoResult rename_path(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
    {
        return failure("Pfad " + from + " konnte nicht nach " + to + " umbenannt werden: " + ec.message(),
                       ec.value());
    }
    return IoResult{true, {}};
}

ListResult list_dir(const std::string& path)
{
    ListResult result;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec)
    {
        result.message = "Ordner " + path + " konnte nicht gelesen werden: " + ec.message();
        return result;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec))
    {
        if (ec)
        {
            break;
        }
        std::error_code type_ec;
        result.entries.push_back(DirEntry{it->path().filename().string(), it->is_directory(type_ec)});
    }
    if (ec)
    {
        result.entries.clear();
        result.message = "Ordner " + path + " konnte nicht gelesen werden: " + ec.message();
        return result;
    }
    std::sort(result.entries.begin(), result.entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    result.ok = true;
    return result;
}

std::optional<int64_t> file_mtime(const std::string& path)
{
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    if (ec)
    {
        return std::nullopt;
    }
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
}

}  // namespace engine
