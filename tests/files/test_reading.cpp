// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory the budget counts on: the room the process's control
// groups leave, version 1 or 2, the tightest of its own and every group
// above it, the cache they can drop at once counted as room (not what waits
// to be written, nor what a program has mapped); and where the groups are
// mounted. Read from a small tree made as /sys/fs/cgroup would hold it, and
// from lines as /proc/self/mountinfo gives them.
#include "filereader.h"
#include "filetree.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

using Files = QList<std::pair<QString, QByteArray>>;
// 1048576 bytes; every size in the rows is a multiple of it.
constexpr qint64 MiB = 1024 * 1024;
// The room reported when no group sets a limit.
constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

} // namespace

// Needed so the list of path/content pairs can be a QTest column.
Q_DECLARE_METATYPE(Files)

class ReadingTest : public QObject
{
    Q_OBJECT

private slots:
    void controlGroupsLimitTheRoom_data()
    {
        QTest::addColumn<QByteArray>("procCgroup");
        QTest::addColumn<Files>("files");
        QTest::addColumn<qint64>("room");
        const QByteArray mib = QByteArray::number(MiB);
        // Worked: limit 512 MiB minus 100 MiB in use gives 412 MiB.
        QTest::newRow("version 2, own limit")
            << "0::/user.slice/app\n"_ba
            << Files{{u"user.slice/app/memory.max"_s, QByteArray::number(512 * MiB)},
                     {u"user.slice/app/memory.current"_s, QByteArray::number(100 * MiB)}}
            << 412 * MiB;
        // Own limit "max" sets no bound. The parent's 300 - 250 = 50 MiB is the tightest, so it is
        // the result.
        QTest::newRow("version 2, a group above is tighter")
            << "0::/user.slice/app\n"_ba
            << Files{{u"user.slice/app/memory.max"_s, "max"},
                     {u"user.slice/app/memory.current"_s, QByteArray::number(100 * MiB)},
                     {u"user.slice/memory.max"_s, QByteArray::number(300 * MiB)},
                     {u"user.slice/memory.current"_s, QByteArray::number(250 * MiB)}}
            << 50 * MiB;
        // "max" here and no files above it: nothing bounds the room.
        QTest::newRow("version 2, no limit anywhere")
            << "0::/user.slice/app\n"_ba
            << Files{{u"user.slice/app/memory.max"_s, "max"}, {u"user.slice/app/memory.current"_s, mib}}
            << Unlimited;
        // Path "/" means the files sit at the top of the tree: 2048 - 48 = 2000 MiB.
        QTest::newRow("version 2, the root group (a container)")
            << "0::/\n"_ba
            << Files{{u"memory.max"_s, QByteArray::number(2048 * MiB)},
                     {u"memory.current"_s, QByteArray::number(48 * MiB)}}
            << 2000 * MiB;
        // Only the line whose controller list names memory is used, and its files are looked up
        // under memory/. 256 - 56 = 200 MiB; the pids and name= lines are ignored.
        QTest::newRow("version 1, its memory controller")
            << "12:pids:/user.slice\n4:memory:/user.slice/app\n1:name=systemd:/user.slice/app\n"_ba
            << Files{{u"memory/user.slice/app/memory.limit_in_bytes"_s, QByteArray::number(256 * MiB)},
                     {u"memory/user.slice/app/memory.usage_in_bytes"_s, QByteArray::number(56 * MiB)}}
            << 200 * MiB;
        // "cpu,memory" still counts as the memory controller. The parent's limit leaves far more
        // room than the group's own 64 - 16 = 48 MiB, so 48 wins.
        QTest::newRow("version 1, controllers mounted together")
            << "3:cpu,memory:/job\n"_ba
            << Files{{u"memory/job/memory.limit_in_bytes"_s, QByteArray::number(64 * MiB)},
                     {u"memory/job/memory.usage_in_bytes"_s, QByteArray::number(16 * MiB)},
                     {u"memory/memory.limit_in_bytes"_s, "9223372036854771712"},
                     {u"memory/memory.usage_in_bytes"_s, QByteArray::number(900 * MiB)}}
            << 48 * MiB;
        // No memory controller in the list, so the memory file that exists is never read.
        QTest::newRow("version 1 without a memory controller")
            << "2:cpu:/job\n"_ba << Files{{u"memory/job/memory.limit_in_bytes"_s, mib}} << Unlimited;
        // Version 1 gives 100 - 10 = 90 MiB and version 2 gives 80 - 10 = 70 MiB; the smaller, 70,
        // is taken.
        QTest::newRow("hybrid: both versions, the tighter counts")
            << "4:memory:/a\n0::/a\n"_ba
            << Files{{u"memory/a/memory.limit_in_bytes"_s, QByteArray::number(100 * MiB)},
                     {u"memory/a/memory.usage_in_bytes"_s, QByteArray::number(10 * MiB)},
                     {u"a/memory.max"_s, QByteArray::number(80 * MiB)},
                     {u"a/memory.current"_s, QByteArray::number(10 * MiB)}}
            << 70 * MiB;
        // Worked: 256 - 200 = 56 MiB, plus inactive cache 40 less dirty 10, writeback 0 and mapped
        // 5 = 25, for 81 MiB. The "cache" line plays no part.
        QTest::newRow("version 1, inactive cache neither dirty nor mapped is room")
            << "4:memory:/job\n"_ba
            << Files{{u"memory/job/memory.limit_in_bytes"_s, QByteArray::number(256 * MiB)},
                     {u"memory/job/memory.usage_in_bytes"_s, QByteArray::number(200 * MiB)},
                     {u"memory/job/memory.stat"_s, "cache 1\ntotal_inactive_file " + QByteArray::number(40 * MiB)
                                                       + "\ntotal_dirty " + QByteArray::number(10 * MiB)
                                                       + "\ntotal_writeback 0\ntotal_mapped_file "
                                                       + QByteArray::number(5 * MiB)}}
            << 81 * MiB;
        // 100 - 90 = 10 MiB. Inactive 20 less dirty 15 and writeback 15 would be negative, so the
        // cache adds nothing and does not take from the 10.
        QTest::newRow("version 2, cache waiting to be written is not")
            << "0::/a\n"_ba
            << Files{{u"a/memory.max"_s, QByteArray::number(100 * MiB)},
                     {u"a/memory.current"_s, QByteArray::number(90 * MiB)},
                     {u"a/memory.stat"_s, "inactive_file " + QByteArray::number(20 * MiB) + "\nfile_dirty "
                                              + QByteArray::number(15 * MiB) + "\nfile_writeback "
                                              + QByteArray::number(15 * MiB)}}
            << 10 * MiB;
        // Usage over the limit gives 0, never a negative room.
        QTest::newRow("used beyond the limit: no room")
            << "0::/a\n"_ba
            << Files{{u"a/memory.max"_s, QByteArray::number(10 * MiB)},
                     {u"a/memory.current"_s, QByteArray::number(12 * MiB)}}
            << 0ll;
    }
    void controlGroupsLimitTheRoom()
    {
        QFETCH(QByteArray, procCgroup);
        QFETCH(Files, files);
        QFETCH(qint64, room);
        QTemporaryDir groups;
        for (const auto &[path, content] : files) {
            const QString full = groups.filePath(path);
            // Makes every missing parent folder first. Each file's content then gets a trailing
            // newline, as in the rows' "max\n" form.
            QVERIFY(QDir().mkpath(QFileInfo(full).path()));
            QVERIFY(test::writeFile(full, content + '\n'));
        }
        // Takes the text of /proc/self/cgroup and the root of the tree to read.
        QCOMPARE(testing::controlGroupRoom(procCgroup, groups.path()), room);
    }

