// UserPaths: root resolution from overrides and environment, and the safe relative join.
#include "engine/core/user_paths.h"

#include "engine/core/command_line.h"
#include "engine/core/log.h"

#include <filesystem>
#include <system_error>

namespace engine {
namespace {

// Picks the two root folders from overrides and the environment, then turns relative names into
// paths below them. user_path() and package_path() both go through joined_under(), which
// normalises the name first and joins only what passes, so a rejected name is logged in one place.
// The name checks work on the text alone; only ensure_user_dir() touches the disk. The roots
// themselves are used as given and are not normalised.
constexpr std::string_view APP_FOLDER = "veltrane";

/// Log text for a rejected path: a NUL would cut the line short in most sinks.
std::string printable(std::string_view text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\0')
        {
            out += "\\0";
        }
        else
        {
            out += c;
        }
    }
    return out;
}

// An empty root gets no slash, so join("", "a") stays the relative "a" instead of becoming "/a".
std::string join(std::string_view root, std::string_view rel)
{
    if (rel.empty())
    {
        return std::string(root);
    }
    std::string out(root);
    if (!out.empty() && out.back() != '/')
    {
        out += '/';
    }
    out += rel;
    return out;
}

/// An environment value that counts: set and non-empty (an empty XDG variable means "unset").
std::optional<std::string> env_dir(const ProcessEnvironment& env, std::string_view name)
{
    std::optional<std::string> value = env.get_env(name);
    if (!value || value->empty())
    {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> joined_under(std::string_view root, std::string_view rel)
{
    const std::optional<std::string> normal = UserPaths::normalize_relative(rel);
    if (!normal)
    {
        log_warning("UserPaths: Ungültiger Pfad: " + printable(rel));
        return std::nullopt;
    }
    // The normalised name may be empty, for "" or ".", and join() then returns the root itself.
    return join(root, *normal);
}

}  // namespace

UserPaths::UserPaths()
    : _user_data_dir("user_data")
    , _package_dir("package")
{
}

UserPaths::UserPaths(std::string user_data_dir, std::string package_dir)
    : _user_data_dir(std::move(user_data_dir))
    , _package_dir(std::move(package_dir))
{
}

UserPaths UserPaths::resolve(const UserPathsOptions& options, const ProcessEnvironment& env)
{
    UserPaths paths;
    if (!options.user_data_dir.empty())
    {
        paths._user_data_dir = options.user_data_dir;
    }
    else if (const std::optional<std::string> xdg = env_dir(env, "XDG_DATA_HOME"))
    {
        // APP_FOLDER is added only to the environment folders, which other programs share; an
        // override is used exactly as given.
        paths._user_data_dir = join(*xdg, APP_FOLDER);
    }
    else if (const std::optional<std::string> home = env_dir(env, "HOME"))
    {
        paths._user_data_dir = join(join(*home, ".local/share"), APP_FOLDER);
    }

    if (!options.package_dir.empty())
    {
        paths._package_dir = options.package_dir;
    }
    else if (!options.exe_dir.empty())
    {
        paths._package_dir = join(options.exe_dir, "package");
    }
    return paths;
}

void UserPaths::set_user_data_dir(std::string dir)
{
    _user_data_dir = std::move(dir);
}

void UserPaths::set_package_dir(std::string dir)
{
    _package_dir = std::move(dir);
}

std::optional<std::string> UserPaths::user_path(std::string_view rel) const
{
    return joined_under(_user_data_dir, rel);
}

std::optional<std::string> UserPaths::package_path(std::string_view rel) const
{
    return joined_under(_package_dir, rel);
}

bool UserPaths::ensure_user_dir() const
{
    std::error_code ec;
    std::filesystem::create_directories(_user_data_dir, ec);
    // create_directories() also returns false when the folder already exists, so only the error
    // code tells a failure. The error_code overloads keep a missing permission from throwing.
    if (ec || !std::filesystem::is_directory(_user_data_dir, ec))
    {
        log_warning("UserPaths: Ordner kann nicht angelegt werden: " + _user_data_dir);
        return false;
    }
    return true;
}

std::optional<std::string> UserPaths::normalize_relative(std::string_view rel)
{
    // A backslash separates folders on Windows, where "..\x" would slip past the check for ".."
    // below as one ordinary part.
    if (rel.starts_with('/') || rel.find('\0') != std::string_view::npos ||
        rel.find('\\') != std::string_view::npos)
    {
        return std::nullopt;
    }
    std::string out;
    size_t start = 0;
    // start may equal rel.size(), for an empty rel or after a trailing slash; substr() allows that
    // and gives an empty part, which is dropped. The last part sets start to size + 1 and ends the
    // loop.
    while (start <= rel.size())
    {
        size_t end = rel.find('/', start);
        if (end == std::string_view::npos)
        {
            end = rel.size();
        }
        const std::string_view part = rel.substr(start, end - start);
        // Refused even where it would stay inside the root, as in "a/../b". Only a whole part
        // counts, so "..a" passes.
        if (part == "..")
        {
            return std::nullopt;
        }
        if (!part.empty() && part != ".")
        {
            if (!out.empty())
            {
                out += '/';
            }
            out += part;
        }
        start = end + 1;
    }
    return out;
}

}  // namespace engine
