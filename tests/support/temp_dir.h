// TempDir: a fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>

namespace engine::test {

/// Creates a unique folder under the system temp folder; removes it recursively on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The folder's absolute path, without a trailing slash.
    [[nodiscard]] const std::string& path() const { return _path; }
    /// Path of `name` inside the folder (not created).
    [[nodiscard]] std::string file(std::string_view name) const;

private:
    std::string _path;
};

}  // namespace engine::test
