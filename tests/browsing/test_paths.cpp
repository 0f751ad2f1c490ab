// SPDX-License-Identifier: GPL-3.0-or-later
// Paths, the reading of a directory and the order of names, without widgets.
#include "drives.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <cerrno>

using namespace Qt::StringLiterals;
using namespace ulmeno;
using namespace ulmeno::browsing;

// Exercises the browsing layer's helpers without any widgets: path strings are split, joined and
// tested for containment, name lists are sorted, real temporary folders are read and described,
// and mount roots and drives are classified and looked up. Most checks are data-driven, and each
// test QFETCHes its columns in the order its _data function added them. The reading-fault hook is
// process-wide state: one test installs it and clears it again with an empty function once its
// checks pass. Registering ErrorCode as a metatype is what lets it serve as a QTest column type.
Q_DECLARE_METATYPE(ErrorCode)

class PathsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a path as typed with the directories from the root down to it. The expected
    // chains show the path is normalised first: a trailing slash, a doubled slash, a "." and an
    // "x/.." pair all vanish, so the last row yields the same three steps as the row above it.
    void chainFromTheRoot_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("root") << u"/"_s << QStringList{u"/"_s};
        QTest::newRow("one down") << u"/usr"_s << QStringList{u"/"_s, u"/usr"_s};
        QTest::newRow("trailing separator dropped")
            << u"/home/ala/"_s << QStringList{u"/"_s, u"/home"_s, u"/home/ala"_s};
        QTest::newRow("doubled separators and dots")
            << u"/home//ala/./x/.."_s << QStringList{u"/"_s, u"/home"_s, u"/home/ala"_s};
        // Non-ASCII letters and spaces pass through unchanged into every step of the chain.
        QTest::newRow("polish and spaces")
            << u"/dane/Zażółć gęślą"_s << QStringList{u"/"_s, u"/dane"_s, u"/dane/Zażółć gęślą"_s};
    }

    void chainFromTheRoot()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, chain);
        QCOMPARE(pathChain(path), chain);
        // Only the root keeps its separator.
        for (const QString &step : chain)
            QCOMPARE(step.endsWith(u'/'), step == u"/"_s);
    }

    // childPath must not double the separator under the root: "/" joined with "usr" gives "/usr",
    // not "//usr".
    void joiningAndHolding_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("child");
        QTest::newRow("under the root") << u"/"_s << u"usr"_s << u"/usr"_s;
        QTest::newRow("under a directory") << u"/usr"_s << u"share doc"_s << u"/usr/share doc"_s;
    }

    void joiningAndHolding()
    {
        QFETCH(QString, parent);
        QFETCH(QString, name);
        QFETCH(QString, child);
        QCOMPARE(childPath(parent, name), child);
        // Holding is one-way, so each pair is checked in both directions.
        QVERIFY(pathHolds(parent, child));
        // A child never holds its strictly shorter parent.
        QVERIFY(!pathHolds(child, parent));
    }

    // pathHolds is a prefix test on whole names, not on characters.
    void holdingNeedsAWholeName_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("holds");
        QTest::newRow("itself") << u"/media/usb"_s << u"/media/usb"_s << true;
        QTest::newRow("beneath") << u"/media/usb"_s << u"/media/usb/a"_s << true;
        // "/media/usb2" begins with the characters of "/media/usb" yet is not held, because the
        // next character is "2" and not a separator.
        QTest::newRow("longer name beside it") << u"/media/usb"_s << u"/media/usb2"_s << false;
        // The root is the one prefix that already ends in a separator, so it holds every absolute
        // path.
        QTest::newRow("the root holds all") << u"/"_s << u"/media/usb2"_s << true;
        QTest::newRow("elsewhere") << u"/media/usb"_s << u"/home"_s << false;
    }

    void holdingNeedsAWholeName()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, holds);
        QCOMPARE(pathHolds(root, path), holds);
    }

    // The expected orders compare digit runs as numbers, ignore case, and put ć beside c and ł
    // beside l rather than after z, where raw code-point order would put them.
    void orderOfAFileManager_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("numbers as numbers")
            << QStringList{u"plik10"_s, u"plik2"_s, u"plik1"_s} << QStringList{u"plik1"_s, u"plik2"_s, u"plik10"_s};
        QTest::newRow("case ignored")
            << QStringList{u"beta"_s, u"Gamma"_s, u"Alfa"_s} << QStringList{u"Alfa"_s, u"beta"_s, u"Gamma"_s};
        QTest::newRow("polish letters beside their base letters")
            << QStringList{u"zebra"_s, u"łódź"_s, u"mapa"_s, u"lato"_s, u"ćma"_s, u"dom"_s, u"cel"_s}
            << QStringList{u"cel"_s, u"ćma"_s, u"dom"_s, u"lato"_s, u"łódź"_s, u"mapa"_s, u"zebra"_s};
        // Ignoring case makes these three names equal, so a tie-break decides, and the expected
        // PLIK, Plik, plik matches code-point order, where capitals come first.
        QTest::newRow("equal but for case keeps a fixed order")
            << QStringList{u"plik"_s, u"PLIK"_s, u"Plik"_s} << QStringList{u"PLIK"_s, u"Plik"_s, u"plik"_s};
    }

    void orderOfAFileManager()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        // sortNames sorts the list in place, so the fetched list itself is compared afterwards.
        sortNames(names);
        QCOMPARE(names, sorted);
    }

    // Builds a folder with two visible files, a hidden file, two visible directories, a hidden
    // directory, a FIFO and a dangling symbolic link. It then reads the folder once for files and
    // once for directories. The expected lists show that hidden names, the FIFO and the broken
    // link appear in neither kind, and that each list comes back in sortNames order, with b.txt
    // before Z… and Ąb before katalog.
    void readingLeavesOutHiddenAndSpecialEntries()
    {
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        for (const QString &name : {u"Zażółć gęślą.txt"_s, u"b.txt"_s, u".ukryty.txt"_s}) {
            QFile file(root.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (const QString &name : {u"katalog z spacją"_s, u".ukryty"_s, u"Ąb"_s})
            QVERIFY(root.mkdir(name));
        // mkfifo returns 0 on success, and the path is passed through QFile::encodeName to reach
        // the system call as bytes.
        QCOMPARE(::mkfifo(QFile::encodeName(root.filePath(u"kolejka"_s)).constData(), 0600), 0);
        // The link's target does not exist, so the link is neither a file nor a directory.
        QVERIFY(QFile::link(root.filePath(u"nie ma"_s), root.filePath(u"zerwany"_s)));

        const DirectoryReading files = readDirectory(tree.path(), EntryKind::Files);
        QVERIFY(!files.error);
        QCOMPARE(files.names, (QStringList{u"b.txt"_s, u"Zażółć gęślą.txt"_s}));
        const DirectoryReading directories = readDirectory(tree.path(), EntryKind::Directories);
        QVERIFY(!directories.error);
        QCOMPARE(directories.names, (QStringList{u"Ąb"_s, u"katalog z spacją"_s}));
    }

    // A missing path and a path to a regular file both report PathNotFound, so the code alone does
    // not tell them apart.
    void readingANonDirectoryFails()
    {
        QTemporaryDir tree;
        QFile file(tree.filePath(u"plik"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QString &path : {tree.filePath(u"nie ma"_s), tree.filePath(u"plik"_s)}) {
            const DirectoryReading reading = readDirectory(path, EntryKind::Files);
            QVERIFY(reading.error);
            QCOMPARE(*reading.error, ErrorCode::PathNotFound);
        }
    }

    // The system fails to read a folder to its end, at once or after some of
    // its entries, as a failing USB stick or a damaged file system does: the
    // reading fails with the system's reason and lists no name, and the
    // folders beside it read as before.
    void aFolderThatFailsPartWayIsAFailure_data()
    {
        // after is how many entries have been read when the failure is injected, error is the
        // errno injected, code the ErrorCode expected and reason the text expected inside the
        // message.
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("error");
        QTest::addColumn<ErrorCode>("code");
        QTest::addColumn<QString>("reason");
        const QString ioError = u"błąd wejścia/wyjścia urządzenia"_s;
        QTest::newRow("input/output error at once") << 0 << EIO << ErrorCode::DeviceIoError << ioError;
        QTest::newRow("input/output error after three entries") << 3 << EIO << ErrorCode::DeviceIoError << ioError;
        QTest::newRow("a folder block failing its checksum")
            << 2 << EBADMSG << ErrorCode::DeviceIoError << u"dane na dysku są uszkodzone"_s;
        QTest::newRow("a file system in need of repair")
            << 1 << EUCLEAN << ErrorCode::DeviceIoError << u"system plików jest uszkodzony"_s;
        // ENOMEDIUM has no sentence of its own, so the message falls back to its number and
        // symbolic name, and the code becomes PathFileAccessError instead of DeviceIoError.
        QTest::newRow("a reason with no sentence of its own")
            << 4 << ENOMEDIUM << ErrorCode::PathFileAccessError
            << u"błąd systemu nr %1 (ENOMEDIUM)"_s.arg(ENOMEDIUM);
    }
    void aFolderThatFailsPartWayIsAFailure()
    {
        QFETCH(int, after);
        QFETCH(int, error);
        QFETCH(ErrorCode, code);
        QFETCH(QString, reason);
        QTemporaryDir tree;
        QVERIFY(tree.isValid());
        const QDir root(tree.path());
        // Four files and a subfolder give the damaged folder five entries, more than the largest
        // after value of 4.
        for (const QString &name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s}) {
            QFile file(root.filePath(u"uszkodzony/"_s + name));
            // mkpath also returns true when the path already exists, so repeating it on each pass
            // is harmless.
            QVERIFY(root.mkpath(u"uszkodzony/folder"_s) && file.open(QIODevice::WriteOnly));
        }
        QVERIFY(root.mkpath(u"zdrowy/folder"_s));
        const QString damaged = root.filePath(u"uszkodzony"_s);
        // The hook receives a folder and its count of entries read so far, and returns an errno to
        // inject or 0 to go on. It fires only for the damaged folder at exactly the after count.
        // Because it captures locals by reference, it has to be replaced before they go out of
        // scope.
        browsing::testing::setReadingFaultHook([&](const QString &folder, int entriesRead) {
            return folder == damaged && entriesRead == after ? error : 0;
        });

        // Both kinds must fail the same way, and the names list must be empty even when entries
        // were read before the error.
        for (const EntryKind kind : {EntryKind::Files, EntryKind::Directories}) {
            const DirectoryReading reading = readDirectory(damaged, kind);
            QCOMPARE(reading.error, code);
            QCOMPARE(reading.names, QStringList());
            QCOMPARE(unreadableMessage(damaged, reading),
                     u"Nie można otworzyć folderu „%1”: %2."_s.arg(damaged, reason));
        }
        // The healthy sibling is read while the hook is still set, so the hook's folder check is
        // what confines the failure.
        QCOMPARE(readDirectory(root.filePath(u"zdrowy"_s), EntryKind::Directories).names, QStringList{u"folder"_s});
        browsing::testing::setReadingFaultHook({});
        // With the hook cleared, the same folder lists its four files again, so the failure left
        // nothing behind.
        QCOMPARE(readDirectory(damaged, EntryKind::Files).names.size(), 4);
    }

    // Browsability depends on both root and type. Disk types pass, including overlay for a
    // container root, while proc, sysfs, cgroup and tmpfs do not. /run/lock is refused even though
    // it is ext4, while /run/media is accepted, so the location is judged as well as the type.
    void browsableVolumes_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("browsable");
        QTest::newRow("root") << u"/"_s << QByteArray("ext4") << true;
        QTest::newRow("container root") << u"/"_s << QByteArray("overlay") << true;
        QTest::newRow("data volume") << u"/home"_s << QByteArray("btrfs") << true;
        QTest::newRow("usb stick") << u"/media/ala/PENDRIVE"_s << QByteArray("vfat") << true;
        QTest::newRow("usb stick under /run/media") << u"/run/media/ala/PENDRIVE"_s << QByteArray("exfat") << true;
        QTest::newRow("proc") << u"/proc"_s << QByteArray("proc") << false;
        QTest::newRow("sysfs") << u"/sys"_s << QByteArray("sysfs") << false;
        QTest::newRow("cgroup") << u"/sys/fs/cgroup/cpu"_s << QByteArray("cgroup") << false;
        QTest::newRow("memory") << u"/dev/shm"_s << QByteArray("tmpfs") << false;
        QTest::newRow("runtime area") << u"/run/lock"_s << QByteArray("ext4") << false;
        QTest::newRow("snap package") << u"/snap/core/1"_s << QByteArray("squashfs") << false;
    }

    void browsableVolumes()
    {
        QFETCH(QString, root);
        QFETCH(QByteArray, type);
        QFETCH(bool, browsable);
        QCOMPARE(SystemDrives::isBrowsable(root, type), browsable);
    }

    // driveOf picks the longest registered root that holds the path by whole names. /media/usb/a/b
    // goes to /media/usb rather than /media or /. /media/usb2 falls back to /media because usb2 is
    // not under usb, and a trailing separator still matches. Listing /media after /media/usb shows
    // the result does not depend on registration order.
    void driveOfAPathIsTheLongestRootHoldingIt()
    {
        StaticDrives drives;
        drives.setDrives({{u"/"_s, {}}, {u"/media/usb"_s, u"USB"_s}, {u"/media"_s, {}}});
        QCOMPARE(drives.driveOf(u"/media/usb/a/b"_s).root, u"/media/usb"_s);
        QCOMPARE(drives.driveOf(u"/media/usb2"_s).root, u"/media"_s);
        QCOMPARE(drives.driveOf(u"/home"_s).root, u"/"_s);
        // text() joins the root and the label, with the label in square brackets.
        QCOMPARE(drives.driveOf(u"/media/usb/"_s).text(), u"/media/usb [USB]"_s);
    }

    // Before any remember call, the drive holding the process's current directory reports that
    // directory, and every other drive reports its root. remember then stores a path against the
    // drive that holds it, so remembering a's root sends a back to its root while b keeps b/x. The
    // process's current directory is changed here and restored at the end.
    void eachDriveRemembersItsDirectory()
    {
        QTemporaryDir tree;
        const QDir root(tree.path());
        QVERIFY(root.mkpath(u"a/start"_s));
        QVERIFY(root.mkpath(u"b/x"_s));
        StaticDrives drives;
        drives.setDrives({{root.filePath(u"a"_s), {}}, {root.filePath(u"b"_s), {}}});
        // The test relies on drives() keeping setDrives's order, so index 0 is a and index 1 is b.
        const Drive a = drives.drives().at(0);
        const Drive b = drives.drives().at(1);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root.filePath(u"a/start"_s)));
        // At first the process's own drive is at its current directory, the others at their roots.
        QCOMPARE(drives.currentDirectory(a), root.filePath(u"a/start"_s));
        QCOMPARE(drives.currentDirectory(b), b.root);
        drives.remember(root.filePath(u"b/x"_s));
        drives.remember(root.filePath(u"a"_s));
        QCOMPARE(drives.currentDirectory(a), a.root);
        QCOMPARE(drives.currentDirectory(b), root.filePath(u"b/x"_s));
        QVERIFY(QDir::setCurrent(previous));
    }
};

// Nothing here needs a GUI application, and the moc include supplies the Q_OBJECT code for a class
// defined in a .cpp file.
QTEST_GUILESS_MAIN(PathsTest)
#include "test_paths.moc"
