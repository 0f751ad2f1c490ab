// SPDX-License-Identifier: GPL-3.0-or-later
// Running out of memory in the middle of an edit, an undo, a redo or a
// snapshot leaves the buffer exactly as it was. This executable replaces the
// global operator new so that the n-th allocation from now throws
// std::bad_alloc, and each operation is run with n = 0, 1, 2, ... until it
// gets through; after every failure the text, its lines and its undo history
// must be those from before.
#include "plaintext.h"
#include "textbuffer.h"

#include <QTest>

#include <cstdlib>
#include <new>

using namespace Qt::StringLiterals;
using namespace ulmeno::text;

namespace {

// Allocations left before one fails; negative: none fails.
long allocationsLeft = -1;
// Counts the allocations let through while a countdown runs; failures() sets it back to zero
// before each attempt.
long allocationsCounted = 0;

// With a countdown running, the call that finds allocationsLeft at zero throws before any memory
// is taken, and each earlier call uses up one. For example, with allocationsLeft = 2 the first two
// calls succeed (leaving 1, then 0) and the third throws. With allocationsLeft negative, only a
// real malloc failure throws.
void *allocate(std::size_t size)
{
    if (allocationsLeft >= 0) {
        if (allocationsLeft == 0)
            throw std::bad_alloc();
        --allocationsLeft;
        ++allocationsCounted;
    }
    // A zero-byte request asks malloc for one byte, so each successful new returns a non-null
    // pointer.
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// Uses the same countdown as allocate(), so aligned and plain allocations count against one shared
// budget.
void *allocateAligned(std::size_t size, std::align_val_t alignment)
{
    if (allocationsLeft >= 0) {
        if (allocationsLeft == 0)
            throw std::bad_alloc();
        --allocationsLeft;
        ++allocationsCounted;
    }
    const std::size_t align = std::size_t(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up.
    // For example, size 10 with alignment 64 gives (10 + 63) / 64 * 64 = 64.
    if (void *memory = std::aligned_alloc(align, (size + align - 1) / align * align))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
// The nothrow forms run the same countdown but turn the injected std::bad_alloc into a null
// return, so code that calls nothrow new sees the failure as nullptr.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
// Every replaced delete hands the memory to std::free, matching the malloc and aligned_alloc calls
// above. The sized, nothrow and aligned forms ignore their extra arguments.
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

namespace {

// All that can be seen of a buffer, its undo history walked through.
struct Seen
{
    // The whole text, read from offset 0 to the buffer's length.
    QString text;
    // lineStarts and lengths hold one entry per line from lineStart() and lineLength(), so a
    // failure that damages the line index shows even when the text matches.
    QList<qsizetype> lineStarts;
    QList<qint64> lengths;
    bool canUndo = false;
    bool canRedo = false;
    // Compared along with the text, so an operation that bumps the revision and then fails is
    // caught.
    quint64 revision = 0;
    // The text after each undo from here, then after each redo back.
    QStringList history;

    // Compares every field, including history, so an undo stack that a failure changed makes two
    // Seen values unequal.
    bool operator==(const Seen &) const = default;
};

QString wholeText(const TextBuffer &buffer)
{
    return buffer.text(0, buffer.length());
}

// Walks the history and comes back to where it was.
Seen seen(TextBuffer &buffer)
{
    // Called only while allocationsLeft is -1, so the walk through undo and redo is never
    // interrupted by an injected failure.
    Seen seen;
    seen.text = wholeText(buffer);
    for (qint64 line = 0; line < buffer.lineCount(); ++line) {
        seen.lineStarts.append(buffer.lineStart(line));
        seen.lengths.append(buffer.lineLength(line));
    }
    seen.canUndo = buffer.canUndo();
    seen.canRedo = buffer.canRedo();
    seen.revision = buffer.revision();
    int undone = 0;
    while (buffer.canUndo()) {
        buffer.undo();
        seen.history.append(wholeText(buffer));
        ++undone;
    }
    int redone = 0;
    while (buffer.canRedo()) {
        buffer.redo();
        seen.history.append(wholeText(buffer));
        ++redone;
    }
    // After undoing everything and redoing everything, the buffer sits at its newest step. It then
    // undoes redone - undone times to return to where it started. For example, 2 undos and 3 redos
    // (one redo was pending) need one undo back.
    for (; redone > undone; --redone)
        buffer.undo();
    return seen;
}

using Operation = std::function<void(TextBuffer &)>;
using Setup = std::function<std::unique_ptr<TextBuffer>()>;

std::shared_ptr<TextSource> crLfFile()
{
    // 4095 'a' bytes put the CR at byte 4095 and the LF at 4096, so the pair straddles a 4096-byte
    // boundary. The 2000 LF-ended lines that follow are code page 1250 bytes.
    QByteArray bytes = QByteArray(4095, 'a') + "\r\n" + QByteArray("Za\xbf\xf3\xb3\xe6\n").repeated(2000);
    return std::make_shared<TextSource>(bytes, TextEncoding::Cp1250);
}

} // namespace

// Registers the std::function types so they can be test data columns.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(Setup)

class TextMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void failures_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Operation>("operation");
        // Each row builds a fresh buffer, because the expected run and the failing runs must each
        // start from the same state.
        const Setup file = [] { return std::make_unique<TextBuffer>(crLfFile()); };
        // Leaves a typing step, a replacement over the CR LF, a lone high surrogate followed by
        // "c", and then an undo. This gives the undo and redo rows a step to work on and leaves
        // "c" pending as a redo.
        const Setup edited = [] {
            auto buffer = std::make_unique<TextBuffer>(crLfFile());
            buffer->replace(10, 0, u"ab"_s, EditKind::Typing);
            buffer->replace(4090, 3, u"x\r"_s);
            buffer->replace(5000, 10, u"\xD83D"_s);
            buffer->replace(5001, 0, u"c"_s);
            buffer->undo();
            return buffer;
        };
        QTest::newRow("the first edit of a file") << file << Operation([](TextBuffer &buffer) {
            buffer.replace(100, 5, u"zażółć"_s);
        });
        QTest::newRow("typing on") << edited << Operation([](TextBuffer &buffer) {
            buffer.replace(12, 0, u"c"_s, EditKind::Typing);
        });
        QTest::newRow("typing elsewhere") << edited << Operation([](TextBuffer &buffer) {
            buffer.replace(3, 0, u"c"_s, EditKind::Typing);
        });
        QTest::newRow("an LF after a CR") << edited << Operation([](TextBuffer &buffer) {
            buffer.replace(4092, 0, u"\n"_s);
        });
        QTest::newRow("a deletion joining pair halves") << edited << Operation([](TextBuffer &buffer) {
            buffer.replace(4092, 12, QString()); // "x\r" meets a line's "\n"
        });
        QTest::newRow("a low surrogate after a high one") << edited << Operation([](TextBuffer &buffer) {
            buffer.replace(5001, 0, u"\xDE00"_s);
        });
        QTest::newRow("a paste of many pieces") << edited << Operation([](TextBuffer &buffer) {
            buffer.replace(2000, 100, u"abc\r\n"_s.repeated(5000));
        });
        QTest::newRow("undo") << edited << Operation([](TextBuffer &buffer) { buffer.undo(); });
        QTest::newRow("redo") << edited << Operation([](TextBuffer &buffer) { buffer.redo(); });
        QTest::newRow("snapshot") << edited << Operation([](TextBuffer &buffer) {
            const TextSnapshot snapshot = buffer.snapshot();
            QCOMPARE(snapshot.length(), buffer.length());
        });
    }

    void failures()
    {
        QFETCH(Setup, setup);
        QFETCH(Operation, operation);
        // The expected state comes from a separate buffer that runs the operation with no injected
        // failures.
        const std::unique_ptr<TextBuffer> expected = setup();
        operation(*expected);
        const Seen after = seen(*expected);

        const std::unique_ptr<TextBuffer> made = setup();
        TextBuffer &buffer = *made;
        const Seen before = seen(buffer);
        int failures = 0;
        // n = 0 fails the operation's first allocation. If the operation makes k allocations, n =
        // 0 to k - 1 each fail, and n = k gets through and ends the loop.
        for (long n = 0;; ++n) {
            allocationsLeft = n;
            allocationsCounted = 0;
            bool failed = false;
            try {
                operation(buffer);
            } catch (const std::bad_alloc &) {
                failed = true;
            }
            // Turned off before any checks, so seen() and QCOMPARE allocate freely.
            allocationsLeft = -1;
            if (!failed)
                break;
            ++failures;
            // Each failed attempt must leave everything as before, since the next attempt reuses
            // this same buffer.
            QCOMPARE(seen(buffer), before);
        }
        // Got through at last, as if nothing had failed before.
        QCOMPARE(seen(buffer), after);
        // failures equals the number of allocations the successful run made.
        qInfo("%d failures before it got through", failures);
    }
};

QTEST_GUILESS_MAIN(TextMemoryTest)
#include "test_textmemory.moc"
