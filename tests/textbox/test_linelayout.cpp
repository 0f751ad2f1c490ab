// SPDX-License-Identifier: GPL-3.0-or-later
// A long line laid out in pieces shows what the same line laid out whole
// shows: random lines of every script and direction, with tabs, digits and
// brackets, and random edits of them, compared place by place and pixel by
// pixel with a fresh layout of the whole line.
#include "document.h"
#include "linelayout.h"
#include "safecuts.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

struct Vocabulary
{
    QStringList words;
    // Between words.
    QStringList gaps;
};

Vocabulary vocabulary(const QString &kind)
{
    const QStringList latin{u"Zażółć"_s, u"gęślą"_s, u"jaźń"_s, u"AVATAR"_s, u"To"_s, u"Wa"_s, u"office"_s,
                            u"fly"_s, u"(nawias)"_s, u"[x]"_s, u"2024"_s, u"3.5%"_s, u"e\u0301"_s};
    const QStringList hebrew{u"שלום"_s, u"עולם"_s, u"אחד"_s, u"(שתיים)"_s, u"123"_s, u"ספר"_s};
    const QStringList arabic{u"مرحبا"_s, u"بالعالم"_s, u"عدد"_s, u"٤٥٦"_s, u"789"_s, u"(كتاب)"_s, u"لا"_s};
    const QStringList symbols{u"\U0001F1F5\U0001F1F1"_s, u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s,
                              u"\U0001F44D\U0001F3FD"_s, u"Ωμέγα"_s, u"Привет"_s};
    if (kind == u"latin")
        return {latin, {u" "_s, u" "_s, u" "_s, u", "_s, u"\t"_s}};
    if (kind == u"hebrew")
        return {hebrew, {u" "_s, u" "_s, u" "_s, u". "_s, u"\t"_s}};
    if (kind == u"arabic")
        return {arabic, {u" "_s, u" "_s, u"، "_s, u"\t"_s}};
    if (kind == u"tabs")
        return {{u""_s, u"a"_s, u"\t"_s}, {u"\t"_s, u"\t\t"_s}};
    // Every script and direction, and brackets around either (closed
    // within a thousand characters, as in text people write: a bracket
    // pair wider than that around a cut is not followed, see linelayout.h).
    return {latin + hebrew + arabic + symbols, {u" "_s, u" "_s, u"\t"_s, u" - "_s, u" ("_s}};
}

QString randomLine(const Vocabulary &words, qsizetype length, QRandomGenerator &random)
{
    QString line;
    qsizetype sinceTab = 0;
    bool bracketOpen = false;
    while (line.size() < length) {
        line += words.words.at(random.bounded(qsizetype(words.words.size())));
        QString gap = words.gaps.at(random.bounded(qsizetype(words.gaps.size())));
        if (gap == u" (") {
            gap = bracketOpen ? u") "_s : gap;
            bracketOpen = !bracketOpen;
        }
        // Qt cuts a run of one script and direction into items of 4,096
        // characters, wherever that falls; a tab now and then keeps runs
        // shorter, so that what is compared is the pieces, not that.
        if (line.size() - sinceTab > 1500)
            gap = u"\t"_s;
        if (gap.contains(u'\t'))
            sinceTab = line.size();
        line += gap;
    }
    if (bracketOpen)
        line += u')';
    return line;
}

// Whether every bracket of the text closes one opened in it.
bool pairsBrackets(const QString &text)
{
    QString open;
    for (const QChar c : text) {
        if (c == u'(' || c == u'[') {
            open += c;
        } else if (c == u')' || c == u']') {
            if (open.isEmpty() || open.back() != (c == u')' ? u'(' : u'['))
                return false;
            open.chop(1);
        }
    }
    return open.isEmpty();
}

