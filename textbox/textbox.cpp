// SPDX-License-Identifier: GPL-3.0-or-later
#include "textbox.h"

#include "background.h"
#include "errors.h"
#include "guard.h"
#include "layoutcache.h"
#include "memorybudget.h"
#include "pasting.h"
#include "textboxaccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// How far around a place the box reads to find words and characters.
constexpr qint64 WordWindow = 256;
// Idle work is done in slices this long, so that input and painting go first.
constexpr std::chrono::milliseconds IdleSlice(6);
// More characters than this in one change are not read out to screen readers.
constexpr qint64 MostReadOut = qint64(1) << 16;
// From this many characters put in or taken out, an edit asks the memory
// budget first.
constexpr qint64 LargeEdit = qint64(1) << 16;
// The most a scroll bar counts, with room to spare for a page added to it.
constexpr qreal MostScroll = qreal(INT_MAX / 2);

// The text as a plain text box gives it to other programs: every line break
// an LF (the clipboard of each system makes it its own).
QString withPlainBreaks(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

// The selection the box offers: its text is made only when a program asks
// for it, from the text as it stood, so that selecting all of a 200 MB text
// costs nothing until it is pasted somewhere.
class SelectionData final : public QMimeData
{
public:
    SelectionData(text::TextSnapshot snapshot, qint64 from, qint64 to)
        : m_snapshot(std::move(snapshot))
        , m_from(from)
        , m_to(to)
    {
    }

    QStringList formats() const override { return {u"text/plain"_s}; }
    bool hasFormat(const QString &mimeType) const override { return mimeType == u"text/plain"_s; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        Q_UNUSED(type);
        if (mimeType != u"text/plain"_s)
            return {};
        try {
            return withPlainBreaks(m_snapshot.text(m_from, m_to - m_from));
        } catch (const std::bad_alloc &) {
            return {};
        }
    }

private:
    text::TextSnapshot m_snapshot;
    qint64 m_from;
    qint64 m_to;
};

std::function<void()> textReleaseObserver;

QAccessibleInterface *accessibleTextBox(const QString &className, QObject *object)
{
    if (className == QLatin1String(TextBox::staticMetaObject.className()) && object && object->isWidgetType())
        return new TextBoxAccessible(static_cast<TextBox *>(object));
    return nullptr;
}

} // namespace

TextBox::TextBox(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_buffer(std::make_unique<TextBuffer>())
    , m_layout(std::make_unique<LayoutCache>(font()))
    , m_readers(std::make_unique<ReaderOffsets>())
{
    static const bool accessible = [] {
        QAccessible::installFactory(accessibleTextBox);
        return true;
    }();
    Q_UNUSED(accessible);

    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    updateMetrics();
}

TextBox::~TextBox()
{
    if (m_indexCancel)
        m_indexCancel->store(true);
    // The text goes as "&Nowy" lets it go: off the event loop.
    release(std::move(m_buffer));
}

// The text -----------------------------------------------------------------

void TextBox::release(std::unique_ptr<TextBuffer> text)
{
    if (!text)
        return;
    runInBackground([text = std::shared_ptr<TextBuffer>(std::move(text)), observer = textReleaseObserver]() mutable {
        text.reset();
        giveMemoryBack();
        if (observer)
            observer();
    });
}

void TextBox::setBuffer(std::unique_ptr<TextBuffer> buffer)
{
    release(exchangeBuffer(std::move(buffer)));
}

TextBox::View TextBox::view() const
{
    return {m_cursor, m_anchor, verticalScrollBar()->value(), int(std::min<qreal>(horizontalOffset(), INT_MAX))};
}

void TextBox::restoreView(const View &view)
{
    m_anchor = std::clamp<qint64>(view.anchor, textStart(), std::max(textStart(), m_buffer->length()));
    m_cursor = std::clamp<qint64>(view.cursor, textStart(), std::max(textStart(), m_buffer->length()));
    updateScrollBars();
    verticalScrollBar()->setValue(view.top);
    setHorizontalOffset(view.left);
    viewport()->update();
    emit cursorPositionChanged();
    emit selectionChanged();
}

std::unique_ptr<TextBuffer> TextBox::exchangeBuffer(std::unique_ptr<TextBuffer> buffer)
{
    if (!buffer)
        buffer = std::make_unique<TextBuffer>();
    std::unique_ptr<TextBuffer> old = std::exchange(m_buffer, std::move(buffer));

    m_preferredX = -1;
    m_preedit.clear();
    m_dropCaret = -1;
    m_sinceDoubleClick.invalidate();
    m_mightStartDrag = false;
    m_layout->reset(m_buffer.get(), font());
    m_viewAnchor = {};
    // Input that waited for an opened file is the new text's.
    if (m_opening == Opening::None)
        m_waitingInput.clear();
    m_opening = Opening::None;
    m_lineCount = m_buffer->indexed() ? m_buffer->lineCount() : -1;
    m_cursor = m_anchor = textStart();
    m_readers->reset();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    // The lines are counted on a thread of their own while the first ones
    // are shown; a text let go stops its counting.
    if (m_indexCancel)
        m_indexCancel->store(true);
    m_indexCancel.reset();
    if (!m_buffer->indexed()) {
        if (std::shared_ptr<text::TextSource> source = m_buffer->source()) {
            auto cancel = std::make_shared<std::atomic<bool>>(false);
            m_indexCancel = cancel;
            runInBackground([source = std::move(source), cancel] { source->buildIndex(cancel.get()); });
        }
        m_indexWait.start(20, this);
    } else if (!m_waitingInput.isEmpty()) {
        // Not from within the call: whoever gave the text finishes first.
        m_indexWait.start(0, this);
    }
    updateScrollBars();
    // As a plain text box given a text: the caret is shown, at the start of
    // a right-to-left line its right end.
    if (m_buffer->indexed() || m_buffer->lineAt(0) == 0)
        ensureCaretVisible();
    startIdleWork();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&event);
    }
    emit textChanged();
    emit cursorPositionChanged();
    emit selectionChanged();
    return old;
}

