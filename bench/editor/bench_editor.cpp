// Opening and saving a 50 MB, one-million-line code page 1250 document:
//   bench_editor            (QT_QPA_PLATFORM=offscreen when there is no display)
// Prints opening it into the editor (read, decode, put in the box) against
// putting the same decoded text into a bare QPlainTextEdit; saving it against
// writing the same bytes with a plain QFile, with the parts of a save timed
// alone against the same baseline; and a key typed with the file
// loaded against one typed into an empty box. The document is made here, in a
// temporary folder.
//
// Then opening large files as the user does (through the loader behind
// "&OK"), each scenario in a child process of its own so that its peak memory
// is its own: 200 MB of many lines and 50 MB of one line, against a bare
// QPlainTextEdit given the same text and against `cat` of the file from the
// page cache (the physical floor). For each: the time until the text is
// shown, the longest event-loop stall (a 1 ms timer in the GUI thread
// watches the gaps) and the peak memory; for the editor also the stalls of
// scrolling to the end and typing a key afterwards, then the time of a save
// and the longest stall during it, the same for a save with every line
// encoded (after a character code page 1250 lacks is typed, the whole text
// goes out in UTF-8), and the longest stall of "&Nowy" (against clear() of
// the bare box, which is what it used to do). Every scenario
// runs ULMENO_BENCH_OPEN_RUNS times (3 by default) and the lowest figures
// are kept, since the machine is shared; ULMENO_BENCH_SKIP_OPEN leaves these
// out.
#include "document.h"
#include "documentloader.h"
#include "frmedytor.h"
#include "savefile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTimer>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>
#include <map>
#include <string>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

constexpr int Lines = 1'000'000;
constexpr int LineBytes = 50; // with its CR LF: 50 MB in all
constexpr int Keys = 200;

QTemporaryDir *folder = nullptr;
QString fixture;
QString decoded;
// Mean wall and process CPU time of one iteration, by benchmark. On a busy
// machine the wall clock also counts other processes; CPU time does not.
std::map<std::string, double> seconds;
std::map<std::string, double> cpuSeconds;

QString fixturePath(const QString &name)
{
    return folder->filePath(name);
}

void makeFixture()
{
    QString text;
    text.reserve(qsizetype(Lines) * LineBytes);
    for (int line = 0; line < Lines; ++line) {
        QString row = u"%1: Zażółć gęślą jaźń, ĄĘŚ ŻÓŁW"_s.arg(line, 7, 10, QChar(u'0'));
        row = row.leftJustified(LineBytes - 2, u'.');
        text += row;
        text += u"\r\n"_s;
    }
    TextEncoding used;
    QByteArray bytes = encodeDocument(text, TextEncoding::Cp1250, &used);
    bytes.chop(2); // the file as found, without the CR LF a save adds
    fixture = fixturePath(u"duzy.txt"_s);
    QFile file(fixture);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture");
    decoded = decodeDocument(bytes).text;
}

double cpuNow()
{
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return double(spent.tv_sec) + double(spent.tv_nsec) * 1e-9;
}

void record(const std::string &name, benchmark::State &state, double total, double cpu)
{
    seconds[name] = total / double(state.iterations());
    cpuSeconds[name] = cpu / double(state.iterations());
}

template<typename Clock = std::chrono::steady_clock>
double since(typename Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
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
        const double spent = since(start) / repeats;
        cpu += (cpuNow() - cpuStart) / repeats;
        state.SetIterationTime(spent);
        total += spent;
        afterEach();
    }
    record(name, state, total, cpu);
}

// Baseline: the decoded text into a bare box of the same size.
void BM_BarePlainTextEdit(benchmark::State &state)
{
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
            editor.setDocument(readDocument(fixture));
            settle();
        },
        [&] {
            editor.txtOknoTekstu->clear();
            settle();
        });
}
BENCHMARK(BM_OpenIntoEditor)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// Runs one part of saving from a loaded editor, timed; the text in the box
// is the same throughout.
template<typename Part>
void timeSavePart(benchmark::State &state, const std::string &name, Part part)
{
    frmEdytor editor;
    editor.showModal();
    editor.setDocument(readDocument(fixture));
    settle();
    timeIterations(state, name, [&] { part(editor); });
}

