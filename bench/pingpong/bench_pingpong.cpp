// SPDX-License-Identifier: GPL-3.0-or-later
// What the running ball costs and how regularly its ticks come:
//   bench_pingpong            (QT_QPA_PLATFORM=offscreen when there is no display)
//   bench/pingpong/xvfb.sh    the same on a private X server, whose own CPU and
//                             wake-ups are measured too; then once more with
//                             frames through shared memory (BENCH_SHARED_MEMORY=1)
// Prints the process's CPU use with the ball running against a plain Qt
// program moving a circle the textbook way and against a bare Qt timer waking
// as often; the ticks a second and the longest gap between two ticks; then what
// one tick costs against one step of the plain circle. The ball, the circle
// and the bare timer take turns, a few runs each, and each CPU figure is the
// lowest of its runs, as others' work on the machine only adds to it; the
// longest gap is the longest of all runs.
#include "frmpilka.h"
#include "twips.h"
#include "windowsystem.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono;
using ulmeno::frmPilka;

namespace {

constexpr int Runs = 5;
constexpr milliseconds RunTime = 5s;

using Ticks = std::vector<steady_clock::time_point>;

struct Figures
{
    double cpuPercent = 0;
    double serverPercent = 0; // of the X server, when there is one to watch
    double wakeUpsPerTick = 0; // of the program and the X server together
    double ticksPerSecond = 0;
    double longestGapMs = 0;
    int gapsOver50Ms = 0;
    int runs = 0;

