// SPDX-License-Identifier: GPL-3.0-or-later
// The text box's mouse, drag and drop, and input methods: what a press, a
// double or triple click, a drag of the selection and a drop do, and the
// pre-edit text of an input method, each as in a plain text box.
#include "layoutcache.h"
#include "linelayout.h"
#include "textbox.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace ulmeno {

namespace {

// How far around a place the box reads to find a word.
constexpr qint64 WordWindow = 256;
// Text between a moved selection and where it goes is moved with it in one
// edit, for one undo step, up to this much; beyond it the move is two edits.
constexpr qint64 MostCarried = qint64(1) << 20;

std::function<Qt::DropAction(QDrag &)> dragRunner;

// Files dragged from a file manager carry their names as text too: those
// the editor's window opens, the box leaves them to it.
bool carriesFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return !urls.isEmpty() && std::ranges::all_of(urls, [](const QUrl &url) { return url.isLocalFile(); });
}

} // namespace

// Words and lines ------------------------------------------------------------

std::pair<qint64, qint64> TextBox::wordAround(qint64 position) const
{
    // The rules are those of the text cursor of Qt's own boxes: its
    // document is given the line around the position, no more.
    const qint64 line = m_buffer->lineAt(position);
    const qint64 start = m_buffer->lineStart(line);
    const qint64 from = std::max(start, position - WordWindow);
    const qint64 to = std::min(start + m_buffer->lineLength(line), position + WordWindow);
    QTextDocument document;
    document.setPlainText(m_buffer->text(from, to - from));
    QTextCursor cursor(&document);
    cursor.setPosition(int(position - from));
    cursor.select(QTextCursor::WordUnderCursor);
    return {from + cursor.selectionStart(), from + cursor.selectionEnd()};
}

void TextBox::selectWordAt(qint64 position)
{
    const auto [start, end] = wordAround(position);
    m_anchor = std::max(start, textStart());
    moveCaret(end, Selection::KeepAnchor);
}

void TextBox::selectLineAt(qint64 position)
{
    const qint64 line = m_buffer->lineAt(position);
    const qint64 start = std::max(m_buffer->lineStart(line), textStart());
    const qint64 end = line + 1 < m_buffer->lineCount() ? m_buffer->lineStart(line + 1)
                                                        : start + m_buffer->lineLength(line);
    m_anchor = start;
    moveCaret(end, Selection::KeepAnchor);
}

// Mouse ---------------------------------------------------------------------

void TextBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        pastePrimarySelection(event->position().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A click ends what an input method composes, wherever it lands.
    commitPreedit();
    const QPoint point = event->position().toPoint();
    event->accept();
    if (m_sinceDoubleClick.isValid() && m_sinceDoubleClick.elapsed() < QApplication::doubleClickInterval()
        && (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_sinceDoubleClick.invalidate();
        selectLineAt(positionAt(point));
        m_wordAnchorStart = std::min(m_cursor, m_anchor);
        m_wordAnchorEnd = std::max(m_cursor, m_anchor);
        m_dragging = true;
        m_dragUnit = DragUnit::Line;
        return;
    }
    m_sinceDoubleClick.invalidate();
    const qint64 position = positionAt(point);
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    if (!extend && hasSelection() && position >= std::min(m_cursor, m_anchor)
        && position <= std::max(m_cursor, m_anchor)) {
        // Pressed on the selection: it may be dragged away.
        m_mightStartDrag = true;
        m_dragStart = point;
        return;
    }
    moveCaret(position, extend ? Selection::KeepAnchor : Selection::Move);
    m_dragging = true;
    m_dragUnit = DragUnit::Character;
}

void TextBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    m_mightStartDrag = false;
    selectWordAt(positionAt(point));
    m_wordAnchorStart = std::min(m_cursor, m_anchor);
    m_wordAnchorEnd = std::max(m_cursor, m_anchor);
    m_dragging = true;
    m_dragUnit = DragUnit::Word;
    m_sinceDoubleClick.start();
    m_doubleClickPoint = point;
    event->accept();
}

void TextBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mightStartDrag && (event->buttons() & Qt::LeftButton)) {
        if ((event->position().toPoint() - m_dragStart).manhattanLength() > QApplication::startDragDistance())
            startDrag();
        event->accept();
        return;
    }
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_dragPoint = event->position().toPoint();
    dragTo(m_dragPoint);
    // Outside the text, the view follows the pointer while it stays there.
    if (viewport()->rect().contains(m_dragPoint))
        m_dragScroll.stop();
    else if (!m_dragScroll.isActive())
        m_dragScroll.start(50, this);
    event->accept();
}

