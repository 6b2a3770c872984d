// The writer of generated files: atomic writes, no rewrite of unchanged files, errors for failed jobs, and
// the stamp that marks a complete package.
#include "tools/gen_world_library/package_writer.h"

#include "engine/io/file_access.h"
#include "tests/support/temp_dir.h"
#include "tools/gen_world_library/package_tool.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tools {
namespace {

// The marker for a missing file differs from all contents expected here, so a missing file shows
// up clearly in a failed comparison.
std::string read(const std::string& path)
{
    const engine::ReadResult r = engine::read_file(path);
    return r.ok ? r.data : std::string("<fehlt>");
}

TEST(PackageWriterTest, WritesFilesInFoldersAndLeavesUnchangedOnesAlone)
{
    const engine::test::TempDir dir;
    // Each pass creates a new writer, so the second one can recognise unchanged files only by what
    // is on disk: first 2 written and 0 unchanged, then the reverse.
    for (int run = 0; run < 2; ++run)
    {
        PackageWriter writer(dir.path());
        writer.add_bytes("a/b/one.txt", "eins");
        writer.add("two.txt", [] { return GeneratedFile{"zwei", {}}; });
        const PackageWriter::Report report = writer.run(3);
        EXPECT_TRUE(report.errors.empty());
        EXPECT_EQ(report.written, run == 0 ? 2 : 0);
        EXPECT_EQ(report.unchanged, run == 0 ? 0 : 2);
    }
    EXPECT_EQ(read(dir.file("a/b/one.txt")), "eins");
    EXPECT_EQ(read(dir.file("two.txt")), "zwei");
}

TEST(PackageWriterTest, FailedJobsAreErrorsAndWriteNothing)
{
    const engine::test::TempDir dir;
    ASSERT_TRUE(engine::write_file_atomic(dir.file("keep.txt"), "alt").ok);
    PackageWriter writer(dir.path());
    // Four ways to fail are mixed with good jobs: a job that reports an error, one that returns
    // neither bytes nor an error, one that throws, and a path added twice. An exception must not
    // leave `run`, or the remaining files would be lost.
    writer.add("keep.txt", [] { return GeneratedFile{{}, "Kodierung fehlgeschlagen"}; });
    writer.add("empty.txt", [] { return GeneratedFile{}; });
    writer.add("throws.txt", []() -> GeneratedFile { throw std::runtime_error("kaputt"); });
    writer.add_bytes("twice.txt", "1");
    writer.add_bytes("twice.txt", "2");
    writer.add_bytes("good.txt", "gut");
    const PackageWriter::Report report = writer.run(2);
    // Six jobs give four errors, and the indices below expect them in the order in which the jobs
    // were added.
    ASSERT_EQ(report.errors.size(), 4u);
    EXPECT_NE(report.errors[0].find("keep.txt: Kodierung fehlgeschlagen"), std::string::npos);
    EXPECT_NE(report.errors[1].find("leere Datei"), std::string::npos);
    EXPECT_NE(report.errors[2].find("kaputt"), std::string::npos);
    EXPECT_NE(report.errors[3].find("twice.txt: doppelt"), std::string::npos);
    EXPECT_EQ(read(dir.file("keep.txt")), "alt");  // the old file stays whole
    EXPECT_FALSE(engine::file_exists(dir.file("empty.txt")));
    EXPECT_FALSE(engine::file_exists(dir.file("throws.txt")));
    // Of two jobs for one path the first is kept and written. The second is only reported.
    EXPECT_EQ(read(dir.file("twice.txt")), "1");
    // Failures of other jobs do not stop this one, so a report with errors can still come with
    // written files.
    EXPECT_EQ(read(dir.file("good.txt")), "gut");
}

TEST(PackageWriterTest, AFailedWriteIsAnError)
{
    const engine::test::TempDir dir;
    // A regular file takes the place of the folder that the job needs, so the job itself succeeds
    // and only the write fails.
    ASSERT_TRUE(engine::write_file_atomic(dir.file("blocker"), "a file where a folder should be").ok);
    PackageWriter writer(dir.path());
    writer.add_bytes("blocker/inside.txt", "x");
    const PackageWriter::Report report = writer.run(1);
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_NE(report.errors[0].find("blocker/inside.txt"), std::string::npos);
}

TEST(PackageWriterTest, AFailedPackageRunRemovesTheStamp)
{
    // Weapon data that cannot be read: nothing is written and the stamp of an earlier good run goes, so
    // the build runs the generator again and nothing checks out as complete.
    const engine::test::TempDir dir;
    // The stamp has to exist beforehand, otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(engine::write_file_atomic(dir.file(PACKAGE_STAMP), "alt\n").ok);
    // The weapon data folder is a path in the fresh temp folder that was never created.
    const PackageRun run = write_package(dir.path(), dir.file("keine_waffendaten"), 4);
    ASSERT_FALSE(run.errors.empty());
    EXPECT_NE(run.errors[0].find("Waffendaten fehlen"), std::string::npos);
    EXPECT_FALSE(engine::file_exists(dir.file(PACKAGE_STAMP)));
    // A file that does not come from the weapon data is missing too: the run stops before writing
    // anything, instead of leaving half a package.
    EXPECT_FALSE(engine::file_exists(dir.file("library/objects.json")));
}

}  // namespace
}  // namespace tools
