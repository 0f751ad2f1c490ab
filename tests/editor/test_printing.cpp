// SPDX-License-Identifier: GPL-3.0-or-later
// Printing from the editor through the tests' own print server
// (tools/print-server.sh, started by CTest): its default printer writes each
// printout as a PDF file into the folder ULMENO_PRINT_OUTPUT names; the PDF
// shows what was printed. The test prints nowhere else: unless the server it
// reaches is that one, it does not run.
#include "printing.h"
#include "printer.h"

#include <QFileInfo>
#include <QPrinterInfo>
#include <QSet>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// The folder the print server's PDF printer writes into, read from the environment on each call.
QString outputFolder()
{
    return qEnvironmentVariable("ULMENO_PRINT_OUTPUT");
}

// Only the file names of the PDFs now in the output folder, held as a set. The printout made by
// one print is then found as the difference from the set taken before it.
QSet<QString> printouts()
{
    const QStringList names = QDir(outputFolder()).entryList({u"*.pdf"_s}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

// True when lpstat -o lists no job, so the server has nothing queued or printing.
bool printServerIdle()
{
    return test::toolOutput(u"lpstat"_s, {u"-o"_s}).trimmed().isEmpty();
}

// Why the print server reached is not the tests' own; empty when it is. Asked
// the way the program asks (the default printer) and with the print server's
// own tools: the default destination and its device.
QString notOurPrintServer()
{
    // The checks run in order and return at the first mismatch: the socket in the environment, the
    // output folder, the default destination, that destination's device, and last the printer Qt
    // names as default.
    const QString socket = QStringLiteral(ULMENO_PRINT_SOCKET);
    const QString queue = QStringLiteral(ULMENO_PRINT_QUEUE);
    const QString server = qEnvironmentVariable("CUPS_SERVER");
    // CUPS_SERVER must equal the socket string exactly; an unset variable reads as empty and fails
    // here.
    if (server != socket)
        return u"CUPS_SERVER is \"%1\", not the tests' own print server %2: run the test with ctest, "
               "which starts that server (tools/print-server.sh)."_s.arg(server, socket);
    if (!QFileInfo(outputFolder()).isDir())
        return u"ULMENO_PRINT_OUTPUT \"%1\" is no folder."_s.arg(outputFolder());
    // lpstat -d must answer with exactly one line naming the queue; any other answer, such as no
    // default destination, is taken as not ours.
    const QString defaultDestination = test::toolOutput(u"lpstat"_s, {u"-d"_s}).trimmed();
    if (defaultDestination != u"system default destination: "_s + queue)
        return u"The print server at %1 answers \"%2\", not that %3 is its default printer."_s.arg(
            socket, defaultDestination, queue);
    const QString device = test::toolOutput(u"lpstat"_s, {u"-v"_s, queue}).trimmed();
    const QString expected = u"device for %1: ulmeno-pdf:"_s.arg(queue);
    // What follows the expected device prefix is the folder, percent-encoded as in a URI (a space
    // as %20), so it is decoded before it is compared.
    const QString writesInto = QUrl::fromPercentEncoding(device.mid(expected.size()).toUtf8());
    // Canonical paths are compared, so two names for the same folder still match; the output
    // folder was checked to be a folder above, so its side is never empty.
    if (!device.startsWith(expected)
        || QFileInfo(writesInto).canonicalFilePath() != QFileInfo(outputFolder()).canonicalFilePath())
        return u"%1 is not the tests' PDF printer writing into %2: \"%3\"."_s.arg(queue, outputFolder(), device);
    // Checked through Qt as well as lpstat, since the program prints to Qt's default printer.
    const QString programs = QPrinterInfo::defaultPrinter().printerName();
    if (programs != queue)
        return u"The program's default printer is \"%1\", not %2."_s.arg(programs, queue);
    return {};
}

} // namespace

class PrintingTest : public QObject
{
    Q_OBJECT

private slots:
    // A failed check skips every slot in the class, so nothing prints to another printer or runs
    // without the tools that read the PDF.
    void initTestCase()
    {
        if (const QString why = notOurPrintServer(); !why.isEmpty())
            QSKIP(qPrintable(u"Prints only through the tests' own print server. "_s + why));
        if (!test::hasPopplerTools())
            QSKIP("pdftotext, pdffonts and pdfinfo (poppler-utils) are needed to look into the printouts.");
    }

    void printsThroughThePrintServer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("pages");
        QTest::newRow("plain") << u"Pierwsza linia wydruku\nDruga linia\r\nTrzecia"_s << false
                               << QStringList{u"Pierwsza linia wydruku"_s, u"Druga linia"_s, u"Trzecia"_s} << 1;
        QTest::newRow("bold") << u"Pogrubiony tekst\nna dwie linie"_s << true
                              << QStringList{u"Pogrubiony tekst"_s, u"na dwie linie"_s} << 1;
        QTest::newRow("blanks only") << u"   "_s << false << QStringList() << 1;
        QStringList many;
        for (int line = 1; line <= 200; ++line)
            many << u"Linia numer %1"_s.arg(line);
        // At the font size set in the test, 200 lines fill three pages; only the first and last
        // lines are looked for, in that order.
        QTest::newRow("three pages") << many.join(u'\n') << false << QStringList{many.first(), many.last()} << 3;
    }

    void printsThroughThePrintServer()
    {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(QStringList, lines);
        QFETCH(int, pages);
        test::ScriptedDialogs dialogs;
        // The page count depends on the font size, which is set here from the application font.
        printer().setFontSize(QApplication::font().pointSizeF());
        // Waits up to a minute for jobs from an earlier print, so none of their PDFs turns up
        // after the set below is taken.
        QTRY_VERIFY_WITH_TIMEOUT(printServerIdle(), 60000);
        const QSet<QString> before = printouts();
        {
            // The system is destroyed at the end of this block, before the messages and the output
            // are checked.
            Ulmeno system;
            QVERIFY(test::printFromEditor(system, text, bold));
        }
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'\n')));
        // Both a new PDF and an idle server are needed: the file exists and no job is still
        // writing it.
        QTRY_VERIFY_WITH_TIMEOUT(printouts().size() > before.size() && printServerIdle(), 60000);
        const QSet<QString> added = printouts() - before;
        QCOMPARE(added.size(), 1);
        const QString pdf = QDir(outputFolder()).filePath(*added.begin());

        QCOMPARE(test::pdfPages(pdf), pages);
        // The lines pdftotext gives are trimmed and the blank ones dropped, so only the printed
        // words and their order count; a text of blanks gives an empty list.
        QStringList printed = test::pdfText(pdf).split(u'\n');
        for (QString &line : printed)
            line = line.trimmed();
        printed.removeAll(QString());
        if (lines.isEmpty())
            QCOMPARE(printed, QStringList());
        // Each expected line is searched for from the index where the one before it was found, so
        // the lines must come in order, with others allowed between them.
        qsizetype at = 0;
        for (const QString &line : lines) {
            at = printed.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable(u"missing \"%1\" in:\n%2"_s.arg(line, printed.join(u'\n'))));
        }
        // Fonts are checked only when something was printed; with nothing printed, the font list
        // says nothing of boldness.
        if (!lines.isEmpty()) {
            const QStringList fonts = test::pdfFonts(pdf);
            // Boldness is read from the font names pdffonts reports: any name containing "Bold"
            // counts.
            const bool boldFont = std::any_of(fonts.begin(), fonts.end(),
                                              [](const QString &font) { return font.contains(u"Bold"_s); });
            QVERIFY2(boldFont == bold, qPrintable(fonts.join(u' ')));
        }
        // Reached only when every check above passed, so a failing row's PDF stays in the folder.
        QFile::remove(pdf);
    }

    // The printer cannot take the printout, its job not even begun (the
    // temporary folder it is made in has gone): the message says so, naming
    // the printer as a printer.
    void aPrintoutThePrinterCannotTakeSaysSo()
    {
        test::ScriptedDialogs dialogs;
        Ulmeno system;
        QVERIFY(test::startDesktop(system) && test::openEditor(system));
        system.editor.setText(textOf("Nie wydrukuje si\xc4\x99"));
        // TMPDIR is pointed at a folder that does not exist, so the printout's temporary file
        // cannot be made; the old value, or its absence, is kept first.
        const QByteArray temporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/nonexistent/ulmeno-no-temporary-folder");
        const bool clicked = test::clickMenu(system.editor.window(), {u"&Plik"_s, u"&Drukuj"_s});
        // Restored before the click's result is checked, so a failure does not leave TMPDIR
        // broken; an unset variable is unset again rather than set to empty.
        if (temporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", temporary);
        QVERIFY(clicked);
        QCOMPARE(dialogs.messages, QStringList{u"Błąd wykonania nr 68: urządzenie jest niedostępne.\nNie można "
                                               u"drukować na drukarce %1."_s.arg(QStringLiteral(ULMENO_PRINT_QUEUE))});
    }
};

QTEST_MAIN(PrintingTest)
#include "test_printing.moc"
