// SPDX-License-Identifier: GPL-3.0-or-later
// Typed text given back after a crash, walked as a user meets it: keys typed
// into the editor, the program "killed" (its journal let go unremoved and
// unlocked, as a killed process leaves it), the editor opened again and the
// question answered. Real files in a folder of the test's own, which is also
// the journals' folder ($XDG_STATE_HOME).
#include "document.h"
#include "documentloader.h"
#include "encoding.h"
#include "journalwriter.h"
#include "recovery.h"
#include "session.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmeno;

// Registered so the encoding can be a column in QTest data rows.
Q_DECLARE_METATYPE(ulmeno::text::TextEncoding)

namespace {

// The text as a file's bytes in the given encoding, collected piece by piece from a snapshot.
// Comparing these bytes checks the characters, the line breaks and the encoding all at once.
QByteArray bytesOf(const text::TextBuffer &text, text::TextEncoding encoding)
{
    QByteArray bytes;
    text.snapshot().write(encoding, [&](QByteArrayView piece) { bytes += piece; });
    return bytes;
}

// Replaces any file at the path with exactly these bytes; an empty array leaves an empty file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Names of the journal-* files in the ulmeno folder under the given state folder; a folder that
// does not exist gives an empty list.
QStringList journals(const QString &state)
{
    return QDir(state + u"/ulmeno"_s).entryList({u"journal-*"_s}, QDir::Files);
}

// What a user does to a text: types, pastes, selects, undoes.
void edit(test::Session &session)
{
    TextBox *box = session.editor.txtOknoTekstu;
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    test::typeText(box, u"Dopisane: zażółć\nDruga linia"_s);
    // The pasted text holds an emoji, a surrogate pair in QString, so that recovery is checked on
    // more than single UTF-16 units.
    QGuiApplication::clipboard()->setText(u"[wklejone 😀]"_s);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
    test::typeText(box, u"Początek "_s);
    // Undoes what was typed just before, so text that was typed and then undone must not come
    // back.
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    test::typeText(box, u"Na początku "_s);
    // Two Shift+Left leave the anchor two characters to the right of the cursor, and recovery must
    // restore both positions.
    QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
}

// The program as a kill leaves it: its journal on the disk, held by no one.
void kill(std::unique_ptr<test::Session> &session)
{
    // Waits for the journal's pending writes, so everything typed is on disk before the journal is
    // let go.
    session->editor.journal().wait();
    testing::abandonJournal(session->editor.journal());
    // The session's normal teardown runs now, on a journal already abandoned, and must leave it on
    // disk.
    session.reset();
}

} // namespace

class RecoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each test gets a fresh temporary folder; the state folder inside it is not made here, so
        // the program has to make it.
        m_folder = std::make_unique<QTemporaryDir>();
        m_state = m_folder->filePath(u"state"_s);
        // Set before any session starts, so journals are written and searched for only under this
        // test's folder.
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state));
    }

    // Removes the folder and every journal left in it.
    void cleanup() { m_folder.reset(); }

    void theTextComesBackExactly_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<text::TextEncoding>("encoding");
        QTest::addColumn<bool>("savedFirst");
        // A text never loaded from a file, so it is offered as a new text, not by a path.
        QTest::newRow("new text") << QByteArray() << text::TextEncoding::Cp1250 << false;
        // The cp1250 bytes with CR LF breaks; the recovered text must give back these bytes, this
        // encoding and this line break.
        QTest::newRow("cp1250, CR LF") << QByteArray("Pierwsza \xb3\xb9ka\r\nDruga\r\n") << text::TextEncoding::Cp1250
                                       << false;
        QTest::newRow("UTF-8, LF") << "Pierwsza łąka\nDruga\n"_ba << text::TextEncoding::Utf8 << false;
        QTest::newRow("saved, then typed in") << QByteArray() << text::TextEncoding::Utf8 << true;
    }

    void theTextComesBackExactly()
    {
        QFETCH(QByteArray, file);
        QFETCH(text::TextEncoding, encoding);
        QFETCH(bool, savedFirst);
        test::ScriptedDialogs dialogs;
        const QString path = m_folder->filePath(u"notatki.txt"_s);
        auto session = std::make_unique<test::Session>();
        QVERIFY(session->ready);
        // The caption of a text with no file; it becomes the path once a file is loaded or saved.
        QString caption = u"Pelmix  BezNazwy00"_s;
        if (!file.isEmpty()) {
            writeFile(path, file);
            QCOMPARE(loadDocument(path, session->editor, nullptr), Loading::Done);
            caption = u"Pelmix "_s + path;
            session->editor.setCaption(caption);
        }
        if (savedFirst) {
            test::typeText(session->editor.txtOknoTekstu, u"Zapisane ĉ\n"_s);
            // The scripted save dialog answers with this path.
            dialogs.answers << path;
            QVERIFY(session->menu(u"&Plik"_s, u"&Zapisz"_s));
            caption = u"Pelmix "_s + path;
            QCOMPARE(session->editor.caption(), caption);
        }
        edit(*session);
        const TextBox &box = *session->editor.txtOknoTekstu;
        // Taken before the kill: the bytes, cursor, anchor and line break the recovered text must
        // equal.
        const QByteArray typed = bytesOf(box.buffer(), encoding);
        const qint64 cursor = box.cursorPosition();
        const qint64 anchor = box.anchorPosition();
        const text::LineBreak lineBreak = box.buffer().lineBreak();
        QCOMPARE(session->editor.encoding(), encoding);
        QVERIFY(!session->editor.isSaved());
        kill(session);
        QCOMPARE(journals(m_state).size(), 1);

        // The recovery question in the next session is answered yes.
        dialogs.replies << true;
        session = std::make_unique<test::Session>();
        QVERIFY(session->ready);
        // The question may come after the session reports ready, so it is waited for.
        QTRY_COMPARE(dialogs.asked.size(), 1);
        // The question names the path, or "nowy tekst" when the text never had a file: the
        // empty-file rows that were not saved first.
        QVERIFY(dialogs.asked[0].contains(file.isEmpty() && !savedFirst ? u"nowy tekst"_s : path));
        const TextBox &again = *session->editor.txtOknoTekstu;
        QCOMPARE(bytesOf(again.buffer(), encoding), typed);
        QCOMPARE(again.cursorPosition(), cursor);
        QCOMPARE(again.anchorPosition(), anchor);
        QCOMPARE(again.buffer().lineBreak(), lineBreak);
        QCOMPARE(session->editor.encoding(), encoding);
        QCOMPARE(session->editor.caption(), caption);
        QVERIFY(!session->editor.isSaved());
        QCOMPARE(dialogs.messages, QStringList());
        QCOMPARE(dialogs.unexpectedQuestions, 0);

        // The journal goes on: typed on and killed again, it all comes back.
        test::typeText(session->editor.txtOknoTekstu, u"!"_s);
        const QByteArray more = bytesOf(again.buffer(), encoding);
        kill(session);
        // Still exactly one journal after the second kill, and it holds the "!" as well.
        QCOMPARE(journals(m_state).size(), 1);
        dialogs.replies << true;
        session = std::make_unique<test::Session>();
        // asked keeps what earlier sessions were asked, so the second question makes two.
        QTRY_COMPARE(dialogs.asked.size(), 2);
        QCOMPARE(bytesOf(session->editor.txtOknoTekstu->buffer(), encoding), more);
    }

    void aChangedOriginGivesThePassagesBack_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a byte changed") << u"changed"_s;
        QTest::newRow("deleted") << u"deleted"_s;
        QTest::newRow("written again, the same") << u"rewritten"_s;
    }

    void aChangedOriginGivesThePassagesBack()
    {
        QFETCH(QString, change);
        test::ScriptedDialogs dialogs;
        const QString path = m_folder->filePath(u"log.txt"_s);
        const QByteArray file = "linia pierwsza\nlinia druga\n";
        writeFile(path, file);
        auto session = std::make_unique<test::Session>();
        QVERIFY(session->ready);
        QCOMPARE(loadDocument(path, session->editor, nullptr), Loading::Done);
        TextBox *box = session->editor.txtOknoTekstu;
        box->setFocus();
        test::typeText(box, u"Przed "_s);
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        test::typeText(box, u"Na końcu\n"_s);
        kill(session);

        // The three ways the file can differ from what the journal recorded: a byte changed, the
        // file gone, or the same bytes in a new file.
        if (change == u"changed") {
            writeFile(path, "linia pierwsza\nlinia Druga\n");
        } else if (change == u"deleted") {
            QVERIFY(QFile::remove(path));
        } else {
            // Same bytes, another file: what it is now is not known to be what it was.
            QVERIFY(QFile::remove(path));
            // A pause so the file made again can carry a later modification time than the removed
            // one.
            QTest::qWait(10);
            writeFile(path, file);
        }
        dialogs.replies << true;
        session = std::make_unique<test::Session>();
        QTRY_COMPARE(dialogs.asked.size(), 1);
        // One message names the path. The text given back keeps only the typed passages, "Przed "
        // and "Na końcu\n", with the file's lines dropped and a break between the passages.
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages[0].contains(path));
        QCOMPARE(session->editor.txtOknoTekstu->buffer().text(0, 100), u"Przed \nNa końcu\n"_s);
        // Given back as a text with no name, since its file is no longer known to be the one typed
        // into.
        QCOMPARE(session->editor.caption(), u"Pelmix  BezNazwy00"_s);
        QVERIFY(!session->editor.isSaved());
        // The old journal stays until the text is saved, and with it the new text's own.
        session->editor.journal().wait();
        // Two journals now: the old one, kept until the text is saved, and the new text's own.
        QCOMPARE(journals(m_state).size(), 2);
        dialogs.answers << m_folder->filePath(u"odzyskane.txt"_s);
        QVERIFY(session->menu(u"&Plik"_s, u"&Zapisz"_s));
        session->editor.journal().wait();
        QCOMPARE(journals(m_state), QStringList());
    }

    void eachIsOfferedInTurnAndADeclinedOneGoes()
    {
        test::ScriptedDialogs dialogs;
        // Each left in a folder of its own, where no later one offers it, then put together.
        QVERIFY(QDir().mkpath(m_state + u"/ulmeno"_s));
        for (const QString &typed : {u"pierwszy"_s, u"drugi"_s, u"trzeci"_s}) {
            const QString own = m_folder->filePath(typed);
            // Each session gets a state folder of its own, so it is not offered the journals from
            // earlier rounds.
            qputenv("XDG_STATE_HOME", QFile::encodeName(own));
            auto session = std::make_unique<test::Session>();
            QVERIFY(session->ready);
            test::typeText(session->editor.txtOknoTekstu, typed);
            kill(session);
            // If no journal was left, value(0) gives an empty name and the rename fails.
            const QString name = journals(own).value(0);
            QVERIFY(QFile::rename(own + u"/ulmeno/"_s + name, m_state + u"/ulmeno/"_s + name));
            QTest::qWait(5); // a later change, a later time
        }
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state));
        QCOMPARE(journals(m_state).size(), 3);
        // The oldest first; declined, it goes; taken, the text comes; the third waits.
        dialogs.replies << false << true;
        auto session = std::make_unique<test::Session>();
        QTRY_COMPARE(session->editor.txtOknoTekstu->toPlainText(), u"drugi"_s);
        QCOMPARE(dialogs.asked.size(), 2);
        session->editor.journal().wait();
        // Two journals remain: the one for "trzeci" and the one for the text now open.
        QCOMPARE(journals(m_state).size(), 2);
        // Closed and opened again, the editor offers the one left.
        test::closeWindow(session->editor.window());
        // Runs the closed window's pending deletions, so the editor opened next is a new one.
        test::flushDeletes();
        dialogs.replies << true;
        // Opening the editor again in the same session offers the journal that is left.
        QVERIFY(session->openEditor());
        QTRY_COMPARE(session->editor.txtOknoTekstu->toPlainText(), u"trzeci"_s);
    }

    void aLivingProgramsJournalIsNotOffered()
    {
        test::ScriptedDialogs dialogs;
        test::Session session;
        QVERIFY(session.ready);
        test::typeText(session.editor.txtOknoTekstu, u"żyje"_s);
        session.editor.journal().wait();
        QCOMPARE(journals(m_state).size(), 1);
        // A journal still held by its living program is not returned, and the file stays.
        QVERIFY(deadJournals().empty());
        QCOMPARE(journals(m_state).size(), 1);
    }

    void aFileWithNoJournalGoesOnceOld()
    {
        // As a program leaves it that made the file and was killed before it
        // wrote a byte, or one that has yet to lock it.
        QVERIFY(QDir().mkpath(m_state + u"/ulmeno"_s));
        // The name matches the journal pattern, but no program holds the file.
        const QString empty = m_state + u"/ulmeno/journal-pusty1"_s;
        writeFile(empty, QByteArray());
        // A new empty file is kept, since its program may still be about to write or lock it.
        QVERIFY(deadJournals().empty());
        QVERIFY(QFile::exists(empty));
        QFile file(empty);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Made two minutes old; now it is removed instead of offered.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(deadJournals().empty());
        QVERIFY(!QFile::exists(empty));
    }

    void nothingIsLeftBehind_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("saved") << u"save"_s;
        QTest::newRow("new text") << u"new"_s;
        QTest::newRow("window closed") << u"close"_s;
        QTest::newRow("program ended") << u"end"_s;
    }

    void nothingIsLeftBehind()
    {
        QFETCH(QString, how);
        test::ScriptedDialogs dialogs;
        auto session = std::make_unique<test::Session>();
        QVERIFY(session->ready);
        test::typeText(session->editor.txtOknoTekstu, u"tekst"_s);
        session->editor.journal().wait();
        QCOMPARE(journals(m_state).size(), 1);
        // Each way a text can end must remove its journal: saving, a new text, closing the window,
        // or destroying the session.
        if (how == u"save") {
            dialogs.answers << m_folder->filePath(u"zapisany.txt"_s);
            QVERIFY(session->menu(u"&Plik"_s, u"&Zapisz"_s));
            QVERIFY(session->editor.isSaved());
        } else if (how == u"new") {
            QVERIFY(session->menu(u"&Plik"_s, u"&Nowy"_s));
        } else if (how == u"close") {
            test::closeWindow(session->editor.window());
        }
        // "end" destroys the session without waiting, so the journal must already be gone when the
        // destruction returns.
        if (how == u"end")
            session.reset();
        else
            session->editor.journal().wait();
        QCOMPARE(journals(m_state), QStringList());
    }

    void aJournalThatCannotBeWrittenIsSaidOnce()
    {
        test::ScriptedDialogs dialogs;
        // A file where the folder should be: nothing can be made in it.
        writeFile(m_state, "nie folder");
        test::Session session;
        QVERIFY(session.ready);
        test::typeText(session.editor.txtOknoTekstu, u"ab"_s);
        session.editor.journal().wait();
        QTRY_COMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages[0].contains(u"dziennika"_s));
        test::typeText(session.editor.txtOknoTekstu, u"cd"_s);
        QVERIFY(session.menu(u"&Plik"_s, u"&Nowy"_s));
        test::typeText(session.editor.txtOknoTekstu, u"ef"_s);
        session.editor.journal().wait();
        // Time for any later message to appear. After more typing and a new text, there must still
        // be just the one message.
        QTest::qWait(50);
        QCOMPARE(dialogs.messages.size(), 1);
        // Editing still works with no journal, and New cleared "abcd".
        QCOMPARE(session.editor.txtOknoTekstu->toPlainText(), u"ef"_s);
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_state;
};

QTEST_MAIN(RecoveryTest)
#include "test_recovery.moc"
