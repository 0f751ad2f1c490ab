/*
 * Supplies the message and input boxes through dialogs(): real Qt dialogs unless setDialogs() has
 * put another Dialogs in place. Each box is modal, parented to the active modal widget or else the
 * active window, and exec() runs its own event loop until it closes.
 */
#include "dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace ulmeno {

namespace {

QWidget *dialogParent()
{
    // A box opened from inside another modal dialog stacks on that dialog rather than on the
    // window beneath it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

class QtDialogs final : public Dialogs
{
public:
    void message(const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, applicationTitle, text, QMessageBox::Ok, dialogParent());
        box.setObjectName(QStringLiteral("msgBox"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    QString input(const QString &prompt, const QString &caption, const QString &defaultText) override
    {
        QInputDialog dialog(dialogParent());
        dialog.setObjectName(QStringLiteral("inputBox"));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(defaultText);
        dialog.setOkButtonText(QStringLiteral("OK"));
        dialog.setCancelButtonText(QStringLiteral("Anuluj"));
        // Cancel or the close box returns an empty string, the same as accepting an empty text.
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.textValue();
    }
};

QtDialogs realDialogs;
Dialogs *installed = nullptr;

} // namespace

void setDialogs(Dialogs *dialogs)
{
    // Not owned; null brings back the real Qt dialogs.
    installed = dialogs;
}

Dialogs &dialogs()
{
    return installed ? *installed : realDialogs;
}

} // namespace ulmeno
