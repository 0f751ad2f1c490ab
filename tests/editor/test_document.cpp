// SPDX-License-Identifier: GPL-3.0-or-later
// The document file routines: reading a file into a text, the trip through
// the box and back, saving in the right encoding, and reading a typed font size.
#include "document.h"
#include "errors.h"
#include "filetree.h"
#include "fontsize.h"
#include "savefile.h"
#include "textbox.h"
#include "uitest.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno;
using text::LineBreak;
using text::TextEncoding;

// Registering these enums as metatypes lets QTest::addColumn and QFETCH carry them through the
// data tables as QVariant values.
Q_DECLARE_METATYPE(ulmeno::text::TextEncoding)
Q_DECLARE_METATYPE(ulmeno::text::LineBreak)
Q_DECLARE_METATYPE(ulmeno::ErrorCode)

namespace {

// Builds the 256 byte values in order, 0 to 255, so the "every byte" row reads them all; its first
// line is bytes 0 to 9, because byte 10 is an LF and ends it.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// What a save writes of a text.
QByteArray saved(const text::TextBuffer &text, TextEncoding preferred, TextEncoding *used = nullptr)
{
    // One snapshot feeds both calls, so the encoding is chosen for exactly the text that is then
    // written.
    const text::TextSnapshot snapshot = text.snapshot();
    // The encoding chosen can differ from the one preferred: the encoding rows show a Cp1250
    // request saved as UTF-8 when the text needs it.
    const TextEncoding encoding = savedEncoding(snapshot, preferred);
    if (used)
        *used = encoding;
    // Bytes collect in memory, so no file is needed to see what a save writes.
    ByteArraySink sink;
    writeDocument(snapshot, encoding, sink);
    return sink.bytes;
}

// Builds a buffer by one insertion at offset 0 of an empty buffer, with no box involved.
std::unique_ptr<text::TextBuffer> typed(const QString &text)
{
    auto buffer = std::make_unique<text::TextBuffer>();
    buffer->replace(0, 0, text);
    return buffer;
}

} // namespace

