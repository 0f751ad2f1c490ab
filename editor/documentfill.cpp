#include "documentfill.h"

#include "background.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <limits>

namespace ulmeno {

namespace {

// A slice of about this many characters takes the box a millisecond or two.
constexpr qsizetype UsualSlice = qsizetype(1) << 14;
// How often the box shows the text growing, in milliseconds.
constexpr qint64 PaintEvery = 200;

qsizetype sliceForTests = 0;
std::function<void()> stepObserver;

bool endsALine(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

} // namespace

PreparedDocument prepareDocument(Document document)
{
    PreparedDocument prepared;
    prepared.keptBreaks = keptBreaks(document.text, document.lineBreak);
    prepared.encoded = EncodedText::read(document);
    prepared.document = std::move(document);
    return prepared;
}

DocumentFill::DocumentFill(QPlainTextEdit *box, PreparedDocument prepared, Finished finished)
    : m_box(box)
    , m_old(box->document())
    , m_prepared(std::move(prepared))
    , m_finished(std::move(finished))
{
    // The new document is the box's child, so that it goes with the window;
    // it starts as the box's own: the same font, margin and options.
    auto *document = new QTextDocument(box);
    document->setDefaultFont(m_old->defaultFont());
    document->setDocumentMargin(m_old->documentMargin());
    document->setDefaultTextOption(m_old->defaultTextOption());
    document->setUseDesignMetrics(m_old->useDesignMetrics());
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setUndoRedoEnabled(false);
    m_new = document;
    m_encoded = new EncodedText(document);

    // Without a parent, the box does not delete the earlier document when it
    // takes the new one.
    m_oldParent = m_old->parent();
    m_old->setParent(nullptr);
    box->setDocument(document);
}

DocumentFill::~DocumentFill()
{
    if (m_box)
        m_box->viewport()->setUpdatesEnabled(true);
    if (m_done)
        return;
    if (m_box && m_old) {
        m_box->setDocument(m_old);
        m_old->setParent(m_oldParent ? m_oldParent.data() : m_box.data());
    } else {
        deleteInBackground(m_old);
    }
    if (m_new) {
        m_new->setParent(nullptr);
        deleteInBackground(m_new);
    }
}

qsizetype DocumentFill::sliceEnd(qsizetype from) const
{
    const QString &text = m_prepared.document.text;
    const qsizetype slice = sliceForTests > 0 ? sliceForTests : UsualSlice;
    const qsizetype size = text.size();
    if (size - from <= slice)
        return size;
    // Right after the first line break that ends at or past the slice's
    // size; a CR LF is never cut in two.
    const QChar *data = text.constData();
    for (qsizetype i = from + slice - 1; i < size; ++i) {
        if (endsALine(data[i].unicode()))
            return i + lineBreakAt(text, i);
    }
    return size;
}

bool DocumentFill::step(std::chrono::milliseconds budget)
{
    if (!m_new)
        return true;
    const QString &text = m_prepared.document.text;
    QElapsedTimer spent;
    spent.start();
    // Every slice asks the box to paint itself whole; a few times a second is
    // enough to show the text growing.
    const bool paint = !m_painted.isValid() || m_painted.elapsed() >= PaintEvery;
    if (m_box)
        m_box->viewport()->setUpdatesEnabled(paint);
    if (paint)
        m_painted.start();
    QTextCursor end(m_new);
    end.movePosition(QTextCursor::End);
    while (m_at < text.size()) {
        const qsizetype to = sliceEnd(m_at);
        end.insertText(QString::fromRawData(text.constData() + m_at, to - m_at));
        m_at = to;
        // Lines whose break is in by now get theirs.
        const int complete = m_new->blockCount() - 1;
        const std::vector<KeptBreak> &kept = m_prepared.keptBreaks;
        for (; m_nextKept < kept.size() && kept[m_nextKept].line < complete; ++m_nextKept)
            applyKeptBreak(m_new, kept[m_nextKept]);
        if (sliceForTests > 0 || std::chrono::milliseconds(spent.elapsed()) >= budget)
            break;
    }
    if (stepObserver)
        stepObserver();
    return m_at >= text.size();
}

void DocumentFill::finish()
{
    if (m_done)
        return;
    // What is left goes in as one piece: nobody is waiting to paint.
    if (m_new && m_at < total() && sliceForTests == 0) {
        QTextCursor end(m_new);
        end.movePosition(QTextCursor::End);
        const QString &text = m_prepared.document.text;
        end.insertText(QString::fromRawData(text.constData() + m_at, text.size() - m_at));
        m_at = text.size();
    }
    while (!step(std::chrono::hours(24))) {
    }
    if (m_box)
        m_box->viewport()->setUpdatesEnabled(true);
    m_done = true;
    if (!m_new) {
        // The box went with its window; the earlier document has no parent.
        deleteInBackground(m_old);
        return;
    }
    for (; m_nextKept < m_prepared.keptBreaks.size(); ++m_nextKept)
        applyKeptBreak(m_new, m_prepared.keptBreaks[m_nextKept]);
    markKeptBreaks(m_new, !m_prepared.keptBreaks.empty());
    // A fresh document: nothing to undo, nothing modified.
    m_new->setUndoRedoEnabled(true);
    m_new->setModified(false);
    m_encoded->adopt(std::move(m_prepared.encoded));
    deleteInBackground(m_old);
    if (m_finished)
        m_finished(m_prepared.document, m_encoded);
    // Hundreds of megabytes of decoded text are let go off the event loop too.
    if (m_prepared.document.text.size() > UsualSlice * 64)
        runInBackground([text = std::move(m_prepared.document.text)]() mutable { text = QString(); });
    m_prepared = {};
}

namespace testing {

void setFillSlice(qsizetype characters)
{
    sliceForTests = characters;
}

void setFillObserver(std::function<void()> observer)
{
    stepObserver = std::move(observer);
}

} // namespace testing

} // namespace ulmeno
