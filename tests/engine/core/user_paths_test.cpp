// Tests for UserPaths: root resolution, joins that cannot escape their root, creating the data folder.
#include "engine/core/user_paths.h"

#include "engine/core/command_line.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace engine {
namespace {

// Runs UserPaths against two tables and a real temporary folder. The resolve cases pair options
// and a made-up environment with the two roots they should give, and the join cases pair a
// relative path with its joined form or nullopt. The join tests also read the captured log,
// because a rejection has to leave a warning as well as an empty result. The last two tests touch
// the disk through a TempDir.
struct ResolveCase
{
    const char* name;
    UserPathsOptions options;
    // A variable left out here is unset, while EmptyXdgFallsBackToHome sets one to an empty text;
    // both have to fall through to HOME.
    std::vector<std::pair<const std::string, std::string>> env;
    const char* user_dir;
    const char* package_dir;
};

// Rows go from strongest to weakest source: an explicit option, XDG_DATA_HOME, HOME plus
// .local/share, then the relative "user_data". The package root falls back to "package" under the
// third option, or to a bare "package" when that is empty. "/x/" must not give a doubled slash.
const ResolveCase RESOLVE_CASES[] = {
    {"OverridesWin",
     {"/tmp/ud", "/opt/pkg", "/opt/bin"},
     {{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/p"}},
     "/tmp/ud",
     "/opt/pkg"},
    {"XdgDataHome",
     {"", "", "/opt/bin"},
     {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/p"}},
     "/x/data/veltrane",
     "/opt/bin/package"},
    {"XdgWithTrailingSlash",
     {"", "", "/opt/bin/"},
     {{"XDG_DATA_HOME", "/x/"}},
     "/x/veltrane",
     "/opt/bin/package"},
    {"EmptyXdgFallsBackToHome",
     {"", "", ""},
     {{"XDG_DATA_HOME", ""}, {"HOME", "/home/p"}},
     "/home/p/.local/share/veltrane",
     "package"},
    {"HomeOnly", {"", "", ""}, {{"HOME", "/home/p"}}, "/home/p/.local/share/veltrane", "package"},
    {"NothingSet", {"", "", ""}, {}, "user_data", "package"},
};

class UserPathsResolveTest : public testing::TestWithParam<ResolveCase>
{
};

TEST_P(UserPathsResolveTest, PicksTheRootsInOrder)
{
    const ResolveCase& c = GetParam();
    MapEnvironment env;
    for (const auto& [name, value] : c.env)
    {
        env.set(name, value);
    }
    const UserPaths paths = UserPaths::resolve(c.options, env);
    EXPECT_EQ(paths.user_data_dir(), c.user_dir);
    EXPECT_EQ(paths.package_dir(), c.package_dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserPathsResolveTest, testing::ValuesIn(RESOLVE_CASES),
                         [](const testing::TestParamInfo<ResolveCase>& info) {
                             // GoogleTest puts this into the test name, so each case name must be
                             // unique and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

struct JoinCase
{
    std::string rel;
    std::optional<std::string> joined;  ///< under root "/data"; empty when rejected
};

// A whole ".." segment is refused even if the result would stay inside: "a/b/../c" would be
// /data/a/c, yet gives nullopt. "..foo" and "a..b" merely contain dots and pass. The NUL cases
// pass a length, since a plain literal would end at the NUL.
const JoinCase JOIN_CASES[] = {
    {"map_cache/x.vtmap", "/data/map_cache/x.vtmap"},
    {"a//b/", "/data/a/b"},
    {"./a/./b", "/data/a/b"},
    {"", "/data"},
    {"..foo/...", "/data/..foo/..."},
    {"a..b", "/data/a..b"},
    {"..", std::nullopt},
    {"../etc/passwd", std::nullopt},
    {"a/../../b", std::nullopt},
    {"a/..", std::nullopt},
    {"a/b/../c", std::nullopt},
    {"/etc/passwd", std::nullopt},
    {"//server/share", std::nullopt},
    {"a\\..\\b", std::nullopt},
    {"c:\\windows", std::nullopt},
    {std::string("a\0/../../b", 10), std::nullopt},
    {std::string("x\0", 2), std::nullopt},
};

TEST(UserPathsTest, JoinsOnlyPathsThatStayUnderTheRoot)
{
    const UserPaths paths("/data", "/pkg");
    for (const JoinCase& c : JOIN_CASES)
    {
        SCOPED_TRACE("rel: " + c.rel);
        // A fresh capture per case, so the count of one below belongs to this path alone.
        test::LogCapture capture;
        EXPECT_EQ(paths.user_path(c.rel), c.joined);
        if (c.joined)
        {
            EXPECT_TRUE(capture.warnings().empty());
        }
        else
        {
            // ASSERT, because the next line indexes the first warning.
            ASSERT_EQ(capture.warnings().size(), 1u);
            EXPECT_TRUE(capture.warnings()[0].starts_with("UserPaths: Ungültiger Pfad: "));
        }
    }
}

TEST(UserPathsTest, PackagePathFollowsTheSameRules)
{
    test::LogCapture capture;
    const UserPaths paths("/data", "/pkg/");
    EXPECT_EQ(paths.package_path("assets/fonts/ui.ttf"), "/pkg/assets/fonts/ui.ttf");
    EXPECT_EQ(paths.package_path("../data/identity.cfg"), std::nullopt);
    EXPECT_TRUE(capture.contains("UserPaths: Ungültiger Pfad: ../data/identity.cfg"));
}

TEST(UserPathsTest, RejectedPathWithNulIsLoggedReadably)
{
    test::LogCapture capture;
    const UserPaths paths("/data", "/pkg");
    // The length 3 keeps the bytes after the NUL; without it the path would be the valid "a".
    EXPECT_EQ(paths.user_path(std::string("a\0b", 3)), std::nullopt);
    // The expected text holds a backslash and a zero as two printable characters, not a NUL byte.
    EXPECT_TRUE(capture.contains("UserPaths: Ungültiger Pfad: a\\0b"));
}

TEST(UserPathsTest, EnsureUserDirCreatesNestedFolders)
{
    const test::TempDir tmp;
    const UserPaths paths(tmp.file("a/b/veltrane"), "/pkg");
    EXPECT_TRUE(paths.ensure_user_dir());
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("a/b/veltrane")));
    EXPECT_TRUE(paths.ensure_user_dir());  // existing folder is fine
}

TEST(UserPathsTest, EnsureUserDirFailsWhenAFileIsInTheWay)
{
    const test::TempDir tmp;
    // The temporary stream closes at the end of this statement, so the file exists before the
    // folder is tried beneath it.
    std::ofstream(tmp.file("blocker")) << "x";
    test::LogCapture capture;
    const UserPaths paths(tmp.file("blocker/veltrane"), "/pkg");
    EXPECT_FALSE(paths.ensure_user_dir());
    EXPECT_TRUE(capture.contains("UserPaths: "));
}

}  // namespace
}  // namespace engine
