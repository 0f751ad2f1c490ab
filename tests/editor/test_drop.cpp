// SPDX-License-Identifier: GPL-3.0-or-later
// Files dragged from another program (a file manager's text/uri-list) and
// dropped on the editor's text box, delivered to the editor's window as the
// window system delivers them: enter, move, then the drop or a leave.
#include "filetree.h"
#include "folderfixture.h"
#include "session.h"
#include "uitest.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QWindow>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// Caption the editor shows before any file is opened; refused drops must leave it unchanged.
const QString untitled = u"Pelmix  BezNazwy00"_s;

// A drop's outcome: whether the window accepted it and the action it reported, which is
// IgnoreAction when refused.
struct Answer
{
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Drags the data over the middle of the box and drops it there when the
// window takes it, as Qt's platform layer does with another program's drag.
Answer dropOnBox(frmEdytor &editor, const QMimeData &data, Qt::DropActions actions, Qt::KeyboardModifiers modifiers)
{
    // Events go to the QWindow, not the widget, so Qt's own routing picks the widget under the
    // point, as with a real drag.
    QWindow *window = editor.window()->windowHandle();
    // The centre of the box, in the window's coordinates.
    const QPoint at = editor.txtOknoTekstu->mapTo(editor.window(), editor.txtOknoTekstu->rect().center());
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, modifiers);
    // If the enter event was accepted, the move starts accepted with the enter's action; otherwise
    // it stays ignored unless the widget accepts the move itself.
    if (enter.isAccepted()) {
        move.setDropAction(enter.dropAction());
        move.accept();
    }
    QCoreApplication::sendEvent(window, &move);
    // A refused move ends the drag with a leave, and no drop is sent; the default Answer reports
    // it refused.
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(window, &leave);
        return {};
    }
    // The button is already released when a drop arrives, hence NoButton.
    QDropEvent drop(at, actions, &data, Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(window, &drop);
    // The action is reported only for an accepted drop.
    return {drop.isAccepted(), drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction};
}

} // namespace

class DropTest : public QObject
{
    Q_OBJECT

private:
    // Temporary folder whose file names are written as raw bytes.
    test::ByteNamedDir m_folder;

    // Joins with '/', the separator the file URLs and captions use.
    QString in(const QString &name) const { return m_folder.path() + u'/' + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // Names are byte strings joined to the encoded folder path, so each name reaches the file
        // system byte for byte.
        const QList<std::pair<QByteArray, QByteArray>> files{
            {"list.txt", "Drogi Jasiu,\r\npozdrawiam.\r\n"},
            {"inny.txt", "Inny tekst\r\n"},
            // A name an older system wrote in code page 1250: "pliką.txt".
            {"plik\xb9.txt", "Stary dysk\r\n"},
        };
        for (const auto &[name, text] : files)
            QVERIFY(test::makeFile(QFile::encodeName(m_folder.path()) + '/' + name, text));
        // Target of the folder row.
        QVERIFY(QDir(m_folder.path()).mkdir(u"folder"_s));
    }

    void droppedOnTheBox_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<Qt::DropActions>("actions");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("messages");

        // Typed before each drop; rows that refuse or fail to open expect it unchanged.
        const QString before = u"Tekst sprzed upuszczenia"_s;
        // The file's CR LF breaks show in the box as LF.
        const QString list = u"Drogi Jasiu,\npozdrawiam.\n"_s;
        const QUrl listUrl = QUrl::fromLocalFile(in(u"list.txt"_s));
        const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;

        QTest::newRow("a file") << QList{listUrl} << copyOrMove << Qt::KeyboardModifiers() << true
                                << u"Pelmix "_s + in(u"list.txt"_s) << list << QStringList();
        // A file manager removes what was moved: a move (Shift) is taken as a copy.
        QTest::newRow("a file moved, taken as a copy")
            << QList{listUrl} << copyOrMove << Qt::KeyboardModifiers(Qt::ShiftModifier) << true
            << u"Pelmix "_s + in(u"list.txt"_s) << list << QStringList();
        // Only a move is offered and moves are not taken, so the drop is refused.
        QTest::newRow("a file that may only be moved")
            << QList{listUrl} << Qt::DropActions(Qt::MoveAction) << Qt::KeyboardModifiers() << false << untitled
            << before << QStringList();
        QTest::newRow("several files: the first, and a message")
            << QList{listUrl, QUrl::fromLocalFile(in(u"inny.txt"_s))} << copyOrMove << Qt::KeyboardModifiers()
            << true << u"Pelmix "_s + in(u"list.txt"_s) << list
            << QStringList{u"Edytor mieści jeden tekst, więc otwarto tylko plik %1."_s.arg(in(u"list.txt"_s))};
        // The name's byte is percent-encoded directly rather than from a UTF-8 string, so the URL
        // carries the file's raw byte.
        QTest::newRow("a name in code page 1250")
            << QList{QUrl(u"file://"_s + QString::fromLatin1(QUrl::toPercentEncoding(m_folder.path(), "/"))
                          + u"/plik%B9.txt"_s)}
            << copyOrMove << Qt::KeyboardModifiers() << true << u"Pelmix "_s + in(u"pliką.txt"_s)
            << u"Stary dysk\n"_s << QStringList();
        // A folder is accepted as a drop, but opening it fails with the open dialog's message.
        QTest::newRow("a folder: the open dialog's message")
            << QList{QUrl::fromLocalFile(in(u"folder"_s))} << copyOrMove << Qt::KeyboardModifiers() << true << untitled
            << before
            << QStringList{u"Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku.\n"
                           u"Nie można otworzyć pliku %1 (to jest folder, nie plik)."_s.arg(in(u"folder"_s))};
        // Any address that is not a local file refuses the whole drop, even alongside a local
        // file.
        QTest::newRow("a web address") << QList{QUrl(u"https://example.org/list.txt"_s)} << copyOrMove
                                       << Qt::KeyboardModifiers() << false << untitled << before << QStringList();
        QTest::newRow("a file and a web address")
            << QList{listUrl, QUrl(u"https://example.org/list.txt"_s)} << copyOrMove << Qt::KeyboardModifiers()
            << false << untitled << before << QStringList();
    }

    void droppedOnTheBox()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(Qt::DropActions, actions);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, taken);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(QStringList, messages);

        // Records the messages shown instead of showing dialogs.
        test::ScriptedDialogs dialogs;
        test::Session session;
        QVERIFY(session.ready);
        frmEdytor &editor = session.editor;
        test::typeText(editor.txtOknoTekstu, u"Tekst sprzed upuszczenia"_s);

        QMimeData data;
        data.setUrls(urls);
        const Answer answer = dropOnBox(editor, data, actions, modifiers);
        QCOMPARE(answer.accepted, taken);
        // An accepted drop reports CopyAction even when Shift asked for a move.
        QCOMPARE(answer.action, taken ? Qt::CopyAction : Qt::IgnoreAction);
        // Opened after the drop has been answered.
        QCOMPARE(editor.caption(), untitled);
        // Waits for either outcome of the open. Refused rows wait briefly so that an open wrongly
        // queued by the drop would still show.
        if (taken)
            QVERIFY(QTest::qWaitFor([&] { return !dialogs.messages.isEmpty() || editor.caption() != untitled; }));
        else
            QTest::qWait(50);
        QCOMPARE(dialogs.messages, messages);
        QCOMPARE(editor.caption(), caption);
        QCOMPARE(editor.txtOknoTekstu->toPlainText(), text);
    }
};

QTEST_MAIN(DropTest)
#include "test_drop.moc"
