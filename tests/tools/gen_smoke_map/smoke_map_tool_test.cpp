// Tests for the smoke-map tool: weather names, the written document, report lines and exit codes.
#include "tools/gen_smoke_map/smoke_map_tool.h"

#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/io/file_access.h"
#include "engine/io/json.h"
#include "game/world/vtmap_reader.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn below
// so that the child process inherits the test's environment.
extern char** environ;

namespace tools {
namespace {

using engine::Dictionary;

// The folder option is inserted at the front because `args` may contain a "--". Behind that
// separator it would be a user argument and would no longer set the user data folder.
std::shared_ptr<engine::EngineContext> context_for(const std::string& user_dir, std::vector<std::string> args)
{
    args.insert(args.begin(), "--user-data-dir=" + user_dir);
    return engine::make_engine_context(std::move(args), engine::MapEnvironment{});
}

struct RunCase
{
    const char* name;
    std::vector<std::string> args;  ///< after --user-data-dir=<temp>
    const char* weather;            ///< the name used, when the run succeeds
};

// The name comes from the last --weather= after the separator and ends at a further "=":
// "--weather=regen=stark" gives "regen", and abend followed by regen gives "regen". The same
// option before "--" is ignored, so the default "mittag" stays. An empty name is accepted and
// leads to the file "smoke_testmap_.vtmap".
const RunCase RUN_CASES[] = {
    {"default", {}, "mittag"},
    {"default_with_empty_user_half", {"--"}, "mittag"},
    {"nacht", {"--", "--weather=nacht"}, "nacht"},
    {"later_one_wins", {"--", "--weather=abend", "x", "--weather=regen"}, "regen"},
    {"up_to_a_further_equals", {"--", "--weather=regen=stark"}, "regen"},
    {"not_compared_with_presets", {"--", "--weather=Sturm_2-b"}, "Sturm_2-b"},
    {"empty_name", {"--", "--weather="}, ""},
    {"engine_half_does_not_count", {"--weather=nacht"}, "mittag"},
};

TEST(SmokeMapToolTest, WritesTheMapAndReportsIt)
{
    for (const RunCase& c : RUN_CASES)
    {
        SCOPED_TRACE(c.name);
        engine::test::TempDir dir;
        const SmokeMapRun run = SmokeMapTool::run(*context_for(dir.path(), c.args));
        const std::string path = dir.file(std::string("smoke_testmap_") + c.weather + ".vtmap");
        EXPECT_EQ(run.exit_code, 0);
        // Both lines are compared as a whole because they are the tool's output for scripts: the
        // path of the map first, then the weather name.
        EXPECT_EQ(run.out, "SMOKE_MAP=" + path + "\nSMOKE_WEATHER=" + c.weather + "\n");
        EXPECT_EQ(run.err, "");

        const game::VtmapLoadResult loaded = game::VtmapReader::load_from_file(path);
        ASSERT_TRUE(loaded.ok);
        EXPECT_EQ(loaded.data.get("weather"), engine::Variant(c.weather));
        // The loaded file must equal the document built in memory, so nothing may be lost or
        // change its type on the way through JSON.
        EXPECT_EQ(loaded.data, SmokeMapTool::build_document(c.weather));
    }
}

TEST(SmokeMapToolTest, RefusesNamesThatCouldLeaveTheFolder)
{
    // Each name has at least one character outside A-Z, a-z, 0-9, "_" and "-". Besides path
    // separators and dots this covers a blank, control characters, the tilde and a letter beyond
    // ASCII, whose UTF-8 bytes are all refused.
    const char* const names[] = {"../x", "a/b", "a b", "nächt", "a.b", "a\\b", "a\nb", "~", "a\tb"};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        engine::test::TempDir dir;
        const SmokeMapRun run =
            SmokeMapTool::run(*context_for(dir.path(), {"--", std::string("--weather=") + name}));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        ASSERT_FALSE(run.err.empty());
        // The first line break has to be the last character. For "a\nb" this holds only if the
        // name is escaped before it is printed.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line only";
        EXPECT_TRUE(run.err.starts_with("gen_smoke_map: Ungültiger Wettername \""));
        EXPECT_TRUE(run.err.ends_with("\": erlaubt sind nur A-Z, a-z, 0-9, _ und -\n"));
        // The name is checked before anything is written, so a refused run leaves the folder
        // empty.
        EXPECT_TRUE(engine::list_dir(dir.path()).entries.empty());
    }
    engine::test::TempDir dir;
    // The escaped form in full: the line break inside the name appears as a backslash followed by
    // "n".
    EXPECT_EQ(SmokeMapTool::run(*context_for(dir.path(), {"--", "--weather=a\nb"})).err,
              "gen_smoke_map: Ungültiger Wettername \"a\\nb\": erlaubt sind nur A-Z, a-z, 0-9, _ und -\n");
}

TEST(SmokeMapToolTest, AFailedWriteIsNoSuccess)
{
    engine::test::TempDir dir;
    // The user data folder is a file: it cannot be created.
    const std::string file = dir.file("kein_ordner");
    ASSERT_TRUE(engine::write_file_atomic(file, "x").ok);
    // The map's name is taken by a folder: it cannot be replaced.
    const std::string taken = dir.file("belegt");
    // The folder takes exactly the path that the default weather "mittag" leads to, which is why
    // the runs below pass no weather.
    ASSERT_TRUE(engine::make_dirs(taken + "/smoke_testmap_mittag.vtmap").ok);
    // Three places where the write can fail: the user data folder is a file, its parent is a file,
    // or the folder is fine but the target name is taken.
    for (const std::string& user_dir : {file, file + "/unter", taken})
    {
        SCOPED_TRACE(user_dir);
        const SmokeMapRun run = SmokeMapTool::run(*context_for(user_dir, {}));
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("gen_smoke_map: Karte nicht geschrieben: ")) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
}

TEST(SmokeMapToolTest, ReplacesAnEarlierMap)
{
    engine::test::TempDir dir;
    const std::string path = dir.file("smoke_testmap_nacht.vtmap");
    // The old content is no map at all. The comparison below covers the whole file, so neither a
    // rest of the old text nor a skipped write would pass.
    ASSERT_TRUE(engine::write_file_atomic(path, "alt").ok);
    ASSERT_EQ(SmokeMapTool::run(*context_for(dir.path(), {"--", "--weather=nacht"})).exit_code, 0);
    EXPECT_EQ(engine::read_file(path).data, engine::to_json(SmokeMapTool::build_document("nacht")));
}

TEST(SmokeMapToolTest, DocumentIsTheFlatSmokeMap)
{
    const Dictionary doc = SmokeMapTool::build_document("nacht");
    EXPECT_TRUE(game::VtmapReader::validate(doc).empty());
    // Comparing JSON text instead of values also fixes the order of the keys and the number types:
    // `version` is written as 1, while `rot_y_deg` keeps its fraction as 0.0.
    EXPECT_EQ(engine::to_json(doc.get("info")), R"({"name":"Smoke-Testkarte","author":"E2E","version":1})");
    EXPECT_EQ(engine::to_json(doc.get("objects")),
              R"([{"id":"box_001","pos":[0,0,0],"rot_y_deg":0.0,"scale":1.0}])");
    EXPECT_EQ(engine::to_json(doc.get("spawn_zones")),
              R"({"0":{"points":[{"id":"A1","pos":[-20,0,0]},{"id":"A2","pos":[-22,0,4]},)"
              R"({"id":"A3","pos":[-18,0,-4]},{"id":"A4","pos":[-24,0,0]}]},)"
              R"("1":{"points":[{"id":"B1","pos":[20,0,0]},{"id":"B2","pos":[22,0,4]},)"
              R"({"id":"B3","pos":[18,0,-4]},{"id":"B4","pos":[24,0,0]}]}})");
    EXPECT_EQ(engine::to_json(doc.get("bounds")), R"({"min":[-32,-5,-32],"max":[32,20,32]})");
    EXPECT_EQ(doc.get("format_version"), engine::Variant(1));
    EXPECT_EQ(doc.get("weather"), engine::Variant("nacht"));

    const Dictionary terrain = doc.get("terrain").as_dictionary();
    // The key list is an ordered array, so the order in which the terrain entries are added
    // matters too.
    EXPECT_EQ(terrain.keys(), (engine::Array{"type", "resolution", "size_x_m", "size_z_m", "min_height_m",
                                             "max_height_m", "heightmap_r16_b64"}));
    EXPECT_EQ(terrain.get("resolution"), engine::Variant(17));
    EXPECT_EQ(terrain.get("size_x_m"), engine::Variant(64.0));
    EXPECT_EQ(terrain.get("max_height_m"), engine::Variant(2.0));
    const std::vector<float> heights = game::VtmapReader::decode_heights(terrain);
    // A resolution of 17 means 17 samples along each side, so 17 * 17 = 289 heights, all of them
    // zero for flat ground.
    EXPECT_EQ(heights, std::vector<float>(289, 0.0f));

    const game::VtmapSpawn spawn = game::VtmapReader::first_spawn(doc);
    EXPECT_TRUE(spawn.ok);
    EXPECT_EQ(spawn.id, "A1");
    // The document stores A1 at height 0, but the reader returns 0.1: it lifts the spawn a little
    // above the ground. The stored points stay unlifted.
    EXPECT_EQ(spawn.pos, (engine::Vector3{-20.0, 0.1, 0.0}));
    // Two zones with four points each give 8 spawns.
    EXPECT_EQ(game::VtmapReader::all_spawns(doc).size(), 8u);
}

// The exit code starts at -1 and stays there when the process cannot be started or is ended by a
// signal, so such a run matches neither the expected 0 nor 1.
struct ProcessResult
{
    int exit_code = -1;
    std::string out;
    std::string err;
};

/// Runs the built executable with its output in two files of `dir`.
ProcessResult run_executable(const engine::test::TempDir& dir, const std::vector<std::string>& args)
{
    const std::string out_path = dir.file("stdout.txt");
    const std::string err_path = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are the child's standard output and error output. O_TRUNC matters
    // because several runs share one folder: without it, the rest of a longer earlier output would
    // stay behind a shorter one.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The strings must outlive the call and must not move, since `argv` keeps plain pointers into
    // them. The vector is therefore filled completely before the first pointer is taken. By
    // convention the first entry is the program itself.
    std::vector<std::string> argv_strings{VT_GEN_SMOKE_MAP_EXE};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings)
    {
        argv.push_back(s.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    ProcessResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VT_GEN_SMOKE_MAP_EXE, &actions, nullptr, argv.data(), environ);
    // The actions are needed just for the start, so they are released here, ahead of the early
    // return, and both paths free them.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        return result;
    }
    int status = 0;
    // Only a normal exit carries an exit code. After a signal WEXITSTATUS has no meaning, so the
    // -1 is kept.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    {
        result.exit_code = WEXITSTATUS(status);
    }
    // The files are read after waitpid, when the child has ended and its output is complete.
    result.out = engine::read_file(out_path).data;
    result.err = engine::read_file(err_path).data;
    return result;
}