    // Lowest CPU of the runs, their mean rate, the longest gap of them all.
    void add(const Figures &run)
    {
        cpuPercent = runs ? std::min(cpuPercent, run.cpuPercent) : run.cpuPercent;
        serverPercent = runs ? std::min(serverPercent, run.serverPercent) : run.serverPercent;
        wakeUpsPerTick = runs ? std::min(wakeUpsPerTick, run.wakeUpsPerTick) : run.wakeUpsPerTick;
        ticksPerSecond = (ticksPerSecond * runs + run.ticksPerSecond) / (runs + 1);
        longestGapMs = std::max(longestGapMs, run.longestGapMs);
        gapsOver50Ms += run.gapsOver50Ms;
        ++runs;
    }
    double totalPercent() const { return cpuPercent + serverPercent; }
};

Figures stopped;
Figures running;
Figures circle;
Figures empty;
double tickNs = 0;
double stepNs = 0;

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

// Times the process went to sleep and was woken again.
qint64 processWakeUps()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// The X server's threads; xvfb.sh says which process it is. None offscreen.
QStringList serverTasks()
{
    static const QString pid = qEnvironmentVariable("BENCH_X_SERVER_PID");
    if (pid.isEmpty())
        return {};
    const QString tasks = u"/proc/%1/task/"_s.arg(pid);
    QStringList paths;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        paths << tasks + task;
    return paths;
}

// The X server's CPU time, all its threads, to the nanosecond.
std::optional<nanoseconds> serverCpu()
{
    const QStringList tasks = serverTasks();
    if (tasks.isEmpty())
        return std::nullopt;
    nanoseconds sum{0};
    for (const QString &task : tasks) {
        QFile file(task + u"/schedstat"_s);
        if (file.open(QIODevice::ReadOnly))
            sum += nanoseconds(file.readLine().split(' ').value(0).toLongLong());
    }
    return sum;
}

qint64 serverWakeUps()
{
    qint64 sum = 0;
    for (const QString &task : serverTasks()) {
        QFile file(task + u"/status"_s);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Files of /proc tell no size, so they are read whole rather than up to an end.
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                sum += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return sum;
}

void runEventLoop(milliseconds period)
{
    QEventLoop loop;
    QTimer::singleShot(period, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop for a while and measures what it cost; `ticks` fills meanwhile.
Figures measure(milliseconds period, const Ticks &ticks)
{
    const auto wallStart = steady_clock::now();
    const nanoseconds cpuStart = processCpu();
    const auto serverStart = serverCpu();
    const qint64 wakeUpsStart = processWakeUps() + serverWakeUps();
    runEventLoop(period);
    const nanoseconds cpu = processCpu() - cpuStart;
    const auto serverEnd = serverCpu();
    const qint64 wakeUps = processWakeUps() + serverWakeUps() - wakeUpsStart;
    const duration<double> wall = steady_clock::now() - wallStart;

    Figures figures;
    figures.cpuPercent = 100.0 * duration<double>(cpu).count() / wall.count();
    if (serverStart && serverEnd)
        figures.serverPercent = 100.0 * duration<double>(*serverEnd - *serverStart).count() / wall.count();
    figures.wakeUpsPerTick = ticks.empty() ? 0 : double(wakeUps) / double(ticks.size());
    figures.ticksPerSecond = ticks.size() / wall.count();
    for (size_t i = 1; i < ticks.size(); ++i) {
        const double gap = duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
        figures.longestGapMs = std::max(figures.longestGapMs, gap);
        figures.gapsOver50Ms += gap > 50;
    }
    return figures;
}

// Shows the window, optionally starts the ball, and watches it for a while.
Figures watchBall(bool start, milliseconds period)
{
    frmPilka pilka;
    pilka.showModal();
    runEventLoop(500ms); // let the window settle before measuring
    Ticks ticks;
    ticks.reserve(1024);
    QObject::connect(pilka.tmrTimer, &ulmeno::Timer::timer, [&ticks] { ticks.push_back(steady_clock::now()); });
    if (start)
        pilka.cmdStart->click();
    const Figures figures = measure(period, ticks);
    pilka.unload();
    return figures;
}

// Baseline: a red circle moved the way Qt's own examples move things, in a
// window the size of the ball's. A 16 ms timer moves it by the ball's steps,
// bouncing off the top, the sides and a floor line; each move asks for one
// update() of the old and new place together, and paintEvent paints the
// circle and the line there.
class MovingCircle final : public QWidget
{
public:
    MovingCircle(QSize size, QRectF circle, qreal floorY, QPointF step, Ticks &ticks)
        : m_circle(circle)
        , m_floorY(floorY)
        , m_step(step)
        , m_ticks(ticks)
    {
        resize(size);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &MovingCircle::advance);
    }

    void start() { m_timer.start(16); }

    void advance()
    {
        m_ticks.push_back(steady_clock::now());
        const QRect before = place();
        m_circle.translate(m_step);
        if (m_circle.top() <= 0 || m_circle.bottom() >= m_floorY)
            m_step.ry() = -m_step.y();
        if (m_circle.left() <= 0 || m_circle.right() >= width())
            m_step.rx() = -m_step.x();
        update(before.united(place()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawLine(QPointF(0, m_floorY), QPointF(width(), m_floorY));
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::red);
        painter.drawEllipse(m_circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    QRect place() const { return m_circle.toAlignedRect().adjusted(-1, -1, 1, 1); }

    QRectF m_circle;
    qreal m_floorY;
    QPointF m_step;
    Ticks &m_ticks;
    QTimer m_timer;
};

// The circle as the ball's window starts, in pixels.
std::unique_ptr<MovingCircle> makeCircle(Ticks &ticks)
{
    frmPilka pilka;
    pilka.load();
    const QPointF step(pilka.krokX * ulmeno::logicalDpiX() / ulmeno::TwipsPerInch,
                       pilka.krokY * ulmeno::logicalDpiY() / ulmeno::TwipsPerInch);
    auto circle = std::make_unique<MovingCircle>(pilka.client()->size(), pilka.shpPilka->figure(),
                                                 pilka.Line1->path().y1(), step, ticks);
    pilka.unload();
    return circle;
}

Figures watchCircle(milliseconds period)
{
    Ticks ticks;
    ticks.reserve(1024);
    const auto circle = makeCircle(ticks);
    circle->show();
    runEventLoop(500ms);
    circle->start();
    return measure(period, ticks);
}

void report(benchmark::State &state, const Figures &figures, duration<double> wall)
{
    state.SetIterationTime(wall.count());
    state.counters["cpu_%"] = figures.cpuPercent;
    state.counters["server_cpu_%"] = figures.serverPercent;
    state.counters["wake-ups/tick"] = figures.wakeUpsPerTick;
    state.counters["ticks/s"] = figures.ticksPerSecond;
    state.counters["longest_gap_ms"] = figures.longestGapMs;
}

// Runs `watch` once as one iteration, adding its figures to `into`.
void timed(benchmark::State &state, Figures &into, const std::function<Figures()> &watch)
{
    for (auto _ : state) {
        const auto start = steady_clock::now();
        const Figures run = watch();
        into.add(run);
        report(state, run, steady_clock::now() - start);
    }
}

// Baseline: the same window, shown and standing still.
void BM_WindowStopped(benchmark::State &state)
{
    timed(state, stopped, [] { return watchBall(false, 3s); });
}

void BM_BallRunning(benchmark::State &state)
{
    timed(state, running, [] { return watchBall(true, RunTime); });
}

void BM_PlainCircle(benchmark::State &state)
{
    timed(state, circle, [] { return watchCircle(RunTime); });
}

// Baseline: the bare cost of waking up as often, a plain Qt timer with nothing to do.
void BM_EmptyWakeups(benchmark::State &state)
{
    timed(state, empty, [] {
        QTimer wakeUp;
        wakeUp.setTimerType(Qt::PreciseTimer);
        Ticks ticks;
        ticks.reserve(1024);
        QObject::connect(&wakeUp, &QTimer::timeout, [&ticks] { ticks.push_back(steady_clock::now()); });
        wakeUp.start(16);
        return measure(RunTime, ticks);
    });
}

// Baseline: one step of the plain circle and its repaint.
void BM_CircleStep(benchmark::State &state)
{
    Ticks ticks;
    const auto circle = makeCircle(ticks);
    circle->show();
    runEventLoop(200ms);
    const auto start = steady_clock::now();
    for (auto _ : state) {
        circle->advance();
        QApplication::processEvents();
        ticks.clear();
    }
    stepNs = duration<double, std::nano>(steady_clock::now() - start).count() / double(state.iterations());
}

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

// What the pictures through shared memory would cost needs only the ball and the circle.
void registerBenchmarks(bool onlyBallAndCircle)
{
    if (!onlyBallAndCircle)
        benchmark::RegisterBenchmark("BM_WindowStopped", BM_WindowStopped)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    // In turns, so that a busy spell on the machine does not fall on one of them only.
    for (int run = 0; run < Runs; ++run) {
        benchmark::RegisterBenchmark("BM_BallRunning", BM_BallRunning)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark("BM_PlainCircle", BM_PlainCircle)
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
        if (!onlyBallAndCircle)
            benchmark::RegisterBenchmark("BM_EmptyWakeups", BM_EmptyWakeups)
                ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    }
    if (!onlyBallAndCircle) {
        benchmark::RegisterBenchmark("BM_CircleStep", BM_CircleStep);
        benchmark::RegisterBenchmark("BM_OneTick", BM_OneTick);
    }
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT MET";
}

double ratio(double value, double baseline)
{
    return baseline > 0 ? value / baseline : 0.0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Frames through shared memory, as Qt sends them unless told otherwise:
    // what the program's choice of the socket saves.
    const bool sharedMemory = qEnvironmentVariableIsSet("BENCH_SHARED_MEMORY");
    if (sharedMemory)
        qunsetenv("QT_XCB_NO_MITSHM");
    else
        ulmeno::prepareWindowSystem(); // as the program does
    QApplication app(argc, argv);
    const std::string loadBefore = loadAverage();
    registerBenchmarks(sharedMemory);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // On an X server the figures get ids and words of their own, beside the offscreen ones.
    const bool x11 = QGuiApplication::platformName() == u"xcb";
    const bool server = serverCpu().has_value();
    const std::string id = !x11 ? "" : sharedMemory ? ".x11shm" : ".x11";
    const std::string where = !x11 ? "" : sharedMemory ? " (X server, shared memory)" : " (X server)";
    // The goals are the program's own; the shared-memory run only shows what it would cost.
    auto result = [&](const char *name, double value, double baseline, const char *unit, const char *goal,
                      const char *what) {
        // One line a figure for tools/bench.sh: id, value, baseline, unit, ratio, target, what.
        std::printf("RESULT pingpong.%s%s %.2f %.2f %s %.2f %s %s%s\n", name, id.c_str(), value, baseline, unit,
                    ratio(value, baseline), sharedMemory ? "-" : goal, what, where.c_str());
    };

    std::printf("\nplatform: %s%s; load average before: %s, after: %s\n", qPrintable(QGuiApplication::platformName()),
                sharedMemory ? ", frames through shared memory" : "", loadBefore.c_str(), loadAverage().c_str());
    if (running.runs > 0) {
        std::printf("CPU with the ball running (lowest of %d runs): %.2f%% of one core (goal under 1.5%%: %s); "
                    "window standing still: %.2f%%\n",
                    running.runs, running.cpuPercent, verdict(running.cpuPercent < 1.5), stopped.cpuPercent);
        std::printf("CPU of a plain Qt program moving a circle %.1f times a second: %.2f%%; ratio ball/circle: %.2f "
                    "(goal at most 1.3: %s)\n",
                    circle.ticksPerSecond, circle.cpuPercent, ratio(running.cpuPercent, circle.cpuPercent),
                    verdict(ratio(running.cpuPercent, circle.cpuPercent) <= 1.3));
        std::printf("CPU of a bare Qt timer waking %.1f times a second: %.2f%%; ratio ball/bare wake-ups: %.2f\n",
                    empty.ticksPerSecond, empty.cpuPercent, ratio(running.cpuPercent, empty.cpuPercent));
        if (server)
            std::printf("CPU of the X server: ball %.2f%%, circle %.2f%%, bare timer %.2f%%, still %.2f%%; "
                        "program and server together: ball %.2f%%, circle %.2f%%, ratio %.2f\n",
                        running.serverPercent, circle.serverPercent, empty.serverPercent, stopped.serverPercent,
                        running.totalPercent(), circle.totalPercent(),
                        ratio(running.totalPercent(), circle.totalPercent()));
        std::printf("wake-ups a tick%s: ball %.2f, circle %.2f, bare timer %.2f\n", server ? " (program and server)" : "",
                    running.wakeUpsPerTick, circle.wakeUpsPerTick, empty.wakeUpsPerTick);
        std::printf("ticks: %.1f a second (goal 64 +- 4: %s)\n", running.ticksPerSecond,
                    verdict(running.ticksPerSecond >= 60 && running.ticksPerSecond <= 68));
        std::printf("longest gap between two ticks: %.1f ms, %d over 50 ms (goal none over 50 ms: %s)\n",
                    running.longestGapMs, running.gapsOver50Ms, verdict(running.longestGapMs <= 50));

        result("cpu", running.cpuPercent, circle.cpuPercent, "%", "ratio<=1.3",
               "CPU with the ball running / plain Qt moving circle");
        if (!sharedMemory)
            result("cpu.bare", running.cpuPercent, empty.cpuPercent, "%", "value<1.5",
                   "CPU with the ball running / bare Qt timer as often");
        if (server) {
            result("server", running.serverPercent, circle.serverPercent, "%", "-",
                   "X server's CPU with the ball running / with the plain moving circle");
            result("total", running.totalPercent(), circle.totalPercent(), "%", "ratio<=1.3",
                   "CPU of program and X server, ball running / plain moving circle");
            result("wakeups", running.wakeUpsPerTick, circle.wakeUpsPerTick, "/tick", "-",
                   "wake-ups of program and X server a tick, ball / plain moving circle");
        }
        if (!sharedMemory) {
            result("ticks", running.ticksPerSecond, empty.ticksPerSecond, "/s", "value=60..68",
                   "ticks a second / bare Qt timer wake-ups");
            std::printf("RESULT pingpong.gap%s %.1f - ms - value<=50 longest gap between two ticks%s\n", id.c_str(),
                        running.longestGapMs, where.c_str());
        }
    }
    if (tickNs > 0 && stepNs > 0) {
        std::printf("one tick with its repaint: %.1f us; one step of the plain circle: %.1f us; ratio: %.2f\n",
                    tickNs / 1000, stepNs / 1000, tickNs / stepNs);
        result("tick", tickNs / 1000, stepNs / 1000, "us", "-",
               "one tick with its repaint / one step of the plain moving circle");
    }
    return 0;
}
