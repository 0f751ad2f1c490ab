// SPDX-License-Identifier: GPL-3.0-or-later
// Prints one line on the system's printer as the editor's "Drukuj" does and
// writes each message the user would see to standard output, one a line.
// test_language copies it beside a broken devices module.
#include "printer.h"
#include "runtime.h"
#include "translations.h"
#include "uitest.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ulmeno::installTranslations();
    ulmeno::test::ScriptedDialogs dialogs;
    ulmeno::runGuarded([] {
        ulmeno::printer().print(QStringLiteral("Próba"));
        ulmeno::printer().endDoc();
    });
    for (const QString &message : dialogs.messages)
        std::printf("%s\n", message.toUtf8().constData());
    return 0;
}
