// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's text box: a view of a TextBuffer that lays out and paints
// only what is on the screen, so that a file of hundreds of megabytes, or a
// line of tens of megabytes, costs no more per key or per frame than a short
// one.
//
// What it does is what a plain multi-line text box does: the caret and its
// blinking, selection by mouse and keys, the clipboard and the X11 primary
// selection, text dragged within the box and to and from other programs,
// undo and redo, the context menu with Qt's own texts, Tab,
// input methods with their pre-edit text shown in place, both scroll bars
// and the wheel, one font for the whole text. Lines do not wrap.
//
// Lines are laid out as a plain text box lays out its paragraphs, a long
// one in pieces of which only those on the screen are shaped (LineLayout,
// kept by LayoutCache): what the box shows, where the caret stands and
// where a click lands are those of a QPlainTextEdit of the same font that
// does not wrap, but that only CR, LF and CR LF break lines here.
//
// A UTF-8 file's byte order mark stays the text's first character, shown as
// nothing, never a place for the caret, never read out, written back by a save.
//
// Everything that changes the text goes through here, so that the view, the
// caret, the undo steps and screen readers follow each change. Memory that
// runs out while the text changes leaves the text as it was and says so.
#pragma once

#include "keys.h"
#include "movement.h"
#include "textbuffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTextLayout>

#include <atomic>
#include <functional>

#include <map>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QDrag;
class QMenu;
class QMimeData;
class QTimer;

namespace ulmeno {

class LayoutCache;
class LineLayout;
class ReaderOffsets;
using text::EditKind;
using text::TextBuffer;
using text::TextChange;

class TextBox final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum class Selection { Move, KeepAnchor };

    explicit TextBox(QWidget *parent = nullptr);
    ~TextBox() override;

    const TextBuffer &buffer() const { return *m_buffer; }
    // Takes a new text (a file opened, or an empty one): the caret goes to
    // its start, the undo history goes with the old text, and the old text is
    // let go on a thread of its own. A source whose index is still being
    // built is shown at once; input waits until the index is there.
    void setBuffer(std::unique_ptr<TextBuffer> buffer);
    // The same, giving back the text it held instead of letting it go.
    std::unique_ptr<TextBuffer> exchangeBuffer(std::unique_ptr<TextBuffer> buffer);
    // Lets a text go on a thread of its own: the pieces of an edited text of
    // millions of lines take a while to free.
    static void release(std::unique_ptr<TextBuffer> text);

    // A file is being opened into the box: from now until its text comes
    // (setBuffer), what is typed, clicked or pasted in the box waits for that
    // text, in order, and is applied to it the moment its lines are counted.
    // While the start of the file is shown (showOpeningStart), input is
    // applied to that start at once as well, for as long as it stays within
    // what is shown there.
    void beginOpening();
    // The start of the text being opened, shown while the rest is read; gives
    // back the text held before.
    std::unique_ptr<TextBuffer> showOpeningStart(std::unique_ptr<TextBuffer> start);
    // The opening ended without its text: what waited for it is forgotten.
    void cancelOpening();
    bool isOpening() const { return m_opening != Opening::None; }

    // What the user sees of the text: caret, selection and scrolling.
    struct View
    {
        qint64 cursor = 0;
        qint64 anchor = 0;
        int top = 0;
        int left = 0;
    };
    View view() const;
    void restoreView(const View &view);

    bool isEmpty() const { return m_buffer->isEmpty(); }
    // The whole text, its lines joined by LF whatever their breaks, as a
    // plain text box gives it; for short texts (a save or a printout reads
    // the buffer itself).
    QString toPlainText() const;

    qint64 cursorPosition() const { return m_cursor; }
    qint64 anchorPosition() const { return m_anchor; }
    void setCursorPosition(qint64 position, Selection selection = Selection::Move);
    // Selects from anchor to cursor in one step: the view follows the cursor only.
    void setSelection(qint64 anchor, qint64 cursor);
    bool hasSelection() const { return m_cursor != m_anchor; }
    QString selectedText() const;
    void selectAll();

    // As the user would: the text replaces the selection; undo takes it back.
    void insertText(const QString &text);
    void undo();
    void redo();
    void cut();
    void copy() const;
    void paste();
    bool isUndoAvailable() const { return m_buffer->canUndo(); }
    bool isRedoAvailable() const { return m_buffer->canRedo(); }

    // The box's own menu, with Qt's standard texts in the user's language.
    QMenu *createStandardContextMenu();

