// SPDX-License-Identifier: GPL-3.0-or-later
// What the journal of typed text costs, and how fast a text comes back:
// - a key typed with the journal against the same editor with the journal
//   cut off, in turns in the same run (a line of 5 MB, a log of 200 MB);
// - the longest key while the disk takes 1 s for every sync (a preloaded
//   library that sleeps in fdatasync, bench/journal/slowsync.cpp), in a
//   child of its own;
// - a paste of 10 MB, from the change to its being on the disk;
// - a log of 200 MB with 10,000 edits made again from its journal;
// - the checksum the index takes, against the index itself.
// Lines "RESULT id value baseline unit ratio target what", as tools/bench.sh reads them.
#include "document.h"
#include "frmedytor.h"
#include "journalwriter.h"
#include "recovery.h"
#include "scan.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

constexpr int Keys = 200;
constexpr int Rounds = 5;

void result(const char *id, double value, double baseline, const char *unit, const char *target, const char *what)
{
    const QByteArray ratio = baseline > 0 ? QByteArray::number(value / baseline, 'f', 3) : "-"_ba;
    const QByteArray base = baseline > 0 ? QByteArray::number(baseline, 'f', 3) : "-"_ba;
    std::printf("RESULT %s %.3f %s %s %s %s %s\n", id, value, base.constData(), unit, ratio.constData(), target, what);
    std::fflush(stdout);
}

void settle()
{
    QApplication::processEvents();
}

QByteArray logLines(qint64 size)
{
    QByteArray chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i)
        chunk += "2026-12-14 12:00:00 serwer: zdarzenie numer " + QByteArray::number(i) + " zakonczone\n";
    QByteArray bytes;
    bytes.reserve(size + chunk.size());
    while (bytes.size() < size)
        bytes += chunk;
    bytes.truncate(size);
    return bytes;
}

// One key typed and painted, in milliseconds.
double key(TextBox *box)
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(box, Qt::Key_A);
    box->viewport()->repaint();
    settle();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The journal's connections to the box, made or cut.
void journalTo(frmEdytor &editor, bool on)
{
    TextBox *box = editor.txtOknoTekstu;
    QObject::disconnect(box, &TextBox::edited, &editor, nullptr);
    if (on)
        QObject::connect(box, &TextBox::edited, &editor, [&editor, box](const text::TextChange &change) {
            editor.journal().changed(change, box->buffer().snapshot(), box->cursorPosition(), box->anchorPosition(),
                                     editor.caption());
        });
}

// The median key time with the journal and without it, in turns.
// The file, written, and opened into the editor as "&OK" would.
void openWritten(frmEdytor &editor, const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the file");
    file.close();
    editor.showModal();
    editor.setText(readText(path), path);
}

void keysWithAndWithout(const QString &folder, const QByteArray &bytes, const char *id, const char *what)
{
    frmEdytor editor;
    openWritten(editor, folder + u"/plik.txt"_s, bytes);
    TextBox *box = editor.txtOknoTekstu;
    box->setFocus();
    box->setCursorPosition(box->buffer().length() / 2);
    settle();
    // The first edit makes the text's tree and the journal's file: not a key's cost.
    key(box);
    editor.journal().wait();
    // The box lays out and measures lines in its idle time, most of all in the
    // first seconds: phases in the order ABBA, the median of each kind.
    std::vector<double> phases[2];
    for (int phase = 0; phase < 4 * Rounds; ++phase) {
        const bool on = (phase % 4 == 0 || phase % 4 == 3);
        journalTo(editor, on);
        double spent = 0;
        for (int i = 0; i < Keys / 4; ++i)
            spent += key(box);
        phases[on].push_back(spent / (Keys / 4));
        editor.journal().wait();
    }
    for (std::vector<double> &kind : phases)
        std::sort(kind.begin(), kind.end());
    const double with = phases[1][phases[1].size() / 2];
    const double without = phases[0][phases[0].size() / 2];
    result(id, 1000 * with, 1000 * without, "us", "ratio<=1.05", what);
}

// The child under the slow disk: keys for a few seconds, the longest one.
int slowDiskChild()
{
    frmEdytor editor;
    editor.showModal();
    TextBox *box = editor.txtOknoTekstu;
    box->setFocus();
    settle();
    // The longest key of 3 s, with the journal and, the same run, without it.
    double longest[2] = {0, 0};
    qint64 lastSync = 0;
    for (const bool on : {true, false}) {
        journalTo(editor, on);
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 3000) {
            longest[on] = std::max(longest[on], key(box));
            QTest::qWait(5);
        }
        QElapsedTimer waiting;
        waiting.start();
        editor.journal().wait();
        // The disk was slow indeed: the last sync still took its second.
        if (on)
            lastSync = waiting.elapsed();
    }
    std::printf("%.3f %.3f %lld\n", longest[1], longest[0], qlonglong(lastSync));
    return 0;
}

