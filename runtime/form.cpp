// SPDX-License-Identifier: GPL-3.0-or-later
#include "form.h"

#include "twips.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>

namespace ulmeno {

namespace {

// The shown windows in the order they were shown: the last is the top of the stack.
QList<QPointer<QMainWindow>> shownWindows;

// Gives the keyboard back to the window beneath once the top one has gone, as
// a window manager would; without one (or on the offscreen platform) nobody else does.
void leaveStack(QMainWindow *window)
{
    // Entries whose window has already been deleted have turned into null QPointers. They are
    // dropped here too, so the stack holds only live windows.
    shownWindows.removeAll(window);
    shownWindows.removeAll(nullptr);
    // The search waits for the next event loop turn, after the hide has taken effect. It goes from
    // the top of the stack down and activates only the first window that is still visible.
    QTimer::singleShot(0, [] {
        for (qsizetype i = shownWindows.size() - 1; i >= 0; --i) {
            QMainWindow *beneath = shownWindows.at(i);
            if (beneath && beneath->isVisible()) {
                beneath->activateWindow();
                return;
            }
        }
    });
}

} // namespace

// The top-level widget of a loaded form; it tells its form what the user and
// the window system did to it.
class FormWindow final : public QMainWindow
{
public:
    // The central ClientArea, named "client", is what client() returns. Controls and figures are
    // placed on it.
    explicit FormWindow(Form *form)
        : m_form(form)
    {
        auto *clientArea = new ClientArea(form);
        clientArea->setObjectName(QStringLiteral("client"));
        setCentralWidget(clientArea);
    }

    // After detach, window events no longer reach the form. unload() and the destructor call it
    // first, so a window still being hidden or deleted cannot call back into a form that is gone
    // or unloaded.
    void detach() { m_form = nullptr; }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The close is always accepted. WA_DeleteOnClose is off, so Qt does not delete the window;
        // the deletion happens through unload()'s deleteLater.
        event->accept();
        if (m_form)
            m_form->closedByUser();
    }

    void showEvent(QShowEvent *event) override
    {
        QMainWindow::showEvent(event);
        // Only shows and hides the program asks for count. Spontaneous ones from the window system
        // do not reach the form.
        if (m_form && !event->spontaneous())
            m_form->windowShown();
    }

    void hideEvent(QHideEvent *event) override
    {
        QMainWindow::hideEvent(event);
        if (m_form && !event->spontaneous())
            m_form->windowHidden();
    }

private:
    class ClientArea final : public QWidget
    {
    public:
        explicit ClientArea(Form *form)
            : m_form(form)
        {
        }

    protected:
        void resizeEvent(QResizeEvent *event) override
        {
            QWidget::resizeEvent(event);
            // Resizes before the window is visible, such as the one applyClientSize makes during
            // load, do not run Form_Resize. windowShown() makes up for them.
            if (m_form && window()->isVisible())
                m_form->clientResized();
        }

    private:
        Form *m_form;
    };

    Form *m_form;
};

Form::Form(FormDesign design)
    : m_design(std::move(design))
{
}

// The window is detached before it is deleted, so the hide and other events during deletion do not
// call into a form that is half destroyed.
Form::~Form()
{
    if (m_window) {
        m_window->detach();
        delete m_window;
    }
}

Form::State Form::state() const
{
    if (!m_window)
        return State::NotLoaded;
    return m_window->isVisible() ? State::Shown : State::Hidden;
}

void Form::load()
{
    // Loading happens only once. Accessors such as caption() and scaleWidth() call load(), so
    // reading them on an unloaded form builds its window.
    if (m_window)
        return;
    m_window = new FormWindow(this);
    m_window->setObjectName(m_design.name);
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->setWindowTitle(m_design.caption);
    if (m_design.backColor) {
        QWidget *area = client();
        QPalette palette = area->palette();
        palette.setColor(QPalette::Window, *m_design.backColor);
        area->setPalette(palette);
        area->setAutoFillBackground(true);
    }
    // The order matters. build() makes the menus that addMenuKey and applyClientSize look at, and
    // Form_Load runs last, after loaded() is emitted, when every control exists.
    build();
    addMenuKey();
    applyClientSize();
    if (m_design.position)
        m_window->move(twipsToPixelsPoint(m_design.position->x(), m_design.position->y()));
    if (m_design.startState == FormDesign::StartState::Maximized)
        m_window->setWindowState(Qt::WindowMaximized);
    emit loaded();
    runGuarded([this] { Form_Load(); });
}

