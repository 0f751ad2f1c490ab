// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ulmeno {

namespace {

// The active modal widget is preferred, so a box asked for during a progress window or another
// modal form stands over that one. Without either, the parent is null and the box has no owner.
QWidget *dialogParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// Hands the keyboard back to the window that asked, once the box is gone:
// without a window manager to do it, no window would have the keyboard.
void giveKeyboardBack(const QPointer<QWidget> &asker)
{
    // The QPointer is null when the asker was destroyed while the box was open. A hidden asker is
    // left inactive.
    if (asker && asker->isVisible())
        asker->activateWindow();
}

class QtDialogs final : public Dialogs
{
public:
    void message(const QString &text) override
    {
        // The asker is held in a QPointer because exec() runs the event loop, and the asker may be
        // deleted meanwhile.
        const QPointer<QWidget> asker = dialogParent();
        QMessageBox box(QMessageBox::NoIcon, applicationTitle, text, QMessageBox::Ok, asker);
        box.setObjectName(QStringLiteral("msgBox"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
        giveKeyboardBack(asker);
    }

    bool question(const QString &text, Answer onEnter) override
    {
        const QPointer<QWidget> asker = dialogParent();
        QMessageBox box(QMessageBox::NoIcon, applicationTitle, text, QMessageBox::Yes | QMessageBox::No, asker);
        box.setObjectName(QStringLiteral("questionBox"));
        box.setTextFormat(Qt::PlainText);
        // The & marks Alt+T and Alt+N as access keys for the two buttons.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("&Tak"));
        box.button(QMessageBox::No)->setText(QStringLiteral("&Nie"));
        box.setDefaultButton(onEnter == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
        // Escape counts as No, whichever button Enter was given.
        box.setEscapeButton(QMessageBox::No);
        const bool yes = box.exec() == QMessageBox::Yes;
        giveKeyboardBack(asker);
        return yes;
    }

    QString input(const QString &prompt, const QString &caption, const QString &defaultText) override
    {
        const QPointer<QWidget> asker = dialogParent();
        QInputDialog dialog(asker);
        dialog.setObjectName(QStringLiteral("inputBox"));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(defaultText);
        // A screen reader names the box by the question it answers.
        if (auto *box = dialog.findChild<QLineEdit *>())
            box->setAccessibleName(prompt);
        dialog.setOkButtonText(QStringLiteral("OK"));
        dialog.setCancelButtonText(QStringLiteral("Anuluj"));
        const bool accepted = dialog.exec() == QDialog::Accepted;
        giveKeyboardBack(asker);
        // Cancel returns an empty string, so an accepted empty entry cannot be told apart from a
        // cancel.
        return accepted ? dialog.textValue() : QString();
    }
};

QtDialogs realDialogs;
Dialogs *installed = nullptr;

} // namespace

void setDialogs(Dialogs *dialogs)
{
    installed = dialogs;
}

Dialogs &dialogs()
{
    // An installed object is used until it is replaced or cleared with nullptr. The caller keeps
    // it alive, since it is not owned here.
    return installed ? *installed : realDialogs;
}

} // namespace ulmeno
