// SPDX-License-Identifier: GPL-3.0-or-later
// The drive, directory and file lists and their coupling, driven with the
// mouse and the keys on the explorer window over a small tree of drives.
#include "explorer.h"
#include "errors.h"
#include "filenames.h"
#include "filetree.h"
#include "folderfixture.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTest>

#include <cerrno>
#include <optional>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace ulmeno;
using namespace ulmeno::browsing;
using ulmeno::test::Opening;

Q_DECLARE_METATYPE(Opening)

namespace {

const QStringList startFiles = {u"Ćma.txt"_s, u"plik 2.txt"_s, u"plik 10.txt"_s};
const QStringList startDirectories = {u"alfa"_s, u"Zażółć gęślą"_s};

struct Shown
{
    QString drive;
    QString directory;
    QStringList directoryRows;
    QString files;
    QStringList fileRows;
    friend bool operator==(const Shown &, const Shown &) = default;
};

Shown shownBy(const Explorer &window)
{
    return {window.dysk->drive().root, window.folder->path(), test::rowsOf(window.folder), window.plik->path(),
            test::rowsOf(window.plik)};
}

// A socket file at path, as a server leaves it.
bool makeSocket(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    qstrcpy(address.sun_path, path.constData());
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = server >= 0 && ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (server >= 0)
        ::close(server);
    return bound;
}

bool makeLink(const QByteArray &target, const QByteArray &link)
{
    return ::symlink(target.constData(), link.constData()) == 0;
}

// A folder the system opens but, once started, fails to read past its first
// entries, as a failing disk or a damaged file system does.
class FailingFolder
{
public:
    FailingFolder(QString folder, int after, int error)
        : m_folder(std::move(folder))
        , m_after(after)
        , m_error(error)
    {
    }
    ~FailingFolder() { browsing::testing::setReadingFaultHook({}); }
    FailingFolder(const FailingFolder &) = delete;
    FailingFolder &operator=(const FailingFolder &) = delete;

    void start()
    {
        browsing::testing::setReadingFaultHook([this](const QString &folder, int entriesRead) {
            return folder == m_folder && entriesRead >= m_after ? m_error : 0;
        });
    }

private:
    QString m_folder;
    int m_after;
    int m_error;
};

// Where a tool of the system's administration lives; empty when it is not installed.
QString administrationTool(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {u"/usr/sbin"_s, u"/sbin"_s});
    return found;
}

