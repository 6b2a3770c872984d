// Running the generator's jobs and writing their files.
#include "tools/gen_world_library/package_writer.h"

#include "engine/io/file_access.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace tools {

// Turns queued jobs into files on disk with a small pool of threads. add keeps _paths and _jobs in
// step, so one index stands for the same file in both, and run uses that index for its own arrays
// of results, errors and timings too. Threads draw indices from a shared atomic counter and write
// only to the slots of their own index, so no lock is needed. The report is put together after the
// join, in the order of adding.
PackageWriter::PackageWriter(std::string package_dir) : _dir(std::move(package_dir)) {}

void PackageWriter::add(std::string rel, Job job)
{
    _paths.push_back(std::move(rel));
    _jobs.push_back(std::move(job));
}

void PackageWriter::add_bytes(std::string rel, std::string bytes)
{
    // The job returns a copy of the captured bytes, so it can be called again, for example through
    // find before run.
    add(std::move(rel), [b = std::move(bytes)]() { return GeneratedFile{b, {}}; });
}

const PackageWriter::Job* PackageWriter::find(const std::string& rel) const
{
    for (size_t i = 0; i < _paths.size(); ++i)
    {
        if (_paths[i] == rel)
        {
            // Points into _jobs, so a later add may leave it dangling.
            return &_jobs[i];
        }
    }
    return nullptr;
}

PackageWriter::Report PackageWriter::run(int threads)
{
    Report report;
    const size_t n = _jobs.size();
    std::vector<GeneratedFile> made(n);
    std::vector<std::string> write_errors(n);
    std::vector<int> changed(n, 0);
    std::vector<char> duplicate(n, 0);
    std::set<std::string> seen;
    for (size_t i = 0; i < n; ++i)
    {
        // Decided before the threads start, so the first file added under a path is the one made,
        // whatever the timing; later ones become errors.
        duplicate[i] = seen.insert(_paths[i]).second ? 0 : 1;
    }
    report.seconds.assign(n, 0.0);
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (size_t i = next++; i < n; i = next++)
        {
            if (duplicate[i] != 0)
            {
                made[i].error = "doppelt erzeugt";
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            try
            {
                made[i] = _jobs[i]();
            }
            catch (const std::exception& e)
            {
                made[i] = {{}, std::string("Ausnahme: ") + e.what()};
            }
            // Times the job alone, without comparing or writing the file; a duplicate keeps 0.
            report.seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (made[i].error.empty() && made[i].bytes.empty())
            {
                made[i].error = "leere Datei";
            }
            if (!made[i].error.empty())
            {
                continue;
            }
            const std::string path = _dir + "/" + _paths[i];
            const engine::ReadResult old = engine::read_file(path);
            if (old.ok && old.data == made[i].bytes)
            {
                made[i].bytes.clear();
                continue;
            }
            const std::string folder = path.substr(0, path.rfind('/'));
            const engine::IoResult dir = engine::make_dirs(folder);
            const engine::IoResult written = dir.ok ? engine::write_file_atomic(path, made[i].bytes) : dir;
            if (!written.ok)
            {
                write_errors[i] = "Schreiben fehlgeschlagen: " + written.message;
            }
            else
            {
                changed[i] = 1;
            }
            // made lives until run ends, so without this the written files would pile up in
            // memory.
            made[i].bytes.clear();
            made[i].bytes.shrink_to_fit();
        }
    };
    std::vector<std::thread> pool;
    const int count = std::clamp(threads, 1, 64);
    // Starts at 1 because the calling thread works too: threads = 4 gives three pool threads, and
    // 0 gives none.
    for (int t = 1; t < count; ++t)
    {
        pool.emplace_back(worker);
    }
    worker();
    for (std::thread& t : pool)
    {
        t.join();
    }
    for (size_t i = 0; i < n; ++i)
    {
        if (!made[i].error.empty())
        {
            report.errors.push_back(_paths[i] + ": " + made[i].error);
        }
        else if (!write_errors[i].empty())
        {
            report.errors.push_back(_paths[i] + ": " + write_errors[i]);
        }
        else if (changed[i] != 0)
        {
            ++report.written;
        }
        else
        {
            ++report.unchanged;
        }
    }
    return report;
}

}  // namespace tools
