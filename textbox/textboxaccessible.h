// SPDX-License-Identifier: GPL-3.0-or-later
// The text box as screen readers and other assistive technology meet it:
// an editable multi-line text whose characters, caret and selection they can
// read and change (over AT-SPI on Linux). Every question is answered from
// the part of the text it asks about, so reading a line of a 200 MB text
// never copies the whole text; offsets beyond what an int counts are out of
// their reach.
#pragma once

#include <QAccessibleWidget>

#include <vector>

namespace ulmeno {

class TextBox;

namespace text {
class TextBuffer;
}

// Offsets as screen readers count them in Qt's own text boxes: every line
// break one character, whatever it is written as, and no byte order mark.
// What a reader asks is found from the lines counted before a checkpoint
// every so many lines, kept until an edit above them, so that no question
// reads more than a few hundred lines, however long they are.
class ReaderOffsets
{
public:
    void reset() { m_crLfs.assign(1, 0); }
    // The text changed from this line on.
    void changedFrom(qint64 line);

    qint64 toReader(const text::TextBuffer &buffer, qint64 position, qint64 start);
    qint64 toPosition(const text::TextBuffer &buffer, qint64 offset, qint64 start);
    qint64 length(const text::TextBuffer &buffer, qint64 start);

private:
    static constexpr qint64 Every = 256;
    // The CR LFs that end the lines before the line.
    qint64 crLfsBefore(const text::TextBuffer &buffer, qint64 line);
    // m_crLfs[k]: the CR LFs that end lines [0, k * Every).
    std::vector<qint64> m_crLfs{0};
};

class TextBoxAccessible final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface
{
public:
    explicit TextBoxAccessible(TextBox *box);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // Reading.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // Changing.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    TextBox *box() const;
    // The text of the reader's [from, to), every break an LF.
    QString readerText(qint64 from, qint64 to) const;
    qint64 toReader(qint64 position) const;
    qint64 toPosition(qint64 offset) const;
    // The stretch of the given kind around a position: [*start, *end) (positions).
    void boundsAt(qint64 position, QAccessible::TextBoundaryType boundaryType, qint64 *start, qint64 *end) const;
    // The same as readers count it, with its text.
    QString stretch(qint64 start, qint64 end, int *startOffset, int *endOffset) const;
};

} // namespace ulmeno