void TextBox::beginOpening()
{
    m_waitingInput.clear();
    m_opening = Opening::Waiting;
}

std::unique_ptr<TextBuffer> TextBox::showOpeningStart(std::unique_ptr<TextBuffer> start)
{
    const bool opening = isOpening();
    QList<std::shared_ptr<QEvent>> waiting = std::exchange(m_waitingInput, {});
    m_opening = Opening::None;
    std::unique_ptr<TextBuffer> old = exchangeBuffer(std::move(start));
    if (!opening)
        return old;
    m_waitingInput = waiting;
    m_opening = Opening::Shown;
    // What waited is applied to the start as far as it can be.
    const QScopedValueRollback replaying(m_replaying, true);
    for (const std::shared_ptr<QEvent> &event : waiting) {
        if (m_opening != Opening::Shown || !m_buffer->indexed())
            break;
        appliedToStart([&] {
            replay(event.get());
            return true;
        });
    }
    return old;
}

void TextBox::cancelOpening()
{
    if (!isOpening())
        return;
    m_opening = Opening::None;
    m_waitingInput.clear();
}

bool TextBox::holdsInput(QEvent *event)
{
    m_waitingInput << std::shared_ptr<QEvent>(event->clone());
    event->accept();
    return m_opening != Opening::Shown;
}

bool TextBox::guardedEvent(const std::function<bool()> &handle)
{
    try {
        return handle();
    } catch (const std::bad_alloc &) {
        memoryRanOut();
        return true;
    }
}

bool TextBox::appliedToStart(const std::function<bool()> &apply)
{
    const bool done = apply();
    // The start ends somewhere inside the file: what went to its last line,
    // or showed it, may mean something else in the whole text.
    const qint64 last = m_buffer->lineCount() - 1;
    if (m_buffer->lineAt(m_cursor) >= last || m_buffer->lineAt(m_anchor) >= last
        || firstVisibleLine() + visibleLines() > last || !m_preedit.isEmpty())
        m_opening = Opening::Held;
    return done;
}

void TextBox::replay(QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: keyPressEvent(static_cast<QKeyEvent *>(event)); break;
    case QEvent::InputMethod: inputMethodEvent(static_cast<QInputMethodEvent *>(event)); break;
    case QEvent::MouseButtonPress: mousePressEvent(static_cast<QMouseEvent *>(event)); break;
    case QEvent::MouseButtonDblClick: mouseDoubleClickEvent(static_cast<QMouseEvent *>(event)); break;
    case QEvent::MouseMove: mouseMoveEvent(static_cast<QMouseEvent *>(event)); break;
    case QEvent::MouseButtonRelease: mouseReleaseEvent(static_cast<QMouseEvent *>(event)); break;
    case QEvent::Wheel: wheelEvent(static_cast<QWheelEvent *>(event)); break;
    default: break;
    }
}

QString TextBox::toPlainText() const
{
    QString text;
    text.reserve(m_buffer->length());
    // Without the byte order mark, which is no character of the text.
    const qint64 first = textStart();
    for (qint64 line = 0, lines = m_buffer->lineCount(); line < lines; ++line) {
        if (line > 0)
            text += u'\n';
        const qint64 start = std::max(m_buffer->lineStart(line), first);
        text += m_buffer->text(start, m_buffer->lineStart(line) + m_buffer->lineLength(line) - start);
    }
    return text;
}

QString TextBox::selectedText() const
{
    const qint64 from = std::min(m_cursor, m_anchor);
    return m_buffer->text(from, std::max(m_cursor, m_anchor) - from);
}

void TextBox::setCursorPosition(qint64 position, Selection selection)
{
    moveCaret(position, selection);
}

