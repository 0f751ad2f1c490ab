// SPDX-License-Identifier: GPL-3.0-or-later
#include "pasting.h"

#include "background.h"
#include "memorybudget.h"
#include "textbuffer.h"

#include <QTimer>

#include <memory>
#include <mutex>
#include <new>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// Characters gone through between two looks at a cancel.
constexpr qsizetype Stride = qsizetype(1) << 20;
// From this many characters on, a paste is made ready on a thread.
constexpr qsizetype LargePaste = qsizetype(1) << 20;

// The mutex guards pasteObserver. Tests set it, and inLineStyle reads it once per call, on
// whichever thread runs that call.
std::mutex observerMutex;
std::function<void(qint64, qint64)> pasteObserver;

bool isBreak(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// Whether the text has to be copied to take the style's breaks.
bool needsRestyling(const QString &text, QStringView style)
{
    const bool cr = text.contains(u'\r');
    // A copy is needed when there is any break, unless the style is LF and there is no CR. For
    // example, "a\nb" with style "\n" stays as it is, while with "\r\n" it is copied.
    return (cr || text.contains(u'\n')) && !(style == u"\n" && !cr);
}

// The length of the text once its breaks are written as `style`.
qsizetype styledLength(const QString &text, QStringView style)
{
    const char16_t *const begin = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = begin + text.size();
    qsizetype breaks = 0;
    qsizetype pairs = 0;
    for (const char16_t *at = begin; at < end; ++at) {
        if (isBreak(*at)) {
            ++breaks;
            if (*at == u'\r' && at + 1 < end && at[1] == u'\n') {
                ++pairs;
                ++at;
            }
        }
    }
    // A CR LF counts as one break. Example: "a\r\nb\rc" has size 6, 2 breaks and 1 pair. With
    // style "\n" that gives 6 - 2 - 1 + 2 = 5, the length of "a\nb\nc".
    return text.size() - pairs * 2 - (breaks - pairs) + breaks * style.size();
}

} // namespace

QString inLineStyle(const QString &text, QStringView style, const std::atomic<bool> *cancel, std::atomic<qint64> *done)
{
    const char16_t *const begin = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = begin + text.size();
    // The observer is copied under the lock, so the callback runs without holding the mutex, and a
    // later setPasteObserver does not change this call.
    std::function<void(qint64, qint64)> observer;
    {
        const std::lock_guard lock(observerMutex);
        observer = pasteObserver;
    }
    QString made;
    // Made once at its final size: growing it would hold two copies at once.
    made.reserve(styledLength(text, style));
    const char16_t *run = begin;
    for (const char16_t *at = begin; at < end; ++at) {
        // Progress is published and the cancel flag is read only once every Stride characters.
        // Returning {} yields a null QString, which preparePaste takes as a cancel.
        if (const qsizetype index = at - begin; index > 0 && index % Stride == 0) {
            if (done)
                done->store(index);
            if (observer)
                observer(index, text.size());
            if (cancel && cancel->load())
                return {};
        }
        if (!isBreak(*at))
            continue;
        // The run before the break goes in, followed by one style break. The LF of a CR LF is
        // skipped, so the pair becomes a single break.
        made.append(QStringView(run, at)).append(style);
        if (*at == u'\r' && at + 1 < end && at[1] == u'\n')
            ++at;
        run = at + 1;
    }
    // The rest after the last break. A text without breaks is copied whole.
    made.append(QStringView(run, end));
    if (done)
        done->store(text.size());
    return made;
}

qint64 memoryToPaste(const QString &text, QStringView style)
{
    // Without restyling the text goes in as given, so only the model's share is counted. With
    // restyling, the copy's bytes are counted too.
    if (!needsRestyling(text, style))
        return text::TextBuffer::memoryToInsert(text.size());
    const qint64 units = styledLength(text, style);
    return units * qint64(sizeof(char16_t)) + text::TextBuffer::memoryToInsert(units);
}

std::optional<QString> preparePaste(const QString &text, QStringView style, QWidget *over)
{
    const bool restyled = needsRestyling(text, style);
    // Small pastes are restyled on the calling thread, with no progress window and no check
    // against the memory budget.
    if (text.size() < LargePaste)
        return restyled ? inLineStyle(text, style) : text;
    if (!restyled) {
        // A large text that needs no copy is checked here, and throws before anything is made.
        if (!memoryAllows(memoryToPaste(text, style)))
            throw std::bad_alloc();
        return text;
    }

    struct Job
    {
        std::atomic<bool> cancelled{false};
        std::atomic<qint64> done{0};
        QString made;
    };
    // The thread may outlive a cancelled wait: it owns what it touches.
    auto job = std::make_shared<Job>();
    ProgressWindow progress(u"progressWklejanie"_s, ProgressWindow::Cancel::Allowed, over);
    const auto show = [&progress, &job, total = text.size()] {
        const qint64 done = job->done.load();
        progress.display(u"Wklejanie tekstu…\nPrzygotowano %1 MB z %2 MB."_s.arg(
                             megabytesText(done), megabytesText(total)),
                         progressSteps(done, total));
    };
    show();
    BusyWait busy(progress);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, show);
    // The progress text is refreshed every 50 ms from job->done, which the worker stores
    // atomically.
    tick.start(50);
    const bool finished = busy.waitFor(
        [job, text, style = style.toString()] {
            if (!memoryAllows(memoryToPaste(text, style)))
                throw std::bad_alloc();
            job->made = inLineStyle(text, style, &job->cancelled, &job->done);
        },
        [&progress] { return progress.cancelled(); });
    // The flag is set both on a cancelled wait and on a cancelled run, so a thread still running
    // stops at its next stride.
    if (!finished || job->made.isNull()) {
        job->cancelled.store(true);
        return std::nullopt;
    }
    return std::move(job->made);
}

namespace testing {

void setPasteObserver(std::function<void(qint64 done, qint64 total)> observer)
{
    const std::lock_guard lock(observerMutex);
    // Passing an empty function turns the observer off.
    pasteObserver = std::move(observer);
}

} // namespace testing

} // namespace ulmeno