    // Where the caret is drawn, in viewport coordinates.
    QRect cursorRect() const;
    // Which position a point of the viewport falls on.
    qint64 positionAt(QPoint point) const;
    // Where a position's character begins on the viewport (its line's top).
    QPoint pointOf(qint64 position) const;
    // Scrolls, if need be, so that the position is on the screen.
    void showPosition(qint64 position);
    int lineHeight() const { return m_lineHeight; }
    // Whether work on the layout waits for idle time: long lines on the
    // screen not yet read whole, the widest line not yet found.
    bool isLayoutPending() const { return m_idle.isActive(); }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    // What an edit, an undo or a redo did to the text, told first of all,
    // with the caret already where the change put it.
    void edited(const ulmeno::text::TextChange &change);
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:

    // Replaces [from, from + length) with text as one edit; the caret goes
    // after it. False (and a message) when memory ran out; nothing changed then.
    bool edit(qint64 from, qint64 length, QStringView text, EditKind kind);
    void insertText(const QString &text, EditKind kind);
    // Typed text replaces the selection; typing goes into one undo step.
    void typeText(const QString &text);
    // The text with every line break in the text's own style.
    QString inStyle(const QString &text) const;
    // A text to put in, its breaks the text's own; nullopt when the user
    // cancelled or memory is short (and the user was told).
    std::optional<QString> readyToInsert(const QString &text);
    void outOfMemory();
    // Memory ran out while handling an event: caches go, the user is told.
    void memoryRanOut();
    // After any change of the text: layouts, scroll range, the caret shown,
    // screen readers told.
    void changed(const TextChange &change, const QString &removedForReaders);
    void afterChange(const TextChange &change, const QString &removedForReaders);
    void forgetLayout(const TextChange &change);
    void moveCaret(qint64 position, Selection selection, bool keepColumn = false);
    // Keys (textboxkeys.cpp) -------------------------------------------
    // Whether the box has the key before the window's shortcuts.
    static bool takesKey(const QKeyEvent *event);
    bool handleKey(QKeyEvent *event);
    void run(keys::Action action);
    void moveHorizontally(movement::Side side, movement::Unit unit, Selection selection);
    // Up and Down stay put at the first and the last line unless they select.
    void moveVertically(qint64 lines, Selection selection);
    void movePage(qint64 direction, Selection selection);
    void eraseBackward(movement::Unit unit);
    void eraseForward(movement::Unit unit);
    void eraseToLineEnd();
    void eraseSelection();
    void newLine();
    // The direction of a line as a text box takes it: that of its first
    // letter of a known direction, left to right when it has none.
    Qt::LayoutDirection lineDirection(qint64 line) const;
    // One step in the text from position, to the next or the previous line
    // at a line's ends.
    qint64 stepFrom(qint64 position, movement::Order order, movement::Unit unit) const;
    qint64 nextCharacter(qint64 position) const;
    qint64 wordStart(qint64 position) const;
    qint64 wordEnd(qint64 position) const;
    // The word a double click at the position selects, as a plain text
    // box selects it: [first, second).
    std::pair<qint64, qint64> wordAround(qint64 position) const;
    void selectWordAt(qint64 position);
    // The line with its break, as a triple click selects it.
    void selectLineAt(qint64 position);
    void dragTo(QPoint point);
    void scrollWhileDragging();
    // The input method is asked to commit its pre-edit text; what it keeps
    // is dropped, as a plain text box drops it.
    void commitPreedit();
    void setPreedit(const QString &text, const QList<QTextLayout::FormatRange> &formats, int cursor);
    // Dragging the selection out, to another place or another program.
    void startDrag();
    bool acceptsDrop(const QDropEvent &event) const;
    void setDropCaret(qint64 position);
    void paintDropCaret(QPainter &painter, qint64 first, int rows);
    // Where the text proper starts: past a byte order mark, which stays
    // first and is no place for the caret.
    qint64 textStart() const;

    void updateMetrics();
    void updateScrollBars();
    int visibleLines() const;
    int firstVisibleLine() const;
    // How far the view is scrolled to the right, in pixels: the scroll bar
    // counts in steps of several pixels when a line is wider than it can count.
    qreal horizontalOffset() const;
    void setHorizontalOffset(qreal x);
    // The viewport x of the text's x = 0.
    qreal textLeft() const;
    LineLayout &layoutOf(qint64 line) const;
    // The x of a position in its line.
    qreal xOf(qint64 position) const;
    qreal caretX() const;
    void ensureCaretVisible();
    void showIndexed();
    // Input that came while a text was opened or counted, applied in order.
    void applyWaitingInput();
    void replay(QEvent *event);
    bool guardedEvent(const std::function<bool()> &handle);
    // Takes input during an opening; true when it only waits.
    bool holdsInput(QEvent *event);
    // Input during an opening applied at once to the start shown.
    bool appliedToStart(const std::function<bool()> &apply);

