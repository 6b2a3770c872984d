// The terrain array build tool on small generated sources: its lines, exit codes and what it writes.
#include "tools/build_terrain_arrays/terrain_array_builder.h"

#include "game/world/terrain_arrays.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/build_terrain_arrays/terrain_tool_fixture.h"

#include "engine/io/file_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace tools {
namespace {

using engine::ImageConvertResult;

// Runs the terrain array builder against throwaway folders and pins its exit code, its exact
// output lines and the state of the output file afterwards. Most tests write generated PNGs into
// `src`, call `TerrainArrayBuilder::run` in-process and compare what it returns; some replace the
// encoder through the fourth argument to control size or failure. The last test starts the real
// executable instead and reads its output from redirected files. Each test has its own temporary
// folder, so no files are shared between them.
struct Folders
{
    // Must stay the first member: `src` and `out` are initialised from `temp.path()`, and members
    // are initialised in declaration order.
    engine::test::TempDir temp;
    std::string src = temp.path() + "/src";
    std::string out = temp.path() + "/pkg/assets/textures/terrain/terrain_arrays";
};

TEST(TerrainArrayBuilderTest, BuildsTwentyCompressedLayersAtTheTargetSize)
{
    Folders f;
    // Sources of 12 pixels against a target of 8 make the builder resize, which the Lanczos
    // comparison below depends on.
    ASSERT_TRUE(test::write_sources(f.src, 12));
    const TerrainToolRun run = TerrainArrayBuilder::run(f.src, f.out, 8);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The 20 layers count slots, each with an albedo and a normal image. All 40 images together
    // take 40 × 32 = 1280 bytes, which prints as 0.0 MB.
    EXPECT_EQ(run.err, "");
    // 40 layers of 8 × 8 in ETC2 RGB: 4 blocks of 8 bytes each.
    EXPECT_EQ(run.out,
              "build_terrain_arrays: OK — 20 Layer (ETC2_RGB8, Layer 0 8×8), GPU-Daten gesamt 0.0 MB → " +
                  f.out + "\n");
    const game::TerrainArraysLoad back = game::TerrainArrays::load_file(f.out);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_TRUE(back.arrays->layers_consistent(20));
    EXPECT_DOUBLE_EQ(back.arrays->tile_size, 1.0);
    EXPECT_EQ(back.arrays->albedo_images[4].format(), engine::Image::Format::ETC2_RGB8);
    EXPECT_EQ(back.arrays->albedo_images[4].width(), 8);
    EXPECT_FALSE(back.arrays->albedo_images[4].has_mipmaps());
    // Slot i is source pair i: the decoded layer is near its own Lanczos-resized source.
    const engine::Image expected =
        test::source_picture(12, 4, false).resized(8, 8, engine::Image::Interpolation::LANCZOS);
    // ETC2 is lossy, so the decoded pixel is compared within a tolerance. Green rises and falls
    // with the pattern in `source_picture`, while red depends on the slot alone.
    const engine::Image decoded = engine::decompress_image(back.arrays->albedo_images[4]).image;
    EXPECT_NEAR(decoded.get_pixel(3, 3).g, expected.get_pixel(3, 3).g, 0.08);

    // The same sources give the same file.
    const std::string first = engine::read_file(f.out).data;
    // The second run writes over the first result, so a byte comparison shows that the output
    // holds nothing that varies between runs.
    EXPECT_EQ(TerrainArrayBuilder::run(f.src, f.out, 8).exit_code, 0);
    EXPECT_EQ(engine::read_file(f.out).data, first);
}

TEST(TerrainArrayBuilderTest, ReportsFullSizeLayersInMegabytes)
{
    // 1024² layers through a stand-in encoder (the real one is measured in bench/): the line the build
    // prints.
    Folders f;
    ASSERT_TRUE(engine::make_dirs(f.src).ok);
    engine::Image flat(1024, 1024, engine::Image::Format::RGB8);
    flat.fill({0.3, 0.5, 0.2});
    const std::string png = engine::encode_png(flat).bytes;
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(engine::write_file_atomic(test::source_path(f.src, "albedo", i), png).ok);
        ASSERT_TRUE(engine::write_file_atomic(test::source_path(f.src, "normal", i), png).ok);
    }
    // Returns an ETC2 image of the input's dimensions without compressing anything; the size in
    // the printed line depends on format and dimensions, not on pixel content.
    auto zeros = [](const engine::Image& image) {
        return ImageConvertResult{
            true, "", engine::Image(image.width(), image.height(), engine::Image::Format::ETC2_RGB8)};
    };
    const TerrainToolRun run = TerrainArrayBuilder::run(f.src, f.out, 1024, zeros);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // ETC2 RGB takes half a byte per pixel: 1024 × 1024 / 2 = 524288 bytes per image, times 40 is
    // 20971520. That is 21.0 in units of a million bytes; units of 1024 × 1024 would print 20.0.
    EXPECT_EQ(run.out, "build_terrain_arrays: OK — 20 Layer (ETC2_RGB8, Layer 0 1024×1024), GPU-Daten gesamt "
                       "21.0 MB → " +
                           f.out + "\n");
}

