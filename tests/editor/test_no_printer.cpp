// SPDX-License-Identifier: GPL-3.0-or-later
// Printing on a system without any printer: the printout becomes a PDF file
// in the documents folder, under a new name each time, and the user is told
// where it is.
#include "printing.h"

#include <QPrinterInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace ulmeno;

class NoPrinterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No print server to ask, and no system bus to find network printers
        // through: to the program the system has no printer.
        qputenv("CUPS_SERVER", QFile::encodeName(m_home.filePath(u"no-print-server.sock"_s)));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_home.filePath(u"no-system-bus"_s)));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u".config"_s)));
        QVERIFY(QPrinterInfo::availablePrinterNames().isEmpty());
        if (!test::hasPopplerTools())
            QSKIP("pdftotext, pdffonts and pdfinfo (poppler-utils) are needed to look into the printouts.");
    }

    void printoutGoesToANewPdfEachTime()
    {
        test::ScriptedDialogs dialogs;
        QStringList files;
        for (const QString &text : {u"Pierwszy wydruk bez drukarki"_s, u"Drugi wydruk"_s}) {
            dialogs.messages.clear();
            Ulmeno system;
            QVERIFY(test::printFromEditor(system, text, false));
            QCOMPARE(dialogs.messages.size(), 1);
            // A sentence like every other message: a full stop after the name.
            const QString prefix = u"Nie ma drukarki, więc wydruk zapisano w pliku "_s;
            const QString &message = dialogs.messages.first();
            QVERIFY2(message.startsWith(prefix) && message.endsWith(u".pdf."_s), qPrintable(message));
            const QString file = message.mid(prefix.size()).chopped(1);
            QCOMPARE(QFileInfo(file).absolutePath(), m_home.filePath(u"Documents"_s));
            QVERIFY(test::pdfText(file).contains(text));
            files << file;
        }
        QVERIFY(files.at(0) != files.at(1));
        QVERIFY(test::pdfText(files.at(0)).contains(u"Pierwszy wydruk bez drukarki"_s));
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(NoPrinterTest)
#include "test_no_printer.moc"
