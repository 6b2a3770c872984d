// Tests for CommandLine (halves, both value forms, engine options) and the environments.
#include "engine/core/command_line.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace engine {
namespace {

// Checks how CommandLine cuts its arguments at the first bare "--" into an engine half and a user
// half, looks up switches in each, and turns known engine switches into EngineOptions. Two tables
// drive the lookups and the rejected values, and single tests cover splitting, decoding and
// unknown switches. Where warnings matter, a LogCapture is created before the CommandLine so that
// it sees those raised while parsing. The last tests check that both environments tell an unset
// variable from one that has a value.
enum class Half
{
    ENGINE,
    USER,
};

// One query: `flag` is looked up in the chosen half of `args`, and both its presence and its value
// are compared.
struct LookupCase
{
    const char* name;  ///< test name
    std::vector<std::string> args;
    Half half;
    const char* flag;
    bool present;
    // nullopt means that no value was given, while an empty string means an explicit empty one, as
    // in `--frames=`.
    std::optional<std::string> value;
};

// The next argument counts as the value unless it is a switch itself; "-5" with its single dash is
// still a value. The equals form splits at the first "=", so "/tmp/a=b" stays whole. With
// `--frames=1 --frames 2` the later one wins and gives "2". A name must match completely, so
// `--framesx=3` does not answer for `--frames`.
const LookupCase LOOKUP_CASES[] = {
    {"EqualsForm", {"--frames=10"}, Half::ENGINE, "--frames", true, "10"},
    {"SpaceForm", {"--frames", "10"}, Half::ENGINE, "--frames", true, "10"},
    {"BareAtEnd", {"--frames"}, Half::ENGINE, "--frames", true, std::nullopt},
    {"FollowedBySwitchHasNoValue", {"--frames", "--headless"}, Half::ENGINE, "--frames", true, std::nullopt},
    {"EmptyEqualsValue", {"--frames="}, Half::ENGINE, "--frames", true, ""},
    {"ValueWithEquals", {"--user-data-dir=/tmp/a=b"}, Half::ENGINE, "--user-data-dir", true, "/tmp/a=b"},
    {"NegativeNumberIsAValue", {"--offset", "-5"}, Half::ENGINE, "--offset", true, "-5"},
    {"LastOccurrenceWins", {"--frames=1", "--frames", "2"}, Half::ENGINE, "--frames", true, "2"},
    {"PrefixIsNotTheSwitch", {"--framesx=3"}, Half::ENGINE, "--frames", false, std::nullopt},
    {"Absent", {"--headless"}, Half::ENGINE, "--frames", false, std::nullopt},
    {"UserSwitchNotInEngineHalf", {"--", "--mock"}, Half::ENGINE, "--mock", false, std::nullopt},
    {"EngineSwitchNotInUserHalf", {"--headless", "--"}, Half::USER, "--headless", false, std::nullopt},
    {"UserFlag", {"--headless", "--", "--mock"}, Half::USER, "--mock", true, std::nullopt},
    {"UserSpaceValue", {"--", "--testmap", "maps/dust"}, Half::USER, "--testmap", true, "maps/dust"},
    {"UserEqualsValue", {"--", "--weather=rain"}, Half::USER, "--weather", true, "rain"},
    {"UserValueStopsAtNextSwitch",
     {"--", "--weather", "--mock"},
     Half::USER,
     "--weather",
     true,
     std::nullopt},
    {"SecondSeparatorBelongsToUser", {"--", "--a", "--", "--b"}, Half::USER, "--b", true, std::nullopt},
};

class CommandLineLookupTest : public testing::TestWithParam<LookupCase>
{
};

TEST_P(CommandLineLookupTest, FindsSwitchesAndValuesInTheirHalf)
{
    const LookupCase& c = GetParam();
    // Rows such as `--frames` followed by `--headless` also log a missing value; this test looks
    // only at the lookup and asserts nothing about the log.
    test::LogCapture capture;
    const CommandLine line(c.args);
    if (c.half == Half::ENGINE)
    {
        // A switch without a value is still present, so flag and value are checked separately.
        EXPECT_EQ(line.has_engine_flag(c.flag), c.present);
        EXPECT_EQ(line.engine_value(c.flag), c.value);
    }
    else
    {
        EXPECT_EQ(line.has_user_flag(c.flag), c.present);
        EXPECT_EQ(line.user_value(c.flag), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineLookupTest, testing::ValuesIn(LOOKUP_CASES),
                         [](const testing::TestParamInfo<LookupCase>& info) {
                             // GoogleTest builds the test name from this, so row names must be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST(CommandLineTest, SplitsAtTheFirstSeparator)
{
    const CommandLine line({"--headless", "--frames", "3", "--", "--mock", "--", "x"});
    EXPECT_EQ(line.engine_args(), (std::vector<std::string>{"--headless", "--frames", "3"}));
    // Only the first separator is consumed; the second one stays in the user half as an ordinary
    // argument.
    EXPECT_EQ(line.user_args(), (std::vector<std::string>{"--mock", "--", "x"}));
}

TEST(CommandLineTest, FromArgvSkipsTheProgramName)
{
    const char* argv[] = {"/opt/veltrane/veltrane", "--headless", "--", "--mock"};
    // The count includes the program name: of the four entries, one is skipped, one is the
    // separator, and each half gets one.
    const CommandLine line = CommandLine::from_argv(4, argv);
    EXPECT_EQ(line.engine_args(), (std::vector<std::string>{"--headless"}));
    EXPECT_TRUE(line.has_user_flag("--mock"));
}

TEST(CommandLineTest, DecodesKnownEngineSwitches)
{
    test::LogCapture capture;
    // Both value forms are mixed on purpose, and the `--frames=7` behind the separator must not
    // replace 120.
    const CommandLine line({"--headless", "--verbose", "--frames=120", "--quit-after", "2.5",
                            "--fixed-fps=90", "--user-data-dir", "/tmp/ud", "--package-dir=/opt/pkg",
                            "--scene=scenes/start_xr", "--", "--frames=7"});
    const EngineOptions& o = line.options();
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.quit_after_s, 2.5);
    EXPECT_EQ(o.fixed_fps, 90);
    EXPECT_EQ(o.user_data_dir, "/tmp/ud");
    EXPECT_EQ(o.package_dir, "/opt/pkg");
    EXPECT_EQ(o.scene, "scenes/start_xr");
    EXPECT_TRUE(capture.warnings().empty());
}

TEST(CommandLineTest, GameSwitchesDoNotSetEngineOptions)
{
    // These are engine switch names, but behind the separator they belong to the game and must
    // leave the options at their defaults.
    const CommandLine line({"--", "--headless", "--frames=7"});
    EXPECT_FALSE(line.options().headless);
    EXPECT_FALSE(line.options().frames.has_value());
}

// Each row holds exactly one faulty switch, because the test expects exactly one warning.
struct BadValueCase
{
    const char* name;
    std::vector<std::string> args;
    const char* warning;
};

// The whole text must parse, so "10x" fails although it starts with a number. "-1" is accepted as
// a value and then refused by range, and so is "inf", although it can be read as a real number.
// The frame rate must be a whole number above zero. An empty folder is reported as missing,
// although a lookup would return an empty string for that form.
const BadValueCase BAD_VALUE_CASES[] = {
    {"FramesNotANumber", {"--frames=abc"}, "CommandLine: Ungültiger Wert für --frames: abc"},
    {"FramesTrailingJunk", {"--frames=10x"}, "CommandLine: Ungültiger Wert für --frames: 10x"},
    {"FramesNegative", {"--frames", "-1"}, "CommandLine: Ungültiger Wert für --frames: -1"},
    {"FramesMissing", {"--frames", "--headless"}, "CommandLine: Wert fehlt für --frames"},
    {"QuitAfterNegative", {"--quit-after=-2"}, "CommandLine: Ungültiger Wert für --quit-after: -2"},
    {"QuitAfterInfinite", {"--quit-after=inf"}, "CommandLine: Ungültiger Wert für --quit-after: inf"},
    {"FixedFpsZero", {"--fixed-fps=0"}, "CommandLine: Ungültiger Wert für --fixed-fps: 0"},
    {"FixedFpsReal", {"--fixed-fps=59.9"}, "CommandLine: Ungültiger Wert für --fixed-fps: 59.9"},
    {"UserDataDirEmpty", {"--user-data-dir="}, "CommandLine: Wert fehlt für --user-data-dir"},
};

class CommandLineBadValueTest : public testing::TestWithParam<BadValueCase>
{
};

TEST_P(CommandLineBadValueTest, WarnsAndLeavesTheOptionUnset)
{
    const BadValueCase& c = GetParam();
    test::LogCapture capture;
    const CommandLine line(c.args);
    const EngineOptions& o = line.options();
    // All four options are checked for every row, so a bad value may not set a neighbouring option
    // either.
    EXPECT_FALSE(o.frames.has_value());
    EXPECT_FALSE(o.quit_after_s.has_value());
    EXPECT_FALSE(o.fixed_fps.has_value());
    EXPECT_FALSE(o.user_data_dir.has_value());
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0], c.warning);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineBadValueTest, testing::ValuesIn(BAD_VALUE_CASES),
                         [](const testing::TestParamInfo<BadValueCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CommandLineTest, KeepsUnknownEngineSwitchesWithoutFailing)
{
    test::LogCapture capture;
    const CommandLine line(
        {"--headless", "--rendering-driver=gl", "--frames", "5", "--foo", "bar", "--", "--mock"});
    // Unknown switches are kept as written: the equals form keeps its value, while "bar" after
    // `--foo` is not listed. `--mock` is absent because it belongs to the user half.
    EXPECT_EQ(line.unknown_engine_switches(), (std::vector<std::string>{"--rendering-driver=gl", "--foo"}));
    // An unknown switch can still be queried by name, and it does not stop the known ones around
    // it from being decoded.
    EXPECT_EQ(line.engine_value("--rendering-driver"), "gl");
    EXPECT_TRUE(line.options().headless);
    EXPECT_EQ(line.options().frames, 5);
    EXPECT_TRUE(capture.warnings().empty());
}

TEST(EnvironmentTest, MapEnvironmentTellsEmptyFromUnset)
{
    MapEnvironment env{{"HOME", "/home/p"}, {"EMPTY", ""}};
    EXPECT_EQ(env.get_env("HOME"), "/home/p");
    EXPECT_EQ(env.get_env("EMPTY"), "");
    EXPECT_EQ(env.get_env("MISSING"), std::nullopt);
    env.set("HOME", "/home/q");
    EXPECT_EQ(env.get_env("HOME"), "/home/q");
    // Removing a variable gives nullopt again, not the empty string that EMPTY holds.
    env.unset("HOME");
    EXPECT_EQ(env.get_env("HOME"), std::nullopt);
}

TEST(EnvironmentTest, RealEnvironmentReadsTheProcessEnvironment)
{
    constexpr const char* NAME = "VT_COMMAND_LINE_TEST_VAR";
    ::setenv(NAME, "value 1", 1);
    // Created once and read twice: the second read must see the removal, so the object may not
    // keep a snapshot of the process environment.
    const RealEnvironment env;
    EXPECT_EQ(env.get_env(NAME), "value 1");
    ::unsetenv(NAME);
    EXPECT_EQ(env.get_env(NAME), std::nullopt);
}

}  // namespace
}  // namespace engine