void TextBox::dragTo(QPoint point)
{
    const qint64 position = positionAt(point);
    switch (m_dragUnit) {
    case DragUnit::Character:
        moveCaret(position, Selection::KeepAnchor);
        return;
    case DragUnit::Word:
        // After a double click the selection grows by whole words.
        if (position < m_wordAnchorStart) {
            m_anchor = m_wordAnchorEnd;
            moveCaret(std::max(textStart(), wordAround(position).first), Selection::KeepAnchor);
        } else {
            m_anchor = m_wordAnchorStart;
            moveCaret(std::max(m_wordAnchorEnd, wordAround(position).second), Selection::KeepAnchor);
        }
        return;
    case DragUnit::Line: {
        // After a triple click, by whole lines.
        const qint64 line = m_buffer->lineAt(position);
        if (position < m_wordAnchorStart) {
            m_anchor = m_wordAnchorEnd;
            moveCaret(m_buffer->lineStart(line), Selection::KeepAnchor);
        } else {
            m_anchor = m_wordAnchorStart;
            const qint64 end = line + 1 < m_buffer->lineCount() ? m_buffer->lineStart(line + 1)
                                                                : m_buffer->length();
            moveCaret(std::max(m_wordAnchorEnd, end), Selection::KeepAnchor);
        }
        return;
    }
    }
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_mightStartDrag) {
        // Pressed on the selection and let go without dragging: a click.
        m_mightStartDrag = false;
        moveCaret(positionAt(event->position().toPoint()), Selection::Move);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        m_dragScroll.stop();
        offerPrimarySelection();
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TextBox::scrollWhileDragging()
{
    const QRect area = viewport()->rect();
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    if (m_dragPoint.y() < area.top())
        vertical->setValue(vertical->value() - 1 - (area.top() - m_dragPoint.y()) / m_lineHeight);
    else if (m_dragPoint.y() > area.bottom())
        vertical->setValue(vertical->value() + 1 + (m_dragPoint.y() - area.bottom()) / m_lineHeight);
    if (m_dragPoint.x() < area.left())
        horizontal->setValue(horizontal->value() - std::max(8, area.left() - m_dragPoint.x()));
    else if (m_dragPoint.x() > area.right())
        horizontal->setValue(horizontal->value() + std::max(8, m_dragPoint.x() - area.right()));
    dragTo(m_dragPoint);
}

// Drag and drop --------------------------------------------------------------

void TextBox::startDrag()
{
    m_mightStartDrag = false;
    m_dragging = false;
    const qint64 from = std::min(m_cursor, m_anchor);
    const qint64 to = std::max(m_cursor, m_anchor);
    const quint64 revision = m_buffer->revision();
    auto *drag = new QDrag(this);
    drag->setMimeData(selectionData());
    m_ownDrag = true;
    m_droppedHere = false;
    const Qt::DropAction action = dragRunner ? dragRunner(*drag) : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    m_ownDrag = false;
    drag->deleteLater();
    // Moved to another program: it is gone from here. A drop here moved it itself.
    if (action == Qt::MoveAction && !m_droppedHere && m_buffer->revision() == revision) {
        edit(from, to - from, {}, EditKind::Other);
    }
}

bool TextBox::acceptsDrop(const QDropEvent &event) const
{
    // Text only: addresses alone (which Qt would read as text too) are left
    // to the window, which opens files and takes nothing else.
    const QMimeData *data = event.mimeData();
    return m_buffer->indexed() && data && data->hasFormat(QStringLiteral("text/plain")) && !carriesFiles(data);
}

void TextBox::setDropCaret(qint64 position)
{
    if (position == m_dropCaret)
        return;
    m_dropCaret = position;
    viewport()->update();
}

void TextBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsDrop(*event)) {
        event->ignore();
        return;
    }
    setDropCaret(positionAt(event->position().toPoint()));
    event->acceptProposedAction();
}

void TextBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrop(*event)) {
        event->ignore();
        return;
    }
    m_dropPoint = event->position().toPoint();
    if (!m_dropScroll) {
        m_dropScroll = new QTimer(this);
        connect(m_dropScroll, &QTimer::timeout, this, &TextBox::scrollWhileDropping);
    }
    if (!m_dropScroll->isActive())
        m_dropScroll->start(100);
    setDropCaret(positionAt(m_dropPoint));
    event->acceptProposedAction();
}

