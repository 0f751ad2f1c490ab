// SPDX-License-Identifier: GPL-3.0-or-later
// Opening what must not be read as a document, and loadings that are slow or
// too large: a pipe, a device, a socket or a folder is refused at once; a
// long loading shows how far it is and can be cancelled from its progress
// window; a file too large for the memory says so. In every case the editor
// is left exactly as it was. Walked through the real windows, with a slow
// source standing in for a slow disk.
#include "background.h"
#include "document.h"
#include "errors.h"
#include "filereader.h"
#include "filetree.h"
#include "folderfixture.h"
#include "heldwork.h"
#include "frmotworz.h"
#include "session.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;
using namespace ulmeno;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ULMENO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ULMENO_SANITIZED 1
#endif
#endif

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A file of the size that holds nothing on the disk.
bool sparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

QByteArray lines(int count, const char *end)
{
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text += "wiersz " + QByteArray::number(line) + " za\xbf\xf3\xb3\xe6" + end;
    return text;
}

QString megabytes(double value)
{
    return QLocale().toString(value, 'f', 1);
}

// The whole system on the test tree, with the editor open from the desktop
// and a text typed into it, so that it has something to lose.
struct Session : test::Session
{
    Session()
    {
        if (!ready)
            return;
        editor.txtOknoTekstu->setFocus();
        test::typeText(editor.txtOknoTekstu, u"zostaje"_s);
        typedInto = &editor.txtOknoTekstu->buffer();
    }

    QString text() { return editor.txtOknoTekstu->toPlainText(); }

    // The editor as the user left it: the same text, undo and caption.
    bool unchanged()
    {
        return &editor.txtOknoTekstu->buffer() == typedInto && text() == u"zostaje"_s
               && editor.txtOknoTekstu->isUndoAvailable() && system.editor.caption() == u"Pelmix  BezNazwy00"_s;
    }

    const text::TextBuffer *typedInto = nullptr;
};

QWidget *progressWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"progressWczytywanie"_s && window->isVisible())
            return window;
    }
    return nullptr;
}

struct ProgressSeen
{
    QString label;
    int value = -1;
    int maximum = -1;
};

ProgressSeen progressNow()
{
    ProgressSeen seen;
    if (QWidget *window = progressWindow()) {
        seen.label = window->findChild<QLabel *>(u"lblPostep"_s)->text();
        seen.value = window->findChild<QProgressBar *>(u"barPostep"_s)->value();
        seen.maximum = window->findChild<QProgressBar *>(u"barPostep"_s)->maximum();
    }
    return seen;
}

// The user's three ways out of the progress window.
void cancelProgress(const QString &how)
{
    QWidget *window = progressWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    if (how == u"button"_s) {
        auto *button = window->findChild<QPushButton *>(u"cmdAnuluj"_s);
        QVERIFY(button);
        QCOMPARE(button->text(), u"&Anuluj"_s);
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (how == u"access key"_s) {
        QTest::keyClick(window, Qt::Key_A, Qt::AltModifier);
    } else if (how == u"escape"_s) {
        QTest::keyClick(window, Qt::Key_Escape);
    } else {
        test::closeWindow(window);
    }
    QVERIFY(!progressWindow());
}

void addCancelRows()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << u"button"_s;
    QTest::newRow("access key") << u"access key"_s;
    QTest::newRow("escape") << u"escape"_s;
    QTest::newRow("close box") << u"close box"_s;
}

// What each kind of name is made as in a folder; false when this machine
// does not let the test make it.
bool makeSpecial(const QString &kind, const QString &path, const QString &aside)
{
    const QByteArray name = QFile::encodeName(path);
    const QByteArray target = QFile::encodeName(aside);
    if (kind == u"pipe"_s)
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == u"link to a pipe"_s)
        return ::mkfifo(target.constData(), 0600) == 0 && ::symlink(target.constData(), name.constData()) == 0;
    if (kind == u"device"_s) // a zero device of its own, as only root may make one
        return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    if (kind == u"link to /dev/zero"_s)
        return ::symlink("/dev/zero", name.constData()) == 0;
    if (kind == u"link to /dev/null"_s)
        return ::symlink("/dev/null", name.constData()) == 0;
    if (kind == u"socket"_s) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = listening >= 0 && ::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (listening >= 0)
            ::close(listening);
        return bound;
    }
    if (kind == u"folder"_s)
        return QDir().mkdir(path);
    if (kind == u"link to a folder"_s)
        return QDir().mkdir(aside) && ::symlink(target.constData(), name.constData()) == 0;
    return false;
}

