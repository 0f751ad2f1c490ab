// SPDX-License-Identifier: GPL-3.0-or-later
// The text box as screen readers and other assistive technology meet it:
// an editable multi-line text whose characters, caret and selection they can
// read and change (over AT-SPI on Linux). Every question is answered from
// the part of the text it asks about, so reading a line of a 200 MB text
// never copies the whole text; offsets beyond what an int counts are out of
// their reach.
#pragma once

#include <QAccessibleWidget>

namespace ulmeno {

class TextBox;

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
    // The characters of [from, to), also where that cuts a CR LF or a
    // surrogate pair in two.
    QString exactly(qint64 from, qint64 to) const;
    // The stretch of the given kind around offset: [*start, *end).
    void boundsAt(qint64 offset, QAccessible::TextBoundaryType boundaryType, qint64 *start, qint64 *end) const;
};

} // namespace ulmeno
