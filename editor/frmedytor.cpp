// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmedytor.h"

#include "background.h"
#include "dialogs.h"
#include "documentsaver.h"
#include "filenames.h"
#include "fontsize.h"
#include "guard.h"
#include "printer.h"
#include "recovery.h"
#include "twips.h"

#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// The files a drag carries: its addresses when every one is a local file,
// else none. A name's bytes are kept also where they are no UTF-8.
QStringList droppedFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            return {};
#ifdef Q_OS_UNIX
        files += readablePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#else
        files += url.toLocalFile();
#endif
    }
    return files;
}

// Takes a drag, or its drop, of local files, as a copy only: a file manager
// removes what was moved.
bool acceptAsCopy(QDropEvent &event)
{
    if (!(event.possibleActions() & Qt::CopyAction) || droppedFiles(event.mimeData()).isEmpty())
        return false;
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

} // namespace

frmEdytor::frmEdytor()
    : Form({.name = u"frmEdytor"_s,
            .caption = u"Pelmix  BezNazwy00"_s,
            .clientWidth = 4635,
            .clientHeight = 3465,
            .startState = FormDesign::StartState::Maximized})
{
    connect(&m_journal, &JournalWriter::failed, this, [](const QString &message) { msgBox(message); });
}

namespace {

QByteArray storedAbsolutePath(const QString &fileName)
{
    return storedPath(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

void frmEdytor::setText(std::unique_ptr<text::TextBuffer> text, const QString &fileName)
{
    if (!text)
        text = std::make_unique<text::TextBuffer>();
    text::JournalOrigin origin;
    origin.encoding = origin.savedIn = text->encoding();
    origin.lineBreak = text->lineBreak();
    std::shared_ptr<text::TextSource> source = text->source();
    if (!fileName.isEmpty() && source) {
        origin.kind = text::JournalOrigin::Kind::File;
        origin.path = storedAbsolutePath(fileName);
        origin.size = origin.textBytes = source->size();
    } else if (source && source->size() > 0) {
        // Bytes no file is named for could not be found again: no journal.
        takeText(std::move(text), origin, {});
        m_journal.end();
        return;
    }
    takeText(std::move(text), origin, std::move(source));
}

void frmEdytor::takeText(std::unique_ptr<text::TextBuffer> text, const text::JournalOrigin &origin,
                         std::shared_ptr<text::TextSource> source)
{
    load();
    m_encoding = origin.savedIn;
    text::JournalOrigin started = origin;
    started.started = QDateTime::currentMSecsSinceEpoch();
    m_journal.begin(started, std::move(source));
    txtOknoTekstu->setBuffer(std::move(text));
    m_savedRevision = txtOknoTekstu->buffer().revision();
    m_openedName.clear();
    m_openedStamp.reset();
}

bool frmEdytor::isSaved() const
{
    return txtOknoTekstu && m_savedRevision == txtOknoTekstu->buffer().revision();
}

void frmEdytor::setOpenedFile(const QString &fileName, const FileStamp &stamp)
{
    m_openedName = fileName;
    m_openedStamp = stamp;
}

void frmEdytor::build()
{
    txtOknoTekstu = add<TextBox>(u"txtOknoTekstu"_s, {1440, 600, 1575, 975});
    txtOknoTekstu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtOknoTekstu->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtOknoTekstu->setAccessibleName(u"Tekst dokumentu"_s);
    window()->setAcceptDrops(true);
    window()->installEventFilter(this);

    mnuPlik = addMenu(u"mnuPlik"_s, u"&Plik"_s);
    mnuNowy = addItem(u"mnuNowy"_s, u"&Nowy"_s, mnuPlik);
    mnuOtworz = addItem(u"mnuOtworz"_s, u"&Otworz"_s, mnuPlik);
    mnuZapisz = addItem(u"mnuZapisz"_s, u"&Zapisz"_s, mnuPlik);
    mnuDrukuj = addItem(u"mnuDrukuj"_s, u"&Drukuj"_s, mnuPlik);
    mnuSeperator = mnuPlik->addSeparator();
    mnuSeperator->setObjectName(u"mnuSeperator"_s);
    mnuKoniec = addItem(u"mnuKoniec"_s, u"&Koniec"_s, mnuPlik);
    mnuFormat = addMenu(u"mnuFormat"_s, u"&Format"_s);
    mnuWielkosc = addItem(u"mnuWielkosc"_s, u"&Wielkość czcionki"_s, mnuFormat);
    mnuPogrubiony = addItem(u"mnuPogrubiony"_s, u"Po&grubiony"_s, mnuFormat);
    mnuKursywa = addItem(u"mnuKursywa"_s, u"&Kursywa"_s, mnuFormat);
    mnuPodkreslony = addItem(u"mnuPodkreslony"_s, u"Podk&reslony"_s, mnuFormat);
    for (QAction *item : {mnuPogrubiony.data(), mnuKursywa.data(), mnuPodkreslony.data()})
        item->setCheckable(true);

    on(mnuNowy.data(), &QAction::triggered, &frmEdytor::mnuNowy_Click);
    on(mnuOtworz.data(), &QAction::triggered, &frmEdytor::mnuOtworz_Click);
    on(mnuZapisz.data(), &QAction::triggered, &frmEdytor::mnuZapisz_Click);
    on(mnuDrukuj.data(), &QAction::triggered, &frmEdytor::mnuDrukuj_Click);
    on(mnuKoniec.data(), &QAction::triggered, &frmEdytor::mnuKoniec_Click);
    on(mnuWielkosc.data(), &QAction::triggered, &frmEdytor::mnuWielkosc_Click);
    on(mnuPogrubiony.data(), &QAction::triggered, &frmEdytor::mnuPogrubiony_Click);
    on(mnuKursywa.data(), &QAction::triggered, &frmEdytor::mnuKursywa_Click);
    on(mnuPodkreslony.data(), &QAction::triggered, &frmEdytor::mnuPodkreslony_Click);
    // Every change goes to the journal as it happens, also one whose screen
    // update ran out of memory.
    connect(txtOknoTekstu.data(), &TextBox::edited, this, &frmEdytor::txtOknoTekstu_Edited);
    on(txtOknoTekstu.data(), &TextBox::cursorPositionChanged, &frmEdytor::txtOknoTekstu_CaretMoved);
    on(txtOknoTekstu.data(), &TextBox::selectionChanged, &frmEdytor::txtOknoTekstu_CaretMoved);
}

void frmEdytor::Form_Load()
{
    // A fresh box holds a fresh, empty text.
    m_encoding = text::TextEncoding::Cp1250;
    text::JournalOrigin fresh;
    fresh.started = QDateTime::currentMSecsSinceEpoch();
    m_journal.begin(fresh);
    m_savedRevision = 0;
    QTimer::singleShot(0, this, &frmEdytor::offerRecovery);

    txtOknoTekstu->move(0, 0);
    setBoxFont(FontStyle::Bold, false);
    setBoxFont(FontStyle::Italic, false);
    setBoxFont(FontStyle::Underline, false);
    printer().setFontBold(false);
    printer().setFontItalic(false);
    printer().setFontUnderline(false);
}

void frmEdytor::Form_Resize()
{
    txtOknoTekstu->resize(twipsToPixels(scaleWidth(), scaleHeight()));
}

void frmEdytor::Form_Unload()
{
    // The user let the text go.
    m_journal.end();
}

void frmEdytor::txtOknoTekstu_Edited(const text::TextChange &change)
{
    m_journal.changed(change, txtOknoTekstu->buffer().snapshot(), txtOknoTekstu->cursorPosition(),
                      txtOknoTekstu->anchorPosition(), caption());
}

void frmEdytor::txtOknoTekstu_CaretMoved()
{
    m_journal.caretMoved(txtOknoTekstu->cursorPosition(), txtOknoTekstu->anchorPosition());
}

void frmEdytor::offerRecovery()
{
    if (!isLoaded())
        return;
    for (FoundJournal &found : deadJournals()) {
        if (!questionBox(recoveryQuestion(found), Dialogs::Answer::Yes)) {
            removeJournal(found);
            continue;
        }
        Recovered recovered;
        try {
            recovered = recover(found);
        } catch (const std::bad_alloc &) {
            // The journal stays, for a start with more memory at hand.
            msgBox(u"Za mało pamięci, by przywrócić tekst; zostanie zaproponowany przy następnym otwarciu edytora."_s);
            return;
        }
        switch (recovered.from) {
        case Recovered::From::Origin:
            takeText(std::move(recovered.text), recovered.origin, {});
            // The journal goes on where it ended, so that a crash now loses nothing of it.
            m_journal.resume(found.file, found.path, recovered.origin, found.contents.soundBytes);
            break;
        case Recovered::From::SavedFile:
            takeText(std::move(recovered.text), recovered.origin, {});
            m_journal.hold(found.file, found.path);
            break;
        case Recovered::From::Passages: {
            msgBox(originChangedMessage(found));
            text::JournalOrigin fresh;
            fresh.lineBreak = recovered.text->lineBreak();
            takeText(std::move(recovered.text), fresh, {});
            // Kept until the text is saved or let go.
            m_journal.hold(found.file, found.path);
            setCaption(u"Pelmix  BezNazwy00"_s);
            txtOknoTekstu->insertText(recovered.passages);
            break;
        }
        }
        if (recovered.from != Recovered::From::Passages) {
            setCaption(recovered.caption);
            txtOknoTekstu->restoreView({recovered.cursor, recovered.anchor, 0, 0});
            txtOknoTekstu->showPosition(recovered.cursor);
        }
        m_savedRevision.reset();
        return;
    }
}

void frmEdytor::setOpenDialog(Form *dialog)
{
    m_openDialog = dialog;
}

Loading frmEdytor::openFile(const QString &fileName, QWidget *over)
{
    const Loading loading = loadDocument(fileName, *this, over);
    if (loading == Loading::Done)
        setCaption(u"Pelmix "_s + fileName);
    return loading;
}

void frmEdytor::openFiles(const QStringList &fileNames)
{
    if (fileNames.isEmpty())
        return;
    const QString first = fileNames.constFirst();
    if (openFile(first, window()) == Loading::Done && fileNames.size() > 1)
        msgBox(u"Edytor mieści jeden tekst, więc otwarto tylko plik %1."_s.arg(QDir::toNativeSeparators(first)));
}

bool frmEdytor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window())
        return Form::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return acceptAsCopy(*static_cast<QDropEvent *>(event));
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!acceptAsCopy(*drop))
            return false;
        // Opened once the drop is over: the program the files came from
        // waits for its answer until then.
        QTimer::singleShot(0, window(), [this, files = droppedFiles(drop->mimeData())] {
            runGuarded([&] { openFiles(files); });
        });
        return true;
    }
    default:
        return false;
    }
}

