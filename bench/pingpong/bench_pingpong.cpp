// What the running ball costs and how regularly its ticks come:
//   bench_pingpong            (QT_QPA_PLATFORM=offscreen when there is no display)
//   bench/pingpong/xvfb.sh    the same on a private X server
// Prints the process's CPU use with the ball running against the same window
// standing still and against a bare Qt timer waking as often, the ticks a second, and the longest gap between two ticks;
// then what one tick costs against repainting the ball alone. CPU figures are
// the lowest of a few runs, as others' work on the machine only adds to them;
// the longest gap is the longest of all runs.
#include "frmpilka.h"
#include "windowsystem.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono;
using ulmeno::frmPilka;

namespace {

struct Figures
{
    double cpuPercent = 0;
    double ticksPerSecond = 0;
    double longestGapMs = 0;
    int gapsOver50Ms = 0;
};

Figures stopped;
Figures running;
Figures empty;
double tickNs = 0;
double repaintNs = 0;
constexpr int Runs = 3;

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

nanoseconds processCpu()
{
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return seconds(spent.tv_sec) + nanoseconds(spent.tv_nsec);
}

void runEventLoop(milliseconds period)
{
    QEventLoop loop;
    QTimer::singleShot(period, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Shows the window, optionally starts the ball, and watches it for `period`.
Figures watch(bool start, milliseconds period)
{
    frmPilka pilka;
    pilka.showModal();
    runEventLoop(500ms); // let the window settle before measuring
    std::vector<steady_clock::time_point> ticks;
    ticks.reserve(1024);
    QObject::connect(pilka.tmrTimer, &ulmeno::Timer::timer, [&ticks] { ticks.push_back(steady_clock::now()); });
    if (start)
        pilka.cmdStart->click();

    const auto wallStart = steady_clock::now();
    const nanoseconds cpuStart = processCpu();
    runEventLoop(period);
    const nanoseconds cpu = processCpu() - cpuStart;
    const duration<double> wall = steady_clock::now() - wallStart;

    Figures figures;
    figures.cpuPercent = 100.0 * duration<double>(cpu).count() / wall.count();
    figures.ticksPerSecond = ticks.size() / wall.count();
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double gap = duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
        figures.longestGapMs = std::max(figures.longestGapMs, gap);
        figures.gapsOver50Ms += gap > 50;
    }
    pilka.unload();
    return figures;
}

void report(benchmark::State &state, const Figures &figures, duration<double> wall)
{
    state.SetIterationTime(wall.count());
    state.counters["cpu_%"] = figures.cpuPercent;
    state.counters["ticks/s"] = figures.ticksPerSecond;
    state.counters["longest_gap_ms"] = figures.longestGapMs;
}

// Baseline: the same window, shown and standing still.
void BM_WindowStopped(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = steady_clock::now();
        stopped = watch(false, 3s);
        report(state, stopped, steady_clock::now() - start);
    }
}
BENCHMARK(BM_WindowStopped)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_BallRunning(benchmark::State &state)
{
    std::vector<Figures> runs;
    for (auto _ : state) {
        const auto start = steady_clock::now();
        runs.push_back(watch(true, 5s));
        report(state, runs.back(), steady_clock::now() - start);
    }
    running = *std::min_element(runs.begin(), runs.end(),
                                [](const Figures &a, const Figures &b) { return a.cpuPercent < b.cpuPercent; });
    running.gapsOver50Ms = 0;
    for (const Figures &run : runs) {
        running.longestGapMs = std::max(running.longestGapMs, run.longestGapMs);
        running.gapsOver50Ms += run.gapsOver50Ms;
    }
}
BENCHMARK(BM_BallRunning)->Iterations(Runs)->UseManualTime()->Unit(benchmark::kSecond);

// Baseline: the bare cost of waking up as often, a plain Qt timer with nothing to do.
void BM_EmptyWakeups(benchmark::State &state)
{
    for (auto _ : state) {
        QTimer wakeUp;
        wakeUp.setTimerType(Qt::PreciseTimer);
        int wakes = 0;
        QObject::connect(&wakeUp, &QTimer::timeout, [&wakes] { ++wakes; });
        wakeUp.start(16);
        const auto start = steady_clock::now();
        const nanoseconds cpuStart = processCpu();
        runEventLoop(5s);
        const duration<double> wall = steady_clock::now() - start;
        Figures run;
        run.cpuPercent = 100.0 * duration<double>(processCpu() - cpuStart).count() / wall.count();
        run.ticksPerSecond = wakes / wall.count();
        if (empty.ticksPerSecond == 0 || run.cpuPercent < empty.cpuPercent)
            empty = run;
        report(state, run, wall);
    }
}
BENCHMARK(BM_EmptyWakeups)->Iterations(Runs)->UseManualTime()->Unit(benchmark::kSecond);

// Baseline: repainting the ball where it stands.
void BM_RepaintBall(benchmark::State &state)
{
    frmPilka pilka;
    pilka.showModal();
    runEventLoop(200ms);
    const auto start = steady_clock::now();
    for (auto _ : state) {
        pilka.shpPilka->update();
        QApplication::processEvents();
    }
    repaintNs = duration<double, std::nano>(steady_clock::now() - start).count() / double(state.iterations());
    pilka.unload();
}
BENCHMARK(BM_RepaintBall);

// One tick of the handler and the repaint it asks for, shown as the
// runtime's timer shows it.
void BM_OneTick(benchmark::State &state)
{
    frmPilka pilka;
    pilka.showModal();
    runEventLoop(200ms);
    const auto start = steady_clock::now();
    for (auto _ : state) {
        {
            ulmeno::FiguresShownTogether together;
            emit pilka.tmrTimer->timer();
        }
        QApplication::processEvents();
    }
    tickNs = duration<double, std::nano>(steady_clock::now() - start).count() / double(state.iterations());
    pilka.unload();
}
BENCHMARK(BM_OneTick);

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ulmeno::prepareWindowSystem(); // as the program does
    QApplication app(argc, argv);
    const std::string loadBefore = loadAverage();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // On an X server the figures get ids and words of their own, beside the offscreen ones.
    const bool x11 = QGuiApplication::platformName() == u"xcb";
    const char *id = x11 ? ".x11" : "";
    const char *where = x11 ? " (X server)" : "";
    std::printf("\nplatform: %s; load average before: %s, after: %s\n", qPrintable(QGuiApplication::platformName()),
                loadBefore.c_str(), loadAverage().c_str());
    if (running.ticksPerSecond > 0) {
        std::printf("CPU with the ball running (lowest of %d runs): %.2f%% of one core (goal under 2%%: %s); "
                    "window standing still: %.2f%%; ratio running/still: %.1f\n",
                    Runs, running.cpuPercent, verdict(running.cpuPercent < 2), stopped.cpuPercent,
                    stopped.cpuPercent > 0 ? running.cpuPercent / stopped.cpuPercent : 0.0);
        std::printf("CPU of a bare Qt timer waking %.1f times a second: %.2f%%; ratio ball/bare wake-ups: %.2f\n",
                    empty.ticksPerSecond, empty.cpuPercent,
                    empty.cpuPercent > 0 ? running.cpuPercent / empty.cpuPercent : 0.0);
        std::printf("ticks: %.1f a second (goal 64 +- 4: %s)\n", running.ticksPerSecond,
                    verdict(running.ticksPerSecond >= 60 && running.ticksPerSecond <= 68));
        std::printf("longest gap between two ticks: %.1f ms, %d over 50 ms (goal none over 50 ms: %s)\n",
                    running.longestGapMs, running.gapsOver50Ms, verdict(running.longestGapMs <= 50));
        // One line a figure for tools/bench.sh: id, value, baseline, unit, ratio, target, what.
        std::printf("RESULT pingpong.cpu%s %.2f %.2f %% %.2f value<2 "
                    "CPU with the ball running / bare Qt timer as often%s\n",
                    id, running.cpuPercent, empty.cpuPercent,
                    empty.cpuPercent > 0 ? running.cpuPercent / empty.cpuPercent : 0.0, where);
        std::printf("RESULT pingpong.cpu.still%s %.2f %.2f %% %.2f - CPU with the ball running / window standing still%s\n",
                    id, running.cpuPercent, stopped.cpuPercent,
                    stopped.cpuPercent > 0 ? running.cpuPercent / stopped.cpuPercent : 0.0, where);
        std::printf("RESULT pingpong.ticks%s %.1f %.1f /s %.2f value=60..68 ticks a second / bare Qt timer wake-ups%s\n",
                    id, running.ticksPerSecond, empty.ticksPerSecond,
                    empty.ticksPerSecond > 0 ? running.ticksPerSecond / empty.ticksPerSecond : 0.0, where);
        std::printf("RESULT pingpong.gap%s %.1f - ms - value<=50 longest gap between two ticks%s\n", id,
                    running.longestGapMs, where);
    }
    if (tickNs > 0 && repaintNs > 0)
        std::printf("one tick with its repaint: %.1f us; repainting the ball alone: %.1f us; ratio tick/repaint: %.2f; "
                    "share of a 15.625 ms tick: %.3f%%\n",
                    tickNs / 1000, repaintNs / 1000, tickNs / repaintNs, 100 * tickNs / 15'625'000);
    if (tickNs > 0 && repaintNs > 0)
        std::printf("RESULT pingpong.tick%s %.1f %.1f us %.2f - one tick with its repaint / repainting the ball alone%s\n",
                    id, tickNs / 1000, repaintNs / 1000, tickNs / repaintNs, where);
    return 0;
}
