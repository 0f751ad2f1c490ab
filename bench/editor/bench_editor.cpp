// SPDX-License-Identifier: GPL-3.0-or-later
// The editor with large files:
//   bench_editor            (QT_QPA_PLATFORM=offscreen when there is no display)
//
// First, in this process: opening the stock 50 MB, one-million-line code
// page 1250 document as "&OK" does (read, lines counted, shown), against
// putting its decoded text into a bare QPlainTextEdit; saving it (straight
// after opening, after a key, and a text no file stands for) against writing
// the same bytes with a plain QFile; a key typed with the file loaded
// against one typed into an empty box, and one typed into a short letter
// against the same in a bare QPlainTextEdit.
//
// Then the files a user meets, each opened as "&OK" does in a child process
// of its own, so that its peak memory is its own: 200 MB of 4 million
// lines, one line of 5 MB and one of 50 MB, and 1, 10, 100 MB and 1 GB of
// lines to show how time and memory grow. For each: the time until its first
// lines are on the screen and until it is read whole, its lines counted and
// the box takes keys; until nothing is left to do, and the CPU time that
// took after the opening against the opening's own; the peak memory; the
// longest pause of the event loop (a
// 1 ms timer in the GUI thread watches the gaps) while opening, scrolling
// from top to bottom, selecting all, typing, saving and "&Nowy"; the frames
// of the scroll; a move to the end and keys at the start, middle and end.
// Against them the floor: `cat` of the file from the page cache, and
// counting its newlines with memchr. Five openings cancelled as soon as
// they show, one after another: how long the reading goes on after the
// cancel, and the peak memory of all five.
//
// Every scenario runs ULMENO_BENCH_OPEN_RUNS times (3 by default) and the
// lowest figures are kept, since the machine is shared; ULMENO_BENCH_OPEN_ONLY
// runs one (e.g. lines200; lines4000, a file of 4 GB, runs only so), and
// ULMENO_BENCH_SKIP_OPEN leaves them out. The files
// are made here, in a temporary folder; ULMENO_BENCH_FILES names a folder to
// keep them in, for tools that open the same files (bench/editor/compare.sh).
#include "background.h"
#include "document.h"
#include "documentloader.h"
#include "frmedytor.h"
#include "savefile.h"

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

constexpr int Lines = 1'000'000;
constexpr int LineBytes = 50; // with its CR LF: 50 MB in all
constexpr int Keys = 200;
constexpr qint64 MiB = 1024 * 1024;

QString folder;
QString fixture;
// Mean wall and process CPU time of one iteration, by benchmark.
std::map<std::string, double> seconds;
std::map<std::string, double> cpuSeconds;

QString fixturePath(const QString &name)
{
    return folder + u'/' + name;
}

// Code page 1250: "Zażółć gęślą jaźń, ĄĘŚ ŻÓŁW".
const QByteArray words = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1, \xa5\xca\x8c \xaf\xd3\xa3W ";

void makeFixture()
{
    QByteArray bytes;
    bytes.reserve(qsizetype(Lines) * LineBytes);
    for (int line = 0; line < Lines; ++line) {
        QByteArray row = QByteArray::number(line).rightJustified(7, '0') + ": " + words;
        bytes += row.leftJustified(LineBytes - 2, '.') + "\r\n";
    }
    bytes.chop(2); // the file as found, without the CR LF a save adds
    fixture = fixturePath(u"duzy.txt"_s);
    QFile file(fixture);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
}

double cpuNow()
{
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
}

void settle()
{
    QApplication::processEvents();
}

void nothing() {}

// Times body once per iteration, by the wall clock and by this process's CPU
// time, and records the means under name; with repeats, body does the timed
// thing that many times and one of them is recorded. afterEach runs untimed.
template<typename Body, typename AfterEach = void (*)()>
void timeIterations(benchmark::State &state, const std::string &name, Body body, AfterEach afterEach = nothing,
                    int repeats = 1)
{
    double total = 0;
    double cpu = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuNow();
        body();
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
        cpu += (cpuNow() - cpuStart) / repeats;
        state.SetIterationTime(spent);
        total += spent;
        afterEach();
    }
    seconds[name] = total / double(state.iterations());
    cpuSeconds[name] = cpu / double(state.iterations());
}

// Opens the file into the editor as "&OK" does, until the box takes keys.
void open(frmEdytor &editor, const QString &file)
{
    if (loadDocument(file, editor, editor.window()) != Loading::Done)
        qFatal("the file was not opened");
    settle();
}