void frmEdytor::mnuOtworz_Click()
{
    if (m_openDialog)
        m_openDialog->showModal();
}

void frmEdytor::mnuNowy_Click()
{
    // A new text is a new document, whatever the file the old one came from
    // (its encoding and line breaks go with it). The box takes a fresh one at
    // once and lets the old one go off the event loop.
    setText(std::make_unique<text::TextBuffer>());
}

void frmEdytor::mnuZapisz_Click()
{
    const QString name = inputBox(u"Wpisz nazwę pliku"_s, u"Zapisz"_s);
    if (name.isEmpty())
        return;
    // As careful editors do: someone else's change on the disk is not
    // written over unasked.
    if (m_openedStamp) {
        const DiskChange change = diskChange(m_openedName, *m_openedStamp, name);
        if (change != DiskChange::None && !questionBox(diskChangeQuestion(change, name), Dialogs::Answer::No))
            return;
    }
    saveAs(name);
    // Closed while the file was written (not by the user, whose input waits),
    // the window would only be loaded again by its caption.
    if (isLoaded())
        setCaption(u"Pelmix "_s + name);
}

void frmEdytor::saveAs(const QString &fileName)
{
    load();
    const text::TextSnapshot text = txtOknoTekstu->buffer().snapshot();
    const quint64 revision = txtOknoTekstu->buffer().revision();
    // Where the text goes is in its journal before any file is replaced, so
    // that a crash during the save still finds the text.
    m_journal.saving(storedAbsolutePath(fileName), u"Pelmix "_s + fileName, text, m_encoding);
    {
        ProgressWindow progress(u"progressZapisywanie"_s, ProgressWindow::Cancel::NotAllowed, window());
        progress.display(u"Zapisywanie pliku %1…"_s.arg(QDir::toNativeSeparators(fileName)), 0);
        BusyWait busy(progress);
        busy.waitFor([this] { m_journal.wait(); });
    }
    m_encoding = saveDocument(fileName, text, m_encoding, window());
    m_journal.saved();
    m_savedRevision = revision;
    // What is on the disk now is this text.
    struct stat saved;
    if (::stat(storedPath(fileName).constData(), &saved) == 0)
        setOpenedFile(fileName, stampOf(saved));
}

