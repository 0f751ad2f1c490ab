// SPDX-License-Identifier: GPL-3.0-or-later
// The welcome window and the desktop, driven as a user drives them.
#include "uitest.h"
#include "ulmeno.h"

#include <QFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

// Pairs the outer window's position with the client area's size, so one rectangle checks both
// where a form was placed and how much usable room it has, whatever size the frame decoration
// takes.
QRect frameAndClient(Form &form)
{
    return QRect(form.window()->pos(), form.client()->size());
}

// Reads a little-endian value at a byte offset without checking bounds; the caller first makes
// sure the header is complete.
quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// Whether the shared library is mapped into this process.
bool loaded(const QByteArray &library)
{
    // Every file mapped into the process appears in this Linux listing, so a substring match on
    // the library name finds it whatever version suffix it carries; if the file cannot be opened,
    // the result is false.
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class EntryTest : public QObject
{
    Q_OBJECT

private slots:
    void startWindowAsLaidOut()
    {
        Ulmeno system;
        system.start();
        // Geometry is compared only after the window is exposed, once the platform has placed it.
        QVERIFY(QTest::qWaitForWindowExposed(system.welcome.window()));
        QCOMPARE(system.welcome.caption(), u"Start"_s);
        QCOMPARE(system.welcome.window()->objectName(), u"Start"_s);
        // 6270 x 4575 twips at 4365, 3030 is 418 x 305 pixels at 291, 202 on a 96 DPI screen.
        QCOMPARE(frameAndClient(system.welcome), QRect(291, 202, 418, 305));
        QCOMPARE(system.welcome.Label1->text(), u"Witamy w sytemie Ulmeno !"_s);
        QCOMPARE(system.welcome.Label1->geometry(), QRect(48, 112, 321, 17));
        QCOMPARE(system.welcome.cmdStart->text(), u"&Start"_s);
        QCOMPARE(system.welcome.cmdStart->geometry(), QRect(120, 216, 129, 33));
        // The Start window does not block others and has no menu bar.
        QVERIFY(system.welcome.window()->windowModality() == Qt::NonModal);
        QVERIFY(!system.welcome.window()->menuWidget());
    }

    void desktopAsLaidOut()
    {
        Ulmeno system;
        system.start();
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        // The state is read straight after the click, so the click must show the desktop at once.
        QCOMPARE(system.desktop.state(), Form::State::Shown);
        QVERIFY(QTest::qWaitForWindowExposed(system.desktop.window()));
        QCOMPARE(system.desktop.caption(), u"Ulmeno"_s);
        QCOMPARE(frameAndClient(system.desktop), QRect(206, 193, 597, 433));
        // The purple comes from the palette, painted because of autoFillBackground; the grab below
        // confirms those pixels are actually drawn.
        QCOMPARE(system.desktop.client()->palette().color(QPalette::Window), QColor(128, 0, 128));
        QVERIFY(system.desktop.client()->autoFillBackground());
        QCOMPARE(system.desktop.OLE1->objectName(), u"OLE1"_s);
        QCOMPARE(system.desktop.OLE1->geometry(), QRect(432, 72, 33, 33));
        QCOMPARE(system.desktop.OLE1->toolTip(), u"Dźwięk typu wave"_s);
        const QImage shown = system.desktop.client()->grab().toImage();
        QCOMPARE(shown.pixelColor(10, 10), QColor(128, 0, 128));
    }

    void menuStructure()
    {
        Ulmeno system;
        // Loading the form without showing it is enough to build its menus.
        system.desktop.load();
        const QMenuBar *bar = system.desktop.window()->menuBar();
        QCOMPARE(bar->actions().size(), 1);
        QCOMPARE(bar->actions().first()->text(), u"Menu"_s);
        QCOMPARE(bar->actions().first()->menu()->objectName(), u"mnu"_s);

        // Each entry is given as objectName=text, so one comparison checks both the names and the
        // captions.
        auto captions = [](const QMenu *menu) {
            QStringList names;
            for (const QAction *action : menu->actions())
                names << action->objectName() + u'=' + action->text();
            return names;
        };
        QCOMPARE(captions(system.desktop.mnu),
                 (QStringList{u"mnuExplorer=Explorator plików"_s, u"mnuprogram=Programy"_s, u"mnuanimation=Gry"_s}));
        QCOMPARE(captions(system.desktop.mnuprogram), (QStringList{u"mnutxt=edytor tekstu"_s, u"mnulicz=kalkulator"_s}));
        QCOMPARE(captions(system.desktop.mnuanimation), (QStringList{u"mnuball=Piłka"_s}));
    }

    void submenusOnlyOpen()
    {
        // Any message box raised is recorded here; the empty list at the end shows that opening
        // the submenus raised no dialog.
        test::ScriptedDialogs dialogs;
        Ulmeno system;
        system.start();
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(system.desktop.window()));
        // Choosing a submenu entry only opens that submenu; the desktop stays shown.
        QVERIFY(test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Programy"_s}));
        QTRY_VERIFY(system.desktop.mnuprogram->isVisible());
        test::closeMenus();
        QVERIFY(test::clickMenu(system.desktop.window(), {u"Menu"_s, u"Gry"_s}));
        QTRY_VERIFY(system.desktop.mnuanimation->isVisible());
        test::closeMenus();
        QCOMPARE(system.desktop.state(), Form::State::Shown);
        QVERIFY(dialogs.messages.isEmpty());
    }

    void f10OpensTheMenuFromTheKeyboard()
    {
        Ulmeno system;
        system.start();
        QVERIFY(QTest::qWaitForWindowActive(system.welcome.window()));
        QTest::keyClick(system.welcome.window(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(system.desktop.state(), Form::State::Shown); // an access key clicks after a short animation
        QVERIFY(QTest::qWaitForWindowActive(system.desktop.window()));
        // The menu must be closed before F10, so that F10 is what opens it.
        QVERIFY(!system.desktop.mnu->isVisible());
        QTest::keyClick(system.desktop.window(), Qt::Key_F10);
        QTRY_VERIFY(system.desktop.mnu->isVisible());
        test::closeMenus();
    }

    void desktopBlocksStartUntilClosedThenAFreshOneOpens()
    {
        Ulmeno system;
        system.start();
        // The spy counts clicks that really reached the button, which shows whether the modal
        // desktop blocked it.
        QSignalSpy pressed(system.welcome.cmdStart.data(), &QPushButton::clicked);
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(system.desktop.window()));
        // Application modality is what keeps the second click on Start from arriving, so the count
        // stays at 1.
        QVERIFY(system.desktop.window()->windowModality() == Qt::ApplicationModal);

        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);

        // A QPointer turns null when its object is deleted, which shows whether closing the
        // desktop destroyed its widgets.
        QPointer<SoundObject> firstSound = system.desktop.OLE1;
        test::closeWindow(system.desktop.window());
        QCOMPARE(system.desktop.state(), Form::State::NotLoaded);
        QCOMPARE(system.welcome.state(), Form::State::Shown);
        // Closing defers the deletion; flushing it is needed before the pointer can be checked.
        test::flushDeletes();
        QVERIFY(!firstSound);

        // Reopening builds a new form with a fresh OLE1, not the destroyed one.
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        QCOMPARE(pressed.count(), 2);
        QCOMPARE(system.desktop.state(), Form::State::Shown);
        QVERIFY(system.desktop.OLE1);
        QCOMPARE(system.desktop.caption(), u"Ulmeno"_s);
    }

    void closingStartEndsTheRunWithEveryWindow()
    {
        Ulmeno system;
        system.start();
        system.desktop.load(); // a window left merely loaded and hidden
        QSignalSpy finished(&system, &Ulmeno::finished);
        // Closing Start must emit finished exactly once and unload even the desktop that was only
        // loaded, never shown.
        test::closeWindow(system.welcome.window());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(system.desktop.state(), Form::State::NotLoaded);
        QCOMPARE(system.welcome.state(), Form::State::NotLoaded);
    }

    void soundClipIsTheStoredWave()
    {
        QFile clip(SoundObject::clipResource());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray wave = clip.readAll();
        // 44 bytes is the canonical WAV header, so every fixed-offset read below stays inside the
        // data.
        QVERIFY(wave.size() >= 44);
        QCOMPARE(wave.left(4), "RIFF");
        QCOMPARE(wave.mid(8, 8), "WAVEfmt ");
        // The RIFF chunk size counts everything after its own first 8 bytes.
        QCOMPARE(le32(wave, 4), quint32(wave.size() - 8));
        QCOMPARE(le16(wave, 20), quint16(1)); // PCM
        QCOMPARE(le16(wave, 22), quint16(1)); // channels
        // 22050 samples per second.
        QCOMPARE(le32(wave, 24), quint32(22050));
        // 8-bit PCM samples are unsigned with silence at 128, which is why they are compared as
        // quint8 below.
        QCOMPARE(le16(wave, 34), quint16(8));
        QCOMPARE(wave.mid(36, 4), "data");
        // The data chunk holds 121286 bytes of samples, taken from offset 44.
        QCOMPARE(le32(wave, 40), quint32(121286));
        // A tune, not silence: the samples move well away from the midpoint.
        const QByteArray samples = wave.mid(44, 121286);
        const auto [low, high] = std::minmax_element(samples.begin(), samples.end(),
                                                     [](char a, char b) { return quint8(a) < quint8(b); });
        // Out of the 0–255 range, the samples must span more than 150 steps.
        QVERIFY(quint8(*high) - quint8(*low) > 150);

        QImage picture(SoundObject::pictureResource());
        QCOMPARE(picture.size(), QSize(32, 32));
    }

    void doubleClickPlaysTheClip()
    {
        Ulmeno system;
        system.start();
        QTest::mouseClick(system.welcome.cmdStart, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(system.desktop.window()));
        SoundObject *sound = system.desktop.OLE1;
        QSignalSpy activated(sound, &SoundObject::activated);
        // A single click must not activate the object; only a double click does.
        QTest::mouseClick(sound, Qt::LeftButton);
        QCOMPARE(activated.count(), 0);
        // No player exists until the first activation.
        QVERIFY(!sound->player());
        // Sound and printing cost start-up nothing: their libraries come on first use.
        QVERIFY(!loaded("libQt6Multimedia"));
        QVERIFY(!loaded("libQt6PrintSupport"));
        QTest::mouseDClick(sound, Qt::LeftButton);
        QCOMPARE(activated.count(), 1);
        QVERIFY(sound->player());
        QVERIFY(loaded("libQt6Multimedia"));
        // The player is checked through the meta-object system by class name and its source
        // property.
        QVERIFY(sound->player()->inherits("QSoundEffect"));
        QCOMPARE(sound->player()->property("source").toUrl(), SoundObject::clipUrl());
        // Without an audio device nothing plays, and nothing breaks either.
        QTest::qWait(100);
        // After the wait the desktop is still shown, so playback without an audio device did not
        // close or break it.
        QCOMPARE(system.desktop.state(), Form::State::Shown);
    }
};

QTEST_MAIN(EntryTest)
#include "test_entry.moc"