// Save without its input box: the box's text encoded and written atomically.
void BM_SaveFromEditor(benchmark::State &state)
{
    timeSavePart(state, "save", [](frmEdytor &editor) { editor.saveAs(fixturePath(u"zapisany.txt"_s)); });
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
    editor.setDocument(readDocument(fixture));
    auto typeInTheMiddle = [&] {
        QTextCursor middle(editor.txtOknoTekstu->document()->findBlockByNumber(Lines / 2));
        editor.txtOknoTekstu->setTextCursor(middle);
        QTest::keyClick(editor.txtOknoTekstu, Qt::Key_A);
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
    const Document read = readDocument(fixture);
    const Document pasted{read.text, read.encoding, read.lineBreak, {}};
    editor.setDocument(pasted);
    settle();
    timeIterations(state, "save encoded", [&] { editor.saveAs(fixturePath(u"zapisany.txt"_s)); },
                   [&] { editor.setDocument(pasted); });
}
BENCHMARK(BM_SaveEveryLineEncoded)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where the time of a save goes: Qt's own copy of the box's text ...
void BM_RawTextOfTheBox(benchmark::State &state)
{
    timeSavePart(state, "raw text", [](frmEdytor &editor) {
        benchmark::DoNotOptimize(editor.txtOknoTekstu->document()->toRawText());
    });
}
BENCHMARK(BM_RawTextOfTheBox)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ... the whole of taking the text out, line breaks included ...
void BM_TextOutOfTheBox(benchmark::State &state)
{
    timeSavePart(state, "text out", [](frmEdytor &editor) { benchmark::DoNotOptimize(editor.document()); });
}
BENCHMARK(BM_TextOutOfTheBox)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ... and encoding and writing the text once taken out.
void BM_WriteTakenText(benchmark::State &state)
{
    frmEdytor editor;
    editor.showModal();
    editor.setDocument(readDocument(fixture));
    const Document document = editor.document();
    timeIterations(state, "write",
                   [&] {
                       saveFile(fixturePath(u"zapisany.txt"_s), [&](ByteSink &file) {
                           encodeDocument(document.text, document.encoding, file);
                       });
                   });
}
BENCHMARK(BM_WriteTakenText)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One key typed in the middle of the box, with or without the document loaded.
void typeKeys(benchmark::State &state, bool loaded, const std::string &name)
{
    frmEdytor editor;
    editor.showModal();
    if (loaded) {
        editor.setDocument(readDocument(fixture));
        QTextCursor middle(editor.txtOknoTekstu->document()->findBlockByNumber(Lines / 2));
        editor.txtOknoTekstu->setTextCursor(middle);
        editor.txtOknoTekstu->centerCursor();
    }
    settle();
    timeIterations(
        state, name,
        [&] {
            for (int key = 0; key < Keys; ++key) {
                QTest::keyClick(editor.txtOknoTekstu, Qt::Key_A);
                settle();
            }
        },
        nothing, Keys);
}

void BM_KeyInEmptyBox(benchmark::State &state)
{
    typeKeys(state, false, "empty key");
}
BENCHMARK(BM_KeyInEmptyBox)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyWithFileLoaded(benchmark::State &state)
{
    typeKeys(state, true, "loaded key");
}
BENCHMARK(BM_KeyWithFileLoaded)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A goal of nullptr: a part shown for where the time goes, with no goal of its own.
void printRatio(const char *what, const std::string &measured, const std::string &baseline, const char *goal)
{
    if (!seconds.count(measured) || !seconds.count(baseline))
        return;
    std::printf("ratio %s: %.2f wall (%.1f ms against %.1f ms), %.2f CPU (%.1f ms against %.1f ms)%s%s\n",
                what, seconds[measured] / seconds[baseline], seconds[measured] * 1e3, seconds[baseline] * 1e3,
                cpuSeconds[measured] / cpuSeconds[baseline], cpuSeconds[measured] * 1e3, cpuSeconds[baseline] * 1e3,
                goal ? "; goal " : "", goal ? goal : "");
    // The same as a RESULT line, which tools/bench.sh reads once a benchmark prints any.
    std::string id = measured;
    std::replace(id.begin(), id.end(), ' ', '_');
    std::string target = goal ? goal : "-";
    target.erase(std::remove(target.begin(), target.end(), ' '), target.end());
    if (target.rfind("<=", 0) == 0)
        target = "ratio" + target;
    std::string shown = what;
    shown.erase(0, shown.find_first_not_of(' '));
    std::printf("RESULT %s %.1f %.1f ms %.2f %s %s\n", id.c_str(), seconds[measured] * 1e3, seconds[baseline] * 1e3,
                seconds[measured] / seconds[baseline], target.c_str(), shown.c_str());
}

// Opening large files, as the user does, each scenario in a child process.

constexpr qint64 MiB = 1024 * 1024;

struct OpenFigures
{
    double shownMs = -1;
    double stallMs = -1;
    double scrollMs = -1;
    double keyMs = -1;
    double saveMs = -1;
    double saveStallMs = -1;
    double saveAllMs = -1;
    double saveAllStallMs = -1;
    double newStallMs = -1;
    double peakMiB = -1;
};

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

template<typename Body>
double millisecondsOf(Body body)
{
    QElapsedTimer clock;
    clock.start();
    body();
    settle();
    return double(clock.nsecsElapsed()) / 1e6;
}

// What happens with the file open: to its end, a key in the middle of the
// first line shown, and (the editor only) a save.
void afterOpening(QPlainTextEdit *box, OpenFigures &figures)
{
    figures.scrollMs = millisecondsOf([&] {
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        box->viewport()->repaint();
    });
    figures.keyMs = millisecondsOf([&] {
        QTest::keyClick(box, Qt::Key_A);
        box->viewport()->repaint();
    });
}

// In the child: opens the file one way and prints the figures.
int openChild(const QString &mode, const QString &file, const QString &saveTo)
{
    OpenFigures figures;
    QElapsedTimer clock;
    if (mode == u"bare"_s) {
        QPlainTextEdit box;
        box.setLineWrapMode(QPlainTextEdit::NoWrap);
        box.showMaximized();
        StallWatch watch;
        watch.reset();
        clock.start();
        {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return 1;
            QStringDecoder cp1250("windows-1250", QStringDecoder::Flag::Stateless);
            box.setPlainText(cp1250.decode(in.readAll()));
        }
        box.viewport()->repaint();
        settle();
        figures.shownMs = double(clock.nsecsElapsed()) / 1e6;
        figures.stallMs = watch.longestMs();
        afterOpening(&box, figures);
        watch.reset();
        box.clear();
        settle();
        figures.newStallMs = watch.longestMs();
    } else {
        frmEdytor editor;
        editor.showModal();
        StallWatch watch;
        watch.reset();
        clock.start();
        bool done = false;
        QTimer::singleShot(0, [&] {
            if (loadDocument(file, editor, editor.window()) != Loading::Done)
                qFatal("the file was not opened");
            editor.txtOknoTekstu->viewport()->repaint();
            figures.shownMs = double(clock.nsecsElapsed()) / 1e6;
            done = true;
        });
        while (!done)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        settle();
        figures.stallMs = watch.longestMs();
        afterOpening(editor.txtOknoTekstu, figures);
        watch.reset();
        figures.saveMs = millisecondsOf([&] { editor.saveAs(saveTo); });
        figures.saveStallMs = watch.longestMs();
        QTest::sendKeyEvent(QTest::Click, editor.txtOknoTekstu, Qt::Key_unknown, u"☃"_s, Qt::NoModifier);
        watch.reset();
        figures.saveAllMs = millisecondsOf([&] { editor.saveAs(saveTo); });
        figures.saveAllStallMs = watch.longestMs();
        if (editor.document().encoding != TextEncoding::Utf8)
            qFatal("the text was not saved in UTF-8");
        watch.reset();
        editor.mnuNowy->trigger();
        settle();
        figures.newStallMs = watch.longestMs();
        if (!editor.txtOknoTekstu->document()->isEmpty())
            qFatal("\"&Nowy\" left text in the box");
    }
    std::printf("FIGURES %f %f %f %f %f %f %f %f %f\n", figures.shownMs, figures.stallMs, figures.scrollMs,
                figures.keyMs, figures.saveMs, figures.saveStallMs, figures.saveAllMs, figures.saveAllStallMs,
                figures.newStallMs);
    return 0;
}

// Runs a program, its output read back; the peak memory from the system's
// account of the child.
QByteArray runChild(const QList<QByteArray> &arguments, double *peakMiB, double *wallMs)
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
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (wallMs)
        *wallMs = double(clock.nsecsElapsed()) / 1e6;
    if (peakMiB)
        *peakMiB = double(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : QByteArray();
}

std::optional<OpenFigures> openInChild(const char *self, const char *mode, const QString &file)
{
    OpenFigures figures;
    const QByteArray output = runChild({self, "--open-child", mode, QFile::encodeName(file),
                                        QFile::encodeName(file + u".zapisany"_s)},
                                       &figures.peakMiB, nullptr);
    QFile::remove(file + u".zapisany"_s);
    const QList<QByteArray> words = output.trimmed().split(' ');
    if (words.size() != 10 || words[0] != "FIGURES")
        return std::nullopt;
    figures.shownMs = words[1].toDouble();
    figures.stallMs = words[2].toDouble();
    figures.scrollMs = words[3].toDouble();
    figures.keyMs = words[4].toDouble();
    figures.saveMs = words[5].toDouble();
    figures.saveStallMs = words[6].toDouble();
    figures.saveAllMs = words[7].toDouble();
    figures.saveAllStallMs = words[8].toDouble();
    figures.newStallMs = words[9].toDouble();
    return figures;
}

void keepLowest(OpenFigures &lowest, const OpenFigures &run)
{
    auto low = [](double &kept, double now) {
        if (now >= 0 && (kept < 0 || now < kept))
            kept = now;
    };
    low(lowest.shownMs, run.shownMs);
    low(lowest.stallMs, run.stallMs);
    low(lowest.scrollMs, run.scrollMs);
    low(lowest.keyMs, run.keyMs);
    low(lowest.saveMs, run.saveMs);
    low(lowest.saveStallMs, run.saveStallMs);
    low(lowest.saveAllMs, run.saveAllMs);
    low(lowest.saveAllStallMs, run.saveAllStallMs);
    low(lowest.newStallMs, run.newStallMs);
    low(lowest.peakMiB, run.peakMiB);
}

void result(const char *id, double value, double baseline, const char *unit, const char *target, const char *what)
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
    std::printf("RESULT %s %s %s %s %s %s %s\n", id, shown, against, unit, ratio, target, what);
    std::fflush(stdout);
}

