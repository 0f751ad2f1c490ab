#include "documentsaver.h"

#include "background.h"
#include "encodedtext.h"
#include "errors.h"
#include "savefile.h"

#include <QDir>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

std::function<void()> saveStepObserver;

// What the writing thread shares with the window, and all it touches: the
// window may go on, or even be closed, while the bytes are written.
struct Saving
{
    explicit Saving(EncodedText::Snapshot ready)
        : snapshot(std::move(ready))
    {
    }
    EncodedText::Snapshot snapshot;
    // False when code page 1250 could not hold a long line.
    bool fits = true;
    std::atomic<qint64> written{0};
    std::atomic<qint64> total{-1};
};

// Counts the bytes that pass, for the progress window.
class CountingSink final : public ByteSink
{
public:
    CountingSink(ByteSink &sink, std::atomic<qint64> &count)
        : m_sink(sink)
        , m_count(count)
    {
    }
    void write(QByteArrayView bytes) override
    {
        m_sink.write(bytes);
        m_count.fetch_add(bytes.size(), std::memory_order_relaxed);
    }
    void restart() override
    {
        m_sink.restart();
        m_count.store(0, std::memory_order_relaxed);
    }

private:
    ByteSink &m_sink;
    std::atomic<qint64> &m_count;
};

void showPreparing(ProgressWindow &window, const QString &fileName, qsizetype done, qsizetype total)
{
    // The label and the bar tell the same figure.
    const int steps = progressSteps(done, total);
    window.display(u"Zapisywanie pliku %1…\nPrzygotowywanie tekstu do zapisu: %2%"_s.arg(fileName).arg(
                       steps / (ProgressWindow::Steps / 100)),
                   steps);
}

void showWriting(ProgressWindow &window, const QString &fileName, qint64 done, qint64 total)
{
    window.display(u"Zapisywanie pliku %1…\nZapisano %2 MB z %3 MB."_s.arg(fileName, megabytesText(done),
                                                                         megabytesText(total)),
                   progressSteps(done, total));
}

// The window was closed before its text was ready to be written: nothing was.
RuntimeError closedWhileSaving(const QString &fileName)
{
    return RuntimeError(ErrorCode::InvalidProcedureCall,
                        u"Nie zapisano pliku %1 (okno edytora zamknięto w trakcie zapisu)."_s.arg(fileName));
}

} // namespace

TextEncoding saveDocument(const QString &fileName, const QPointer<EncodedText> &encoded, TextEncoding encoding,
                          LineBreak style, QWidget *over, const std::function<bool()> &windowAlive)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    ProgressWindow progress(u"progressZapisywanie"_s, ProgressWindow::Cancel::NotAllowed, over);
    BusyWait busy(progress);
    for (;;) {
        // The lines changed since the file was read or last saved are
        // encoded here, where the box is, a budget at a time.
        encoded->prepare(encoding, style);
        showPreparing(progress, shown, encoded->preparedLength(), encoded->length());
        const std::chrono::milliseconds budget = saveStepObserver ? std::chrono::milliseconds(0) : BusyStepBudget;
        while (!encoded->prepareStep(QDeadlineTimer(budget, Qt::PreciseTimer))) {
            showPreparing(progress, shown, encoded->preparedLength(), encoded->length());
            if (saveStepObserver)
                saveStepObserver();
            busy.turn(QEventLoop::AllEvents);
            // Closed meanwhile (not by the user, whose input waits): its text
            // is no longer the user's, whether or not the box is deleted yet.
            if (!encoded || !windowAlive())
                throw closedWhileSaving(shown);
        }

        // Everything else on a thread of its own: encoding the long lines,
        // writing, syncing, renaming.
        const auto saving = std::make_shared<Saving>(encoded->snapshot());
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &progress, [&progress, &shown, saving] {
            if (const qint64 total = saving->total.load(); total >= 0)
                showWriting(progress, shown, saving->written.load(std::memory_order_relaxed), total);
        });
        tick.start(50);
        std::exception_ptr failure;
        try {
            busy.waitFor([saving, fileName] {
                if (!saving->snapshot.encode()) {
                    saving->fits = false;
                    return;
                }
                saving->total.store(saving->snapshot.size());
                saveFile(fileName, [&saving](ByteSink &file) {
                    CountingSink counted(file, saving->written);
                    saving->snapshot.write(counted);
                });
            });
        } catch (...) {
            failure = std::current_exception();
        }
        // The long lines encoded stand for the text, saved or not, in place
        // of their characters taken out of the box.
        const TextEncoding used = saving->snapshot.encoding();
        if (encoded)
            encoded->keep(std::move(saving->snapshot));
        if (failure)
            std::rethrow_exception(failure);
        if (saving->fits)
            return used;
        // A long line code page 1250 cannot hold: the whole text in UTF-8.
        encoding = TextEncoding::Utf8;
        if (!encoded || !windowAlive())
            throw closedWhileSaving(shown);
    }
}

namespace testing {

void setSaveStepObserver(std::function<void()> observer)
{
    saveStepObserver = std::move(observer);
}

} // namespace testing

} // namespace ulmeno
