// SPDX-License-Identifier: GPL-3.0-or-later
#include "background.h"

#include "dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

std::mutex runningMutex;
std::vector<QThread *> running;

void forget(QThread *thread)
{
    {
        const std::lock_guard lock(runningMutex);
        const auto found = std::find(running.begin(), running.end(), thread);
        if (found == running.end())
            return; // already waited for and deleted
        running.erase(found);
    }
    thread->wait();
    delete thread;
}

// The work needs little stack; a small one leaves address space for the
// text where the process's address space is limited.
constexpr uint StackSize = 1u << 20;

// Starts the thread; false when the system made none (no memory, too many
// threads), and it is then forgotten again.
bool start(QThread *thread)
{
    static const bool waitsAtExit = [] {
        qAddPostRoutine(waitForBackgroundWork);
        return true;
    }();
    Q_UNUSED(waitsAtExit);
    {
        const std::lock_guard lock(runningMutex);
        running.push_back(thread);
    }
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [thread] { forget(thread); },
                     Qt::QueuedConnection);
    thread->setStackSize(StackSize);
    thread->start(QThread::LowPriority);
    if (thread->isRunning() || thread->isFinished())
        return true;
    {
        const std::lock_guard lock(runningMutex);
        running.erase(std::find(running.begin(), running.end(), thread));
    }
    delete thread;
    return false;
}

} // namespace

void runInBackground(std::function<void()> work)
{
    // Without a thread, the work is done here and now: slower, never lost.
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    if (!start(QThread::create([shared] { (*shared)(); })))
        (*shared)();
}

void giveMemoryBack()
{
#ifdef __GLIBC__
    // Millions of small blocks freed leave pages the allocator keeps.
    ::malloc_trim(0);
#endif
}

void waitForBackgroundWork()
{
    std::vector<QThread *> threads;
    {
        const std::lock_guard lock(runningMutex);
        threads.swap(running);
    }
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
}

ProgressWindow::ProgressWindow(const QString &objectName, Cancel cancel, QWidget *over)
    : m_cancellable(cancel == Cancel::Allowed)
{
    setObjectName(objectName);
    setWindowTitle(applicationTitle);
    setWindowModality(Qt::ApplicationModal);
    // Placed over that window, as a child would be (see QDialog::adjustPosition).
    if (over && over->window()->windowHandle()) {
        create();
        windowHandle()->setTransientParent(over->window()->windowHandle());
    }
    auto *lblPostep = new QLabel(this);
    lblPostep->setObjectName(u"lblPostep"_s);
    lblPostep->setTextFormat(Qt::PlainText);
    auto *barPostep = new QProgressBar(this);
    barPostep->setObjectName(u"barPostep"_s);
    barPostep->setRange(0, Steps);
    barPostep->setValue(0);
    auto *column = new QVBoxLayout(this);
    column->addWidget(lblPostep);
    column->addWidget(barPostep);
    m_label = lblPostep;
    m_bar = barPostep;
    if (!m_cancellable)
        return;
    auto *cmdAnuluj = new QPushButton(u"&Anuluj"_s, this);
    cmdAnuluj->setObjectName(u"cmdAnuluj"_s);
    cmdAnuluj->setAutoDefault(true);
    column->addWidget(cmdAnuluj, 0, Qt::AlignHCenter);
    connect(cmdAnuluj, &QPushButton::clicked, this, &ProgressWindow::reject);
    // A window beneath may have an "&Anuluj" too (the open dialog has),
    // which would make Alt+A only move the focus between the two.
    for (QWidget *part : std::initializer_list<QWidget *>{this, lblPostep, barPostep, cmdAnuluj})
        part->installEventFilter(this);
}

bool ProgressWindow::eventFilter(QObject *watched, QEvent *event)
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

void ProgressWindow::reject()
{
    // Escape and the close box come here too; a job that cannot be stopped stays.
    if (!m_cancellable)
        return;
    m_cancelled = true;
    QDialog::reject();
}

void ProgressWindow::display(const QString &text, int value)
{
    if (m_label->text() != text)
        m_label->setText(text);
    m_bar->setValue(value);
}

int progressSteps(qint64 done, qint64 total)
{
    return total > 0 ? int(std::clamp<qint64>(done, 0, total) * ProgressWindow::Steps / total) : ProgressWindow::Steps;
}

QString megabytesText(qint64 bytes)
{
    return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

BusyWait::BusyWait(ProgressWindow &window)
    : m_window(window)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_quiet.setSingleShot(true);
    QObject::connect(&m_quiet, &QTimer::timeout, &window, [&window] {
        if (!window.cancelled())
            window.show();
    });
    m_quiet.start(QuietMilliseconds);
}

BusyWait::~BusyWait()
{
    QApplication::restoreOverrideCursor();
}

void BusyWait::turn(QEventLoop::ProcessEventsFlags flags)
{
    if (!m_window.isVisible() && !m_inputAdmitted)
        flags |= QEventLoop::ExcludeUserInputEvents;
    QCoreApplication::processEvents(flags);
}

bool BusyWait::waitFor(std::function<void()> work, const std::function<bool()> &stop)
{
    // Shared with the thread, which may outlive this wait when it is stopped.
    struct Job
    {
        std::atomic<bool> finished{false};
        std::exception_ptr failure;
    };
    auto job = std::make_shared<Job>();
    runInBackground([job, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            job->failure = std::current_exception();
        }
        job->finished.store(true);
        // Wakes the event loop waiting for it.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!job->finished.load()) {
        turn(QEventLoop::WaitForMoreEvents);
        if (stop && stop())
            return false;
    }
    if (job->failure)
        std::rethrow_exception(job->failure);
    return true;
}

} // namespace ulmeno
