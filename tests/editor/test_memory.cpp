// SPDX-License-Identifier: GPL-3.0-or-later
// Memory never kills the program: with the address space limited at several
// levels between what the check before opening lets through and plenty,
// opening, typing, undoing and saving a file each either work or say there
// is too little memory and leave the text as it was. Each level runs in a
// process of its own (memory_probe).
//
// The same in a memory control group of the test's own, where running out
// is no failed allocation but a kill: opening a file and pasting a large
// text at the edge of what the memory budget lets through, and a little
// inside it. Where the machine has no memory controller the test can use,
// it says why and is skipped.
#include "filetree.h"
#include "memorybudget.h"
#include "pasting.h"
#include "textbuffer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace ulmeno;

#if defined(__SANITIZE_ADDRESS__)
#define ULMENO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULMENO_SANITIZED 1
#endif
#endif

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 FileSize = 64 * MiB;
// Characters pasted: lines of 64 ending in LF, as memory_probe offers them.
constexpr qint64 Pasted = 24 * MiB;

QByteArray contentOf(const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// A memory control group below the one the test runs in, made for one
// probe and removed after it; or the reason there can be none here.
class ControlGroup
{
public:
    ControlGroup()
    {
        const testing::ControlGroupMounts mounts = testing::controlGroupMounts(contentOf(u"/proc/self/mountinfo"_s));
        for (const QByteArray &line : contentOf(u"/proc/self/cgroup"_s).split('\n')) {
            const QList<QByteArray> fields = line.split(':');
            if (fields.size() < 3)
                continue;
            const QByteArray path = line.mid(fields[0].size() + fields[1].size() + 2);
            if (fields[1].split(',').contains("memory") && !mounts.version1.isEmpty()) {
                make(mounts.version1, mounts.version1Root, path, "memory.limit_in_bytes");
                return;
            }
        }
        for (const QByteArray &line : contentOf(u"/proc/self/cgroup"_s).split('\n')) {
            if (line.startsWith("0::") && !mounts.version2.isEmpty()) {
                make(mounts.version2, mounts.version2Root, line.mid(3), "memory.max");
                return;
            }
        }
        m_reason = u"no memory control group is mounted here"_s;
    }
    ~ControlGroup()
    {
        if (!m_folder.isEmpty())
            QDir().rmdir(m_folder);
    }
    ControlGroup(const ControlGroup &) = delete;
    ControlGroup &operator=(const ControlGroup &) = delete;

    QString folder() const { return m_folder; }
    // Empty when the group is made.
    QString reason() const { return m_reason; }

    // Starts the process in the group, before it runs a line of its own.
    void put(QProcess &process) const
    {
        const QByteArray procs = QFile::encodeName(m_folder + u"/cgroup.procs"_s);
        process.setChildProcessModifier([procs] {
            const int fd = ::open(procs.constData(), O_WRONLY | O_CLOEXEC);
            const QByteArray pid = QByteArray::number(::getpid());
            if (fd < 0 || ::write(fd, pid.constData(), size_t(pid.size())) != pid.size())
                ::_exit(120);
            ::close(fd);
        });
    }

private:
    void make(const QString &mount, const QByteArray &root, QByteArray path, const char *limitFile)
    {
        if (root != "/" && path.startsWith(root))
            path = path.mid(root.size());
        const QString parent = mount + QString::fromUtf8(path == "/" ? QByteArray() : path);
        const QString folder = parent + u"/ulmeno-test-%1"_s.arg(::getpid());
        if (!QDir().mkdir(folder)) {
            m_reason = u"cannot make a control group in %1 (%2)"_s.arg(parent, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_folder = folder;
        if (!QFile::exists(folder + u'/' + QLatin1String(limitFile)))
            m_reason = u"the memory controller is not given to the groups below %1"_s.arg(parent);
    }

    QString m_folder;
    QString m_reason;
};

} // namespace

class MemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QByteArray content(FileSize, 'a');
        for (qint64 at = 63; at < FileSize; at += 64)
            content[at] = '\n';
        QVERIFY(test::writeFile(m_dir.filePath(u"duzy.txt"_s), content));
    }

    void stepsWorkOrSaySoAndKeepTheText_data()
    {
        QTest::addColumn<qint64>("more");
        QTest::addColumn<bool>("plenty");
        const qint64 needed = text::TextBuffer::memoryToOpen(FileSize);
        QTest::newRow("just what the check asks") << needed + 8 * MiB << false;
        QTest::newRow("a quarter more") << needed * 5 / 4 << false;
        QTest::newRow("half as much more") << needed * 3 / 2 << false;
        QTest::newRow("twice") << needed * 2 << false;
        QTest::newRow("plenty") << needed * 8 << true;
    }
    void stepsWorkOrSaySoAndKeepTheText()
    {
#ifdef ULMENO_SANITIZED
        QSKIP("the sanitizers need an unlimited address space");
#else
        QFETCH(qint64, more);
        QFETCH(bool, plenty);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString saved = m_dir.filePath(u"zapisany.txt"_s);
        QFile::remove(saved);
        probe.start(QStringLiteral(MEMORY_PROBE), {m_dir.filePath(u"duzy.txt"_s), saved, QString::number(more)});
        QVERIFY(probe.waitForFinished(120'000));
        const QString report = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                 qPrintable(u"ended with %1\n%2"_s.arg(probe.exitCode()).arg(report)));
        QVERIFY2(report.startsWith(u"open "_s), qPrintable(report));
        QVERIFY2(!report.contains(u"WRONG"_s), qPrintable(report));
        if (plenty)
            QCOMPARE(report, u"open done\nkey done\nundo done\nsave done\n"_s);
        if (report.contains(u"save done"_s))
            QCOMPARE(QFileInfo(saved).size(), FileSize + 2);
        else
            QVERIFY(!QFileInfo::exists(saved) || QFileInfo(saved).size() == FileSize + 2);
#endif
    }

    // Room given as what the step's estimate and the budget's margin ask,
    // give or take: at the edge the step works; inside it, and at the
    // estimate with no margin (where a kill used to come), the step is
    // refused; with plenty it works, and the group's peak beside the
    // estimate stays within the margin.
    void controlGroupEdges_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<qint64>("more");
        QTest::addColumn<QString>("outcome");
        const qint64 open = text::TextBuffer::memoryToOpen(FileSize);
        QString pasted;
        for (const QString line = QString(63, u'w') + u'\n'; pasted.size() + line.size() <= Pasted;)
            pasted += line;
        const qint64 paste = memoryToPaste(pasted, u"\r\n");
        QTest::newRow("open at the edge") << u"open"_s << open + MemoryMargin + 4 * MiB << u"done"_s;
        QTest::newRow("open a little inside") << u"open"_s << open + MemoryMargin - 4 * MiB << u"refused"_s;
        QTest::newRow("open with no margin") << u"open"_s << open << u"refused"_s;
        QTest::newRow("open with plenty") << u"open"_s << 8 * open << u"done"_s;
        QTest::newRow("paste at the edge") << u"paste"_s << paste + MemoryMargin + 4 * MiB << u"done"_s;
        QTest::newRow("paste a little inside") << u"paste"_s << paste + MemoryMargin - 4 * MiB << u"refused"_s;
        QTest::newRow("paste with 26 MiB to spare") << u"paste"_s << 26 * MiB << u"refused"_s;
        QTest::newRow("paste with plenty") << u"paste"_s << 8 * paste << u"done"_s;
    }
    void controlGroupEdges()
    {
#ifdef ULMENO_SANITIZED
        QSKIP("the sanitizers' shadow memory would be counted against the group");
#else
        QFETCH(QString, step);
        QFETCH(qint64, more);
        QFETCH(QString, outcome);
        const ControlGroup group;
        if (!group.reason().isEmpty())
            QSKIP(qPrintable(group.reason()));
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        group.put(probe);
        QStringList arguments{m_dir.filePath(u"duzy.txt"_s), m_dir.filePath(u"zapisany.txt"_s), QString::number(more),
                              group.folder()};
        if (step == u"paste"_s)
            arguments << u"paste"_s << QString::number(Pasted);
        probe.start(QStringLiteral(MEMORY_PROBE), arguments);
        QVERIFY(probe.waitForFinished(120'000));
        const QString report = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit, qPrintable(u"killed\n"_s + report));
        QVERIFY2(probe.exitCode() == 0, qPrintable(u"ended with %1\n%2"_s.arg(probe.exitCode()).arg(report)));
        QVERIFY2(report.startsWith(step + u' ' + outcome + u'\n'), qPrintable(report));
        QVERIFY2(!report.contains(u"WRONG"_s), qPrintable(report));
        static const QRegularExpression beside(u"^beside (\\w+) (-?\\d+)$"_s, QRegularExpression::MultilineOption);
        for (auto match = beside.globalMatch(report); match.hasNext();) {
            const QRegularExpressionMatch measured = match.next();
            qInfo("%s took %.1f MiB beside the estimate", qPrintable(measured.captured(1)),
                  measured.captured(2).toDouble() / MiB);
            QVERIFY2(measured.captured(2).toLongLong() < MemoryMargin, qPrintable(report));
        }
#endif
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(MemoryTest)
#include "test_memory.moc"
