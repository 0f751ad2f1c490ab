// SPDX-License-Identifier: GPL-3.0-or-later
// Work on a thread (a file's reading, a paste going in) held at one point
// until the test lets it go: meanwhile the window is what a user sees while
// a large file opens or a large paste goes in, for as long as the test needs.
#pragma once

#include <QScopeGuard>
#include <QSemaphore>

#include <functional>

namespace ulmeno::test {

class HeldWork
{
public:
    // Holds the work when its progress reaches at.
    explicit HeldWork(qint64 at) : m_at(at) {}

    // For the work's progress observer.
    std::function<void(qint64 done, qint64 total)> observer()
    {
        return [this](qint64 done, qint64) {
            if (done == m_at) {
                m_held.release();
                m_go.tryAcquire(1, 60'000);
            }
        };
    }
    // Whether the work came to the point, within a minute.
    bool waitUntilHeld() { return m_held.tryAcquire(1, 60'000); }
    // Lets the work go on when the scope ends, whatever a failed check in it
    // leaves undone.
    [[nodiscard]] auto letGoAtEnd()
    {
        return qScopeGuard([this] { m_go.release(); });
    }

private:
    qint64 m_at;
    QSemaphore m_held;
    QSemaphore m_go;
};

} // namespace ulmeno::test