void TextBox::scrollWhileDropping()
{
    // As a plain text box does: within 20 pixels of an edge the view moves
    // a line or a step, sooner the nearer the edge.
    QRect inner = viewport()->rect();
    inner.adjust(std::min(inner.width() / 3, 20), std::min(inner.height() / 3, 20),
                 -std::min(inner.width() / 3, 20), -std::min(inner.height() / 3, 20));
    const QPoint at = m_dropPoint;
    const int deltaY = std::max(at.y() - inner.top(), inner.bottom() - at.y()) - inner.height();
    const int deltaX = std::max(at.x() - inner.left(), inner.right() - at.x()) - inner.width();
    int delta = std::max(deltaX, deltaY);
    if (delta < 0)
        return;
    delta = std::max(delta, 7);
    m_dropScroll->start(4900 / (delta * delta));
    if (deltaY > 0)
        verticalScrollBar()->triggerAction(at.y() < inner.center().y() ? QAbstractSlider::SliderSingleStepSub
                                                                       : QAbstractSlider::SliderSingleStepAdd);
    if (deltaX > 0)
        horizontalScrollBar()->triggerAction(at.x() < inner.center().x() ? QAbstractSlider::SliderSingleStepSub
                                                                         : QAbstractSlider::SliderSingleStepAdd);
    setDropCaret(positionAt(at));
}

void TextBox::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropCaret(-1);
    if (m_dropScroll)
        m_dropScroll->stop();
    event->accept();
}

void TextBox::dropEvent(QDropEvent *event)
{
    setDropCaret(-1);
    if (m_dropScroll)
        m_dropScroll->stop();
    if (!acceptsDrop(*event)) {
        event->ignore();
        return;
    }
    const Qt::DropAction action = event->dropAction();
    qint64 position = std::max(positionAt(event->position().toPoint()), textStart());
    if (m_buffer->insidePair(position))
        --position;
    commitPreedit();
    const qint64 from = std::min(m_cursor, m_anchor);
    const qint64 to = std::max(m_cursor, m_anchor);
    if (m_ownDrag && action == Qt::MoveAction && from < to) {
        // The selection moved within the text, its breaks as they are: one
        // edit over it and the text between, for one step to undo.
        m_droppedHere = true;
        event->setDropAction(Qt::MoveAction);
        event->accept();
        const QString moved = m_buffer->text(from, to - from);
        if (position >= from && position <= to) {
            moveCaret(to, Selection::Move);
        } else if (position < from && from - position <= MostCarried) {
            edit(position, to - position, moved + m_buffer->text(position, from - position), EditKind::Other);
            moveCaret(position + moved.size(), Selection::Move);
        } else if (position > to && position - to <= MostCarried) {
            edit(from, position - from, m_buffer->text(to, position - to) + moved, EditKind::Other);
            moveCaret(position, Selection::Move);
        } else if (edit(from, to - from, {}, EditKind::Other)) {
            edit(position > to ? position - moved.size() : position, 0, moved, EditKind::Other);
        }
        return;
    }
    if (m_ownDrag)
        m_droppedHere = true;
    const std::optional<QString> text = readyToInsert(event->mimeData()->text());
    if (!text) {
        event->ignore();
        return;
    }
    event->setDropAction(action == Qt::MoveAction && !m_ownDrag ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    moveCaret(position, Selection::Move);
    edit(m_cursor, 0, *text, EditKind::Other);
    activateWindow();
    setFocus(Qt::MouseFocusReason);
}

void TextBox::paintDropCaret(QPainter &painter, qint64 first, int rows)
{
    if (m_dropCaret < 0 || m_dropCaret > m_buffer->length())
        return;
    const qint64 line = m_buffer->lineAt(m_dropCaret);
    if (line < first || line >= first + rows)
        return;
    const qint64 lineStart = m_buffer->lineStart(line);
    const QPoint at = pointOf(m_dropCaret);
    layoutOf(line).drawCursor(painter, QPointF(textLeft(), at.y()), m_dropCaret - lineStart, {*m_buffer, lineStart},
                              m_layout->measure());
}

// Input methods --------------------------------------------------------------

void TextBox::commitPreedit()
{
    if (m_preedit.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    if (!m_preedit.isEmpty())
        setPreedit({}, {}, 0);
}

void TextBox::setPreedit(const QString &text, const QList<QTextLayout::FormatRange> &formats, int cursor)
{
    m_preedit = text;
    m_preeditFormats = formats;
    m_preeditCursor = cursor;
    const qint64 line = m_buffer->lineAt(m_cursor);
    // The pre-edit text is shown underlined, as input methods expect, unless
    // the method gave formats of its own.
    QList<QTextLayout::FormatRange> shown = m_preeditFormats;
    if (shown.isEmpty() && !m_preedit.isEmpty()) {
        QTextLayout::FormatRange underline;
        underline.start = 0;
        underline.length = int(m_preedit.size());
        underline.format.setFontUnderline(true);
        shown << underline;
    }
    // Pre-edit formats count from the pre-edit's start; in the line's
    // layout they count from the line's.
    const qint64 inLine = m_cursor - m_buffer->lineStart(line);
    for (QTextLayout::FormatRange &range : shown)
        range.start += int(inLine);
    m_layout->setPreedit(m_preedit.isEmpty() ? -1 : line,
                         {.offset = inLine, .text = m_preedit, .formats = shown, .cursor = m_preeditCursor});
    viewport()->update();
}

void TextBox::inputMethodEvent(QInputMethodEvent *event)
{
    if (!m_buffer->indexed()) {
        event->ignore();
        return;
    }
    // What the input method replaces around the caret, then what it commits.
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        const qint64 from = std::clamp<qint64>(m_cursor + event->replacementStart(), textStart(), m_buffer->length());
        const qint64 to = std::clamp<qint64>(from + event->replacementLength(), from, m_buffer->length());
        m_anchor = from;
        m_cursor = to;
    }
    // The pre-edit goes before the text changes, so that nothing is shown
    // where the commit moves the caret from.
    const QString preedit = event->preeditString();
    if (!m_preedit.isEmpty())
        setPreedit({}, {}, 0);
    if (!event->commitString().isEmpty() || hasSelection())
        typeText(event->commitString());
    QList<QTextLayout::FormatRange> formats;
    int cursor = int(preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = attribute.value.value<QTextFormat>().toCharFormat();
            if (format.isValid()) {
                QTextLayout::FormatRange range;
                range.start = attribute.start;
                range.length = attribute.length;
                range.format = format;
                formats << range;
            }
        } else if (attribute.type == QInputMethodEvent::Cursor) {
            cursor = attribute.start;
        }
    }
    setPreedit(preedit, formats, cursor);
    ensureCaretVisible();
    event->accept();
}

