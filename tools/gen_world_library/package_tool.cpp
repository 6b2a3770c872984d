// Collecting the generator's families and writing the stamp.
#include "tools/gen_world_library/package_tool.h"

#include "engine/io/file_access.h"
#include "tools/gen_world_library/body_gen.h"
#include "tools/gen_world_library/explosive_gen.h"
#include "tools/gen_world_library/sound_gen.h"
#include "tools/gen_world_library/texture_gen.h"
#include "tools/gen_world_library/weapon_gen.h"
#include "tools/gen_world_library/world_library_tool.h"
#include <algorithm>
#include <functional>

namespace tools {

// Queues the generator families in one PackageWriter, runs the jobs and marks success with the
// stamp. Control passes through two phases: add_package only collects jobs and input errors, and
// write_package runs the jobs only if no error came up. The old stamp is taken away before
// collecting and a new one is written after the last job, so a run that breaks off in between does
// not pass for a complete one.
void add_package(PackageWriter& writer, const std::string& weapons_dir, std::vector<std::string>& errors)
{
    // Without the catalogue no job is queued at all, and the error makes write_package return
    // before its run.
    if (!engine::file_exists(weapons_dir + "/attach/catalog.json"))
    {
        errors.push_back("Waffendaten fehlen: " + weapons_dir + "/attach/catalog.json");
        return;
    }
    add_world_library(writer);
    add_textures(writer);
    add_weapons(writer, weapons_dir, errors);
    add_sounds(writer, weapons_dir, errors);
    add_explosives(writer);
    add_bodies(writer);
}

PackageRun write_package(const std::string& package_dir, const std::string& weapons_dir, int threads)
{
    PackageRun run;
    const std::string stamp = package_dir + "/" + PACKAGE_STAMP;
    if (engine::file_exists(stamp))
    {
        (void)engine::remove_file(stamp);
    }
    PackageWriter writer(package_dir);
    add_package(writer, weapons_dir, run.errors);
    run.files = static_cast<int>(writer.paths().size());
    if (!run.errors.empty())
    {
        return run;  // unreadable input: nothing is written
    }
    PackageWriter::Report report = writer.run(threads);
    run.written = report.written;
    run.unchanged = report.unchanged;
    run.errors.insert(run.errors.end(), report.errors.begin(), report.errors.end());
    for (size_t i = 0; i < report.seconds.size(); ++i)
    {
        // Seconds come first in the pair so that the sort goes by time.
        run.slowest.emplace_back(report.seconds[i], writer.paths()[i]);
    }
    std::sort(run.slowest.begin(), run.slowest.end(), std::greater<>());
    // The min matters with fewer than ten files: a plain resize to 10 would pad the list with
    // empty entries.
    run.slowest.resize(std::min<size_t>(run.slowest.size(), 10));
    if (!run.errors.empty())
    {
        return run;
    }
    std::string list;
    for (const std::string& path : writer.paths())
    {
        list += path;
        list += '\n';
    }
    const engine::IoResult written = engine::write_file_atomic(stamp, list);
    if (!written.ok)
    {
        run.errors.push_back(std::string(PACKAGE_STAMP) + ": " + written.message);
    }
    return run;
}

}  // namespace tools