// Baseline: the decoded text into a bare box of the same size.
void BM_BarePlainTextEdit(benchmark::State &state)
{
    QFile in(fixture);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture");
    const QString decoded = QStringDecoder("windows-1250").decode(in.readAll());
    QPlainTextEdit box;
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    box.showMaximized();
    settle();
    timeIterations(
        state, "bare",
        [&] {
            box.setPlainText(decoded);
            settle();
        },
        [&] {
            box.clear();
            settle();
        });
}
BENCHMARK(BM_BarePlainTextEdit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenIntoEditor(benchmark::State &state)
{
    frmEdytor editor;
    editor.showModal();
    settle();
    timeIterations(
        state, "open",
        [&] {
            open(editor, fixture);
            editor.txtOknoTekstu->viewport()->repaint();
        },
        [&] {
            editor.mnuNowy->trigger();
            waitForBackgroundWork();
        });
}
BENCHMARK(BM_OpenIntoEditor)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

QByteArray savedBytes()
{
    QFile source(fixture);
    source.open(QIODevice::ReadOnly);
    return source.readAll() + "\r\n";
}

// Baseline: the same bytes Save writes, with a plain QFile.
void BM_PlainQFileWrite(benchmark::State &state)
{
    const QByteArray bytes = savedBytes();
    timeIterations(state, "qfile", [&] {
        QFile file(fixturePath(u"zwykly.txt"_s));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.close();
    });
}
BENCHMARK(BM_PlainQFileWrite)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same bytes written atomically by Qt's QSaveFile, which also waits for
// them to reach the disk before it replaces the file; Save does as much
// (files/savefile.h) with the system's own calls.
void BM_PlainQSaveFileWrite(benchmark::State &state)
{
    const QByteArray bytes = savedBytes();
    timeIterations(state, "qsavefile", [&] {
        QSaveFile file(fixturePath(u"atomowy.txt"_s));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        file.commit();
    });
}
BENCHMARK(BM_PlainQSaveFileWrite)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Save without its input box, straight after opening.
void BM_SaveFromEditor(benchmark::State &state)
{
    frmEdytor editor;
    editor.showModal();
    open(editor, fixture);
    timeIterations(state, "save", [&] { editor.saveAs(fixturePath(u"zapisany.txt"_s)); });
    // A fast save is worth nothing unless it wrote the file.
    QFile saved(fixturePath(u"zapisany.txt"_s));
    if (!saved.open(QIODevice::ReadOnly) || saved.readAll() != savedBytes()) {
        state.SkipWithError("the saved file differs from the document read plus CR LF");
        seconds.erase("save");
    }
}
BENCHMARK(BM_SaveFromEditor)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Save with a key typed in the middle of the text before each one.
void BM_SaveAfterOneKey(benchmark::State &state)
{
    frmEdytor editor;
    editor.showModal();
    open(editor, fixture);
    TextBox *box = editor.txtOknoTekstu;
    auto typeInTheMiddle = [&] {
        box->setCursorPosition(box->buffer().lineStart(Lines / 2));
        QTest::keyClick(box, Qt::Key_A);
    };
    typeInTheMiddle();
    settle();
    timeIterations(state, "save after key", [&] { editor.saveAs(fixturePath(u"zapisany.txt"_s)); }, typeInTheMiddle);
}
BENCHMARK(BM_SaveAfterOneKey)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Save of a text no file stands for, every line encoded: the first save of a
// pasted text.
void BM_SaveEveryLineEncoded(benchmark::State &state)
{
    frmEdytor editor;
    editor.showModal();
    QFile in(fixture);
    in.open(QIODevice::ReadOnly);
    auto pasted = std::make_unique<text::TextBuffer>();
    const QString decoded = QStringDecoder("windows-1250").decode(in.readAll());
    pasted->replace(0, 0, decoded);
    editor.setText(std::move(pasted));
    settle();
    timeIterations(state, "save encoded", [&] { editor.saveAs(fixturePath(u"zapisany.txt"_s)); });
}
BENCHMARK(BM_SaveEveryLineEncoded)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Keys typed into a box, each painted whole and its events handled; the
// time of one key.
template<typename Box>
void timeKeys(benchmark::State &state, Box *box, const std::string &name)
{
    settle();
    timeIterations(
        state, name,
        [&] {
            for (int key = 0; key < Keys; ++key) {
                QTest::keyClick(box, Qt::Key_A);
                box->viewport()->repaint();
                settle();
            }
        },
        nothing, Keys);
}

// One key typed in the middle of the box, with or without the document loaded.
void typeKeys(benchmark::State &state, bool loaded, const std::string &name)
{
    frmEdytor editor;
    editor.showModal();
    TextBox *box = editor.txtOknoTekstu;
    if (loaded) {
        open(editor, fixture);
        box->setCursorPosition(box->buffer().lineStart(Lines / 2));
    }
    timeKeys(state, box, name);
}

void BM_KeyInEmptyBox(benchmark::State &state)
{
    typeKeys(state, false, "empty key");
}
BENCHMARK(BM_KeyInEmptyBox)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A key in a short letter, in the editor's box and, as the editor had it
// before its own box, in a QPlainTextEdit of the same size, font and text.
const QString letter = [] {
    QString text;
    for (int line = 0; line < 60; ++line)
        text += u"Wiersz %1 krótkiego listu, zażółć gęślą jaźń.\n"_s.arg(line);
    return text;
}();

void BM_KeyInLetter(benchmark::State &state)
{
    frmEdytor editor;
    editor.showModal();
    TextBox *box = editor.txtOknoTekstu;
    auto text = std::make_unique<text::TextBuffer>();
    text->replace(0, 0, letter);
    editor.setText(std::move(text));
    box->setCursorPosition(box->buffer().lineStart(30));
    timeKeys(state, box, "letter key");
}
BENCHMARK(BM_KeyInLetter)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyInLetterPlainTextEdit(benchmark::State &state)
{
    frmEdytor editor;
    editor.showModal();
    settle(); // maximized
    QPlainTextEdit box;
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    box.setFont(editor.txtOknoTekstu->font());
    box.resize(editor.txtOknoTekstu->size());
    editor.hide();
    box.show();
    box.activateWindow();
    box.setFocus();
    box.setPlainText(letter);
    QTextCursor middle(box.document()->findBlockByNumber(30));
    box.setTextCursor(middle);
    timeKeys(state, &box, "letter key bare");
}
BENCHMARK(BM_KeyInLetterPlainTextEdit)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyWithFileLoaded(benchmark::State &state)
{
    typeKeys(state, true, "loaded key");
}
BENCHMARK(BM_KeyWithFileLoaded)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

void result(const std::string &id, double value, double baseline, const char *unit, const std::string &target,
            const std::string &what)
{
    char shown[32] = "-";
    char against[32] = "-";
    char ratio[32] = "-";
    if (value >= 0)
        std::snprintf(shown, sizeof shown, "%.1f", value);
    if (baseline >= 0)
        std::snprintf(against, sizeof against, "%.1f", baseline);
    if (value >= 0 && baseline > 0)
        std::snprintf(ratio, sizeof ratio, "%.2f", value / baseline);
    // With assistive technology on (bench/editor/xvfb.sh) the figures get ids and words of their own.
    const bool a11y = !qEnvironmentVariableIsEmpty("ULMENO_BENCH_A11Y");
    std::printf("RESULT %s%s %s %s %s %s %s %s%s\n", id.c_str(), a11y ? ".a11y" : "", shown, against, unit, ratio,
                target.c_str(), what.c_str(), a11y ? " (accessibility bus)" : "");
    std::fflush(stdout);
}

void printRatio(const std::string &what, const std::string &measured, const std::string &baseline,
                const std::string &goal, double scale = 1e3, const char *unit = "ms")
{
    if (!seconds.count(measured) || !seconds.count(baseline))
        return;
    std::string id = measured;
    std::replace(id.begin(), id.end(), ' ', '_');
    result(id, seconds[measured] * scale, seconds[baseline] * scale, unit, goal, what);
}

// Files a user meets, each opened in a child process --------------------

// The longest gap between two turns of the event loop, watched by a 1 ms
// timer: a handler that runs long shows as a gap.
class StallWatch
{
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(1);
        m_last.start();
    }
    void reset()
    {
        settle();
        m_longest = 0;
        m_last.restart();
    }
    double longestMs()
    {
        tick();
        return double(m_longest) / 1e6;
    }

private:
    void tick()
    {
        m_longest = std::max(m_longest, m_last.nsecsElapsed());
        m_last.restart();
    }

    QTimer m_timer;
    QElapsedTimer m_last;
    qint64 m_longest = 0;
};

