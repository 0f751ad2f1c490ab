// SPDX-License-Identifier: GPL-3.0-or-later
#include "timer.h"

#include "errors.h"
#include "form.h"

#include <QScopedValueRollback>

using namespace Qt::StringLiterals;
using namespace std::chrono;

namespace ulmeno {

qint64 TickSchedule::period(int intervalMs)
{
    const nanoseconds interval = milliseconds(intervalMs);
    return std::max<qint64>(1, (interval + Tick - nanoseconds(1)) / Tick);
}

void TickSchedule::start(Nanoseconds now, int intervalMs)
{
    if (intervalMs <= 0) {
        stop();
        return;
    }
    m_period = period(intervalMs);
    const Nanoseconds earliest = now + milliseconds(intervalMs);
    m_due = ((earliest + Tick - nanoseconds(1)) / Tick) * Tick;
}

void TickSchedule::stop()
{
    m_period = 0;
}

void TickSchedule::delivered(Nanoseconds now)
{
    if (!isActive())
        return;
    const Nanoseconds step = m_period * Tick;
    m_due += step;
    if (m_due <= now)
        m_due += ((now - m_due) / step + 1) * step;
}

Timer::Timer(Form &owner, const QString &name)
    : QObject(owner.client())
{
    Q_ASSERT(owner.client());
    setObjectName(name);
    m_wakeUp.setSingleShot(true);
    m_wakeUp.setTimerType(Qt::PreciseTimer);
    connect(&m_wakeUp, &QTimer::timeout, this, &Timer::wake);
    // The window's controls are destroyed later, by a deferred deletion;
    // the ticks must end with the close box itself.
    connect(&owner, &Form::unloaded, this, [this] { setEnabled(false); });
}

void Timer::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    restart();
}

void Timer::setInterval(int milliseconds)
{
    if (milliseconds < 0 || milliseconds > MaxInterval)
        throw RuntimeError(ErrorCode::InvalidProcedureCall,
                           u"Interwał zegara %1 ms jest poza zakresem od 0 do %2."_s.arg(milliseconds).arg(MaxInterval));
    m_interval = milliseconds;
    if (m_enabled)
        restart();
}

TickSchedule::Nanoseconds Timer::now()
{
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch());
}

void Timer::restart()
{
    if (m_enabled)
        m_schedule.start(now(), m_interval);
    else
        m_schedule.stop();
    arm();
}

void Timer::arm()
{
    if (!m_enabled || !m_schedule.isActive()) {
        m_wakeUp.stop();
        return;
    }
    const nanoseconds wait = m_schedule.due() - now();
    // Rounded up: Qt's timers count whole milliseconds and must not wake us early.
    const auto waitMs = std::max<qint64>(0, (wait + milliseconds(1) - nanoseconds(1)) / milliseconds(1));
    m_wakeUp.start(int(waitMs));
}

void Timer::wake()
{
    if (!m_enabled || !m_schedule.isActive())
        return;
    const nanoseconds at = now();
    if (at < m_schedule.due()) {
        arm();
        return;
    }
    m_schedule.delivered(at);
    arm();
    // A handler that opens a nested event loop (an error's message box) gets
    // no second tick until it returns, as a message queue would coalesce them.
    if (m_delivering)
        return;
    QScopedValueRollback delivering(m_delivering, true);
    emit timer();
}

} // namespace ulmeno
