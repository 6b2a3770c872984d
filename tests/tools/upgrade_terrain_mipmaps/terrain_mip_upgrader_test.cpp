// The terrain mip tool: chains in the layer's own format, its lines and exit codes, and what it leaves alone.
#include "tools/upgrade_terrain_mipmaps/terrain_mip_upgrader.h"

#include "game/world/terrain_arrays.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/build_terrain_arrays/terrain_tool_fixture.h"

#include "engine/io/file_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace tools {
namespace {

using engine::Image;
using engine::ImageConvertResult;

// A temporary folder with a freshly built terrain array file made from generated sources of the
// given side length. The folder lives as long as the object, so a test must keep the object while
// it uses the path. temp has to be declared before path, because members are initialised in that
// order and path reads it. The constructor uses EXPECT since ASSERT cannot be used in one.
struct Built
{
    engine::test::TempDir temp;
    std::string path = temp.path() + "/terrain_arrays";

    explicit Built(int side = 8)
    {
        const std::string src = temp.path() + "/src";
        EXPECT_TRUE(test::write_sources(src, side));
        EXPECT_EQ(TerrainArrayBuilder::run(src, path, side).exit_code, 0);
    }
};

// The whole success output including its line end; tests compare it exactly, so a change of
// wording in the tool has to be repeated here.
std::string ok_line(const std::string& path)
{
    return "upgrade_terrain_mipmaps: OK — ETC2_RGB8 → ETC2_RGB8 (20 Albedo-Layer, 20 Normal-Layer) → " +
           path + " (Verifikation via Probe TerrainArrays-Check)\n";
}

TEST(TerrainMipUpgraderTest, EveryLayerGetsItsChainInETC2AndLevelZeroStays)
{
    Built built;
    // Loaded before the tool rewrites the file, so that the old layers stay in memory for
    // comparison.
    const game::TerrainArraysLoad before = game::TerrainArrays::load_file(built.path);
    ASSERT_TRUE(before.ok);
    const TerrainToolRun run = TerrainMipUpgrader::run(built.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ok_line(built.path));
    const game::TerrainArraysLoad after = game::TerrainArrays::load_file(built.path);
    ASSERT_TRUE(after.ok);
    EXPECT_TRUE(after.arrays->layers_consistent(20));
    for (size_t i = 0; i < 20; ++i)
    {
        // The pairs hold pointers to the two lists, so albedo and normal layers go through the
        // same checks without copying the images.
        for (const auto& [old_list, new_list] :
             {std::pair{&before.arrays->albedo_images, &after.arrays->albedo_images},
              std::pair{&before.arrays->normal_images, &after.arrays->normal_images}})
        {
            const Image& layer = (*new_list)[i];
            ASSERT_EQ(layer.format(), Image::Format::ETC2_RGB8);
            // The count leaves out level 0, so a side of 8 gives three further levels.
            ASSERT_EQ(layer.mipmap_count(), 3);  // 8, 4, 2, 1
            // ETC2 is lossy, so the tool has to carry the original blocks over; packing level 0
            // again could change them.
            EXPECT_EQ(layer.level(0).data(), (*old_list)[i].data());
            // 8 × 8 is 4 blocks; 4 × 4, 2 × 2 and 1 × 1 take one block each.
            EXPECT_EQ(layer.data().size(), (4u + 1u + 1u + 1u) * 8u);
        }
    }
    // Level 1 is the bilinear half of the decompressed level 0, compressed.
    const Image& layer = after.arrays->albedo_images[6];
    // Rebuilds the expected level by hand with the same codec and filter; a change of filter in
    // the tool shows up here as different bytes.
    const Image plain = engine::decompress_image(layer.level(0)).image;
    const Image half = engine::compress_etc2_rgb(plain.resized(4, 4, Image::Interpolation::BILINEAR)).image;
    EXPECT_EQ(layer.level(1).data(), half.data());

    // A second run rebuilds from level 0: the same file.
    const std::string once = engine::read_file(built.path).data;
    // The input now already has a chain. It must be replaced, not extended or used as a source, or
    // repeated runs would alter the file.
    EXPECT_EQ(TerrainMipUpgrader::run(built.path).exit_code, 0);
    EXPECT_EQ(engine::read_file(built.path).data, once);
}

TEST(TerrainMipUpgraderTest, UncompressedLayersGetLevelsOfTheirOwnFormat)
{
    // Odd, unequal sides test the rounding: each side is halved, rounded down and kept at 1 or
    // more, so 5 goes to 2 and 1, while 3 goes to 1 and stays there.
    Image raw(5, 3, Image::Format::RGBA8);
    raw.fill({0.2, 0.4, 0.6, 0.8});
    const MipChainResult chain = TerrainMipUpgrader::mip_chain(raw);
    ASSERT_EQ(chain.failure, MipFailure::NONE);
    EXPECT_EQ(chain.image.format(), Image::Format::RGBA8);
    ASSERT_EQ(chain.image.mipmap_count(), 2);  // 5 × 3, 2 × 1, 1 × 1
    EXPECT_EQ(chain.image.level(1).width(), 2);
    EXPECT_EQ(chain.image.level(1).height(), 1);
    // Averaging a single colour gives that colour again, so even the last level must equal the
    // source exactly, alpha included.
    EXPECT_EQ(chain.image.level(2).get_pixel(0, 0), raw.get_pixel(0, 0));
    EXPECT_EQ(chain.image.level(0), raw);
}

TEST(TerrainMipUpgraderTest, FullSizeLayersGetTenLevels)
{
    engine::test::TempDir temp;
    const std::string path = temp.file("terrain_arrays");
    game::TerrainArrays arrays;
    for (int i = 0; i < 20; ++i)
    {
        arrays.albedo_images.emplace_back(1024, 1024, Image::Format::ETC2_RGB8);
        arrays.normal_images.emplace_back(1024, 1024, Image::Format::ETC2_RGB8);
    }
    ASSERT_TRUE(engine::write_file_atomic(path, arrays.serialize()).ok);
    // Stand-ins for the codec (the real one at this size is measured in bench/).
    TerrainMipUpgrader::Codec codec;
    codec.decompress = [](const Image& image) {
        return ImageConvertResult{true, "", Image(image.width(), image.height(), Image::Format::RGB8)};
    };
    codec.compress = [](const Image& image) {
        return ImageConvertResult{true, "", Image(image.width(), image.height(), Image::Format::ETC2_RGB8)};
    };
    const TerrainToolRun run = TerrainMipUpgrader::run(path, codec);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const game::TerrainArraysLoad after = game::TerrainArrays::load_file(path);
    ASSERT_TRUE(after.ok);
    // 1024 is 2 to the 10th, so ten halvings lead down to 1 and level 10 is the smallest.
    EXPECT_EQ(after.arrays->albedo_images[19].mipmap_count(), 10);
    EXPECT_EQ(after.arrays->normal_images[0].level(10).width(), 1);
}

TEST(TerrainMipUpgraderTest, MissingOrUnreadableResourceStopsTheTool)
{
    engine::test::TempDir temp;
    const std::string path = temp.file("terrain_arrays");
    TerrainToolRun run = TerrainMipUpgrader::run(path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "upgrade_terrain_mipmaps: " + path + " fehlt — Abbruch.\n");
    // Now the file exists but holds no readable layers, which must give a different message from a
    // missing file.
    ASSERT_TRUE(engine::write_file_atomic(path, "VTTA kaputt").ok);
    run = TerrainMipUpgrader::run(path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "upgrade_terrain_mipmaps: Resource unlesbar (albedo_images fehlt).\n");
    EXPECT_EQ(run.out, "");
    // The tool must not write over a file it could not read.
    EXPECT_EQ(engine::read_file(path).data, "VTTA kaputt");
}

TEST(TerrainMipUpgraderTest, AFailedLayerLeavesThePreviousFileAsItWas)
{
    struct Case
    {
        const char* name;
        bool fail_decompress;
        std::string line;
    };
    const Case cases[] = {
        {"decompression", true,
         "upgrade_terrain_mipmaps: Dekompression fehlgeschlagen — Layer unverändert zurück.\n"},
        {"compression", false,
         "upgrade_terrain_mipmaps: Mip-Kompression fehlgeschlagen — Layer unverändert zurück.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Built built(4);
        const std::string before = engine::read_file(built.path).data;
        // Declared inside the loop so that the count starts from zero for each case.
        int calls = 0;
        TerrainMipUpgrader::Codec codec;
        // Wraps a codec function so that its third call fails and the others go through to the
        // real one. The function is copied into the wrapper, but the counter is held by reference,
        // so it must outlive the codec.
        auto fail_third = [&calls](auto fn) {
            return [&calls, fn](const Image& image) {
                return ++calls == 3 ? ImageConvertResult{false, "Testfehler", {}} : fn(image);
            };
        };
        // Only one half of the codec is replaced; the other keeps its default, so the error line
        // shows which step failed.
        if (c.fail_decompress)
        {
            codec.decompress = fail_third(engine::decompress_image);
        }
        else
        {
            codec.compress = fail_third(engine::compress_etc2_rgb);
        }
        const TerrainToolRun run = TerrainMipUpgrader::run(built.path, codec);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        // One failed call costs exactly one layer, hence the 1. That is enough to stop the saving
        // of all the others.
        EXPECT_EQ(run.err,
                  c.line + "upgrade_terrain_mipmaps: 1 Layer ohne Mip-Stufen — nichts gespeichert.\n");
        // Compares the complete file, which shows that no partly upgraded result was written.
        EXPECT_EQ(engine::read_file(built.path).data, before);
    }
}

TEST(TerrainMipUpgraderTest, ExecutableReportsAMissingResource)
{
    engine::test::TempDir package;
    // Runs the real program through the shell on an empty package folder and catches both output
    // streams in files there.
    const std::string cmd = std::string(VT_UPGRADE_TERRAIN_MIPMAPS_EXE) + " --package-dir=" + package.path() +
                            " >" + package.file("out.txt") + " 2>" + package.file("err.txt");
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code. WEXITSTATUS has a meaning only once
    // WIFEXITED has confirmed a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(engine::read_file(package.file("err.txt")).data,
              "upgrade_terrain_mipmaps: " + package.path() +
                  "/assets/textures/terrain/terrain_arrays fehlt — Abbruch.\n");
}

}  // namespace
}  // namespace tools
