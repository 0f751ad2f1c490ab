// The text editor: one text in a box that fills the window, saved to a file
// named by the user, printed, and set in one font. Every font change is
// repeated on the system's printer.
#pragma once

#include "document.h"
#include "documentfill.h"
#include "encodedtext.h"
#include "form.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>

#include <functional>
#include <memory>

namespace ulmeno {

class frmEdytor final : public Form
{
    Q_OBJECT

public:
    frmEdytor();

    // Puts a document read from a file into the box (loading the window if
    // needed), so that a later Save keeps its encoding and line breaks. The
    // caption is the caller's to set.
    void setDocument(const Document &document);
    // The same a slice at a time, for a text too large to go in at once: the
    // box shows the new text as it grows; a fill dropped unfinished puts the
    // earlier text back (see DocumentFill).
    std::unique_ptr<DocumentFill> fillDocument(PreparedDocument prepared);
    // The box's text as Save writes it, with the encoding and style it keeps.
    Document document();
    // Writes the box's text to the file as Save does, keeping the document's
    // encoding and line breaks; a failure raises a RuntimeError and leaves
    // any earlier file as it was. The file is written on a thread of its own
    // while every window keeps painting (with a busy cursor, and after a
    // moment a window saying so); user input waits meanwhile.
    void saveAs(const QString &fileName);
    // The window "&Otworz" shows; none until the composition gives one.
    void setOpenDialog(Form *dialog);

    QPointer<QPlainTextEdit> txtOknoTekstu;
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

    // Box flag, check mark and printer flag turn on together, or off together.
    void toggle(FontStyle style);
    void setBoxFont(FontStyle style, bool on);

    // How the text in the box is written back; reset with the text.
    TextEncoding m_encoding = TextEncoding::Cp1250;
    LineBreak m_lineBreak = LineBreak::CrLf;
    // The box's text as the file holds it; made with the box.
    QPointer<EncodedText> m_encodedText;
    QPointer<Form> m_openDialog;
};

} // namespace ulmeno
