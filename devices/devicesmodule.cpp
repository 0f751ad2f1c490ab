// SPDX-License-Identifier: GPL-3.0-or-later
// The devices module: the only code that touches Qt Multimedia and Qt Print
// Support, loaded by devices.cpp on first use.
#include "devicesmodule.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSoundEffect>
#include <QUrl>

// The exports are extern "C" so their names stay unmangled and devices.cpp can resolve them by
// these exact strings. The effect belongs to parent and is not started here.
extern "C" Q_DECL_EXPORT QObject *ulmeno_devices_sound_player(const QUrl &source, QObject *parent)
{
    auto *player = new QSoundEffect(parent);
    player->setSource(source);
    return player;
}

extern "C" Q_DECL_EXPORT bool ulmeno_devices_system_printer(QString &name)
{
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // With no default printer set, the first available one is used; with none at all the result is
    // false, and Printer::endDoc then writes a PDF file instead.
    if (info.isNull()) {
        const QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
        if (all.isEmpty())
            return false;
        info = all.first();
    }
    name = info.printerName();
    return true;
}

extern "C" Q_DECL_EXPORT bool ulmeno_devices_print(const QList<ulmeno::devices::PrintedLine> &lines,
                                                  const QString &printerName, const QString &pdfFile,
                                                  const QString &documentName)
{
    QPrinter device(QPrinter::HighResolution);
    // An empty printer name selects PDF output into pdfFile.
    if (!printerName.isEmpty()) {
        device.setPrinterName(printerName);
    } else {
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setOutputFileName(pdfFile);
    }
    device.setDocName(documentName);

    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // The page height and the metrics below are both taken against the device, so they share its
    // pixel units.
    const double pageHeight = device.pageRect(QPrinter::DevicePixel).height();
    double y = 0;
    for (const ulmeno::devices::PrintedLine &line : lines) {
        painter.setFont(line.font);
        const QFontMetricsF metrics(line.font, &device);
        // y > 0 lets a page's first line always be drawn, so a line taller than a page cannot
        // produce empty pages. With a page height of 1000, a line height of 110 and a spacing of
        // 120, lines start at 0, 120, … 840; at 960, 960 + 110 exceeds 1000 and a new page begins.
        if (y > 0 && y + metrics.height() > pageHeight) {
            device.newPage();
            y = 0;
        }
        // drawText takes the baseline, hence the added ascent.
        painter.drawText(QPointF(0, y + metrics.ascent()), line.text);
        y += metrics.lineSpacing();
    }
    // Ending the painter finishes the last page or closes the PDF file.
    painter.end();
    return true;
}
