// SPDX-License-Identifier: GPL-3.0-or-later
// The system's dialogs: the message box (one sentence, OK only, no icon),
// the input box (prompt, caption, default text; empty when cancelled) and
// the question (one sentence, "Tak" or "Nie", no icon; Escape and the
// close box say no).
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
    // True for "Tak"; "Nie", Escape and the close box say no. Enter gives
    // onEnter: no where a hasty key would lose something.
    enum class Answer { Yes, No };
    virtual bool question(const QString &text, Answer onEnter) = 0;
};

// Installs dialogs (not owned); nullptr restores the real Qt dialogs.
void setDialogs(Dialogs *dialogs);
Dialogs &dialogs();

inline void msgBox(const QString &text)
{
    dialogs().message(text);
}

inline bool questionBox(const QString &text, Dialogs::Answer onEnter)
{
    return dialogs().question(text, onEnter);
}

inline QString inputBox(const QString &prompt, const QString &caption, const QString &defaultText = {})
{
    return dialogs().input(prompt, caption, defaultText);
}

} // namespace ulmeno
