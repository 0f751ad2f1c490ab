// SPDX-License-Identifier: GPL-3.0-or-later
// What the printing tests share: the editor opened from the desktop, a text
// printed from it, and a look into the PDF files that come out.
#pragma once

#include "document.h"
#include "frmedytor.h"
#include "session.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace ulmeno::test {

// What a command prints; empty when it failed.
inline QString toolOutput(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString pdfText(const QString &pdf)
{
    return toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

inline QStringList pdfFonts(const QString &pdf)
{
    QStringList names;
    const QStringList lines = toolOutput(QStringLiteral("pdffonts"), {pdf}).split(u'\n');
    for (const QString &line : lines.mid(2)) {
        if (!line.trimmed().isEmpty())
            names << line.section(u' ', 0, 0);
    }
    return names;
}

inline int pdfPages(const QString &pdf)
{
    const QStringList lines = toolOutput(QStringLiteral("pdfinfo"), {pdf}).split(u'\n');
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return 0;
}

inline bool hasPopplerTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

// Opens the editor from the desktop, puts the text in, sets bold when asked
// and chooses "Drukuj".
inline bool printFromEditor(Ulmeno &system, const QString &text, bool bold)
{
    if (!startDesktop(system) || !openEditor(system))
        return false;
    system.editor.setText(textOf(text.toUtf8()));
    if (bold && !clickMenu(system.editor.window(), {QStringLiteral("&Format"), QStringLiteral("Po&grubiony")}))
        return false;
    return clickMenu(system.editor.window(), {QStringLiteral("&Plik"), QStringLiteral("&Drukuj")});
}

} // namespace ulmeno::test
