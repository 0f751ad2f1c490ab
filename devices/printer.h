// SPDX-License-Identifier: GPL-3.0-or-later
// The system's one printer. Its font (bold, italic, underline, size) belongs
// to the whole run and outlives every window. print() gathers lines; endDoc()
// lays them out and sends them to the system's default printer without a
// dialog. On a system without any printer the printout becomes a PDF file in
// the user's documents folder, and a message box says where.
#pragma once

#include "devices.h"

#include <QFont>
#include <QList>
#include <QString>

#include <optional>

namespace ulmeno {

class Printer
{
public:
    bool fontBold() const { return m_bold; }
    bool fontItalic() const { return m_italic; }
    bool fontUnderline() const { return m_underline; }
    // Points; the runtime's default font size until one is set.
    double fontSize() const;
    void setFontBold(bool bold) { m_bold = bold; }
    void setFontItalic(bool italic) { m_italic = italic; }
    void setFontUnderline(bool underline) { m_underline = underline; }
    void setFontSize(double points) { m_size = points; }

    // The font a line printed now gets.
    QFont font() const;

    // Adds the text to the document, one printed line per line of text (CR LF,
    // LF, a lone CR or a paragraph separator end a line), in the current font.
    // Long lines are not wrapped.
    void print(const QString &text);
    // Adds one line, as it is.
    void printLine(const QString &line);
    // Sends the document gathered so far; a new page starts whenever a page
    // is full. Raises DeviceUnavailable when it cannot be printed.
    void endDoc();

    // Where a printout goes when there is no printer: a file name in the
    // documents folder that no file has yet.
    static QString pdfFileName();

private:
    using Line = devices::PrintedLine;

    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    std::optional<double> m_size;
    QList<Line> m_document;
};

// The one printer of the system.
Printer &printer();

} // namespace ulmeno
