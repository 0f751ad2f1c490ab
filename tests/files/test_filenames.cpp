// SPDX-License-Identifier: GPL-3.0-or-later
// Names that are not UTF-8 are shown readably and lead back to their bytes.
#include "errors.h"
#include "filenames.h"
#include "filetree.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ulmeno;

// Each slot ending in _data fills a table whose rows QTest feeds, one run per row, to the slot of
// the same name without that ending.
class FileNamesTest : public QObject
{
    Q_OBJECT

private:
    // Raw POSIX calls let the path's bytes reach the file system unchanged, with no QString
    // decoding on the way. A failed check here ends only this helper; QTest still records the
    // failure against the running test.
    static void makeFile(const QByteArray &path, const QByteArray &contents)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY2(fd >= 0, path.constData());
        QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
        ::close(fd);
    }
    // Reads at most 64 bytes, enough for the short contents these tests write. A missing file
    // gives "<missing>", so a failed comparison shows why.
    static QByteArray contentsOf(const QByteArray &path)
    {
        QByteArray bytes(64, '\0');
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        const ssize_t got = ::read(fd, bytes.data(), size_t(bytes.size()));
        ::close(fd);
        // A read error (-1) leaves an empty result instead of resizing to a negative size.
        bytes.resize(got < 0 ? 0 : got);
        return bytes;
    }

private slots:
    void readableNames_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ascii") << "plik.txt"_ba << u"plik.txt"_s;
        QTest::newRow("utf-8") << "zażółć.txt"_ba << u"zażółć.txt"_s;
        // Bytes that are not valid UTF-8 are read as code page 1250. The Latin-1 row shows that
        // such a name is read the same way and still comes out readable.
        QTest::newRow("code page 1250") << "plik\xb9.txt"_ba << u"pliką.txt"_s;
        QTest::newRow("latin-1 e acute, read as 1250") << "caf\xe9"_ba << u"café"_s;
        QTest::newRow("1250 s caron and z acute") << "\x9a\x9f"_ba << u"šź"_s;
    }
    void readableNames()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QCOMPARE(readableFileName(stored), shown);
    }

    // A path as getcwd() gives it is shown name by name.
    void readablePaths_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("utf-8") << "/dane/zażółć/plik"_ba << u"/dane/zażółć/plik"_s;
        QTest::newRow("code page 1250 folder") << "/dane/stare \xb3\xea/x"_ba << u"/dane/stare łę/x"_s;
        // One path mixes a UTF-8 name with a non-UTF-8 one, so each name between slashes is
        // decoded on its own. The trailing slash is kept.
        QTest::newRow("each name read on its own") << "/zażółć/caf\xe9/"_ba << u"/zażółć/café/"_s;
        // A relative path stays relative: no leading slash is added.
        QTest::newRow("relative") << "g\xea\x9c/a"_ba << u"gęś/a"_s;
    }
    void readablePaths()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QCOMPARE(readablePath(stored), shown);
    }

    // Opening by the readable path reaches the stored bytes, in the file's
    // name and in a folder's; a name that exists in UTF-8 wins, and a new
    // name is UTF-8.
    void storedPathsLeadBackToTheBytes()
    {
        test::ByteNamedDir dir;
        QVERIFY(dir.isValid());
        // The same folder, both as a QString for the calls under test and as bytes for the POSIX
        // calls.
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray oldFolder = root + "/stare \xb3\xea";   // "stare łę" in code page 1250
        QCOMPARE(::mkdir(oldFolder.constData(), 0755), 0);
        makeFile(oldFolder + "/plik\xb9.txt", "1250");
        makeFile(root + "/caf\xe9", "latin-1");
        makeFile(root + "/pliką.txt", "utf-8");
        makeFile(root + "/plik\xb9.txt", "1250 beside utf-8");

        // Both the folder's readable name and the file's lead back to their stored code page 1250
        // bytes.
        QCOMPARE(contentsOf(storedPath(dir.path() + u"/stare łę/pliką.txt"_s)), "1250"_ba);
        QCOMPARE(contentsOf(storedPath(dir.path() + u"/café"_s)), "latin-1"_ba);
        QCOMPARE(contentsOf(storedPath(dir.path() + u"/pliką.txt"_s)), "utf-8"_ba);
        // A name that does not exist yet keeps the folder's stored bytes and is itself encoded as
        // UTF-8.
        QCOMPARE(storedPath(dir.path() + u"/stare łę/nowy ż.txt"_s), oldFolder + "/nowy \xc5\xbc.txt");

        // Relative to the current folder too.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QByteArray relative = storedPath(u"stare łę/pliką.txt"_s);
        // The current folder is process-wide, so it is put back before the comparison: a failing
        // QCOMPARE returns at once and would otherwise leave it changed.
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(relative, "stare \xb3\xea/plik\xb9.txt"_ba);
    }

    void reasonsArePolish_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<ErrorCode>("code");
        // Codes can be shared: EROFS gives PermissionDenied like EACCES, and EFBIG gives DiskFull
        // like ENOSPC.
        QTest::newRow("missing") << ENOENT << u"nie ma takiego pliku ani folderu"_s << ErrorCode::FileNotFound;
        QTest::newRow("permission") << EACCES << u"brak uprawnień"_s << ErrorCode::PermissionDenied;
        QTest::newRow("folder") << EISDIR << u"to jest folder"_s << ErrorCode::PathFileAccessError;
        QTest::newRow("disk full") << ENOSPC << u"brak miejsca na dysku"_s << ErrorCode::DiskFull;
        QTest::newRow("too long") << ENAMETOOLONG << u"nazwa jest za długa"_s << ErrorCode::BadFileName;
        QTest::newRow("read-only") << EROFS << u"system plików jest tylko do odczytu"_s << ErrorCode::PermissionDenied;
        QTest::newRow("too large") << EFBIG << u"plik jest za duży"_s << ErrorCode::DiskFull;
        QTest::newRow("memory") << ENOMEM << u"brak pamięci"_s << ErrorCode::OutOfMemory;
    }
    void reasonsArePolish()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QFETCH(ErrorCode, code);
        QCOMPARE(systemReason(error), reason);
        QCOMPARE(errorCodeFor(error), code);
    }

    void otherReasonsKeepTheirNumber()
    {
        // Only the start is checked: the number, then an opening bracket. Whatever follows in the
        // bracket is left free.
        QVERIFY(systemReason(EXDEV).startsWith(u"błąd systemu nr %1 ("_s.arg(EXDEV)));
    }
};

QTEST_GUILESS_MAIN(FileNamesTest)
#include "test_filenames.moc"
