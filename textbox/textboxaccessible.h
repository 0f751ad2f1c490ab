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
// The CR LFs are counted once, in blocks of a few hundred lines, as far as
// readers have asked; an edit counts again only the blocks it touched, and
// moves the lines of those after it. No question then reads more than a few
// hundred lines, however long they are, besides what an edit put in.
class ReaderOffsets
{
public:
    void reset()
    {
        m_blocks.clear();
        m_covered = 0;
    }
    // Lines [first, last] are what an edit left, lines it added to the text.
    void changed(const text::TextBuffer &buffer, qint64 first, qint64 last, qint64 added);

    qint64 toReader(const text::TextBuffer &buffer, qint64 position, qint64 start);
    qint64 toPosition(const text::TextBuffer &buffer, qint64 offset, qint64 start);
    qint64 length(const text::TextBuffer &buffer, qint64 start);

private:
    static constexpr qint64 Every = 256;
    struct Block
    {
        qint64 lines = 0;
        // Of those lines, the ones that end in a CR LF.
        qint64 crLfs = 0;
    };
    // The CR LFs that end the lines before the line.
    qint64 crLfsBefore(const text::TextBuffer &buffer, qint64 line);
    // Blocks of at most Every lines for lines [from, to), counted.
    void count(const text::TextBuffer &buffer, qint64 from, qint64 to, std::vector<Block> &into) const;
    std::vector<Block> m_blocks;
    // The lines the blocks hold, from the first.
    qint64 m_covered = 0;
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