void writeLargeFixture(const QString &path, qint64 size, bool manyLines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fixture");
    // Code page 1250: "Zażółć gęślą jaźń, ĄĘŚ ŻÓŁW".
    const QByteArray words = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1, \xa5\xca\x8c \xaf\xd3\xa3W ";
    QByteArray chunk;
    qint64 written = 0;
    qint64 line = 0;
    while (written < size) {
        chunk.clear();
        while (chunk.size() < 4 * MiB) {
            if (manyLines) {
                QByteArray row = QByteArray::number(line++).rightJustified(8, '0') + ": " + words;
                row = row.leftJustified(48, '.') + "\r\n";
                chunk += row;
            } else {
                chunk += words;
            }
        }
        chunk.truncate(qsizetype(std::min<qint64>(chunk.size(), size - written)));
        file.write(chunk);
        written += chunk.size();
    }
}

void benchmarkOpening(const char *self)
{
    const int runs = std::max(1, qEnvironmentVariableIntValue("ULMENO_BENCH_OPEN_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("ULMENO_BENCH_OPEN_RUNS")
                                     : 3);
    struct Scenario
    {
        const char *id;
        const char *what;
        qint64 size;
        bool manyLines;
        const char *shownTarget;
    };
    const Scenario scenarios[] = {
        {"open200", "200 MB of many lines", 200 * 1000 * 1000, true, "-"},
        {"open50line", "50 MB of one line", 50 * 1000 * 1000, false, "ratio<=1.5"},
    };
    // ULMENO_BENCH_OPEN_ONLY=open200 runs one scenario alone.
    const QByteArray only = qgetenv("ULMENO_BENCH_OPEN_ONLY");
    for (const Scenario &scenario : scenarios) {
        if (!only.isEmpty() && only != scenario.id)
            continue;
        const QString file = fixturePath(QString::fromLatin1(scenario.id) + u".txt"_s);
        writeLargeFixture(file, scenario.size, scenario.manyLines);
        OpenFigures editor;
        OpenFigures bare;
        double floorMs = -1;
        for (int run = 0; run < runs; ++run) {
            double catMs = -1;
            runChild({"cat", QFile::encodeName(file)}, nullptr, &catMs);
            floorMs = floorMs < 0 ? catMs : std::min(floorMs, catMs);
            if (const auto figures = openInChild(self, "editor", file))
                keepLowest(editor, *figures);
            if (const auto figures = openInChild(self, "bare", file))
                keepLowest(bare, *figures);
        }
        const double fileMiB = double(scenario.size) / double(MiB);
        const std::string what = scenario.what;
        auto line = [&](const char *suffix, double value, double baseline, const char *unit, const char *target,
                        const std::string &text) {
            const std::string id = std::string(scenario.id) + "_" + suffix;
            result(id.c_str(), value, baseline, unit, target, (what + ": " + text).c_str());
        };
        line("shown", editor.shownMs, bare.shownMs, "ms", scenario.shownTarget,
             "open until shown / bare QPlainTextEdit");
        line("floor", editor.shownMs, floorMs, "ms", "-", "open until shown / cat of the file (the floor)");
        line("stall", editor.stallMs, bare.stallMs, "ms", "value<=100", "longest stall while opening / bare QPlainTextEdit");
        line("memory", editor.peakMiB, bare.peakMiB + fileMiB, "MiB", "ratio<=1",
             "peak memory / bare QPlainTextEdit plus the file's size");
        line("scroll", editor.scrollMs, bare.scrollMs, "ms", "value<=100", "then Ctrl+End / bare QPlainTextEdit");
        line("key", editor.keyMs, bare.keyMs, "ms", "value<=100", "then a key typed / bare QPlainTextEdit");
        line("save", editor.saveMs, -1, "ms", "-", "then saved, the whole save");
        line("savestall", editor.saveStallMs, -1, "ms", "value<=100", "longest stall while saving");
        line("saveall", editor.saveAllMs, -1, "ms", "-", "then a character code page 1250 lacks, saved in UTF-8");
        line("saveallstall", editor.saveAllStallMs, -1, "ms", "value<=100",
             "longest stall while saving every line encoded");
        line("newstall", editor.newStallMs, bare.newStallMs, "ms", "value<=100",
             "then \"&Nowy\", longest stall / clear() of the bare QPlainTextEdit");
        QFile::remove(file);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--open-child") == 0)
        return openChild(QString::fromLatin1(argv[2]), QFile::decodeName(argv[3]), QFile::decodeName(argv[4]));
    benchmark::Initialize(&argc, argv);
    QTemporaryDir temporary;
    folder = &temporary;
    makeFixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatio("open into editor / bare QPlainTextEdit", "open", "bare", "<= 1.5");
    printRatio("save / plain QFile write", "save", "qfile", "<= 2");
    printRatio("  save after a key typed / plain QFile write", "save after key", "qfile", nullptr);
    printRatio("  save with every line encoded / plain QFile write", "save encoded", "qfile", nullptr);
    printRatio("    of it plain QSaveFile write (atomic) / plain QFile write", "qsavefile", "qfile", nullptr);
    printRatio("  older route: the text out of the box / plain QFile write", "text out", "qfile", nullptr);
    printRatio("    of it Qt's own toRawText() / plain QFile write", "raw text", "qfile", nullptr);
    printRatio("  older route: encoding and atomic write / plain QFile write", "write", "qfile", nullptr);
    printRatio("key with the file loaded / key in an empty box", "loaded key", "empty key", "immediate");
    if (!qEnvironmentVariableIsSet("ULMENO_BENCH_SKIP_OPEN"))
        benchmarkOpening(argv[0]);
    return 0;
}