// The figures of one opening; -1 where there is none.
struct OpenFigures
{
    enum Figure {
        FirstScreen, Loaded, OpenStall, MoveToEnd, KeyStart, KeyMiddle, KeyEnd, ScrollWorstFrame,
        ScrollMeanFrame, ScrollStall, SelectAllStall, TypingStall, Save, SaveStall, SaveAll, SaveAllStall,
        NewStall, CancelEnd, Peak, OpenCpu, CpuAfter, Idle, Count
    };
    double value[Count];
    OpenFigures() { std::fill(std::begin(value), std::end(value), -1.0); }
};

// The peak of this process's resident memory, in MiB. Its own, from the
// kernel's high-water mark, which starts afresh with the program: a count
// made by the parent would start from what the parent held when it forked.
double peakMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).replace("kB", "").trimmed().toDouble() / 1024.0;
    }
    return -1;
}

// Time of a user's action with its effect on the screen, in ms.
template<typename Body>
double millisecondsOf(TextBox *box, Body body)
{
    QElapsedTimer clock;
    clock.start();
    body();
    box->viewport()->repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

// In the child: opens the file and does with it what a user does.
int openChild(const QString &file, const QString &saveTo)
{
    OpenFigures figures;
    double *value = figures.value;
    using F = OpenFigures;
    frmEdytor editor;
    editor.showModal();
    settle();
    // Qt's bridge to the accessibility bus comes up once it has found the bus.
    if (!qEnvironmentVariableIsEmpty("ULMENO_BENCH_A11Y")
        && !QTest::qWaitFor([] { return QAccessible::isActive(); }, 10'000))
        qFatal("assistive technology was to be on, and is not");
    TextBox *box = editor.txtOknoTekstu;
    StallWatch watch;
    watch.reset();
    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = cpuNow();
    // The first lines are on the screen once the box has something to show.
    QTimer shownWatch;
    shownWatch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&shownWatch, &QTimer::timeout, [&] {
        if (value[F::FirstScreen] < 0 && !box->isEmpty()) {
            box->viewport()->repaint();
            value[F::FirstScreen] = double(clock.nsecsElapsed()) / 1e6;
        }
    });
    shownWatch.start(1);
    bool done = false;
    QTimer::singleShot(0, [&] {
        open(editor, file);
        box->viewport()->repaint();
        value[F::Loaded] = double(clock.nsecsElapsed()) / 1e6;
        done = true;
    });
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    shownWatch.stop();
    value[F::OpenStall] = watch.longestMs();
    // The work left after the opening: every thread's CPU time until the box
    // has nothing left to do (10 s at most).
    const double cpuAtLoaded = cpuNow();
    value[F::OpenCpu] = (cpuAtLoaded - cpuAtStart) * 1e3;
    while (box->isLayoutPending() && clock.elapsed() < value[F::Loaded] + 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    waitForBackgroundWork();
    value[F::Idle] = double(clock.nsecsElapsed()) / 1e6;
    value[F::CpuAfter] = (cpuNow() - cpuAtLoaded) * 1e3;
    // The widths of what is shown settle in idle time first.
    for (QElapsedTimer idle; !idle.isValid() || idle.elapsed() < 500;) {
        if (!idle.isValid())
            idle.start();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    box->setFocus();
    const bool oneLine = box->buffer().lineCount() == 1;
    value[F::KeyStart] = millisecondsOf(box, [&] { QTest::keyClick(box, Qt::Key_A); });
    if (oneLine) {
        value[F::KeyMiddle] = millisecondsOf(box, [&] {
            box->setCursorPosition(box->buffer().length() / 2);
            QTest::keyClick(box, Qt::Key_A);
        });
    }
    value[F::MoveToEnd] = millisecondsOf(box, [&] { QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier); });
    value[F::KeyEnd] = millisecondsOf(box, [&] { QTest::keyClick(box, Qt::Key_A); });
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    settle();

    // From top to bottom by the vertical bar, or along the line by the
    // horizontal one: 300 frames.
    QScrollBar *bar = oneLine ? box->horizontalScrollBar() : box->verticalScrollBar();
    watch.reset();
    double worst = 0;
    double total = 0;
    constexpr int Frames = 300;
    for (int frame = 0; frame <= Frames; ++frame) {
        const double spent = millisecondsOf(box, [&] {
            bar->setValue(int(qint64(bar->maximum()) * frame / Frames));
            settle();
        });
        worst = std::max(worst, spent);
        total += spent;
    }
    value[F::ScrollWorstFrame] = worst;
    value[F::ScrollMeanFrame] = total / (Frames + 1);
    value[F::ScrollStall] = watch.longestMs();

    watch.reset();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    box->viewport()->repaint();
    settle();
    value[F::SelectAllStall] = watch.longestMs();
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    watch.reset();
    for (int key = 0; key < 20; ++key) {
        QTest::keyClick(box, Qt::Key_B);
        settle();
    }
    value[F::TypingStall] = watch.longestMs();

    watch.reset();
    value[F::Save] = millisecondsOf(box, [&] { editor.saveAs(saveTo); });
    value[F::SaveStall] = watch.longestMs();
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, u"☃"_s, Qt::NoModifier);
    watch.reset();
    value[F::SaveAll] = millisecondsOf(box, [&] { editor.saveAs(saveTo); });
    value[F::SaveAllStall] = watch.longestMs();
    if (editor.encoding() != text::TextEncoding::Utf8)
        qFatal("the text was not saved in UTF-8");
    watch.reset();
    editor.mnuNowy->trigger();
    settle();
    value[F::NewStall] = watch.longestMs();
    if (!box->isEmpty())
        qFatal("\"&Nowy\" left text in the box");
    waitForBackgroundWork();

    value[F::Peak] = peakMiB();
    std::printf("FIGURES");
    for (int figure = 0; figure < F::Count; ++figure)
        std::printf(" %f", value[figure]);
    std::printf("\n");
    return 0;
}

// In the child: five openings of the file cancelled as soon as its first
// lines show, one after another, as a user who picked the wrong file does;
// how long the reading went on after each cancel.
int cancelChild(const QString &file)
{
    frmEdytor editor;
    editor.showModal();
    settle();
    double longest = 0;
    int cancelledRounds = 0;
    for (int round = 0; round < 5; ++round) {
        editor.mnuNowy->trigger();
        waitForBackgroundWork();
        QElapsedTimer cancelled;
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (editor.txtOknoTekstu->isEmpty())
                return;
            // As Escape on the progress window does, shown or not yet.
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->objectName() == u"progressWczytywanie"_s) {
                    press.stop();
                    cancelled.start();
                    static_cast<QDialog *>(window)->reject();
                }
            }
        });
        press.start(1);
        if (loadDocument(file, editor, editor.window()) != Loading::Cancelled)
            continue; // read whole before it could be cancelled
        waitForBackgroundWork();
        ++cancelledRounds;
        longest = std::max(longest, double(cancelled.nsecsElapsed()) / 1e6);
    }
    if (cancelledRounds > 0)
        std::printf("CANCEL %f %f\n", longest, peakMiB());
    return 0;
}

