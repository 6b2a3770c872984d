// TempDir: mkdtemp-backed scratch folders.
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace engine::test {

// mkdtemp creates the folder and overwrites the six trailing X characters in place, so the pattern
// is copied into a writable, null-terminated buffer. If it fails, _path stays empty.
TempDir::TempDir()
{
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
    {
        base = "/tmp";
    }
    std::string pattern = (base / "vt_test_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr)
    {
        _path = buffer.data();
    }
}

TempDir::~TempDir()
{
    // An empty path means no folder was created. The error_code overload reports filesystem errors
    // without throwing.
    if (!_path.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
}

std::string TempDir::file(std::string_view name) const
{
    return _path + "/" + std::string(name);
}

}  // namespace engine::test
