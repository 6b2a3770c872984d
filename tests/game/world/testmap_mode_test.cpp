// Tests for the test-run switches: the raw argument walk, path resolution, and reading the run's arguments.
#include "game/world/testmap_mode.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace game {
namespace {

// An absolute folder, so the expected paths in the table do not depend on where the test is
// started. Rows with a relative path repeat it.
const char* const PACKAGE = "/opt/veltrane/package";

// The braces of expected hold the map path, the smoke flag and the mock-master flag, in that
// order.
struct ArgsCase
{
    const char* name;
    std::vector<std::string> args;
    TestmapInfo expected;
};

// The argument after --testmap is taken as the path and then examined again as a switch. In
// "--testmap --testmap=/b.vtmap" the second argument first becomes a path below the package
// folder, then replaces it with /b.vtmap. A --testmap at the end has no path to take and changes
// nothing. Relative paths are joined to the package folder without resolving "..", so even an
// empty value gives a non-empty path.
const ArgsCase ARGS_CASES[] = {
    {"none", {}, {"", false, false}},
    {"path_as_next_argument", {"--testmap", "/maps/wueste.vtmap"}, {"/maps/wueste.vtmap", false, false}},
    {"path_in_one_argument_with_flags",
     {"--testmap=/maps/wueste.vtmap", "--testmap-smoke", "--mock-master"},
     {"/maps/wueste.vtmap", true, true}},
    {"mock_is_no_test_run", {"--mock"}, {"", false, false}},
    {"trailing_testmap_is_ignored", {"--testmap"}, {"", false, false}},
    {"trailing_testmap_keeps_earlier_path",
     {"--testmap", "/a.vtmap", "--testmap"},
     {"/a.vtmap", false, false}},
    {"path_argument_is_examined_again",
     {"--testmap", "--testmap-smoke"},
     {"/opt/veltrane/package/--testmap-smoke", true, false}},
    {"path_argument_mock_master_counts_too",
     {"--testmap", "--mock-master"},
     {"/opt/veltrane/package/--mock-master", false, true}},
    {"path_argument_testmap_eq_is_read_again",
     {"--testmap", "--testmap=/b.vtmap"},
     {"/b.vtmap", false, false}},
    {"later_one_argument_form_wins",
     {"--testmap=/a.vtmap", "--testmap=/b.vtmap"},
     {"/b.vtmap", false, false}},
    {"later_two_argument_form_wins",
     {"--testmap=/a.vtmap", "--testmap", "/b.vtmap"},
     {"/b.vtmap", false, false}},
    {"smoke_alone_is_no_test_run", {"--testmap-smoke"}, {"", true, false}},
    {"relative_path_joins_package",
     {"--testmap=maps/x.vtmap"},
     {"/opt/veltrane/package/maps/x.vtmap", false, false}},
    {"parent_parts_are_kept",
     {"--testmap", "../editor/x.vtmap"},
     {"/opt/veltrane/package/../editor/x.vtmap", false, false}},
    {"value_after_first_equals", {"--testmap=/a=b.vtmap"}, {"/a=b.vtmap", false, false}},
    {"other_switches_ignored",
     {"--weather=nacht", "--cycle-weather", "--TESTMAP=/a.vtmap", "--testmap-smoke=1", "x"},
     {"", false, false}},
    {"empty_path_names_the_package_folder", {"--testmap="}, {"/opt/veltrane/package/", false, false}},
};

TEST(TestmapModeTest, ParsesTheUserArguments)
{
    for (const ArgsCase& c : ARGS_CASES)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TestmapMode::parse_args(c.args, PACKAGE), c.expected);
    }
}

TEST(TestmapModeTest, RelativePackageFolderIsMadeAbsolute)
{
    const TestmapInfo r = TestmapMode::parse_args({"--testmap", "x.vtmap"}, "package");
    // The expected path is built from the current folder at run time, because a relative package
    // folder is resolved against it.
    EXPECT_EQ(r.testmap, (std::filesystem::current_path() / "package" / "x.vtmap").string());
}

TEST(TestmapModeTest, ReadsTheRunsUserArgumentsOnly)
{
    // A default-constructed environment is passed in place of the real one, so variables set on
    // the machine cannot change the result.
    const engine::MapEnvironment env;
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        TestmapInfo expected;
    };
    // Only arguments after "--" belong to the user half. A --testmap before it is ignored, while
    // --package-dir from the engine half still sets the folder for relative paths.
    const Case cases[] = {
        {"no_arguments", {}, {"", false, false}},
        {"engine_half_does_not_count", {"--testmap=/a.vtmap", "--headless"}, {"", false, false}},
        {"user_half",
         {"--package-dir=/pkg", "--", "--testmap", "maps/a.vtmap", "--testmap-smoke"},
         {"/pkg/maps/a.vtmap", true, false}},
        {"switch_as_path_is_not_swallowed",
         {"--package-dir=/pkg", "--", "--testmap", "--testmap-smoke"},
         {"/pkg/--testmap-smoke", true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<engine::EngineContext> context = engine::make_engine_context(c.args, env);
        EXPECT_EQ(TestmapMode::info(context.get()), c.expected);
        // A run counts as a test run exactly when it has a map path; the two flags play no part.
        EXPECT_EQ(TestmapMode::active(context.get()), !c.expected.testmap.empty());

        engine::test::TreeHarness harness;
        // The tree overloads find the arguments through the tree's context, so it must be set
        // before they are asked, and they must agree with the pointer overloads above.
        harness.tree().set_context(context);
        EXPECT_EQ(TestmapMode::info(harness.tree()), c.expected);
        EXPECT_EQ(TestmapMode::active(harness.tree()), !c.expected.testmap.empty());
    }
}

TEST(TestmapModeTest, NoContextIsNoTestRun)
{
    engine::test::TreeHarness harness;
    // This harness gets no context, and info then answers with empty defaults, so callers need no
    // check of their own.
    EXPECT_EQ(TestmapMode::info(harness.tree()), (TestmapInfo{"", false, false}));
    EXPECT_FALSE(TestmapMode::active(harness.tree()));
    EXPECT_FALSE(TestmapMode::active(nullptr));
}

}  // namespace
}  // namespace game
