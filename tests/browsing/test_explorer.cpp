// SPDX-License-Identifier: GPL-3.0-or-later
// The explorer as the desktop opens it: its layout, focus and tab order, and
// a fresh start after its close box.
#include "folderfixture.h"
#include "paths.h"
#include "ulmeno.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno;

class ExplorerTest : public QObject
{
    Q_OBJECT

private:
    // Follows the path a user takes: the welcome screen's start button, the desktop, then its
    // menu. It returns false at the first step that fails, so QVERIFY reports it.
    static bool openFromTheDesktop(Ulmeno &system)
    {
        system.start();
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        if (!QTest::qWaitForWindowExposed(system.desktop.window()))
            return false;
        if (!test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Explorator plików"_s}))
            return false;
        // Being shown is not enough; the explorer must also be the active window before keys are
        // sent to it.
        return system.explorer.state() == Form::State::Shown
               && QTest::qWaitForWindowActive(system.explorer.window());
    }

private slots:
    void laidOutAndFocusedOnTheFiles()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Ulmeno system;
        QVERIFY(openFromTheDesktop(system));
        Explorer &window = system.explorer;
        QCOMPARE(window.caption(), u"Explorator plików"_s);
        QCOMPARE(window.window()->objectName(), u"Explorer"_s);
        QVERIFY(window.window()->windowModality() == Qt::ApplicationModal);
        // 7305 x 4980 twips is 487 x 332 pixels on a 96 DPI screen.
        QCOMPARE(window.client()->size(), QSize(487, 332));
        QCOMPARE(window.dysk->objectName(), u"dysk"_s);
        QCOMPARE(window.dysk->geometry(), QRect(80, 72, 233, 21));
        QCOMPARE(window.folder->objectName(), u"folder"_s);
        QCOMPARE(window.folder->geometry(), QRect(80, 120, 225, 141));
        QCOMPARE(window.plik->objectName(), u"plik"_s);
        QCOMPARE(window.plik->geometry(), QRect(328, 72, 121, 201));
        QVERIFY(!window.window()->menuWidget() || window.window()->menuWidget()->actions().isEmpty());
        // Exactly the three lists, and no other direct child of the client area.
        QCOMPARE(window.client()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), 3);

        // The file list takes the focus first. Tab then cycles through the drive box and the
        // folder list and back to the file list.
        QCOMPARE(QApplication::focusWidget(), window.plik.data());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.dysk.data());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.folder.data());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window.plik.data());
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    void theCloseBoxStartsItAfresh()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Ulmeno system;
        QVERIFY(openFromTheDesktop(system));
        Explorer &window = system.explorer;
        // Moves away from the start folder, so the reopening below can show that nothing was kept.
        test::openRow(window.folder, u"Zażółć gęślą"_s, test::Opening::DoubleClick);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/Zażółć gęślą"_s));

        test::closeWindow(window.window());
        QCOMPARE(window.state(), Form::State::NotLoaded);
        QCOMPARE(system.desktop.state(), Form::State::Shown);
        // Runs the pending deletions of the closed form's widgets before it is loaded again.
        test::flushDeletes();

        QVERIFY(test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Explorator plików"_s}));
        QVERIFY(QTest::qWaitForWindowExposed(window.window()));
        // The reopened explorer starts again at the current folder the tree set, dysk1/start, not
        // at the folder it was closed on. Its file list leaves out the hidden file and the pipe,
        // and puts plik 2 before plik 10.
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(test::rowsOf(window.plik), (QStringList{u"Ćma.txt"_s, u"plik 2.txt"_s, u"plik 10.txt"_s}));
        QVERIFY(tree.dialogs.messages.isEmpty());
    }
};

QTEST_MAIN(ExplorerTest)
#include "test_explorer.moc"
