// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory the reader counts on: the room the process's control
// groups leave, version 1 or 2, the tightest of its own and every group
// above it. Read from a small tree made as /sys/fs/cgroup would hold it.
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
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

} // namespace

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
        QTest::newRow("version 2, own limit")
            << "0::/user.slice/app\n"_ba
            << Files{{u"user.slice/app/memory.max"_s, QByteArray::number(512 * MiB)},
                     {u"user.slice/app/memory.current"_s, QByteArray::number(100 * MiB)}}
            << 412 * MiB;
        QTest::newRow("version 2, a group above is tighter")
            << "0::/user.slice/app\n"_ba
            << Files{{u"user.slice/app/memory.max"_s, "max"},
                     {u"user.slice/app/memory.current"_s, QByteArray::number(100 * MiB)},
                     {u"user.slice/memory.max"_s, QByteArray::number(300 * MiB)},
                     {u"user.slice/memory.current"_s, QByteArray::number(250 * MiB)}}
            << 50 * MiB;
        QTest::newRow("version 2, no limit anywhere")
            << "0::/user.slice/app\n"_ba
            << Files{{u"user.slice/app/memory.max"_s, "max"}, {u"user.slice/app/memory.current"_s, mib}}
            << Unlimited;
        QTest::newRow("version 2, the root group (a container)")
            << "0::/\n"_ba
            << Files{{u"memory.max"_s, QByteArray::number(2048 * MiB)},
                     {u"memory.current"_s, QByteArray::number(48 * MiB)}}
            << 2000 * MiB;
        QTest::newRow("version 1, its memory controller")
            << "12:pids:/user.slice\n4:memory:/user.slice/app\n1:name=systemd:/user.slice/app\n"_ba
            << Files{{u"memory/user.slice/app/memory.limit_in_bytes"_s, QByteArray::number(256 * MiB)},
                     {u"memory/user.slice/app/memory.usage_in_bytes"_s, QByteArray::number(56 * MiB)}}
            << 200 * MiB;
        QTest::newRow("version 1, controllers mounted together")
            << "3:cpu,memory:/job\n"_ba
            << Files{{u"memory/job/memory.limit_in_bytes"_s, QByteArray::number(64 * MiB)},
                     {u"memory/job/memory.usage_in_bytes"_s, QByteArray::number(16 * MiB)},
                     {u"memory/memory.limit_in_bytes"_s, "9223372036854771712"},
                     {u"memory/memory.usage_in_bytes"_s, QByteArray::number(900 * MiB)}}
            << 48 * MiB;
        QTest::newRow("version 1 without a memory controller")
            << "2:cpu:/job\n"_ba << Files{{u"memory/job/memory.limit_in_bytes"_s, mib}} << Unlimited;
        QTest::newRow("hybrid: both versions, the tighter counts")
            << "4:memory:/a\n0::/a\n"_ba
            << Files{{u"memory/a/memory.limit_in_bytes"_s, QByteArray::number(100 * MiB)},
                     {u"memory/a/memory.usage_in_bytes"_s, QByteArray::number(10 * MiB)},
                     {u"a/memory.max"_s, QByteArray::number(80 * MiB)},
                     {u"a/memory.current"_s, QByteArray::number(10 * MiB)}}
            << 70 * MiB;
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
            QVERIFY(QDir().mkpath(QFileInfo(full).path()));
            QVERIFY(test::writeFile(full, content + '\n'));
        }
        QCOMPARE(testing::controlGroupRoom(procCgroup, groups.path()), room);
    }
};

QTEST_GUILESS_MAIN(ReadingTest)
#include "test_reading.moc"