void TextBox::setSelection(qint64 anchor, qint64 cursor)
{
    anchor = std::clamp<qint64>(anchor, textStart(), std::max(textStart(), m_buffer->length()));
    if (m_buffer->insidePair(anchor))
        --anchor;
    const bool anchorMoved = anchor != m_anchor;
    const qint64 before = m_cursor;
    m_anchor = anchor;
    moveCaret(cursor, Selection::KeepAnchor);
    // The caret stayed: moving it told nobody of the new anchor.
    if (anchorMoved && m_cursor == before) {
        offerPrimarySelection();
        emit selectionChanged();
    }
}

void TextBox::selectAll()
{
    m_anchor = textStart();
    moveCaret(m_buffer->length(), Selection::KeepAnchor);
}

void TextBox::insertText(const QString &text)
{
    insertText(text, EditKind::Other);
}

void TextBox::insertText(const QString &text, EditKind kind)
{
    // A large text is made ready behind a progress window, and may be cancelled.
    const std::optional<QString> ready = readyToInsert(text);
    const qint64 from = std::min(m_cursor, m_anchor);
    if (ready)
        edit(from, std::max(m_cursor, m_anchor) - from, *ready, kind);
}

std::optional<QString> TextBox::readyToInsert(const QString &text)
{
    try {
        return preparePaste(text, text::lineBreakText(m_buffer->lineBreak()), this);
    } catch (const std::bad_alloc &) {
        outOfMemory();
        return std::nullopt;
    }
}

QString TextBox::inStyle(const QString &text) const
{
    // Lines put in here end as the lines typed do, in the text's own style.
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    const QStringView style = text::lineBreakText(m_buffer->lineBreak());
    if (style == u"\n" && !text.contains(u'\r'))
        return text;
    return inLineStyle(text, style);
}

qint64 TextBox::textStart() const
{
    return !m_buffer->isEmpty() && m_buffer->text(0, 1) == QStringView(u"\uFEFF") ? 1 : 0;
}

bool TextBox::edit(qint64 from, qint64 length, QStringView text, EditKind kind)
{
    // The byte order mark stays first, whatever is put before it or taken.
    if (const qint64 start = textStart(); from < start) {
        length = std::max<qint64>(0, length - (start - from));
        from = start;
        if (length == 0 && text.isEmpty())
            return false;
    }
    if (!m_buffer->indexed())
        m_buffer->lineCount(); // waits for the index: edits need the lines
    // Under a control group memory that runs short kills rather than fails:
    // a large edit asks first.
    if ((text.size() >= LargeEdit || length >= LargeEdit)
        && !memoryAllows(TextBuffer::memoryToInsert(text.size()))) {
        outOfMemory();
        return false;
    }
    QString removed;
    TextChange change;
    try {
        if (QAccessible::isActive() && length > 0 && length <= MostReadOut)
            removed = m_buffer->text(from, length);
        change = m_buffer->replace(from, length, text, kind, text::Caret{m_anchor, m_cursor});
    } catch (const std::bad_alloc &) {
        outOfMemory();
        return false;
    }
    m_anchor = m_cursor = change.position + change.added;
    afterChange(change, removed);
    return true;
}

void TextBox::afterChange(const TextChange &change, const QString &removedForReaders)
{
    // The text has changed; what follows it can be made again should memory
    // run out on the way.
    try {
        changed(change, removedForReaders);
    } catch (const std::bad_alloc &) {
        memoryRanOut();
    }
}

void TextBox::outOfMemory()
{
    reportUntrappedError(
        RuntimeError(ErrorCode::OutOfMemory, u"Za mało pamięci, by zmienić tekst. Tekst pozostał bez zmian."_s)
            .message());
}

void TextBox::undo()
{
    if (!m_buffer->canUndo())
        return;
    // A step brings back nodes the text already holds; what remains to be
    // laid out needs the margin the budget keeps.
    if (!memoryAllows(0)) {
        outOfMemory();
        return;
    }
    TextChange change;
    text::Caret caret;
    try {
        change = m_buffer->undo(&caret);
    } catch (const std::bad_alloc &) {
        outOfMemory();
        return;
    }
    // The caret and the selection as they were before the step.
    const qint64 length = m_buffer->length();
    const auto known = [&](qint64 position) { return position >= 0 && position <= length; };
    if (known(caret.anchor) && known(caret.position)) {
        m_anchor = caret.anchor;
        m_cursor = caret.position;
    } else {
        m_anchor = m_cursor = change.position + change.added;
    }
    afterChange(change, {});
}

void TextBox::redo()
{
    if (!m_buffer->canRedo())
        return;
    // A step brings back nodes the text already holds; what remains to be
    // laid out needs the margin the budget keeps.
    if (!memoryAllows(0)) {
        outOfMemory();
        return;
    }
    TextChange change;
    try {
        change = m_buffer->redo();
    } catch (const std::bad_alloc &) {
        outOfMemory();
        return;
    }
    m_anchor = m_cursor = change.position + change.added;
    afterChange(change, {});
}

void TextBox::cut()
{
    if (!hasSelection())
        return;
    copy();
    const qint64 from = std::min(m_cursor, m_anchor);
    edit(from, std::max(m_cursor, m_anchor) - from, {}, EditKind::Other);
}