// Runs a program, its output read back, and how long it took.
QByteArray runChild(const QList<QByteArray> &arguments, double *wallMs)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        ::close(channel[0]);
        ::close(channel[1]);
        std::vector<char *> argv;
        for (const QByteArray &argument : arguments)
            argv.push_back(const_cast<char *>(argument.constData()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    QByteArray output;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, got);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (wallMs)
        *wallMs = double(clock.nsecsElapsed()) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : QByteArray();
}

std::optional<OpenFigures> openInChild(const char *self, const QString &file)
{
    OpenFigures figures;
    const QByteArray output = runChild({self, "--open-child", QFile::encodeName(file),
                                        QFile::encodeName(file + u".zapisany"_s)}, nullptr);
    QFile::remove(file + u".zapisany"_s);
    const QList<QByteArray> words = output.trimmed().split(' ');
    if (words.size() != OpenFigures::Count + 1 || words[0] != "FIGURES")
        return std::nullopt;
    for (int figure = 0; figure < OpenFigures::Count; ++figure)
        figures.value[figure] = words[figure + 1].toDouble();
    return figures;
}

void keepLowest(OpenFigures &lowest, const OpenFigures &run)
{
    for (int figure = 0; figure < OpenFigures::Count; ++figure) {
        double &kept = lowest.value[figure];
        const double now = run.value[figure];
        if (now >= 0 && (kept < 0 || now < kept))
            kept = now;
    }
}

