// SPDX-License-Identifier: GPL-3.0-or-later
// What the program is asked on its command line: `ulmeno [PLIK...]`,
// -h/--help and -v/--version. It is read before any window exists, with no
// display needed, so that an answer or a refusal never opens one.
//
// Its own texts are Polish, or English when the user's first language that
// it has is English (the C locale counts as English, as man shows the
// English page there); Qt's words around them ("Sposób użycia", "Opcje",
// an unknown option) come from Qt's catalogue for the locale. A file that
// cannot be opened is refused in the editor's own Polish words.
//
// Limitations: Qt's window-system options (-platform, -style, -display and
// the rest QGuiApplication and QApplication take) are let through unchecked
// and left in argv for the application object to take; -h and -v cannot be
// joined as -hv.
#pragma once

#include <QStringList>

namespace ulmeno {

struct CommandLine
{
    enum class Action {
        Run,     // show the windows: Start, or the editor with `files`
        Answer,  // print `text` on standard output and end with `exitCode`
        Refuse,  // print `text` on standard error and end with `exitCode`
    };
    // The exit statuses besides 0.
    static constexpr int CannotOpen = 1;
    static constexpr int BadUsage = 2;

    Action action = Action::Run;
    // Absolute paths, as the editor's caption shows them.
    QStringList files;
    // Whole lines, each ending in a line break.
    QString text;
    int exitCode = 0;
};

// Reads the arguments as main() gets them, its own application object made
// and gone in the meantime. argv[0] is the program.
CommandLine readCommandLine(int argc, char **argv);

// The arguments, argv[0] first, as file names read: bytes that are no UTF-8
// (a name from an older disk) are kept, so that the file can be found again.
QStringList argumentsOf(int argc, char **argv);

// The same from arguments already made text; needs an application object,
// for Qt's words and the locale's.
CommandLine parseCommandLine(const QStringList &arguments);

// Prints what an Answer or a Refusal has to say; returns the exit status.
int finish(const CommandLine &command);

} // namespace ulmeno
