// SPDX-License-Identifier: GPL-3.0-or-later
// The program killed (SIGKILL) while a user types, pastes, undoes and saves,
// then started again: what comes back is a text the user had, no older than
// the last change the journal had synced when the kill came.
//
// One executable, three parts. "--type": a child that runs the editor and
// plays a script of real keys from a timer, saying on its output the serial
// of each change the journal syncs. "--recover": a child that starts the
// editor, answers "Tak" and says what came back. The test itself plays the
// same script in its own editor, keeping the text after every change, and
// kills the typing child at a random moment.
#include "documentloader.h"
#include "journal.h"
#include "journalwriter.h"
#include "session.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// Crosses the command line as an int (int(script) in the test, Script(toInt()) in main), so both
// sides must agree on this order. Typing mixes keys, pastes, undo and caret moves; Saving does the
// same and also saves at every 150th step; AtTheEnd only types letters.
enum class Script { Typing, Saving, AtTheEnd };

// One step of a script. text is the letter for Type, the clipboard text for Paste and the file
// name for Save; the other kinds leave it empty.
struct Action
{
    enum class Kind { Type, Enter, Backspace, Paste, Undo, Redo, Home, End, Save };
    Kind kind;
    QString text;
};

// The same actions every time for a script.
QList<Action> actionsOf(Script script)
{
    // 23 characters cycled by i % 23, so step 25 types index 2, "ż".
    const QString letters = u"Zażółć gęślą jaźń 1234 "_s;
    QList<Action> actions;
    // A fixed seed, so the typing child and the test build the same 600 actions. Save steps take
    // no draw, which makes Saving's sequence differ from Typing's after step 149.
    QRandomGenerator random(7);
    // Saves fall at i = 149, 299, 449 and 599.
    for (int i = 0; i < 600; ++i) {
        const QString letter = letters.mid(i % letters.size(), 1);
        if (script == Script::AtTheEnd) {
            actions.append({Action::Kind::Type, letter});
            continue;
        }
        if (script == Script::Saving && i % 150 == 149) {
            actions.append({Action::Kind::Save, u"zapis%1.txt"_s.arg(i)});
            continue;
        }
        // Draws 0 to 6 pick a special key and 7 to 29 type the letter, so about 23 steps in 30 are
        // typing.
        switch (random.bounded(30)) {
        case 0: actions.append({Action::Kind::Enter, {}}); break;
        case 1: actions.append({Action::Kind::Backspace, {}}); break;
        // Three copies of a line that holds a character outside the BMP (a surrogate pair) and a
        // line break.
        case 2: actions.append({Action::Kind::Paste, u"[wklejone %1 😀]\n"_s.arg(i).repeated(3)}); break;
        case 3: actions.append({Action::Kind::Undo, {}}); break;
        case 4: actions.append({Action::Kind::Redo, {}}); break;
        case 5: actions.append({Action::Kind::Home, {}}); break;
        case 6: actions.append({Action::Kind::End, {}}); break;
        default: actions.append({Action::Kind::Type, letter}); break;
        }
    }
    return actions;
}

// Drives the box with real key clicks so that each action goes through the same undo and edit
// paths as a user's. Undo is Ctrl+Z, redo Ctrl+Shift+Z, and Home/End go to the start or end of the
// whole text.
void perform(test::Session &session, const Action &action)
{
    TextBox *box = session.editor.txtOknoTekstu;
    switch (action.kind) {
    case Action::Kind::Type: test::typeText(box, action.text); break;
    case Action::Kind::Enter: QTest::keyClick(box, Qt::Key_Return); break;
    case Action::Kind::Backspace: QTest::keyClick(box, Qt::Key_Backspace); break;
    case Action::Kind::Paste:
        QGuiApplication::clipboard()->setText(action.text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Action::Kind::Undo: QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier); break;
    case Action::Kind::Redo: QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); break;
    case Action::Kind::Home: QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier); break;
    case Action::Kind::End: QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier); break;
    case Action::Kind::Save:
        // The file name is queued as the answer to the save dialog only when scripted dialogs are
        // installed; the menu action is then triggered directly.
        if (auto *dialogs = dynamic_cast<test::ScriptedDialogs *>(&ulmeno::dialogs()))
            dialogs->answers << action.text;
        session.editor.mnuZapisz->trigger();
        break;
    }
}

