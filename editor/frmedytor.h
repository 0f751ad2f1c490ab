// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor: one text in a box that fills the window, saved to a file
// named by the user, printed, and set in one font. Every font change is
// repeated on the system's printer.
#pragma once

#include "documentloader.h"
#include "filestamp.h"
#include "form.h"
#include "journalwriter.h"
#include "textbox.h"

#include <optional>

#include <QAction>
#include <QMenu>

#include <memory>
#include <optional>

namespace ulmeno {

class frmEdytor final : public Form
{
    Q_OBJECT

public:
    frmEdytor();

    // Puts a text into the box (loading the window if needed): a file's, as
    // the open dialog reads it (fileName names the file), or an empty one. A
    // later Save writes it in its own encoding and keeps its line breaks. The
    // caption is the caller's to set. The text's journal starts afresh.
    void setText(std::unique_ptr<text::TextBuffer> text, const QString &fileName = {});
    // Whether the text is as it was opened, made new or last saved; a text
    // given back after a crash is not.
    bool isSaved() const;
    // Offers back, one by one, the texts of programs that ended without
    // closing their editor (editor/recovery.h), until one is taken; those
    // not yet offered wait for the next opening. Runs by itself just after
    // the window is loaded.
    void offerRecovery();
    JournalWriter &journal() { return m_journal; }
    // The file the text in the box was read from, as it was then: a Save
    // over it asks first when someone has changed it on the disk since.
    // setText() forgets it.
    void setOpenedFile(const QString &fileName, const FileStamp &stamp);
    // The encoding a Save writes in (UTF-8 when code page 1250 cannot hold
    // the text): the file's own, or the one last saved in.
    text::TextEncoding encoding() const { return m_encoding; }
    // Writes the box's text to the file as Save does; a failure raises a
    // RuntimeError and leaves any earlier file as it was. The file is
    // written on a thread of its own while every window keeps painting
    // (with a busy cursor, and after a moment a window saying so); user
    // input waits meanwhile.
    void saveAs(const QString &fileName);
    // The window "&Otworz" shows; none until the composition gives one.
    void setOpenDialog(Form *dialog);
    // Opens a file as the open dialog's "&OK" does: through the loader, with
    // its progress window over the given one, its cancel and its messages;
    // the caption follows the file.
    Loading openFile(const QString &fileName, QWidget *over);
    // Files handed over at once, dropped on the window or named on the
    // command line. The editor holds one text: the first is opened, and a
    // message names it when there were more.
    void openFiles(const QStringList &fileNames);

    QPointer<TextBox> txtOknoTekstu;
    QPointer<QMenu> mnuPlik;
    QPointer<QAction> mnuNowy;
    QPointer<QAction> mnuOtworz;
    QPointer<QAction> mnuZapisz;
    QPointer<QAction> mnuDrukuj;
    QPointer<QAction> mnuSeperator;
    QPointer<QAction> mnuKoniec;
    QPointer<QMenu> mnuFormat;
    QPointer<QAction> mnuWielkosc;
    QPointer<QAction> mnuPogrubiony;
    QPointer<QAction> mnuKursywa;
    QPointer<QAction> mnuPodkreslony;

protected:
    void build() override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload() override;
    // Local files dragged from another program onto the window (or onto the
    // box, which leaves them to the window) open as if picked in the open
    // dialog; anything else dropped is not taken.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class FontStyle { Bold, Italic, Underline };

    void mnuNowy_Click();
    void mnuOtworz_Click();
    void mnuZapisz_Click();
    void mnuDrukuj_Click();
    void mnuKoniec_Click();
    void mnuWielkosc_Click();
    void mnuPogrubiony_Click();
    void mnuKursywa_Click();
    void mnuPodkreslony_Click();

    void txtOknoTekstu_Edited(const text::TextChange &change);
    void txtOknoTekstu_CaretMoved();
    // The box takes the text, its journal starting from origin.
    void takeText(std::unique_ptr<text::TextBuffer> text, const text::JournalOrigin &origin,
                  std::shared_ptr<text::TextSource> source);

    // Box flag, check mark and printer flag turn on together, or off together.
    void toggle(FontStyle style);
    void setBoxFont(FontStyle style, bool on);

    // What a Save writes in; set with the text.
    text::TextEncoding m_encoding = text::TextEncoding::Cp1250;
    QPointer<Form> m_openDialog;
    JournalWriter m_journal;
    // The text's revision when it was last as saved; none for a text given back.
    std::optional<quint64> m_savedRevision = 0;
    // The file the text came from, or was last saved as.
    QString m_openedName;
    std::optional<FileStamp> m_openedStamp;
};

} // namespace ulmeno
