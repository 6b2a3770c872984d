/*
 * Gives tests two ways to a generated file: its bytes as they lie in the build's package folder,
 * and a fresh result made in memory by its job. The job list is built on first use and then
 * shared, and making a file again does not touch the package on disk.
 */
#include "tests/tools/gen_world_library/package_test_support.h"

#include "engine/io/file_access.h"
#include "tests/support/package_dir.h"
#include "tools/gen_world_library/package_tool.h"

#include <memory>
#include <vector>

namespace tools::test {

const PackageWriter& package_jobs()
{
    static const std::unique_ptr<PackageWriter> writer = [] {
        auto w = std::make_unique<PackageWriter>(engine::test::test_package_dir());
        std::vector<std::string> errors;
        add_package(*w, VT_WEAPON_DATA_DIR, errors);
        return w;
    }();
    return *writer;
}

std::string package_bytes(const std::string& rel)
{
    const engine::ReadResult read = engine::read_file(engine::test::test_package_dir() + "/" + rel);
    return read.ok ? read.data : std::string();
}

GeneratedFile make_again(const std::string& rel)
{
    const PackageWriter::Job* job = package_jobs().find(rel);
    // A path without a job gives an empty file with an error text, so the caller needs no null
    // check.
    return job != nullptr ? (*job)() : GeneratedFile{{}, "kein solcher Auftrag"};
}

std::pair<int, int> png_size(const std::string& bytes)
{
    // The first 24 bytes are the signature (8), the length and type of the first chunk (4 + 4),
    // then width and height (4 + 4), hence the offsets 16 and 20. Both are big-endian: 00 00 03 20
    // is 3 * 256 + 32 = 800.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    {
        return {0, 0};
    }
    auto be32 = [&](size_t at) {
        return static_cast<int>((static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24U) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16U) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8U) |
                                static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])));
    };
    return {be32(16), be32(20)};
}

}  // namespace tools::test
