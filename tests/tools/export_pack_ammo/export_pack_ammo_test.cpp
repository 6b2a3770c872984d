// Tests of export_pack_ammo run in-process.
#include "tools/export_pack_ammo/export_pack_ammo.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "engine/io/gltf_document.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tools {
namespace {

// The separator is added only when there are user arguments, so an empty `user` also tests a
// command line without any "--". The environment map is empty, so nothing from the calling shell
// gets in.
std::shared_ptr<engine::EngineContext> context_for(const std::string& package, std::vector<std::string> user)
{
    std::vector<std::string> args{"--package-dir=" + package};
    if (!user.empty())
    {
        args.emplace_back("--");
        args.insert(args.end(), user.begin(), user.end());
    }
    return engine::make_engine_context(std::move(args), engine::MapEnvironment{}, "");
}

TEST(ExportPackAmmoTest, WritesEveryBulletSceneAsGlb)
{
    engine::test::TempDir dir;
    // Neither "a" nor "a/b" exists yet, so the run has to create the nested folders itself.
    const std::string out = dir.path() + "/a/b";
    const ExportPackAmmoRun run = ExportPackAmmo::run(*context_for(engine::test::test_package_dir(), {out}));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.written, 2);
    EXPECT_NE(run.out.find("export bulletPEW.glb\n"), std::string::npos);
    EXPECT_NE(run.out.find("export bulletsniper.glb\n"), std::string::npos);
    for (const char* name : {"bulletPEW.glb", "bulletsniper.glb"})
    {
        // Each file is loaded again as glTF, so a file that exists but does not parse, or parses
        // without a mesh, fails as well.
        const engine::GltfReadResult back = engine::load_gltf_file(out + "/" + name);
        EXPECT_TRUE(back.ok) << name;
        EXPECT_FALSE(back.document.meshes.empty()) << name;
    }
}

TEST(ExportPackAmmoTest, FailuresExitWithOne)
{
    engine::test::TempDir dir;
    // No folder argument.
    EXPECT_EQ(ExportPackAmmo::run(*context_for(engine::test::test_package_dir(), {})).exit_code, 1);
    // A folder below a file cannot be made.
    ASSERT_TRUE(engine::write_file_atomic(dir.path() + "/file", "x").ok);
    // "file" is a regular file, so no folder can be created beneath it and the export has nowhere
    // to write.
    EXPECT_EQ(ExportPackAmmo::run(*context_for(engine::test::test_package_dir(), {dir.path() + "/file/out"}))
                  .exit_code,
              1);
    // A package without bullet scenes: nothing to export is a failure, said in one line.
    struct Empty
    {
        const char* what;
        const char* file;  ///< a file put into the bullet folder (nullptr: no folder at all)
    };
    // The three values of `file` lead to different states on disk: nullptr creates just the
    // package root, "" creates the bullet folder with nothing in it, and a name puts that file
    // into the folder. All three have to end in the same message.
    const Empty cases[] = {{"no folder", nullptr}, {"empty folder", ""}, {"no scene in it", "readme.txt"}};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Empty& c = cases[i];
        SCOPED_TRACE(c.what);
        // The index gives each case its own package root, so a folder created for one case cannot
        // change the next.
        const std::string empty = dir.path() + "/empty" + std::to_string(i);
        const std::string folder = empty + "/" + std::string(ExportPackAmmo::BULLET_DIR);
        std::filesystem::create_directories(c.file == nullptr ? empty : folder);
        if (c.file != nullptr && *c.file != '\0')
        {
            ASSERT_TRUE(engine::write_file_atomic(folder + "/" + c.file, "x").ok);
        }
        // The output folder is valid here, so the failure can come only from the package having
        // nothing to export.
        const ExportPackAmmoRun run = ExportPackAmmo::run(*context_for(empty, {dir.path() + "/out_empty"}));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.written, 0);
        EXPECT_EQ(run.out, "");
        // The whole text is compared, which also proves that no second line is printed.
        EXPECT_EQ(run.err, "export_pack_ammo: keine Szenen in " + folder + " — nichts exportiert\n");
    }
    // A scene that does not read is named, the others are written.
    const std::string package = dir.path() + "/package";
    const std::string bullets = package + "/" + std::string(ExportPackAmmo::BULLET_DIR);
    std::filesystem::create_directories(bullets);
    std::filesystem::copy_file(engine::test::test_package_dir() + "/" +
                                   std::string(ExportPackAmmo::BULLET_DIR) + "/bulletPEW.glb",
                               bullets + "/bulletPEW.glb");
    // The .glb ending makes the file count as a scene, unlike readme.txt above, while its content
    // fails to parse.
    ASSERT_TRUE(engine::write_file_atomic(bullets + "/broken.glb", "not a model").ok);
    const ExportPackAmmoRun run = ExportPackAmmo::run(*context_for(package, {dir.path() + "/out"}));
    // A partial export counts as a failure: one scene is written and reported in `out`, yet the
    // exit code is 1 because broken.glb was not exported. Callers must not read the exit code as
    // "nothing was written".
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.written, 1);
    EXPECT_NE(run.err.find("export fehlgeschlagen: broken.glb"), std::string::npos);
    EXPECT_NE(run.out.find("export bulletPEW.glb"), std::string::npos);
}

}  // namespace
}  // namespace tools
