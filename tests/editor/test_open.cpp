// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's open-file dialog, walked as a user walks it: from the desktop
// to the editor, "&Otworz", the lists, a file, "&OK".
#include "filetree.h"
#include "folderfixture.h"
#include "frmotworz.h"
#include "session.h"
#include "ulmeno.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// The whole system on the test tree, with the editor open from the desktop.
struct Session : test::Session
{
    // Reads back the editor's whole text, so the tests compare what a load put there as plain
    // characters, with '\n' between lines.
    QString text() const { return editor.txtOknoTekstu->toPlainText(); }
};

} // namespace

// Each test builds its own BrowsingTree before its Session, so the session, and with it the
// dialog, starts on a fresh tree that the test may already have changed.
class OpenDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Checks the dialog as the user sees it: caption, modality, client size and the pixel geometry
    // of each control, the folder the lists start on, the tab order, and that the editor beneath
    // is blocked.
    void laidOutAsDesigned()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Session session;
        QVERIFY(session.ready);
        QVERIFY(session.openDialog());
        frmOtworz &dialog = session.dialog;
        QCOMPARE(dialog.caption(), u"Otwórz plik"_s);
        // Application modality is what keeps the editor from taking the click checked at the end
        // of this test.
        QVERIFY(dialog.window()->windowModality() == Qt::ApplicationModal);
        QCOMPARE(dialog.client()->size(), QSize(343, 315));
        QCOMPARE(dialog.Stacja_dyskow->geometry(), QRect(25, 16, 133, 19));
        QCOMPARE(dialog.Dir->geometry(), QRect(25, 56, 133, 192));
        QCOMPARE(dialog.Plik->geometry(), QRect(185, 16, 133, 227));
        QCOMPARE(dialog.cmdOK->text(), u"&OK"_s);
        QCOMPARE(dialog.cmdOK->geometry(), QRect(59, 272, 65, 25));
        QCOMPARE(dialog.cmdCancel->text(), u"&Anuluj"_s);
        QCOMPARE(dialog.cmdCancel->geometry(), QRect(219, 272, 65, 25));
        // Every list starts on the process's current directory.
        QCOMPARE(dialog.Dir->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(dialog.Plik->path(), tree.shown(u"dysk1/start"_s));

        // Key clicks below go to whatever has focus, and focus only settles in an active window,
        // so tabbing waits for the dialog to be activated first.
        QVERIFY(QTest::qWaitForWindowActive(dialog.window()));
        const QList<QWidget *> order{dialog.Stacja_dyskow, dialog.Dir, dialog.Plik, dialog.cmdOK, dialog.cmdCancel};
        dialog.Stacja_dyskow->setFocus();
        // Starting on Stacja_dyskow, five Tabs must visit Dir, Plik, cmdOK and cmdCancel, and then
        // wrap back to Stacja_dyskow; the wrap is the order's first widget appended to its tail.
        for (QWidget *next : order.mid(1) + order.mid(0, 1)) {
            // Each Tab is sent to the current focus widget, so a wrong step makes the following
            // comparisons fail too.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }

        // The editor beneath takes no input while the dialog is up.
        QTest::mouseClick(session.system.editor.txtOknoTekstu->viewport(), Qt::LeftButton);
        // The click lands on the editor's viewport, yet the editor must not gain focus while the
        // modal dialog is up.
        QVERIFY(!session.system.editor.txtOknoTekstu->hasFocus());
    }

    // OK with no file clicked: one message, the dialog stays shown, and the editor keeps its
    // untitled caption.
    void okBeforeAnyFileSaysSo()
    {
        test::BrowsingTree tree;
        Session session;
        QVERIFY(session.ready && session.openDialog());
        session.pressOK();
        QCOMPARE(tree.dialogs.messages, QStringList{u"Nie wybrałeś pliku!"_s});
        QCOMPARE(session.dialog.state(), Form::State::Shown);
        QCOMPARE(session.system.editor.caption(), u"Pelmix  BezNazwy00"_s);
    }

    // The road a user walks: type, save, start anew, open the file again.
    void savedTextComesBackAndSavesWithOneMoreLineEnd()
    {
        test::BrowsingTree tree;
        Session session;
        QVERIFY(session.ready);
        frmEdytor &editor = session.system.editor;
        editor.txtOknoTekstu->setFocus();
        test::typeText(editor.txtOknoTekstu, u"Zażółć\ngęślą jaźń"_s);
        // The name is queued before Zapisz is clicked, so it is there when the save asks for one.
        tree.dialogs.answers << u"notatka.txt"_s;
        QVERIFY(test::clickMenu(editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
        const QString saved = tree.path(u"dysk1/start/notatka.txt"_s);
        const QByteArray firstSave = test::fileBytes(saved);
        // On disk each line, the last one too, ends in CR LF.
        QCOMPARE(firstSave, QByteArray("Za\xbf\xf3\xb3\xe6\r\ng\xea\x9cl\xb9 ja\x9f\xf1\r\n"));
        QVERIFY(test::clickMenu(editor.window(), {u"&Plik"_s, u"&Nowy"_s}));
        QVERIFY(session.text().isEmpty());

        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"notatka.txt"_s);
        // The chosen file is the shown folder and the clicked name, joined by one separator.
        QCOMPARE(session.dialog.wybranyPlik, tree.shown(u"dysk1/start"_s) + QDir::separator() + u"notatka.txt"_s);
        session.pressOK();
        QCOMPARE(session.dialog.state(), Form::State::Hidden);
        // The file's CR LF pairs come back as '\n', and the final one as a trailing '\n', so the
        // text is one line end longer than what was typed.
        QCOMPARE(session.text(), u"Zażółć\ngęślą jaźń\n"_s);
        QCOMPARE(editor.caption(), u"Pelmix "_s + session.dialog.wybranyPlik);
        QVERIFY(tree.dialogs.messages.isEmpty());

        tree.dialogs.answers << saved;
        QVERIFY(test::clickMenu(editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
        // Saving again writes that trailing '\n' as one more CR LF: the first save's bytes
        // followed by "\r\n".
        QCOMPARE(test::fileBytes(saved), firstSave + "\r\n");
    }

    // A file clicked on another drive, then the close box: the form is unloaded, yet OK on the
    // reopened dialog still loads that file.
    void theFileLastClickedOutlivesTheCloseBox()
    {
        test::BrowsingTree tree;
        QVERIFY(test::writeFile(tree.path(u"dysk3/b.txt"_s), "z innego dysku"));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        // End on the drive list picks its last drive, dysk3 in this tree, and the file list
        // follows it there.
        test::pressOn(session.dialog.Stacja_dyskow, Qt::Key_End);
        QCOMPARE(session.dialog.Plik->path(), tree.shown(u"dysk3"_s));
        test::clickRow(session.dialog.Plik, u"b.txt"_s);
        test::closeWindow(session.dialog.window());
        // The close box unloads the form; Cancel, in cancelHidesAndChangesNothing, only hides it.
        QCOMPARE(session.dialog.state(), Form::State::NotLoaded);

        QVERIFY(session.openDialog());
        // After the unload the folder list starts over at the start folder, while the file clicked
        // before the close is still the one OK loads.
        QCOMPARE(session.dialog.Dir->path(), tree.shown(u"dysk1/start"_s));
        session.pressOK();
        QCOMPARE(session.text(), u"z innego dysku"_s);
        QCOMPARE(session.system.editor.caption(), u"Pelmix "_s + tree.shown(u"dysk3/b.txt"_s));
    }

    // Opening another folder in Dir moves the file list but is no click on a file, so OK loads the
    // file clicked before.
    void movingOnWithoutAClickKeepsTheEarlierFile()
    {
        test::BrowsingTree tree;
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/Ćma.txt"_s), "ćma"));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"Ćma.txt"_s);
        test::openRow(session.dialog.Dir, u"alfa"_s, test::Opening::DoubleClick);
        QCOMPARE(session.dialog.Plik->path(), tree.shown(u"dysk1/start/alfa"_s));
        session.pressOK();
        QCOMPARE(session.text(), u"ćma"_s);
        QCOMPARE(session.dialog.wybranyPlik, tree.shown(u"dysk1/start/Ćma.txt"_s));
    }

    // After a load, reopening shows the lists where they were left, and OK with no new click loads
    // the same file again.
    void reopenedAfterALoadItShowsTheSameListsAndLoadsAgain()
    {
        test::BrowsingTree tree;
        const QString file = tree.path(u"dysk1/start/Zażółć gęślą/plik w środku.txt"_s);
        QVERIFY(test::writeFile(file, "pierwszy"));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        test::openRow(session.dialog.Dir, u"Zażółć gęślą"_s, test::Opening::EnterKey);
        test::clickRow(session.dialog.Plik, u"plik w środku.txt"_s);
        session.pressOK();
        QCOMPARE(session.text(), u"pierwszy"_s);

        // The file is rewritten between the two opens, so the second OK must read it from disk
        // again to show "drugi".
        QVERIFY(test::writeFile(file, "drugi"));
        QVERIFY(session.openDialog());
        QCOMPARE(session.dialog.Dir->path(), tree.shown(u"dysk1/start/Zażółć gęślą"_s));
        QCOMPARE(session.dialog.Plik->path(), tree.shown(u"dysk1/start/Zażółć gęślą"_s));
        session.pressOK();
        QCOMPARE(session.text(), u"drugi"_s);
    }

    // With the root as the folder, "/" and "a.txt" must give "/a.txt", not a doubled separator; a
    // deeper folder gets one separator added.
    void fullPathHasOneSeparator_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("expected");
        const QString s = QDir::separator();
        QTest::newRow("root") << s << s + u"a.txt"_s;
        QTest::newRow("subdirectory") << s + u"home"_s + s + u"ala"_s << s + u"home"_s + s + u"ala"_s + s + u"a.txt"_s;
    }

    void fullPathHasOneSeparator()
    {
        QFETCH(QString, directory);
        QFETCH(QString, expected);
        QCOMPARE(filePathIn(directory, u"a.txt"_s), expected);
    }

    // Loading replaces the text but leaves the Format menu's bold and italic, and their check
    // marks, as they were; underline stays off.
    void loadingReplacesTheTextAndKeepsTheFonts()
    {
        test::BrowsingTree tree;
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/plik 2.txt"_s), "nowy"));
        Session session;
        QVERIFY(session.ready);
        frmEdytor &editor = session.system.editor;
        editor.txtOknoTekstu->insertText(u"stary"_s);
        QVERIFY(test::clickMenu(editor.window(), {u"&Format"_s, u"Po&grubiony"_s}));
        QVERIFY(test::clickMenu(editor.window(), {u"&Format"_s, u"&Kursywa"_s}));
        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"plik 2.txt"_s);
        session.pressOK();
        QCOMPARE(session.text(), u"nowy"_s);
        QVERIFY(editor.txtOknoTekstu->font().bold());
        QVERIFY(editor.txtOknoTekstu->font().italic());
        QVERIFY(!editor.txtOknoTekstu->font().underline());
        QVERIFY(editor.mnuPogrubiony->isChecked());
        QVERIFY(editor.mnuKursywa->isChecked());
        QVERIFY(!editor.mnuPodkreslony->isChecked());
    }

    // The earlier text is dropped even though the file gives none, the caption takes the file's
    // path, and no message is shown.
    void anEmptyFileLoadsAsAnEmptyText()
    {
        test::BrowsingTree tree;
        Session session;
        QVERIFY(session.ready);
        session.system.editor.txtOknoTekstu->insertText(u"coś"_s);
        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"plik 10.txt"_s);
        session.pressOK();
        QVERIFY(session.text().isEmpty());
        QCOMPARE(session.system.editor.caption(), u"Pelmix "_s + tree.shown(u"dysk1/start/plik 10.txt"_s));
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // The file clicked is gone, or has become a folder, by the time OK is pressed.
    void aFileThatCannotBeReadChangesNothing_data()
    {
        QTest::addColumn<bool>("becomesFolder");
        QTest::newRow("removed") << false;
        QTest::newRow("now a folder") << true;
    }

    // The file is clicked, then removed, or replaced by a folder of the same name, before OK; one
    // message naming its path follows, the dialog stays shown, and text and caption stay as they
    // were.
    void aFileThatCannotBeReadChangesNothing()
    {
        QFETCH(bool, becomesFolder);
        test::BrowsingTree tree;
        Session session;
        QVERIFY(session.ready);
        frmEdytor &editor = session.system.editor;
        editor.txtOknoTekstu->insertText(u"zostaje"_s);
        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"Ćma.txt"_s);
        const QString file = tree.path(u"dysk1/start/Ćma.txt"_s);
        QVERIFY(QFile::remove(file));
        // Making the folder right after the removal leaves the clicked path present on disk but no
        // file to read.
        if (becomesFolder)
            QVERIFY(QDir().mkdir(file));
        session.pressOK();
        QCOMPARE(tree.dialogs.messages.size(), 1);
        QVERIFY2(tree.dialogs.messages.first().contains(tree.shown(u"dysk1/start/Ćma.txt"_s)),
                 qPrintable(tree.dialogs.messages.first()));
        QCOMPARE(session.dialog.state(), Form::State::Shown);
        QCOMPARE(session.text(), u"zostaje"_s);
        QCOMPARE(editor.caption(), u"Pelmix  BezNazwy00"_s);
    }

    // Ulmeno's own folder removed before the dialog opens: the lists show its
    // nearest surviving parent, picking the drive again keeps them there, and
    // a file in it opens.
    void aRemovedStartFolderGivesWayToItsParent()
    {
        // The start folder is removed before the Session is built, so the first dialog opens
        // without it.
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        QVERIFY(test::writeFile(tree.path(u"dysk1/na dysku.txt"_s), "na dysku"));
        QVERIFY(QDir(tree.path(u"dysk1/start"_s)).removeRecursively());
        Session session;
        QVERIFY(session.ready && session.openDialog());
        frmOtworz &dialog = session.dialog;
        QCOMPARE(dialog.Stacja_dyskow->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(dialog.Dir->path(), tree.shown(u"dysk1"_s));
        QCOMPARE(dialog.Plik->path(), tree.shown(u"dysk1"_s));
        QCOMPARE(test::rowsOf(dialog.Plik), QStringList{u"na dysku.txt"_s});

        // Picking the same drive again must keep the lists on the surviving folder rather than go
        // back to the removed one.
        QVERIFY(test::repick(dialog.Stacja_dyskow));
        QCOMPARE(dialog.Dir->path(), tree.shown(u"dysk1"_s));
        QCOMPARE(dialog.Plik->path(), tree.shown(u"dysk1"_s));
        test::clickRow(dialog.Plik, u"na dysku.txt"_s);
        session.pressOK();
        QCOMPARE(session.text(), u"na dysku"_s);
        QCOMPARE(session.system.editor.caption(), u"Pelmix "_s + tree.shown(u"dysk1/na dysku.txt"_s));
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // Names written by an older system are no UTF-8: the file is listed
    // readably, in its folder or in one named so too, and OK loads its bytes;
    // the caption shows the path as the lists do.
    void aFileNamedInAnOlderCodePageOpens_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("shownFolder");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shownName");
        QTest::newRow("code page 1250 name") << QByteArray() << QString() << "plik\xb9.txt"_ba << u"pliką.txt"_s;
        QTest::newRow("latin-1 name in a code page 1250 folder")
            << "stare \xb3\xea"_ba << u"stare łę"_s << "caf\xe9"_ba << u"café"_s;
    }

    // Folder and file are made from raw bytes, so the names on disk are not UTF-8; the lists and
    // the chosen path use the readable names from the data row.
    void aFileNamedInAnOlderCodePageOpens()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QString, shownFolder);
        QFETCH(QByteArray, name);
        QFETCH(QString, shownName);
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        // The stored form of the start folder is bytes, to which the raw folder and file names are
        // appended.
        QByteArray place = tree.stored(u"dysk1/start"_s);
        if (!folder.isEmpty()) {
            place += '/' + folder;
            QVERIFY(test::makeFolder(place));
        }
        // The content ends in CR LF, which comes back in the text as a single '\n'.
        QVERIFY(test::makeFile(place + '/' + name, "stary z\xb9" "b\r\n"));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        frmOtworz &dialog = session.dialog;
        QString shownPlace = tree.shown(u"dysk1/start"_s);
        if (!folder.isEmpty()) {
            test::openRow(dialog.Dir, shownFolder, test::Opening::DoubleClick);
            shownPlace += QDir::separator() + shownFolder;
            QCOMPARE(dialog.Dir->path(), shownPlace);
        }
        QVERIFY(test::rowsOf(dialog.Plik).contains(shownName));
        test::clickRow(dialog.Plik, shownName);
        // The chosen path is built from the readable names, yet OK must still reach the file whose
        // name on disk is raw bytes.
        QCOMPARE(dialog.wybranyPlik, shownPlace + QDir::separator() + shownName);
        session.pressOK();
        // The messages are printed on failure, so a refusal to open shows what the user would have
        // been told.
        QVERIFY2(tree.dialogs.messages.isEmpty(), qPrintable(tree.dialogs.messages.join(u'\n')));
        QCOMPARE(dialog.state(), Form::State::Hidden);
        QCOMPARE(session.text(), u"stary ząb\n"_s);
        QCOMPARE(session.system.editor.caption(), u"Pelmix "_s + shownPlace + QDir::separator() + shownName);
    }

    // Cancel hides the dialog and leaves text and caption alone, but the file clicked stays
    // chosen.
    void cancelHidesAndChangesNothing()
    {
        test::BrowsingTree tree;
        Session session;
        QVERIFY(session.ready);
        session.system.editor.txtOknoTekstu->insertText(u"zostaje"_s);
        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"Ćma.txt"_s);
        QTest::mouseClick(session.dialog.cmdCancel, Qt::LeftButton);
        QCOMPARE(session.dialog.state(), Form::State::Hidden);
        QCOMPARE(session.text(), u"zostaje"_s);
        QCOMPARE(session.system.editor.caption(), u"Pelmix  BezNazwy00"_s);
        QCOMPARE(session.dialog.wybranyPlik, tree.shown(u"dysk1/start/Ćma.txt"_s));
    }

    // "&Anuluj", a file saved from the editor and one made by another
    // program, "&Otworz" again: the dialog lists both, where it was left,
    // the file clicked still highlighted; and while it is up it follows
    // what happens in the folder. No refresh counts as a click.
    void theListsShowWhatTheFolderHolds()
    {
        test::BrowsingTree tree;
        Session session;
        QVERIFY(session.ready && session.openDialog());
        frmOtworz &dialog = session.dialog;
        test::openRow(dialog.Dir, u"Zażółć gęślą"_s, test::Opening::DoubleClick);
        test::clickRow(dialog.Plik, u"plik w środku.txt"_s);
        const QString clicked = dialog.wybranyPlik;
        QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
        QCOMPARE(dialog.state(), Form::State::Hidden);

        frmEdytor &editor = session.system.editor;
        test::typeText(editor.txtOknoTekstu, u"zapisany"_s);
        // The full path is queued as the answer, so the save goes into the folder the dialog was
        // left on.
        tree.dialogs.answers << tree.path(u"dysk1/start/Zażółć gęślą/zapisany.txt"_s);
        QVERIFY(test::clickMenu(editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
        // The other file and folder are made straight on disk, outside the editor.
        QVERIFY(test::makeFile(tree.stored(u"dysk1/start/Zażółć gęślą/inny.txt"_s)));
        QVERIFY(test::makeFolder(tree.stored(u"dysk1/start/Zażółć gęślą/nowy folder"_s)));

        QVERIFY(session.openDialog());
        QCOMPARE(dialog.Dir->path(), tree.shown(u"dysk1/start/Zażółć gęślą"_s));
        QCOMPARE(dialog.Plik->path(), tree.shown(u"dysk1/start/Zażółć gęślą"_s));
        // Files are listed by name, not in the order made: zapisany.txt was made before inny.txt
        // but comes last.
        QCOMPARE(test::rowsOf(dialog.Plik), (QStringList{u"inny.txt"_s, u"plik w środku.txt"_s, u"zapisany.txt"_s}));
        // The folder list ends with the open folder and, below it, the subfolder made while the
        // dialog was hidden.
        QCOMPARE(test::lastRows(dialog.Dir, 2), (QStringList{u"Zażółć gęślą"_s, u"nowy folder"_s}));
        QCOMPARE(dialog.Plik->fileName(), u"plik w środku.txt"_s);

        QVERIFY(test::makeFile(tree.stored(u"dysk1/start/Zażółć gęślą/trzeci.txt"_s)));
        // With the dialog up, the list takes in the new file on its own, some time later, so the
        // check is retried until it passes or times out.
        QTRY_VERIFY(test::rowsOf(dialog.Plik).contains(u"trzeci.txt"_s));
        QCOMPARE(dialog.Plik->fileName(), u"plik w środku.txt"_s);
        // The refresh leaves both the highlighted row and the chosen file as they were when the
        // user clicked.
        QCOMPARE(dialog.wybranyPlik, clicked);
        QVERIFY(tree.dialogs.messages.isEmpty());
    }
};

// The test class is declared in this file, so its moc output is included here for Q_OBJECT.
QTEST_MAIN(OpenDialogTest)
#include "test_open.moc"
