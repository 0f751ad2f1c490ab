// SPDX-License-Identifier: GPL-3.0-or-later
#include "exposeexit.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace ulmeno::bench {

namespace {

class ExposeWatcher final : public QObject
{
public:
    explicit ExposeWatcher(QString windowName)
        : QObject(qApp)
        , m_windowName(std::move(windowName))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first exposure counts: m_seen stops later Expose events, including those of a
        // second window with the same name, from queuing another exit.
        if (event->type() == QEvent::Expose && !m_seen) {
            auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isExposed() && isWatchedWindow(window)) {
                m_seen = true;
                // Queued, so that the paint this exposure triggers is done first.
                QMetaObject::invokeMethod(qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
            }
        }
        // Returning false passes every event on, so the window still gets its Expose and paints.
        return false;
    }

private:
    bool isWatchedWindow(const QWindow *window) const
    {
        // The window is matched through the top-level widget that owns its handle, and that
        // widget's objectName.
        for (const QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == window && widget->objectName() == m_windowName)
                return true;
        }
        return false;
    }

    QString m_windowName;
    bool m_seen = false;
};

} // namespace

void exitWhenExposed(const QString &windowName)
{
    qApp->installEventFilter(new ExposeWatcher(windowName));
    // Fallback after 10,000 ms with status 2; std::_Exit, here and above, runs no destructors or
    // atexit handlers.
    QTimer::singleShot(10'000, qApp, [] { std::_Exit(2); });
}

} // namespace ulmeno::bench