// What a fixture is made of.
enum class Content {
    Lines,       // numbered lines of Polish words, in code page 1250
    Words,       // the same words in one line
    RightToLeft, // Arabic and Hebrew words in one line, UTF-8
    MixedTabs,   // Latin, Hebrew, Arabic and digits between tabs in one line, UTF-8
    Tabs,        // a line of tabs alone
};

void writeFixture(const QString &path, qint64 size, Content content)
{
    const bool manyLines = content == Content::Lines;
    const QByteArray piece = content == Content::RightToLeft ? QStringLiteral("مرحبا بالعالم שלום עולם ").toUtf8()
                             : content == Content::MixedTabs ? QStringLiteral("abc שלום 123 def عدد ٤٥\t").toUtf8()
                             : content == Content::Tabs      ? QByteArray(64, '\t')
                                                             : words;
    QFile file(path);
    if (file.size() == size)
        return;
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture");
    QByteArray chunk;
    qint64 written = 0;
    qint64 line = 0;
    while (written < size) {
        chunk.clear();
        while (chunk.size() < 4 * MiB) {
            if (manyLines) {
                const QByteArray row = QByteArray::number(line++).rightJustified(8, '0') + ": " + words;
                chunk += row.leftJustified(48, '.') + "\r\n";
            } else {
                chunk += piece;
            }
        }
        chunk.truncate(qsizetype(std::min<qint64>(chunk.size(), size - written)));
        file.write(chunk);
        written += chunk.size();
    }
}

