// The game package folder that this build assembled, for tests that read package data.
#pragma once

#include <string>

namespace engine::test {

/// Absolute path of the build's package folder ("<build>/app/package"), without a trailing slash.
inline std::string test_package_dir()
{
    return VT_TEST_PACKAGE_DIR;
}

}  // namespace engine::test
