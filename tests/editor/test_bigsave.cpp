// Saving and "&Nowy" without holding up the windows: the file is written
// while the event loop keeps turning, byte for byte what a save always wrote;
// a failed save says why and changes nothing; closing the window meanwhile
// cannot crash; "&Nowy" lets the old document go off the event loop. Driven
// through the real menus, with the save's fault seam standing in for a slow
// or failing disk.
#include "background.h"
#include "document.h"
#include "documentsaver.h"
#include "errors.h"
#include "filetree.h"
#include "frmedytor.h"
#include "savefile.h"
#include "session.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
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
        if (const qsizetype length = lineBreakAt(text, at)) {
            at += length - 1;
            ++passed;
        }
    }
    return at;
}

// The whole system with the editor opened from the desktop's menu.
struct Session : test::Session
{
    using test::Session::menu;
    bool menu(const QString &item) { return menu(u"&Plik"_s, item); }

    // Types at the beginning of a line, as the user would after clicking there.
    void typeAtLine(int line, const QString &typed)
    {
        QPlainTextEdit *box = editor.txtOknoTekstu;
        box->setTextCursor(QTextCursor(box->document()->findBlockByNumber(line)));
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
const QString closedMeanwhile = u"Błąd wykonania nr 5: nieprawidłowe wywołanie procedury.\nNie zapisano pliku %1 "
                                "(okno edytora zamknięto w trakcie zapisu)."_s;

} // namespace

Q_DECLARE_METATYPE(SaveStep)
Q_DECLARE_METATYPE(TextEncoding)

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
        testing::setSaveStepObserver({});
        waitForBackgroundWork();
    }

    // "Zapisz" on a text read from a file and then typed into: the bytes of
    // the lines not typed into as read, the changed ones encoded, and a line
    // code page 1250 cannot hold makes all of it UTF-8; a text no file
    // stands for is encoded whole. Meanwhile the event loop turns, with the
    // busy cursor on and the caption not yet changed; a second save, the
    // changed lines kept encoded, writes the same bytes.
    void saveWritesTheTextWhileTheLoopTurns_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<TextEncoding>("encoding");
        const QByteArray mixed =
            lines(0, 3000, "\r\n") + lines(3000, 5, "\n") + "samotne\rCR\r\n" + lines(4000, 2000, "\r\n") + "koniec";
        const QByteArray withLongLine = lines(0, 10, "\r\n") + longLine() + "\r\n" + lines(10, 10, "\r\n");
        QTest::newRow("read, a key typed in the middle")
            << mixed << true << 1500 << u"X"_s << TextEncoding::Cp1250;
        QTest::newRow("read, a key typed into a long line")
            << withLongLine << true << 10 << u"ż"_s << TextEncoding::Cp1250;
        QTest::newRow("read, a character code page 1250 lacks")
            << mixed << true << 1500 << u"☃"_s << TextEncoding::Utf8;
        QTest::newRow("read, a long line with a character code page 1250 lacks")
            << withLongLine << true << 10 << u"☃"_s << TextEncoding::Utf8;
        QTest::newRow("no file, encoded whole") << mixed << false << 0 << u"A"_s << TextEncoding::Cp1250;
    }
    void saveWritesTheTextWhileTheLoopTurns()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, fromFile);
        QFETCH(int, line);
        QFETCH(QString, typed);
        QFETCH(TextEncoding, encoding);
        Session session;
        QVERIFY(session.ready);
        Document read = decodeDocument(content);
        if (!fromFile)
            read.bytes.clear();
        session.editor.setDocument(read);
        session.typeAtLine(line, typed);
        // What the synchronous route writes: the file's bytes with the
        // key's, or the whole text in UTF-8.
        QString text = read.text;
        const qsizetype at = lineStart(text, line);
        text.insert(at, typed);
        QByteArray expected = content;
        if (encoding == TextEncoding::Utf8)
            expected = text.toUtf8();
        else
            expected.insert(at, encodeDocument(typed, TextEncoding::Cp1250).chopped(2));
        expected += "\r\n";

        // Whatever a step of making the text ready leaves, the loop turns before the next.
        int steps = 0;
        int turnsBetweenSteps = 0;
        testing::setSaveStepObserver([&] {
            ++steps;
            QTimer::singleShot(0, [&] { ++turnsBetweenSteps; });
        });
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
        QVERIFY(turnsBetweenSteps >= steps - 1);
        QCOMPARE(test::fileBytes(name), expected);
        QCOMPARE(session.editor.caption(), u"Pelmix "_s + name);
        QCOMPARE(session.editor.document().encoding, encoding);
        QVERIFY(session.dialogs.messages.isEmpty());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!progressWindow());

        // Nothing left to encode, nothing different written.
        write.again();
        steps = 0;
        const QString again = path(u"jeszcze raz.txt"_s);
        session.dialogs.answers << again;
        QVERIFY(session.menu(u"&Zapisz"_s));
        QVERIFY(write.ran());
        QCOMPARE(steps, 0);
        QCOMPARE(test::fileBytes(again), expected);
    }

    // A text encoded whole is made ready a piece of lines at a time, the
    // event loop turning between them.
    void aTextEncodedWholeIsReadyInSteps()
    {
        Session session;
        QVERIFY(session.ready);
        const QByteArray content = lines(0, 20000, "\r\n");
        session.editor.setDocument({decodeDocument(content).text, TextEncoding::Cp1250, LineBreak::CrLf, {}});
        int steps = 0;
        int turns = 0;
        testing::setSaveStepObserver([&] {
            // Each step looks whether the loop ran the timer of the step before.
            QCOMPARE(turns, steps);
            ++steps;
            QTimer::singleShot(0, [&] { ++turns; });
        });
        const QString name = path(u"caly.txt"_s);
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));
        QVERIFY2(steps > 5, qPrintable(QString::number(steps)));
        QCOMPARE(test::fileBytes(name), content + "\r\n");
    }

    // A write that takes long: the busy cursor at once and, after a quiet
    // moment, a modal window saying what is saved and how far it is, with
    // no way to stop it half way; it goes once the file is saved.
    void aLongSaveShowsItsWindow()
    {
        Session session;
        QVERIFY(session.ready);
        const QByteArray content = lines(0, 2000, "\r\n");
        session.editor.setDocument(decodeDocument(content));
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

    // While the text is made ready, the save's window says so in plain words,
    // and its label and bar show the same figure, which grows: for a text no
    // file stands for, and for a file's text after a letter code page 1250
    // lacks (the whole text then made ready again, in UTF-8).
    void preparingShowsOneFigure_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<QString>("typed");
        QTest::newRow("no file, encoded whole") << false << u"A"_s;
        QTest::newRow("read, a character code page 1250 lacks") << true << u"☃"_s;
    }
    void preparingShowsOneFigure()
    {
        QFETCH(bool, fromFile);
        QFETCH(QString, typed);
        Session session;
        QVERIFY(session.ready);
        Document read = decodeDocument(lines(0, 20000, "\r\n"));
        if (!fromFile)
            read.bytes.clear();
        session.editor.setDocument(read);
        session.typeAtLine(5000, typed);
        // Read at every step, whether or not the window is up yet.
        QStringList labels;
        QList<int> bars;
        testing::setSaveStepObserver([&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->objectName() == u"progressZapisywanie"_s) {
                    labels << window->findChild<QLabel *>(u"lblPostep"_s)->text();
                    bars << window->findChild<QProgressBar *>(u"barPostep"_s)->value();
                }
            }
        });
        const QString name = path(u"przygotowany.txt"_s);
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));

        QVERIFY2(labels.size() > 5, qPrintable(QString::number(labels.size())));
        for (qsizetype step = 0; step < labels.size(); ++step) {
            QCOMPARE(labels.at(step), u"Zapisywanie pliku %1…\nPrzygotowywanie tekstu do zapisu: %2%"_s.arg(name).arg(
                                          bars.at(step) / (ProgressWindow::Steps / 100)));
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
        session.editor.setDocument(decodeDocument(content));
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
        QCOMPARE(session.editor.document().encoding, TextEncoding::Cp1250);
        QVERIFY(!QApplication::overrideCursor());

        testing::setSaveFaultHook({});
        session.dialogs.answers << name;
        QVERIFY(session.menu(u"&Zapisz"_s));
        QCOMPARE(session.dialogs.messages.size(), 1);
        QString text = decodeDocument(content).text;
        text.insert(lineStart(text, line), u"☃"_s);
        QCOMPARE(test::fileBytes(name), text.toUtf8() + "\r\n");
        QCOMPARE(session.editor.document().encoding, TextEncoding::Utf8);
        QCOMPARE(session.editor.caption(), u"Pelmix "_s + name);
    }

    // Closed while its file is written: the save ends whole, the window is
    // not loaded again by its caption, and it opens afresh as ever.
    void closingWhileWritingSavesTheWholeText()
    {
        Session session;
        QVERIFY(session.ready);
        const QByteArray content = lines(0, 3000, "\r\n");
        session.editor.setDocument(decodeDocument(content));
        session.typeAtLine(10, u"X"_s);
        QString text = decodeDocument(content).text;
        text.insert(lineStart(text, 10), u"X"_s);
        QPointer<QPlainTextEdit> box = session.editor.txtOknoTekstu.data();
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
        QCOMPARE(test::fileBytes(name), encodeDocument(text, TextEncoding::Cp1250));
        QVERIFY(session.dialogs.messages.isEmpty());
        QCOMPARE(session.editor.state(), Form::State::NotLoaded);
        QVERIFY(!QApplication::overrideCursor());
        test::flushDeletes();
        QVERIFY(session.openEditor());
        QCOMPARE(session.editor.caption(), u"Pelmix  BezNazwy00"_s);
        QVERIFY(session.editor.txtOknoTekstu->document()->isEmpty());
    }

    // Closed while its text is being made ready: nothing is written, and
    // the message says why.
    void closingBeforeTheTextIsReadyWritesNothing()
    {
        Session session;
        QVERIFY(session.ready);
        const QByteArray content = lines(0, 20000, "\r\n");
        session.editor.setDocument({decodeDocument(content).text, TextEncoding::Cp1250, LineBreak::CrLf, {}});
        const QString name = path(u"niegotowy.txt"_s);
        QVERIFY(test::writeFile(name, "stary"));
        QPointer<QPlainTextEdit> box = session.editor.txtOknoTekstu.data();
        testing::setSaveStepObserver([&] {
            if (session.editor.isLoaded()) {
                test::closeWindow(session.editor.window());
                test::flushDeletes();
            }
        });
        session.dialogs.answers << name;
        session.editor.mnuZapisz->trigger();

        QVERIFY(box.isNull());
        QCOMPARE(session.dialogs.messages, QStringList{closedMeanwhile.arg(name)});
        QCOMPARE(test::fileBytes(name), "stary"_ba);
        QCOMPARE(session.editor.state(), Form::State::NotLoaded);
        QVERIFY(!QApplication::overrideCursor());
    }

    // "&Nowy" on a document read from a file: an empty box with nothing to
    // undo, the same caption, fonts and check marks; the old document is
    // deleted, and not on the thread that paints; a save then writes only
    // CR LF, and typed lines in code page 1250 with CR LF whatever the file was.
    void newLetsTheOldDocumentGoOffTheEventLoop()
    {
        Session session;
        QVERIFY(session.ready);
        QVERIFY(test::clickMenu(session.editor.window(), {u"&Format"_s, u"Po&grubiony"_s}));
        session.editor.setDocument(decodeDocument("za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\n" + QByteArray(50000, 'x') + "\n"));
        session.editor.setCaption(u"Pelmix /home/ala/stary.txt"_s);
        session.typeAtLine(1, u"y"_s);
        QPointer<QTextDocument> old = session.editor.txtOknoTekstu->document();
        QThread *deletedOn = nullptr;
        connect(old, &QObject::destroyed, this, [&] { deletedOn = QThread::currentThread(); }, Qt::DirectConnection);

        QVERIFY(session.menu(u"&Nowy"_s));
        QPlainTextEdit *box = session.editor.txtOknoTekstu;
        QVERIFY(box->document()->isEmpty());
        QVERIFY(!box->document()->isUndoAvailable());
        QCOMPARE(session.editor.caption(), u"Pelmix /home/ala/stary.txt"_s);
        QVERIFY(box->font().bold());
        QVERIFY(box->document()->defaultFont().bold());
        QVERIFY(session.editor.mnuPogrubiony->isChecked());
        waitForBackgroundWork();
        QVERIFY(old.isNull());
        QVERIFY(deletedOn != nullptr);
        QVERIFY(deletedOn != QThread::currentThread());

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
};

QTEST_MAIN(BigSaveTest)
#include "test_bigsave.moc"