void slowDisk(const char *self)
{
    const QByteArray library = QByteArray(ULMENO_SLOWSYNC);
    const QByteArray command = "LD_PRELOAD=" + library + " " + self + " --slow-disk-child";
    FILE *child = ::popen(command.constData(), "r");
    double longest = -1;
    double without = -1;
    long long lastSync = -1;
    if (!child || std::fscanf(child, "%lf %lf %lld", &longest, &without, &lastSync) != 3)
        std::fprintf(stderr, "the slow-disk child said nothing\n");
    if (child)
        ::pclose(child);
    result("journal_slowdisk_key", longest, without, "ms", "value<=16",
           "the longest key typing for 3 s while every sync takes 1 s / the same 3 s without the journal");
    result("journal_slowdisk_sync", double(lastSync), -1, "ms", "-",
           "the journal's last sync under that disk (proof it was slow)");
}

void paste(const QString &folder)
{
    frmEdytor editor;
    editor.showModal();
    settle();
    QString text;
    for (int i = 0; text.size() < 10'000'000; ++i)
        text += u"wklejona linia numer %1 zażółć gęślą jaźń\n"_s.arg(i);
    text.truncate(10'000'000);
    editor.txtOknoTekstu->insertText(text);
    QElapsedTimer timer;
    timer.start();
    editor.journal().wait();
    const double journaled = double(timer.nsecsElapsed()) / 1e6;
    // The floor: the same characters (two bytes each) written and synced.
    QFile floor(folder + u"/floor"_s);
    if (!floor.open(QIODevice::WriteOnly))
        qFatal("cannot write the floor");
    timer.restart();
    floor.write(reinterpret_cast<const char *>(text.utf16()), 2 * text.size());
    floor.flush();
    ::fdatasync(floor.handle());
    const double written = double(timer.nsecsElapsed()) / 1e6;
    result("journal_paste10mb", journaled, written, "ms", "value<=200",
           "a paste of 10 MB, from the change to its being synced by the journal's thread / its 20 MB written and synced");
}

void recovery(const QString &folder)
{
    const QString path = folder + u"/log.txt"_s;
    {
        frmEdytor editor;
        openWritten(editor, path, logLines(200'000'000));
        TextBox *box = editor.txtOknoTekstu;
        QRandomGenerator random(1);
        for (int edit = 0; edit < 10'000; ++edit) {
            box->setCursorPosition(random.bounded(box->buffer().length()));
            box->insertText(edit % 10 == 0 ? u"nowa linia\n"_s : u"x"_s);
        }
        editor.journal().wait();
        testing::abandonJournal(editor.journal());
    }
    QElapsedTimer timer;
    timer.start();
    std::vector<FoundJournal> found = deadJournals();
    if (found.size() != 1)
        qFatal("no journal found");
    const Recovered recovered = recover(found[0]);
    const double spent = double(timer.nsecsElapsed()) / 1e6;
    if (recovered.from != Recovered::From::Origin)
        qFatal("the log did not come back from its origin");
    // The floor: the same file read whole and indexed, as an opening does.
    timer.restart();
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the log");
        text::TextSource opened(file.readAll(), text::TextEncoding::Cp1250);
        opened.buildIndex();
    }
    const double opening = double(timer.nsecsElapsed()) / 1e6;
    result("journal_recover200mb", spent, opening, "ms", "value<=1500",
           "a log of 200 MB with 10,000 edits made again from its journal / the log read whole and indexed");
    removeJournal(found[0]);
}

void checksumCost()
{
    const QByteArray bytes = logLines(200'000'000);
    double index = 1e9;
    double sum = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        text::TextSource source(bytes, text::TextEncoding::Utf8);
        source.buildIndex();
        index = std::min(index, double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const quint64 checksum = text::Checksum::of(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
        sum = std::min(sum, double(timer.nsecsElapsed()) / 1e6);
        if (checksum != source.checksum())
            qFatal("the index's checksum differs");
    }
    result("journal_checksum200mb", sum, index, "ms", "-",
           "the checksum alone over 200 MB / the index pass that takes it with the lines and units");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("XDG_STATE_HOME", QFile::encodeName(folder.filePath(u"state"_s)));
    if (argc == 2 && std::strcmp(argv[1], "--slow-disk-child") == 0)
        return slowDiskChild();
    // ULMENO_BENCH_JOURNAL_ONLY=keys|slowdisk|paste|recovery|checksum runs one part.
    const QByteArray only = qgetenv("ULMENO_BENCH_JOURNAL_ONLY");
    const auto runs = [&only](const char *part) { return only.isEmpty() || only == part; };
    if (runs("checksum"))
        checksumCost();
    if (runs("keys")) {
        keysWithAndWithout(folder.path(), QByteArray(5'000'000, 'a'), "journal_key5mbline",
                           "a key in the middle of a line of 5 MB with the journal / without");
        keysWithAndWithout(folder.path(), logLines(200'000'000), "journal_key200mb",
                           "a key in the middle of a log of 200 MB with the journal / without");
    }
    if (runs("slowdisk"))
        slowDisk(argv[0]);
    if (runs("paste"))
        paste(folder.path());
    if (runs("recovery"))
        recovery(folder.path());
    return 0;
}