// Runs a tool; its standard output, or why it failed in reason.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments, QString &reason)
{
    QProcess process;
    process.start(program, arguments);
    if (process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return process.readAllStandardOutput();
    reason = u"%1 %2 failed: %3"_s.arg(program, arguments.join(u' '),
                                       QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return std::nullopt;
}

// A small ext4 file system of the test's own, made by mkfs.ext4 from a
// folder holding "uszkodzony" (some files) and "zdrowy", with the block of
// one of its folders ("" for its root) overwritten, and loop-mounted with
// errors=continue: the system then fails to read that folder, as it does on
// a damaged disk. It needs root, loop devices and e2fsprogs (mkfs.ext4,
// debugfs); reason() says what is missing.
class DamagedDisk
{
public:
    DamagedDisk(const QString &where, const QString &damaged)
        : m_path(where + u"/punkt"_s)
    {
        if (::geteuid() != 0) {
            m_reason = u"mounting a file system needs root"_s;
            return;
        }
        const QString mkfs = administrationTool(u"mkfs.ext4"_s);
        const QString debugfs = administrationTool(u"debugfs"_s);
        if (mkfs.isEmpty() || debugfs.isEmpty()) {
            m_reason = u"mkfs.ext4 and debugfs (e2fsprogs) are not installed"_s;
            return;
        }
        const QDir place(where);
        if (!place.mkpath(u"tresc/uszkodzony"_s) || !place.mkpath(u"tresc/zdrowy"_s) || !place.mkpath(u"punkt"_s)) {
            m_reason = u"cannot make the folders in %1"_s.arg(where);
            return;
        }
        for (int file = 1; file <= 30; ++file) {
            if (!test::writeFile(place.filePath(u"tresc/uszkodzony/plik %1.txt"_s.arg(file)), "tekst")) {
                m_reason = u"cannot write the files of the image"_s;
                return;
            }
        }
        // Blocks of 1 KiB, no journal, folder blocks checksummed.
        const QString image = place.filePath(u"dysk.img"_s);
        const QStringList make{u"-q"_s, u"-F"_s, u"-b"_s, u"1024"_s, u"-O"_s, u"^has_journal,metadata_csum"_s,
                               u"-d"_s, place.filePath(u"tresc"_s), image, u"2048"_s};
        if (!run(mkfs, make, m_reason))
            return;
        const std::optional<QByteArray> blocks = run(debugfs, {u"-R"_s, u"blocks /"_s + damaged, image}, m_reason);
        if (!blocks)
            return;
        bool isNumber = false;
        const qint64 block = blocks->simplified().split(' ').value(0).toLongLong(&isNumber);
        QFile file(image);
        if (!isNumber || block <= 0 || !file.open(QIODevice::ReadWrite) || !file.seek(block * 1024)
            || file.write(QByteArray(1024, '\x5a')) != 1024) {
            m_reason = u"cannot overwrite the folder's block (debugfs said \"%1\")"_s.arg(
                QString::fromLocal8Bit(*blocks).trimmed());
            return;
        }
        file.close();
        if (!run(u"mount"_s, {u"-o"_s, u"loop,errors=continue"_s, image, m_path}, m_reason)) {
            m_reason = u"this machine lets the test mount no disk image: "_s + m_reason;
            return;
        }
        m_mounted = true;
    }
    ~DamagedDisk()
    {
        if (m_mounted && QProcess::execute(u"umount"_s, {m_path}) != 0)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    DamagedDisk(const DamagedDisk &) = delete;
    DamagedDisk &operator=(const DamagedDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    // The mount point.
    QString path() const { return m_path; }

private:
    QString m_path;
    QString m_reason;
    bool m_mounted = false;
};

// The errno with which the system fails to read the folder to its end; 0
// when it reads.
int readingError(const QString &folder)
{
    DIR *entries = ::opendir(QFile::encodeName(folder).constData());
    if (!entries)
        return errno;
    int error = 0;
    for (;;) {
        errno = 0;
        if (::readdir(entries))
            continue;
        error = errno;
        break;
    }
    ::closedir(entries);
    return error;
}

} // namespace

class ListsTest : public QObject
{
    Q_OBJECT

private:
    // A fresh explorer over the tree, shown.
    bool openExplorer(Explorer &window)
    {
        window.showModal();
        return QTest::qWaitForWindowExposed(window.window());
    }

private slots:
    void startsOnTheCurrentDriveAndDirectory()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Explorer window;
        QVERIFY(openExplorer(window));
        QCOMPARE(rowsOfDrives(window), (QStringList{tree.shown(u"dysk1"_s) + u" [PIERWSZY]"_s,
                                                    tree.shown(u"dysk2"_s), tree.shown(u"dysk3"_s)}));
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk1/start"_s));
        // Hidden entries and the pipe are left out; Polish names are in.
        QCOMPARE(test::rowsOf(window.plik), startFiles);
        QCOMPARE(test::lastRows(window.folder, 3), (QStringList{u"start"_s} + startDirectories));
        // The staircase: the root first, every ancestor one step further in.
        const QStringList chain = pathChain(tree.path(u"dysk1/start"_s));
        QCOMPARE(test::rowsOf(window.folder).first(), u"/"_s);
        for (int row = 0; row < chain.size() + 2; ++row)
            QCOMPARE(window.folder->model()->index(row, 0).data(DirectoryModel::IndentRole).toInt(),
                     std::min(row, int(chain.size())));
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    void openingMovesTheFilesHighlightingDoesNot_data()
    {
        QTest::addColumn<Opening>("how");
        QTest::newRow("double-click") << Opening::DoubleClick;
        QTest::newRow("Enter") << Opening::EnterKey;
    }

    void openingMovesTheFilesHighlightingDoesNot()
    {
        QFETCH(Opening, how);
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Explorer window;
        QVERIFY(openExplorer(window));
        QSignalSpy changes(window.folder.data(), &DirectoryList::Change);

        test::clickRow(window.folder, u"alfa"_s);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(test::rowsOf(window.plik), startFiles);

        test::openRow(window.folder, u"Zażółć gęślą"_s, how);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/Zażółć gęślą"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk1/start/Zażółć gęślą"_s));
        QCOMPARE(test::rowsOf(window.plik), QStringList{u"plik w środku.txt"_s});
        QCOMPARE(test::lastRows(window.folder, 2), (QStringList{u"start"_s, u"Zażółć gęślą"_s}));

        // An ancestor goes back up.
        test::openRow(window.folder, u"start"_s, how);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(test::rowsOf(window.plik), startFiles);

        // The root is the one path ending in the separator.
        test::openRow(window.folder, u"/"_s, how);
        QCOMPARE(window.folder->path(), u"/"_s);
        QCOMPARE(window.plik->path(), u"/"_s);
        QCOMPARE(test::rowsOf(window.folder).first(), u"/"_s);
        test::openRow(window.folder, test::rowsOf(window.folder).at(1), how);
        QVERIFY(!window.folder->path().endsWith(u'/'));
        QCOMPARE(QDir(window.folder->path()).absolutePath(), window.folder->path());
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    void aReadyDriveMovesTheListsAndKeepsItsDirectory()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Explorer window;
        QVERIFY(openExplorer(window));

        test::pressOn(window.dysk, Qt::Key_End);
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk3"_s));
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk3"_s));
        QCOMPARE(test::rowsOf(window.plik), QStringList{u"b.txt"_s});
        test::openRow(window.folder, u"bb"_s, Opening::DoubleClick);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3/bb"_s));

        // Each drive comes back at the directory last shown on it.
        test::pressOn(window.dysk, Qt::Key_Home);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(test::rowsOf(window.plik), startFiles);
        test::pressOn(window.dysk, Qt::Key_End);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3/bb"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk3/bb"_s));

        // One that has gone meanwhile gives way to its nearest ancestor.
        test::pressOn(window.dysk, Qt::Key_Home);
        QVERIFY(QDir(tree.path(u"dysk3/bb"_s)).removeRecursively());
        test::pressOn(window.dysk, Qt::Key_End);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3"_s));
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // A drive with no medium, or one whose folder the system fails to read
    // to its end (a failing USB stick, a damaged file system).
    void anUnreadyDriveIsReportedOnceAndLeftAgain_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("not ready") << 0;
        QTest::newRow("a failing disk") << EIO;
        QTest::newRow("a damaged file system") << EBADMSG;
    }
    void anUnreadyDriveIsReportedOnceAndLeftAgain()
    {
        QFETCH(int, error);
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        // Ready as far as the drive source can tell, but failing once read.
        FailingFolder failing(tree.path(u"dysk2"_s), 2, error);
        if (error) {
            tree.drives.setReadiness(tree.path(u"dysk2"_s), StaticDrives::Readiness::Ready);
            failing.start();
        }
        Explorer window;
        QVERIFY(openExplorer(window));
        test::openRow(window.folder, u"alfa"_s, Opening::DoubleClick);
        const Shown before = shownBy(window);
        QSignalSpy driveChanges(window.dysk.data(), &DriveList::Change);

        test::pressOn(window.dysk, Qt::Key_Down);
        QCOMPARE(tree.dialogs.messages, QStringList{u"Stacja dysków jest niedostępna!"_s});
        // To the unready drive; back without running the drive rule again.
        QCOMPARE(driveChanges.count(), 1);
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(shownBy(window), before);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/alfa"_s));

        // The lists still work after it.
        test::pressOn(window.dysk, Qt::Key_End);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3"_s));
        QCOMPARE(tree.dialogs.messages.size(), 1);
    }

    void settingAPlaceThatCannotBeReadFailsAndChangesNothing()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        DirectoryList directories;
        FileList files;
        QSignalSpy changes(&directories, &DirectoryList::Change);
        auto failure = [](auto &&set) -> std::optional<ErrorCode> {
            try {
                set();
            } catch (const RuntimeError &error) {
                return error.code();
            }
            return std::nullopt;
        };
        const Drive unready = tree.drives.drives().at(1);
        const QString missing = tree.path(u"dysk1/nie ma"_s);
        QCOMPARE(failure([&] { directories.setPath(unready); }), ErrorCode::DeviceUnavailable);
        QCOMPARE(failure([&] { directories.setPath(missing); }), ErrorCode::PathNotFound);
        QCOMPARE(failure([&] { files.setPath(missing); }), ErrorCode::PathNotFound);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(directories.path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(test::lastRows(&directories, 2), startDirectories);
        QCOMPARE(files.path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(test::rowsOf(&files), startFiles);
    }

    void anUnreadableDirectoryKeepsTheLists_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("reason");
        QTest::newRow("removed meanwhile") << u"removed"_s << u"nie znaleziono ścieżki"_s;
        QTest::newRow("no permission") << u"denied"_s << u"brak uprawnień"_s;
        // The system opens it, then fails to read it to its end.
        QTest::newRow("a failing disk") << u"failing"_s << u"błąd wejścia/wyjścia urządzenia"_s;
        QTest::newRow("a damaged file system") << u"damaged"_s << u"dane na dysku są uszkodzone"_s;
    }

    void anUnreadableDirectoryKeepsTheLists()
    {
        QFETCH(QString, why);
        QFETCH(QString, reason);
        if (why == u"denied"_s && ::geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Explorer window;
        QVERIFY(openExplorer(window));
        const QString alfa = tree.path(u"dysk1/start/alfa"_s);
        FailingFolder failing(alfa, 1, why == u"damaged"_s ? EBADMSG : EIO);
        if (why == u"removed"_s)
            QVERIFY(QDir(alfa).removeRecursively());
        else if (why == u"denied"_s)
            QVERIFY(QFile::setPermissions(alfa, QFile::Permissions{}));
        else
            failing.start();
        const Shown before = shownBy(window);
        QSignalSpy changes(window.folder.data(), &DirectoryList::Change);

        test::openRow(window.folder, u"alfa"_s, Opening::DoubleClick);
        QCOMPARE(tree.dialogs.messages,
                 QStringList{u"Nie można otworzyć folderu „%1”: %2."_s.arg(tree.shown(u"dysk1/start/alfa"_s), reason)});
        QCOMPARE(changes.count(), 0);
        QCOMPARE(shownBy(window), before);
        // Highlighting is back on the directory shown, so Enter opens nothing new.
        QCOMPARE(window.folder->currentIndex().data().toString(), u"start"_s);
        QFile::setPermissions(alfa, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A folder link that leads to itself, opened ever deeper: past as many
    // links as the system follows on a path (40), the folder says so in the
    // system's words, and the lists stay.
    void aLoopOfFolderLinksSaysSo()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        QVERIFY(makeLink(".", tree.stored(u"dysk1/start/d"_s)));
        Explorer window;
        QVERIFY(openExplorer(window));
        // The lowest row named "d", the link inside the folder shown: the
        // rows above it named so are its ancestors.
        const auto openTheLink = [&window] {
            const QStringList rows = test::rowsOf(window.folder);
            window.folder->setCurrentIndex(window.folder->model()->index(int(rows.lastIndexOf(u"d"_s)), 0));
            QTest::keyClick(window.folder, Qt::Key_Return);
        };
        QString deepest = tree.shown(u"dysk1/start"_s);
        for (int depth = 1; depth <= 40; ++depth) {
            openTheLink();
            deepest += u"/d"_s;
        }
        QCOMPARE(window.folder->path(), deepest);
        QVERIFY(tree.dialogs.messages.isEmpty());
        const Shown before = shownBy(window);

        openTheLink();
        QCOMPARE(tree.dialogs.messages,
                 QStringList{u"Nie można otworzyć folderu „%1/d”: zbyt wiele dowiązań symbolicznych."_s.arg(deepest)});
        QCOMPARE(shownBy(window), before);
    }

    void selectingAFileAnnouncesIt()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        FileList list;
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QSignalSpy clicks(&list, &FileList::Click);
        // Taking the focus chooses nothing.
        list.setFocus();
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(list.fileName(), QString());

        test::clickRow(&list, u"plik 2.txt"_s);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(list.fileName(), u"plik 2.txt"_s);
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(list.fileName(), u"plik 10.txt"_s);
        QCOMPARE(list.path(), tree.shown(u"dysk1/start"_s));

        // A new directory starts with nothing selected.
        list.setPath(tree.path(u"dysk1/start/Zażółć gęślą"_s));
        QCOMPARE(list.fileName(), QString());
        QCOMPARE(clicks.count(), 2);
        test::clickRow(&list, u"plik w środku.txt"_s);
        QCOMPARE(list.fileName(), u"plik w środku.txt"_s);
    }

    void theExplorerDoesNothingOnAFile()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Explorer window;
        QVERIFY(openExplorer(window));
        const Shown before = shownBy(window);
        test::clickRow(window.plik, u"Ćma.txt"_s);
        QCOMPARE(window.plik->fileName(), u"Ćma.txt"_s);
        QCOMPARE(shownBy(window), before);
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // Pipes, devices and sockets are neither files nor folders, also behind a
    // link; a broken link is neither; a link to a folder is a folder and one
    // to a file a file. Listing them opens none: a pipe would block.
    void specialFilesAreNeitherFilesNorFolders()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        const QByteArray folder = tree.stored(u"dysk1/start/inne"_s);
        QVERIFY(test::makeFolder(folder));
        QVERIFY(test::makeFolder(folder + "/folder"));
        QVERIFY(test::makeFile(folder + "/plik.txt", "tekst"));
        QCOMPARE(::mkfifo((folder + "/kolejka").constData(), 0600), 0);
        // A device of our own where we may make one, the system's otherwise.
        QByteArray device = "/dev/zero";
        if (::mknod((folder + "/zero").constData(), S_IFCHR | 0600, makedev(1, 5)) == 0)
            device = folder + "/zero";
        // Relative to the current folder, dysk1/start: a socket's path is short.
        QVERIFY(makeSocket("inne/gniazdo"));
        QVERIFY(makeLink("kolejka", folder + "/do kolejki"));
        QVERIFY(makeLink(device, folder + "/do urządzenia"));
        QVERIFY(makeLink("gniazdo", folder + "/do gniazda"));
        QVERIFY(makeLink("nie ma", folder + "/zerwany"));
        QVERIFY(makeLink("folder", folder + "/do folderu"));
        QVERIFY(makeLink("plik.txt", folder + "/do pliku"));
        Explorer window;
        QVERIFY(openExplorer(window));

        test::openRow(window.folder, u"inne"_s, Opening::DoubleClick);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/inne"_s));
        QCOMPARE(test::lastRows(window.folder, 3), (QStringList{u"inne"_s, u"do folderu"_s, u"folder"_s}));
        QCOMPARE(test::rowsOf(window.plik), (QStringList{u"do pliku"_s, u"plik.txt"_s}));

        // The link to a folder leads into it.
        test::openRow(window.folder, u"do folderu"_s, Opening::EnterKey);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/inne/do folderu"_s));
        QCOMPARE(test::rowsOf(window.plik), QStringList());
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // Ulmeno's own folder removed before the explorer opens: the lists show
    // its nearest surviving parent, and picking a drive, the same one too,
    // always leads to a folder that is there.
    void aRemovedStartFolderGivesWayToItsParent()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        QVERIFY(test::makeFile(tree.stored(u"dysk1/na dysku.txt"_s)));
        QVERIFY(test::makeFolder(tree.stored(u"dysk1/obok"_s)));
        QVERIFY(QDir(tree.path(u"dysk1/start"_s)).removeRecursively());
        Explorer window;
        QVERIFY(openExplorer(window));
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk1"_s));
        QCOMPARE(test::lastRows(window.folder, 2), (QStringList{u"dysk1"_s, u"obok"_s}));
        QCOMPARE(test::rowsOf(window.plik), QStringList{u"na dysku.txt"_s});
        const Shown parent = shownBy(window);

        QVERIFY(test::repick(window.dysk));
        QCOMPARE(shownBy(window), parent);
        test::pressOn(window.dysk, Qt::Key_End);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3"_s));
        test::pressOn(window.dysk, Qt::Key_Home);
        QCOMPARE(shownBy(window), parent);
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // Started in a folder whose path is longer than the system takes: the
    // lists show the deepest of its parents that can still be named.
    void aStartFolderTooLongToNameGivesWayToItsParent()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        test::TooLongPath deep(tree.path(u"dysk1/start/alfa"_s));
        QVERIFY(deep.isValid());
        QVERIFY(deep.enter());
        Explorer window;
        QVERIFY(openExplorer(window));
        const QString reachable = nativePath(deep.deepestNamed());
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(window.folder->path(), reachable);
        QCOMPARE(window.plik->path(), reachable);
        QCOMPARE(test::lastRows(window.folder, 2).first(), reachable.mid(reachable.lastIndexOf(u'/') + 1));

        QVERIFY(test::repick(window.dysk));
        QCOMPARE(window.folder->path(), reachable);
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // The folder shown goes while the explorer is open: the lists move to
    // its nearest surviving parent at once, as for a start folder, and
    // picking its drive again keeps them there.
    void aFolderRemovedWhileShownGivesWayToItsParent()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Explorer window;
        QVERIFY(openExplorer(window));
        test::openRow(window.folder, u"alfa"_s, Opening::DoubleClick);
        test::openRow(window.folder, u"beta"_s, Opening::DoubleClick);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/alfa/beta"_s));
        QSignalSpy changes(window.folder.data(), &DirectoryList::Change);
        QSignalSpy driveChanges(window.dysk.data(), &DriveList::Change);
        QVERIFY(QDir(tree.path(u"dysk1/start/alfa"_s)).removeRecursively());

        QTRY_COMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(test::lastRows(window.folder, 2), (QStringList{u"start"_s, u"Zażółć gęślą"_s}));
        QCOMPARE(test::rowsOf(window.plik), startFiles);
        QVERIFY(test::repick(window.dysk));
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(driveChanges.count(), 0);
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // While the explorer is open, what another program does in the folder
    // shown appears in both lists: new files and folders, removed ones gone,
    // in a folder named in UTF-8 or in code page 1250 alike. The path and the
    // highlighted file and folder stay; nothing is announced, so no rule runs.
    void theListsFollowTheFolderShown_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("the start folder") << QByteArray();
        QTest::newRow("a folder named in code page 1250") << QByteArray("stare \xb3\xea");
    }
    void theListsFollowTheFolderShown()
    {
        QFETCH(QByteArray, folder);
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        QByteArray stored = tree.stored(u"dysk1/start"_s);
        if (!folder.isEmpty()) {
            stored += '/' + folder;
            QVERIFY(test::makeFolder(stored) && test::makeFolder(stored + "/alfa"));
            for (const char *name : {"/\xc6ma.txt", "/plik 2.txt", "/plik 10.txt"})
                QVERIFY(test::makeFile(stored + name));
        }
        Explorer window;
        QVERIFY(openExplorer(window));
        if (!folder.isEmpty())
            test::openRow(window.folder, readableFileName(folder), Opening::DoubleClick);
        const QString shown = window.folder->path();
        QCOMPARE(test::rowsOf(window.plik), startFiles);
        test::clickRow(window.plik, u"plik 10.txt"_s);
        test::clickRow(window.folder, u"alfa"_s);
        QSignalSpy changes(window.folder.data(), &DirectoryList::Change);
        QSignalSpy clicks(window.plik.data(), &FileList::Click);
        QSignalSpy driveChanges(window.dysk.data(), &DriveList::Change);

        QVERIFY(test::makeFile(stored + "/nowy.txt", "od innego programu"));
        QVERIFY(test::makeFolder(stored + "/nowy folder"));
        QCOMPARE(::unlink((stored + (folder.isEmpty() ? "/Ćma.txt" : "/\xc6ma.txt")).constData()), 0);

        QTRY_COMPARE(test::rowsOf(window.plik), (QStringList{u"nowy.txt"_s, u"plik 2.txt"_s, u"plik 10.txt"_s}));
        QTRY_VERIFY(test::rowsOf(window.folder).contains(u"nowy folder"_s));
        QCOMPARE(window.folder->path(), shown);
        QCOMPARE(window.plik->path(), shown);
        QCOMPARE(window.plik->fileName(), u"plik 10.txt"_s);
        QCOMPARE(window.plik->currentIndex().data().toString(), u"plik 10.txt"_s);
        QCOMPARE(window.folder->currentIndex().data().toString(), u"alfa"_s);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(driveChanges.count(), 0);
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // The drive box always shows the drive holding the folder shown, set
    // quietly (no message, no move, no Change): after the folder list goes
    // into a drive mounted inside another and climbs above its mount point
    // again, after an unready drive picked from there, and after the drive
    // shown is unmounted, when the folder that vanished with it gives way to
    // its nearest parent still there, as a start folder does.
    void theDriveBoxShowsTheDriveOfTheFolderShown()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        // The tree's own folder stands for the root file system, and
        // dysk1/start/alfa for a stick mounted inside dysk1.
        QList<Drive> drives = tree.drives.drives();
        drives << Drive{tree.path(u"."_s), u"KORZEŃ"_s} << Drive{tree.path(u"dysk1/start/alfa"_s), u"ALFA"_s};
        tree.drives.setDrives(drives);
        Explorer window;
        QVERIFY(openExplorer(window));
        QSignalSpy driveChanges(window.dysk.data(), &DriveList::Change);
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));

        test::openRow(window.folder, u"alfa"_s, Opening::DoubleClick);
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1/start/alfa"_s));
        test::openRow(window.folder, u"start"_s, Opening::EnterKey);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start"_s));
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        test::openRow(window.folder, shownName(tree.path(u"."_s)), Opening::DoubleClick);
        QCOMPARE(window.dysk->drive().root, tree.path(u"."_s));
        QCOMPARE(driveChanges.count(), 0);
        const Shown atTheRoot = shownBy(window);

        // dysk2 is not ready: the box goes back to the drive of the folder shown.
        window.dysk->setCurrentIndex(window.dysk->findText(tree.shown(u"dysk2"_s)));
        QCOMPARE(tree.dialogs.messages, QStringList{u"Stacja dysków jest niedostępna!"_s});
        QCOMPARE(driveChanges.count(), 1);
        QCOMPARE(shownBy(window), atTheRoot);

        // dysk3 unmounted while shown: its folders and files vanish with it,
        // its mount point stays, empty.
        test::pressOn(window.dysk, Qt::Key_End);
        test::openRow(window.folder, u"bb"_s, Opening::DoubleClick);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3/bb"_s));
        driveChanges.clear();
        QVERIFY(QDir(tree.path(u"dysk3/bb"_s)).removeRecursively() && QFile::remove(tree.path(u"dysk3/b.txt"_s)));
        drives.removeIf([&tree](const Drive &drive) { return drive.root == tree.path(u"dysk3"_s); });
        tree.drives.setDrives(drives);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk3"_s));
        QCOMPARE(test::rowsOf(window.plik), QStringList());
        QCOMPARE(window.dysk->drive().root, tree.path(u"."_s));
        QCOMPARE(driveChanges.count(), 0);
        QCOMPARE(tree.dialogs.messages.size(), 1);
    }

    // The folder a drive remembers has gone, or its path grew too long to
    // name: picking the drive shows the nearest parent that can be read.
    void aRememberedFolderGivesWayToItsNearestParent_data()
    {
        QTest::addColumn<bool>("tooLong");
        QTest::newRow("removed since") << false;
        QTest::newRow("too long to name") << true;
    }

    void aRememberedFolderGivesWayToItsNearestParent()
    {
        QFETCH(bool, tooLong);
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        std::optional<test::TooLongPath> deep;
        if (tooLong) {
            deep.emplace(tree.path(u"dysk3/bb"_s));
            QVERIFY(deep->isValid());
        }
        Explorer window;
        QVERIFY(openExplorer(window));
        test::pressOn(window.dysk, Qt::Key_End);
        test::openRow(window.folder, u"bb"_s, Opening::DoubleClick);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk3/bb"_s));
        test::pressOn(window.dysk, Qt::Key_Home);
        QString expected;
        if (tooLong) {
            // Only a start folder can be that deep: the lists cannot open it.
            tree.drives.remember(deep->path());
            expected = nativePath(deep->deepestNamed());
        } else {
            QVERIFY(QDir(tree.path(u"dysk3/bb"_s)).removeRecursively());
            expected = tree.shown(u"dysk3"_s);
        }

        test::pressOn(window.dysk, Qt::Key_End);
        QCOMPARE(window.folder->path(), expected);
        QCOMPARE(window.plik->path(), expected);
        QVERIFY(test::repick(window.dysk));
        QCOMPARE(window.folder->path(), expected);
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // Names written by an older system (code page 1250, Latin-1) are no
    // UTF-8: both lists show them readably, and such a folder opens.
    void namesThatAreNoUtf8AreListedAndOpen()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        const QByteArray start = tree.stored(u"dysk1/start"_s);
        QVERIFY(test::makeFile(start + "/plik\xb9.txt"));
        QVERIFY(test::makeFolder(start + "/stare \xb3\xea"));
        QVERIFY(test::makeFile(start + "/stare \xb3\xea/caf\xe9"));
        QVERIFY(test::makeFolder(start + "/stare \xb3\xea/g\xea\x9c"));
        Explorer window;
        QVERIFY(openExplorer(window));
        QCOMPARE(test::rowsOf(window.plik), startFiles + QStringList{u"pliką.txt"_s});
        QCOMPARE(test::lastRows(window.folder, 4), (QStringList{u"start"_s, u"alfa"_s, u"stare łę"_s, u"Zażółć gęślą"_s}));

        test::openRow(window.folder, u"stare łę"_s, Opening::DoubleClick);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/stare łę"_s));
        QCOMPARE(window.plik->path(), tree.shown(u"dysk1/start/stare łę"_s));
        QCOMPARE(test::lastRows(window.folder, 2), (QStringList{u"stare łę"_s, u"gęś"_s}));
        QCOMPARE(test::rowsOf(window.plik), QStringList{u"café"_s});
        test::openRow(window.folder, u"gęś"_s, Opening::EnterKey);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/stare łę/gęś"_s));
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    // Started in such a folder, the lists open in it, not in its parent.
    void aStartFolderNamedInAnOlderCodePageIsShown()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        const QByteArray folder = tree.stored(u"dysk1/start"_s) + "/stare \xb3\xea";
        QVERIFY(test::makeFolder(folder));
        QVERIFY(test::makeFile(folder + "/caf\xe9"));
        QCOMPARE(::chdir(folder.constData()), 0);
        Explorer window;
        QVERIFY(openExplorer(window));
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/stare łę"_s));
        QCOMPARE(test::rowsOf(window.plik), QStringList{u"café"_s});
        QVERIFY(test::repick(window.dysk));
        QCOMPARE(window.folder->path(), tree.shown(u"dysk1/start/stare łę"_s));
        QVERIFY(tree.dialogs.messages.isEmpty());
    }

    void theDriveListFollowsMounts()
    {
        test::BrowsingTree tree;
        QVERIFY(tree.isValid());
        Explorer window;
        QVERIFY(openExplorer(window));
        QVERIFY(QDir().mkpath(tree.path(u"dysk0"_s)));
        QSignalSpy driveChanges(window.dysk.data(), &DriveList::Change);
        const Shown before = shownBy(window);

        QList<Drive> drives = tree.drives.drives();
        drives.prepend({tree.path(u"dysk0"_s), u"NOWY"_s});
        tree.drives.setDrives(drives);
        QCOMPARE(window.dysk->count(), 4);
        QCOMPARE(window.dysk->itemText(0), tree.shown(u"dysk0"_s) + u" [NOWY]"_s);
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));

        drives.removeLast();
        tree.drives.setDrives(drives);
        QCOMPARE(window.dysk->count(), 3);
        QCOMPARE(window.dysk->drive().root, tree.path(u"dysk1"_s));
        QCOMPARE(driveChanges.count(), 0);
        QCOMPARE(shownBy(window), before);

        test::pressOn(window.dysk, Qt::Key_Home);
        QCOMPARE(window.folder->path(), tree.shown(u"dysk0"_s));
    }

    void theRealDrivesFollowAMount()
    {
        QTemporaryDir place;
        const QString source = place.filePath(u"źródło"_s);
        const QString target = place.filePath(u"punkt"_s);
        QVERIFY(QDir().mkpath(source) && QDir().mkpath(target));
        if (!SystemDrives::isBrowsable(target, QStorageInfo(target).fileSystemType()))
            QSKIP("the temporary folder lies on a memory file system, which is no drive");
        DriveList list;
        auto mounted = [&list, &target] {
            for (int row = 0; row < list.count(); ++row) {
                if (list.itemText(row) == nativePath(target))
                    return true;
            }
            return false;
        };
        QVERIFY(!mounted());
        if (QProcess::execute(u"mount"_s, {u"--bind"_s, source, target}) != 0)
            QSKIP("this machine lets us mount nothing");
        const bool appeared = QTest::qWaitFor(mounted, 5000);
        QProcess::execute(u"umount"_s, {target});
        QVERIFY(appeared);
        QTRY_VERIFY_WITH_TIMEOUT(!mounted(), 5000);
    }

    // Real damaged disks: small ext4 images, one with the block of a folder
    // overwritten, one with its root's, mounted as a USB stick would be. The
    // damaged folder says the system's reason and the lists stay; the drive
    // whose root cannot be read is not ready, and the drive box goes back.
    void aDamagedDiskIsNoEmptyOne()
    {
        QTemporaryDir place;
        QVERIFY(place.isValid());
        DamagedDisk folderDamaged(place.filePath(u"a"_s), u"uszkodzony"_s);
        if (!folderDamaged.mounted())
            QSKIP(qPrintable(folderDamaged.reason()));
        DamagedDisk rootDamaged(place.filePath(u"b"_s), QString());
        QVERIFY2(rootDamaged.mounted(), qPrintable(rootDamaged.reason()));
        if (!SystemDrives::isBrowsable(folderDamaged.path(), "ext4"))
            QSKIP("the temporary folder lies in the system's own area, where no drive is listed");
        // What the system says of them, as ls would show it.
        const QString damaged = folderDamaged.path() + u"/uszkodzony"_s;
        const int folderError = readingError(damaged);
        QVERIFY(folderError != 0);
        QVERIFY(readingError(rootDamaged.path()) != 0);
        QCOMPARE(readingError(folderDamaged.path()), 0);

        test::ScriptedDialogs dialogs;
        Explorer window;
        QVERIFY(openExplorer(window));
        const auto rowOf = [&window](const QString &root) {
            for (int row = 0; row < window.dysk->count(); ++row) {
                if (window.dysk->itemText(row) == nativePath(root))
                    return row;
            }
            return -1;
        };
        QTRY_VERIFY(rowOf(folderDamaged.path()) >= 0 && rowOf(rootDamaged.path()) >= 0);
        window.dysk->setCurrentIndex(rowOf(folderDamaged.path()));
        QCOMPARE(window.folder->path(), folderDamaged.path());
        QCOMPARE(test::lastRows(window.folder, 2), (QStringList{u"uszkodzony"_s, u"zdrowy"_s}));
        const Shown before = shownBy(window);

        test::openRow(window.folder, u"uszkodzony"_s, Opening::DoubleClick);
        QCOMPARE(dialogs.messages,
                 QStringList{u"Nie można otworzyć folderu „%1”: %2."_s.arg(damaged, systemReason(folderError))});
        QCOMPARE(shownBy(window), before);

        dialogs.messages.clear();
        window.dysk->setCurrentIndex(rowOf(rootDamaged.path()));
        QCOMPARE(dialogs.messages, QStringList{u"Stacja dysków jest niedostępna!"_s});
        QCOMPARE(shownBy(window), before);
    }

private:
    static QStringList rowsOfDrives(const Explorer &window)
    {
        QStringList rows;
        for (int row = 0; row < window.dysk->count(); ++row)
            rows << window.dysk->itemText(row);
        return rows;
    }
};

QTEST_MAIN(ListsTest)
#include "test_lists.moc"
