// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and "&Nowy" without holding up the windows: the file is written
// while the event loop keeps turning, byte for byte what a save always wrote;
// a failed save says why and changes nothing; closing the window meanwhile
// saves the text all the same; "&Nowy" and closing let the old text go off
// the event loop and give its memory back. Driven through the real menus,
// with the save's fault seam standing in for a slow or failing disk.
#include "background.h"
#include "document.h"
#include "documentsaver.h"
#include "errors.h"
#include "filetree.h"
#include "frmedytor.h"
#include "savefile.h"
#include "session.h"
#include "textbox.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QSemaphore>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// Lines of code page 1250 text with Polish letters.
QByteArray lines(int from, int count, const char *end)
{
    QByteArray text;
    for (int line = from; line < from + count; ++line)
        text += "wiersz " + QByteArray::number(line) + " za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9" + end;
    return text;
}

// One line longer than a piece of the encoded text (64 Ki characters).
QByteArray longLine()
{
    QByteArray line;
    for (int word = 0; line.size() < 200'000; ++word)
        line += "s\xb3owo" + QByteArray::number(word) + ' ';
    return line;
}

// Where line `line` of the text begins.
qsizetype lineStart(QStringView text, int line)
{
    qsizetype at = 0;
    for (int passed = 0; passed < line; ++at) {
        if (text.at(at) == u'\n' || (text.at(at) == u'\r' && (at + 1 == text.size() || text.at(at + 1) != u'\n')))
            ++passed;
    }
    return at;
}

QString cp1250(const QByteArray &bytes)
{
    return QStringDecoder("windows-1250").decode(bytes);
}

QByteArray cp1250(const QString &text)
{
    return QStringEncoder("windows-1250").encode(text);
}

// The text of the lines, typed rather than read from a file.
std::unique_ptr<text::TextBuffer> typedText(const QByteArray &content)
{
    auto text = std::make_unique<text::TextBuffer>();
    text->replace(0, 0, cp1250(content));
    return text;
}

// Resident memory of this process, in bytes.
qint64 residentMemory()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).replace("kB", "").trimmed().toLongLong() * 1024;
    }
    return -1;
}

// The whole system with the editor opened from the desktop's menu.
struct Session : test::Session
{
    using test::Session::menu;
    bool menu(const QString &item) { return menu(u"&Plik"_s, item); }

    // Types at the beginning of a line, as the user would after clicking there.
    void typeAtLine(int line, const QString &typed)
    {
        TextBox *box = editor.txtOknoTekstu;
        box->setCursorPosition(box->buffer().lineStart(line));
        test::typeText(box, typed);
    }

    test::ScriptedDialogs dialogs;
};

// Holds the first write of every save until the thread that paints has run
// `action`: a save that writes on that thread never gets there, and the
// write goes on without it once the guard has run out.
class DuringWrite
{
public:
    explicit DuringWrite(std::function<void()> action)
        : m_action(std::move(action))
    {
        testing::setSaveFaultHook([this](SaveStep step) {
            if (step != SaveStep::Write || m_held)
                return 0;
            m_held = true;
            const auto ran = std::make_shared<QSemaphore>();
            // The context goes with this object: a call the loop never got to is dropped.
            QMetaObject::invokeMethod(
                &m_context,
                [this, ran] {
                    m_action();
                    ran->release();
                },
                Qt::QueuedConnection);
            m_ran = ran->tryAcquire(1, 60'000);
            return 0;
        });
    }
    ~DuringWrite() { testing::setSaveFaultHook({}); }
    DuringWrite(const DuringWrite &) = delete;
    DuringWrite &operator=(const DuringWrite &) = delete;

    // Read once the save has returned.
    bool held() const { return m_held; }
    bool ran() const { return m_ran; }
    void again() { m_held = m_ran = false; }

private:
    QObject m_context;
    std::function<void()> m_action;
    bool m_held = false;
    bool m_ran = false;
};

QWidget *progressWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"progressZapisywanie"_s && window->isVisible())
            return window;
    }
    return nullptr;
}