// Each slot with a _data twin runs once per row of that table.
class DocumentTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a file's bytes, the encoding and line break expected when it is read, and the
    // text of its first line without the break.
    void fileRoundTripsThroughTheBox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<LineBreak>("lineBreak");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("code page 1250") << QByteArray("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9\r\nja\x9f\xf1\xa0!\r\n")
                                        << TextEncoding::Cp1250 << LineBreak::CrLf << u"Zażółć gęślą"_s;
        QTest::newRow("UTF-8") << QByteArray("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\n\xe2\x82\xac \xe4\xb8\xad\r\n")
                               << TextEncoding::Utf8 << LineBreak::CrLf << u"Zażółć"_s;
        QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xef\xbb\xbf\xc5\x81\xc3\xb3" "d\xc5\xba\n")
                                                    << TextEncoding::Utf8 << LineBreak::Lf << u"\uFEFFŁódź"_s;
        QTest::newRow("LF only") << QByteArray("pierwsza\ndruga\n\ntrzecia") << TextEncoding::Cp1250 << LineBreak::Lf
                                 << u"pierwsza"_s;
        // An empty file has nothing to detect from, so it reads as Cp1250 with CR LF.
        QTest::newRow("empty") << QByteArray() << TextEncoding::Cp1250 << LineBreak::CrLf << QString();
        // The length is passed explicitly so the embedded NUL does not end the literal.
        QTest::newRow("NUL and undefined bytes")
            << QByteArray("a\0b\x81\x83\x88\x90\x98\r\nc\xc5", 13) << TextEncoding::Cp1250 << LineBreak::CrLf
            << u"a\0b\u0081\u0083\u0088\u0090\u0098"_s;
        QTest::newRow("every byte") << allBytes() << TextEncoding::Cp1250 << LineBreak::Lf
                                    << QString::fromLatin1(allBytes().left(10));
        // The first break found is a lone CR, so the text's style is CR even though LF and CR LF
        // follow.
        QTest::newRow("lone CR and mixed breaks") << QByteArray("a\rb\nc\r\nd\r\r\n") << TextEncoding::Cp1250
                                                  << LineBreak::Cr << u"a"_s;
        // Only CR and LF end a line; other separators are characters of it.
        QTest::newRow("UTF-8 separators") << QByteArray("a\xe2\x80\xa9" "b\xe2\x80\xa8" "c\xef\xb7\x90" "d\n")
                                          << TextEncoding::Utf8 << LineBreak::Lf << u"a\u2029b\u2028c\uFDD0d"_s;
    }

    // Read, put into the box and saved, twice: every byte comes back, with
    // one more CR LF each time.
    void fileRoundTripsThroughTheBox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(LineBreak, lineBreak);
        QFETCH(QString, firstLine);
        QTemporaryDir dir;
        const QString original = dir.filePath(u"oryginał.txt"_s);
        QVERIFY(test::writeFile(original, bytes));

        // The expectation grows by CR LF each generation, because a save ends the text with CR LF
        // even when it already ends with a break.
        QByteArray expected = bytes;
        QString from = original;
        // Generation 2 reads the copy written by generation 1, so a text that has already been
        // saved must also survive a save.
        for (int generation = 1; generation <= 2; ++generation) {
            TextBox box;
            box.setBuffer(readText(from));
            const text::TextBuffer &text = box.buffer();
            // Only the file as first read is checked against the row's encoding and line break.
            if (generation == 1) {
                QCOMPARE(text.encoding(), encoding);
                QCOMPARE(text.lineBreak(), lineBreak);
            }
            QCOMPARE(text.text(0, text.lineLength(0)), firstLine);
            const QString copy = dir.filePath(u"kopia%1.txt"_s.arg(generation));
            // The callback overwrites this; the compare below only holds if saveFile actually ran
            // the writer.
            TextEncoding written = TextEncoding::Cp1250;
            // The writer asks for the buffer's own encoding, as detected on read, and records the
            // one actually used.
            saveFile(copy, [&](ByteSink &file) {
                written = savedEncoding(text.snapshot(), text.encoding());
                writeDocument(text.snapshot(), written, file);
            });
            QCOMPARE(written, encoding);
            expected += "\r\n";
            QCOMPARE(test::fileBytes(copy), expected);
            // The next generation reads the copy just written.
            from = copy;
        }
    }

    // A line typed takes the text's style; the lines read keep their own.
    void typedLinesTakeTheDocumentsStyle_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        // The typed line takes the first break's style. For "a\nb\r\n" it gets LF, the read lines
        // keep LF and CR LF, and the save adds CR LF. A file with no break falls back to CR LF.
        QTest::newRow("LF first") << QByteArray("a\nb\r\n") << QByteArray("nowa\na\nb\r\n\r\n");
        QTest::newRow("CR LF first") << QByteArray("a\r\nb\n") << QByteArray("nowa\r\na\r\nb\n\r\n");
        QTest::newRow("lone CR first") << QByteArray("a\rb\n") << QByteArray("nowa\ra\rb\n\r\n");
        QTest::newRow("no break") << QByteArray("a") << QByteArray("nowa\r\na\r\n");
    }

    void typedLinesTakeTheDocumentsStyle()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        TextBox box;
        // The bytes are read from memory here, not from a file.
        box.setBuffer(textOf(bytes));
        // Key events need a visible, exposed and focused widget to be delivered.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setFocus();
        test::typeText(&box, u"nowa\n"_s);
        // Saving in the encoding read back gives exactly the bytes of the file plus what was
        // typed.
        QCOMPARE(saved(box.buffer(), box.buffer().encoding()), expected);
    }

    // Whatever is typed, deleted, pasted, undone or redone, a save writes the
    // bytes the box's whole text encodes to.
    void savedBytesFollowEveryEdit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("typed");
        QTest::newRow("code page 1250") << QByteArray("Za\xbf\xf3\xb3\xe6\r\ng\xea\x9cl\xb9\r\n\r\nja\x9f\xf1 ko\xb3o\r\nkoniec")
                                        << u"ąę\nx"_s;
        QTest::newRow("mixed breaks") << QByteArray("a\rbb\nccc\r\ndd\r\r\neee\nf") << u"\nż\n"_s;
        QTest::newRow("no-break space, line separator")
            << QByteArray("a\xc2\xa0" "b\xe2\x80\xa8" "c\nd\xc2\xa0\n") << u"\u00A0\u2028\n"_s;
        QTest::newRow("UTF-8") << QByteArray("\xc5\x81\xc3\xb3" "d\xc5\xba \xf0\x9f\x98\x80\nzwyk\xc5\x82y\n\xe4\xb8\xad\n\nkoniec\n")
                               << u"中😀\n"_s;
        // The first character beyond code page 1250 turns the file to UTF-8.
        QTest::newRow("becomes UTF-8") << QByteArray("jeden\r\ndwa\r\ntrzy\r\ncztery\r\npi\xea\xe6")
                                       << u"abc\n中"_s;
    }

    void savedBytesFollowEveryEdit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, typed);
        // Six copies joined by LF, the last with none, give a longer text that mixes the row's
        // breaks with LF.
        QByteArray file;
        for (int copy = 0; copy < 6; ++copy)
            file += bytes + (copy < 5 ? "\n" : "");
        TextBox box;
        box.setBuffer(textOf(file));
        // The detected encoding is the preferred one for every save, as a save of the opened file
        // would ask.
        const TextEncoding read = box.buffer().encoding();
        // A fixed seed makes the same edit sequence repeat on every run.
        QRandomGenerator random(20261213);
        for (int step = 0; step < 400; ++step) {
            // The size is taken before the edit; bounded(size + 1) picks a cursor from 0 to size
            // inclusive.
            const qint64 size = box.buffer().length();
            box.setCursorPosition(random.bounded(int(size) + 1));
            switch (random.bounded(6)) {
            case 0:
                // Inserts a suffix of the typed text. bounded(typed.size()) starts it before the
                // last character, so it is never empty; for "ąę\nx" it starts at 0 to 3.
                box.insertText(typed.mid(random.bounded(typed.size())));
                break;
            case 1:
                // Selects 0 to 7 characters forward, clamped at the end, and inserting nothing
                // deletes them; a 0 selects nothing.
                box.setCursorPosition(std::min(size, box.cursorPosition() + random.bounded(8)),
                                      TextBox::Selection::KeepAnchor);
                box.insertText({});
                break;
            case 2:
                box.undo();
                break;
            case 3:
                box.redo();
                break;
            case 4: // pasted over a selection
                box.setCursorPosition(std::min(size, box.cursorPosition() + random.bounded(8)),
                                      TextBox::Selection::KeepAnchor);
                box.insertText(typed + u"\n"_s + typed);
                break;
            case 5:
                box.insertText(u"\n"_s);
                break;
            }
            // The save is checked on every tenth step, starting with step 0.
            if (step % 10 == 0) {
                const QString whole = box.buffer().text(0, box.buffer().length());
                // The encoding is recomputed independently of the code under test. Cp1250 holds
                // only if the file was read as Cp1250 and every UTF-16 unit encodes alone to one
                // byte that is not a substituted "?". A lone surrogate half therefore fails.
                const bool fits = read == TextEncoding::Cp1250
                    && std::all_of(whole.begin(), whole.end(), [](QChar c) {
                           QStringEncoder cp1250("windows-1250");
                           const QByteArray one = cp1250.encode(QStringView(&c, 1));
                           return !cp1250.hasError() && one.size() == 1 && (one != "?" || c == u'?');
                       });
                QStringEncoder encoder(fits ? "windows-1250" : "UTF-8");
                QByteArray expected = encoder.encode(whole);
                // This is the CR LF every save appends.
                expected += "\r\n";
                TextEncoding used;
                QCOMPARE(saved(box.buffer(), read, &used), expected);
                // The expectation is recomputed each time, so an undo that removes the last
                // UTF-8-only character brings saves back to Cp1250.
                QCOMPARE(used, fits ? TextEncoding::Cp1250 : TextEncoding::Utf8);
            }
        }
    }

    void encoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TextEncoding>("asked");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("used");
        QTest::newRow("Polish letters") << u"Zażółć\r\nĄŚŻ €"_s << TextEncoding::Cp1250
                                        << QByteArray("Za\xbf\xf3\xb3\xe6\r\n\xa5\x8c\xaf \x80\r\n") << TextEncoding::Cp1250;
        QTest::newRow("beyond code page 1250") << u"zł 中"_s << TextEncoding::Cp1250
                                               << QByteArray("z\xc5\x82 \xe4\xb8\xad\r\n") << TextEncoding::Utf8;
        QTest::newRow("kept UTF-8") << u"ó"_s << TextEncoding::Utf8 << QByteArray("\xc3\xb3\r\n") << TextEncoding::Utf8;
        // An empty text saves as the appended CR LF alone.
        QTest::newRow("empty") << QString() << TextEncoding::Cp1250 << QByteArray("\r\n") << TextEncoding::Cp1250;
        // A character beyond code page 1250 far into the text, or a surrogate
        // pair across a piece's edge, still turns the whole file to UTF-8.
        QTest::newRow("beyond code page 1250 after the first piece")
            << QString(70000, u'a') + u"中"_s << TextEncoding::Cp1250
            << QByteArray(70000, 'a') + "\xe4\xb8\xad\r\n" << TextEncoding::Utf8;
        // The pair's two UTF-16 units sit at indexes 65535 and 65536.
        QTest::newRow("surrogate pair across a piece's edge")
            << QString(65535, u'a') + u"😀"_s << TextEncoding::Cp1250
            << QByteArray(65535, 'a') + "\xf0\x9f\x98\x80\r\n" << TextEncoding::Utf8;
    }

    void encoding()
    {
        QFETCH(QString, text);
        QFETCH(TextEncoding, asked);
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, used);
        // An impossible starting value means the compare fails if saved never sets the encoding.
        TextEncoding really = TextEncoding(-1);
        QCOMPARE(saved(*typed(text), asked, &really), bytes);
        QCOMPARE(really, used);
    }

    // Names are relative to a fresh temporary folder; writing chooses a save instead of a read.
    void failuresNameTheFileAndReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("read missing file") << u"brak.txt"_s << false << ErrorCode::FileNotFound;
        QTest::newRow("read in missing folder") << u"brak/plik.txt"_s << false << ErrorCode::PathNotFound;
        // "." is the temporary folder itself, read as if it were a file.
        QTest::newRow("read a folder") << u"."_s << false << ErrorCode::PathFileAccessError;
        QTest::newRow("write in missing folder") << u"brak/plik.txt"_s << true << ErrorCode::PathNotFound;
        // "folder" is created by the test body before each row.
        QTest::newRow("write over a folder") << u"folder"_s << true << ErrorCode::PathFileAccessError;
    }

    void failuresNameTheFileAndReason()
    {
        QFETCH(QString, name);
        QFETCH(bool, writing);
        QFETCH(ErrorCode, code);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
        const QString path = dir.filePath(name);
        // Both branches must throw RuntimeError; returning normally fails the row.
        try {
            if (writing) {
                const auto text = typed(u"tekst"_s);
                saveFile(path, [&](ByteSink &file) { writeDocument(text->snapshot(), TextEncoding::Cp1250, file); });
            } else {
                readText(path);
            }
            QFAIL("no error raised");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.code(), code);
            // The detail must contain the path in native separators; on failure the detail is
            // printed.
            QVERIFY2(error.detail().contains(QDir::toNativeSeparators(path)), qPrintable(error.detail()));
        }
        // Files only, so the created "folder" is ignored: a failed read or write leaves no file
        // behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
    }

    void fontSizeByTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("size"); // 0: refused
        QTest::newRow("pl whole") << u"pl_PL"_s << u"12"_s << 12.0f;
        QTest::newRow("pl comma") << u"pl_PL"_s << u"10,5"_s << 10.5f;
        QTest::newRow("pl point") << u"pl_PL"_s << u"10.5"_s << 0.0f;
        QTest::newRow("en point") << u"en_US"_s << u"10.5"_s << 10.5f;
        QTest::newRow("en comma") << u"en_US"_s << u"10,5"_s << 0.0f;
        QTest::newRow("blanks around") << u"pl_PL"_s << u" 9 "_s << 9.0f;
        QTest::newRow("not a number") << u"pl_PL"_s << u"duża"_s << 0.0f;
        QTest::newRow("trailing text") << u"pl_PL"_s << u"12pt"_s << 0.0f;
        QTest::newRow("zero") << u"pl_PL"_s << u"0"_s << 0.0f;
        QTest::newRow("negative") << u"pl_PL"_s << u"-8"_s << 0.0f;
        QTest::newRow("smallest") << u"pl_PL"_s << u"1"_s << 1.0f;
        // 2160 is accepted and 2160,5 refused, so accepted sizes run from 1 to 2160 inclusive.
        QTest::newRow("largest") << u"pl_PL"_s << u"2160"_s << 2160.0f;
        QTest::newRow("too large") << u"pl_PL"_s << u"2160,5"_s << 0.0f;
        // 1e39 is beyond the range of a float.
        QTest::newRow("beyond a single") << u"en_US"_s << u"1e39"_s << 0.0f;
        QTest::newRow("infinite") << u"en_US"_s << u"inf"_s << 0.0f;
        QTest::newRow("nan") << u"en_US"_s << u"nan"_s << 0.0f;
    }

    void fontSizeByTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(float, size);
        // The parse follows the default locale, so "10,5" is read in pl_PL and refused in en_US.
        QLocale::setDefault(QLocale(locale));
        const std::optional<float> read = fontSizeFromText(text);
        // The C locale is restored before any compare, because a failing QCOMPARE returns early
        // and would leave the row's locale set for later rows.
        QLocale::setDefault(QLocale::c());
        // A size of 0 in the table means refused; the message shows what was read instead.
        if (size == 0)
            QVERIFY2(!read, qPrintable(QString::number(read.value_or(0))));
        else
            QCOMPARE(read, std::optional<float>(size));
    }
};

QTEST_MAIN(DocumentTest)
#include "test_document.moc"
