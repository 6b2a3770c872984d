// Helpers of the package generator's tests: the build's package folder and single generated files.
#pragma once

#include "engine/io/image.h"
#include "tools/gen_world_library/package_writer.h"

#include <string>

namespace tools::test {

/// The job list of the whole package (made once per test binary).
const PackageWriter& package_jobs();
/// The bytes of the package file at `rel` as the build wrote it ("" when missing).
std::string package_bytes(const std::string& rel);
/// Makes the file at `rel` again in-process.
GeneratedFile make_again(const std::string& rel);
/// The width and height in a PNG file's header, {0, 0} when it is not a PNG.
std::pair<int, int> png_size(const std::string& bytes);

}  // namespace tools::test
