// Puts a document into the editor's box without holding up the windows.
//
// A text of millions of lines takes the box seconds to take in, and all of
// that work must happen on the thread that paints. So the box gets a fresh
// document at once and the text goes in a slice of whole lines at a time,
// each slice short enough that the event loop turns between them; the box
// shows the text as it grows. The earlier document is kept aside meanwhile,
// whole, with its undo history: a fill dropped before finish() puts it back
// exactly as it was, and a finished one has it deleted off the event loop.
//
// What can be worked out from the text alone (its kept line breaks, the
// pieces of bytes a save reuses) is prepared beforehand, on any thread.
//
// A single line is laid out by the box as a whole whenever it is shown or
// changed: a line of tens of megabytes still holds the box for that long.
#pragma once

#include "boxtext.h"
#include "document.h"
#include "encodedtext.h"

#include <QElapsedTimer>
#include <QPointer>

#include <chrono>
#include <functional>
#include <vector>

class QObject;
class QPlainTextEdit;
class QTextDocument;

namespace ulmeno {

struct PreparedDocument
{
    Document document;
    std::vector<KeptBreak> keptBreaks;
    EncodedText::Reading encoded;
};

// Everything the box needs of a document that needs no box.
PreparedDocument prepareDocument(Document document);

class DocumentFill
{
public:
    // Told the document once it is wholly in the box, with the EncodedText
    // that follows the box's new document.
    using Finished = std::function<void(const Document &document, EncodedText *encoded)>;

    // Swaps a fresh, empty document into the box at once.
    DocumentFill(QPlainTextEdit *box, PreparedDocument prepared, Finished finished = {});
    // Unfinished, it puts the earlier document back.
    ~DocumentFill();
    DocumentFill(const DocumentFill &) = delete;
    DocumentFill &operator=(const DocumentFill &) = delete;

    // Puts slices in until the budget is spent (one at least); true once the
    // whole text is in.
    bool step(std::chrono::milliseconds budget);
    // Characters of the text put in so far, and in all.
    qsizetype filled() const { return m_at; }
    qsizetype total() const { return m_prepared.document.text.size(); }
    // Puts in whatever is left, makes the new document the box's for good
    // and lets the earlier one go.
    void finish();

private:
    qsizetype sliceEnd(qsizetype from) const;

    QPointer<QPlainTextEdit> m_box;
    QPointer<QTextDocument> m_old;
    QPointer<QObject> m_oldParent;
    QPointer<QTextDocument> m_new;
    QPointer<EncodedText> m_encoded;
    PreparedDocument m_prepared;
    Finished m_finished;
    qsizetype m_at = 0;
    size_t m_nextKept = 0;
    bool m_done = false;
    // Since the box last showed the text growing.
    QElapsedTimer m_painted;
};

namespace testing {
// Each step puts in exactly one slice of about this many characters (whole
// lines); 0 restores the usual slices, as many as the budget allows.
void setFillSlice(qsizetype characters);
// Called after every step of every fill, on the thread that paints.
void setFillObserver(std::function<void()> observer);
} // namespace testing

} // namespace ulmeno
