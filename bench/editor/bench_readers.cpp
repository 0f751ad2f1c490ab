// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader's questions cost in a line of 50 MB:
//   bench_readers            (QT_QPA_PLATFORM=offscreen when there is no display)
//
// The text box holds a short line, one of 50 MB and a short one after it,
// its breaks CR LF; each benchmark asks, through the box's accessible text
// interface, what readers ask as the caret goes: the line at a place, the
// character count after a key typed in the long line, the text around a
// place, and the caret put at a place and read back. Then the count after a
// key typed near the top of a text of a million short lines, whose breaks
// below the key are not counted again. The goal for each is well under half
// a second.
#include "document.h"
#include "textbox.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace ulmeno;

namespace {

constexpr int LongLine = 50 << 20;

TextBox *box()
{
    static TextBox *box = [] {
        auto *made = new TextBox;
        QByteArray file = "pierwsza\r\n";
        file += QByteArray(LongLine, 'a');
        file += "\r\nostatnia";
        made->setBuffer(textOf(file));
        made->resize(600, 300);
        made->show();
        QApplication::processEvents();
        return made;
    }();
    return box;
}

QAccessibleTextInterface *reader()
{
    return QAccessible::queryAccessibleInterface(box())->textInterface();
}

template<typename Body>
void timed(benchmark::State &state, Body body)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        body();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_LineAtAPlace(benchmark::State &state)
{
    QAccessibleTextInterface *text = reader();
    int at = 7;
    timed(state, [&] {
        int start = 0;
        int end = 0;
        at = int((qint64(at) * 7919 + 104729) % text->characterCount());
        benchmark::DoNotOptimize(text->textAtOffset(at, QAccessible::LineBoundary, &start, &end));
    });
}
BENCHMARK(BM_LineAtAPlace)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CountAfterAKey(benchmark::State &state)
{
    QAccessibleTextInterface *text = reader();
    timed(state, [&] {
        box()->setCursorPosition(LongLine / 2);
        box()->insertText(QStringLiteral("x"));
        benchmark::DoNotOptimize(text->characterCount());
    });
}
BENCHMARK(BM_CountAfterAKey)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TextAroundAPlace(benchmark::State &state)
{
    QAccessibleTextInterface *text = reader();
    int at = 11;
    timed(state, [&] {
        at = int((qint64(at) * 7919 + 104729) % (text->characterCount() - 200));
        benchmark::DoNotOptimize(text->text(at, at + 200));
    });
}
BENCHMARK(BM_TextAroundAPlace)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CaretPutAndRead(benchmark::State &state)
{
    QAccessibleTextInterface *text = reader();
    int at = 13;
    timed(state, [&] {
        at = int((qint64(at) * 7919 + 104729) % text->characterCount());
        text->setCursorPosition(at);
        benchmark::DoNotOptimize(text->cursorPosition());
    });
}
BENCHMARK(BM_CaretPutAndRead)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

TextBox *manyLines()
{
    static TextBox *box = [] {
        auto *made = new TextBox;
        QByteArray file;
        for (int line = 0; line < 1000000; ++line)
            file += line % 3 ? "wiersz tekstu\r\n" : "wiersz tekstu\n";
        made->setBuffer(textOf(file));
        made->resize(600, 300);
        made->show();
        QApplication::processEvents();
        return made;
    }();
    return box;
}

void BM_CountAfterAKeyAtTheTop(benchmark::State &state)
{
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(manyLines())->textInterface();
    benchmark::DoNotOptimize(text->characterCount());
    timed(state, [&] {
        manyLines()->setCursorPosition(150);
        manyLines()->insertText(QStringLiteral("x\r\n"));
        benchmark::DoNotOptimize(text->characterCount());
    });
}
BENCHMARK(BM_CountAfterAKeyAtTheTop)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete box();
    delete manyLines();
    return 0;
}