void TextBox::copy() const
{
    if (!hasSelection())
        return;
    QGuiApplication::clipboard()->setMimeData(selectionData(), QClipboard::Clipboard);
}

void TextBox::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return;
    // Undone with the typing next to it, as in a plain text box.
    insertText(data->text(), EditKind::Pasting);
}

QMimeData *TextBox::selectionData() const
{
    const qint64 from = std::min(m_cursor, m_anchor);
    return new SelectionData(m_buffer->snapshot(), from, std::max(m_cursor, m_anchor));
}

void TextBox::offerPrimarySelection()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection())
        clipboard->setMimeData(selectionData(), QClipboard::Selection);
}

void TextBox::pastePrimarySelection(QPoint at)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    const QMimeData *data = clipboard->mimeData(QClipboard::Selection);
    if (!data || !data->hasText())
        return;
    const std::optional<QString> text = readyToInsert(data->text());
    if (!text)
        return;
    moveCaret(positionAt(at), Selection::Move);
    edit(m_cursor, 0, *text, EditKind::Other);
}

// What a change did ------------------------------------------------------

void TextBox::changed(const TextChange &change, const QString &removedForReaders)
{
    emit edited(change);
    const qint64 linesBefore = m_lineCount >= 0 ? m_lineCount : m_buffer->lineCount();
    m_lineCount = m_buffer->lineCount();
    m_readers->changed(*m_buffer, m_buffer->lineAt(change.position), m_buffer->lineAt(change.position + change.added),
                       m_lineCount - linesBefore);
    m_layout->changed(change, linesBefore);
    m_viewAnchor = {};
    // The edited lines may be the widest now.
    const qint64 first = m_buffer->lineAt(change.position);
    const qint64 last = m_buffer->lineAt(change.position + change.added);
    for (qint64 line = first; line <= last && line - first < 64; ++line)
        m_layout->noteWidth(line, layoutOf(line).width(m_layout->source(line), m_layout->measure()));
    m_preferredX = -1;
    updateScrollBars();
    ensureCaretVisible();
    restartBlinking();
    viewport()->update();
    tellReaders(change, removedForReaders);
    emit textChanged();
    emit cursorPositionChanged();
    emit selectionChanged();
    startIdleWork();
}

// Caret and selection ----------------------------------------------------

void TextBox::moveCaret(qint64 position, Selection selection, bool keepColumn)
{
    // The caret leaves what an input method composes behind: committed by
    // it, or dropped.
    if (!m_preedit.isEmpty()) {
        const qint64 was = m_cursor;
        const qint64 length = m_buffer->length();
        commitPreedit();
        if (position > was)
            position += m_buffer->length() - length;
    }
    position = std::clamp<qint64>(position, textStart(), std::max(textStart(), m_buffer->length()));
    // Never between the halves of a CR LF or a surrogate pair: before them.
    if (m_buffer->insidePair(position))
        --position;
    const bool hadSelection = hasSelection();
    const qint64 oldCursor = m_cursor;
    const qint64 oldAnchor = m_anchor;
    m_cursor = position;
    if (selection == Selection::Move)
        m_anchor = position;
    if (!keepColumn)
        m_preferredX = -1;
    ensureCaretVisible();
    restartBlinking();
    viewport()->update();
    if (oldCursor != m_cursor) {
        emit cursorPositionChanged();
        tellReadersCaret();
    }
    if (oldAnchor != m_anchor || hadSelection != hasSelection() || (hasSelection() && oldCursor != m_cursor)) {
        // On X11 what is selected is offered at once, as the primary
        // selection; a drag offers it once the button is let go.
        if (!m_dragging)
            offerPrimarySelection();
        emit selectionChanged();
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent event(this, int(readerOffset(std::min(m_cursor, m_anchor))),
                                                int(readerOffset(std::max(m_cursor, m_anchor))));
            event.setCursorPosition(int(readerOffset(m_cursor)));
            QAccessible::updateAccessibility(&event);
        }
    }
}

