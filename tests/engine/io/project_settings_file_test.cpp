// Tests for loading ProjectSettings overrides from a config file.
#include "engine/io/project_settings_file.h"

#include "engine/core/project_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace engine {
namespace {

void write_text(const std::string& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class ProjectSettingsFileTest : public testing::Test
{
protected:
    ProjectSettingsFileTest() { _settings.set_default("veltrane/master_host", "master.example"); }

    test::TempDir _dir;
    ProjectSettings _settings;
};

TEST_F(ProjectSettingsFileTest, SectionAndKeyJoinIntoTheSettingName)
{
    const std::string path = _dir.file("override.cfg");
    write_text(path, "game/intro_seen=true\n"
                     "[veltrane]\n"
                     "master_host=\"10.0.0.5\"\n"
                     "\n"
                     "[physics]\n"
                     "ticks_per_second=90\n"
                     "\n"
                     "[application]\n"
                     "run/max_fps=72\n");
    test::LogCapture capture;
    const ProjectSettingsLoadResult r = load_project_settings_overrides(_settings, path);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_FALSE(r.missing);
    EXPECT_EQ(r.applied, 4u);
    EXPECT_EQ(r.rejected, 0u);
    EXPECT_EQ(_settings.get("veltrane/master_host"), Variant("10.0.0.5"));
    EXPECT_EQ(_settings.get("physics/ticks_per_second"), Variant(90));
    EXPECT_EQ(_settings.get("application/run/max_fps"), Variant(72));
    EXPECT_EQ(_settings.get("game/intro_seen"), Variant(true));  // keys before any section are whole names
    EXPECT_TRUE(capture.warnings().empty());
}

TEST_F(ProjectSettingsFileTest, ValueOfTheWrongTypeIsRejectedAndTheDefaultStays)
{
    const std::string path = _dir.file("override.cfg");
    write_text(path, "[physics]\nticks_per_second=90.0\n[veltrane]\nmaster_host=\"a.example\"\n");
    test::LogCapture capture;
    const ProjectSettingsLoadResult r = load_project_settings_overrides(_settings, path);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.applied, 1u);
    EXPECT_EQ(r.rejected, 1u);
    EXPECT_EQ(_settings.get("physics/ticks_per_second"), Variant(60));
    EXPECT_EQ(_settings.get("veltrane/master_host"), Variant("a.example"));
    EXPECT_TRUE(capture.contains("ProjectSettings: Falscher Typ für physics/ticks_per_second"));
}

TEST_F(ProjectSettingsFileTest, MissingFileIsFineAndAppliesNothing)
{
    test::LogCapture capture;
    const ProjectSettingsLoadResult r = load_project_settings_overrides(_settings, _dir.file("absent.cfg"));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.missing);
    EXPECT_EQ(r.applied, 0u);
    EXPECT_EQ(_settings.get("veltrane/master_host"), Variant("master.example"));
    EXPECT_TRUE(capture.warnings().empty());
}

TEST_F(ProjectSettingsFileTest, UnreadableFileIsReportedAndKeptAsideWithDefaultsKept)
{
    const std::string path = _dir.file("override.cfg");
    write_text(path, "[veltrane]\nmaster_host=\"10.0.0.5\"\n[physics\nticks_per_second=\n");
    test::LogCapture capture;
    const ProjectSettingsLoadResult r = load_project_settings_overrides(_settings, path);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.missing);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(r.applied, 0u);
    EXPECT_EQ(_settings.get("veltrane/master_host"), Variant("master.example"));
    EXPECT_EQ(_settings.get("physics/ticks_per_second"), Variant(60));
    EXPECT_TRUE(capture.contains("ProjectSettings: Einstellungsdatei nicht lesbar"));
    ASSERT_FALSE(r.kept_aside_path.empty());
    EXPECT_TRUE(std::filesystem::exists(r.kept_aside_path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace engine
