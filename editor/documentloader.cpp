#include "documentloader.h"

#include "background.h"
#include "documentfill.h"
#include "errors.h"
#include "filereader.h"
#include "frmedytor.h"

#include <QDir>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// What the reading thread shares with the window. It lives as long as either
// needs it: a cancelled reading may end after the window has gone on.
struct Reading
{
    ReadProgress progress;
    std::optional<PreparedDocument> prepared;
    std::exception_ptr failure;
};

void showReading(ProgressWindow &window, const QString &fileName, qint64 done, qint64 total)
{
    window.display(u"Wczytywanie pliku %1…\nPrzeczytano %2 MB z %3 MB."_s.arg(fileName, megabytesText(done),
                                                                             megabytesText(total)),
                   progressSteps(done, total));
}

void showFilling(ProgressWindow &window, const QString &fileName, qint64 done, qint64 total)
{
    window.display(u"Wstawianie tekstu pliku %1 do okna…\nWstawiono %2% tekstu."_s.arg(fileName).arg(
                       progressSteps(done, total) / (ProgressWindow::Steps / 100)),
                   progressSteps(done, total));
}

} // namespace

Loading loadDocument(const QString &fileName, frmEdytor &editor, QWidget *parent)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    ProgressWindow progress(u"progressWczytywanie"_s, ProgressWindow::Cancel::Allowed, parent);
    showReading(progress, shown, 0, 0);
    // Input goes nowhere until the progress window is up: the dialog that
    // asked for the file must not be pressed twice.
    BusyWait busy(progress);
    auto reading = std::make_shared<Reading>();
    {
        // Moves the progress on while the file is read.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &progress, [&progress, &shown, reading] {
            showReading(progress, shown, reading->progress.done.load(), reading->progress.total.load());
        });
        tick.start(50);
        const bool read = busy.waitFor(
            [reading, fileName] {
                try {
                    Document document = readDocument(fileName, &reading->progress);
                    if (!reading->progress.cancelled.load())
                        reading->prepared = prepareDocument(std::move(document));
                } catch (const ReadCancelled &) {
                } catch (const std::bad_alloc &) {
                    reading->prepared.reset();
                    reading->failure = std::make_exception_ptr(outOfMemoryFor(fileName));
                } catch (...) {
                    reading->failure = std::current_exception();
                }
            },
            [&progress] { return progress.cancelled(); });
        if (!read) {
            // The thread stops at its next piece and frees what it read.
            reading->progress.cancelled.store(true);
            return Loading::Cancelled;
        }
    }
    if (reading->failure)
        std::rethrow_exception(reading->failure);
    if (!reading->prepared)
        return Loading::Cancelled;
    PreparedDocument prepared = std::move(*reading->prepared);
    reading.reset();

    std::unique_ptr<DocumentFill> fill;
    try {
        fill = editor.fillDocument(std::move(prepared));
        while (!fill->step(BusyStepBudget)) {
            showFilling(progress, shown, fill->filled(), fill->total());
            busy.turn(QEventLoop::AllEvents);
            if (progress.cancelled()) {
                // Dropped unfinished, the fill puts the earlier text back.
                fill.reset();
                return Loading::Cancelled;
            }
        }
        fill->finish();
    } catch (const std::bad_alloc &) {
        fill.reset();
        throw outOfMemoryFor(fileName);
    }
    return Loading::Done;
}

} // namespace ulmeno
