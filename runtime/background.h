// SPDX-License-Identifier: GPL-3.0-or-later
// Work that must not hold up the event loop. Some of it nobody waits for: the
// release of a large text the box let go, a reading the user cancelled.
// Every piece runs on a thread of its own, and all of them are waited for
// before the application object goes, so none outlives it.
//
// Some of it the user waits for, an opening or a save: meanwhile every window
// keeps painting, a busy cursor shows at once and, after a quiet moment, a
// modal window tells how far the work is (BusyWait, ProgressWindow).
#pragma once

#include <QDialog>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

class QLabel;
class QObject;
class QProgressBar;

namespace ulmeno {

// Where the system gives no thread, the work is done at once, here.
void runInBackground(std::function<void()> work);
// Hands the pages of memory freed so far back to the system.
void giveMemoryBack();
// Waits until every piece started so far has ended.
void waitForBackgroundWork();

// The longest a piece of work done on the event loop's own thread (filling
// the box, taking the text out of it) may run before the loop turns again.
constexpr std::chrono::milliseconds BusyStepBudget(15);

// The window of a long job: what is being done, how far it is and, when the
// job can be stopped, "Anuluj" (Escape and the close box then cancel as the
// button does). A job that cannot be stopped has no button, and Escape and
// the close box do nothing. It stands over the given window but is not its
// child: closing that window while the job runs cannot take this one along.
class ProgressWindow final : public QDialog
{
public:
    enum class Cancel { Allowed, NotAllowed };
    static constexpr int Steps = 1000;

    ProgressWindow(const QString &objectName, Cancel cancel, QWidget *over);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;
    bool cancelled() const { return m_cancelled; }
    // The text, and how far the bar is out of Steps.
    void display(const QString &text, int value);

private:
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
    bool m_cancelled = false;
    bool m_cancellable = false;
};

// How far done is of total, in the window's steps.
int progressSteps(qint64 done, qint64 total);
// Bytes in megabytes, as the user's language writes them: "12,5".
QString megabytesText(qint64 bytes);

// For as long as it lives: the busy cursor, and the job's window shown after
// a quiet moment (unless cancelled by then). Until the window is up, user
// input waits, so that whatever started the job is not pressed twice; from
// then on the window, modal, takes it and the windows beneath take none.
class BusyWait
{
public:
    static constexpr int QuietMilliseconds = 400;

    explicit BusyWait(ProgressWindow &window);
    ~BusyWait();
    BusyWait(const BusyWait &) = delete;
    BusyWait &operator=(const BusyWait &) = delete;

    // One turn of the event loop; user input is left waiting until the window is up.
    void turn(QEventLoop::ProcessEventsFlags flags);
    // From now on user input is not left waiting: the caller sees to where it goes.
    void admitInput() { m_inputAdmitted = true; }
    // Runs work on a thread of its own and turns the event loop until it has
    // ended: true, and an exception the work raised is raised here. False as
    // soon as stop() says so after a turn: the work is left to end on its
    // own, so whatever it touches it must own.
    bool waitFor(std::function<void()> work, const std::function<bool()> &stop = {});

private:
    ProgressWindow &m_window;
    QTimer m_quiet;
    bool m_inputAdmitted = false;
};

} // namespace ulmeno
