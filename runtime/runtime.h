// SPDX-License-Identifier: GPL-3.0-or-later
// The window runtime every Ulmeno window stands on: forms, twips, message and
// input boxes, run-time errors and number conversions. Read this header
// first; each service lives in its own small header included below.
//
// Contract in short:
//  - A Form is one window with one instance for the whole run. Its fields are
//    the window's variables and live as long as the Form object does; its
//    controls live only while it is loaded.
//  - load() builds the controls (build()) and then runs Form_Load(). The close
//    box unloads: the controls are destroyed, the variables are kept, and the
//    next show builds the controls afresh and runs Form_Load() again.
//  - showModal() loads if needed and shows the window application-modal over
//    the windows beneath, which take no input until it is hidden or unloaded.
//    It does not block: every modal show is the last step of its handler.
//  - hide() hides and keeps everything.
//  - Form_Resize() runs after the window is shown and after each change of
//    its client area; scaleWidth()/scaleHeight() give that area in twips.
//  - Geometry is in twips (1440 per inch) converted with the screen's logical
//    DPI: 15 twips a pixel at 96 DPI. Layouts give client areas, not frames.
//  - msgBox() and inputBox() are the system's two dialogs. Tests replace them
//    through setDialogs(); otherwise they are real Qt dialogs.
//  - A handler connected with on() that throws RuntimeError (or any other
//    exception) is abandoned, the error is shown as a Polish message box and
//    the program goes on (guard.h; the errors themselves are made in
//    files/errors.h, so that the file layer can raise them).
//  - Numbers: leadingNumber() reads a text's leading number with "." as the
//    decimal point whatever the locale; generalNumber() and formatSingle()
//    write by the user's locale (QLocale()). A value beyond a double, or an
//    infinite one, raises the overflow error.
//  - Timer (timer.h): Enabled, Interval and the Timer event on the grid of
//    the classic clock tick, 1/64 s; a 1 ms timer fires about 64 times a
//    second. It stops when its window unloads.
//  - Shape and Line (shape.h, line.h): figures drawn on a window, their
//    geometry held in twips as singles (Left, Top, Width, Height; X1..Y2).
//  - Work off the event loop and the wait for it (background.h): a busy
//    cursor, and after a quiet moment a progress window, while a thread
//    works; deleting a large object on a thread of its own.
//  - prepareWindowSystem() (windowsystem.h): called in main() before the
//    application object is made; installTranslations() (translations.h)
//    right after, so that Qt's own texts follow the user's language.
//  - An option button made by add<QRadioButton>() takes a click anywhere in
//    its rectangle (optionbutton.h).
//
// Beside the runtime, a window may use the layers beneath it:
//  - devices/printer.h: printer(), the system's one printer, whose font
//    outlives every window; print() then endDoc() sends a text to the
//    default printer, or to a PDF file in the documents folder when there is
//    no printer. Sound is the desktop's (desktop/soundobject.h).
//  - files/: the one reader (filereader.h) and the one save (savefile.h);
//    failures raise a RuntimeError naming the file and the system's reason.
#pragma once

#include "background.h"
#include "dialogs.h"
#include "errors.h"
#include "form.h"
#include "guard.h"
#include "line.h"
#include "numbers.h"
#include "shape.h"
#include "timer.h"
#include "translations.h"
#include "twips.h"
#include "windowsystem.h"
