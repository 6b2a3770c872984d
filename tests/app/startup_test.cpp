// Tests for the executable's start-up checks: the physics rate narrowed from settings, the user data folder.
#include "app/startup.h"

#include "engine/core/project_settings.h"
#include "engine/core/variant.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace engine {
namespace {

// Checks three start-up decisions one by one: narrowing the stored 64-bit physics rate to an int,
// preparing the user data folder, and choosing the light terrain variant from a platform feature.
// The rate cases run through a table whose rows give the stored value, the rate that must come out
// and whether a warning is logged. Each row gets fresh settings and a fresh log capture, so no
// value or warning carries over to the next.
struct TicksCase
{
    const char* name;
    Variant value;
    int expected;
    bool warns;
};

TEST(StartupTest, PhysicsRateIsRangeCheckedBeforeNarrowing)
{
    const TicksCase cases[] = {
        {"default", Variant(), 60, false},
        {"plain", int64_t{120}, 120, false},
        {"int_max", int64_t{2147483647}, 2147483647, false},
        // These used to become -2147483648 and 1 without a word.
        {"just_above_int", int64_t{2147483648}, 60, true},
        {"wraps_to_one", int64_t{4294967297}, 60, true},
        {"zero", int64_t{0}, 60, true},
        {"negative", int64_t{-5}, 60, true},
    };
    for (const TicksCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        ProjectSettings settings;
        settings.set_default(SETTING_PHYSICS_TICKS_PER_SECOND, Variant(int64_t{60}));
        // A nil value leaves the setting untouched, so that row reads the default of 60 registered
        // above.
        if (!c.value.is_nil())
        {
            settings.set(SETTING_PHYSICS_TICKS_PER_SECOND, c.value);
        }
        EXPECT_EQ(physics_ticks_from_settings(settings), c.expected);
        // Compared in both directions: a valid rate that warns fails just like a bad one that
        // stays silent.
        EXPECT_EQ(log.contains("Main: Ungültige Physikrate"), c.warns);
    }
}

TEST(StartupTest, UserDataFolderIsCreatedOrRefused)
{
    test::TempDir dir;
    EXPECT_TRUE(prepare_user_data_dir(dir.file("new/nested")).ok);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("new/nested")));

    // One regular file blocks both paths: "plain" exists but is no folder, and "plain/below" would
    // need that file as its parent.
    ASSERT_TRUE(write_file_atomic(dir.file("plain"), "x").ok);
    for (const std::string& bad : {dir.file("plain"), dir.file("plain/below")})
    {
        SCOPED_TRACE(bad);
        const IoResult r = prepare_user_data_dir(bad);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find("Benutzerdatenordner " + bad + " ist nicht nutzbar"), std::string::npos)
            << r.message;
    }
}

TEST(StartupTest, TerrainLiteVariantOnlyOnTheHeadsetsAndroid)
{
    Platform platform;
    EXPECT_FALSE(terrain_lite_variant(platform));  // the desktop
    platform.set_feature(FEATURE_ANDROID, true);
    EXPECT_TRUE(terrain_lite_variant(platform));
    // Taking the feature away must flip the answer back, so the result may not be remembered from
    // the first true.
    platform.set_feature(FEATURE_ANDROID, false);
    EXPECT_FALSE(terrain_lite_variant(platform));
}

}  // namespace
}  // namespace engine
