// Tests for file access: atomic writes that never damage the old file, folders, listing and times.
#include "engine/io/file_access.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

/// Names in a folder, so tests can see that no temporary file was left behind.
std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    // The ok flag is not looked at: a folder that cannot be listed gives no names and fails the
    // comparison in the caller. The order is that of list_dir, so callers expect sorted names.
    for (const DirEntry& e : list_dir(dir).entries)
    {
        names.push_back(e.name);
    }
    return names;
}

TEST(FileAccessTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile)
{
    test::TempDir dir;
    const std::string path = dir.file("settings.cfg");
    ASSERT_TRUE(write_file_atomic(path, "first").ok);
    // The length is given because the text holds a zero byte, and a string built from the literal
    // alone would stop after "sec".
    const IoResult second = write_file_atomic(path, std::string("sec\0ond", 7));
    ASSERT_TRUE(second.ok) << second.message;

    const ReadResult read = read_file(path);
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(read.data, std::string("sec\0ond", 7));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.cfg"});

    // Empty content is a valid write and must clear the file, not be skipped.
    ASSERT_TRUE(write_file_atomic(path, "").ok);
    EXPECT_EQ(read_file(path).data, "");
}

TEST(FileAccessTest, FailedWriteKeepsOldContentAndRemovesTemporaryFile)
{
    test::TempDir dir;
    const std::string path = dir.file("keep.cfg");
    ASSERT_TRUE(write_file_atomic(path, "old").ok);

    // Root bypasses permissions but not the file size limit, so this write fails half-way.
    struct rlimit old_limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, so the old value can be set again without special rights. 16
    // bytes are far too few for the 4096 written below.
    small.rlim_cur = 16;
    // Going over the limit raises SIGXFSZ, which would end the test process by default. Once it is
    // ignored, the write returns EFBIG instead, so this has to come before the limit is set.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const IoResult r = write_file_atomic(path, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit and the handler apply to the whole process, so both are put back before the
    // checks, which may print or return early.
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, EFBIG);
    EXPECT_NE(r.message.find(path), std::string::npos) << r.message;
    EXPECT_EQ(read_file(path).data, "old");
    // A temporary file left behind by the failed write would show up as a second name.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keep.cfg"});
}

TEST(FileAccessTest, WriteFailsCleanlyWhenTheTargetCannotBeReplaced)
{
    test::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.file("plain"), "data").ok);
    ASSERT_TRUE(make_dirs(dir.file("folder/inner")).ok);

    struct Case
    {
        const char* name;
        std::string path;
        int error;  ///< the errno callers report in their messages
    };
    // Each path fails for a different reason, and the error code must survive the clean-up that
    // follows a failure. The empty path gives EINVAL, although the system itself would answer
    // ENOENT for it.
    const Case cases[] = {
        {"parent_is_a_file", dir.file("plain/child.cfg"), ENOTDIR},
        {"parent_missing", dir.file("missing/child.cfg"), ENOENT},
        {"target_is_a_folder", dir.file("folder"), EISDIR},
        {"empty_path", "", EINVAL},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const IoResult r = write_file_atomic(c.path, "new");
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(r.error, c.error) << r.message;
    }
    // None of the four failures may leave a trace: the old file and the inner folder stay, and
    // neither folder gains a temporary file.
    EXPECT_EQ(read_file(dir.file("plain")).data, "data");
    EXPECT_TRUE(dir_exists(dir.file("folder/inner")));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(names_in(dir.file("folder")), std::vector<std::string>{"inner"});
}

TEST(FileAccessTest, ReadRejectsMissingFilesAndFolders)
{
    test::TempDir dir;
    for (const std::string& path : {dir.file("nope"), dir.path()})
    {
        SCOPED_TRACE(path);
        const ReadResult r = read_file(path);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.message.find(path), std::string::npos) << r.message;
        // A failed read hands out no partial data, and its message names the path.
        EXPECT_TRUE(r.data.empty());
    }
}

TEST(FileAccessTest, FoldersAreCreatedRecursivelyAndListedSorted)
{
    test::TempDir dir;
    ASSERT_TRUE(make_dirs(dir.file("a/b/c")).ok);
    EXPECT_TRUE(make_dirs(dir.file("a/b/c")).ok);  // already there
    ASSERT_TRUE(write_file_atomic(dir.file("a/zeta.txt"), "z").ok);
    ASSERT_TRUE(write_file_atomic(dir.file("a/Alpha.txt"), "A").ok);
    ASSERT_TRUE(write_file_atomic(dir.file("a/10.txt"), "1").ok);
    // An existing file is not accepted as a folder, neither as the target nor on the way to it.
    EXPECT_FALSE(make_dirs(dir.file("a/zeta.txt")).ok);
    EXPECT_FALSE(make_dirs(dir.file("a/zeta.txt/sub")).ok);

    const ListResult list = list_dir(dir.file("a"));
    ASSERT_TRUE(list.ok) << list.message;
    ASSERT_EQ(list.entries.size(), 4u);
    // Names are sorted by byte value, so digits come before capitals and capitals before small
    // letters. Folders are not grouped: b stands between the files at index 2.
    const char* expected_names[] = {"10.txt", "Alpha.txt", "b", "zeta.txt"};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(list.entries[i].name, expected_names[i]);
        EXPECT_EQ(list.entries[i].is_dir, i == 2);
    }
    EXPECT_FALSE(list_dir(dir.file("a/zeta.txt")).ok);
    EXPECT_FALSE(list_dir(dir.file("missing")).ok);

    EXPECT_TRUE(file_exists(dir.file("a/zeta.txt")));
    // The two checks exclude each other: a folder is not a file that exists, and a file is not a
    // folder that exists.
    EXPECT_FALSE(file_exists(dir.file("a/b")));
    EXPECT_TRUE(dir_exists(dir.file("a/b")));
    EXPECT_FALSE(dir_exists(dir.file("a/zeta.txt")));
}