QVariant TextBox::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qint64 line = m_buffer->lineAt(m_cursor);
    const qint64 start = std::max(m_buffer->lineStart(line), textStart());
    // Input methods are given the caret's line, at most this much of it.
    const qint64 from = std::max(start, m_cursor - WordWindow);
    const qint64 to = std::min(m_buffer->lineStart(line) + m_buffer->lineLength(line), m_cursor + WordWindow);
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return cursorRect();
    case Qt::ImAnchorRectangle: return QRect(pointOf(m_anchor), QSize(1, m_lineHeight));
    case Qt::ImFont: return font();
    case Qt::ImCursorPosition: return int(m_cursor - from);
    case Qt::ImAnchorPosition: return int(std::clamp(m_anchor, from, to) - from);
    case Qt::ImSurroundingText: return m_buffer->text(from, to - from);
    case Qt::ImCurrentSelection: {
        const qint64 selectionFrom = std::min(m_cursor, m_anchor);
        const qint64 selectionTo = std::min(std::max(m_cursor, m_anchor), selectionFrom + WordWindow);
        return m_buffer->text(selectionFrom, selectionTo - selectionFrom);
    }
    case Qt::ImMaximumTextLength: return QVariant();
    case Qt::ImHints: return int(Qt::ImhMultiLine);
    case Qt::ImAbsolutePosition: return qlonglong(m_cursor);
    case Qt::ImTextBeforeCursor: return m_buffer->text(from, m_cursor - from);
    case Qt::ImTextAfterCursor: return m_buffer->text(m_cursor, to - m_cursor);
    case Qt::ImReadOnly: return false;
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

namespace testing {

void setDragRunner(std::function<Qt::DropAction(QDrag &drag)> runner)
{
    dragRunner = std::move(runner);
}

} // namespace testing

} // namespace ulmeno
