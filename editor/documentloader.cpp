// SPDX-License-Identifier: GPL-3.0-or-later
#include "documentloader.h"

#include "background.h"
#include "dialogs.h"
#include "document.h"
#include "encoding.h"
#include "errors.h"
#include "filereader.h"
#include "frmedytor.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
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
// before kept aside for a cancel to put back. What is typed in the box
// meanwhile waits for the file's text.
class Preview
{
public:
    explicit Preview(TextBox *box)
        : m_box(box)
    {
        m_box->beginOpening();
    }
    ~Preview()
    {
        if (!m_box)
            return;
        // Not shown in the end: the earlier text comes back as it was, and
        // what was typed for the file goes with it.
        m_box->cancelOpening();
        if (m_earlier) {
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
            TextBox::release(m_box->showOpeningStart(std::move(shown)));
            return;
        }
        m_earlierView = m_box->view();
        m_earlier = m_box->showOpeningStart(std::move(shown));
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

// While a file opens, what is typed goes to the box, which keeps it for the
// file's text, wherever the focus is (the open dialog that asked for the
// file, the progress window); Escape cancels, and the progress window keeps
// its access key. Clicks reach the box and the progress window only: every
// other window takes none, as under a modal window.
class OpeningInput final : public QObject
{
public:
    OpeningInput(TextBox *box, ProgressWindow &progress)
        : m_box(box)
        , m_progress(progress)
    {
        qApp->installEventFilter(this);
    }
    ~OpeningInput() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (auto *window = qobject_cast<QWindow *>(watched)) {
            // The close box of a window beneath waits, as a modal window makes it.
            return type == QEvent::Close && event->spontaneous() && window != m_progress.windowHandle();
        }
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !isUserInput(type) || !m_box)
            return false;
        const bool inBox = widget == m_box || widget == m_box->viewport();
        if (isKey(type)) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
            const bool progressOwn = key->key() == Qt::Key_A && key->modifiers() == Qt::AltModifier;
            if (widget->window() == &m_progress && (escape || progressOwn))
                return false;
            if (escape) {
                if (type == QEvent::KeyPress)
                    m_progress.reject();
                return true;
            }
            if (inBox)
                return false;
            // What the box left goes up to the windows around it: no further.
            if (widget->isAncestorOf(m_box)) {
                event->accept();
                return true;
            }
            // Typed elsewhere, for the text all the same; no shortcut of
            // another window (Enter on the open dialog's OK) goes off.
            if (type == QEvent::KeyPress) {
                std::unique_ptr<QEvent> typed(event->clone());
                QCoreApplication::sendEvent(m_box, typed.get());
            }
            event->accept();
            return true;
        }
        if (type == QEvent::InputMethod && !inBox && !widget->isAncestorOf(m_box)) {
            std::unique_ptr<QEvent> typed(event->clone());
            QCoreApplication::sendEvent(m_box, typed.get());
            return true;
        }
        if (widget->window() == &m_progress)
            return false;
        if (inBox) {
            if (isMouse(type) && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)
                return true;
            // The box's menu and a drop would start what the opening is doing.
            return type == QEvent::ContextMenu || type == QEvent::DragEnter || type == QEvent::DragMove
                   || type == QEvent::Drop;
        }
        return true;
    }

private:
    static bool isKey(QEvent::Type type)
    {
        return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
    }
    static bool isMouse(QEvent::Type type)
    {
        return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
               || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    }
    static bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
            return true;
        default:
            return false;
        }
    }

    QPointer<TextBox> m_box;
    ProgressWindow &m_progress;
};

} // namespace

Loading loadDocument(const QString &fileName, frmEdytor &editor, QWidget *parent)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    editor.load();
    ProgressWindow progress(u"progressWczytywanie"_s, ProgressWindow::Cancel::Allowed, parent);
    showReading(progress, shown, 0, 0);
    BusyWait busy(progress);
    auto reading = std::make_shared<Reading>();
    Preview preview(editor.txtOknoTekstu);
    // Typing goes on from the first screen; nothing else is pressed meanwhile
    // (the dialog that asked for the file not twice).
    OpeningInput input(editor.txtOknoTekstu, progress);
    busy.admitInput();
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
                // One pass over the bytes finds their lines, their
                // encoding and their checksum.
                auto source = std::make_shared<text::TextSource>(std::move(bytes), text::TextSource::Detect::Encoding);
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