TEST(SmokeMapToolTest, ExecutablePrintsItsLinesAndExitCodes)
{
    engine::test::TempDir logs;
    engine::test::TempDir data;
    // This folder does not exist yet, so the first run has to create it. The output logs live in a
    // separate folder and cannot mix with the tool's own files.
    const std::string user_dir = data.file("benutzer");

    const ProcessResult ok = run_executable(logs, {"--user-data-dir=" + user_dir, "--", "--weather=nacht"});
    const std::string map_path = user_dir + "/smoke_testmap_nacht.vtmap";
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_EQ(ok.out, "SMOKE_MAP=" + map_path + "\nSMOKE_WEATHER=nacht\n");
    EXPECT_EQ(ok.err, "");
    const game::VtmapLoadResult loaded = game::VtmapReader::load_from_file(map_path);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.data.get("weather"), engine::Variant("nacht"));
    EXPECT_EQ(loaded.data.get("info").as_dictionary().get("name"), engine::Variant("Smoke-Testkarte"));

    const ProcessResult refused =
        run_executable(logs, {"--user-data-dir=" + user_dir, "--", "--weather=../../x"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "gen_smoke_map: Ungültiger Wettername \"../../x\": erlaubt sind nur A-Z, a-z, 0-9, _ und -\n");

    // The map written by the first run now serves as the user data folder. It is a file, so the
    // write fails. This step depends on the first run having succeeded.
    const ProcessResult failed = run_executable(logs, {"--user-data-dir=" + map_path, "--"});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_TRUE(failed.err.starts_with("gen_smoke_map: Karte nicht geschrieben: ")) << failed.err;
}

}  // namespace
}  // namespace tools