Qt::LayoutDirection directionOf(const QString &line)
{
    return line.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

// The line as a text buffer holds it, and both layouts of it.
struct Laid
{
    explicit Laid(const QString &line)
        : buffer(textOf(line.toUtf8()))
        , measure(QApplication::font(), 80)
        , whole(LineLayout::make(line.size(), directionOf(line)))
        , pieces(LineLayout::make(line.size(), directionOf(line), LineLayout::Kind::InPieces))
    {
    }

    LineLayout::Source source() const { return {*buffer, 0}; }

    QImage paint(LineLayout &layout, qreal left, qint64 selectionStart, qint64 selectionEnd)
    {
        QImage image(600, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QTextCharFormat selected;
        selected.setBackground(Qt::blue);
        selected.setForeground(Qt::white);
        layout.paint({.painter = painter,
                      .origin = QPointF(-left, 0),
                      .left = left,
                      .right = left + 600,
                      .selectionStart = selectionStart,
                      .selectionEnd = selectionEnd,
                      .selectionFormat = selected},
                     source(), measure);
        layout.drawCursor(painter, QPointF(-left, 0), selectionEnd > layout.length() ? layout.length() : selectionEnd,
                          source(), measure);
        return image;
    }

    std::unique_ptr<text::TextBuffer> buffer;
    TextMeasure measure;
    std::unique_ptr<LineLayout> whole;
    std::unique_ptr<LineLayout> pieces;
};

// Compares both layouts of the line: width, the place of every sampled
// offset, what sampled places hit, and what they paint at both ends and in
// the middle, with and without a selection.
void compareLayouts(Laid &laid, QRandomGenerator &random)
{
    const LineLayout::Source source = laid.source();
    const qint64 length = laid.whole->length();
    QVERIFY(laid.pieces->refine(QDeadlineTimer(QDeadlineTimer::Forever), source, laid.measure));
    // Until every piece is shaped, the widths of those not shaped are
    // estimates; what is compared is the pieces once shaped.
    for (qint64 offset = 0; offset <= length; offset += 64)
        laid.pieces->xOf(offset, source, laid.measure);
    const qreal width = laid.whole->width(source, laid.measure);
    const QString text = laid.buffer->text(0, length);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (qint64 offset = 0; offset <= length; offset += 1 + random.bounded(40)) {
        characters.setPosition(int(offset));
        if (!characters.isAtBoundary())
            continue;
        const qreal expected = laid.whole->xOf(offset, source, laid.measure);
        const qreal x = laid.pieces->xOf(offset, source, laid.measure);
        if (std::abs(x - expected) > 1.0 / 128)
            QFAIL(qPrintable(u"offset %1 of %2: x %3, whole line %4"_s.arg(offset).arg(length).arg(x).arg(expected)));
    }
    QCOMPARE(laid.pieces->width(source, laid.measure), width);
    for (int i = 0; i < 200; ++i) {
        const qreal x = random.bounded(width + 20) - 10;
        const qint64 expected = laid.whole->offsetAt(x, source, laid.measure);
        const qint64 hit = laid.pieces->offsetAt(x, source, laid.measure);
        if (hit != expected)
            QFAIL(qPrintable(u"x %1 of %2: offset %3, whole line %4"_s.arg(x).arg(width).arg(hit).arg(expected)));
    }
    const qint64 from = random.bounded(length + 1);
    const qint64 to = std::min(length + 1, from + random.bounded(2000));
    for (const qreal left : {qreal(0), std::floor(width / 2), std::max<qreal>(0, std::floor(width - 590))}) {
        for (const auto &[start, end] : {std::pair<qint64, qint64>{0, 0}, {from, to}}) {
            const QImage expected = laid.paint(*laid.whole, left, start, end);
            const QImage shown = laid.paint(*laid.pieces, left, start, end);
            if (shown != expected) {
                expected.save(u"linelayout-whole.png"_s);
                shown.save(u"linelayout-pieces.png"_s);
                QFAIL(qPrintable(u"painted from x %1, selected %2 to %3 of %4: pixels differ"_s.arg(left).arg(start).arg(end).arg(length)));
            }
        }
    }
}

} // namespace

class LineLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void piecesShowTheWholeLine_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("seed");
        for (const QString &kind : {u"latin"_s, u"hebrew"_s, u"arabic"_s, u"tabs"_s, u"mixed"_s})
            for (quint32 seed : {1u, 2u, 3u})
                QTest::addRow("%s %u", qPrintable(kind), seed) << kind << seed;
    }
    void piecesShowTheWholeLine()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        Laid laid(randomLine(vocabulary(kind), 2000 + random.bounded(7000), random));
        compareLayouts(laid, random);
    }

    // Edits in the middle of a laid-out line: the pieces near them are cut
    // afresh and the rest move; what shows is still the whole line's.
    void piecesFollowEdits_data() { piecesShowTheWholeLine_data(); }
    void piecesFollowEdits()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const Vocabulary words = vocabulary(kind);
        Laid laid(randomLine(words, 3000 + random.bounded(5000), random));
        const LineLayout::Source source = laid.source();
        for (int edit = 0; edit < 6; ++edit) {
            const qint64 length = laid.buffer->length();
            // Some of the line is read and shaped before each edit, as the
            // screen and the caret would have it.
            laid.pieces->xOf(random.bounded(length + 1), source, laid.measure);
            // What is removed leaves the brackets paired, as the line's were.
            qint64 at = 0;
            qint64 removed = 0;
            do {
                at = random.bounded(length + 1);
                removed = std::min<qint64>(length - at, random.bounded(300));
            } while (!pairsBrackets(laid.buffer->text(at, removed)));
            const QString added = random.bounded(3) == 0 ? QString() : randomLine(words, random.bounded(400), random);
            const text::TextChange change = laid.buffer->replace(at, removed, added);
            QCOMPARE(laid.buffer->lineCount(), 1);
            laid.pieces->edited(change.position, change.removed, change.added, source, laid.measure);
            const QString line = laid.buffer->text(0, laid.buffer->length());
            if (directionOf(line) != laid.pieces->direction())
                laid.pieces = LineLayout::make(line.size(), directionOf(line), LineLayout::Kind::InPieces);
            laid.whole = LineLayout::make(line.size(), directionOf(line));
            compareLayouts(laid, random);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_MAIN(LineLayoutTest)
#include "test_linelayout.moc"
