// PackageWriter: collects the generator's files as jobs, makes them on a few threads and writes each one
// atomically below the package folder. A file whose bytes are already on disk is left untouched, so a
// second run changes nothing. Jobs are pure functions of the tool's input, so the output does not depend on
// the thread count or the order in which jobs finish.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tools {

/// What one job made: the file's bytes, or an error text (German) when it could not be made or failed its
/// own check.
struct GeneratedFile
{
    std::string bytes;
    std::string error;
};

class PackageWriter
{
public:
    using Job = std::function<GeneratedFile()>;

    explicit PackageWriter(std::string package_dir);

    /// Adds a file at the package path `rel` (forward slashes, no leading slash). Adding a path twice is an
    /// error reported by run().
    void add(std::string rel, Job job);
    /// Adds a file whose bytes are already known.
    void add_bytes(std::string rel, std::string bytes);

    struct Report
    {
        int written = 0;    ///< files whose content changed (or that were new)
        int unchanged = 0;  ///< files already on disk with the same bytes
        std::vector<std::string> errors;
        std::vector<double> seconds;  ///< time each job took, in the order the files were added
    };

    /// Runs every job on up to `threads` threads (at least 1) and writes the results in the order they were
    /// added. An empty file, a job error or a failed write is an error; the other files are still written.
    [[nodiscard]] Report run(int threads);

    [[nodiscard]] const std::vector<std::string>& paths() const { return _paths; }
    /// The job of the file at `rel`, null when there is none (tests run single files with it).
    [[nodiscard]] const Job* find(const std::string& rel) const;

private:
    std::string _dir;
    std::vector<std::string> _paths;
    std::vector<Job> _jobs;
};

}  // namespace tools