TEST(FileAccessTest, RemoveAndRenameReportWhatHappened)
{
    test::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.file("one"), "1").ok);
    ASSERT_TRUE(write_file_atomic(dir.file("two"), "2").ok);

    ASSERT_TRUE(rename_path(dir.file("one"), dir.file("two")).ok);  // replaces
    EXPECT_FALSE(file_exists(dir.file("one")));
    EXPECT_EQ(read_file(dir.file("two")).data, "1");
    // The source was moved away above, so there is nothing left to rename.
    EXPECT_FALSE(rename_path(dir.file("one"), dir.file("three")).ok);

    EXPECT_TRUE(remove_file(dir.file("two")).ok);
    EXPECT_FALSE(file_exists(dir.file("two")));
    // Removing a file that is already gone is reported as a failure and not passed over.
    EXPECT_FALSE(remove_file(dir.file("two")).ok);
    ASSERT_TRUE(make_dirs(dir.file("full/sub")).ok);
    EXPECT_FALSE(remove_file(dir.file("full")).ok);  // not empty
    EXPECT_TRUE(dir_exists(dir.file("full/sub")));
}

TEST(FileAccessTest, ModificationTimeIsInUnixSeconds)
{
    test::TempDir dir;
    const std::string path = dir.file("stamp");
    ASSERT_TRUE(write_file_atomic(path, "x").ok);
    const std::chrono::sys_seconds when{std::chrono::seconds{1700000000}};
    std::error_code ec;
    // The file clock may count from another epoch than Unix time, so the moment is converted
    // first. file_mtime must undo that and give back the same number of seconds.
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(file_mtime(path), 1700000000);
    // A missing file gives no value, so it cannot be confused with a file stamped at time zero.
    EXPECT_EQ(file_mtime(dir.file("missing")), std::nullopt);
}

TEST(FileAccessTest, ReadRefusesFifosAndFoldersWithoutBlocking)
{
    test::TempDir dir;
    const std::string fifo = dir.file("override.cfg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Before the fix this open blocked for ever, waiting for a writer.
    for (const std::string& path : {fifo, dir.path()})
    {
        SCOPED_TRACE(path);
        const ReadResult read = read_file(path);
        EXPECT_FALSE(read.ok);
        // The flag lets callers tell a wrong kind of entry from a missing or unreadable file
        // without searching the message.
        EXPECT_TRUE(read.not_regular);
        EXPECT_NE(read.message.find("keine gewöhnliche Datei"), std::string::npos) << read.message;
    }
}

TEST(FileAccessTest, ReadRefusesFilesOverTheCallersLimitBySize)
{
    test::TempDir dir;
    const std::string small = dir.file("small");
    ASSERT_TRUE(write_file_atomic(small, "12345").ok);
    // Sparse: three gigabytes claimed, nothing written.
    const std::string huge = dir.file("huge");
    ASSERT_TRUE(write_file_atomic(huge, "").ok);
    // The operand is widened before the shift, because 3 << 30 does not fit into a 32-bit int.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{3} << 30), 0);
    struct Case
    {
        const std::string& path;
        uint64_t limit;
        bool ok;
    };
    // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4. The huge file
    // claims 3 GiB against a limit of 64 MiB, so it has to be refused by its size and not after
    // reading it.
    const Case cases[] = {{small, 5, true}, {small, 4, false}, {huge, uint64_t{64} << 20, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        const ReadResult read = read_file(c.path, c.limit);
        EXPECT_EQ(read.ok, c.ok);
        EXPECT_EQ(read.too_large, !c.ok);
        // A refused file gives no data at all, not the part that would fit.
        EXPECT_EQ(read.data, c.ok ? "12345" : "");
        if (!c.ok)
        {
            EXPECT_NE(read.message.find("zu groß"), std::string::npos) << read.message;
        }
    }
}

TEST(FileAccessTest, AtomicWriteGetsPastStaleTemporariesAndRemovesThem)
{
    test::TempDir dir;
    const std::string path = dir.file("settings.cfg");
    // Leftovers of a crashed run that had this process's pid (every counter value it could pick first), and
    // of a process that no longer runs; a temp of another target stays.
    const std::string own = ".settings.cfg.tmp-" + std::to_string(::getpid()) + "-";
    for (int n = 0; n < 200; ++n)
    {
        ASSERT_TRUE(write_file_atomic(dir.file("seed"), "x").ok);
        std::filesystem::rename(dir.file("seed"), dir.file(own + std::to_string(n)));
    }
    // This process id is above what Linux hands out, so its owner cannot be running. The file for
    // other.cfg has the same id, and only the target name tells the two apart.
    ASSERT_TRUE(write_file_atomic(dir.file(".settings.cfg.tmp-999999999-3"), "old").ok);
    ASSERT_TRUE(write_file_atomic(dir.file(".other.cfg.tmp-999999999-3"), "old").ok);

    const IoResult written = write_file_atomic(path, "new");
    ASSERT_TRUE(written.ok) << written.message;
    EXPECT_EQ(read_file(path).data, "new");
    // The 200 files with the own process id and the one from the dead process are gone. The
    // temporary file of the other target stays, because a write cleans up for its own target only.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".other.cfg.tmp-999999999-3", "settings.cfg"}));
}

}  // namespace
}  // namespace engine
