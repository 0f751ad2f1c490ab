// SPDX-License-Identifier: GPL-3.0-or-later
#include "uitest.h"

#include "translations.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace ulmeno::test {

ScriptedDialogs::ScriptedDialogs()
{
    // Installs itself as the program's dialogs through setDialogs; the destructor hands nullptr
    // back, so once it ends no scripted instance is left installed.
    setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogs(nullptr);
}

void ScriptedDialogs::message(const QString &text)
{
    messages << text;
}

QString ScriptedDialogs::input(const QString &prompt, const QString &caption, const QString &defaultText)
{
    // Each call is recorded before the queue is checked, so questions also lists the unanswered
    // ones; answers are used first in, first out.
    questions << Question{prompt, caption, defaultText};
    if (answers.isEmpty()) {
        ++unexpectedQuestions;
        return {};
    }
    return answers.takeFirst();
}

bool ScriptedDialogs::question(const QString &text, Answer enter)
{
    asked << text;
    // asked and onEnter always grow together, so one index gives a question's text and what Enter
    // would have answered.
    onEnter << enter;
    if (replies.isEmpty()) {
        ++unexpectedQuestions;
        return false;
    }
    return replies.takeFirst();
}

UserLocale::UserLocale(const QLocale &locale)
{
    // The default locale is set before the translations are installed, and the destructor restores
    // both in that same order.
    QLocale::setDefault(locale);
    m_translated = installTranslations(locale);
}

UserLocale::~UserLocale()
{
    QLocale::setDefault(QLocale::c());
    installTranslations(QLocale::c());
}

namespace {

QAction *findAction(const QList<QAction *> &actions, const QString &caption)
{
    for (QAction *action : actions) {
        // Exact text match, so a caption must carry any & of its mnemonic, as in "&Plik".
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}

} // namespace

bool clickMenu(QMainWindow *window, const QStringList &captions)
{
    if (!window || captions.isEmpty())
        return false;
    QMenuBar *bar = window->menuBar();
    QAction *action = findAction(bar->actions(), captions.first());
    if (!action) {
        qWarning("menu bar has no \"%s\"", qPrintable(captions.first()));
        return false;
    }
    // The title is clicked at the centre of its geometry, as a user's mouse would.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
    QMenu *popup = action->menu();
    for (qsizetype i = 1; i < captions.size(); ++i) {
        // Each further caption needs the popup opened by the previous click to become visible
        // within qWaitFor's default timeout; a null popup means the previous item had no submenu.
        if (!popup || !QTest::qWaitFor([popup] { return popup->isVisible(); })) {
            qWarning("menu \"%s\" did not open", qPrintable(captions.at(i - 1)));
            return false;
        }
        action = findAction(popup->actions(), captions.at(i));
        if (!action) {
            qWarning("menu has no \"%s\"", qPrintable(captions.at(i)));
            return false;
        }
        // Read first: the last click may take the whole window away.
        QMenu *next = action->menu();
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
        popup = next;
    }
    // Returns right after the last click, without waiting for what it triggered.
    return true;
}

void closeMenus()
{
    // Closing the active popup can leave its parent popup active, so this loops until none is
    // left.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void typeText(QWidget *widget, const QString &text)
{
    // Characters other than LF go as Key_unknown carrying the character as text, so the widget
    // receives them as typed input.
    for (QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void flushDeletes()
{
    // Runs every pending deleteLater() at once, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void closeWindow(QWidget *window)
{
    // QVERIFY returns from this function on a null window and fails the test, so close() is never
    // reached.
    QVERIFY(window);
    window->close();
}

} // namespace ulmeno::test
