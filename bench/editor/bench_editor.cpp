// Opening and saving a 50 MB, one-million-line code page 1250 document:
//   bench_editor            (QT_QPA_PLATFORM=offscreen when there is no display)
// Prints opening it into the editor (read, decode, put in the box) against
// putting the same decoded text into a bare QPlainTextEdit; saving it against
// writing the same bytes with a plain QFile, with the parts of a save timed
// alone against the same baseline; and a key typed with the file
// loaded against one typed into an empty box. The document is made here, in a
// temporary folder.
#include "document.h"
#include "frmedytor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <cstdio>
#include <ctime>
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

// The same bytes written atomically, as Save must: QSaveFile, which also
// waits for them to reach the disk before it replaces the file.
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
                   [&] { writeDocument(fixturePath(u"zapisany.txt"_s), document.text, document.encoding); });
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
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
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
    return 0;
}
