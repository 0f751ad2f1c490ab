// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor driven as a user drives it: opened from the desktop, typed
// into, saved, formatted, left and reopened.
#include "document.h"
#include "filetree.h"
#include "frmedytor.h"
#include "printer.h"
#include "session.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QFile>
#include <QFontInfo>
#include <QMenuBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

const QString fontSizeMessage = u"Wielkość czcionki musi być liczbą od 1 do 2160."_s;

const auto type = test::typeText;

// Root writes into read-only folders all the same; an ordinary user cannot.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
        : m_root(geteuid() == 0)
    {
        // The group too: root's group would still see what only root may.
        if (m_root && (setegid(65534) != 0 || seteuid(65534) != 0))
            qFatal("cannot leave root");
    }
    ~AsOrdinaryUser()
    {
        if (m_root && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("cannot return to root");
    }

private:
    bool m_root;
};

// The desktop up, the editor not opened yet.
struct Opened : test::Session
{
    Opened()
        : Session(Start::DesktopOnly)
    {
    }
};

QStringList menuItems(const QMenu *menu)
{
    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->objectName() + u'=' + (action->isSeparator() ? u"-"_s : action->text());
    return items;
}

} // namespace

class EditorTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QDir::setCurrent(m_dir.path());
        printer().setFontSize(QApplication::font().pointSizeF());
    }

    void cleanup()
    {
        QLocale::setDefault(QLocale::c());
    }

    void laidOutAsDesigned()
    {
        Opened opened;
        QVERIFY(opened.openEditor());
        frmEdytor &editor = opened.editor;
        QCOMPARE(editor.window()->objectName(), u"frmEdytor"_s);
        QCOMPARE(editor.caption(), u"Pelmix  BezNazwy00"_s);
        QVERIFY(editor.window()->windowState() & Qt::WindowMaximized);
        QVERIFY(editor.window()->windowModality() == Qt::ApplicationModal);
        TextBox *box = editor.txtOknoTekstu;
        QCOMPARE(box->objectName(), u"txtOknoTekstu"_s);
        QTRY_COMPARE(box->geometry(), editor.client()->rect());
        // Lines do not wrap: one longer than the box stays one line, and the
        // horizontal scroll bar reaches its end.
        box->setFocus();
        type(box, QString(400, u'w'));
        QCOMPARE(box->buffer().lineCount(), 1);
        QVERIFY(box->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(box->horizontalScrollBar()->value(), box->horizontalScrollBar()->maximum());
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(box->font(), QApplication::font());

        editor.window()->showNormal();
        QTRY_COMPARE(box->geometry(), editor.client()->rect());

        const QMenuBar *bar = editor.window()->menuBar();
        QCOMPARE(bar->actions().size(), 2);
        QCOMPARE(bar->actions().at(0)->menu()->objectName(), u"mnuPlik"_s);
        QCOMPARE(bar->actions().at(0)->text(), u"&Plik"_s);
        QCOMPARE(bar->actions().at(1)->menu()->objectName(), u"mnuFormat"_s);
        QCOMPARE(bar->actions().at(1)->text(), u"&Format"_s);
        QCOMPARE(menuItems(editor.mnuPlik),
                 (QStringList{u"mnuNowy=&Nowy"_s, u"mnuOtworz=&Otworz"_s, u"mnuZapisz=&Zapisz"_s,
                              u"mnuDrukuj=&Drukuj"_s, u"mnuSeperator=-"_s, u"mnuKoniec=&Koniec"_s}));
        QCOMPARE(menuItems(editor.mnuFormat),
                 (QStringList{u"mnuWielkosc=&Wielkość czcionki"_s, u"mnuPogrubiony=Po&grubiony"_s,
                              u"mnuKursywa=&Kursywa"_s, u"mnuPodkreslony=Podk&reslony"_s}));
    }

    void saveWritesTypedTextInCodePage1250()
    {
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        type(opened.editor.txtOknoTekstu, u"Zażółć gęślą\njaźń ĄĘ\n"_s);
        dialogs.answers << u"list.txt"_s;
        QVERIFY(opened.menu(u"&Plik"_s, u"&Zapisz"_s));
        QCOMPARE(dialogs.questions.size(), 1);
        QCOMPARE(dialogs.questions.first().prompt, u"Wpisz nazwę pliku"_s);
        QCOMPARE(dialogs.questions.first().caption, u"Zapisz"_s);
        QCOMPARE(dialogs.questions.first().defaultText, QString());
        QCOMPARE(test::fileBytes(m_dir.filePath(u"list.txt"_s)),
                 QByteArray("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9\r\nja\x9f\xf1 \xa5\xca\r\n\r\n"));
        QCOMPARE(opened.editor.caption(), u"Pelmix list.txt"_s);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void saveEmptyReplacesOrDoesNothing()
    {
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        const QString name = m_dir.filePath(u"stary.txt"_s);
        QVERIFY(test::writeFile(name, "dawna tresc, dluga\r\n"));

        dialogs.answers << QString(); // cancelled
        QVERIFY(opened.menu(u"&Plik"_s, u"&Zapisz"_s));
        QCOMPARE(opened.editor.caption(), u"Pelmix  BezNazwy00"_s);

        dialogs.answers << name;
        QVERIFY(opened.menu(u"&Plik"_s, u"&Zapisz"_s));
        QCOMPARE(test::fileBytes(name), QByteArray("\r\n"));
        QCOMPARE(opened.editor.caption(), u"Pelmix "_s + name);
        QCOMPARE(dialogs.questions.size(), 2);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void failedSaveKeepsFileAndCaption_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << u"brak"_s << u"Błąd wykonania nr 76: nie znaleziono ścieżki."_s;
        QTest::newRow("read-only folder") << u"tylko-odczyt"_s << u"Błąd wykonania nr 70: brak uprawnień."_s;
    }

    void failedSaveKeepsFileAndCaption()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        QTemporaryDir dir;
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadOther | QFile::ExeOther));
        const QString readOnly = dir.filePath(u"tylko-odczyt"_s);
        QVERIFY(QDir(dir.path()).mkdir(u"tylko-odczyt"_s));
        QVERIFY(test::writeFile(readOnly + u"/plik.txt"_s, "stare bajty"));
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                    | QFile::ExeOther));
        const QString name = dir.filePath(folder + u"/plik.txt"_s);
        type(opened.editor.txtOknoTekstu, u"nowe\n"_s);
        // The journal of the typing is made while the process is still itself.
        opened.editor.journal().wait();
        dialogs.answers << name;
        {
            AsOrdinaryUser user;
            QVERIFY(opened.menu(u"&Plik"_s, u"&Zapisz"_s));
        }
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().startsWith(message), qPrintable(dialogs.messages.first()));
        QVERIFY(dialogs.messages.first().contains(name));
        QCOMPARE(opened.editor.caption(), u"Pelmix  BezNazwy00"_s);
        if (folder == u"tylko-odczyt"_s) {
            QCOMPARE(test::fileBytes(name), QByteArray("stare bajty"));
            QCOMPARE(QDir(readOnly).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{u"plik.txt"_s});
        }
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void documentKeepsEncodingAndLineBreaks()
    {
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        const QString source = m_dir.filePath(u"unix.txt"_s);
        QVERIFY(test::writeFile(source, "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\ngesla\n"));
        // As the open dialog does it.
        opened.editor.setText(readText(source));
        opened.editor.setCaption(u"Pelmix "_s + source);
        opened.editor.txtOknoTekstu->setCursorPosition(opened.editor.txtOknoTekstu->buffer().length());
        type(opened.editor.txtOknoTekstu, u"ćma\nż"_s);
        dialogs.answers << source;
        QVERIFY(opened.menu(u"&Plik"_s, u"&Zapisz"_s));
        QCOMPARE(test::fileBytes(source), QByteArray("za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\ngesla\n\xc4\x87ma\n\xc5\xbc\r\n"));

        // New starts a new document in the old window: the caption stays.
        QVERIFY(opened.menu(u"&Plik"_s, u"&Nowy"_s));
        QVERIFY(opened.editor.txtOknoTekstu->isEmpty());
        QCOMPARE(opened.editor.caption(), u"Pelmix "_s + source);
        type(opened.editor.txtOknoTekstu, u"ą\nb"_s);
        dialogs.answers << u"nowy.txt"_s;
        QVERIFY(opened.menu(u"&Plik"_s, u"&Zapisz"_s));
        QCOMPARE(test::fileBytes(u"nowy.txt"_s), QByteArray("\xb9\r\nb\r\n"));
    }

    void printingNothingSaysSo()
    {
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        QVERIFY(opened.menu(u"&Plik"_s, u"&Drukuj"_s));
        QCOMPARE(dialogs.messages, QStringList{u"Brak tekstu do drukowania"_s});
    }

    void togglesKeepBoxCheckMarkAndPrinterEqual_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("style");
        QTest::newRow("bold") << u"Po&grubiony"_s << 0;
        QTest::newRow("italic") << u"&Kursywa"_s << 1;
        QTest::newRow("underline") << u"Podk&reslony"_s << 2;
    }

    void togglesKeepBoxCheckMarkAndPrinterEqual()
    {
        QFETCH(QString, item);
        QFETCH(int, style);
        Opened opened;
        QVERIFY(opened.openEditor());
        frmEdytor &editor = opened.editor;
        const auto state = [&] {
            const QFont font = editor.txtOknoTekstu->font();
            const QList<QAction *> items{editor.mnuPogrubiony, editor.mnuKursywa, editor.mnuPodkreslony};
            QList<bool> flags{font.bold(), font.italic(), font.underline()};
            for (QAction *action : items)
                flags << action->isChecked();
            flags << printer().fontBold() << printer().fontItalic() << printer().fontUnderline();
            return flags;
        };
        QList<bool> expected(9, false);
        QCOMPARE(state(), expected);
        QVERIFY(opened.menu(u"&Format"_s, item));
        expected[style] = expected[3 + style] = expected[6 + style] = true;
        QCOMPARE(state(), expected);
        QCOMPARE(QFontInfo(editor.txtOknoTekstu->font()).bold(), style == 0);
        QVERIFY(opened.menu(u"&Format"_s, item));
        QCOMPARE(state(), QList<bool>(9, false));
    }

    void fontSizeReachesThePrinterAsTheBoxTookIt_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<double>("boxSize");
        QTest::addColumn<double>("printerSize");
        // At 96 DPI sizes land on whole pixels: 9.3 points is 12 pixels, which is 9 points.
        QTest::newRow("pl 9,3") << u"pl_PL"_s << u"9,3"_s << 9.3 << 9.0;
        QTest::newRow("pl 8") << u"pl_PL"_s << u"8"_s << 8.0 << 8.25;
        QTest::newRow("en 10.5") << u"en_US"_s << u"10.5"_s << 10.5 << 10.5;
    }

    void fontSizeReachesThePrinterAsTheBoxTookIt()
    {
        QFETCH(QString, locale);
        QFETCH(QString, answer);
        QFETCH(double, boxSize);
        QFETCH(double, printerSize);
        QLocale::setDefault(QLocale(locale));
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        dialogs.answers << answer;
        QVERIFY(opened.menu(u"&Format"_s, u"&Wielkość czcionki"_s));
        QCOMPARE(dialogs.questions.size(), 1);
        QCOMPARE(dialogs.questions.first().prompt, u"Podaj wielkość czcionki:"_s);
        QCOMPARE(dialogs.questions.first().caption, u"Wielkość czcionki"_s);
        QCOMPARE(dialogs.questions.first().defaultText, u"8"_s);
        QCOMPARE(float(opened.editor.txtOknoTekstu->font().pointSizeF()), float(boxSize));
        QCOMPARE(printer().fontSize(), printerSize);
        QVERIFY(dialogs.messages.isEmpty());

        // Closed and reopened: the box starts afresh, the printer keeps its size.
        test::closeWindow(opened.editor.window());
        QVERIFY(opened.openEditor());
        QCOMPARE(opened.editor.txtOknoTekstu->font().pointSizeF(), QApplication::font().pointSizeF());
        QCOMPARE(printer().fontSize(), printerSize);
    }

    void badFontSizeChangesNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("refused");
        QTest::newRow("cancelled") << QString() << false;
        QTest::newRow("not a number") << u"duża"_s << true;
        QTest::newRow("point in Polish") << u"10.5"_s << true;
        QTest::newRow("zero") << u"0"_s << true;
        QTest::newRow("negative") << u"-12"_s << true;
        QTest::newRow("too large") << u"100000"_s << true;
    }

    void badFontSizeChangesNothing()
    {
        QFETCH(QString, answer);
        QFETCH(bool, refused);
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        printer().setFontSize(20);
        const QFont before = opened.editor.txtOknoTekstu->font();
        dialogs.answers << answer;
        QVERIFY(opened.menu(u"&Format"_s, u"&Wielkość czcionki"_s));
        QCOMPARE(dialogs.messages, refused ? QStringList{fontSizeMessage} : QStringList());
        QCOMPARE(opened.editor.txtOknoTekstu->font(), before);
        QCOMPARE(printer().fontSize(), 20.0);
    }

    void loadClearsPrinterFlagsButNotItsSize()
    {
        Opened opened;
        printer().setFontBold(true);
        printer().setFontItalic(true);
        printer().setFontUnderline(true);
        printer().setFontSize(14);
        QVERIFY(opened.openEditor());
        QVERIFY(!printer().fontBold());
        QVERIFY(!printer().fontItalic());
        QVERIFY(!printer().fontUnderline());
        QCOMPARE(printer().fontSize(), 14.0);
    }

    void koniecKeepsEverythingCloseBoxGivesAFreshEditor()
    {
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        frmEdytor &editor = opened.editor;
        type(editor.txtOknoTekstu, u"zostaje\ntu"_s);
        QVERIFY(opened.menu(u"&Format"_s, u"Po&grubiony"_s));
        dialogs.answers << u"15"_s;
        QVERIFY(opened.menu(u"&Format"_s, u"&Wielkość czcionki"_s));
        editor.setCaption(u"Pelmix zachowany.txt"_s);

        QVERIFY(opened.menu(u"&Plik"_s, u"&Koniec"_s));
        QCOMPARE(editor.state(), Form::State::Hidden);
        QCOMPARE(opened.system.desktop.state(), Form::State::Shown);
        QVERIFY(opened.openEditor());
        QCOMPARE(editor.txtOknoTekstu->toPlainText(), u"zostaje\ntu"_s);
        QCOMPARE(editor.caption(), u"Pelmix zachowany.txt"_s);
        QVERIFY(editor.txtOknoTekstu->font().bold());
        QCOMPARE(editor.txtOknoTekstu->font().pointSizeF(), 15.0);
        QVERIFY(editor.mnuPogrubiony->isChecked());
        QVERIFY(printer().fontBold());

        test::closeWindow(editor.window());
        QCOMPARE(editor.state(), Form::State::NotLoaded);
        QVERIFY(opened.openEditor());
        QVERIFY(editor.txtOknoTekstu->isEmpty());
        QCOMPARE(editor.caption(), u"Pelmix  BezNazwy00"_s);
        QVERIFY(!editor.txtOknoTekstu->font().bold());
        QVERIFY(!editor.mnuPogrubiony->isChecked());
        QVERIFY(!printer().fontBold());
        QCOMPARE(printer().fontSize(), 15.0);
        QVERIFY(dialogs.messages.isEmpty());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(EditorTest)
#include "test_editor.moc"
