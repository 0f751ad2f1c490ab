// SPDX-License-Identifier: GPL-3.0-or-later
// The system started with files, as `ulmeno PLIK` and a desktop's "Open
// with" start it: the editor alone, the file in it, the run over when the
// editor is left.
#include "uitest.h"
#include "ulmeno.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// The editor's caption while it holds no file, two spaces included; settled() waits for it to
// change.
const QString untitled = u"Pelmix  BezNazwy00"_s;

// Waits until the files handed over have been dealt with: the caption
// changed, or a message said why not.
bool settled(Ulmeno &system, const test::ScriptedDialogs &dialogs)
{
    // qWaitFor gives up after its default of five seconds, and settled() then returns false.
    return QTest::qWaitFor([&] { return !dialogs.messages.isEmpty() || system.editor.caption() != untitled; });
}

} // namespace

class WithFilesTest : public QObject
{
    Q_OBJECT

private:
    // Removed with its files when the test object is destroyed.
    QTemporaryDir m_folder;

    QString in(const QString &name) const { return m_folder.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // The files are written with CRLF endings, and the expected text below has plain "\n", as
        // the editor shows them.
        for (const auto &[name, text] : {std::pair{"list.txt", "Drogi Jasiu,\r\npozdrawiam.\r\n"},
                                         std::pair{"inny.txt", "Inny tekst\r\n"}}) {
            QFile file(in(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }

    void theEditorAloneWithTheFile_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");

        // The caption is "Pelmix " followed by the full path of the file.
        QTest::newRow("one file") << QStringList{in(u"list.txt"_s)} << u"Pelmix "_s + in(u"list.txt"_s)
                                  << u"Drogi Jasiu,\npozdrawiam.\n"_s << QStringList();
        QTest::newRow("several files: the first, and a message")
            << QStringList{in(u"list.txt"_s), in(u"inny.txt"_s)} << u"Pelmix "_s + in(u"list.txt"_s)
            << u"Drogi Jasiu,\npozdrawiam.\n"_s
            << QStringList{u"Edytor mieści jeden tekst, więc otwarto tylko plik %1."_s.arg(in(u"list.txt"_s))};
        // Checked before the windows were made, it may still be gone by now.
        QTest::newRow("a file gone since") << QStringList{in(u"brak.txt"_s)} << untitled << QString()
                                           << QStringList{u"Błąd wykonania nr 53: nie znaleziono pliku.\n"
                                                          u"Nie można otworzyć pliku %1 (nie ma takiego pliku)."_s.arg(
                                                              in(u"brak.txt"_s))};
    }

    void theEditorAloneWithTheFile()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QStringList, messages);

        test::ScriptedDialogs dialogs;
        Ulmeno system;
        // The window is waited for first, then the files, since they are dealt with only after it
        // is shown.
        system.open(files);
        QVERIFY(QTest::qWaitForWindowExposed(system.editor.window()));
        QVERIFY(settled(system, dialogs));
        QCOMPARE(system.editor.caption(), caption);
        QCOMPARE(system.editor.txtOknoTekstu->toPlainText(), text);
        QCOMPARE(dialogs.messages, messages);
        QVERIFY(system.editor.window()->isMaximized());
        // Nothing stands behind it, and nothing beneath keeps it from input.
        QCOMPARE(system.welcome.state(), Form::State::NotLoaded);
        QCOMPARE(system.desktop.state(), Form::State::NotLoaded);
        // Keys go to the active window, so typing waits until the editor has the focus. "Ala"
        // lands at the start of the text because nothing moved the cursor there.
        QVERIFY(QTest::qWaitForWindowActive(system.editor.window()));
        test::typeText(system.editor.txtOknoTekstu, u"Ala"_s);
        QVERIFY(system.editor.txtOknoTekstu->toPlainText().startsWith(u"Ala"_s));
    }

    void leavingTheEditorEndsTheRun_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Plik › Koniec") << false;
        QTest::newRow("the close box") << true;
    }

    void leavingTheEditorEndsTheRun()
    {
        QFETCH(bool, closeBox);
        test::ScriptedDialogs dialogs;
        Ulmeno system;
        // Counted from before open(), so an early finished would show as a count above zero.
        QSignalSpy finished(&system, &Ulmeno::finished);
        system.open({in(u"list.txt"_s)});
        QVERIFY(QTest::qWaitForWindowExposed(system.editor.window()));
        QVERIFY(settled(system, dialogs));
        QCOMPARE(finished.count(), 0);

        if (closeBox)
            test::closeWindow(system.editor.window());
        else
            QVERIFY(test::clickMenu(system.editor.window(), {u"&Plik"_s, u"&Koniec"_s}));
        // Both ways out end the run exactly once, and the editor is unloaded afterwards.
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(system.editor.state(), Form::State::NotLoaded);
        // The text was not changed, so leaving asks nothing and shows no message.
        QCOMPARE(dialogs.messages, QStringList());
    }
};

QTEST_MAIN(WithFilesTest)
#include "test_withfiles.moc"
