// SPDX-License-Identifier: GPL-3.0-or-later
// What the window tests share: scripted dialogs and a user's way of reaching
// menu items and close boxes.
#pragma once

#include "dialogs.h"

#include <QList>
#include <QLocale>
#include <QStringList>

class QMainWindow;
class QWidget;

namespace ulmeno::test {

// Replaces the message, input and question boxes for as long as it lives:
// messages are recorded, input boxes and questions are answered from their
// queues. An input box asked with an empty queue is answered as cancelled, a
// question with "Nie", and recorded as unexpected.
class ScriptedDialogs final : public Dialogs
{
public:
    struct Question
    {
        QString prompt;
        QString caption;
        QString defaultText;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void message(const QString &text) override;
    QString input(const QString &prompt, const QString &caption, const QString &defaultText) override;
    // Answers with the next of replies; no, when none is left.
    bool question(const QString &text, Answer onEnter) override;

    QStringList messages;
    QList<Question> questions;
    QStringList answers;
    // Yes/no questions asked, what Enter would have said to each, and the
    // replies to give.
    QStringList asked;
    QList<Answer> onEnter;
    QList<bool> replies;
    int unexpectedQuestions = 0;
};

// For as long as it lives, the program runs as for a user of `locale`: numbers
// in its way and Qt's own texts in its language, loaded as the program loads
// them. Afterwards the C locale and Qt's untranslated texts are back.
class UserLocale final
{
public:
    explicit UserLocale(const QLocale &locale);
    ~UserLocale();
    UserLocale(const UserLocale &) = delete;
    UserLocale &operator=(const UserLocale &) = delete;

    // Whether a translation of Qt's texts was found for the locale.
    bool translated() const { return m_translated; }

private:
    bool m_translated = false;
};

// Walks a menu path as a user does, clicking the menu bar's title and then
// each item of the popups: clickMenu(window, {"Menu", "Programy", "kalkulator"}).
// Fails the current test when an item is not found.
bool clickMenu(QMainWindow *window, const QStringList &captions);

// Closes every open popup menu, as Escape pressed often enough does.
void closeMenus();

// Types text key by key as a keyboard would, Polish letters included
// (QTest::keyClicks() squeezes them through Latin-1); "\n" is the Enter key.
void typeText(QWidget *widget, const QString &text);

// Waits until the deferred deletions of unloaded windows have run.
void flushDeletes();

// The window's close box.
void closeWindow(QWidget *window);

} // namespace ulmeno::test
