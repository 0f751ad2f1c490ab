// SPDX-License-Identifier: GPL-3.0-or-later
#include "documentloader.h"

#include "background.h"
#include "dialogs.h"
#include "document.h"
#include "encoding.h"
#include "errors.h"
#include "filereader.h"
#include "frmedytor.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// The start of a file shown while the rest is read: enough lines for any
// screen, little enough to be decoded at once.
constexpr qint64 PreviewBytes = qint64(256) << 10;

// What the reading thread shares with the window. It lives as long as either
// needs it: a cancelled reading may end after the window has gone on.
struct Reading
{
    ReadProgress progress;
    std::mutex mutex;
    // The file's first lines, once read; taken by the window.
    QByteArray preview;
    bool previewMade = false;
    std::shared_ptr<text::TextSource> source;
    std::exception_ptr failure;
    FileStamp stamp;
    SizeChange change = SizeChange::None;
};

void showReading(ProgressWindow &window, const QString &fileName, qint64 done, qint64 total)
{
    window.display(u"Wczytywanie pliku %1…\nPrzeczytano %2 MB z %3 MB."_s.arg(fileName, megabytesText(done),
                                                                             megabytesText(total)),
                   progressSteps(done, total));
}

// The first bytes of a file up to the end of a line (or of a character, in
// a line longer than they are).
QByteArray previewOf(QByteArrayView bytes)
{
    qsizetype end = bytes.size();
    const qsizetype lineEnd = bytes.lastIndexOf('\n');
    if (lineEnd >= 0)
        end = lineEnd + 1;
    else
        while (end > 0 && end > bytes.size() - 4 && (uchar(bytes.at(end - 1)) & 0xC0) == 0x80)
            --end;
    return bytes.first(end).toByteArray();
}

// The box's text while a file is read: its start shown, what the box held
// before kept aside for a cancel to put back.
class Preview
{
public:
    explicit Preview(TextBox *box)
        : m_box(box)
    {
    }
    ~Preview()
    {
        // Not shown in the end: the earlier text comes back as it was.
        if (m_earlier && m_box) {
            m_box->exchangeBuffer(std::move(m_earlier));
            m_box->restoreView(m_earlierView);
        }
    }
    Preview(const Preview &) = delete;
    Preview &operator=(const Preview &) = delete;

    void show(QByteArray bytes)
    {
        if (!m_box)
            return;
        std::unique_ptr<text::TextBuffer> shown = textOf(std::move(bytes));
        if (m_earlier) {
            m_box->setBuffer(std::move(shown));
            return;
        }
        m_earlierView = m_box->view();
        m_earlier = m_box->exchangeBuffer(std::move(shown));
    }
    // The file is in the box for good: the earlier text goes.
    void done()
    {
        if (m_box && m_earlier)
            TextBox::release(std::move(m_earlier));
        m_earlier.reset();
    }

private:
    QPointer<TextBox> m_box;
    std::unique_ptr<text::TextBuffer> m_earlier;
    TextBox::View m_earlierView;
};

} // namespace

Loading loadDocument(const QString &fileName, frmEdytor &editor, QWidget *parent)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    editor.load();
    ProgressWindow progress(u"progressWczytywanie"_s, ProgressWindow::Cancel::Allowed, parent);
    showReading(progress, shown, 0, 0);
    // Input goes nowhere until the progress window is up: the dialog that
    // asked for the file must not be pressed twice.
    BusyWait busy(progress);
    auto reading = std::make_shared<Reading>();
    Preview preview(editor.txtOknoTekstu);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&progress, &shown, &preview, reading] {
        showReading(progress, shown, reading->progress.done.load(), reading->progress.total.load());
        QByteArray first;
        {
            const std::lock_guard lock(reading->mutex);
            first = std::exchange(reading->preview, QByteArray());
        }
        if (!first.isNull())
            preview.show(std::move(first));
    });
    tick.start(10);
    const auto piece = [reading](QByteArrayView soFar) {
        if (reading->previewMade || (soFar.size() < PreviewBytes && soFar.size() < reading->progress.total.load()))
            return;
        reading->previewMade = true;
        QByteArray first = previewOf(soFar.first(std::min<qsizetype>(soFar.size(), PreviewBytes)));
        const std::lock_guard lock(reading->mutex);
        reading->preview = std::move(first);
    };
    const bool read = busy.waitFor(
        [reading, fileName, piece] {
            try {
                // The memory an opened file takes is what the text model
                // takes for it; the reader refuses a file before reading
                // when there is not that much.
                QByteArray bytes = readRegularFile(fileName, {.progress = &reading->progress,
                                                              .memoryToOpen = text::TextBuffer::memoryToOpen,
                                                              .piece = piece,
                                                              .stamp = &reading->stamp,
                                                              .change = &reading->change});
                text::EncodingDetector detector;
                detector.feed(bytes);
                auto source = std::make_shared<text::TextSource>(std::move(bytes), detector.result());
                source->buildIndex(&reading->progress.cancelled);
                if (!reading->progress.cancelled.load())
                    reading->source = std::move(source);
            } catch (const ReadCancelled &) {
            } catch (const std::bad_alloc &) {
                reading->source.reset();
                reading->failure = std::make_exception_ptr(outOfMemoryFor(fileName));
            } catch (...) {
                reading->failure = std::current_exception();
            }
        },
        [&progress] { return progress.cancelled(); });
    tick.stop();
    if (!read) {
        // The thread stops at its next piece and frees what it read.
        reading->progress.cancelled.store(true);
        return Loading::Cancelled;
    }
    if (reading->failure)
        std::rethrow_exception(reading->failure);
    if (!reading->source)
        return Loading::Cancelled;
    const qint64 bytesRead = reading->source->size();
    try {
        editor.setText(std::make_unique<text::TextBuffer>(std::move(reading->source)), fileName);
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFor(fileName);
    }
    preview.done();
    editor.setOpenedFile(fileName, reading->stamp);
    if (reading->change != SizeChange::None)
        msgBox(changedWhileRead(fileName, reading->change, reading->stamp.size, bytesRead));
    return Loading::Done;
}

} // namespace ulmeno
