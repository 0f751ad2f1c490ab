// SPDX-License-Identifier: GPL-3.0-or-later
// Opens a file into the editor through the loader, types into it, undoes
// and saves, the process's address space limited to what it had taken with
// the editor up plus a given number of bytes, and prints what each step did:
//   memory_probe <file> <save to> <bytes more>
// A step either works or says "brak pamięci" and leaves the text as it was;
// anything else, a crash included, is a fault.
#include "background.h"
#include "documentloader.h"
#include "frmedytor.h"
#include "guard.h"
#include "uitest.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

qint64 addressSpace()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).replace("kB", "").trimmed().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 4)
        return 2;
    const QString file = QFile::decodeName(argv[1]);
    const QString saveTo = QFile::decodeName(argv[2]);
    const qint64 more = QByteArray(argv[3]).toLongLong();
    test::ScriptedDialogs dialogs;
    frmEdytor editor;
    editor.showModal();
    if (!QTest::qWaitForWindowExposed(editor.window()))
        return 3;
    TextBox *box = editor.txtOknoTekstu;
    box->setFocus();
    test::typeText(box, u"stary"_s);
    QApplication::processEvents();
    // A thread of the kind the steps start, so that what the system keeps
    // for threads is taken before the limit: the levels are then the room
    // the text itself has.
    runInBackground([] { const QByteArray piece(1 << 20, 'x'); Q_UNUSED(piece); });
    waitForBackgroundWork();

    const qint64 used = addressSpace();
    const rlimit limit{rlim_t(used + more), rlim_t(used + more)};
    if (used <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        return 4;

    // The text as it stands, told without copying it: which text, how long,
    // and how many edits it holds.
    const auto state = [box] {
        const text::TextBuffer &text = box->buffer();
        return std::tuple{&text, text.length(), text.revision()};
    };
    // Each step: the text before and after, and what was said.
    const auto step = [&](const char *name, auto body) {
        const auto before = state();
        const qsizetype said = dialogs.messages.size();
        const bool done = runGuarded(body);
        const bool message = dialogs.messages.size() > said;
        const bool outOfMemory = message && dialogs.messages.last().contains(u"brak pamięci"_s);
        const char *outcome = !message && done ? "done" : outOfMemory && state() == before ? "refused" : "WRONG";
        std::printf("%s %s\n", name, outcome);
        if (message)
            std::fprintf(stderr, "  %s said: %s\n", name, qPrintable(dialogs.messages.last()));
        return !message && done;
    };
    const bool opened = step("open", [&] {
        if (loadDocument(file, editor, editor.window()) != Loading::Done)
            throw std::runtime_error("cancelled");
    }) && box->buffer().length() == QFile(file).size();
    if (opened) {
        box->setCursorPosition(box->buffer().length() / 2);
        step("key", [&] { QTest::keyClick(box, Qt::Key_X); });
        step("undo", [&] { box->undo(); });
        step("save", [&] { editor.saveAs(saveTo); });
    }
    std::fflush(stdout);
    return 0;
}
