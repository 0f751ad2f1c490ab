// SPDX-License-Identifier: GPL-3.0-or-later
// A text pasted into the box, made ready to go in: its line breaks made the
// text's own (a CR LF, a lone CR and a lone LF each become the text's
// break), after the memory budget (memorybudget.h) has said there is room
// for the copy and for what the text model takes for it. A large text is
// made ready on a thread of its own, as an opening is read: every window
// keeps painting, a progress window shows after a quiet moment, and its
// "Anuluj" (Escape, the close box) leaves the text as it was.
//
// Limits: the text comes whole from the clipboard first (Qt's clipboard
// gives nothing in pieces), and going into the text model is one undo step
// made on the event loop's thread, after the progress window has gone.
#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <optional>

class QWidget;

namespace ulmeno {

// The text with every line break written as `style`; a null string once
// cancel has become true. `done` counts the characters gone through.
QString inLineStyle(const QString &text, QStringView style, const std::atomic<bool> *cancel = nullptr,
                    std::atomic<qint64> *done = nullptr);

// The memory a paste of the text takes on its way in, beside the text
// itself: its copy in `style` where one is made, and the text model's.
qint64 memoryToPaste(const QString &text, QStringView style);

// The text ready to go into the box, or nullopt when the user cancelled.
// Raises std::bad_alloc, before anything is made, when the memory budget
// has no room for it.
std::optional<QString> preparePaste(const QString &text, QStringView style, QWidget *over);

namespace testing {
// Called on the preparing thread as it goes, with the characters gone
// through and their number: a slow paste for tests.
void setPasteObserver(std::function<void(qint64 done, qint64 total)> observer);
} // namespace testing

} // namespace ulmeno