// What the user has: the text, its caret and its form.
struct State
{
    // Kept whole so that describe and a save's bytes can be worked out again after the run.
    text::TextSnapshot text;
    qint64 cursor = 0;
    qint64 anchor = 0;
    // Held as an int, the same number describe prints and the recovering child reports.
    int encoding = 0;
    QString caption;
    // Where the change put the caret: a move after it may not have been synced.
    QByteArray changeCaret;
};

// The caret as "cursor anchor", e.g. "12 12" with no selection.
QByteArray caretOf(qint64 cursor, qint64 anchor)
{
    return QByteArray::number(cursor) + ' ' + QByteArray::number(anchor);
}

// changeCaret is left empty; the test's run fills it in from the edited signal.
State stateOf(frmEdytor &editor)
{
    const TextBox &box = *editor.txtOknoTekstu;
    return {box.buffer().snapshot(), box.cursorPosition(), box.anchorPosition(), int(editor.encoding()),
            editor.caption(), {}};
}

// Its figures and a checksum of its text, as both sides say them.
QByteArray describe(const State &state)
{
    // Streams the UTF-8 form of the text through the checksum in whole Stripe blocks, carrying the
    // remainder in held; finish takes the last partial block. Example: if held reaches 2.5
    // stripes, 2 stripes are added and the half stripe waits for the next piece.
    text::Checksum sum;
    QByteArray held;
    state.text.write(text::TextEncoding::Utf8, [&](QByteArrayView bytes) {
        held += bytes;
        const qsizetype whole = held.size() - held.size() % text::Checksum::Stripe;
        sum.add(reinterpret_cast<const uchar *>(held.constData()), whole);
        held.remove(0, whole);
    });
    // "length encoding lineBreak checksum" in hex. The test and the recovering child compare these
    // strings as they are.
    return QByteArray::number(state.text.length()) + ' ' + QByteArray::number(state.encoding) + ' '
           + QByteArray::number(int(state.text.lineBreak())) + ' '
           + QByteArray::number(sum.finish(reinterpret_cast<const uchar *>(held.constData()), held.size()), 16);
}

// A raw write to the stdout descriptor with no stdio buffer, so each line is in the pipe before a
// SIGKILL can come. A short or failed write is ignored.
void say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, out.constData(), size_t(out.size()));
}

// Opens the row's file, if any, as "&Otworz" does.
void open(test::Session &session, const QString &file)
{
    // An empty name means a new text.
    if (file.isEmpty())
        return;
    // The caption is set only when the load reports Done.
    if (loadDocument(file, session.editor, nullptr) == Loading::Done)
        session.editor.setCaption(u"Pelmix "_s + file);
}

// The killed side. It reports each journal sync as "synced N", each dialog message and each save
// as "saved <changes> <name>". The test reads N as an index into its own list of states.
int typeChild(Script script, const QString &file)
{
    test::ScriptedDialogs dialogs;
    testing::setJournalSyncObserver([](quint64 serial) { say("synced " + QByteArray::number(serial)); });
    test::Session session;
    open(session, file);
    session.editor.txtOknoTekstu->setFocus();
    const QList<Action> actions = actionsOf(script);
    qsizetype next = 0;
    qsizetype messages = 0;
    quint64 changes = 0;
    // Counts edits, so "saved" tells which state of the test's run the saved file holds.
    QObject::connect(session.editor.txtOknoTekstu, &TextBox::edited, [&] { ++changes; });
    // A save lets the event loop turn while it writes, so the timer can fire inside perform. busy
    // skips those ticks so actions never overlap and keep their order.
    bool busy = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Messages are passed on at every tick, even while an action is running.
        for (; messages < dialogs.messages.size(); ++messages)
            say("message " + dialogs.messages[messages].toUtf8());
        if (busy || next >= actions.size())
            return;
        busy = true;
        const Action &action = actions[next++];
        perform(session, action);
        if (action.kind == Action::Kind::Save)
            say("saved " + QByteArray::number(changes) + ' ' + action.text.toUtf8());
        busy = false;
    });
    // Opened: the test plays its own run meanwhile, and says when to start.
    say("ready");
    char go = 0;
    if (::read(STDIN_FILENO, &go, 1) != 1)
        return 1;
    timer.start(2);
    return QApplication::exec();
}

