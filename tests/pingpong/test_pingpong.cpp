// SPDX-License-Identifier: GPL-3.0-or-later
// The ping-pong window: its layout and figures, the Timer handler driven tick
// by tick, then the real timer behind Start, Stop and the close box; and the
// tick schedule the runtime's timer keeps.
#include "frmpilka.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QBackingStore>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <bit>

using namespace Qt::StringLiterals;
using namespace std::chrono;
using namespace ulmeno;

// QCOMPARE is fuzzy on floats; twips held as singles must match to the bit.
#define COMPARE_SINGLE(actual, expected)                                                                    \
    QVERIFY2(std::bit_cast<quint32>(float(actual)) == std::bit_cast<quint32>(float(expected)),             \
             qPrintable(u"%1 is %2, expected %3"_s.arg(QString::fromUtf8(#actual))                        \
                            .arg(double(actual), 0, 'g', 12)                                              \
                            .arg(double(expected), 0, 'g', 12)))

namespace {

// Runs the Timer handler once, as a delivered tick does.
void tick(frmPilka &pilka)
{
    emit pilka.tmrTimer->timer();
}

bool showPilka(frmPilka &pilka)
{
    pilka.showModal();
    return QTest::qWaitForWindowExposed(pilka.window());
}

// Sets the client area's width; the window has no menu, so it is the window's width.
void setClientWidth(frmPilka &pilka, int pixels)
{
    pilka.window()->resize(pixels, pilka.window()->height());
    QTRY_COMPARE(pilka.client()->width(), pixels);
}

// Counts delivered ticks while the window runs for a while after `presses` clicks on Start.
int ticksAfterStart(frmPilka &pilka, int presses, milliseconds period)
{
    int ticks = 0;
    const auto counting = QObject::connect(pilka.tmrTimer, &Timer::timer, [&ticks] { ++ticks; });
    for (int i = 0; i < presses; ++i)
        QTest::mouseClick(pilka.cmdStart, Qt::LeftButton);
    QTest::qWait(int(period.count()));
    QTest::mouseClick(pilka.cmdStop, Qt::LeftButton);
    QObject::disconnect(counting);
    return ticks;
}

bool isBackground(const QColor &color, const QColor &background)
{
    return qAbs(color.red() - background.red()) + qAbs(color.green() - background.green())
               + qAbs(color.blue() - background.blue())
           < 12;
}

constexpr qint64 TickNs = TickSchedule::Tick.count();

// The window as it stands on the screen, and as its widgets paint it afresh,
// from the client area's top down to just under the floor.
std::pair<QImage, QImage> screenAndPainted(frmPilka &pilka)
{
    QWidget *window = pilka.window();
    const QImage painted = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // What the window system is given to show: the backing store's picture.
    QBackingStore *store = window->backingStore();
    store->beginPaint(QRegion());
    QPaintDevice *device = store->paintDevice();
    const QImage screen = device->devType() == QInternal::Image
                              ? static_cast<QImage *>(device)->convertToFormat(QImage::Format_RGB32)
                              : QImage();
    store->endPaint();
    const qreal ratio = painted.devicePixelRatio();
    const QPoint corner = pilka.client()->mapTo(window, QPoint(0, 0));
    const QRect playfield(corner * ratio, QSize(pilka.client()->width(), int(pilka.Line1->path().y1()) + 4) * ratio);
    return {screen.copy(playfield), painted.copy(playfield)};
}

} // namespace

class PingPongTest : public QObject
{
    Q_OBJECT

private slots:
    // --- The window as laid out ---

    void windowAsLaidOut()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        QCOMPARE(pilka.window()->objectName(), u"frmPilka"_s);
        QCOMPARE(pilka.caption(), u"Ping-pong"_s);
        // 6285 x 4440 twips are 419 x 296 pixels at 96 DPI, and read back unrounded.
        QCOMPARE(pilka.client()->size(), QSize(419, 296));
        QCOMPARE(pilka.scaleWidth(), 6285.0);
        QCOMPARE(pilka.scaleHeight(), 4440.0);

        const Shape *ball = pilka.shpPilka;
        QCOMPARE(ball->objectName(), u"shpPilka"_s);
        QCOMPARE(ball->kind(), Shape::Kind::Circle);
        QCOMPARE(ball->backStyle(), Shape::BackStyle::Opaque);
        QCOMPARE(ball->backColor(), QColor(255, 0, 0));
        QCOMPARE(ball->borderColor(), QColor(Qt::black));
        QCOMPARE(ball->borderWidth(), 1);
        COMPARE_SINGLE(ball->Left(), 2952);
        COMPARE_SINGLE(ball->Top(), 1800);
        COMPARE_SINGLE(ball->Width(), 372);
        COMPARE_SINGLE(ball->Height(), 372);

        const Line *floor = pilka.Line1;
        QCOMPARE(floor->objectName(), u"Line1"_s);
        COMPARE_SINGLE(floor->X1(), 0);
        COMPARE_SINGLE(floor->Y1(), 3200);
        COMPARE_SINGLE(floor->X2(), 6372);
        COMPARE_SINGLE(floor->Y2(), 3200);
        QCOMPARE(floor->borderWidth(), 3);

        QCOMPARE(pilka.cmdStart->text(), u"&Start"_s);
        QCOMPARE(pilka.cmdStart->geometry(), QRect(82, 232, 65, 25));
        QCOMPARE(pilka.cmdStop->text(), u"Sto&p"_s);
        QCOMPARE(pilka.cmdStop->geometry(), QRect(271, 232, 65, 25));

        QCOMPARE(pilka.tmrTimer->objectName(), u"tmrTimer"_s);
        QVERIFY(!pilka.tmrTimer->isEnabled());
        QCOMPARE(pilka.tmrTimer->interval(), 1);
        QCOMPARE(pilka.krokX, qint16(90));
        QCOMPARE(pilka.krokY, qint16(75));
    }

    void tabOrderAndAccessKeys()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        QApplication::setActiveWindow(pilka.window());
        QVERIFY(QTest::qWaitForWindowActive(pilka.window()));
        pilka.cmdStart->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pilka.cmdStop.data());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pilka.cmdStart.data());

        // An access key presses its button as a click does (shown pressed for a moment).
        QTest::keyClick(pilka.window(), Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(pilka.tmrTimer->isEnabled());
        QTest::keyClick(pilka.window(), Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(!pilka.tmrTimer->isEnabled());
    }

    void figuresAreDrawnAtTheirPlace()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        const QColor background = pilka.client()->palette().color(QPalette::Window);
        auto shown = [&pilka] { return pilka.client()->grab().toImage(); };
        QImage image = shown();
        const qreal ratio = image.devicePixelRatio();
        auto at = [&image, ratio](QPointF logical) {
            return image.pixelColor(int(logical.x() * ratio), int(logical.y() * ratio));
        };

        // The ball: red inside a dark rim, and the corners of its square left unpainted.
        const QRectF ball = pilka.shpPilka->figure();
        QCOMPARE(at(ball.center()), QColor(255, 0, 0));
        QVERIFY(isBackground(at(ball.topLeft() + QPointF(2, 2)), background));
        QVERIFY(isBackground(at(ball.bottomRight() - QPointF(2, 2)), background));
        const int row = int(ball.center().y() * ratio);
        QColor rim = Qt::white;
        for (int x = int(ball.left() * ratio); x <= int((ball.left() + 2) * ratio); ++x) {
            if (qGray(image.pixel(x, row)) < qGray(rim.rgb()))
                rim = image.pixelColor(x, row);
        }
        QVERIFY2(qGray(rim.rgb()) < 100 && rim.red() < 150, qPrintable(rim.name()));

        // The floor: exactly three pixels of solid black, nothing blurred around them.
        const int column = int(100 * ratio);
        QList<int> blackRows;
        for (int y = int(205 * ratio); y < int(222 * ratio); ++y) {
            const QColor color = image.pixelColor(column, y);
            if (color == QColor(Qt::black))
                blackRows << y;
            else
                QVERIFY2(isBackground(color, background), qPrintable(u"row %1: %2"_s.arg(y).arg(color.name())));
        }
        QCOMPARE(blackRows.size(), int(std::round(3 * ratio)));
        const qreal lineY = pilka.Line1->path().y1();
        QVERIFY(qAbs((blackRows.first() + blackRows.last() + 1) / 2.0 / ratio - lineY) <= 1);

        // Five ticks on, the ball is drawn at its new place and its old one is clear.
        for (int i = 0; i < 5; ++i)
            tick(pilka);
        QTRY_COMPARE((image = shown(), at(pilka.shpPilka->figure().center())), QColor(255, 0, 0));
        QVERIFY(isBackground(at(ball.center()), background));
    }

    // Only the places the ball left and took are repainted as it moves; what
    // reaches the screen must be what the window's widgets would paint there
    // afresh, wherever it flies and whatever lies beneath or above it.
    void screenShowsWhatTheWindowPaints_data()
    {
        QTest::addColumn<float>("top");
        QTest::addColumn<int>("coverLevel"); // 0: none; 1: on the client area; 2: on what holds it
        QTest::newRow("in the open") << 1800.f << 0;
        QTest::newRow("over the floor") << 2900.f << 0;
        QTest::newRow("under a button") << 1800.f << 1;
        QTest::newRow("under a button above the client area") << 1800.f << 2;
    }

    void screenShowsWhatTheWindowPaints()
    {
        QFETCH(float, top);
        QFETCH(int, coverLevel);
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        pilka.shpPilka->setTop(top);
        if (coverLevel > 0) {
            QWidget *holder = coverLevel == 1 ? pilka.client() : pilka.client()->parentWidget();
            auto *cover = new QPushButton(u"X"_s, holder);
            const QRect ball = pilka.shpPilka->geometry().adjusted(10, 10, 60, 40);
            cover->setGeometry(QRect(pilka.client()->mapTo(holder, ball.topLeft()), ball.size()));
            cover->show();
        }
        QTest::qWait(50);
        const QRect start = pilka.shpPilka->geometry();

        // Ticks delivered by the real timer, then ticks handled with nothing around them.
        int ticks = 0;
        connect(pilka.tmrTimer, &Timer::timer, this, [&ticks] { ++ticks; });
        QTest::mouseClick(pilka.cmdStart, Qt::LeftButton);
        QTRY_VERIFY(ticks >= 4);
        QTest::mouseClick(pilka.cmdStop, Qt::LeftButton);
        QVERIFY(pilka.shpPilka->geometry() != start);
        auto [screen, painted] = screenAndPainted(pilka);
        QCOMPARE(screen, painted);

        for (int i = 0; i < 3; ++i)
            tick(pilka);
        QApplication::processEvents();
        std::tie(screen, painted) = screenAndPainted(pilka);
        QCOMPARE(screen, painted);
    }

    // A twip is a fifteenth of a pixel at 96 DPI: a move that small keeps the
    // shape's widget where it was, and must still be shown.
    void aMoveWithinAPixelIsShown()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        QTest::qWait(50);
        const QRect before = pilka.shpPilka->geometry();
        const QImage shownBefore = screenAndPainted(pilka).first;
        pilka.shpPilka->setLeft(pilka.shpPilka->Left() + 1);
        pilka.shpPilka->setTop(pilka.shpPilka->Top() + 1);
        QCOMPARE(pilka.shpPilka->geometry(), before);
        QApplication::processEvents();
        const auto [screen, painted] = screenAndPainted(pilka);
        QVERIFY(painted != shownBefore);
        QCOMPARE(screen, painted);
    }

    // A figure that changes its look is shown with the new one, where it stands
    // and wherever it goes next.
    void aNewLookIsShown()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        QTest::qWait(50);
        pilka.shpPilka->setBackColor(QColor(0, 0, 255));
        QApplication::processEvents();
        const QImage shown = pilka.client()->grab().toImage();
        const QPointF centre = pilka.shpPilka->figure().center() * shown.devicePixelRatio();
        QCOMPARE(shown.pixelColor(centre.toPoint()), QColor(0, 0, 255));
        auto [screen, painted] = screenAndPainted(pilka);
        QCOMPARE(screen, painted);

        tick(pilka);
        QApplication::processEvents();
        std::tie(screen, painted) = screenAndPainted(pilka);
        QCOMPARE(screen, painted);
    }

    // A figure hidden or removed after its move, before the window is
    // repainted, leaves nothing behind at either place.
    void aShapeGoneBeforeItsMoveIsShownLeavesNoTrace_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("hidden") << false;
        QTest::newRow("deleted") << true;
    }

    void aShapeGoneBeforeItsMoveIsShownLeavesNoTrace()
    {
        QFETCH(bool, deleted);
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        QTest::qWait(50);
        // In one handler, as the window's own code would do it.
        pilka.shpPilka->setLeft(pilka.shpPilka->Left() + 900);
        if (deleted)
            delete pilka.shpPilka;
        else
            pilka.shpPilka->hide();
        QTest::qWait(50);
        const auto [screen, painted] = screenAndPainted(pilka);
        QCOMPARE(screen, painted);
    }

    // Screen readers and findChild() find the ball where it is drawn, also after it has moved.
    void theBallIsFoundWhereItIsDrawn()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        for (int i = 0; i < 5; ++i)
            tick(pilka);
        auto *ball = pilka.client()->findChild<QWidget *>(u"shpPilka"_s);
        QCOMPARE(ball, pilka.shpPilka.data());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(ball);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), u"Piłka"_s);
        const QRectF figure = pilka.shpPilka->figure();
        const QRect drawn(pilka.client()->mapToGlobal(figure.topLeft().toPoint()), figure.size().toSize());
        QVERIFY2(accessible->rect().contains(drawn),
                 qPrintable(u"%1,%2 %3x%4"_s.arg(accessible->rect().x()).arg(accessible->rect().y())
                                .arg(accessible->rect().width()).arg(accessible->rect().height())));
    }

    // --- The Timer handler, tick by tick ---

    void oneTick_data()
    {
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::addColumn<int>("stepX");
        QTest::addColumn<int>("stepY");
        QTest::addColumn<int>("clientWidth"); // pixels
        QTest::addColumn<float>("newLeft");
        QTest::addColumn<float>("newTop");
        QTest::addColumn<int>("newStepX");
        QTest::addColumn<int>("newStepY");

        QTest::newRow("free flight") << 2952.f << 1800.f << 372.f << 372.f << 90 << 75 << 419
                                     << 3042.f << 1875.f << 90 << 75;
        QTest::newRow("top reached") << 1000.f << 75.f << 372.f << 372.f << 90 << -75 << 419
                                     << 1090.f << 0.f << 90 << 75;
        QTest::newRow("top overshot") << 1000.f << 50.f << 372.f << 372.f << -90 << -75 << 419
                                      << 910.f << -25.f << -90 << 75;
        QTest::newRow("left reached") << 90.f << 1000.f << 372.f << 372.f << -90 << 75 << 419
                                      << 0.f << 1075.f << 90 << 75;
        QTest::newRow("floor one twip away") << 1000.f << 2752.f << 372.f << 372.f << 90 << 75 << 419
                                             << 1090.f << 2827.f << 90 << 75;
        QTest::newRow("floor touched") << 1000.f << 2753.f << 372.f << 372.f << 90 << 75 << 419
                                       << 1090.f << 2828.f << 90 << -75;
        QTest::newRow("right edge one twip away") << 5822.f << 1000.f << 372.f << 372.f << 90 << 75 << 419
                                                  << 5912.f << 1075.f << 90 << 75;
        QTest::newRow("right edge touched") << 5823.f << 1000.f << 372.f << 372.f << 90 << 75 << 419
                                            << 5913.f << 1075.f << -90 << 75;
        // Both sums fall half a unit short of the bound: a single rounds them onto it.
        QTest::newRow("floor sum in single precision")
            << 1000.f << 2752.999755859375f << 372.f << 372.0001220703125f << 90 << 75 << 419
            << 1090.f << 2827.999755859375f << 90 << -75;
        QTest::newRow("right sum in single precision")
            << 5822.99951171875f << 1000.f << 372.000244140625f << 372.f << 90 << 75 << 419
            << 5912.99951171875f << 1075.f << -90 << 75;
        // Both tests of an axis hold: the step is negated twice and stays.
        QTest::newRow("left and right at once") << -100.f << 1000.f << 372.f << 372.f << 90 << 75 << 20
                                                << -10.f << 1075.f << 90 << 75;
        QTest::newRow("top and floor at once") << 1000.f << -100.f << 372.f << 4000.f << 90 << 75 << 419
                                               << 1090.f << -25.f << 90 << 75;
        QTest::newRow("right bound follows the window") << 2952.f << 1800.f << 372.f << 372.f << 90 << 75 << 200
                                                        << 3042.f << 1875.f << -90 << 75;
    }

    void oneTick()
    {
        QFETCH(float, left);
        QFETCH(float, top);
        QFETCH(float, width);
        QFETCH(float, height);
        QFETCH(int, stepX);
        QFETCH(int, stepY);
        QFETCH(int, clientWidth);
        QFETCH(float, newLeft);
        QFETCH(float, newTop);
        QFETCH(int, newStepX);
        QFETCH(int, newStepY);

        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        setClientWidth(pilka, clientWidth);
        pilka.shpPilka->setLeft(left);
        pilka.shpPilka->setTop(top);
        pilka.shpPilka->setWidth(width);
        pilka.shpPilka->setHeight(height);
        COMPARE_SINGLE(pilka.shpPilka->Left(), left);
        COMPARE_SINGLE(pilka.shpPilka->Height(), height);
        pilka.krokX = qint16(stepX);
        pilka.krokY = qint16(stepY);

        tick(pilka);
        COMPARE_SINGLE(pilka.shpPilka->Left(), newLeft);
        COMPARE_SINGLE(pilka.shpPilka->Top(), newTop);
        QCOMPARE(pilka.krokX, qint16(newStepX));
        QCOMPARE(pilka.krokY, qint16(newStepY));
    }

    void firstBouncesFromTheLoadState()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        QCOMPARE(pilka.scaleWidth(), 6285.0);
        const Shape &ball = *pilka.shpPilka;
        QList<int> bouncesX, bouncesY;
        for (int n = 1; n <= 33; ++n) {
            const qint16 stepX = pilka.krokX;
            const qint16 stepY = pilka.krokY;
            tick(pilka);
            if (pilka.krokX != stepX)
                bouncesX << n;
            if (pilka.krokY != stepY) {
                bouncesY << n;
                // The floor bounce, 22 twips into the line.
                COMPARE_SINGLE(ball.Top() + ball.Height() - pilka.Line1->Y1(), 22);
            }
        }
        QCOMPARE(bouncesY, QList<int>{14});
        QCOMPARE(pilka.krokY, qint16(-75));
        // The right edge on the 33rd tick, 9 twips past it; no left or top bounce before.
        QCOMPARE(bouncesX, QList<int>{33});
        QCOMPARE(pilka.krokX, qint16(-90));
        COMPARE_SINGLE(ball.Left(), 2952 + 33 * 90);
        COMPARE_SINGLE(ball.Left() + ball.Width() - float(pilka.scaleWidth()), 9);
        COMPARE_SINGLE(ball.Top(), 1800 + 14 * 75 - 19 * 75);
    }

    void narrowedWindowShakesTheBallWhileItFalls()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        setClientWidth(pilka, 150); // the ball's left edge, 2952 twips, lies beyond 2250
        for (int n = 1; n <= 8; ++n) {
            tick(pilka);
            COMPARE_SINGLE(pilka.shpPilka->Left(), n % 2 ? 3042 : 2952);
            QCOMPARE(pilka.krokX, qint16(n % 2 ? -90 : 90));
            COMPARE_SINGLE(pilka.shpPilka->Top(), 1800 + 75 * n);
            QCOMPARE(pilka.krokY, qint16(75));
        }
    }

    // --- The real timer ---

    void stopFreezesTheBall()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        QTest::mouseClick(pilka.cmdStart, Qt::LeftButton);
        QVERIFY(pilka.tmrTimer->isEnabled());
        QTRY_VERIFY(pilka.shpPilka->Left() >= 2952 + 3 * 90);
        QTest::mouseClick(pilka.cmdStop, Qt::LeftButton);
        QVERIFY(!pilka.tmrTimer->isEnabled());

        const float left = pilka.shpPilka->Left();
        const float top = pilka.shpPilka->Top();
        const qint16 stepX = pilka.krokX;
        const qint16 stepY = pilka.krokY;
        QTest::qWait(250);
        COMPARE_SINGLE(pilka.shpPilka->Left(), left);
        COMPARE_SINGLE(pilka.shpPilka->Top(), top);
        QCOMPARE(pilka.krokX, stepX);
        QCOMPARE(pilka.krokY, stepY);

        // Started again, it goes on from where it stood.
        int ticks = 0;
        connect(pilka.tmrTimer, &Timer::timer, this, [&ticks] { ++ticks; });
        QTest::mouseClick(pilka.cmdStart, Qt::LeftButton);
        QTRY_VERIFY(ticks >= 1);
        QTest::mouseClick(pilka.cmdStop, Qt::LeftButton);
        QVERIFY(pilka.shpPilka->Left() != left || pilka.shpPilka->Top() != top);
    }

    void startTwiceKeepsTheRate()
    {
        frmPilka pilka;
        QVERIFY(showPilka(pilka));
        // A second press must not add a second stream of ticks: that would be
        // twice as many. The bounds are wide on purpose; this is not a speed check.
        const int once = std::max(ticksAfterStart(pilka, 1, 1s), ticksAfterStart(pilka, 1, 1s));
        const int twice = ticksAfterStart(pilka, 2, 1s);
        QVERIFY2(once > 0 && twice > 0, qPrintable(u"%1 and %2 ticks"_s.arg(once).arg(twice)));
        QVERIFY2(twice <= once * 3 / 2 + 4, qPrintable(u"once %1 ticks, twice %2"_s.arg(once).arg(twice)));
    }

    void closeBoxStopsItAndReopeningShowsTheLoadState()
    {
        test::ScriptedDialogs dialogs;
        Ulmeno system;
        system.start();
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(system.desktop.window()));
        frmPilka &pilka = system.ball;

        QVERIFY(test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Gry"_s, u"Piłka"_s}));
        QTRY_COMPARE(pilka.state(), Form::State::Shown);
        QVERIFY(pilka.window()->windowModality() == Qt::ApplicationModal);
        QVERIFY(QTest::qWaitForWindowExposed(pilka.window()));
        QTest::mouseClick(pilka.cmdStart, Qt::LeftButton);
        QTRY_COMPARE(pilka.krokY, qint16(-75)); // past the first floor bounce

        QPointer<Timer> timer = pilka.tmrTimer;
        QPointer<Shape> ball = pilka.shpPilka;
        int ticks = 0;
        connect(timer, &Timer::timer, this, [&ticks] { ++ticks; });
        test::closeWindow(pilka.window());
        QCOMPARE(pilka.state(), Form::State::NotLoaded);
        QCOMPARE(system.desktop.state(), Form::State::Shown);
        // Stopped at once, not only when the closed window's controls are deleted.
        QVERIFY(timer);
        QVERIFY(!timer->isEnabled());
        QTest::qWait(200);
        QCOMPARE(ticks, 0);
        test::flushDeletes();
        QVERIFY(!timer);
        QVERIFY(!ball);
        QCOMPARE(pilka.krokY, qint16(-75)); // window variables outlive the close box

        QVERIFY(test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Gry"_s, u"Piłka"_s}));
        QTRY_COMPARE(pilka.state(), Form::State::Shown);
        COMPARE_SINGLE(pilka.shpPilka->Left(), 2952);
        COMPARE_SINGLE(pilka.shpPilka->Top(), 1800);
        QCOMPARE(pilka.krokX, qint16(90));
        QCOMPARE(pilka.krokY, qint16(75));
        QVERIFY(!pilka.tmrTimer->isEnabled());
        QCOMPARE(pilka.tmrTimer->interval(), 1);
        QTest::qWait(100);
        COMPARE_SINGLE(pilka.shpPilka->Left(), 2952);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void intervalOutOfRangeIsARunTimeError()
    {
        frmPilka pilka;
        pilka.load();
        pilka.tmrTimer->setInterval(Timer::MaxInterval);
        QCOMPARE(pilka.tmrTimer->interval(), Timer::MaxInterval);
        QVERIFY_THROWS_EXCEPTION(RuntimeError, pilka.tmrTimer->setInterval(-1));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, pilka.tmrTimer->setInterval(Timer::MaxInterval + 1));
        QCOMPARE(pilka.tmrTimer->interval(), Timer::MaxInterval);
    }

    // --- The tick schedule behind the timer ---

    void ticksPerDelivery_data()
    {
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("ticks");
        QTest::newRow("1 ms, every tick") << 1 << qint64(1);
        QTest::newRow("15 ms") << 15 << qint64(1);
        QTest::newRow("16 ms, just over a tick") << 16 << qint64(2);
        QTest::newRow("100 ms") << 100 << qint64(7);
        QTest::newRow("1 s") << 1000 << qint64(64);
        QTest::newRow("longest") << 65535 << qint64(4195);
    }

    void ticksPerDelivery()
    {
        QFETCH(int, interval);
        QFETCH(qint64, ticks);
        QCOMPARE(TickSchedule::period(interval), ticks);
    }

    void firstDeliveryIsOnATick_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("interval");
        QTest::addColumn<qint64>("due");
        QTest::newRow("at the epoch") << qint64(0) << 1 << TickNs;
        QTest::newRow("on a tick") << 10 * TickNs << 1 << 11 * TickNs;
        QTest::newRow("a millisecond before a tick") << 11 * TickNs - 1'000'000 << 1 << 11 * TickNs;
        QTest::newRow("just under a millisecond before a tick") << 11 * TickNs - 999'999 << 1 << 12 * TickNs;
        QTest::newRow("100 ms") << 10 * TickNs << 100 << 17 * TickNs;
    }

    void firstDeliveryIsOnATick()
    {
        QFETCH(qint64, now);
        QFETCH(int, interval);
        QFETCH(qint64, due);
        TickSchedule schedule;
        schedule.start(nanoseconds(now), interval);
        QVERIFY(schedule.isActive());
        QCOMPARE(schedule.due().count(), due);
    }

    void lateDeliveriesDoNotDrift()
    {
        // Every delivery 3 ms late, far less than a tick: the grid does not move.
        TickSchedule schedule;
        schedule.start(nanoseconds(0), 1);
        for (int n = 0; n < 640; ++n)
            schedule.delivered(schedule.due() + 3ms);
        QCOMPARE(schedule.due().count(), 641 * TickNs);
    }

    void missedTicksAreDroppedNotBunched()
    {
        TickSchedule schedule;
        schedule.start(nanoseconds(0), 1);
        schedule.delivered(nanoseconds(4 * TickNs + TickNs / 2)); // busy for three and a half ticks
        QCOMPARE(schedule.due().count(), 5 * TickNs);
        schedule.delivered(nanoseconds(5 * TickNs));
        QCOMPARE(schedule.due().count(), 6 * TickNs);

        schedule.start(nanoseconds(0), 100); // every 7 ticks
        schedule.delivered(nanoseconds(20 * TickNs));
        QCOMPARE(schedule.due().count(), 21 * TickNs);
    }

    void zeroIntervalNeverFires()
    {
        TickSchedule schedule;
        schedule.start(nanoseconds(0), 1);
        schedule.start(nanoseconds(0), 0);
        QVERIFY(!schedule.isActive());
    }
};

QTEST_MAIN(PingPongTest)
#include "test_pingpong.moc"
