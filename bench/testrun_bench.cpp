// Test run of the example map, as the map editor starts it: wall time from process start to the loaded line,
// headless (the executable built beside this benchmark, a fresh user folder per run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* LOADED_PREFIX = "[TestRun] Karte geladen: ";

/// Starts the client on the example map in smoke mode, reads its standard output until the loaded line and
/// returns the seconds that took; then lets the run end. Negative when the line never came.
double seconds_to_loaded_line(const std::string& user_dir)
{
    int fds[2];
    if (pipe(fds) != 0)
    {
        return -1.0;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const std::string user_arg = "--user-data-dir=" + user_dir;
        execl(VT_BENCH_EXECUTABLE, VT_BENCH_EXECUTABLE, "--headless", user_arg.c_str(), "--", "--testmap",
              "maps/beispielkarte.vtmap", "--testmap-smoke", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    double seconds = -1.0;
    std::FILE* out = fdopen(fds[0], "r");
    char line[4096];
    while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr)
    {
        if (seconds < 0.0 && std::string(line).rfind(LOADED_PREFIX, 0) == 0)
        {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    if (out != nullptr)
    {
        std::fclose(out);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

void BM_TestRunToLoadedLine(benchmark::State& state)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vt_testrun_bench_" + std::to_string(getpid()));
    for (auto _ : state)
    {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        const double s = seconds_to_loaded_line(dir.string());
        if (s < 0.0)
        {
            state.SkipWithError("no loaded line");
            break;
        }
        state.SetIterationTime(s);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TestRunToLoadedLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
