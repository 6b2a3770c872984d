// The generated sounds: every file the game names, the counts per family, the rules for names and machine
// gun shots, and loading through the engine's audio reader.
#include "engine/audio/audio_loader.h"
#include "tests/support/package_dir.h"
#include "tests/tools/gen_world_library/package_test_support.h"
#include "tools/gen_world_library/sound_gen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

namespace tools {
namespace {

TEST(SoundFilesTest, FamiliesCountsNamesAndLengths)
{
    std::map<std::string, int> families;
    int checked = 0;
    for (const std::string& path : test::package_jobs().paths())
    {
        if (!path.ends_with(".ogg"))
        {
            continue;
        }
        SCOPED_TRACE(path);
        // For "assets/audio/weapons/flyby/flyby_v4.ogg" the file is "flyby_v4.ogg" and the family
        // counted is the last folder, "flyby".
        const std::string file = path.substr(path.rfind('/') + 1);
        const std::string folder = path.substr(0, path.rfind('/'));
        ++families[folder.substr(folder.rfind('/') + 1)];
        for (const char c : file)
        {
            // The cast matters because passing a negative char to islower or isdigit is undefined
            // behaviour.
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                        c == '_' || c == '.');
        }
        EXPECT_EQ(file.find("burst"), std::string::npos);
        const engine::AudioLoadResult loaded = engine::load_audio_file(engine::test::test_package_dir() + "/" + path);
        // Must be an ASSERT: it ends the test before the stream of a failed load is dereferenced.
        ASSERT_TRUE(loaded.ok) << loaded.message;
        const double seconds = loaded.stream->get_length();
        EXPECT_GT(seconds, 0.05);
        // rfind with start 0 can only match at the beginning, so this is a prefix test.
        if (file.rfind("machine_gun", 0) == 0)
        {
            EXPECT_LE(seconds, 0.3);
        }
        ++checked;
    }
    // A family with no files reads as 0 through operator[], so it fails the count instead of
    // throwing.
    EXPECT_GE(families["gunshots"], 39);
    EXPECT_GE(families["actions"], 26);
    EXPECT_GE(families["impacts"], 16);
    EXPECT_EQ(families["flyby"], 4);
    // Guards against an empty path list, with which the loop above would check nothing.
    EXPECT_GT(checked, 100);
    // The three .wav files are checked only here, since the loop above skips other endings.
    for (const char* name : {"assets/audio/weapons/flyby/flyby_v4.ogg", "assets/audio/weapons/explosions/mine_explosion_v1.ogg",
                             "assets/audio/weapons/explosions/lever_pull_v1.ogg",
                             "assets/audio/weapons/impacts/armor_impact_v1.ogg",
                             "assets/audio/weapons/actions/weapon_draw_v1.ogg", "assets/hub/audio/shot.wav",
                             "assets/hub/audio/hit.wav", "assets/hub/audio/hit_head.wav"})
    {
        SCOPED_TRACE(name);
        const engine::AudioLoadResult loaded = engine::load_audio_file(engine::test::test_package_dir() + "/" + name);
        ASSERT_TRUE(loaded.ok) << loaded.message;
        EXPECT_GT(loaded.stream->get_length(), 0.05);
    }
}

TEST(SoundFilesTest, SoundsAreNoiseNotSilenceAndRepeatByteForByte)
{
    const std::vector<float> shot = synth_sound(SoundKind::GUNSHOT, "x");
    double energy = 0.0;
    for (const float s : shot)
    {
        energy += s * s;
    }
    // Mean square of the samples: 1e-4 equals an RMS level of 0.01. An empty sound gives 0/0, a
    // NaN, which also fails the comparison.
    EXPECT_GT(energy / shot.size(), 1e-4);
    const std::string path = "assets/audio/weapons/gunshots/sniper_rifle_07.ogg";
    const GeneratedFile again = test::make_again(path);
    ASSERT_TRUE(again.error.empty()) << again.error;
    // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents of both
    // files.
    EXPECT_TRUE(again.bytes == test::package_bytes(path));
}

}  // namespace
}  // namespace tools
