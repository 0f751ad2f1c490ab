// SPDX-License-Identifier: GPL-3.0-or-later
#include "printer.h"

#include "devices.h"
#include "dialogs.h"
#include "errors.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// The name given to every print job and PDF document.
const QString documentName = u"Ulmeno"_s;

// Each of \r, \n and U+2029 ends a line, and \r\n counts once. "a\r\nb\n" gives "a", "b" and a
// trailing empty line; empty text gives one empty line.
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

} // namespace

double Printer::fontSize() const
{
    // With no size set, the application font's current point size is used.
    return m_size.value_or(QApplication::font().pointSizeF());
}

QFont Printer::font() const
{
    // Built afresh on every call, so style changes affect only lines added afterwards.
    QFont font = QApplication::font();
    font.setBold(m_bold);
    font.setItalic(m_italic);
    font.setUnderline(m_underline);
    font.setPointSizeF(fontSize());
    return font;
}

void Printer::print(const QString &text)
{
    // The font is taken once, so all lines from one call share it.
    const QFont current = font();
    for (QStringView line : splitLines(text))
        m_document << Line{line.toString(), current};
}

void Printer::printLine(const QString &line)
{
    m_document << Line{line, font()};
}

QString Printer::pdfFileName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    const QDir dir(folder);
    // Tries wydruk-1.pdf, wydruk-2.pdf and so on. NewOnly fails if the file appears between the
    // check and the open. The claimed file is left behind empty, so the name stays taken until
    // printing overwrites it.
    for (int number = 1;; ++number) {
        const QString name = dir.filePath(u"wydruk-%1.pdf"_s.arg(number));
        QFile claim(name);
        // Claiming the name keeps two printouts from sharing one file.
        if (!QFileInfo::exists(name) && claim.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        // Checked after a failed try, so the last name tried is wydruk-100001.pdf.
        if (number > 100000)
            throw RuntimeError(ErrorCode::PathFileAccessError, u"Nie można utworzyć pliku wydruku w %1."_s.arg(folder));
    }
}

void Printer::endDoc()
{
    // The buffer is emptied before printing, so a throw below does not leave these lines to print
    // again. An empty document never loads the module.
    const QList<Line> document = std::exchange(m_document, {});
    if (document.isEmpty())
        return;

    // Printing is done by the devices module, which is loaded only now.
    const std::optional<QString> destination = devices::systemPrinter();
    // A PDF name is claimed only when there is no printer.
    const QString pdfFile = destination ? QString() : pdfFileName();
    if (!devices::printDocument(document, destination.value_or(QString()), pdfFile, documentName)) {
        throw RuntimeError(ErrorCode::DeviceUnavailable,
                           destination ? u"Nie można drukować na drukarce %1."_s.arg(*destination)
                                       : u"Nie można zapisać wydruku w pliku %1."_s.arg(QDir::toNativeSeparators(pdfFile)));
    }

    // Only a PDF printout is reported, since its file would otherwise be hard to find.
    if (!pdfFile.isEmpty())
        msgBox(u"Nie ma drukarki, więc wydruk zapisano w pliku %1."_s.arg(QDir::toNativeSeparators(pdfFile)));
}

Printer &printer()
{
    // One Printer for the whole program, made on the first call.
    static Printer systemWide;
    return systemWide;
}

} // namespace ulmeno