// Newlines counted with memchr over the file's bytes already in memory: how
// fast a line index can be made at all.
double memchrMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        qint64 lines = 0;
        const char *at = bytes.constData();
        const char *end = at + bytes.size();
        while ((at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))))
            ++lines, ++at;
        benchmark::DoNotOptimize(lines);
        const double spent = double(clock.nsecsElapsed()) / 1e6;
        best = best < 0 ? spent : std::min(best, spent);
    }
    return best;
}

// The ways the bytes of a file in the page cache can get into memory, each
// the lowest of three: read in 1 MiB pieces into fresh memory (as the editor
// reads), the same with huge pages asked for that memory, and the file
// mapped (with its pages brought in at once) and its newlines counted.
enum class Floor { Read, ReadHugePages, MapAndCount };
double floorMs(const QString &path, Floor floor)
{
    const QByteArray name = QFile::encodeName(path);
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        if (fd < 0 || ::fstat(fd, &status) != 0)
            return -1;
        const size_t size = size_t(status.st_size);
        qint64 lines = 0;
        if (floor == Floor::MapAndCount) {
            void *mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (mapped == MAP_FAILED)
                return -1;
            const char *at = static_cast<const char *>(mapped);
            const char *end = at + size;
            while ((at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)))))
                ++lines, ++at;
            ::munmap(mapped, size);
        } else {
            char *buffer = static_cast<char *>(std::malloc(size));
            if (!buffer)
                return -1;
            if (floor == Floor::ReadHugePages) {
                constexpr uintptr_t Huge = uintptr_t(2) << 20;
                const uintptr_t from = (reinterpret_cast<uintptr_t>(buffer) + Huge - 1) & ~(Huge - 1);
                const uintptr_t to = reinterpret_cast<uintptr_t>(buffer) + size;
                if (to > from)
                    ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
            }
            for (size_t done = 0; done < size;) {
                const ssize_t got = ::read(fd, buffer + done, std::min<size_t>(size_t(1) << 20, size - done));
                if (got <= 0)
                    break;
                done += size_t(got);
            }
            benchmark::DoNotOptimize(buffer[size / 2]);
            std::free(buffer);
        }
        ::close(fd);
        benchmark::DoNotOptimize(lines);
        const double spent = double(clock.nsecsElapsed()) / 1e6;
        best = best < 0 ? spent : std::min(best, spent);
    }
    return best;
}

struct Scenario
{
    const char *id;
    const char *what;
    qint64 size;
    Content content;
    // Peak memory allowed: times the file's size, plus 64 MiB.
    double memoryTimes;
    double firstScreenMs;
    double loadedMs;
    // Run only when ULMENO_BENCH_OPEN_ONLY names it: its file takes a while
    // to write and as much memory to open.
    bool onlyWhenNamed = false;
};

