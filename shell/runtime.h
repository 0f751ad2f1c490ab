// The window runtime every Ulmeno window stands on: forms, twips, message and
// input boxes, and run-time errors. Read this header first; each service
// lives in its own small header included below.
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
//    the program goes on.
#pragma once

#include "dialogs.h"
#include "errors.h"
#include "form.h"
#include "twips.h"
