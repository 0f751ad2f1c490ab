// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 1250 and the encoding detector: every byte read and written as
// ICU does, and the detector's decision, whatever pieces the bytes come in,
// that of Qt's UTF-8 decoder (valid with something beyond ASCII: UTF-8);
// the index pass, which decides on its way, decides the same.
#include "encoding.h"
#include "textbuffer.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno::text;

Q_DECLARE_METATYPE(ulmeno::text::TextEncoding)

namespace {

TextEncoding detected(const QByteArray &bytes, const QList<qsizetype> &cuts)
{
    EncodingDetector detector;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        detector.feed(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    detector.feed(QByteArrayView(bytes).sliced(from));
    return detector.result();
}

// How the editor's document reading decides, through Qt's own decoder.
TextEncoding decodersChoice(const QByteArray &bytes)
{
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    return !ascii && !utf8.hasError() ? TextEncoding::Utf8 : TextEncoding::Cp1250;
}

// What the index pass decides, and whether the text it makes is the one a
// source told the encoding makes.
TextEncoding indexed(const QByteArray &bytes)
{
    auto found = std::make_shared<TextSource>(bytes, TextSource::Detect::Encoding);
    found->buildIndex();
    auto told = std::make_shared<TextSource>(bytes, found->encoding());
    told->buildIndex();
    const TextBuffer a(found);
    const TextBuffer b(told);
    if (a.length() != b.length() || a.lineCount() != b.lineCount() || found->checksum() != told->checksum()
        || a.text(0, a.length()) != b.text(0, b.length()))
        return TextEncoding(-1);
    return found->encoding();
}

} // namespace

class TextEncodingTest : public QObject
{
    Q_OBJECT

private slots:
    // All 256 bytes read as ICU reads them, and written back to themselves.
    void codePage1250EveryByte()
    {
        const Cp1250 &table = Cp1250::table();
        QStringDecoder decoder("windows-1250", QStringDecoder::Flag::Stateless);
        QStringEncoder encoder("windows-1250", QStringEncoder::Flag::Stateless);
        for (int byte = 0; byte < 256; ++byte) {
            const char c = char(byte);
            const QString icu = decoder.decode(QByteArrayView(&c, 1));
            QCOMPARE(QString(QChar(table.decode(uchar(byte)))), icu);
            QCOMPARE(table.encode(table.decode(uchar(byte))), byte);
            QCOMPARE(encoder.encode(icu), QByteArray(1, c));
        }
        QCOMPARE(table.encode(u'中'), -1);
        QCOMPARE(table.encode(u'\xFFFD'), -1);
        QVERIFY(table.holds(u"Zażółć gęślą jaźń \u20AC"));
        QVERIFY(!table.holds(u"a\xD83D\xDE00"));
    }

    void detector_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::newRow("empty") << QByteArray() << TextEncoding::Cp1250;
        QTest::newRow("ASCII") << QByteArray("plain text\r\n").repeated(3) << TextEncoding::Cp1250;
        QTest::newRow("Polish in UTF-8") << QByteArray("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85")
                                         << TextEncoding::Utf8;
        QTest::newRow("Polish in code page 1250") << QByteArray("Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9") << TextEncoding::Cp1250;
        QTest::newRow("byte order mark only") << QByteArray("\xef\xbb\xbf") << TextEncoding::Utf8;
        QTest::newRow("three and four bytes") << QByteArray("a\xe4\xb8\xad\xf0\x9f\x98\x80z") << TextEncoding::Utf8;
        QTest::newRow("noncharacters are characters") << QByteArray("\xef\xbf\xbe\xef\xbf\xbf") << TextEncoding::Utf8;
        QTest::newRow("last character cut short") << QByteArray("abc\xe4\xb8") << TextEncoding::Cp1250;
        QTest::newRow("lone continuation byte") << QByteArray("\xc4\x85\x85") << TextEncoding::Cp1250;
        QTest::newRow("overlong NUL") << QByteArray("\xc4\x85\xc0\x80") << TextEncoding::Cp1250;
        QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << TextEncoding::Cp1250;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << TextEncoding::Cp1250;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << TextEncoding::Cp1250;
        QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80") << TextEncoding::Cp1250;
        QTest::newRow("valid after many ASCII words") << QByteArray(1000, 'x') + "\xc4\x85" << TextEncoding::Utf8;
        QTest::newRow("invalid after many ASCII words") << QByteArray(1000, 'x') + "\xc4" << TextEncoding::Cp1250;
    }

    // The same decision whatever the pieces: each cut in two, and byte by byte.
    void detector()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QCOMPARE(decodersChoice(bytes), encoding);
        QCOMPARE(detected(bytes, {}), encoding);
        for (qsizetype cut = 0; cut <= bytes.size(); ++cut)
            QCOMPARE(detected(bytes, {cut}), encoding);
        QList<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < bytes.size(); ++cut)
            everyByte.append(cut);
        QCOMPARE(detected(bytes, everyByte), encoding);
    }

    // The index pass, the bytes anywhere in a file: at its start, after
    // ASCII that the pass reads 64 bytes at a time, across a block's end.
    void indexPass_data() { detector_data(); }
    void indexPass()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        for (const qsizetype before : {0, 1, 63, 64, 100, 4093, 4095, 4096, 9000}) {
            for (const QByteArray &after : {QByteArray(), QByteArray("\n"), QByteArray(200, 'y')}) {
                const QByteArray file = QByteArray(before, 'x') + bytes + after;
                QCOMPARE(indexed(file), decodersChoice(file));
                QCOMPARE(indexed(file), encoding);
            }
        }
    }

    // Longer random files, mostly UTF-8 and lines: the decoder's choice.
    void indexPassAgainstDecoder()
    {
        QRandomGenerator random(7);
        const QList<QByteArray> parts = {QByteArray(70, 'a'), "\xc4\x85", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\n",
                                         "\r\n", "\x80", "\xc3", "\xed\xa0\x80", "\xff", "\xc1\xbf", "\xe0\xa0\x80"};
        for (int round = 0; round < 400; ++round) {
            QByteArray bytes;
            const int count = random.bounded(1, 400);
            for (int i = 0; i < count; ++i)
                bytes += parts[random.bounded(round % 2 ? 6 : int(parts.size()))];
            if (round % 5 == 0)
                bytes += parts[random.bounded(int(parts.size()))];
            QCOMPARE(indexed(bytes), decodersChoice(bytes));
        }
    }

    // Random bytes, mostly near UTF-8, in random pieces: the decoder's choice.
    void detectorAgainstDecoder()
    {
        QRandomGenerator random(5);
        const QList<QByteArray> parts = {"a", "\xc4\x85", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\x80", "\xc3", "\xe4\xb8",
                                         "\xf0\x9f\x98", "\xed\xa0\x80", "\xef\xbb\xbf", "\xf4\x8f\xbf\xbf", "\xff",
                                         "\xc1\xbf", "\xe0\xa0\x80", "0123456789"};
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes;
            const int count = random.bounded(1, 8);
            // Mostly valid pieces, so that UTF-8 comes out often.
            for (int i = 0; i < count; ++i)
                bytes += parts[random.bounded(round % 2 ? 4 : int(parts.size()))];
            if (round % 3 == 0)
                bytes += parts[random.bounded(int(parts.size()))];
            QList<qsizetype> cuts;
            for (qsizetype at = random.bounded(3); at < bytes.size(); at += random.bounded(1, 4))
                cuts.append(at);
            QCOMPARE(detected(bytes, cuts), decodersChoice(bytes));
        }
    }
};

QTEST_GUILESS_MAIN(TextEncodingTest)
#include "test_textencoding.moc"
