// SPDX-License-Identifier: GPL-3.0-or-later
// The widest line of a file as read, found among the longest lines the
// index noted instead of by reading every line: the horizontal range is a
// plain text box's all the same, and the longest lines noted are those a
// plain count over the bytes finds.
#include "document.h"
#include "textbox.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

QByteArray manyLines(int count, const QByteArray &end)
{
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text += "Zażółć gęślą jaźń, wiersz " + QByteArray::number(line) + end;
    return text;
}

// The lines of the bytes as the box breaks them, with their lengths in
// bytes, a tab counted as the index counts it.
QList<qint64> weights(const QByteArray &bytes)
{
    QList<qint64> lines{0};
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        const char c = bytes.at(at);
        if (c == '\n' || (c == '\r' && (at + 1 == bytes.size() || bytes.at(at + 1) != '\n')))
            lines << 0;
        else if (c == '\t')
            lines.last() += 12;
        else if (c != '\r')
            lines.last() += 1;
    }
    return lines;
}

void addTexts()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray lines = manyLines(3000, "\n");
    QTest::newRow("the widest in the middle") << lines.left(60000) + QByteArray(400, 'm') + "\n" + lines;
    QTest::newRow("a line of tabs among longer ones")
        << lines + QByteArray(60, '\t') + "x\n" + QByteArray(200, 'i') + "\n" + lines;
    QTest::newRow("the last line, no break") << lines + QByteArray(300, 'w');
    QTest::newRow("CR LF") << manyLines(2000, "\r\n") + QByteArray(500, 'k') + "\r\n" + manyLines(100, "\r\n");
    QTest::newRow("lone CRs") << manyLines(2000, "\r") + QByteArray(500, 'k') + "\r" + manyLines(100, "\r");
    // Laid out whole (a longer one is measured as it is shown).
    QTest::newRow("a line across blocks") << lines + QByteArray(16000, 'a') + "\n" + lines;
    QTest::newRow("empty") << QByteArray();
}

} // namespace

class WidestTest : public QObject
{
    Q_OBJECT

private slots:
    void theRangeIsAPlainTextBoxs_data() { addTexts(); }
    void theRangeIsAPlainTextBoxs()
    {
        QFETCH(QByteArray, bytes);
        QPlainTextEdit reference;
        reference.setLineWrapMode(QPlainTextEdit::NoWrap);
        TextBox box;
        for (QAbstractScrollArea *widget : {static_cast<QAbstractScrollArea *>(&reference), static_cast<QAbstractScrollArea *>(&box)}) {
            widget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget->resize(600, 200);
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget));
        }
        // The same lines: a plain text box breaks at CR LF and LF only.
        reference.setPlainText(QString::fromUtf8(bytes).replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n'));
        // It lays out lines as they are shown: all of them, for its widest.
        QAbstractTextDocumentLayout *layout = reference.document()->documentLayout();
        for (QTextBlock block = reference.document()->begin(); block.isValid(); block = block.next())
            layout->blockBoundingRect(block);
        box.setBuffer(textOf(bytes));
        QTRY_VERIFY(!box.isLayoutPending());
        QTRY_COMPARE(box.horizontalScrollBar()->maximum(), reference.horizontalScrollBar()->maximum());
    }

    void theLongestLinesAreNoted_data() { addTexts(); }
    void theLongestLinesAreNoted()
    {
        QFETCH(QByteArray, bytes);
        auto source = std::make_shared<text::TextSource>(bytes, text::TextEncoding::Utf8);
        source->buildIndex();
        const QList<qint64> expected = weights(bytes);
        const std::vector<text::TextSource::LongLine> longest = source->longestLines(8);
        QVERIFY(!longest.empty());
        QCOMPARE(longest.front().bytes, *std::max_element(expected.begin(), expected.end()));
        for (const text::TextSource::LongLine &line : longest) {
            QVERIFY(line.line >= 0 && line.line < expected.size());
            QCOMPARE(line.bytes, expected.at(line.line));
        }
        QVERIFY(std::is_sorted(longest.begin(), longest.end(),
                               [](const auto &a, const auto &b) { return a.bytes > b.bytes; }));
    }
};

QTEST_MAIN(WidestTest)
#include "test_widest.moc"