// Answers yes to the recovery offer and waits 200 ms for it to come up. It then reports how many
// questions were asked, any messages, and the recovered text, caret and caption.
int recoverChild()
{
    test::ScriptedDialogs dialogs;
    dialogs.replies << true;
    test::Session session;
    QTest::qWait(200);
    say("offered " + QByteArray::number(dialogs.asked.size()));
    for (const QString &message : std::as_const(dialogs.messages))
        say("message " + message.toUtf8());
    const State recovered = stateOf(session.editor);
    say("text " + describe(recovered));
    say("caret " + caretOf(recovered.cursor, recovered.anchor));
    say("caption " + session.editor.caption().toUtf8());
    return 0;
}

// A child run of this same executable. synced is the highest journal serial the child has
// reported.
struct Child
{
    QProcess process;
    QByteArray output;
    quint64 synced = 0;

    // XDG_STATE_HOME points every child at the same state folder, so they share the journal folder
    // state/ulmeno. The working directory is where a save's relative name lands. Stdin is kept
    // open for the "g" that starts the typing.
    void start(const QStringList &arguments, const QString &state, const QString &folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_STATE_HOME"_s, state);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setInputChannelMode(QProcess::ManagedInputChannel);
        process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    // Rescans all output gathered so far, keeping the largest "synced" serial.
    void read()
    {
        output += process.readAllStandardOutput();
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith("synced "))
                synced = std::max(synced, line.mid(7).toULongLong());
    }
    // The first line with this prefix; lastLine gives the last one.
    QByteArray line(const QByteArray &start) const
    {
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith(start))
                return line.mid(start.size());
        return {};
    }
    QByteArray lastLine(const QByteArray &start) const
    {
        QByteArray last;
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith(start))
                last = line.mid(start.size());
        return last;
    }
    // Reads before and after the kill, so lines written up to the moment of death are counted in
    // synced.
    void kill()
    {
        read();
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10'000);
        read();
    }
};

} // namespace

Q_DECLARE_METATYPE(Script)

class CrashKillTest : public QObject
{
    Q_OBJECT

private slots:
    void whatWasSyncedComesBack_data()
    {
        QTest::addColumn<Script>("script");
        // "big" is a marker for a generated 200 MB file, not its contents.
        QTest::addColumn<QByteArray>("file"); // the opened file's bytes; none for a new text
        QTest::addColumn<QString>("afterKill");
        QTest::newRow("new text") << Script::Typing << QByteArray() << QString();
        QTest::newRow("new text, saved twice") << Script::Saving << QByteArray() << QString();
        QTest::newRow("cp1250, CR LF") << Script::Typing << QByteArray("Za\xbf\xf3\xb3\xe6\r\ng\xea\x9cl\xb9\r\n")
                                       << QString();
        QTest::newRow("UTF-8, LF, saved") << Script::Saving << "zażółć\ngęślą\n"_ba << QString();
        QTest::newRow("200 MB log") << Script::Typing << "big"_ba << QString();
        QTest::newRow("origin changed") << Script::AtTheEnd << "linia\nlinia\n"_ba << u"change"_s;
        QTest::newRow("origin deleted") << Script::AtTheEnd << "linia\nlinia\n"_ba << u"delete"_s;
        QTest::newRow("journal cut mid-record") << Script::Typing << QByteArray() << u"cut"_s;
        QTest::newRow("two programs at once") << Script::Typing << QByteArray() << u"second"_s;
        QTest::newRow("state folder unwritable") << Script::Typing << QByteArray() << u"unwritable"_s;
    }

