// SPDX-License-Identifier: GPL-3.0-or-later
// The sound card and the printer. Their Qt libraries, and the audio and print
// systems behind those, live in a module of their own that is loaded the first
// time either is used: linked into the program they cost every start-up time
// and memory, though most runs neither play the clip nor print.
#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include <optional>

class QObject;
class QUrl;

namespace ulmeno::devices {

struct PrintedLine
{
    QString text;
    QFont font;
};

// A player for the sound at `source` (a QSoundEffect, owned by `parent`);
// nullptr, after a warning, when the module cannot be loaded.
QObject *makeSoundPlayer(const QUrl &source, QObject *parent);

// The system's default printer; with none set, the first there is.
// Raises DeviceUnavailable when the module cannot be loaded.
std::optional<QString> systemPrinter();

// Lays the lines out top to bottom, a new page whenever a page is full, and
// sends them to the printer `printerName`, or with no printer name into the
// PDF file `pdfFile`. False when the device cannot be opened; raises
// DeviceUnavailable when the module cannot be loaded.
bool printDocument(const QList<PrintedLine> &lines, const QString &printerName, const QString &pdfFile,
                   const QString &documentName);

} // namespace ulmeno::devices
