/*
 * Runs each piece of background work on its own low-priority QThread and keeps a mutex-guarded
 * list of the threads not yet reaped. When a thread finishes, a queued call on the application
 * object takes it off the list, waits for it and deletes it. waitForBackgroundWork takes the whole
 * list at once and reaps every thread on it the same way. A thread taken off by either path is no
 * longer listed, so the other path never deletes it a second time.
 */
#include "background.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <mutex>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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
    // The lock is released before waiting, so threads starting or finishing meanwhile are not held
    // up.
    thread->wait();
    delete thread;
}

void start(QThread *thread)
{
    // Registered once, on the first start, so every thread still listed is waited for when the
    // application object is destroyed.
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
    thread->start(QThread::LowPriority);
}

} // namespace

void runInBackground(std::function<void()> work)
{
    start(QThread::create(std::move(work)));
}

void deleteInBackground(QObject *object)
{
    if (!object)
        return;
    QThread *thread = QThread::create([object] {
        delete object;
#ifdef __GLIBC__
        // A document of millions of lines is millions of small blocks: give
        // the pages they leave back to the system.
        ::malloc_trim(0);
#endif
    });
    // The object is moved to its thread before that thread starts, so it is deleted from the
    // thread it belongs to.
    object->moveToThread(thread);
    start(thread);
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

} // namespace ulmeno