    void whatWasSyncedComesBack()
    {
        QFETCH(Script, script);
        QFETCH(QByteArray, file);
        QFETCH(QString, afterKill);
        QTemporaryDir folder;
        // Shared by the children. In the unwritable row, a plain file is made at this path so the
        // state folder cannot be created.
        const QString state = folder.filePath(u"state"_s);
        QVERIFY(QDir().mkpath(folder.filePath(u"dziecko"_s)));
        QVERIFY(QDir().mkpath(folder.filePath(u"test"_s)));
        const QString path = folder.filePath(u"plik.txt"_s);
        if (file == "big") {
            // 200 MB of log lines, written quickly.
            QByteArray lines;
            // A chunk of at least 1 MiB, written again and again until the file passes 200,000,000
            // bytes.
            for (int i = 0; lines.size() < (1 << 20); ++i)
                lines += "2026-12-14 12:00:00 serwer: zdarzenie numer " + QByteArray::number(i) + '\n';
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            while (big.size() < 200'000'000)
                QVERIFY(big.write(lines) == lines.size());
        } else if (!file.isEmpty()) {
            QFile small(path);
            QVERIFY(small.open(QIODevice::WriteOnly) && small.write(file) == file.size());
        }
        const QString opened = file.isEmpty() ? QString() : path;
        if (afterKill == u"unwritable") {
            QFile blocker(state);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        Child typing;
        // Started before the test's own run, so the child's startup overlaps with it. The child
        // then waits for "g".
        typing.start({u"--type"_s, QString::number(int(script)), opened}, state, folder.filePath(u"dziecko"_s));
        Child second;
        if (afterKill == u"second")
            second.start({u"--type"_s, QString::number(int(Script::Typing)), QString()}, state,
                         folder.filePath(u"dziecko"_s));
        // The test's own run: the text after each change.
        std::vector<State> states;
        {
            test::ScriptedDialogs dialogs;
            // The test's run works in its own folder and its own state home, so its saves and
            // journal never touch the child's.
            const QString here = QDir::currentPath();
            QDir::setCurrent(folder.filePath(u"test"_s));
            qputenv("XDG_STATE_HOME", QFile::encodeName(folder.filePath(u"test-state"_s)));
            test::Session session;
            QVERIFY(session.ready);
            open(session, opened);
            session.editor.txtOknoTekstu->setFocus();
            // states[0] is the text before any action.
            states.push_back(stateOf(session.editor));
            TextBox *box = session.editor.txtOknoTekstu;
            // Each edit opens a new entry holding the caret as it was at the change; the rest of
            // the entry is filled after the action.
            QObject::connect(box, &TextBox::edited, [&] {
                states.push_back({});
                states.back().changeCaret = caretOf(box->cursorPosition(), box->anchorPosition());
            });
            for (const Action &action : actionsOf(script)) {
                perform(session, action);
                // The caption a save gives belongs to the text as it stands.
                QByteArray changeCaret = states.back().changeCaret;
                // Overwrites the newest entry after every action. A caret move or a save after an
                // edit therefore updates that edit's caret and caption, while changeCaret keeps
                // the caret the change itself left.
                states.back() = stateOf(session.editor);
                states.back().changeCaret = changeCaret;
            }
            QDir::setCurrent(here);
        }

        // Each poll reads output again; the comma expression checks for "ready" after the read.
        QTRY_VERIFY_WITH_TIMEOUT((typing.read(), typing.output.contains("ready\n")), 20'000);
        typing.process.write("g");
        if (afterKill == u"second") {
            QTRY_VERIFY_WITH_TIMEOUT((second.read(), second.output.contains("ready\n")), 20'000);
            second.process.write("g");
        }
        // A random 150 to 1149 ms of typing before the kill. The global generator makes the moment
        // differ from run to run, unlike the seeded script.
        QTest::qWait(150 + QRandomGenerator::global()->bounded(1000));
        typing.kill();
        const quint64 synced = typing.synced;

        // The first journal-* file in the shared folder, or empty when there is none.
        const QByteArray journalName = QDir(state + u"/ulmeno"_s).entryList({u"journal-*"_s}, QDir::Files).value(0).toUtf8();
        if (afterKill == u"change") {
            QFile changed(path);
            QVERIFY(changed.open(QIODevice::ReadWrite));
            // Overwrites the first byte, so "linia\nlinia\n" becomes "Linia\nlinia\n": same size,
            // different bytes.
            changed.write("L");
        } else if (afterKill == u"delete") {
            QVERIFY(QFile::remove(path));
        }
        quint64 cutTo = 0;
        if (afterKill == u"cut") {
            QFile journal(state + u"/ulmeno/"_s + QString::fromUtf8(journalName));
            QVERIFY(journal.open(QIODevice::ReadWrite));
            const QByteArray bytes = journal.readAll();
            const text::JournalContents whole = text::readJournal(bytes);
            QVERIFY(!whole.records.empty());
            // Drops the last 5 bytes. The remaining bytes must parse to exactly one record fewer,
            // and cutTo is the highest serial left.
            QVERIFY(journal.resize(bytes.size() - 5));
            const text::JournalContents cut = text::readJournal(bytes.first(bytes.size() - 5));
            QCOMPARE(cut.records.size(), whole.records.size() - 1);
            for (const text::JournalRecord &record : cut.records)
                cutTo = std::max(cutTo, record.serial);
        }

        Child recovering;
        // Started only after the kill and any edits to the origin. In the "second" row, the second
        // typing child is still running while this one recovers.
        recovering.start({u"--recover"_s}, state, folder.filePath(u"dziecko"_s));
        QVERIFY(recovering.process.waitForFinished(60'000));
        recovering.read();
        if (afterKill == u"second")
            second.kill();
        const int offered = recovering.line("offered ").toInt();
        const QByteArray text = recovering.line("text ");

        if (afterKill == u"unwritable") {
            // With no state folder, the typing child shows exactly one message and nothing is
            // offered.
            QVERIFY(typing.output.count("message ") == 1);
            QCOMPARE(offered, 0);
            return;
        }
        // Nothing offered means a save came after the last change. The saved count must be at
        // least synced and a valid index, and the file must hold that state's bytes in its
        // encoding plus the final CR LF.
        if (offered == 0) {
            // Killed after a save with nothing changed since: the saved file holds it all.
            const QList<QByteArray> saved = typing.lastLine("saved ").split(' ');
            QVERIFY2(saved.size() == 2, typing.output.constData());
            const quint64 serial = saved[0].toULongLong();
            QVERIFY(serial >= synced && serial < states.size());
            QFile written(folder.filePath(u"dziecko/"_s + QString::fromUtf8(saved[1])));
            QVERIFY(written.open(QIODevice::ReadOnly));
            QByteArray bytes;
            states[serial].text.write(text::TextEncoding(states[serial].encoding),
                                      [&](QByteArrayView piece) { bytes += piece; });
            QCOMPARE(written.readAll(), bytes + "\r\n");
            return;
        }
        QCOMPARE(offered, 1);
        // Only letters typed, and the origin changed or gone, so the check is on length alone. It
        // must be at least synced, and the recovered text is untitled.
        if (afterKill == u"change" || afterKill == u"delete") {
            // Typed at the end only: the passages are what was typed, no less than was synced.
            QVERIFY(recovering.output.contains("message Plik "));
            const QByteArray length = text.split(' ').value(0);
            QVERIFY2(length.toULongLong() >= synced, recovering.output.constData());
            QCOMPARE(recovering.line("caption "), "Pelmix  BezNazwy00"_ba);
            return;
        }
        // One of the texts the user had, no older than what was synced.
        qsizetype found = -1;
        const QByteArray length = text.split(' ').value(0);
        for (qsizetype i = qsizetype(states.size()) - 1; i >= 0 && found < 0; --i) {
            const QByteArray caret = recovering.line("caret ");
            // The cheap figures first: a checksum of 200 MB is not.
            if (QByteArray::number(states[i].text.length()) == length
                && recovering.line("caption ") == states[i].caption.toUtf8()
                && (caret == caretOf(states[i].cursor, states[i].anchor) || caret == states[i].changeCaret)
                && describe(states[i]) == text)
                found = i;
        }
        if (found < 0) {
            // On failure, prints the states from three before synced to 39 after, clamped to the
            // list.
            for (quint64 i = synced > 3 ? synced - 3 : 0; i < std::min<quint64>(states.size(), synced + 40); ++i)
                qInfo() << i << describe(states[i]) << states[i].caption;
        }
        QVERIFY2(found >= 0, (recovering.output + "\nsynced " + QByteArray::number(synced)).constData());
        // A cut journal must give back exactly the state of its last whole record; otherwise the
        // match must be no older than synced.
        if (afterKill == u"cut")
            QCOMPARE(describe(states[cutTo]), text);
        else
            QVERIFY2(quint64(found) >= synced, qPrintable(u"%1 < %2"_s.arg(found).arg(synced)));
    }
};

// One executable for all three parts. argv[1] picks the typing or recovering child, and anything
// else runs the test. Every process sets the same 96 DPI attribute.
int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    const QStringList arguments = application.arguments();
    if (arguments.value(1) == u"--type")
        return typeChild(Script(arguments.value(2).toInt()), arguments.value(3));
    if (arguments.value(1) == u"--recover")
        return recoverChild();
    CrashKillTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_crashkill.moc"