QString progressLabel()
{
    QWidget *window = progressWindow();
    return window ? window->findChild<QLabel *>(u"lblPostep"_s)->text() : QString();
}

QString megabytes(qint64 bytes)
{
    return QLocale().toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

bool busyCursor()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

const QString ioError = u"Błąd wykonania nr 57: błąd wejścia/wyjścia urządzenia.\nNie zapisano pliku %1."_s;
const QString diskFull = u"Błąd wykonania nr 61: dysk jest pełny.\nNie zapisano pliku %1 (brak miejsca na dysku)."_s;

} // namespace

Q_DECLARE_METATYPE(SaveStep)
Q_DECLARE_METATYPE(ulmeno::text::TextEncoding)

class BigSaveTest : public QObject
{
    Q_OBJECT

    // A folder of its own for each test.
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        testing::setSaveFaultHook({});
        waitForBackgroundWork();
    }

    // "Zapisz" on a text read from a file and then typed into: the bytes of
    // the lines not typed into as read, the changed ones encoded, and a line
    // code page 1250 cannot hold makes all of it UTF-8; a text no file
    // stands for is encoded whole. Meanwhile the event loop turns, with the
    // busy cursor on and the caption not yet changed; a second save writes
    // the same bytes.
    void saveWritesTheTextWhileTheLoopTurns_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<text::TextEncoding>("encoding");
        const QByteArray mixed =
            lines(0, 3000, "\r\n") + lines(3000, 5, "\n") + "samotne\rCR\r\n" + lines(4000, 2000, "\r\n") + "koniec";
        const QByteArray withLongLine = lines(0, 10, "\r\n") + longLine() + "\r\n" + lines(10, 10, "\r\n");
        QTest::newRow("read, a key typed in the middle")
            << mixed << true << 1500 << u"X"_s << text::TextEncoding::Cp1250;
        QTest::newRow("read, a key typed into a long line")
            << withLongLine << true << 10 << u"ż"_s << text::TextEncoding::Cp1250;
        QTest::newRow("read, a character code page 1250 lacks")
            << mixed << true << 1500 << u"☃"_s << text::TextEncoding::Utf8;
        QTest::newRow("read, a long line with a character code page 1250 lacks")
            << withLongLine << true << 10 << u"☃"_s << text::TextEncoding::Utf8;
        QTest::newRow("no file, encoded whole") << mixed << false << 0 << u"A"_s << text::TextEncoding::Cp1250;
    }
    void saveWritesTheTextWhileTheLoopTurns()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, fromFile);
        QFETCH(int, line);
        QFETCH(QString, typed);
        QFETCH(text::TextEncoding, encoding);
        Session session;
        QVERIFY(session.ready);
        session.editor.setText(fromFile ? textOf(content) : typedText(content));
        session.typeAtLine(line, typed);
        // What the save writes: the file's bytes with the key's, or the
        // whole text in UTF-8.
        QString text = cp1250(content);
        const qsizetype at = lineStart(text, line);
        text.insert(at, typed);
        QByteArray expected = content;
        if (encoding == text::TextEncoding::Utf8)
            expected = text.toUtf8();
        else
            expected.insert(at, cp1250(typed));
        expected += "\r\n";

        bool busyMeanwhile = false;
        QString captionMeanwhile;
        DuringWrite write([&] {
            busyMeanwhile = busyCursor();
            captionMeanwhile = session.editor.caption();
        });
        const QString name = path(u"zapisany.txt"_s);
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));

        QVERIFY(write.held());
        QVERIFY2(write.ran(), "the event loop did not turn while the file was written");
        QVERIFY(busyMeanwhile);
        QCOMPARE(captionMeanwhile, u"Pelmix  BezNazwy00"_s);
        QCOMPARE(test::fileBytes(name), expected);
        QCOMPARE(session.editor.caption(), u"Pelmix "_s + name);
        QCOMPARE(session.editor.encoding(), encoding);
        QVERIFY(session.dialogs.messages.isEmpty());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!progressWindow());

        // Nothing different written the second time.
        write.again();
        const QString again = path(u"jeszcze raz.txt"_s);
        session.dialogs.answers << again;
        QVERIFY(session.menu(u"&Zapisz"_s));
        QVERIFY(write.ran());
        QCOMPARE(test::fileBytes(again), expected);
    }

    // A write that takes long: the busy cursor at once and, after a quiet
    // moment, a modal window saying what is saved and how far it is, with
    // no way to stop it half way; it goes once the file is saved.
    void aLongSaveShowsItsWindow()
    {
        Session session;
        QVERIFY(session.ready);
        const QByteArray content = lines(0, 2000, "\r\n");
        session.editor.setText(textOf(content));
        const QString name = path(u"wolny.txt"_s);
        QString seen;
        bool hasButton = true;
        bool stayed = false;
        bool modal = false;
        DuringWrite write([&] {
            const QString expected = u"Zapisywanie pliku %1…\nZapisano %2 MB z %3 MB."_s.arg(
                name, megabytes(0), megabytes(content.size() + 2));
            if (!QTest::qWaitFor([&] { return progressLabel() == expected; }))
                return;
            QWidget *window = progressWindow();
            seen = progressLabel();
            hasButton = window->findChild<QPushButton *>() != nullptr;
            modal = QApplication::activeModalWidget() == window;
            QTest::keyClick(window, Qt::Key_Escape);
            test::closeWindow(window);
            stayed = progressWindow() == window;
        });
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));

        QVERIFY(write.ran());
        QCOMPARE(seen, u"Zapisywanie pliku %1…\nZapisano %2 MB z %3 MB."_s.arg(name, megabytes(0),
                                                                            megabytes(content.size() + 2)));
        QVERIFY(!hasButton);
        QVERIFY(modal);
        QVERIFY(stayed);
        QVERIFY(!progressWindow());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(test::fileBytes(name), content + "\r\n");
        QCOMPARE(session.editor.caption(), u"Pelmix "_s + name);
    }

    // The save's window tells one figure: its bar stands where its label
    // says the writing is.
    void theProgressTellsOneFigure()
    {
        Session session;
        QVERIFY(session.ready);
        const QByteArray content = lines(0, 100000, "\r\n");
        session.editor.setText(textOf(content));
        session.typeAtLine(5000, u"☃"_s);
        // Each write slowed, so that the window is up and seen many times.
        testing::setSaveFaultHook([](SaveStep step) {
            if (step == SaveStep::Write)
                QThread::msleep(150);
            return 0;
        });
        QStringList labels;
        QList<int> bars;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (QWidget *window = progressWindow()) {
                labels << window->findChild<QLabel *>(u"lblPostep"_s)->text();
                bars << window->findChild<QProgressBar *>(u"barPostep"_s)->value();
            }
        });
        look.start(10);
        const QString name = path(u"zapisany.txt"_s);
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));
        look.stop();
        testing::setSaveFaultHook({});

        QVERIFY2(labels.size() > 5, qPrintable(QString::number(labels.size())));
        const QRegularExpression said(u"^Zapisywanie pliku (.*)…\nZapisano ([0-9,.]+) MB z ([0-9,.]+) MB\\.$"_s);
        for (qsizetype at = 0; at < labels.size(); ++at) {
            // Before the size is known: no figure at all.
            if (labels.at(at) == u"Zapisywanie pliku %1…"_s.arg(name)) {
                QCOMPARE(bars.at(at), 0);
                continue;
            }
            const QRegularExpressionMatch words = said.match(labels.at(at));
            QVERIFY2(words.hasMatch(), qPrintable(labels.at(at)));
            QCOMPARE(words.captured(1), name);
            const double done = QLocale().toDouble(words.captured(2));
            const double total = QLocale().toDouble(words.captured(3));
            // The label rounds to a tenth of a megabyte.
            QVERIFY2(std::abs(bars.at(at) - done / total * ProgressWindow::Steps) <= 0.05 / total * ProgressWindow::Steps + 1,
                     qPrintable(u"%1 against %2"_s.arg(labels.at(at)).arg(bars.at(at))));
        }
        QVERIFY(bars.first() < bars.last());
        QVERIFY(session.dialogs.messages.isEmpty());
    }

    // A step of the save fails on the writing thread: its Polish message, the
    // old file as it was, the caption and the encoding unchanged; once the
    // cause is gone the same save goes through.
    void aFailedSaveChangesNothing_data()
    {
        QTest::addColumn<SaveStep>("step");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        const QByteArray plain = lines(0, 3000, "\r\n");
        QTest::newRow("the disk fills up") << SaveStep::Write << ENOSPC << diskFull << plain << 100;
        QTest::newRow("the sync fails") << SaveStep::Sync << EIO << ioError << plain << 100;
        QTest::newRow("the rename fails") << SaveStep::Rename << EIO << ioError << plain << 100;
        QTest::newRow("the rename fails, a long line typed into")
            << SaveStep::Rename << EIO << ioError << lines(0, 10, "\r\n") + longLine() + "\r\n" + lines(10, 10, "\r\n")
            << 10;
    }
    void aFailedSaveChangesNothing()
    {
        QFETCH(SaveStep, step);
        QFETCH(int, error);
        QFETCH(QString, message);
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        Session session;
        QVERIFY(session.ready);
        session.editor.setText(textOf(content));
        session.editor.setCaption(u"Pelmix wczytany.txt"_s);
        // A character code page 1250 lacks: the save would be UTF-8.
        session.typeAtLine(line, u"☃"_s);
        const QString name = path(u"ważny.txt"_s);
        QVERIFY(test::writeFile(name, "stary tekst, ważny"));
        testing::setSaveFaultHook([step, error](SaveStep reached) { return reached == step ? error : 0; });
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));

        QCOMPARE(session.dialogs.messages, QStringList{message.arg(name)});
        QCOMPARE(test::fileBytes(name), "stary tekst, ważny"_ba);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"ważny.txt"_s});
        QCOMPARE(session.editor.caption(), u"Pelmix wczytany.txt"_s);
        QCOMPARE(session.editor.encoding(), text::TextEncoding::Cp1250);
        QVERIFY(!QApplication::overrideCursor());

        testing::setSaveFaultHook({});
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));
        QCOMPARE(session.dialogs.messages.size(), 1);
        QString text = cp1250(content);
        text.insert(lineStart(text, line), u"☃"_s);
        QCOMPARE(test::fileBytes(name), text.toUtf8() + "\r\n");
        QCOMPARE(session.editor.encoding(), text::TextEncoding::Utf8);
        QCOMPARE(session.editor.caption(), u"Pelmix "_s + name);
    }

    // Closed while its file is written: the save ends whole, the window is
    // not loaded again by its caption, and it opens afresh as ever.
    void closingWhileWritingSavesTheWholeText()
    {
        Session session;
        QVERIFY(session.ready);
        const QByteArray content = lines(0, 3000, "\r\n");
        session.editor.setText(textOf(content));
        session.typeAtLine(10, u"X"_s);
        QString text = cp1250(content);
        text.insert(lineStart(text, 10), u"X"_s);
        QPointer<TextBox> box = session.editor.txtOknoTekstu.data();
        bool boxGone = false;
        DuringWrite write([&] {
            test::closeWindow(session.editor.window());
            test::flushDeletes();
            boxGone = box.isNull();
        });
        const QString name = path(u"zamkniety.txt"_s);
        session.dialogs.answers << name;
        // As from its access key: the menu goes with the window, and a walk
        // back through it would find nothing.
        session.editor.mnuZapisz->trigger();

        QVERIFY(write.ran());
        QVERIFY(boxGone);
        QCOMPARE(test::fileBytes(name), cp1250(text) + "\r\n");
        QVERIFY(session.dialogs.messages.isEmpty());
        QCOMPARE(session.editor.state(), Form::State::NotLoaded);
        QVERIFY(!QApplication::overrideCursor());
        test::flushDeletes();
        QVERIFY(session.openEditor());
        QCOMPARE(session.editor.caption(), u"Pelmix  BezNazwy00"_s);
        QVERIFY(session.editor.txtOknoTekstu->isEmpty());
    }

    // "&Nowy" on a text read from a file: an empty box with nothing to undo,
    // the same caption, fonts and check marks; the old text is let go, and
    // not on the thread that paints; a save then writes only CR LF, and
    // typed lines in code page 1250 with CR LF whatever the file was.
    void newLetsTheOldTextGoOffTheEventLoop()
    {
        Session session;
        QVERIFY(session.ready);
        QVERIFY(test::clickMenu(session.editor.window(), {u"&Format"_s, u"Po&grubiony"_s}));
        session.editor.setText(textOf("za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\n" + QByteArray(50000, 'x') + "\n"));
        session.editor.setCaption(u"Pelmix /home/ala/stary.txt"_s);
        session.typeAtLine(1, u"y"_s);
        QThread *releasedOn = nullptr;
        testing::setTextReleaseObserver([&] { releasedOn = QThread::currentThread(); });

        QVERIFY(session.menu(u"&Nowy"_s));
        TextBox *box = session.editor.txtOknoTekstu;
        QVERIFY(box->isEmpty());
        QVERIFY(!box->isUndoAvailable());
        QCOMPARE(session.editor.caption(), u"Pelmix /home/ala/stary.txt"_s);
        QVERIFY(box->font().bold());
        QVERIFY(session.editor.mnuPogrubiony->isChecked());
        waitForBackgroundWork();
        testing::setTextReleaseObserver({});
        QVERIFY(releasedOn != nullptr);
        QVERIFY(releasedOn != QThread::currentThread());

        const QString empty = path(u"pusty.txt"_s);
        session.dialogs.answers << empty;
        QVERIFY(session.menu(u"&Zapisz"_s));
        QCOMPARE(test::fileBytes(empty), "\r\n"_ba);
        test::typeText(box, u"ą\nb"_s);
        const QString typed = path(u"nowy.txt"_s);
        session.dialogs.answers << typed;
        QVERIFY(session.menu(u"&Zapisz"_s));
        QCOMPARE(test::fileBytes(typed), "\xb9\r\nb\r\n"_ba);
        QVERIFY(session.dialogs.messages.isEmpty());
    }

    // The memory of a large text comes back when "&Nowy" or the close box
    // lets it go.
    void aLargeTextGivesItsMemoryBack_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("&Nowy") << false;
        QTest::newRow("close box") << true;
    }
    void aLargeTextGivesItsMemoryBack()
    {
        QFETCH(bool, closed);
        constexpr qint64 Size = qint64(200) << 20;
        const QString name = path(u"duzy.txt"_s);
        {
            QByteArray content(Size, 'a');
            for (qint64 at = 99; at < Size; at += 100)
                content[at] = '\n';
            QVERIFY(test::writeFile(name, content));
        }
        Session session;
        QVERIFY(session.ready);
        const qint64 before = residentMemory();
        session.editor.setText(readText(name));
        session.typeAtLine(1000, u"x"_s);
        const qint64 opened = residentMemory();
        QVERIFY2(opened - before > Size * 9 / 10, qPrintable(QString::number(opened - before)));
        if (closed)
            test::closeWindow(session.editor.window());
        else
            QVERIFY(session.menu(u"&Nowy"_s));
        test::flushDeletes();
        waitForBackgroundWork();
        // The journal's thread may still be reading the file's bytes for
        // their checksum; it lets them go when it is done.
        qint64 after = 0;
        QTRY_VERIFY2((after = residentMemory(), opened - after > Size * 9 / 10),
                     qPrintable(u"%1 MiB open, %2 MiB after"_s.arg(opened >> 20).arg(after >> 20)));
    }
};

QTEST_MAIN(BigSaveTest)
#include "test_bigsave.moc"
