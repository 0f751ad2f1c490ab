#include "documentloader.h"

#include "background.h"
#include "dialogs.h"
#include "documentfill.h"
#include "errors.h"
#include "filereader.h"
#include "frmedytor.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// How long loading may take before the progress window appears.
constexpr int QuietMilliseconds = 400;
// The longest the box takes in text before the event loop turns again.
constexpr std::chrono::milliseconds StepBudget(15);
constexpr int ProgressSteps = 1000;

// Keeps the busy cursor for exactly as long as it lives.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// What the reading thread shares with the window. It lives as long as either
// needs it: a cancelled reading may end after the window has gone on.
struct Reading
{
    ReadProgress progress;
    std::atomic<bool> finished{false};
    std::optional<PreparedDocument> prepared;
    std::exception_ptr failure;
};

QString megabytes(qint64 bytes)
{
    return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

int steps(qint64 done, qint64 total)
{
    return total > 0 ? int(std::min<qint64>(done, total) * ProgressSteps / total) : ProgressSteps;
}

// The progress window: what is being done, how far it is, and "Anuluj".
// Escape and the close box cancel as the button does.
class ProgressWindow final : public QDialog
{
public:
    ProgressWindow(const QString &fileName, QWidget *parent)
        : QDialog(parent)
        , m_fileName(QDir::toNativeSeparators(fileName))
    {
        setObjectName(u"progressWczytywanie"_s);
        setWindowTitle(applicationTitle);
        setWindowModality(Qt::ApplicationModal);
        auto *lblPostep = new QLabel(this);
        lblPostep->setObjectName(u"lblPostep"_s);
        lblPostep->setTextFormat(Qt::PlainText);
        auto *barPostep = new QProgressBar(this);
        barPostep->setObjectName(u"barPostep"_s);
        barPostep->setRange(0, ProgressSteps);
        barPostep->setValue(0);
        auto *cmdAnuluj = new QPushButton(u"&Anuluj"_s, this);
        cmdAnuluj->setObjectName(u"cmdAnuluj"_s);
        cmdAnuluj->setAutoDefault(true);
        auto *column = new QVBoxLayout(this);
        column->addWidget(lblPostep);
        column->addWidget(barPostep);
        column->addWidget(cmdAnuluj, 0, Qt::AlignHCenter);
        m_label = lblPostep;
        m_bar = barPostep;
        connect(cmdAnuluj, &QPushButton::clicked, this, &ProgressWindow::reject);
        // The open dialog beneath has an "&Anuluj" too, which would make
        // Alt+A only move the focus between the two.
        for (QWidget *part : std::initializer_list<QWidget *>{this, lblPostep, barPostep, cmdAnuluj})
            part->installEventFilter(this);
        showReading(0, 0);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_A && key->modifiers() == Qt::AltModifier) {
                event->accept();
                if (event->type() == QEvent::KeyPress)
                    reject();
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

    void reject() override
    {
        m_cancelled = true;
        QDialog::reject();
    }

    bool cancelled() const { return m_cancelled; }

    void showReading(qint64 done, qint64 total)
    {
        display(u"Wczytywanie pliku %1…\nPrzeczytano %2 MB z %3 MB."_s.arg(m_fileName, megabytes(done), megabytes(total)),
             steps(done, total));
    }

    void showFilling(qint64 done, qint64 total)
    {
        display(u"Wstawianie tekstu pliku %1 do okna…\nWstawiono %2% tekstu."_s.arg(m_fileName).arg(
                 steps(done, total) / (ProgressSteps / 100)),
             steps(done, total));
    }

private:
    void display(const QString &text, int value)
    {
        if (m_label->text() != text)
            m_label->setText(text);
        m_bar->setValue(value);
    }

    QString m_fileName;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    bool m_cancelled = false;
};

} // namespace

Loading loadDocument(const QString &fileName, frmEdytor &editor, QWidget *parent)
{
    BusyCursor busy;
    auto reading = std::make_shared<Reading>();
    runInBackground([reading, fileName] {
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
        reading->finished.store(true);
        // Wakes the event loop waiting for it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });

    ProgressWindow progress(fileName, parent);
    QTimer slow;
    slow.setSingleShot(true);
    QObject::connect(&slow, &QTimer::timeout, &progress, [&progress] {
        if (!progress.cancelled())
            progress.show();
    });
    slow.start(QuietMilliseconds);
    // Input goes nowhere until the progress window is up: the dialog that
    // asked for the file must not be pressed twice. From then on the window,
    // modal, takes it.
    auto turn = [&progress](QEventLoop::ProcessEventsFlags flags) {
        if (!progress.isVisible())
            flags |= QEventLoop::ExcludeUserInputEvents;
        QCoreApplication::processEvents(flags);
    };

    {
        // Moves the progress on, and wakes the waiting loop to look at the reading.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &progress, [&progress, reading] {
            progress.showReading(reading->progress.done.load(), reading->progress.total.load());
        });
        tick.start(50);
        while (!reading->finished.load()) {
            turn(QEventLoop::WaitForMoreEvents);
            if (progress.cancelled()) {
                // The thread stops at its next piece and frees what it read.
                reading->progress.cancelled.store(true);
                return Loading::Cancelled;
            }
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
        while (!fill->step(StepBudget)) {
            progress.showFilling(fill->filled(), fill->total());
            turn(QEventLoop::AllEvents);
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
