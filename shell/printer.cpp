/*
 * Collects printed text as lines, each with the font in effect when print() was called, until
 * endDoc() sends the document to the system's default printer, or the first one found. With no
 * printer, it goes to a new numbered PDF file whose name is shown in a message box. printer()
 * returns the one Printer every caller shares, so lines from different calls join one document.
 */
#include "printer.h"

#include "dialogs.h"
#include "errors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

const QString documentName = u"Ulmeno"_s;

// Splits at CR, LF, CR LF and the paragraph separator and keeps empty lines: "a\r\nb\n" gives "a",
// "b" and "", and an empty text gives one empty line. The views point into text, so they must be
// used while it lives.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n' && c != QChar::ParagraphSeparator)
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

// The system's default printer; with none set, the first there is.
std::optional<QPrinterInfo> systemPrinter()
{
    QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        const QList<QPrinterInfo> all = QPrinterInfo::availablePrinters();
        if (all.isEmpty())
            return std::nullopt;
        info = all.first();
    }
    return info;
}

} // namespace

double Printer::fontSize() const
{
    return m_size.value_or(QApplication::font().pointSizeF());
}

QFont Printer::font() const
{
    QFont font = QApplication::font();
    font.setBold(m_bold);
    font.setItalic(m_italic);
    font.setUnderline(m_underline);
    font.setPointSizeF(fontSize());
    return font;
}

void Printer::print(const QString &text)
{
    const QFont current = font();
    for (QStringView line : splitLines(text))
        m_document << Line{line.toString(), current};
}

QString Printer::pdfFileName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    const QDir dir(folder);
    // Tries wydruk-1.pdf, wydruk-2.pdf and so on. NewOnly fails when the name exists, and the file
    // created here stays, empty, until the printout is written into it.
    for (int number = 1;; ++number) {
        const QString name = dir.filePath(u"wydruk-%1.pdf"_s.arg(number));
        QFile claim(name);
        // Claiming the name keeps two printouts from sharing one file.
        if (!QFileInfo::exists(name) && claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        // Gives up once wydruk-100001.pdf has failed too.
        if (number > 100000)
            throw RuntimeError(ErrorCode::PathFileAccessError, u"Nie można utworzyć pliku wydruku w %1."_s.arg(folder));
    }
}

void Printer::endDoc()
{
    // The document is emptied first, so a printout that fails is not printed again by the next
    // endDoc(). With no lines, no printer or file is touched.
    const QList<Line> document = std::exchange(m_document, {});
    if (document.isEmpty())
        return;

    const std::optional<QPrinterInfo> destination = systemPrinter();
    QPrinter device(QPrinter::HighResolution);
    QString pdfFile;
    if (destination) {
        device.setPrinterName(destination->printerName());
    } else {
        pdfFile = pdfFileName();
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setOutputFileName(pdfFile);
    }
    device.setDocName(documentName);

    QPainter painter;
    if (!painter.begin(&device)) {
        const QString where = destination ? destination->printerName() : QDir::toNativeSeparators(pdfFile);
        throw RuntimeError(ErrorCode::DeviceUnavailable, u"Nie można drukować na %1."_s.arg(where));
    }
    // In device pixels of the high-resolution device, like the font metrics that are made with
    // &device below.
    const double pageHeight = device.pageRect(QPrinter::DevicePixel).height();
    double y = 0;
    for (const Line &line : document) {
        painter.setFont(line.font);
        const QFontMetricsF metrics(line.font, &device);
        // The test y > 0 keeps a line that starts a page from breaking again, so a line taller
        // than the page gets no blank page before it.
        if (y > 0 && y + metrics.height() > pageHeight) {
            device.newPage();
            y = 0;
        }
        painter.drawText(QPointF(0, y + metrics.ascent()), line.text);
        y += metrics.lineSpacing();
    }
    painter.end();

    if (!pdfFile.isEmpty())
        msgBox(u"Nie ma drukarki, więc wydruk zapisano w pliku %1"_s.arg(QDir::toNativeSeparators(pdfFile)));
}

Printer &printer()
{
    static Printer systemWide;
    return systemWide;
}

} // namespace ulmeno
