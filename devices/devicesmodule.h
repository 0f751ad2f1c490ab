// SPDX-License-Identifier: GPL-3.0-or-later
// What the devices module exports, resolved by name when it is loaded. Only
// devices.cpp and devicesmodule.cpp use this; everything else uses devices.h.
#pragma once

#include "devices.h"

class QObject;
class QString;
class QUrl;

extern "C" {

// A QSoundEffect for `source`, owned by `parent`.
QObject *ulmeno_devices_sound_player(const QUrl &source, QObject *parent);
// The default printer's name, or the first printer's; false when there is none.
bool ulmeno_devices_system_printer(QString &name);
// See devices::printDocument().
bool ulmeno_devices_print(const QList<ulmeno::devices::PrintedLine> &lines, const QString &printerName,
                          const QString &pdfFile, const QString &documentName);
}
