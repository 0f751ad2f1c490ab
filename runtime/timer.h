// SPDX-License-Identifier: GPL-3.0-or-later
// The timer control: Enabled, Interval and the Timer event, with the
// granularity of the classic system clock tick, 1/64 s. A 1 ms timer fires on
// every clock tick, about 64 times a second; longer intervals are rounded up
// to whole ticks.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace ulmeno {

class Form;

// When a timer is due, on the grid of clock ticks counted from the monotonic
// clock's epoch. Due times are whole ticks, never chained delays, so
// deliveries do not drift; ticks missed while the program was busy are
// dropped rather than delivered in a burst. Knows nothing of Qt's timers.
class TickSchedule
{
public:
    using Nanoseconds = std::chrono::nanoseconds;

    static constexpr Nanoseconds Tick{15'625'000}; // 1/64 s

    // Clock ticks between two deliveries of an interval in milliseconds; at least one.
    static qint64 period(int intervalMs);

    // Starts counting at `now`: the first delivery is on the first tick at
    // least intervalMs later. An interval of 0 never fires.
    void start(Nanoseconds now, int intervalMs);
    void stop();
    bool isActive() const { return m_period > 0; }

    Nanoseconds due() const { return m_due; }
    // Records a delivery made at `now` (not before due()): the next one is
    // the first tick of the period grid that lies after `now`.
    void delivered(Nanoseconds now);

private:
    Nanoseconds m_due{0};
    qint64 m_period = 0; // in ticks; 0 while stopped
};

// The timer of a window. It is one of the window's controls: it lives while
// the window is loaded and stops the moment the window unloads.
class Timer final : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxInterval = 65535;

    Timer(Form &owner, const QString &name);

    bool isEnabled() const { return m_enabled; }
    // Enabling a running timer changes nothing: it does not restart the count
    // nor add a second stream of ticks.
    void setEnabled(bool enabled);

    int interval() const { return m_interval; }
    // 0 to 65535 ms; a change restarts the count. Other values raise a run-time error.
    void setInterval(int milliseconds);

signals:
    // The Timer event: once per due tick while enabled.
    void timer();

private:
    static TickSchedule::Nanoseconds now();
    void restart();
    void arm();
    void wake();

    bool m_enabled = false;
    int m_interval = 0;
    bool m_delivering = false;
    TickSchedule m_schedule;
    QTimer m_wakeUp;
};

} // namespace ulmeno