const Scenario scenarios[] = {
    {"lines200", "200 MB of 4 M lines", 200'000'000, Content::Lines, 1.2, 30, 1500},
    {"line5", "5 MB in one line", 5'000'000, Content::Words, 1.5, 100, -1},
    {"line50", "50 MB in one line", 50'000'000, Content::Words, 1.5, 100, -1},
    {"rtl5", "5 MB of right-to-left text in one line", 5'000'000, Content::RightToLeft, 2, 100, -1},
    {"mixed5", "5 MB of mixed scripts between tabs in one line", 5'000'000, Content::MixedTabs, 2, 100, -1},
    {"tabs20", "20 MB of tabs in one line", 20'000'000, Content::Tabs, 2, 100, -1},
    {"lines1", "1 MB of lines", 1'000'000, Content::Lines, 1.2, -1, -1},
    {"lines10", "10 MB of lines", 10'000'000, Content::Lines, 1.2, -1, -1},
    {"lines100", "100 MB of lines", 100'000'000, Content::Lines, 1.2, -1, -1},
    {"lines1000", "1 GB of 20 M lines", 1'000'000'000, Content::Lines, 1.0, 50, 1500},
    {"lines4000", "4 GB of 80 M lines", 4'000'000'000, Content::Lines, 1.0, 50, 6000, true},
};

std::string atMost(double value)
{
    if (value < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "value<=%g", value);
    return text;
}

void benchmarkOpening(const char *self)
{
    const int runs = qEnvironmentVariableIntValue("ULMENO_BENCH_OPEN_RUNS") > 0
                         ? qEnvironmentVariableIntValue("ULMENO_BENCH_OPEN_RUNS")
                         : 3;
    const QByteArray only = qgetenv("ULMENO_BENCH_OPEN_ONLY");
    using F = OpenFigures;
    for (const Scenario &scenario : scenarios) {
        if (only.isEmpty() ? scenario.onlyWhenNamed : only != scenario.id)
            continue;
        const QString file = fixturePath(QString::fromLatin1(scenario.id) + u".txt"_s);
        writeFixture(file, scenario.size, scenario.content);
        OpenFigures editor;
        double catMs = -1;
        double cancelMs = -1;
        double cancelPeak = -1;
        for (int run = 0; run < runs; ++run) {
            // The floor: the file from the page cache to nowhere.
            double wall = -1;
            runChild({"sh", "-c", "exec cat \"$0\" >/dev/null", QFile::encodeName(file)}, &wall);
            catMs = catMs < 0 ? wall : std::min(catMs, wall);
            if (const auto figures = openInChild(self, file))
                keepLowest(editor, *figures);
            const QList<QByteArray> words =
                runChild({self, "--cancel-child", QFile::encodeName(file)}, nullptr).trimmed().split(' ');
            if (words.size() == 3 && words[0] == "CANCEL") {
                const double ms = words[1].toDouble();
                const double peak = words[2].toDouble();
                cancelMs = cancelMs < 0 ? ms : std::min(cancelMs, ms);
                cancelPeak = cancelPeak < 0 ? peak : std::min(cancelPeak, peak);
            }
        }
        const double fileMiB = double(scenario.size) / double(MiB);
        const double *v = editor.value;
        const std::string id = scenario.id;
        const std::string what = std::string(scenario.what) + ": ";
        const bool small = scenario.firstScreenMs < 0;
        result(id + "_first", v[F::FirstScreen], catMs, "ms", atMost(scenario.firstScreenMs),
               what + "first lines on the screen / cat of the file");
        const bool oneLine = scenario.content != Content::Lines;
        result(id + "_loaded", v[F::Loaded], oneLine ? -1 : memchrMs(file), "ms", atMost(scenario.loadedMs),
               what + "read whole, lines counted, taking keys / memchr count of its newlines");
        result(id + "_idle", v[F::Idle], -1, "ms", "-", what + "nothing left to do (CPU idle)");
        if (!oneLine && !small) {
            const double read = floorMs(file, Floor::Read);
            result(id + "_floor_read", read, -1, "ms", "-", what + "floor: malloc + read in 1 MiB pieces");
            result(id + "_floor_hugepages", floorMs(file, Floor::ReadHugePages), read, "ms", "-",
                   what + "floor: the same with huge pages asked for / without");
            result(id + "_floor_mmap", floorMs(file, Floor::MapAndCount), read, "ms", "-",
                   what + "floor: mmap (MAP_POPULATE) + count of its newlines / malloc + read");
        }
        result(id + "_cpuafter", v[F::CpuAfter], v[F::OpenCpu], "ms", "ratio<=0.1",
               what + "CPU after the opening / CPU of the opening");
        result(id + "_memory", v[F::Peak], fileMiB * scenario.memoryTimes + 64, "MiB", "ratio<=1",
               what + "peak memory / " + std::to_string(scenario.memoryTimes).substr(0, 3) +
                   " x the file's size plus 64 MiB");
        if (small)
            continue;
        result(id + "_openstall", v[F::OpenStall], -1, "ms", "value<=50", what + "longest pause while opening");
        result(id + "_end", v[F::MoveToEnd], -1, "ms", oneLine ? "value<=16" : "-", what + "Ctrl+End");
        result(id + "_keystart", v[F::KeyStart], -1, "ms", oneLine ? "value<=2" : "-",
               what + "a key typed at the start");
        if (oneLine)
            result(id + "_keymiddle", v[F::KeyMiddle], -1, "ms", "value<=2", what + "a key typed in the middle");
        result(id + "_keyend", v[F::KeyEnd], -1, "ms", oneLine ? "value<=2" : "-", what + "a key typed at the end");
        result(id + "_scrollframe", v[F::ScrollWorstFrame], v[F::ScrollMeanFrame], "ms",
               "value<=16.7",
               what + (oneLine ? "scrolled along, slowest frame / mean frame"
                               : "scrolled top to bottom, slowest frame / mean frame (60 a second: 16.7 ms)"));
        result(id + "_scrollstall", v[F::ScrollStall], -1, "ms", "value<=50", what + "longest pause while scrolling");
        result(id + "_selectall", v[F::SelectAllStall], -1, "ms", "value<=50", what + "longest pause of Ctrl+A");
        result(id + "_typing", v[F::TypingStall], -1, "ms", "value<=50", what + "longest pause while typing");
        result(id + "_save", v[F::Save], -1, "ms", "-", what + "saved after the keys");
        result(id + "_savestall", v[F::SaveStall], -1, "ms", "value<=50", what + "longest pause while saving");
        result(id + "_saveall", v[F::SaveAll], -1, "ms", "-",
               what + "a character code page 1250 lacks typed, saved whole in UTF-8");
        result(id + "_saveallstall", v[F::SaveAllStall], -1, "ms", "value<=50",
               what + "longest pause while saving it in UTF-8");
        result(id + "_newstall", v[F::NewStall], -1, "ms", "value<=50", what + "longest pause of \"&Nowy\"");
        result(id + "_cancel", cancelMs, -1, "ms", "value<=100",
               what + "five openings cancelled: longest the reading went on after a cancel");
        result(id + "_cancelmemory", cancelPeak, fileMiB * scenario.memoryTimes + 64, "MiB", "ratio<=1",
               what + "five openings cancelled: peak memory / as for one opening");
        if (qEnvironmentVariableIsEmpty("ULMENO_BENCH_FILES"))
            QFile::remove(file);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--open-child") == 0)
        return openChild(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--cancel-child") == 0)
        return cancelChild(QFile::decodeName(argv[2]));
    benchmark::Initialize(&argc, argv);
    QTemporaryDir temporary;
    folder = qEnvironmentVariableIsEmpty("ULMENO_BENCH_FILES") ? temporary.path()
                                                                : qEnvironmentVariable("ULMENO_BENCH_FILES");
    makeFixture();
    if (qEnvironmentVariableIsEmpty("ULMENO_BENCH_ONLY_OPEN")) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        printRatio("open 50 MB of lines into the editor / bare QPlainTextEdit", "open", "bare", "value<=500");
        printRatio("save / plain QFile write", "save", "qfile", "ratio<=2");
        printRatio("save after a key typed / plain QFile write", "save after key", "qfile", "-");
        printRatio("save with every line encoded / plain QFile write", "save encoded", "qfile", "-");
        printRatio("plain QSaveFile write (atomic) / plain QFile write", "qsavefile", "qfile", "-");
        printRatio("key with the file loaded / key in an empty box", "loaded key", "empty key", "ratio<=1.5", 1e6,
                   "us");
        printRatio("key in a letter of 60 lines / the same in a bare QPlainTextEdit", "letter key", "letter key bare",
                   "ratio<=1", 1e6, "us");
    }
    if (!qEnvironmentVariableIsSet("ULMENO_BENCH_SKIP_OPEN"))
        benchmarkOpening(argv[0]);
    return 0;
}
