#include "documentloader.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// How long a read may take before the progress window appears.
constexpr int QuietMilliseconds = 400;

// Keeps the busy cursor for exactly as long as it lives.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

Document loadDocument(const QString &fileName, QWidget *parent)
{
    BusyCursor busy;
    Document document;
    std::exception_ptr failure;
    // The reading runs beside the event loop, so the windows keep painting;
    // everything it touches stays on its own stack until it has finished.
    std::unique_ptr<QThread> reader(QThread::create([&] {
        try {
            document = readDocument(fileName);
        } catch (...) {
            failure = std::current_exception();
        }
    }));

    QEventLoop loop;
    QObject::connect(reader.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QProgressDialog progress(u"Wczytywanie pliku %1…"_s.arg(fileName), QString(), 0, 0, parent);
    progress.setObjectName(u"progressWczytywanie"_s);
    progress.setWindowTitle(u"Ulmeno"_s);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.hide();
    QTimer slow;
    slow.setSingleShot(true);
    QObject::connect(&slow, &QTimer::timeout, &progress, &QProgressDialog::show);

    reader->start();
    slow.start(QuietMilliseconds);
    // Input goes nowhere while the file is read: the dialog that asked for it
    // must not be pressed twice.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    reader->wait();

    if (failure)
        std::rethrow_exception(failure);
    return document;
}

} // namespace ulmeno
