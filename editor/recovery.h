// SPDX-License-Identifier: GPL-3.0-or-later
// Texts left by a program that did not end as it should: the journals in the
// journals' folder (editor/journalwriter.h) that no living program holds,
// and the texts made again from them.
//
// A text is made again from its origin exactly (bytes, caret, encoding,
// line breaks, caption) when the origin is as it was: a new text always; a
// file when its path still leads to the same file (device, inode, size,
// modification time) with the same checksum, or, when the journal's last
// record is a save that took place, the saved file. Otherwise the changes
// cannot be put onto it: the passages they added come back instead as a new
// text (text::addedPassages()).
#pragma once

#include "journal.h"
#include "system.h"

#include <QString>

#include <memory>
#include <vector>

namespace ulmeno {

struct FoundJournal
{
    // Open and locked by this program; the lock goes with it.
    std::shared_ptr<sys::Descriptor> file;
    QByteArray path;
    text::JournalContents contents;
};

// The journals no living program holds, the oldest change first; each is
// locked by this program while it is kept. A file there with no journal in
// it (made by a program killed before it wrote one) is removed once it is a
// minute old.
std::vector<FoundJournal> deadJournals();

// The sentence that offers the text back.
QString recoveryQuestion(const FoundJournal &journal);

struct Recovered
{
    enum class From { Origin, SavedFile, Passages };
    From from = From::Passages;
    std::unique_ptr<text::TextBuffer> text;
    qint64 cursor = 0;
    qint64 anchor = 0;
    QString caption;
    text::TextEncoding savedIn = text::TextEncoding::Cp1250;
    // What a journal of the text starts from: the journal's own origin
    // (From::Origin), the saved file (From::SavedFile).
    text::JournalOrigin origin;
    // The last change made again (From::Origin).
    quint64 serial = 0;
    // From::Passages: what goes into the new, empty text.
    QString passages;
};

Recovered recover(const FoundJournal &journal);

// The sentence said when the origin changed.
QString originChangedMessage(const FoundJournal &journal);

// Removes a journal the user declined.
void removeJournal(const FoundJournal &journal);

} // namespace ulmeno
