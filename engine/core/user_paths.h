// UserPaths: the user data folder and the read-only game package folder, with joins that never escape them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

class ProcessEnvironment;

/// Where the two roots come from; empty strings mean "not given".
struct UserPathsOptions
{
    std::string user_data_dir;  ///< override, e.g. from --user-data-dir
    std::string package_dir;    ///< override, e.g. from --package-dir
    std::string exe_dir;        ///< folder of the executable; the package defaults to "<exe_dir>/package"
};

/// The user data folder (settings, caches, identity) and the game package folder (read-only data).
///
/// The user data folder is the override, else $XDG_DATA_HOME/veltrane, else $HOME/.local/share/veltrane,
/// else "./user_data". The package folder is the override, else "<exe dir>/package", else "./package".
/// Joined paths are relative to their root and can never leave it.
class UserPaths
{
public:
    /// "user_data" and "package" relative to the working directory.
    UserPaths();
    UserPaths(std::string user_data_dir, std::string package_dir);

    /// Resolves both roots from overrides and the environment (XDG_DATA_HOME, HOME).
    [[nodiscard]] static UserPaths resolve(const UserPathsOptions& options, const ProcessEnvironment& env);

    [[nodiscard]] const std::string& user_data_dir() const { return _user_data_dir; }
    [[nodiscard]] const std::string& package_dir() const { return _package_dir; }
    void set_user_data_dir(std::string dir);
    void set_package_dir(std::string dir);

    /// `rel` under the user data folder ("map_cache/x.vtmap"). Empty, with the warning
    /// "UserPaths: Ungültiger Pfad: <rel>", when `rel` is absolute, has a ".." part, a NUL or a backslash.
    /// Empty and "." parts are dropped; an empty `rel` names the root itself.
    [[nodiscard]] std::optional<std::string> user_path(std::string_view rel) const;
    /// `rel` under the package folder ("assets/fonts/x.ttf"), with the same rules as user_path().
    [[nodiscard]] std::optional<std::string> package_path(std::string_view rel) const;

    /// Creates the user data folder and its parents; false (with a warning) when that fails.
    bool ensure_user_dir() const;

    /// The normalised form of a relative path ("a//./b/" -> "a/b"), or nothing when it is unsafe.
    [[nodiscard]] static std::optional<std::string> normalize_relative(std::string_view rel);

private:
    std::string _user_data_dir;
    std::string _package_dir;
};

}  // namespace engine
