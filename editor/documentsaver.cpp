// SPDX-License-Identifier: GPL-3.0-or-later
#include "documentsaver.h"

#include "background.h"
#include "document.h"
#include "errors.h"
#include "memorybudget.h"
#include "savefile.h"

#include <QDir>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

constexpr qint64 SaveMemory = qint64(4) << 20;

// What the writing thread shares with the window; it lives as long as
// either needs it.
struct Saving
{
    explicit Saving(text::TextSnapshot snapshot)
        : text(std::move(snapshot))
    {
    }
    const text::TextSnapshot text;
    std::atomic<text::TextEncoding> encoding{text::TextEncoding::Cp1250};
    std::atomic<qint64> written{0};
    std::atomic<qint64> total{-1};
};

void showWriting(ProgressWindow &window, const QString &fileName, qint64 done, qint64 total)
{
    window.display(u"Zapisywanie pliku %1…\nZapisano %2 MB z %3 MB."_s.arg(fileName, megabytesText(done),
                                                                         megabytesText(total)),
                   progressSteps(done, total));
}

} // namespace

text::TextEncoding saveDocument(const QString &fileName, text::TextSnapshot text, text::TextEncoding preferred,
                                QWidget *over)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const auto outOfMemory = [&shown] {
        return RuntimeError(ErrorCode::OutOfMemory,
                            u"Za mało pamięci, by zapisać plik %1. Plik pozostał bez zmian."_s.arg(shown));
    };
    // The text is encoded a piece at a time (a MiB at most) into a buffer
    // of the save's: a few of them, and the margin, are all a save takes.
    if (!memoryAllows(SaveMemory))
        throw outOfMemory();
    ProgressWindow progress(u"progressZapisywanie"_s, ProgressWindow::Cancel::NotAllowed, over);
    // No figure until the size is known.
    progress.display(u"Zapisywanie pliku %1…"_s.arg(shown), 0);
    BusyWait busy(progress);
    const auto saving = std::make_shared<Saving>(std::move(text));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&progress, &shown, saving] {
        if (const qint64 total = saving->total.load(); total >= 0)
            showWriting(progress, shown, saving->written.load(std::memory_order_relaxed), total);
    });
    tick.start(50);
    try {
        busy.waitFor([saving, fileName, preferred] {
            const text::TextEncoding encoding = savedEncoding(saving->text, preferred);
            saving->encoding.store(encoding);
            saving->total.store(documentSize(saving->text, encoding));
            saveFile(fileName, [&](ByteSink &file) {
                saving->written.store(0);
                writeDocument(saving->text, encoding, file, &saving->written);
            });
        });
    } catch (const std::bad_alloc &) {
        // The save never got as far as replacing the file.
        throw outOfMemory();
    }
    return saving->encoding.load();
}

} // namespace ulmeno