qint64 TextBox::wordStart(qint64 position) const
{
    const qint64 line = m_buffer->lineAt(position);
    const qint64 start = m_buffer->lineStart(line);
    const qint64 from = std::max(start, position - WordWindow);
    const qint64 to = std::min(start + m_buffer->lineLength(line), position + WordWindow);
    const QString window = m_buffer->text(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window);
    finder.setPosition(position - from);
    if (finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        return position;
    const qsizetype previous = finder.toPreviousBoundary();
    return previous >= 0 ? from + previous : from;
}

qint64 TextBox::wordEnd(qint64 position) const
{
    const qint64 line = m_buffer->lineAt(position);
    const qint64 start = m_buffer->lineStart(line);
    const qint64 end = start + m_buffer->lineLength(line);
    const qint64 from = std::max(start, position - WordWindow);
    const qint64 to = std::min(end, position + WordWindow);
    const QString window = m_buffer->text(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, window);
    finder.setPosition(position - from);
    const qsizetype next = finder.toNextBoundary();
    return next >= 0 ? from + next : to;
}

// Keys -----------------------------------------------------------------------

bool TextBox::event(QEvent *event)
{
    if (isOpening() && !m_replaying) {
        // The window's shortcuts wait too: they would act on a text not yet there.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) && holdsInput(event))
            return true;
        if (m_opening == Opening::Shown && (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod))
            return appliedToStart([&] { return guardedEvent([&] { return QAbstractScrollArea::event(event); }); });
    }
    // Shortcuts of the window (Alt+letters, say) must not take keys that
    // edit: the box has them first, as a text box does.
    if (event->type() == QEvent::ShortcutOverride) {
        if (takesKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    try {
        return QAbstractScrollArea::event(event);
    } catch (const std::bad_alloc &) {
        memoryRanOut();
        return true;
    }
}

bool TextBox::viewportEvent(QEvent *event)
{
    if (isOpening() && !m_replaying) {
        const QEvent::Type type = event->type();
        const bool taken = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                           || type == QEvent::MouseButtonDblClick || type == QEvent::Wheel
                           || (type == QEvent::MouseMove && static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton);
        if (taken && holdsInput(event))
            return true;
        if (taken)
            return appliedToStart([&] { return guardedEvent([&] { return QAbstractScrollArea::viewportEvent(event); }); });
    }
    try {
        return QAbstractScrollArea::viewportEvent(event);
    } catch (const std::bad_alloc &) {
        memoryRanOut();
        return true;
    }
}

void TextBox::memoryRanOut()
{
    // What can be made again goes; the text itself never changed half way.
    m_layout->clear();
    if (!isOpening())
        m_waitingInput.clear();
    m_dragging = false;
    m_dragScroll.stop();
    m_idle.stop();
    if (m_memoryMessageDue)
        return;
    m_memoryMessageDue = true;
    // Not from within a paint or a key: once the event loop is back.
    QTimer::singleShot(0, this, [this] {
        m_memoryMessageDue = false;
        outOfMemory();
    });
}

bool TextBox::focusNextPrevChild(bool next)
{
    // Tab is a character here.
    Q_UNUSED(next);
    return false;
}

void TextBox::wheelEvent(QWheelEvent *event)
{
    // Ctrl with the wheel would change the font of the whole text behind the
    // menu's back: the wheel only scrolls.
    if (event->modifiers() & Qt::ControlModifier) {
        QWheelEvent plain(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                          event->buttons(), event->modifiers() & ~Qt::ControlModifier, event->phase(),
                          event->inverted(), event->source());
        QAbstractScrollArea::wheelEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TextBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

QMenu *TextBox::createStandardContextMenu()
{
    // Qt's own words, from Qt's own catalogue: the same a Qt text box shows.
    const auto tr = [](const char *source) { return QCoreApplication::translate("QWidgetTextControl", source); };
    const auto withKey = [](const QString &text, QKeySequence::StandardKey key) {
        const QKeySequence sequence(key);
        return sequence.isEmpty() ? text : text + u'\t' + sequence.toString(QKeySequence::NativeText);
    };
    auto *menu = new QMenu(this);
    menu->setObjectName(u"menuTekstu"_s);
    QAction *action = menu->addAction(withKey(tr("&Undo"), QKeySequence::Undo), this, &TextBox::undo);
    action->setEnabled(isUndoAvailable());
    action = menu->addAction(withKey(tr("&Redo"), QKeySequence::Redo), this, &TextBox::redo);
    action->setEnabled(isRedoAvailable());
    menu->addSeparator();
    action = menu->addAction(withKey(tr("Cu&t"), QKeySequence::Cut), this, &TextBox::cut);
    action->setEnabled(hasSelection());
    action = menu->addAction(withKey(tr("&Copy"), QKeySequence::Copy), this, [this] { copy(); });
    action->setEnabled(hasSelection());
    action = menu->addAction(withKey(tr("&Paste"), QKeySequence::Paste), this, &TextBox::paste);
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    action->setEnabled(clipboard && clipboard->hasText());
    action = menu->addAction(tr("Delete"), this, [this] { eraseForward(movement::Unit::Character); });
    action->setEnabled(hasSelection());
    menu->addSeparator();
    action = menu->addAction(withKey(tr("Select All"), QKeySequence::SelectAll), this, &TextBox::selectAll);
    action->setEnabled(!m_buffer->isEmpty());
    return menu;
}

// Focus, blinking and timers ------------------------------------------------

void TextBox::focusInEvent(QFocusEvent *event)
{
    restartBlinking();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void TextBox::focusOutEvent(QFocusEvent *event)
{
    m_blink.stop();
    m_caretShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TextBox::restartBlinking()
{
    m_caretShown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void TextBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

void TextBox::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update(cursorRect().adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == m_indexWait.timerId()) {
        if (m_buffer->indexed())
            showIndexed();
    } else if (event->timerId() == m_dragScroll.timerId()) {
        scrollWhileDragging();
    } else if (event->timerId() == m_idle.timerId()) {
        idleWork();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TextBox::showIndexed()
{
    m_indexWait.stop();
    m_lineCount = m_buffer->lineCount();
    // The widest line waited for the index.
    startIdleWork();
    updateScrollBars();
    viewport()->update();
    applyWaitingInput();
}

void TextBox::applyWaitingInput()
{
    // What waited is typed and clicked now, in order.
    const QList<std::shared_ptr<QEvent>> waiting = std::exchange(m_waitingInput, {});
    const QScopedValueRollback replaying(m_replaying, true);
    for (const std::shared_ptr<QEvent> &event : waiting)
        runGuarded([&] { replay(event.get()); });
}

// Layout and painting -------------------------------------------------------
//
// The view is a plain text box's: lines a line height apart, the text a
// margin away from the viewport's left edge, and from its top while the
// first line is at the top; the view scrolls by whole lines.

void TextBox::updateMetrics()
{
    m_layout->reset(m_buffer.get(), font());
    m_viewAnchor = {};
    m_lineHeight = m_layout->lineHeight();
    if (!m_preedit.isEmpty()) {
        m_preedit.clear();
        m_preeditFormats.clear();
    }
    updateScrollBars();
    startIdleWork();
}

int TextBox::visibleLines() const
{
    const int height = viewport()->height() - (firstVisibleLine() == 0 ? int(m_margin) : 0);
    return std::max(1, height / m_lineHeight);
}

int TextBox::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

qreal TextBox::horizontalOffset() const
{
    return horizontalScrollBar()->value() * m_horizontalStep;
}

void TextBox::setHorizontalOffset(qreal x)
{
    horizontalScrollBar()->setValue(int(std::clamp<qreal>(std::round(x / m_horizontalStep), 0, MostScroll)));
}

qreal TextBox::textLeft() const
{
    return m_margin - horizontalOffset() + m_viewAnchor.shift;
}

LineLayout &TextBox::layoutOf(qint64 line) const
{
    return m_layout->line(line);
}

qreal TextBox::xOf(qint64 position) const
{
    position = std::clamp<qint64>(position, 0, m_buffer->length());
    const qint64 line = m_buffer->lineAt(position);
    return layoutOf(line).xOf(position - m_buffer->lineStart(line), m_layout->source(line), m_layout->measure());
}

qreal TextBox::caretX() const
{
    return xOf(m_cursor);
}

// The viewport y of a line's top.
static qint64 lineTop(qint64 line, qint64 first, int lineHeight, qreal margin)
{
    return (first == 0 ? qint64(margin) : 0) + (line - first) * lineHeight;
}

QPoint TextBox::pointOf(qint64 position) const
{
    position = std::clamp<qint64>(position, 0, m_buffer->length());
    const qint64 y = lineTop(m_buffer->lineAt(position), firstVisibleLine(), m_lineHeight, m_margin);
    return QPoint(int(std::floor(textLeft() + xOf(position))), int(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2)));
}

QRect TextBox::cursorRect() const
{
    // Where a plain text box says its caret is: its place rounded. The part
    // of a pixel the view is shifted by while a line is read counts too, as
    // the caret is drawn there.
    const qint64 y = lineTop(m_buffer->lineAt(m_cursor), firstVisibleLine(), m_lineHeight, m_margin);
    const QRect place = QRectF(m_margin + caretX() + m_viewAnchor.shift, qreal(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2)), 1,
                               m_lineHeight)
                            .toRect();
    return place.translated(-int(std::clamp<qreal>(horizontalOffset(), INT_MIN / 2, INT_MAX / 2)), 0);
}

qint64 TextBox::positionAt(QPoint point) const
{
    const qint64 count = m_buffer->indexed() ? m_buffer->lineCount() : m_buffer->estimatedLineCount();
    const qint64 first = firstVisibleLine();
    const qint64 top = lineTop(first, first, m_lineHeight, m_margin);
    const qint64 row = point.y() >= top ? (point.y() - top) / m_lineHeight : -((top - point.y() - 1) / m_lineHeight) - 1;
    const qint64 line = first + row;
    // As in a plain text box: above the first line is its start, below the
    // last its end.
    if (line < 0)
        return 0;
    if (line >= count)
        return m_buffer->length();
    const qint64 start = m_buffer->lineStart(line);
    return start + layoutOf(line).offsetAt(point.x() - textLeft(), m_layout->source(line), m_layout->measure());
}

void TextBox::updateScrollBars()
{
    const qint64 count = m_lineCount >= 0 ? m_lineCount : m_buffer->estimatedLineCount();
    QScrollBar *vertical = verticalScrollBar();
    // As a plain text box counts them: the lines that fit above the bottom
    // margin when the last line is at the bottom.
    const int fit = std::max(0, int((viewport()->height() - 2 * m_margin - 1) / m_lineHeight));
    vertical->setPageStep(fit);
    vertical->setRange(0, int(std::clamp<qint64>(count - fit, 0, INT_MAX)));
    QScrollBar *horizontal = horizontalScrollBar();
    const int width = viewport()->width();
    const qreal content = m_layout->widestLine() + 2 * m_margin;
    // A line wider than a scroll bar counts is counted in steps of pixels.
    const qreal step = std::max<qreal>(1, std::ceil(content / MostScroll));
    if (step != m_horizontalStep) {
        const qreal offset = horizontalOffset();
        m_horizontalStep = step;
        horizontal->setRange(0, int(MostScroll));
        setHorizontalOffset(offset);
    }
    horizontal->setPageStep(int(width / m_horizontalStep));
    horizontal->setSingleStep(std::max(1, int(m_layout->measure().averageWidth() * 2 / m_horizontalStep)));
    int most = std::max(0, int(std::floor(content / m_horizontalStep)) - int(width / m_horizontalStep));
    // While a line on the screen is read and the view holds what it shows,
    // the range does not shrink from under it: once the view moves otherwise
    // the range is the widest line's again.
    if (m_viewAnchor.line >= 0)
        most = std::max(most, horizontal->value());
    horizontal->setRange(0, most);
}

void TextBox::ensureCaretVisible()
{
    showPosition(m_cursor);
}

void TextBox::showPosition(qint64 position)
{
    // The view goes where the position is: what it held is let go.
    m_viewAnchor = {};
    position = std::clamp<qint64>(position, 0, m_buffer->length());
    const qint64 line = m_buffer->lineAt(position);
    QScrollBar *vertical = verticalScrollBar();
    const qint64 first = vertical->value();
    const int height = viewport()->height();
    // As a plain text box does: a line not wholly above the bottom comes to
    // stand at the bottom, one above the top at the top.
    if (lineTop(line, first, m_lineHeight, m_margin) + m_lineHeight >= height)
        vertical->setValue(int(std::clamp<qint64>(line + 1 - std::max(1, (height - 1) / m_lineHeight), 0, INT_MAX)));
    else if (line < first)
        vertical->setValue(int(std::min<qint64>(line, INT_MAX)));

    LineLayout &layout = layoutOf(line);
    const qreal x = position == m_cursor ? caretX() : xOf(position);
    m_layout->noteWidth(line, layout.width(m_layout->source(line), m_layout->measure()));
    updateScrollBars();
    // A place out of sight comes to the middle of the view.
    const int width = viewport()->width();
    // Rounded where the text is, as a plain text box rounds its caret.
    const qint64 left = qRound64(m_margin + x) - qint64(horizontalOffset());
    if (left < 0 || left > width - 1)
        setHorizontalOffset(left + horizontalOffset() - width / 2);
}

void TextBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void TextBox::scrollContentsBy(int dx, int dy)
{
    // Moved by the user or the caret: what is shown is the new anchor.
    if (!m_followingAnchor && (dx != 0 || dy != 0))
        m_viewAnchor = {};
    viewport()->update();
    if (QInputMethod *method = QGuiApplication::inputMethod(); hasFocus())
        method->update(Qt::ImCursorRectangle);
    startIdleWork();
}

void TextBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    QRect area = event->rect();
    const QPalette &colours = palette();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    // The right margin stays clear, as in a plain text box.
    const qreal widest = m_layout->widestLine() + 2 * m_margin;
    area.setRight(std::min<qint64>(area.right(), qint64(std::floor(-horizontalOffset() + std::max<qreal>(viewport()->width(), widest)
                                                                   - m_margin + 1))));
    painter.setClipRect(area);
    painter.setPen(colours.color(group, QPalette::Text));
    const qint64 count = m_lineCount >= 0 ? m_lineCount : m_buffer->estimatedLineCount();
    const qint64 first = firstVisibleLine();
    const qint64 selectionFrom = std::min(m_cursor, m_anchor);
    const qint64 selectionTo = std::max(m_cursor, m_anchor);
    const qreal left = textLeft();
    QTextCharFormat selected;
    selected.setBackground(colours.brush(group, QPalette::Highlight));
    selected.setForeground(colours.brush(group, QPalette::HighlightedText));
    const int rows = visibleLines() + 1;

    qint64 start = first < count ? m_buffer->lineStart(first) : m_buffer->length();
    for (int row = 0; row < rows; ++row) {
        const qint64 line = first + row;
        if (line >= count || start > m_buffer->length())
            break;
        const qreal top = qreal(lineTop(line, first, m_lineHeight, m_margin));
        if (top > area.bottom())
            break;
        const qint64 length = m_buffer->lineLength(line);
        const qint64 next = line + 1 < count ? m_buffer->lineStart(line + 1) : start + length;
        LineLayout &layout = layoutOf(line);
        const LineLayout::Source source{*m_buffer, start};
        if (top + m_lineHeight >= area.top()) {
            // A selection that goes on past the line takes its break too.
            const qint64 end = selectionTo > start + length && next > start + length ? length + 1
                                                                                     : std::clamp(selectionTo - start, qint64(0), length);
            layout.paint({.painter = painter,
                          .origin = QPointF(left, top),
                          .left = area.left() - left,
                          .right = area.right() + 1 - left,
                          .selectionStart = std::clamp(selectionFrom - start, qint64(0), length),
                          .selectionEnd = selectionFrom < next ? end : 0,
                          .selectionFormat = selected},
                         source, m_layout->measure());
        }
        m_layout->noteWidth(line, layout.width(source, m_layout->measure()));
        start = next;
    }

    if (m_caretShown && (hasFocus() || m_dragging)) {
        const qint64 line = m_buffer->lineAt(m_cursor);
        if (line >= first && line < first + rows) {
            const qint64 lineStart = m_buffer->lineStart(line);
            layoutOf(line).drawCursor(painter, QPointF(left, qreal(lineTop(line, first, m_lineHeight, m_margin))),
                                      m_cursor - lineStart, {*m_buffer, lineStart}, m_layout->measure());
        }
    }
    paintDropCaret(painter, first, rows);
    m_layout->keepFew(first, first + rows, m_buffer->lineAt(m_cursor));
    updateScrollBars();
}

// Work done while nothing else waits: the long lines on the screen read
// whole (so that their widths are what their characters make), and the
// widest line of the whole text estimated for the horizontal scroll bar.
void TextBox::startIdleWork()
{
    if (!m_idle.isActive())
        m_idle.start(0, this);
}

void TextBox::idleWork()
{
    const QDeadlineTimer deadline(IdleSlice);
    if (refineVisibleLines(deadline) && m_layout->findWidest(deadline))
        m_idle.stop();
    updateScrollBars();
}

bool TextBox::refineVisibleLines(const QDeadlineTimer &deadline)
{
    const qint64 count = m_lineCount >= 0 ? m_lineCount : m_buffer->estimatedLineCount();
    const qint64 first = firstVisibleLine();
    const qint64 last = std::min(count, first + visibleLines() + 1);
    for (qint64 line = first; line < last; ++line) {
        LineLayout &layout = layoutOf(line);
        if (layout.refined())
            continue;
        const LineLayout::Source source = m_layout->source(line);
        TextMeasure &measure = m_layout->measure();
        // What is on the screen stays where it is while the widths of the
        // rest of the line become better known: the first character shown
        // keeps the place it had when the view last moved, to the pixel,
        // however many slices the reading takes.
        if (m_viewAnchor.line != line) {
            const qreal leftEdge = std::max<qreal>(0, -textLeft() + m_margin);
            m_viewAnchor.line = line;
            m_viewAnchor.offset = layout.offsetAt(leftEdge, source, measure);
            m_viewAnchor.x = textLeft() + layout.xOf(m_viewAnchor.offset, source, measure);
        }
        const bool done = layout.refine(deadline, source, measure);
        m_layout->noteWidth(line, layout.width(source, measure));
        const qreal x = layout.xOf(m_viewAnchor.offset, source, measure);
        if (textLeft() + x != m_viewAnchor.x && (horizontalOffset() > 0 || layout.direction() == Qt::RightToLeft)) {
            // The scroll bar counts whole pixels; the rest is kept aside, so
            // that not even the glyphs' shading changes.
            updateScrollBars();
            const qreal offset = m_margin + x - m_viewAnchor.x;
            const QScopedValueRollback following(m_followingAnchor, true);
            setHorizontalOffset(offset);
            m_viewAnchor.shift = horizontalOffset() - offset;
        }
        viewport()->update();
        if (!done || deadline.hasExpired())
            return false;
    }
    return true;
}

// Screen readers -------------------------------------------------------------

void TextBox::tellReaders(const TextChange &change, const QString &removed)
{
    if (!QAccessible::isActive())
        return;
    // Readers are told of the change in their own offsets, its breaks LFs.
    const int position = int(readerOffset(change.position));
    if (change.removed > 0) {
        QAccessibleTextRemoveEvent event(this, position, change.removed <= MostReadOut ? withPlainBreaks(removed) : QString());
        QAccessible::updateAccessibility(&event);
    }
    if (change.added > 0) {
        const QString added = withPlainBreaks(m_buffer->text(change.position, std::min(change.added, MostReadOut)));
        QAccessibleTextInsertEvent event(this, position, added);
        QAccessible::updateAccessibility(&event);
    }
    tellReadersCaret();
}

void TextBox::tellReadersCaret()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(this, int(readerOffset(m_cursor)));
    QAccessible::updateAccessibility(&event);
}

qint64 TextBox::readerOffset(qint64 position) const
{
    return std::min<qint64>(m_readers->toReader(*m_buffer, position, textStart()), INT_MAX);
}

namespace testing {

void setTextReleaseObserver(std::function<void()> observer)
{
    textReleaseObserver = std::move(observer);
}

} // namespace testing

} // namespace ulmeno
