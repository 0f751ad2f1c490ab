// SPDX-License-Identifier: GPL-3.0-or-later
// Ulmeno's start-up against a bare Qt Widgets window, each a whole process:
//   bench_startup [runs]      (default 40 runs of each, after two warm-up runs)
// Runs probe_ulmeno and probe_bare (beside this program) in turn, and takes
// the median wall time from starting the process to its end, which each probe
// makes the moment its first window is exposed and painted; and the median
// peak resident memory of the process, which is its memory after start-up
// since nothing is freed before the end. The two alternate, so that the load
// other programs put on the machine falls on both alike.
//
// The probes run on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise: there is no display server to connect to, and windows are
// painted into images in the process. That leaves out the display server's
// round trips, which cost both windows about the same.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

struct Run
{
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
};

struct Probe
{
    const char *name;
    std::string path;
    std::vector<Run> runs;
};

double ms(const timeval &time)
{
    return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3;
}

Run runOnce(const std::string &path)
{
    char *argv[] = {const_cast<char *>(path.c_str()), nullptr};
    // Qt's warnings (no XDG_RUNTIME_DIR, no size hints offscreen) would bury the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failed = posix_spawn(&child, path.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed) {
        std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(failed));
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        std::exit(1);
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not show its window (status %d); run it alone to see why\n", path.c_str(),
                     status);
        std::exit(1);
    }
    Run run;
    run.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peakMiB = double(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB
    return run;
}

double median(const std::vector<Run> &runs, double Run::*figure)
{
    std::vector<double> values;
    for (const Run &run : runs)
        values.push_back(run.*figure);
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 40;
    if (runs < 1) {
        std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);

    const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
    Probe ulmeno{"Ulmeno", (here / "probe_ulmeno").string(), {}};
    Probe bare{"bare QMainWindow", (here / "probe_bare").string(), {}};

    // The first runs fill the disk cache and the font cache for both.
    for (int i = 0; i < 2; ++i) {
        runOnce(ulmeno.path);
        runOnce(bare.path);
    }
    for (int i = 0; i < runs; ++i) {
        ulmeno.runs.push_back(runOnce(ulmeno.path));
        bare.runs.push_back(runOnce(bare.path));
    }

    std::printf("platform: %s; %d runs of each\n", std::getenv("QT_QPA_PLATFORM"), runs);
    for (const Probe *probe : {&ulmeno, &bare})
        std::printf("%-17s start-up median %.1f ms wall, %.1f ms CPU; peak memory median %.1f MiB\n", probe->name,
                    median(probe->runs, &Run::wallMs), median(probe->runs, &Run::cpuMs),
                    median(probe->runs, &Run::peakMiB));

    const double wall = median(ulmeno.runs, &Run::wallMs);
    const double bareWall = median(bare.runs, &Run::wallMs);
    const double cpu = median(ulmeno.runs, &Run::cpuMs);
    const double bareCpu = median(bare.runs, &Run::cpuMs);
    const double memory = median(ulmeno.runs, &Run::peakMiB);
    const double bareMemory = median(bare.runs, &Run::peakMiB);
    std::printf("ratio start-up to Start shown / bare QMainWindow shown: %.2f wall, %.2f CPU; goal <= 1.3\n",
                wall / bareWall, cpu / bareCpu);
    std::printf("ratio memory after start-up / bare QMainWindow: %.2f; goal <= 1.2\n", memory / bareMemory);
    std::printf("RESULT startup.time %.1f %.1f ms %.2f ratio<=1.3 "
                "start-up to Start shown, wall time / bare QMainWindow\n",
                wall, bareWall, wall / bareWall);
    std::printf("RESULT startup.cpu %.1f %.1f ms %.2f - start-up CPU time, the same processes\n", cpu, bareCpu,
                cpu / bareCpu);
    std::printf("RESULT startup.memory %.1f %.1f MiB %.2f ratio<=1.2 peak memory after start-up / bare QMainWindow\n",
                memory, bareMemory, memory / bareMemory);
    return 0;
}