    void startIdleWork();
    void idleWork();
    bool refineVisibleLines(const QDeadlineTimer &deadline);

    // The X11 primary selection and the clipboard, given the selected text
    // only when another program asks for it.
    QMimeData *selectionData() const;
    void offerPrimarySelection();
    void pastePrimarySelection(QPoint at);

    void restartBlinking();
    void tellReaders(const TextChange &change, const QString &removed);
    void tellReadersCaret();

    std::unique_ptr<TextBuffer> m_buffer;
    // Lines counted when last asked; -1 while the index is built.
    qint64 m_lineCount = -1;
    qint64 m_cursor = 0;
    qint64 m_anchor = 0;
    // Where vertical moves aim, in pixels from the line's start; -1: the caret's.
    qreal m_preferredX = -1;

    // Pre-edit text of an input method, shown at the caret.
    QString m_preedit;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    int m_preeditCursor = 0;

    std::unique_ptr<LayoutCache> m_layout;
    int m_lineHeight = 1;
    qreal m_margin = 4;
    // The horizontal scroll bar's value counts this many pixels.
    qreal m_horizontalStep = 1;
    // A character shown at the viewport's x while the widths of its line
    // become exact; forgotten once the view is moved otherwise.
    struct ViewAnchor
    {
        qint64 line = -1;
        qint64 offset = 0;
        qreal x = 0;
        // What the view stands off whole pixels to keep it there.
        qreal shift = 0;
    };
    ViewAnchor m_viewAnchor;
    bool m_followingAnchor = false;

    QBasicTimer m_blink;
    bool m_caretShown = false;
    bool m_memoryMessageDue = false;
    QBasicTimer m_indexWait;
    QBasicTimer m_idle;
    QBasicTimer m_dragScroll;
    QPoint m_dragPoint;
    bool m_dragging = false;
    // What a drag selects by: characters, words after a double click,
    // lines after a triple one.
    enum class DragUnit { Character, Word, Line };
    DragUnit m_dragUnit = DragUnit::Character;
    qint64 m_wordAnchorStart = 0;
    qint64 m_wordAnchorEnd = 0;
    // A third click this soon after a double one, this near it, selects a line.
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickPoint;
    // Pressed in the selection: a move starts dragging it, a release puts the caret.
    bool m_mightStartDrag = false;
    QPoint m_dragStart;
    // While the selection is dragged from here, and whether it was dropped here.
    bool m_ownDrag = false;
    bool m_droppedHere = false;
    // Where a drop would go, shown as a caret; -1 when nothing is dragged over.
    qint64 m_dropCaret = -1;
    // Something dragged near an edge scrolls the view, the nearer the faster.
    QTimer *m_dropScroll = nullptr;
    QPoint m_dropPoint;
    void scrollWhileDropping();
    // Set to stop the counting of lines of a text let go.
    std::shared_ptr<std::atomic<bool>> m_indexCancel;
    // Input that came while the source's index was still being built, or
    // while a file was being opened.
    QList<std::shared_ptr<QEvent>> m_waitingInput;
    enum class Opening {
        None,
        // Nothing of the file shown yet: input only waits.
        Waiting,
        // Its start shown: input applied to it at once, and kept for the whole text.
        Shown,
        // Input went past what the start holds: from now on it only waits.
        Held,
    };
    Opening m_opening = Opening::None;
    bool m_replaying = false;

    // Screen readers count offsets their own way (textboxaccessible.h).
    friend class TextBoxAccessible;
    std::unique_ptr<ReaderOffsets> m_readers;
    qint64 readerOffset(qint64 position) const;
};

namespace testing {
// Called on the thread where a text the box let go is freed, once it is.
void setTextReleaseObserver(std::function<void()> observer);
// Runs a drag the box starts in place of the platform, which cannot drag on
// a screen of no windowing system: returns the action the drop took.
void setDragRunner(std::function<Qt::DropAction(QDrag &drag)> runner);
} // namespace testing

} // namespace ulmeno