void Form::unload()
{
    if (!m_window)
        return;
    // Form_Unload runs while the window and its controls still exist. The window then stops
    // reporting to the form before it is hidden, so hiding it does not run windowHidden().
    runGuarded([this] { Form_Unload(); });
    FormWindow *window = m_window;
    m_window = nullptr;
    window->detach();
    window->hide();
    leaveStack(window);
    // Deferred: unload may be asked for from within one of the window's own events.
    window->deleteLater();
    emit unloaded();
}

void Form::showModal()
{
    load();
    // A visible window keeps its current modality. showModeless, by contrast, always sets NonModal
    // before showing.
    if (m_window->isVisible())
        return;
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->show();
}

void Form::showModeless()
{
    load();
    m_window->setWindowModality(Qt::NonModal);
    m_window->show();
}

void Form::hide()
{
    if (m_window)
        m_window->hide();
}

QString Form::caption()
{
    load();
    return m_window->windowTitle();
}

void Form::setCaption(const QString &caption)
{
    load();
    m_window->setWindowTitle(caption);
}

double Form::scaleWidth()
{
    load();
    return pixelsToTwipsX(client()->width());
}

double Form::scaleHeight()
{
    load();
    return pixelsToTwipsY(client()->height());
}

QMainWindow *Form::window() const
{
    return m_window;
}

QWidget *Form::client() const
{
    return m_window ? m_window->centralWidget() : nullptr;
}

QMenu *Form::addMenu(const QString &name, const QString &caption, QMenu *under)
{
    // With no under, the menu goes on the menu bar. The menu action gets the name too, so both can
    // be found by objectName. addItem needs a non-null under.
    QMenu *menu = under ? under->addMenu(caption) : m_window->menuBar()->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

QAction *Form::addItem(const QString &name, const QString &caption, QMenu *under)
{
    QAction *item = under->addAction(caption);
    item->setObjectName(name);
    return item;
}

void Form::addMenuKey()
{
    // F10 opens the first menu, so a menu whose title has no access key ("Menu")
    // is still reachable from the keyboard.
    auto *bar = qobject_cast<QMenuBar *>(m_window->menuWidget());
    // No F10 key is made when the bar has no menus at load. The handler checks again because menus
    // may be removed later.
    if (!bar || bar->actions().isEmpty())
        return;
    auto *key = new QShortcut(QKeySequence(Qt::Key_F10), m_window);
    connect(key, &QShortcut::activated, bar, [bar] {
        if (!bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().first());
    });
}

void Form::placeControl(QWidget *control, const QString &name, TwipsRect at)
{
    control->setObjectName(name);
    place(control, at.left, at.top, at.width, at.height);
}

void Form::applyClientSize()
{
    // The design sizes the client area alone. The menu bar's height is added on top, and a
    // negative heightForWidth counts as 0.
    const QSize client = twipsToPixels(m_design.clientWidth, m_design.clientHeight);
    int menuHeight = 0;
    if (QMenuBar *bar = qobject_cast<QMenuBar *>(m_window->menuWidget()); bar && !bar->actions().isEmpty())
        menuHeight = bar->heightForWidth(client.width());
    m_window->resize(client.width(), client.height() + std::max(menuHeight, 0));
}

void Form::windowShown()
{
    // Removing before appending moves a window that is shown again to the top of the stack without
    // duplicating it.
    shownWindows.removeAll(m_window);
    shownWindows.append(m_window);
    // If no resize arrived since the last hide, Form_Resize still runs once for this show.
    // windowHidden clears the flag so that the next show repeats this.
    if (!m_resizedSinceShow)
        clientResized();
    emit shown();
}

void Form::windowHidden()
{
    leaveStack(m_window);
    m_resizedSinceShow = false;
    emit hidden();
}

void Form::clientResized()
{
    m_resizedSinceShow = true;
    runGuarded([this] { Form_Resize(); });
}

void Form::closedByUser()
{
    // Closing the window unloads the form. The window is then deleted later, and state() reports
    // NotLoaded.
    unload();
}

} // namespace ulmeno