    void controlGroupsAreFoundWhereMounted_data()
    {
        QTest::addColumn<QByteArray>("mountinfo");
        QTest::addColumn<QString>("version1");
        QTest::addColumn<QByteArray>("version1Root");
        QTest::addColumn<QString>("version2");
        // In each line the fourth field is the group root and the fifth the mount point; after " -
        // " come the type and the options. The tmpfs and cpu mounts are passed over: version 1 is
        // the cgroup mount with the memory option, version 2 the cgroup2 mount.
        QTest::newRow("both, version 2 beside the others")
            << "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
               "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
               "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
               "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n"_ba
            << u"/sys/fs/cgroup/memory"_s << "/"_ba << u"/sys/fs/cgroup/unified"_s;
        // With no version 1 mount its path stays empty, while its root still reads "/".
        QTest::newRow("version 2 alone")
            << "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
               "rw,nsdelegate,memory_recursiveprot\n"_ba
            << QString() << "/"_ba << u"/sys/fs/cgroup"_s;
        // The root field, /docker/abc, becomes version1Root, so group paths are taken below it.
        // The cpu,cpuacct mount lacks memory and is not chosen.
        QTest::newRow("version 1 in a container: the mount shows a group below the top")
            << "1200 1190 0:32 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"
               "1201 1190 0:33 /docker/abc /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup rw,cpu,cpuacct\n"_ba
            << u"/sys/fs/cgroup/memory"_s << "/docker/abc"_ba << QString();
    }
    void controlGroupsAreFoundWhereMounted()
    {
        QFETCH(QByteArray, mountinfo);
        QFETCH(QString, version1);
        QFETCH(QByteArray, version1Root);
        QFETCH(QString, version2);
        const testing::ControlGroupMounts mounts = testing::controlGroupMounts(mountinfo);
        QCOMPARE(mounts.version1, version1);
        QCOMPARE(mounts.version1Root, version1Root);
        QCOMPARE(mounts.version2, version2);
    }
};

QTEST_GUILESS_MAIN(ReadingTest)
#include "test_reading.moc"
