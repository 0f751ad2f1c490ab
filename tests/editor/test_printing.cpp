// Printing from the editor through the system's print server. Its default
// printer writes each printout as a PDF file into /var/spool/cups-pdf/<user>
// (tools/print-server.sh sets it up); the PDF shows what was printed.
#include "printing.h"
#include "printer.h"

#include <QPrinterInfo>
#include <QSet>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

QString outputFolder()
{
    const passwd *user = getpwuid(geteuid());
    return u"/var/spool/cups-pdf/"_s + QString::fromLocal8Bit(user ? user->pw_name : "");
}

QSet<QString> printouts()
{
    const QStringList names = QDir(outputFolder()).entryList({u"*.pdf"_s}, QDir::Files);
    return QSet<QString>(names.begin(), names.end());
}

bool printServerIdle()
{
    return test::toolOutput(u"lpstat"_s, {u"-o"_s}).trimmed().isEmpty();
}

} // namespace

class PrintingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QPrinterInfo::defaultPrinter().isNull())
            QSKIP("The system has no default printer; tools/print-server.sh starts one that writes PDF files.");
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
        QTest::newRow("three pages") << many.join(u'\n') << false << QStringList{many.first(), many.last()} << 3;
    }

    void printsThroughThePrintServer()
    {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(QStringList, lines);
        QFETCH(int, pages);
        test::ScriptedDialogs dialogs;
        printer().setFontSize(QApplication::font().pointSizeF());
        QTRY_VERIFY_WITH_TIMEOUT(printServerIdle(), 60000);
        const QSet<QString> before = printouts();
        {
            Ulmeno system;
            QVERIFY(test::printFromEditor(system, text, bold));
        }
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(u'\n')));
        QTRY_VERIFY_WITH_TIMEOUT(printouts().size() > before.size() && printServerIdle(), 60000);
        const QSet<QString> added = printouts() - before;
        QCOMPARE(added.size(), 1);
        const QString pdf = QDir(outputFolder()).filePath(*added.begin());

        QCOMPARE(test::pdfPages(pdf), pages);
        QStringList printed = test::pdfText(pdf).split(u'\n');
        for (QString &line : printed)
            line = line.trimmed();
        printed.removeAll(QString());
        if (lines.isEmpty())
            QCOMPARE(printed, QStringList());
        qsizetype at = 0;
        for (const QString &line : lines) {
            at = printed.indexOf(line, at);
            QVERIFY2(at >= 0, qPrintable(u"missing \"%1\" in:\n%2"_s.arg(line, printed.join(u'\n'))));
        }
        if (!lines.isEmpty()) {
            const QStringList fonts = test::pdfFonts(pdf);
            const bool boldFont = std::any_of(fonts.begin(), fonts.end(),
                                              [](const QString &font) { return font.contains(u"Bold"_s); });
            QVERIFY2(boldFont == bold, qPrintable(fonts.join(u' ')));
        }
        QFile::remove(pdf);
    }
};

QTEST_MAIN(PrintingTest)
#include "test_printing.moc"
