// The document file routines without a window: reading, writing, the trip
// through the box and back, and reading a typed font size.
#include "boxtext.h"
#include "document.h"
#include "encodedtext.h"
#include "errors.h"
#include "filetree.h"
#include "fontsize.h"
#include "savefile.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno;

Q_DECLARE_METATYPE(ulmeno::TextEncoding)
Q_DECLARE_METATYPE(ulmeno::LineBreak)
Q_DECLARE_METATYPE(ulmeno::ErrorCode)

namespace {

QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

} // namespace

class DocumentTest : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::newRow("empty") << QByteArray() << TextEncoding::Cp1250 << LineBreak::CrLf << QString();
        QTest::newRow("NUL and undefined bytes")
            << QByteArray("a\0b\x81\x83\x88\x90\x98\r\nc\xc5", 13) << TextEncoding::Cp1250 << LineBreak::CrLf
            << u"a\0b\u0081\u0083\u0088\u0090\u0098"_s;
        QTest::newRow("every byte") << allBytes() << TextEncoding::Cp1250 << LineBreak::Lf
                                    << QString::fromLatin1(allBytes().left(10));
        QTest::newRow("lone CR and mixed breaks") << QByteArray("a\rb\nc\r\nd\r\r\n") << TextEncoding::Cp1250
                                                  << LineBreak::Cr << u"a"_s;
        QTest::newRow("UTF-8 separators") << QByteArray("a\xe2\x80\xa9" "b\xe2\x80\xa8" "c\xef\xb7\x90" "d\n")
                                          << TextEncoding::Utf8 << LineBreak::Lf << u"a"_s;
    }

    // Read, put into the box, take out and save, twice: every byte comes
    // back, with one more CR LF each time.
    void fileRoundTripsThroughTheBox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(LineBreak, lineBreak);
        QFETCH(QString, firstLine);
        QTemporaryDir dir;
        const QString original = dir.filePath(u"oryginał.txt"_s);
        QVERIFY(test::writeFile(original, bytes));

        QByteArray expected = bytes;
        QString from = original;
        for (int generation = 1; generation <= 2; ++generation) {
            const Document document = readDocument(from);
            if (generation == 1) {
                QCOMPARE(document.encoding, encoding);
                QCOMPARE(document.lineBreak, lineBreak);
            }
            QPlainTextEdit box;
            setBoxText(&box, document.text, document.lineBreak);
            QCOMPARE(box.document()->firstBlock().text(), firstLine);
            const QString copy = dir.filePath(u"kopia%1.txt"_s.arg(generation));
            TextEncoding written = TextEncoding::Cp1250;
            saveFile(copy, [&](ByteSink &file) {
                written = encodeDocument(boxText(box.document(), document.lineBreak), document.encoding, file);
            });
            QCOMPARE(written, document.encoding);
            expected += "\r\n";
            QCOMPARE(test::fileBytes(copy), expected);

            // Kept encoded, in pieces of a few characters: the file's bytes
            // stand for the text as read, nothing is encoded again.
            EncodedText kept(box.document(), 3);
            kept.adopt(document);
            QCOMPARE(kept.pendingLength(), 0);
            TextEncoding used = TextEncoding(-1);
            QCOMPARE(kept.bytes(document.encoding, document.lineBreak, &used), expected);
            QCOMPARE(used, document.encoding);
            from = copy;
        }
    }

    void typedLinesTakeTheDocumentsStyle()
    {
        QPlainTextEdit box;
        setBoxText(&box, u"a\nb\r\n"_s, LineBreak::Lf);
        QTextCursor cursor(box.document());
        cursor.insertText(u"nowa\u2029"_s); // a line typed before the first
        QCOMPARE(boxText(box.document(), LineBreak::Lf), u"nowa\na\nb\r\n"_s);
        QCOMPARE(boxText(box.document(), LineBreak::CrLf), u"nowa\r\na\r\nb\r\n"_s);
    }

    // Whatever is typed, deleted, undone or redone, the kept bytes are those
    // the whole text encodes to, and a save re-encodes only what changed.
    void keptBytesFollowEveryEdit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("typed");
        QTest::newRow("code page 1250") << QByteArray("Za\xbf\xf3\xb3\xe6\r\ng\xea\x9cl\xb9\r\n\r\nja\x9f\xf1 ko\xb3o\r\nkoniec")
                                        << u"ąę\u2029x"_s;
        QTest::newRow("mixed breaks") << QByteArray("a\rbb\nccc\r\ndd\r\r\neee\nf") << u"\u2029ż\u2029"_s;
        // Characters the box could be tempted to change: a no-break space, a
        // line separator within a line.
        QTest::newRow("no-break space, line separator")
            << QByteArray("a\xc2\xa0" "b\xe2\x80\xa8" "c\nd\xc2\xa0\n") << u"\u00A0\u2028\u2029"_s;
        QTest::newRow("UTF-8") << QByteArray("\xc5\x81\xc3\xb3" "d\xc5\xba \xf0\x9f\x98\x80\nzwyk\xc5\x82y\n\xe4\xb8\xad\n\nkoniec\n")
                               << u"中😀\u2029"_s;
        // The first character beyond code page 1250 turns the file to UTF-8.
        QTest::newRow("becomes UTF-8") << QByteArray("jeden\r\ndwa\r\ntrzy\r\ncztery\r\npi\xea\xe6")
                                       << u"abc\u2029中"_s;
    }

    void keptBytesFollowEveryEdit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, typed);
        // Long enough for many pieces of a few characters each.
        QByteArray file;
        for (int copy = 0; copy < 6; ++copy)
            file += bytes + (copy < 5 ? "\n" : "");
        const Document document = decodeDocument(file);
        QPlainTextEdit box;
        setBoxText(&box, document.text, document.lineBreak);
        EncodedText kept(box.document(), 7);
        kept.adopt(document);
        QCOMPARE(kept.pendingLength(), 0);

        QTextDocument *text = box.document();
        // Typing in one line leaves every piece but the one or two around it
        // as it was; a piece ends at the first line's end from 7 characters on.
        int longestLine = 0;
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
            longestLine = std::max(longestLine, block.length());
        QTextCursor(text->findBlockByNumber(text->blockCount() / 2)).insertText(u"x"_s);
        text->undo();
        QVERIFY(kept.pendingLength() > 0);
        QVERIFY2(kept.pendingLength() <= 2 * (7 + longestLine) + 1,
                 qPrintable(u"%1 of %2"_s.arg(kept.pendingLength()).arg(text->characterCount())));
        QRandomGenerator random(20261213);
        TextEncoding encoding = document.encoding;
        for (int step = 0; step < 400; ++step) {
            QTextCursor cursor(text);
            const int size = text->characterCount() - 1;
            cursor.setPosition(random.bounded(size + 1));
            switch (random.bounded(7)) {
            case 0:
                cursor.insertText(typed.mid(random.bounded(typed.size())));
                break;
            case 1:
                cursor.setPosition(std::min(size, cursor.position() + random.bounded(8)), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                break;
            case 2:
                cursor.insertBlock();
                break;
            case 3:
                text->undo();
                break;
            case 4:
                text->redo();
                break;
            case 5: // pasted over a selection
                cursor.setPosition(std::min(size, cursor.position() + random.bounded(8)), QTextCursor::KeepAnchor);
                cursor.insertFragment(QTextDocumentFragment::fromPlainText(typed + u"\n"_s + typed));
                break;
            case 6: // a whole line cut and pasted again lower down
                cursor.select(QTextCursor::BlockUnderCursor);
                const QTextDocumentFragment line = cursor.selection();
                cursor.removeSelectedText();
                cursor.movePosition(QTextCursor::NextBlock);
                cursor.insertFragment(line);
                break;
            }
            if (step % 10 == 0) {
                TextEncoding expectedUsed;
                const QByteArray expected = encodeDocument(boxText(text, document.lineBreak), encoding, &expectedUsed);
                TextEncoding used;
                QCOMPARE(kept.bytes(encoding, document.lineBreak, &used), expected);
                QCOMPARE(used, expectedUsed);
                QCOMPARE(kept.pendingLength(), 0);
                encoding = used;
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
        QTest::newRow("empty") << QString() << TextEncoding::Cp1250 << QByteArray("\r\n") << TextEncoding::Cp1250;
        // Texts are encoded piece by piece: a character beyond code page 1250
        // far into the text, or a surrogate pair across a piece's edge, still
        // turns the whole file to UTF-8.
        QTest::newRow("beyond code page 1250 after the first piece")
            << QString(70000, u'a') + u"中"_s << TextEncoding::Cp1250
            << QByteArray(70000, 'a') + "\xe4\xb8\xad\r\n" << TextEncoding::Utf8;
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
        TextEncoding really = TextEncoding(-1);
        QCOMPARE(encodeDocument(text, asked, &really), bytes);
        QCOMPARE(really, used);
    }

    void failuresNameTheFileAndReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<ErrorCode>("code");
        QTest::newRow("read missing file") << u"brak.txt"_s << false << ErrorCode::FileNotFound;
        QTest::newRow("read in missing folder") << u"brak/plik.txt"_s << false << ErrorCode::PathNotFound;
        QTest::newRow("read a folder") << u"."_s << false << ErrorCode::PathFileAccessError;
        QTest::newRow("write in missing folder") << u"brak/plik.txt"_s << true << ErrorCode::PathNotFound;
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
        try {
            if (writing)
                saveFile(path, [](ByteSink &file) { encodeDocument(u"tekst", TextEncoding::Cp1250, file); });
            else
                readDocument(path);
            QFAIL("no error raised");
        } catch (const RuntimeError &error) {
            QCOMPARE(error.code(), code);
            QVERIFY2(error.detail().contains(QDir::toNativeSeparators(path)), qPrintable(error.detail()));
        }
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
        QTest::newRow("largest") << u"pl_PL"_s << u"2160"_s << 2160.0f;
        QTest::newRow("too large") << u"pl_PL"_s << u"2160,5"_s << 0.0f;
        QTest::newRow("beyond a single") << u"en_US"_s << u"1e39"_s << 0.0f;
        QTest::newRow("infinite") << u"en_US"_s << u"inf"_s << 0.0f;
        QTest::newRow("nan") << u"en_US"_s << u"nan"_s << 0.0f;
    }

    void fontSizeByTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(float, size);
        QLocale::setDefault(QLocale(locale));
        const std::optional<float> read = fontSizeFromText(text);
        QLocale::setDefault(QLocale::c());
        if (size == 0)
            QVERIFY2(!read, qPrintable(QString::number(read.value_or(0))));
        else
            QCOMPARE(read, std::optional<float>(size));
    }
};

QTEST_MAIN(DocumentTest)
#include "test_document.moc"
