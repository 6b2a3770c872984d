// Tests for ProjectSettings: defaults, type-checked overrides, listing order.
#include "engine/core/project_settings.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Pins how ProjectSettings resolves a name: the override first, then the registered default, then
// the fallback passed to get. A default also fixes the type, and an override of another type is
// refused and logged, or dropped if it was there before the default. Names without a default take
// values of different types. The settings start with one key, physics/ticks_per_second, which the
// type and listing tests build on.
TEST(ProjectSettingsTest, HoldsTheEngineDefaults)
{
    const ProjectSettings settings;
    EXPECT_EQ(settings.get("physics/ticks_per_second"), Variant(60));
    EXPECT_EQ(settings.get("physics/ticks_per_second").type(), Variant::Type::INT);
    EXPECT_EQ(settings.names(), (std::vector<std::string>{"physics/ticks_per_second"}));
    EXPECT_FALSE(settings.has("veltrane/client_version"));  // the game registers its own keys
}

TEST(ProjectSettingsTest, OverrideBeatsDefaultBeatsFallback)
{
    ProjectSettings settings;
    settings.set_default("veltrane/master_host", "master.example");
    EXPECT_EQ(settings.get("veltrane/master_host", "x"), Variant("master.example"));
    // A name that has only a default does not count as overridden, even though get finds a value
    // for it.
    EXPECT_FALSE(settings.is_overridden("veltrane/master_host"));

    EXPECT_TRUE(settings.set("veltrane/master_host", "127.0.0.1"));
    EXPECT_EQ(settings.get("veltrane/master_host"), Variant("127.0.0.1"));
    EXPECT_EQ(settings.get_default("veltrane/master_host"), Variant("master.example"));

    settings.set_default("veltrane/master_host", "other.example");  // a new default keeps the override
    EXPECT_EQ(settings.get("veltrane/master_host"), Variant("127.0.0.1"));

    // Uncovers the newest default, which was set while the override hid it, not the first one.
    settings.clear_override("veltrane/master_host");
    EXPECT_EQ(settings.get("veltrane/master_host"), Variant("other.example"));

    EXPECT_FALSE(settings.has("missing/key"));
    EXPECT_EQ(settings.get("missing/key", 5), Variant(5));
    EXPECT_TRUE(settings.get("missing/key").is_nil());
    EXPECT_TRUE(settings.get_default("missing/key").is_nil());
}

// One attempt to override the integer default 60, and whether it is taken.
struct TypeCase
{
    const char* name;
    Variant value;
    bool accepted;
};

// Nothing is converted, even where no information would be lost: 120.0 and "120" are both refused
// for an integer key.
const TypeCase TYPE_CASES[] = {
    {"SameType", Variant(120), true},        {"RealForInt", Variant(120.0), false},
    {"StringForInt", Variant("120"), false}, {"BoolForInt", Variant(true), false},
    {"NilForInt", Variant(), false},
};

class ProjectSettingsTypeTest : public testing::TestWithParam<TypeCase>
{
};

TEST_P(ProjectSettingsTypeTest, OverrideMustMatchTheDefaultsType)
{
    const TypeCase& c = GetParam();
    test::LogCapture capture;
    ProjectSettings settings;
    EXPECT_EQ(settings.set("physics/ticks_per_second", c.value), c.accepted);
    EXPECT_EQ(settings.get("physics/ticks_per_second"), c.accepted ? c.value : Variant(60));
    // Wants the log line exactly when the value is refused, so an accepted value that logs it
    // fails too.
    EXPECT_EQ(capture.contains("ProjectSettings: Falscher Typ für physics/ticks_per_second"), !c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectSettingsTypeTest, testing::ValuesIn(TYPE_CASES),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ProjectSettingsTest, NameWithoutDefaultTakesAnyType)
{
    ProjectSettings settings;
    EXPECT_TRUE(settings.set("game/free", 1));
    // The integer stored just before does not fix the type; only a default does.
    EXPECT_TRUE(settings.set("game/free", "one"));
    EXPECT_EQ(settings.get("game/free"), Variant("one"));
}

TEST(ProjectSettingsTest, LateDefaultDropsAnOverrideOfAnotherType)
{
    test::LogCapture capture;
    ProjectSettings settings;
    settings.set("veltrane/port", "24565");  // read from a file before the game registered the key
    settings.set_default("veltrane/port", 24565);
    // The text "24565" is dropped, not turned into a number, so the value read here comes from the
    // default.
    EXPECT_EQ(settings.get("veltrane/port"), Variant(24565));
    EXPECT_FALSE(settings.is_overridden("veltrane/port"));
    EXPECT_TRUE(capture.contains("ProjectSettings: Falscher Typ für veltrane/port"));
}

TEST(ProjectSettingsTest, ListsNamesInFirstSeenOrder)
{
    ProjectSettings settings;
    settings.set_default("veltrane/b", 1);
    settings.set("veltrane/a", 2);
    settings.set_default("veltrane/c", 3);
    settings.set_default("veltrane/b", 4);
    // A name keeps the place of its first mention, by default or by override. The second default
    // for veltrane/b changes its value but not its place.
    EXPECT_EQ(settings.names(), (std::vector<std::string>{"physics/ticks_per_second", "veltrane/b",
                                                          "veltrane/a", "veltrane/c"}));
}

TEST(ProjectSettingsTest, ApplyOverridesTakesStringKeysAndCountsAccepted)
{
    test::LogCapture capture;
    ProjectSettings settings;
    settings.set_default("veltrane/master_host", "master.example");
    const Dictionary overrides{
        {"veltrane/master_host", "10.0.0.5"},
        {"physics/ticks_per_second", 90.0},  // wrong type: kept at default
        {7, "seven"},                        // not a name
        {"game/new", true},
    };
    // Two of the four entries count: the host and game/new. The wrong type and the integer key are
    // skipped without stopping the rest.
    EXPECT_EQ(settings.apply_overrides(overrides), 2u);
    EXPECT_EQ(settings.get("veltrane/master_host"), Variant("10.0.0.5"));
    EXPECT_EQ(settings.get("physics/ticks_per_second"), Variant(60));
    EXPECT_EQ(settings.get("game/new"), Variant(true));
    EXPECT_TRUE(capture.contains("ProjectSettings: Name ist kein Text: 7"));
}

}  // namespace
}  // namespace engine