TEST(TerrainArrayBuilderTest, MissingSourcesAreNamedAndNothingIsWritten)
{
    Folders f;
    ASSERT_TRUE(test::write_sources(f.src, 8));
    // Three different defects in three slots: an absent albedo, an absent normal, and a normal
    // file that exists but does not decode.
    ASSERT_TRUE(engine::remove_file(test::source_path(f.src, "albedo", 3)).ok);
    ASSERT_TRUE(engine::remove_file(test::source_path(f.src, "normal", 17)).ok);
    ASSERT_TRUE(engine::write_file_atomic(test::source_path(f.src, "normal", 9), "kein PNG").ok);
    const TerrainToolRun run = TerrainArrayBuilder::run(f.src, f.out, 8);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // Slots are reported in ascending order, and a FEHLT line shows the albedo path even where the
    // normal is the bad one, as for 9 and 17. Slot 9 produces two lines but counts once, hence 3
    // in the summary.
    EXPECT_EQ(run.err, "build_terrain_arrays: FEHLT Layer 3 (" + test::source_path(f.src, "albedo", 3) +
                           ")\n"
                           "build_terrain_arrays: Load-Fail " +
                           test::source_path(f.src, "normal", 9) +
                           "\n"
                           "build_terrain_arrays: FEHLT Layer 9 (" +
                           test::source_path(f.src, "albedo", 9) +
                           ")\n"
                           "build_terrain_arrays: FEHLT Layer 17 (" +
                           test::source_path(f.src, "albedo", 17) +
                           ")\n"
                           "build_terrain_arrays: 3 Layer fehlen — Abbruch.\n");
    EXPECT_FALSE(engine::file_exists(f.out));
}

TEST(TerrainArrayBuilderTest, AFailedCompressionKeepsThePreviousFile)
{
    Folders f;
    ASSERT_TRUE(test::write_sources(f.src, 8));
    ASSERT_EQ(TerrainArrayBuilder::run(f.src, f.out, 8).exit_code, 0);
    // Read before the failing run, so that the final comparison has the bytes of a good build to
    // check against.
    const std::string before = engine::read_file(f.out).data;
    int calls = 0;
    // Only the seventh call fails; the others compress for real. The counter is captured by
    // reference, so it keeps counting even if the callable is copied. One bad image out of 40 is
    // enough to stop the save.
    auto flaky = [&calls](const engine::Image& image) {
        return ++calls == 7 ? ImageConvertResult{false, "Testfehler", {}} : engine::compress_etc2_rgb(image);
    };
    const TerrainToolRun run = TerrainArrayBuilder::run(f.src, f.out, 8, flaky);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "build_terrain_arrays: Kompression fehlgeschlagen (err=Testfehler) — Layer bleibt "
                       "unkomprimiert.\n"
                       "build_terrain_arrays: 1 Bilder nicht komprimiert — nichts gespeichert.\n");
    EXPECT_EQ(engine::read_file(f.out).data, before);
}

TEST(TerrainArrayBuilderTest, SaveFailureIsReported)
{
    Folders f;
    ASSERT_TRUE(test::write_sources(f.src, 4));
    // The output path is a folder: the atomic rename over it fails.
    ASSERT_TRUE(engine::make_dirs(f.out + "/blocked").ok);
    const TerrainToolRun run = TerrainArrayBuilder::run(f.src, f.out, 4);
    EXPECT_EQ(run.exit_code, 1);
    // `rfind` with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(run.err.rfind("build_terrain_arrays: Save-Fehler ", 0), 0u) << run.err;
}

TEST(TerrainArrayBuilderTest, ExecutableFindsThePackageThroughTheEngineSwitch)
{
    engine::test::TempDir package;
    // The package folder holds no terrain sources, so every slot is missing. The shell redirects
    // both streams into that folder for reading afterwards.
    const std::string cmd = std::string(VT_BUILD_TERRAIN_ARRAYS_EXE) + " --package-dir=" + package.path() +
                            " >" + package.file("out.txt") + " 2>" + package.file("err.txt");
    const int status = std::system(cmd.c_str());
    // `std::system` returns a wait status, not the exit code; `WEXITSTATUS` is meaningful only
    // after a normal exit, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = engine::read_file(package.file("err.txt")).data;
    // Searching for the line instead of comparing the whole text lets the process print other
    // things to stderr. The path in it shows that `--package-dir` reached the tool.
    EXPECT_NE(err.find("build_terrain_arrays: FEHLT Layer 0 (" + package.path() +
                       "/assets/textures/terrain/source/albedo_00.png)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("build_terrain_arrays: 20 Layer fehlen — Abbruch.\n"), std::string::npos);
}

}  // namespace
}  // namespace tools