void addSpecialRows()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("pipe") << u"pipe"_s << u"to jest potok, nie zwykły plik"_s;
    QTest::newRow("link to a pipe") << u"link to a pipe"_s << u"to jest potok, nie zwykły plik"_s;
    QTest::newRow("device") << u"device"_s << u"to jest urządzenie, nie zwykły plik"_s;
    QTest::newRow("link to /dev/zero") << u"link to /dev/zero"_s << u"to jest urządzenie, nie zwykły plik"_s;
    QTest::newRow("link to /dev/null") << u"link to /dev/null"_s << u"to jest urządzenie, nie zwykły plik"_s;
    QTest::newRow("socket") << u"socket"_s << u"to jest gniazdo, nie zwykły plik"_s;
    QTest::newRow("folder") << u"folder"_s << u"to jest folder, nie plik"_s;
    QTest::newRow("link to a folder") << u"link to a folder"_s << u"to jest folder, nie plik"_s;
}

QString refusal(const QString &path, const QString &reason)
{
    return u"Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku.\nNie można otworzyć pliku %1 (%2)."_s.arg(
        QDir::toNativeSeparators(path), reason);
}

} // namespace

class LoadingTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        testing::setReadObserver({});
        testing::setAvailableMemory(std::nullopt);
        waitForBackgroundWork();
    }

    // Nobody ever writes into the pipe: the reading must not wait for it.
    void specialFilesAreRefusedAtOnce_data() { addSpecialRows(); }
    void specialFilesAreRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        test::BrowsingTree tree;
        const QString path = tree.path(u"dysk1/start/specjalny"_s);
        QVERIFY(test::writeFile(path, "zwykły, gdy go klikano"));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"specjalny"_s);
        QVERIFY(QFile::remove(path));
        if (!makeSpecial(kind, path, tree.path(u"dysk3/obok"_s)))
            QSKIP("this machine does not let the test make it (a device needs root)");

        session.pressOK();
        QCOMPARE(tree.dialogs.messages, QStringList{refusal(tree.shown(u"dysk1/start/specjalny"_s), reason)});
        QCOMPARE(session.dialog.state(), Form::State::Shown);
        QVERIFY(session.unchanged());
        QVERIFY(!progressWindow());
    }

    // The same refusal for the reading routine itself, which the document
    // tests and the benchmarks use without a window.
    void readingRefusesSpecialFiles_data() { addSpecialRows(); }
    void readingRefusesSpecialFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"specjalny"_s);
        if (!makeSpecial(kind, path, dir.filePath(u"obok"_s)))
            QSKIP("this machine does not let the test make it (a device needs root)");
        try {
            readText(path);
            QFAIL("no error raised");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.message(), refusal(path, reason));
        }
    }

    // Reading stops in the middle of the file: 1 MiB of 3 read, the source
    // holding back the rest until the user has answered.
    void cancelWhileReading_data() { addCancelRows(); }
    void cancelWhileReading()
    {
        QFETCH(QString, how);
        test::BrowsingTree tree;
        const QByteArray content = QByteArray(3 * MiB - 2, 'a') + "\r\n";
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/duzy.txt"_s), content));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"duzy.txt"_s);

        test::HeldWork held(MiB);
        testing::setReadObserver(held.observer());
        ProgressSeen seen;
        QTimer::singleShot(0, [&] {
            // Whatever happens here, the work goes on at the end.
            const auto letGo = held.letGoAtEnd();
            QVERIFY(held.waitUntilHeld());
            QVERIFY(QTest::qWaitFor([] { return progressWindow() != nullptr; }));
            seen = progressNow();
            QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
            cancelProgress(how);
        });
        session.pressOK();

        QCOMPARE(seen.label, u"Wczytywanie pliku %1…\nPrzeczytano %2 MB z %3 MB."_s.arg(
                                 tree.shown(u"dysk1/start/duzy.txt"_s), megabytes(1), megabytes(3)));
        QCOMPARE(seen.value * 3, seen.maximum * 1 - 1); // a third of the way: 333 of 1000
        QVERIFY(session.unchanged());
        QCOMPARE(session.dialog.state(), Form::State::Shown);
        QVERIFY(tree.dialogs.messages.isEmpty());
        QVERIFY(!QApplication::overrideCursor());

        // The next try goes through.
        testing::setReadObserver({});
        session.pressOK();
        QCOMPARE(session.text(), QString::fromLatin1(content.chopped(2)) + u"\n"_s);
        QCOMPARE(session.editor.caption(), u"Pelmix "_s + tree.shown(u"dysk1/start/duzy.txt"_s));
        QCOMPARE(session.dialog.state(), Form::State::Hidden);
    }

    // A loading cancelled leaves the earlier file's text as it was, with its
    // undo, and a save then writes it in that file's encoding and breaks.
    void cancelKeepsTheEarlierFile()
    {
        test::BrowsingTree tree;
        // What the editor holds: a UTF-8 file with LF breaks, then typed into.
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/wczesniejszy.txt"_s), "zażółć\n"));
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/duzy.txt"_s), QByteArray(3 * MiB, 'a')));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"wczesniejszy.txt"_s);
        session.pressOK();
        QCOMPARE(session.text(), u"zażółć\n"_s);
        const QString caption = session.editor.caption();
        TextBox *box = session.editor.txtOknoTekstu;
        box->setCursorPosition(box->buffer().length());
        test::typeText(box, u"dalej\nż"_s);
        const text::TextBuffer *before = &box->buffer();

        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"duzy.txt"_s);
        testing::setReadObserver([](qint64 done, qint64) {
            // Slow enough for the progress window to come up.
            if (done == MiB)
                QThread::msleep(BusyWait::QuietMilliseconds + 200);
        });
        QTimer::singleShot(0, [&] {
            QVERIFY(QTest::qWaitFor([] { return progressWindow() != nullptr; }));
            cancelProgress(u"escape"_s);
        });
        session.pressOK();

        QCOMPARE(&box->buffer(), before);
        QCOMPARE(session.text(), u"zażółć\ndalej\nż"_s);
        QVERIFY(box->isUndoAvailable());
        QCOMPARE(session.editor.caption(), caption);
        QVERIFY(tree.dialogs.messages.isEmpty());
        QCOMPARE(session.dialog.state(), Form::State::Shown);
        const QString saved = tree.path(u"dysk1/start/zapisany.txt"_s);
        session.editor.saveAs(saved);
        QCOMPARE(test::fileBytes(saved), "za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\ndalej\n\xc5\xbc\r\n"_ba);
    }

    // A file with mixed line breaks comes out of a save byte for byte as it
    // went in (plus the CR LF every save adds), the fonts and check marks
    // stay, and there is nothing to undo.
    void aFileWithMixedBreaksSavesAsRead()
    {
        test::BrowsingTree tree;
        const QByteArray content = lines(400, "\r\n") + lines(3, "\n") + "samotne\rCR\r\n" + lines(200, "\r\n") + "koniec";
        QVERIFY(test::writeFile(tree.path(u"dysk1/start/mieszany.txt"_s), content));
        Session session;
        QVERIFY(session.ready);
        QVERIFY(test::clickMenu(session.editor.window(), {u"&Format"_s, u"Po&grubiony"_s}));
        QVERIFY(session.openDialog());
        test::clickRow(session.dialog.Plik, u"mieszany.txt"_s);
        session.pressOK();
        TextBox *box = session.editor.txtOknoTekstu;
        QVERIFY(&box->buffer() != session.typedInto);
        QCOMPARE(box->buffer().lineCount(), 400 + 3 + 2 + 200 + 1);
        QVERIFY(!box->isUndoAvailable());
        QVERIFY(box->font().bold());
        QVERIFY(session.editor.mnuPogrubiony->isChecked());

        const QString saved = tree.path(u"dysk1/start/zapisany.txt"_s);
        session.editor.saveAs(saved);
        QCOMPARE(test::fileBytes(saved), content + "\r\n");
        // Typing into it goes on as in any box, and undoes.
        box->setCursorPosition(0);
        test::typeText(box, u"X"_s);
        QVERIFY(session.text().startsWith(u"Xwiersz 0"_s));
        box->undo();
        QVERIFY(session.text().startsWith(u"wiersz 0"_s));
    }

    // Before a byte is read: the file against the memory at hand.
    void aFileTooLargeForTheMemoryIsRefused()
    {
        test::BrowsingTree tree;
        QVERIFY(sparseFile(tree.path(u"dysk1/start/ogromny.txt"_s), 100 * MiB));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"ogromny.txt"_s);
        testing::setAvailableMemory(50 * MiB);
        session.pressOK();
        QCOMPARE(tree.dialogs.messages,
                 QStringList{u"Błąd wykonania nr 7: brak pamięci.\nPlik %1 jest za duży na dostępną pamięć: potrzeba "
                             "około %2 MB, wolnych jest %3 MB."_s.arg(
                                 tree.shown(u"dysk1/start/ogromny.txt"_s),
                                 megabytes(double(text::TextBuffer::memoryToOpen(100 * MiB) + MemoryMargin) / MiB),
                                 megabytes(50))});
        QCOMPARE(session.dialog.state(), Form::State::Shown);
        QVERIFY(session.unchanged());
    }

    // A file that changes while it is read (a log being written, a file cut
    // short by another program) is shown as far as it was checked and read,
    // never beyond, and the user is told.
    void aFileChangingWhileReadIsReadAsChecked_data()
    {
        QTest::addColumn<bool>("grows");
        QTest::addColumn<QString>("message");
        QTest::newRow("a writer appends") << true
                                          << u"Plik %1 zmieniał się podczas wczytywania: wczytano tylko tyle, ile "
                                             "miał na początku (8,0 MB)."_s;
        QTest::newRow("cut short") << false
                                   << u"Plik %1 zmieniał się podczas wczytywania: skrócił się z 8,0 MB do 2,0 MB."_s;
    }
    void aFileChangingWhileReadIsReadAsChecked()
    {
        QFETCH(bool, grows);
        QFETCH(QString, message);
        const test::UserLocale polish(QLocale(QLocale::Polish, QLocale::Poland));
        test::BrowsingTree tree;
        const QString path = tree.path(u"dysk1/start/rosnie.txt"_s);
        QByteArray content = lines(8 * MiB / 20, "\n");
        content.resize(8 * MiB, 'k');
        QVERIFY(test::writeFile(path, content));
        Session session;
        QVERIFY(session.ready && session.openDialog());
        test::clickRow(session.dialog.Plik, u"rosnie.txt"_s);

        // The writer starts once the reading has begun and goes on for as
        // long as the file is read; the reading waits for its first 4 MB.
        std::atomic<qint64> appended{0};
        std::atomic<bool> go{false};
        std::atomic<bool> stop{false};
        std::thread writer;
        if (grows) {
            writer = std::thread([&] {
                QFile log(path);
                if (!log.open(QIODevice::Append))
                    return;
                const QByteArray more(64 * 1024, 'X');
                while (!go.load() && !stop.load())
                    QThread::msleep(1);
                while (!stop.load() && log.write(more) == more.size() && log.flush())
                    appended.fetch_add(more.size());
            });
        }
        testing::setReadObserver([&](qint64 done, qint64) {
            if (done != MiB)
                return;
            go.store(true);
            if (!grows)
                QFile::resize(path, 2 * MiB);
            while (grows && appended.load() < 4 * MiB && !stop.load())
                QThread::msleep(1);
        });
        session.pressOK();
        stop.store(true);
        if (writer.joinable())
            writer.join();

        QCOMPARE(tree.dialogs.messages, QStringList{message.arg(tree.shown(u"dysk1/start/rosnie.txt"_s))});
        QCOMPARE(session.editor.caption(), u"Pelmix "_s + tree.shown(u"dysk1/start/rosnie.txt"_s));
        QCOMPARE(session.editor.txtOknoTekstu->buffer().length(), grows ? 8 * MiB : 2 * MiB);
        QVERIFY(session.editor.txtOknoTekstu->buffer().text(0, 32).startsWith(u"wiersz 0 zażółć\nwiersz 1 zażółć\n"_s));
    }

    // Positions count in 64 bits: a file of 2 GiB and more is read like any
    // other when the memory allows (here the reading starts, then is stopped).
    void aFileOfMoreThan2GiBIsRead()
    {
#ifdef ULMENO_SANITIZED
        QSKIP("the sanitizers would shadow all of its memory");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(u"dlugi.txt"_s);
        QVERIFY(sparseFile(path, 3072 * MiB));
        testing::setAvailableMemory(qint64(1) << 50);
        ReadProgress progress;
        qint64 seen = 0;
        testing::setReadObserver([&](qint64 done, qint64 total) {
            seen = total;
            if (done >= MiB)
                progress.cancelled.store(true);
        });
        try {
            readRegularFile(path, {.progress = &progress, .memoryToOpen = text::TextBuffer::memoryToOpen});
            QFAIL("the reading was not stopped");
        } catch (const ReadCancelled &) {
        }
        QCOMPARE(seen, 3072 * MiB);
    }

    // A process whose address space is limited below the file: the limit is
    // seen before reading, and an allocation that fails all the same is
    // told in Polish, not a crash. Each runs in a child process of its own.
    void runningOutOfMemory_data()
    {
        QTest::addColumn<bool>("believeThereIsMemory");
        QTest::addColumn<QString>("expected");
        QTest::newRow("seen before reading")
            << false << u"Błąd wykonania nr 7: brak pamięci.\nPlik %1 jest za duży na dostępną pamięć"_s;
        QTest::newRow("allocation fails")
            << true << u"Błąd wykonania nr 7: brak pamięci.\nZa mało pamięci, by wczytać plik %1."_s;
    }
    void runningOutOfMemory()
    {
#ifdef ULMENO_SANITIZED
        QSKIP("the sanitizers need an unlimited address space");
#else
        QFETCH(bool, believeThereIsMemory);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ogromny.txt"_s);
        QVERIFY(sparseFile(path, 1536 * MiB));
        int channel[2];
        QCOMPARE(::pipe(channel), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(channel[0]);
            QByteArray said = "no error";
            QFile status(u"/proc/self/status"_s);
            qint64 used = 0;
            if (status.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : status.readAll().split('\n')) {
                    if (line.startsWith("VmSize:"))
                        used = line.mid(7).replace("kB", "").trimmed().toLongLong() * 1024;
                }
            }
            const rlimit limit{rlim_t(used + 512 * MiB), rlim_t(used + 512 * MiB)};
            if (used > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0) {
                if (believeThereIsMemory)
                    testing::setAvailableMemory(qint64(1) << 50);
                try {
                    readText(path);
                } catch (const RuntimeError &error) {
                    said = error.message().toUtf8();
                } catch (...) {
                    said = "another exception";
                }
            } else {
                said = "no limit set";
            }
            [[maybe_unused]] const ssize_t written = ::write(channel[1], said.constData(), size_t(said.size()));
            ::_exit(0);
        }
        ::close(channel[1]);
        QByteArray heard;
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
            heard.append(buffer, got);
        ::close(channel[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QString message = QString::fromUtf8(heard);
        QVERIFY2(message.startsWith(expected.arg(QDir::toNativeSeparators(path))), qPrintable(message));
#endif
    }

};

QTEST_MAIN(LoadingTest)
#include "test_loading.moc"