void frmEdytor::mnuDrukuj_Click()
{
    const text::TextBuffer &text = txtOknoTekstu->buffer();
    if (text.isEmpty()) {
        msgBox(u"Brak tekstu do drukowania"_s);
        return;
    }
    // Line by line from the text itself: a long text is never copied whole.
    for (qint64 line = 0, lines = text.lineCount(); line < lines; ++line)
        printer().printLine(text.text(text.lineStart(line), text.lineLength(line)));
    printer().endDoc();
}

void frmEdytor::mnuKoniec_Click()
{
    hide();
}

void frmEdytor::mnuWielkosc_Click()
{
    const QString answer = inputBox(u"Podaj wielkość czcionki:"_s, u"Wielkość czcionki"_s, u"8"_s);
    if (answer.isEmpty())
        return;
    const std::optional<float> size = fontSizeFromText(answer);
    if (!size) {
        msgBox(u"Wielkość czcionki musi być liczbą od 1 do 2160."_s);
        return;
    }
    QFont font = txtOknoTekstu->font();
    font.setPointSizeF(*size);
    txtOknoTekstu->setFont(font);
    printer().setFontSize(QFontInfo(txtOknoTekstu->font()).pointSizeF());
}

void frmEdytor::mnuPogrubiony_Click()
{
    toggle(FontStyle::Bold);
}

void frmEdytor::mnuKursywa_Click()
{
    toggle(FontStyle::Italic);
}

void frmEdytor::mnuPodkreslony_Click()
{
    toggle(FontStyle::Underline);
}

void frmEdytor::toggle(FontStyle style)
{
    const QFont font = txtOknoTekstu->font();
    bool on = false;
    QAction *item = nullptr;
    switch (style) {
    case FontStyle::Bold:
        on = !font.bold();
        item = mnuPogrubiony;
        printer().setFontBold(on);
        break;
    case FontStyle::Italic:
        on = !font.italic();
        item = mnuKursywa;
        printer().setFontItalic(on);
        break;
    case FontStyle::Underline:
        on = !font.underline();
        item = mnuPodkreslony;
        printer().setFontUnderline(on);
        break;
    }
    setBoxFont(style, on);
    item->setChecked(on);
}

void frmEdytor::setBoxFont(FontStyle style, bool on)
{
    QFont font = txtOknoTekstu->font();
    switch (style) {
    case FontStyle::Bold: font.setBold(on); break;
    case FontStyle::Italic: font.setItalic(on); break;
    case FontStyle::Underline: font.setUnderline(on); break;
    }
    txtOknoTekstu->setFont(font);
}

} // namespace ulmeno
