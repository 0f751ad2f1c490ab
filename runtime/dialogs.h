// SPDX-License-Identifier: GPL-3.0-or-later
// The system's dialogs: the message box (one sentence, OK only, no icon),
// the input box (prompt, caption, default text; empty when cancelled) and
// the question (one sentence, "Tak" and "Nie", no icon; Escape says no).
#pragma once

#include <QString>

namespace ulmeno {

// Caption of every message box.
inline const QString applicationTitle = QStringLiteral("Ulmeno");

// Where the dialogs come from. The real one shows Qt dialogs over the
// active window; tests install a scripted one.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    virtual void message(const QString &text) = 0;
    // Returns the typed text, or an empty string when the user cancelled.
    virtual QString input(const QString &prompt, const QString &caption, const QString &defaultText) = 0;
    // True when the user says yes.
    virtual bool question(const QString &text) = 0;
};

// Installs dialogs (not owned); nullptr restores the real Qt dialogs.
void setDialogs(Dialogs *dialogs);
Dialogs &dialogs();

inline void msgBox(const QString &text)
{
    dialogs().message(text);
}

inline QString inputBox(const QString &prompt, const QString &caption, const QString &defaultText = {})
{
    return dialogs().input(prompt, caption, defaultText);
}

inline bool askYesNo(const QString &text)
{
    return dialogs().question(text);
}

} // namespace ulmeno
