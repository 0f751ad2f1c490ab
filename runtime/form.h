// SPDX-License-Identifier: GPL-3.0-or-later
// A window of the system: one instance for the whole run, controls only while
// loaded. See runtime.h for the contract.
#pragma once

#include "guard.h"
#include "optionbutton.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <optional>
#include <type_traits>

class QAction;
#include <QMainWindow>
class QMenu;
class QWidget;

namespace ulmeno {

class FormWindow;

// A control's place on the client area, in twips, as the layout tables give it.
struct TwipsRect
{
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// The window's own settings from its layout table.
struct FormDesign
{
    enum class StartState { Normal, Maximized };

    QString name;
    QString caption;
    double clientWidth = 0;  // twips
    double clientHeight = 0; // twips
    std::optional<QPointF> position = {}; // frame's top-left corner in twips; system-chosen when empty
    StartState startState = StartState::Normal;
    std::optional<QColor> backColor = {};
};

class Form : public QObject
{
    Q_OBJECT

public:
    enum class State { NotLoaded, Hidden, Shown };

    explicit Form(FormDesign design);
    ~Form() override;

    QString name() const { return m_design.name; }
    State state() const;
    bool isLoaded() const { return m_window != nullptr; }

    // Builds the controls and runs Form_Load(); nothing when already loaded.
    void load();
    // Destroys the controls; the window's variables (the subclass's fields) stay.
    void unload();
    // Loads if needed and shows the window over the ones beneath, which take no
    // input until it is hidden or unloaded. Returns at once.
    void showModal();
    // Shows without blocking anything beneath (the first window only).
    void showModeless();
    void hide();

    // Touching these loads the window, as touching any control would.
    QString caption();
    void setCaption(const QString &caption);
    // Client area in twips.
    double scaleWidth();
    double scaleHeight();

    // nullptr while not loaded.
    QMainWindow *window() const;
    QWidget *client() const;

signals:
    void loaded();
    void shown();
    void hidden();
    void unloaded();

protected:
    // Creates the controls and menus on client(); runs before Form_Load().
    virtual void build() = 0;
    virtual void Form_Load() {}
    virtual void Form_Resize() {}
    // Runs before the controls are destroyed.
    virtual void Form_Unload() {}

    // Creates a control named as in the layout table at its place. An option
    // button is an OptionButton, which takes clicks in its whole rectangle.
    template<typename Control>
    Control *add(const QString &name, TwipsRect at);
    QMenu *addMenu(const QString &name, const QString &caption, QMenu *under = nullptr);
    QAction *addItem(const QString &name, const QString &caption, QMenu *under);

    // Connects a signal to a handler; an error the handler does not trap is
    // shown as a message box and the handler is abandoned.
    template<typename Sender, typename Signal, typename Target>
    void on(Sender *sender, Signal signal, void (Target::*handler)());

private:
    friend class FormWindow;
    void windowShown();
    void windowHidden();
    void clientResized();
    void closedByUser();
    void placeControl(QWidget *control, const QString &name, TwipsRect at);
    void applyClientSize();
    void addMenuKey();

    FormDesign m_design;
    FormWindow *m_window = nullptr; // owned; lives while loaded
    bool m_resizedSinceShow = false;
};

template<typename Control>
Control *Form::add(const QString &name, TwipsRect at)
{
    Control *control = nullptr;
    if constexpr (std::is_same_v<Control, QRadioButton>)
        control = new OptionButton(client());
    else
        control = new Control(client());
    placeControl(control, name, at);
    return control;
}

template<typename Sender, typename Signal, typename Target>
void Form::on(Sender *sender, Signal signal, void (Target::*handler)())
{
    auto *target = static_cast<Target *>(this);
    QObject::connect(sender, signal, this, [target, handler] { runGuarded([&] { (target->*handler)(); }); });
}

} // namespace ulmeno
