// What the running ball costs and how regularly its ticks come:
//   bench_pingpong            (QT_QPA_PLATFORM=offscreen when there is no display)
// Prints the process's CPU use with the ball running against the same window
// standing still and against a bare Qt timer waking as often, the ticks a second, and the longest gap between two ticks;
// then what one tick costs against repainting the ball alone.
#include "frmpilka.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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
    for (auto _ : state) {
        const auto start = steady_clock::now();
        running = watch(true, 5s);
        report(state, running, steady_clock::now() - start);
    }
}
BENCHMARK(BM_BallRunning)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
        empty.cpuPercent = 100.0 * duration<double>(processCpu() - cpuStart).count() / wall.count();
        empty.ticksPerSecond = wakes / wall.count();
        report(state, empty, wall);
    }
}
BENCHMARK(BM_EmptyWakeups)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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

// One tick of the handler and the repaint it asks for.
void BM_OneTick(benchmark::State &state)
{
    frmPilka pilka;
    pilka.showModal();
    runEventLoop(200ms);
    const auto start = steady_clock::now();
    for (auto _ : state) {
        emit pilka.tmrTimer->timer();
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
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nplatform: %s\n", qPrintable(QGuiApplication::platformName()));
    if (running.ticksPerSecond > 0) {
        std::printf("CPU with the ball running: %.2f%% of one core (goal under 2%%: %s); "
                    "window standing still: %.2f%%; ratio running/still: %.1f\n",
                    running.cpuPercent, verdict(running.cpuPercent < 2), stopped.cpuPercent,
                    stopped.cpuPercent > 0 ? running.cpuPercent / stopped.cpuPercent : 0.0);
        std::printf("CPU of a bare Qt timer waking %.1f times a second: %.2f%%; ratio ball/bare wake-ups: %.2f\n",
                    empty.ticksPerSecond, empty.cpuPercent,
                    empty.cpuPercent > 0 ? running.cpuPercent / empty.cpuPercent : 0.0);
        std::printf("ticks: %.1f a second (goal 64 +- 4: %s)\n", running.ticksPerSecond,
                    verdict(running.ticksPerSecond >= 60 && running.ticksPerSecond <= 68));
        std::printf("longest gap between two ticks: %.1f ms, %d over 50 ms (goal none over 50 ms: %s)\n",
                    running.longestGapMs, running.gapsOver50Ms, verdict(running.longestGapMs <= 50));
        // One line a figure for tools/bench.sh: id, value, baseline, unit, ratio, target, what.
        std::printf("RESULT pingpong.cpu %.2f %.2f %% %.2f value<2 "
                    "CPU with the ball running / bare Qt timer as often\n",
                    running.cpuPercent, empty.cpuPercent,
                    empty.cpuPercent > 0 ? running.cpuPercent / empty.cpuPercent : 0.0);
        std::printf("RESULT pingpong.cpu.still %.2f %.2f %% %.2f - CPU with the ball running / window standing still\n",
                    running.cpuPercent, stopped.cpuPercent,
                    stopped.cpuPercent > 0 ? running.cpuPercent / stopped.cpuPercent : 0.0);
        std::printf("RESULT pingpong.ticks %.1f %.1f /s %.2f value=60..68 ticks a second / bare Qt timer wake-ups\n",
                    running.ticksPerSecond, empty.ticksPerSecond,
                    empty.ticksPerSecond > 0 ? running.ticksPerSecond / empty.ticksPerSecond : 0.0);
        std::printf("RESULT pingpong.gap %.1f - ms - value<=50 longest gap between two ticks\n", running.longestGapMs);
    }
    if (tickNs > 0 && repaintNs > 0)
        std::printf("one tick with its repaint: %.1f us; repainting the ball alone: %.1f us; ratio tick/repaint: %.2f; "
                    "share of a 15.625 ms tick: %.3f%%\n",
                    tickNs / 1000, repaintNs / 1000, tickNs / repaintNs, 100 * tickNs / 15'625'000);
    if (tickNs > 0 && repaintNs > 0)
        std::printf("RESULT pingpong.tick %.1f %.1f us %.2f - one tick with its repaint / repainting the ball alone\n",
                    tickNs / 1000, repaintNs / 1000, tickNs / repaintNs);
    return 0;
}
