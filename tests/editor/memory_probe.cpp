// SPDX-License-Identifier: GPL-3.0-or-later
// Opens a file into the editor through the loader, types into it, undoes
// and saves, or pastes a large text from the clipboard, with the memory
// limited to what the process had taken with the editor up plus a given
// number of bytes, and prints what each step did:
//   memory_probe <file> <save to> <bytes more> [<limit> [paste <characters>]]
// The limit is the address space (RLIMIT_AS) unless <limit> names the folder
// of a memory control group (version 1 or 2) the process has been put in:
// then the group's limit is set. A step either works or says "brak pamięci"
// and leaves the text as it was; anything else, a kill included, is a fault.
// In a control group each step also prints how much the group's peak
// exceeded the step's own estimate ("beside <step> <bytes>"), where the
// group tells its peak.
#include "background.h"
#include "documentloader.h"
#include "frmedytor.h"
#include "guard.h"
#include "pasting.h"
#include "uitest.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <optional>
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

// The memory control group the probe runs in: its usage, its limit and,
// where it keeps one that can be started again, its peak.
class Group
{
public:
    explicit Group(const QString &folder)
        : m_folder(folder)
        , m_version1(QFile::exists(folder + u"/memory.limit_in_bytes"_s))
    {
    }
    std::optional<qint64> usage() const { return number(m_version1 ? "memory.usage_in_bytes" : "memory.current"); }
    bool limit(qint64 bytes) const
    {
        return write(m_version1 ? "memory.limit_in_bytes" : "memory.max", QByteArray::number(bytes));
    }
    // Starts the peak again from what is used now; false where it cannot be.
    bool restartPeak() const { return m_version1 && write("memory.max_usage_in_bytes", "0"); }
    std::optional<qint64> peak() const { return number("memory.max_usage_in_bytes"); }

private:
    std::optional<qint64> number(const char *name) const
    {
        QFile file(m_folder + u'/' + QLatin1String(name));
        bool ok = false;
        const qint64 value = file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong(&ok) : 0;
        return ok ? std::optional(value) : std::nullopt;
    }
    bool write(const char *name, const QByteArray &value) const
    {
        QFile file(m_folder + u'/' + QLatin1String(name));
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
    }

    QString m_folder;
    bool m_version1;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc != 4 && argc != 5 && argc != 7)
        return 2;
    const QString file = QFile::decodeName(argv[1]);
    const QString saveTo = QFile::decodeName(argv[2]);
    const qint64 more = QByteArray(argv[3]).toLongLong();
    const std::optional<Group> group =
        argc > 4 && QByteArray(argv[4]) != "as" ? std::optional(Group(QFile::decodeName(argv[4]))) : std::nullopt;
    const qint64 pasted = argc == 7 ? QByteArray(argv[6]).toLongLong() : 0;
    test::ScriptedDialogs dialogs;
    frmEdytor editor;
    editor.showModal();
    if (!QTest::qWaitForWindowExposed(editor.window()))
        return 3;
    TextBox *box = editor.txtOknoTekstu;
    box->setFocus();
    test::typeText(box, u"stary"_s);
    QApplication::processEvents();
    // What another program offers: lines of 64 characters ending in LF, to
    // become the CR LF of the text typed.
    if (pasted > 0) {
        QString text;
        text.reserve(pasted);
        const QString line = QString(63, u'w') + u'\n';
        while (text.size() + line.size() <= pasted)
            text += line;
        QGuiApplication::clipboard()->setText(text);
    }
    // A thread of the kind the steps start, so that what the system keeps
    // for threads is taken before the limit: the levels are then the room
    // the text itself has.
    runInBackground([] { const QByteArray piece(1 << 20, 'x'); Q_UNUSED(piece); });
    waitForBackgroundWork();

    if (group) {
        const std::optional<qint64> used = group->usage();
        if (!used || !group->limit(*used + more))
            return 4;
    } else {
        const qint64 used = addressSpace();
        const rlimit limit{rlim_t(used + more), rlim_t(used + more)};
        if (used <= 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            return 4;
    }

    // The text as it stands, told without copying it: which text, how long,
    // and how many edits it holds.
    const auto state = [box] {
        const text::TextBuffer &text = box->buffer();
        return std::tuple{&text, text.length(), text.revision()};
    };
    // Each step: the text before and after, and what was said.
    const auto step = [&](const char *name, qint64 estimate, auto body) {
        const auto before = state();
        const qsizetype said = dialogs.messages.size();
        const bool measured = group && group->restartPeak();
        const qint64 start = group ? group->usage().value_or(-1) : -1;
        const bool done = runGuarded(body);
        const bool message = dialogs.messages.size() > said;
        const bool outOfMemory = message && dialogs.messages.last().contains(u"brak pamięci"_s);
        const char *outcome = !message && done ? "done" : outOfMemory && state() == before ? "refused" : "WRONG";
        std::printf("%s %s\n", name, outcome);
        const std::optional<qint64> peak = measured ? group->peak() : std::nullopt;
        if (peak && start >= 0 && estimate > 0 && !message && done)
            std::printf("beside %s %lld\n", name, (long long)(*peak - start - estimate));
        if (message)
            std::fprintf(stderr, "  %s said: %s\n", name, qPrintable(dialogs.messages.last()));
        std::fflush(stdout);
        return !message && done;
    };
    if (pasted > 0) {
        const QString text = QGuiApplication::clipboard()->text();
        step("paste", memoryToPaste(text, u"\r\n"), [&] { QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); });
        return 0;
    }
    const bool opened = step("open", text::TextBuffer::memoryToOpen(QFile(file).size()), [&] {
        if (loadDocument(file, editor, editor.window()) != Loading::Done)
            throw std::runtime_error("cancelled");
    }) && box->buffer().length() == QFile(file).size();
    if (opened) {
        box->setCursorPosition(box->buffer().length() / 2);
        step("key", 0, [&] { QTest::keyClick(box, Qt::Key_X); });
        step("undo", 0, [&] { box->undo(); });
        step("save", 0, [&] { editor.saveAs(saveTo); });
    }
    return 0;
}
