// SPDX-License-Identifier: GPL-3.0-or-later
// A save puts every byte on the disk and then replaces the old file, or
// leaves the old file as it was and says why in Polish. Run against a small
// real file system where the machine lets the test mount one, and against
// every step of a save made to fail through the fault seam.
#include "documentloader.h"
#include "errors.h"
#include "filetree.h"
#include "filereader.h"
#include "frmedytor.h"
#include "memorybudget.h"
#include "savefile.h"
#include "session.h"
#include "uitest.h"
#include "ulmeno.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;
using namespace ulmeno;

namespace {

constexpr uid_t Nobody = 65534;

QByteArray bytesOf(const QString &path)
{
    return QFile::encodeName(path);
}

// Every name in the folder, hidden ones too, as stored.
QList<QByteArray> entries(const QString &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(bytesOf(folder).constData());
    if (!dir)
        return {"<no folder>"};
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Every file under the folder, in its subfolders too.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator found(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (found.hasNext())
        files << found.next();
    return files;
}

struct stat statusOf(const QString &path)
{
    struct stat status = {};
    if (::lstat(bytesOf(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

QByteArray filler(qsizetype size, char first)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = i % 64 == 63 ? '\n' : char(first + i % 26);
    return bytes;
}

// The message a save or a read raised; empty when it raised none.
QString messageOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const RuntimeError &error) {
        return error.message();
    }
    return {};
}

void save(const QString &name, const QByteArray &bytes, SaveRoute route = defaultSaveRoute())
{
    saveFile(name, [&bytes](ByteSink &sink) {
        // In pieces, as the editor writes.
        for (qsizetype at = 0; at < bytes.size(); at += 10000)
            sink.write(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(10000, bytes.size() - at)));
    }, route);
}

// Runs body as another user in a child process and returns the text it gives
// back (the message of a save or a read).
QString asUser(uid_t uid, const std::function<QString()> &body)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return u"<no pipe>"_s;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        // The child never returns into the test run.
        try {
            const QByteArray said = body().toUtf8();
            const bool written = ::write(pipeEnds[1], said.constData(), size_t(said.size())) == said.size();
            ::_exit(written ? 0 : 3);
        } catch (...) {
            ::_exit(4);
        }
    }
    ::close(pipeEnds[1]);
    QByteArray said;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, got);
    ::close(pipeEnds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return u"<the child failed>"_s;
    return QString::fromUtf8(said);
}

// Words the system's and Qt's English reasons are made of ("No such file or
// directory", "Permission denied", "Unknown error", ...), none of them Polish.
const QStringList englishWords{
    u"no"_s,       u"such"_s,      u"file"_s,     u"directory"_s, u"permission"_s, u"denied"_s,   u"unknown"_s,
    u"error"_s,    u"refers"_s,    u"space"_s,    u"left"_s,      u"device"_s,     u"operation"_s, u"permitted"_s,
    u"not"_s,      u"too"_s,       u"long"_s,     u"is"_s,        u"exists"_s,     u"invalid"_s,  u"argument"_s,
    u"input"_s,    u"output"_s,    u"read-only"_s, u"resource"_s, u"busy"_s,       u"cannot"_s,   u"could"_s,
    u"open"_s,     u"failed"_s,    u"disk"_s,     u"quota"_s,     u"exceeded"_s,   u"many"_s,     u"levels"_s,
    u"symbolic"_s, u"links"_s,     u"link"_s,     u"cross-device"_s, u"temporarily"_s, u"unavailable"_s,
};

// The English words in a message, once the paths it names are taken out.
QStringList englishIn(QString message, const QStringList &paths)
{
    for (const QString &path : paths)
        message.remove(path);
    QStringList found;
    static const QRegularExpression word(u"[\\p{L}/-]+"_s);
    for (const QRegularExpressionMatch &match : word.globalMatch(message)) {
        if (englishWords.contains(match.captured().toLower()))
            found << match.captured();
    }
    return found;
}

// A step of the save made to fail: the occurrence-th time it is reached.
// What a save leaves where the file was.
enum class Outcome {
    Kept,     // the old file as it was, and no message of success
    New,      // the new text in the file
    InPlace,  // the new text, written into the old file itself
    CopyKept, // the file part new, its old bytes in a copy that stays
};

struct InjectedFault
{
    SaveStep step;
    int occurrence;
    int error;
    bool operator==(const InjectedFault &) const = default;
};
using InjectedFaults = QList<InjectedFault>;

class Faults
{
public:
    explicit Faults(const InjectedFaults &faults)
    {
        testing::setSaveFaultHook([this, faults](SaveStep step) {
            const int occurrence = ++m_reached[step];
            for (const InjectedFault &fault : faults) {
                if (fault.step == step && fault.occurrence == occurrence)
                    return fault.error;
            }
            return 0;
        });
    }
    ~Faults() { testing::setSaveFaultHook({}); }
    Faults(const Faults &) = delete;
    Faults &operator=(const Faults &) = delete;

    int reached(SaveStep step) const { return m_reached.count(step) ? m_reached.at(step) : 0; }

private:
    std::map<SaveStep, int> m_reached;
};

// A small tmpfs of its own, mounted for the test and gone after it: a real
// file system that fills up.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &where, qint64 size)
        : m_path(where + u"/dysk"_s)
    {
        if (!QDir().mkpath(m_path))
            return;
        const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
        if (::mount("tmpfs", bytesOf(m_path).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_reason = u"this machine does not let the test mount a file system: %1"_s.arg(
                QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(bytesOf(m_path).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }

    // The same disk, its files as they are, taking no more writes.
    bool makeReadOnly()
    {
        return ::mount("tmpfs", bytesOf(m_path).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    qint64 free() const
    {
        struct statvfs status;
        if (::statvfs(bytesOf(m_path).constData(), &status) != 0)
            return -1;
        return qint64(status.f_bavail) * qint64(status.f_frsize);
    }

    // Fills the disk, as dd does, until only left bytes are free.
    bool leaveFree(qint64 left)
    {
        const qint64 fill = free() - left;
        if (fill < 0)
            return false;
        const bool filled = test::writeFile(filePath(u"wypelnienie"_s), QByteArray(fill, 'x'));
        return filled && free() == left;
    }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_reason;
};

// Another program saving a file as Ulmeno does (other_saver), stopped before
// a step of its save until let go.
class OtherSaver
{
public:
    OtherSaver(const QString &name, const QByteArray &text, const QString &step, int occurrence)
    {
        if (!m_scratch.isValid() || !test::writeFile(m_scratch.filePath(u"tekst"_s), text))
            return;
        m_process.start(QStringLiteral(OTHER_SAVER),
                        {name, m_scratch.filePath(u"tekst"_s), step, QString::number(occurrence)});
    }
    ~OtherSaver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    OtherSaver(const OtherSaver &) = delete;
    OtherSaver &operator=(const OtherSaver &) = delete;

    // Waits until it has stopped before its step.
    bool stopped()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30'000))
                return false;
        }
        return m_process.readLine() == "stopped\n";
    }
    void letGo()
    {
        m_process.write("\n");
        m_process.waitForBytesWritten();
    }
    // Waits for its end: true when it saved the file.
    bool saved()
    {
        return m_process.waitForFinished(60'000) && m_process.exitStatus() == QProcess::NormalExit
               && m_process.exitCode() == 0;
    }
    // Ends it at once, as a crash or a kill would, wherever it is.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString said() { return QString::fromUtf8(m_process.readAllStandardOutput()); }

private:
    QTemporaryDir m_scratch;
    QProcess m_process;
};

// The desktop up, the editor not opened yet.
struct Opened : test::Session
{
    Opened()
        : Session(Start::DesktopOnly)
    {
    }
};

const QString diskFull = u"Błąd wykonania nr 61: dysk jest pełny.\nNie zapisano pliku %1 (brak miejsca na dysku)."_s;
// No reason in brackets where it would only repeat the headline.
const QString ioError = u"Błąd wykonania nr 57: błąd wejścia/wyjścia urządzenia.\nNie zapisano pliku %1."_s;
const QString noPermission = u"Błąd wykonania nr 70: brak uprawnień.\nNie zapisano pliku %1."_s;
const QString readOnlyDisk =
    u"Błąd wykonania nr 70: brak uprawnień.\nNie zapisano pliku %1 (system plików jest tylko do odczytu)."_s;
const QString notAFile = u"Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku.\nNie zapisano pliku %1 (%2)."_s;

} // namespace

Q_DECLARE_METATYPE(InjectedFaults)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(SaveRoute)

class SavingTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The user's own folders, where a copy goes that cannot stay beside its file.
    QTemporaryDir m_home;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Never the real home of whoever runs the tests.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_home.filePath(u"stan"_s)));
    }

    void init()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // Reachable by the other user some rows run as.
        QCOMPARE(::chmod(bytesOf(m_dir.path()).constData(), 0755), 0);
    }

    void cleanup()
    {
        testing::setSaveFaultHook({});
        testing::setAvailableMemory(std::nullopt);
        for (const QString &dir : {m_dir.path(), m_home.path()}) {
            for (const QByteArray &name : entries(dir))
                test::removeTree(dir + u'/' + QFile::decodeName(name));
        }
    }

    // A disk that fills up during the save: the old file keeps every byte,
    // the message says the disk is full, nothing is left behind.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<SaveRoute>("route");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("hardLinked");
        const QByteArray important = "stary tekst, ważny";
        for (const SaveRoute route : {SaveRoute::Posix, SaveRoute::QSaveFile}) {
            const char *by = route == SaveRoute::Posix ? "posix: " : "qsavefile: ";
            QTest::addRow("%sa short text over a file, no room", by) << route << important << "ab\r\n"_ba << 0ll << false;
            QTest::addRow("%s12 KB over a file, 8 KiB free", by)
                << route << important << filler(12000, 'a') << 8192ll << false;
            QTest::addRow("%s12 KB as a new file, 8 KiB free", by)
                << route << QByteArray() << filler(12000, 'a') << 8192ll << false;
        }
        // Written in place: the copy of the old bytes fits, the new text does not.
        QTest::newRow("posix: hard-linked file, 100 KB over 10 KB")
            << SaveRoute::Posix << filler(10000, 'k') << filler(100000, 'a') << 12288ll << true;
        QTest::newRow("posix: hard-linked file, no room for the old bytes' copy")
            << SaveRoute::Posix << filler(10000, 'k') << filler(100000, 'a') << 0ll << true;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(SaveRoute, route);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(qint64, left);
        QFETCH(bool, hardLinked);
        SmallDisk disk(m_dir.path(), 256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString name = disk.filePath(u"ważny.txt"_s);
        const QString other = disk.filePath(u"drugie imię.txt"_s);
        if (!before.isNull())
            QVERIFY(test::writeFile(name, before));
        if (hardLinked)
            QCOMPARE(::link(bytesOf(name).constData(), bytesOf(other).constData()), 0);
        QVERIFY(disk.leaveFree(left));
        const QList<QByteArray> names = entries(disk.path());

        const QString message = messageOf([&] { save(name, after, route); });

        QCOMPARE(message, diskFull.arg(name));
        QCOMPARE(test::fileBytes(name), before.isNull() ? "<missing>"_ba : before);
        if (hardLinked)
            QCOMPARE(test::fileBytes(other), before);
        QCOMPARE(entries(disk.path()), names);
    }

    // The same disk with room: the save goes through by either route.
    void saveFitsWhenThereIsRoom_data()
    {
        QTest::addColumn<SaveRoute>("route");
        QTest::newRow("posix") << SaveRoute::Posix;
        QTest::newRow("qsavefile") << SaveRoute::QSaveFile;
    }
    void saveFitsWhenThereIsRoom()
    {
        QFETCH(SaveRoute, route);
        SmallDisk disk(m_dir.path(), 256 * 1024);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.reason()));
        const QString name = disk.filePath(u"plik.txt"_s);
        QVERIFY(test::writeFile(name, "stary"));
        QVERIFY(disk.leaveFree(16384));
        QCOMPARE(messageOf([&] { save(name, filler(12000, 'a'), route); }), QString());
        QCOMPARE(test::fileBytes(name), filler(12000, 'a'));
        QCOMPARE(entries(disk.path()), (QList<QByteArray>{"plik.txt", "wypelnienie"}));
    }

    // Every step of a save made to fail, in turn.
    void everyFailingStepIsReported_data()
    {
        QTest::addColumn<InjectedFaults>("faults");
        QTest::addColumn<bool>("hardLinked");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");
        const auto fault = [](SaveStep step, int occurrence, int error) {
            return InjectedFaults{{step, occurrence, error}};
        };
        const QString quota =
            u"Błąd wykonania nr 61: dysk jest pełny.\nNie zapisano pliku %1 (przekroczono przydział miejsca na dysku)."_s;
        const QString unconfirmed = u"Błąd wykonania nr 57: błąd wejścia/wyjścia urządzenia.\nNowa treść jest już w "
                                    u"pliku %1, ale system nie potwierdził, że dotarła na dysk."_s;

        // A fresh file renamed over the old one.
        QTest::newRow("fresh file cannot be made, no room")
            << fault(SaveStep::CreateTemporary, 1, ENOSPC) << false << Outcome::Kept << diskFull;
        QTest::newRow("fresh file cannot be made, read-only file system")
            << fault(SaveStep::CreateTemporary, 1, EROFS) << false << Outcome::Kept << readOnlyDisk;
        QTest::newRow("first write, disk full")
            << fault(SaveStep::Write, 1, ENOSPC) << false << Outcome::Kept << diskFull;
        QTest::newRow("third write, disk full")
            << fault(SaveStep::Write, 3, ENOSPC) << false << Outcome::Kept << diskFull;
        QTest::newRow("a write, quota") << fault(SaveStep::Write, 2, EDQUOT) << false << Outcome::Kept << quota;
        QTest::newRow("a write, device") << fault(SaveStep::Write, 2, EIO) << false << Outcome::Kept << ioError;
        QTest::newRow("sync") << fault(SaveStep::Sync, 1, EIO) << false << Outcome::Kept << ioError;
        QTest::newRow("sync, disk full") << fault(SaveStep::Sync, 1, ENOSPC) << false << Outcome::Kept << diskFull;
        QTest::newRow("close") << fault(SaveStep::Close, 1, EIO) << false << Outcome::Kept << ioError;
        QTest::newRow("rename") << fault(SaveStep::Rename, 1, EIO) << false << Outcome::Kept << ioError;
        QTest::newRow("rename, a reason with no sentence of its own")
            << fault(SaveStep::Rename, 1, EXDEV) << false << Outcome::Kept
            << u"Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku.\nNie zapisano pliku %1 (błąd systemu nr %2 (EXDEV))."_s
                   .arg(u"%1"_s, QString::number(EXDEV));
        QTest::newRow("folder sync after the rename")
            << fault(SaveStep::SyncFolder, 1, EIO) << false << Outcome::New << unconfirmed;
        // What cannot be given to a fresh file: written in place instead.
        QTest::newRow("owner cannot be kept") << fault(SaveStep::CopyOwner, 1, EPERM) << false << Outcome::InPlace
                                              << QString();
        QTest::newRow("attributes cannot be kept")
            << fault(SaveStep::CopyAttributes, 1, ENOTSUP) << false << Outcome::InPlace << QString();
        QTest::newRow("mode cannot be kept") << fault(SaveStep::CopyMode, 1, EPERM) << false << Outcome::InPlace
                                             << QString();
        // A folder that takes no new file from this user: in place, the copy
        // in the user's own folder.
        QTest::newRow("folder takes no fresh file")
            << fault(SaveStep::CreateTemporary, 1, EACCES) << false << Outcome::InPlace << QString();
        QTest::newRow("folder takes no fresh file, not even from root")
            << fault(SaveStep::CreateTemporary, 1, EPERM) << false << Outcome::InPlace << QString();

        // Written in place, after a copy of the old bytes: a hard-linked file.
        QTest::newRow("in place: copy cannot be made")
            << fault(SaveStep::Backup, 1, EDQUOT) << true << Outcome::Kept << quota;
        QTest::newRow("in place: folder takes no copy, it goes to the user's folder")
            << fault(SaveStep::Backup, 1, EACCES) << true << Outcome::InPlace << QString();
        QTest::newRow("in place: neither folder takes the copy")
            << InjectedFaults{{SaveStep::Backup, 1, EACCES}, {SaveStep::Backup, 2, EACCES}} << true << Outcome::Kept
            << noPermission.chopped(1) + u". Nie udało się zapisać kopii dawnej treści w folderze %2."_s;
        QTest::newRow("in place: the user's folder cannot be made")
            << InjectedFaults{{SaveStep::Backup, 1, EACCES}, {SaveStep::BackupFolder, 1, ENOSPC}} << true << Outcome::Kept
            << diskFull.chopped(1) + u". Nie udało się zapisać kopii dawnej treści w folderze %2."_s;
        // The folder above it made first, then synced.
        QTest::newRow("in place: a folder made for the copy cannot be synced")
            << InjectedFaults{{SaveStep::Backup, 1, EACCES}, {SaveStep::BackupFolder, 3, EIO}} << true << Outcome::Kept
            << ioError.chopped(1) + u". Nie udało się zapisać kopii dawnej treści w folderze %2."_s;
        QTest::newRow("in place: copy, disk full")
            << fault(SaveStep::Backup, 2, ENOSPC) << true << Outcome::Kept << diskFull;
        QTest::newRow("in place: copy's sync") << fault(SaveStep::Backup, 3, EIO) << true << Outcome::Kept << ioError;
        QTest::newRow("in place: copy's close") << fault(SaveStep::Backup, 4, EIO) << true << Outcome::Kept << ioError;
        QTest::newRow("in place: the copy's name once it is whole")
            << fault(SaveStep::Backup, 5, EIO) << true << Outcome::Kept << ioError;
        QTest::newRow("in place: folder sync after the copy")
            << fault(SaveStep::Backup, 6, EIO) << true << Outcome::Kept << ioError;
        QTest::newRow("in place: first write") << fault(SaveStep::Write, 1, ENOSPC) << true << Outcome::Kept << diskFull;
        QTest::newRow("in place: third write") << fault(SaveStep::Write, 3, ENOSPC) << true << Outcome::Kept << diskFull;
        QTest::newRow("in place: truncate") << fault(SaveStep::Truncate, 1, EIO) << true << Outcome::Kept << ioError;
        QTest::newRow("in place: sync") << fault(SaveStep::Sync, 1, EIO) << true << Outcome::Kept << ioError;
        QTest::newRow("in place: write fails, old bytes cannot be put back")
            << InjectedFaults{{SaveStep::Write, 2, ENOSPC}, {SaveStep::Restore, 1, EIO}} << true << Outcome::CopyKept
            << diskFull.chopped(1) + u". Dawna treść pliku jest zachowana w pliku %2."_s;
        QTest::newRow("in place: sync fails, putting back fails half-way")
            << InjectedFaults{{SaveStep::Sync, 1, EIO}, {SaveStep::Restore, 2, ENOSPC}} << true << Outcome::CopyKept
            << ioError.chopped(1) + u". Dawna treść pliku jest zachowana w pliku %2."_s;
    }
    void everyFailingStepIsReported()
    {
        QFETCH(InjectedFaults, faults);
        QFETCH(bool, hardLinked);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        const QString name = path(u"plik.txt"_s);
        const QString other = path(u"drugi.txt"_s);
        const QByteArray before = filler(10000, 'k');
        const QByteArray after = filler(200000, 'a');
        QVERIFY(test::writeFile(name, before, 0640));
        if (hardLinked)
            QCOMPARE(::link(bytesOf(name).constData(), bytesOf(other).constData()), 0);
        const struct stat old = statusOf(name);
        const QList<QByteArray> names = entries(m_dir.path());

        QString said;
        {
            Faults injected(faults);
            said = messageOf([&] { save(name, after); });
            for (const InjectedFault &fault : faults)
                QVERIFY2(injected.reached(fault.step) >= fault.occurrence, "the step was never reached");
        }

        const QList<QByteArray> left = entries(m_dir.path());
        if (outcome == Outcome::CopyKept) {
            // The only new name is the copy, holding every old byte.
            QCOMPARE(left.size(), names.size() + 1);
            QByteArray copy;
            for (const QByteArray &entry : left) {
                if (!names.contains(entry))
                    copy = entry;
            }
            QVERIFY2(copy.startsWith("plik.txt.kopia-"), copy.constData());
            QCOMPARE(test::fileBytes(path(QFile::decodeName(copy))), before);
            QCOMPARE(said, message.arg(name, path(QFile::decodeName(copy))));
            return;
        }
        const QString usersFolder =
            m_home.path() + u'/' + QCoreApplication::applicationName() + u"/kopie"_s;
        QCOMPARE(said, message.isEmpty()            ? QString()
                       : message.contains(u"%2"_s) ? message.arg(name, usersFolder)
                                                   : message.arg(name));
        QCOMPARE(left, names);
        QCOMPARE(filesUnder(m_home.path()), QStringList());
        const struct stat now = statusOf(name);
        QCOMPARE(now.st_mode, old.st_mode);
        if (outcome == Outcome::Kept) {
            QCOMPARE(test::fileBytes(name), before);
            QCOMPARE(now.st_ino, old.st_ino);
        } else {
            QCOMPARE(test::fileBytes(name), after);
            // Written in place, the file is the same file.
            QCOMPARE(now.st_ino == old.st_ino, outcome == Outcome::InPlace);
        }
        if (hardLinked)
            QCOMPARE(test::fileBytes(other), test::fileBytes(name));
        QVERIFY2(englishIn(said, {name}).isEmpty(), qPrintable(englishIn(said, {name}).join(u' ')));
    }

    // The text fails to be made once part of it is in the file, and the old
    // bytes cannot be put back: the message says the save was broken off
    // while writing, and where the old text is kept.
    void aSaveBrokenOffWhileWritingSaysWhereTheOldTextIs()
    {
        const QString name = path(u"plik.txt"_s);
        const QByteArray before = filler(10000, 'k');
        QVERIFY(test::writeFile(name, before));
        QCOMPARE(::link(bytesOf(name).constData(), bytesOf(path(u"drugi.txt"_s)).constData()), 0);
        const QList<QByteArray> names = entries(m_dir.path());
        QString said;
        {
            Faults restoreFails({{SaveStep::Restore, 1, EIO}});
            said = messageOf([&] {
                saveFile(name, [](ByteSink &sink) {
                    sink.write(filler(100000, 'a'));
                    throw std::runtime_error("the rest of the text could not be made");
                });
            });
        }
        QList<QByteArray> added = entries(m_dir.path());
        added.removeIf([&names](const QByteArray &entry) { return names.contains(entry); });
        QCOMPARE(added.size(), 1);
        const QString copy = path(QFile::decodeName(added.first()));
        QVERIFY2(added.first().startsWith("plik.txt.kopia-"), added.first().constData());
        QCOMPARE(test::fileBytes(copy), before);
        QCOMPARE(said, u"Błąd wykonania nr 57: błąd wejścia/wyjścia urządzenia.\nNie zapisano pliku %1 (zapis "
                       u"przerwano w trakcie). Dawna treść pliku jest zachowana w pliku %2."_s.arg(name, copy));
    }

    // Not a regular file: refused, and the node stays what it was.
    void namesThatAreNoFileAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("reason");
        for (const bool link : {false, true}) {
            const char *via = link ? " through a link" : "";
            QTest::addRow("pipe%s", via) << u"pipe"_s << link << u"to jest potok, nie zwykły plik"_s;
            QTest::addRow("pipe being read%s", via) << u"pipe being read"_s << link << u"to jest potok, nie zwykły plik"_s;
            QTest::addRow("null device%s", via) << u"device"_s << link << u"to jest urządzenie, nie zwykły plik"_s;
            QTest::addRow("socket%s", via) << u"socket"_s << link << u"to jest gniazdo, nie zwykły plik"_s;
            QTest::addRow("folder%s", via) << u"folder"_s << link << u"to jest folder, nie plik"_s;
        }
    }
    void namesThatAreNoFileAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, throughLink);
        QFETCH(QString, reason);
        const QString node = path(u"wezel"_s);
        const QByteArray nodeBytes = bytesOf(node);
        int reader = -1;
        int listener = -1;
        if (kind.startsWith(u"pipe"_s)) {
            QCOMPARE(::mkfifo(nodeBytes.constData(), 0666), 0);
            if (kind == u"pipe being read"_s) {
                reader = ::open(nodeBytes.constData(), O_RDONLY | O_NONBLOCK);
                QVERIFY(reader >= 0);
            }
        } else if (kind == u"device"_s) {
            // What /dev/null is, made here rather than touching the system's own.
            if (::mknod(nodeBytes.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                QSKIP("this machine does not let the test make a device node");
        } else if (kind == u"socket"_s) {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(nodeBytes.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, nodeBytes.constData(), size_t(nodeBytes.size()));
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        } else {
            QVERIFY(QDir().mkdir(node));
        }
        const struct stat before = statusOf(node);
        const QString name = throughLink ? path(u"dowiazanie"_s) : node;
        if (throughLink)
            QCOMPARE(::symlink("wezel", bytesOf(name).constData()), 0);
        const QList<QByteArray> names = entries(m_dir.path());

        const QString said = messageOf([&] { save(name, "nowy tekst\r\n"); });

        QCOMPARE(said, notAFile.arg(name, reason));
        const struct stat after = statusOf(node);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_rdev, before.st_rdev);
        if (throughLink)
            QCOMPARE(QFile::symLinkTarget(name), node);
        QCOMPARE(entries(m_dir.path()), names);
        if (reader >= 0) {
            // Nothing went down the pipe.
            char byte;
            QVERIFY(::read(reader, &byte, 1) <= 0);
            ::close(reader);
        }
        if (listener >= 0)
            ::close(listener);
    }

    // A link to a regular file stays a link; its target gets the new text.
    void linksToFilesLeadToTheirTarget_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("relative link") << "cel.txt"_ba << true;
        QTest::newRow("absolute link") << QByteArray() << true;
        QTest::newRow("link to a link") << "posredni"_ba << true;
        QTest::newRow("link to a file not made yet") << "cel.txt"_ba << false;
    }
    void linksToFilesLeadToTheirTarget()
    {
        QFETCH(QByteArray, link);
        QFETCH(bool, targetExists);
        const QString target = path(u"cel.txt"_s);
        if (targetExists)
            QVERIFY(test::writeFile(target, "stary cel", 0600));
        if (link.isEmpty())
            link = bytesOf(target);
        QCOMPARE(::symlink("cel.txt", bytesOf(path(u"posredni"_s)).constData()), 0);
        const QString name = path(u"dowiazanie"_s);
        QCOMPARE(::symlink(link.constData(), bytesOf(name).constData()), 0);

        QCOMPARE(messageOf([&] { save(name, "nowy cel\r\n"); }), QString());

        QVERIFY(S_ISLNK(statusOf(name).st_mode));
        QCOMPARE(test::fileBytes(target), "nowy cel\r\n"_ba);
        if (targetExists)
            QCOMPARE(statusOf(target).st_mode & 07777, mode_t(0600));
        QCOMPARE(entries(m_dir.path()), (QList<QByteArray>{"cel.txt", "dowiazanie", "posredni"}));
    }

    // A name stored in code page 1250 is found by its readable name and saved
    // over, never doubled by a UTF-8 twin.
    void oldNamesAreSavedUnderAgain()
    {
        test::ByteNamedDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = bytesOf(dir.path());
        const QByteArray stored = folder + "/stare \xb3\xea.txt";
        const int fd = ::open(stored.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "dawny", 5), ssize_t(5));
        ::close(fd);

        QCOMPARE(messageOf([&] { save(dir.path() + u"/stare łę.txt"_s, "nowy\r\n"); }), QString());

        QCOMPARE(entries(dir.path()), QList<QByteArray>{"stare \xb3\xea.txt"});
        QCOMPARE(test::fileBytesAt(stored), "nowy\r\n"_ba);
    }

    // What the old file is, the new one is: owner, group, mode, links,
    // extended attributes and ACL.
    void replacingKeepsWhatTheFileIs_data()
    {
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("hardLinked");
        QTest::addColumn<bool>("attributes");
        QTest::newRow("another user's file") << uint(Nobody) << 0640u << false << false;
        QTest::newRow("read-only file, saved by root") << 0u << 0444u << false << false;
        QTest::newRow("set-group-ID file") << uint(Nobody) << 02755u << false << false;
        QTest::newRow("second hard link") << uint(Nobody) << 0600u << true << false;
        QTest::newRow("extended attribute and ACL") << uint(Nobody) << 0664u << false << true;
        QTest::newRow("all of it, in place") << uint(Nobody) << 0440u << true << true;
    }
    void replacingKeepsWhatTheFileIs()
    {
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QFETCH(bool, hardLinked);
        QFETCH(bool, attributes);
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root (CI runs as root)");
        const QString name = path(u"plik.txt"_s);
        const QString other = path(u"drugi.txt"_s);
        const QByteArray nameBytes = bytesOf(name);
        QVERIFY(test::writeFile(name, "dawna treść\r\n"));
        QCOMPARE(::chown(nameBytes.constData(), owner, owner), 0);
        QCOMPARE(::chmod(nameBytes.constData(), mode), 0);
        if (hardLinked)
            QCOMPARE(::link(nameBytes.constData(), bytesOf(other).constData()), 0);
        // user::rw-, user:1000:r--, group::r--, mask::rw-, other::r--
        const QByteArray acl("\x02\0\0\0"
                             "\x01\0\x06\0\xff\xff\xff\xff"
                             "\x02\0\x04\0\xe8\x03\0\0"
                             "\x04\0\x04\0\xff\xff\xff\xff"
                             "\x10\0\x06\0\xff\xff\xff\xff"
                             "\x20\0\x04\0\xff\xff\xff\xff",
                             44);
        if (attributes) {
            if (::setxattr(nameBytes.constData(), "user.ulmeno", "wartość", 9, 0) != 0)
                QSKIP("this file system keeps no user attributes");
            QCOMPARE(::setxattr(nameBytes.constData(), "system.posix_acl_access", acl.constData(),
                                size_t(acl.size()), 0),
                     0);
        }
        const struct stat before = statusOf(name);

        QCOMPARE(messageOf([&] { save(name, "nowa treść\r\n"); }), QString());

        const struct stat after = statusOf(name);
        QCOMPARE(test::fileBytes(name), "nowa treść\r\n"_ba);
        QCOMPARE(after.st_uid, before.st_uid);
        QCOMPARE(after.st_gid, before.st_gid);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_nlink, before.st_nlink);
        if (hardLinked) {
            QCOMPARE(test::fileBytes(other), "nowa treść\r\n"_ba);
            QCOMPARE(after.st_ino, before.st_ino);
        }
        if (attributes) {
            char value[64] = {};
            QCOMPARE(::getxattr(nameBytes.constData(), "user.ulmeno", value, sizeof value), ssize_t(9));
            QCOMPARE(QByteArray(value), "wartość"_ba);
            QByteArray kept(128, '\0');
            const ssize_t size = ::getxattr(nameBytes.constData(), "system.posix_acl_access", kept.data(),
                                            size_t(kept.size()));
            QCOMPARE(kept.left(size), acl);
        }
        QCOMPARE(entries(m_dir.path()),
                 hardLinked ? (QList<QByteArray>{"drugi.txt", "plik.txt"}) : QList<QByteArray>{"plik.txt"});
    }

    // An ordinary user: a read-only file of one's own stays read-only, a file
    // another user owns but lets others write keeps its owner.
    void ordinaryUsersKeepTheRules()
    {
        if (::geteuid() != 0)
            QSKIP("running as another user needs root (CI runs as root)");
        const QString folder = path(u"wspolny"_s);
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(bytesOf(folder).constData(), 0777), 0);
        const QString ownReadOnly = folder + u"/moj.txt"_s;
        QVERIFY(test::writeFile(ownReadOnly, "tylko do odczytu", 0444));
        QCOMPARE(::chown(bytesOf(ownReadOnly).constData(), Nobody, Nobody), 0);
        const QString rootsShared = folder + u"/wspolny.txt"_s;
        QVERIFY(test::writeFile(rootsShared, "plik roota", 0666));
        const QString rootsOwn = folder + u"/roota.txt"_s;
        QVERIFY(test::writeFile(rootsOwn, "tylko root", 0644));

        QCOMPARE(asUser(Nobody, [&] { return messageOf([&] { save(ownReadOnly, "nowy"); }); }),
                 noPermission.arg(ownReadOnly));
        QCOMPARE(test::fileBytes(ownReadOnly), "tylko do odczytu"_ba);
        QCOMPARE(asUser(Nobody, [&] { return messageOf([&] { save(rootsOwn, "nowy"); }); }),
                 noPermission.arg(rootsOwn));
        QCOMPARE(test::fileBytes(rootsOwn), "tylko root"_ba);

        // A fresh file would be the user's: the file is written in place.
        QCOMPARE(asUser(Nobody, [&] { return messageOf([&] { save(rootsShared, "od nobody"); }); }), QString());
        QCOMPARE(test::fileBytes(rootsShared), "od nobody"_ba);
        QCOMPARE(statusOf(rootsShared).st_uid, uid_t(0));
        QCOMPARE(statusOf(rootsShared).st_mode & 07777, mode_t(0666));
        QCOMPARE(entries(folder), (QList<QByteArray>{"moj.txt", "roota.txt", "wspolny.txt"}));
    }

    // A file the user may write in a folder they may not (root's folder, 0755,
    // holding root's file of mode 0666): written in place, after a synced copy
    // of its old bytes in a folder of the user's own, removed once the file is
    // whole. A read-only file system is still refused.
    void fileInAFolderOfAnotherUser_data()
    {
        QTest::addColumn<InjectedFaults>("faults");
        QTest::addColumn<QString>("place");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");
        const QString folder = u"folder"_s;
        const QString linked = u"second hard link"_s;
        const QString keptAt = u". Dawna treść pliku jest zachowana w pliku %2."_s;
        const QString noCopy = u". Nie udało się zapisać kopii dawnej treści w folderze %2."_s;
        QTest::newRow("saved") << InjectedFaults{} << folder << Outcome::New << QString();
        QTest::newRow("second hard link, saved") << InjectedFaults{} << linked << Outcome::New << QString();
        QTest::newRow("a write fails: the old bytes are put back")
            << InjectedFaults{{SaveStep::Write, 2, ENOSPC}} << folder << Outcome::Kept << diskFull;
        QTest::newRow("second hard link, sync fails: the old bytes are put back")
            << InjectedFaults{{SaveStep::Sync, 1, EIO}} << linked << Outcome::Kept << ioError;
        QTest::newRow("a write fails, putting back fails too: the copy stays in the user's folder")
            << InjectedFaults{{SaveStep::Write, 2, ENOSPC}, {SaveStep::Restore, 1, EIO}} << folder << Outcome::CopyKept
            << diskFull.chopped(1) + keptAt;
        QTest::newRow("second hard link, putting back fails half-way: the copy stays")
            << InjectedFaults{{SaveStep::Sync, 1, EIO}, {SaveStep::Restore, 2, ENOSPC}} << linked << Outcome::CopyKept
            << ioError.chopped(1) + keptAt;
        QTest::newRow("the copy cannot be synced: the file is not touched")
            << InjectedFaults{{SaveStep::Backup, 3, EIO}} << folder << Outcome::Kept << ioError.chopped(1) + noCopy;
        QTest::newRow("the user's own folder cannot be made")
            << InjectedFaults{} << u"home not writable"_s << Outcome::Kept << noPermission.chopped(1) + noCopy;
        QTest::newRow("read-only file system: refused")
            << InjectedFaults{} << u"read-only disk"_s << Outcome::Kept << readOnlyDisk;
    }
    void fileInAFolderOfAnotherUser()
    {
        QFETCH(InjectedFaults, faults);
        QFETCH(QString, place);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        if (::geteuid() != 0)
            QSKIP("running as another user needs root (CI runs as root)");
        std::optional<SmallDisk> disk;
        QString folder = path(u"cudzy"_s);
        if (place == u"read-only disk"_s) {
            disk.emplace(m_dir.path(), 256 * 1024);
            if (!disk->mounted())
                QSKIP(qPrintable(disk->reason()));
            folder = disk->path();
        } else {
            QVERIFY(QDir().mkdir(folder));
        }
        QCOMPARE(::chmod(bytesOf(folder).constData(), 0755), 0);
        const QString name = folder + u"/plik.txt"_s;
        const QString other = folder + u"/drugi.txt"_s;
        const QByteArray before = filler(10000, 'k');
        const QByteArray after = filler(200000, 'a');
        QVERIFY(test::writeFile(name, before, 0666));
        if (place == u"second hard link"_s)
            QCOMPARE(::link(bytesOf(name).constData(), bytesOf(other).constData()), 0);
        if (disk)
            QVERIFY(disk->makeReadOnly());
        // The other user's home; root's, where the user may make nothing.
        const QString home = path(u"dom"_s);
        QVERIFY(QDir().mkdir(home));
        if (place != u"home not writable"_s)
            QCOMPARE(::chown(bytesOf(home).constData(), Nobody, Nobody), 0);
        QCOMPARE(::chmod(bytesOf(home).constData(), 0755), 0);
        const QString usersFolder = home + u"/dane/"_s + QCoreApplication::applicationName() + u"/kopie"_s;
        const struct stat old = statusOf(name);
        const QList<QByteArray> names = entries(folder);

        const QString said = asUser(Nobody, [&] {
            qputenv("HOME", bytesOf(home));
            qputenv("XDG_DATA_HOME", bytesOf(home + u"/dane"_s));
            Faults injected(faults);
            const QString said = messageOf([&] { save(name, after); });
            for (const InjectedFault &fault : faults) {
                if (injected.reached(fault.step) < fault.occurrence)
                    return u"<a step was never reached>"_s;
            }
            return said;
        });

        // Still root's file, the same file, and nothing new beside it.
        const struct stat now = statusOf(name);
        QCOMPARE(now.st_uid, uid_t(0));
        QCOMPARE(now.st_mode, old.st_mode);
        QCOMPARE(now.st_ino, old.st_ino);
        QCOMPARE(entries(folder), names);
        const QStringList copies = filesUnder(home);
        if (outcome == Outcome::CopyKept) {
            QCOMPARE(copies.size(), 1);
            const QString copy = copies.first();
            QVERIFY2(copy.startsWith(usersFolder + u"/plik.txt.kopia-"_s), qPrintable(copy));
            QCOMPARE(test::fileBytes(copy), before);
            QCOMPARE(statusOf(copy).st_uid, Nobody);
            QCOMPARE(statusOf(copy).st_mode & 07777, mode_t(0600));
            QCOMPARE(said, message.arg(name, copy));
            return;
        }
        QCOMPARE(said, message.isEmpty()            ? QString()
                       : message.contains(u"%2"_s) ? message.arg(name, usersFolder)
                                                   : message.arg(name));
        QCOMPARE(copies, QStringList());
        QCOMPARE(test::fileBytes(name), outcome == Outcome::New ? after : before);
        if (place == u"second hard link"_s)
            QCOMPARE(test::fileBytes(other), test::fileBytes(name));
        if (outcome == Outcome::New) {
            // The copies' folder is the user's alone.
            QCOMPARE(statusOf(usersFolder).st_uid, Nobody);
            QCOMPARE(statusOf(usersFolder).st_mode & 07777, mode_t(0700));
        }
    }

    // The reason shown is the one the system gives, as the shell would show
    // it: for a save onto a file of /proc (there, but taking no text), and
    // onto a loop of symbolic links, however it is reached; a chain of as
    // many links as the system follows (40) still leads to the file.
    void theReasonIsTheSystems_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("onto /proc/version") << u"proc"_s;
        QTest::newRow("onto a loop of 40 links") << u"loop"_s;
        QTest::newRow("through a folder link that leads to itself") << u"folder loop"_s;
        QTest::newRow("onto a chain of 41 links") << u"chain of 41"_s;
        QTest::newRow("onto a chain of 40 links") << u"chain of 40"_s;
    }
    void theReasonIsTheSystems()
    {
        QFETCH(QString, place);
        const QByteArray dir = bytesOf(m_dir.path());
        // links l1 .. l<count>, each leading to the next, the last to `last`.
        const auto chain = [&dir](int count, const QByteArray &last) {
            for (int link = 1; link <= count; ++link) {
                const QByteArray target = link == count ? last : "l" + QByteArray::number(link + 1);
                if (::symlink(target.constData(), (dir + "/l" + QByteArray::number(link)).constData()) != 0)
                    return false;
            }
            return true;
        };
        QString name = path(u"l1"_s);
        if (place == u"proc"_s) {
            name = u"/proc/version"_s;
            if (!QFileInfo(name).isFile())
                QSKIP("this system has no /proc/version");
        } else if (place == u"loop"_s) {
            QVERIFY(chain(40, "l1"));
        } else if (place == u"folder loop"_s) {
            QCOMPARE(::symlink("petla", (dir + "/petla").constData()), 0);
            name = path(u"petla/plik.txt"_s);
        } else {
            QVERIFY(chain(place == u"chain of 41"_s ? 41 : 40, "plik.txt"));
        }
        const QByteArray before = test::fileBytes(name);
        const QList<QByteArray> names = entries(m_dir.path());

        const QString said = messageOf([&] { save(name, "nowy tekst"); });

        if (place == u"chain of 40"_s) {
            QCOMPARE(said, QString());
            QCOMPARE(test::fileBytes(path(u"plik.txt"_s)), "nowy tekst"_ba);
            return;
        }
        // What the system says when the file is opened for writing and written.
        int refused = 0;
        const int fd = ::open(bytesOf(name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            refused = errno;
        } else {
            // Nothing to harm: the row's file takes no text.
            refused = ::write(fd, "x", 1) < 0 ? errno : 0;
            ::close(fd);
        }
        // In Polish, as the user reads it.
        const QHash<int, QString> reasons{
            {EIO, u"Błąd wykonania nr 57: błąd wejścia/wyjścia urządzenia.\nNie zapisano pliku %1."_s},
            {EACCES, u"Błąd wykonania nr 70: brak uprawnień.\nNie zapisano pliku %1."_s},
            {ELOOP, u"Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku.\nNie zapisano pliku %1 (zbyt wiele "
                    u"dowiązań symbolicznych)."_s}};
        QVERIFY2(reasons.contains(refused), qPrintable(u"the system refused with errno %1"_s.arg(refused)));
        QCOMPARE(said, reasons.value(refused).arg(name));
        QCOMPARE(test::fileBytes(name), before);
        QCOMPARE(entries(m_dir.path()), names);
        QCOMPARE(filesUnder(m_home.path()), QStringList());
    }

    // Another program saves the same file at once and is half-way through
    // its text when this save starts: the file ends up holding one text
    // whole, never one's start and the other's end, and no copy or fresh
    // file is left. A file with a second hard link is written in place, so
    // this save waits until the other is done, and its text is the one kept.
    void twoSavesAtOnceNeverMix_data()
    {
        QTest::addColumn<bool>("hardLinked");
        QTest::newRow("a second hard link: written in place") << true;
        QTest::newRow("one name: replaced") << false;
    }
    void twoSavesAtOnceNeverMix()
    {
        QFETCH(bool, hardLinked);
        const QString name = path(u"wspolny.txt"_s);
        const QString other = path(u"drugi link.txt"_s);
        QVERIFY(test::writeFile(name, filler(10000, 'k')));
        if (hardLinked)
            QCOMPARE(::link(bytesOf(name).constData(), bytesOf(other).constData()), 0);
        const QList<QByteArray> names = entries(m_dir.path());
        const QByteArray first = filler(300000, 'a');
        const QByteArray second = filler(250000, 'n');
        OtherSaver saver(name, first, u"Write"_s, 2);
        QVERIFY(saver.stopped());

        // Finding the file being saved, this save lets the other go on and
        // waits for its end before it tries again.
        int tries = 0;
        bool waited = false;
        testing::setSaveFaultHook([&](SaveStep step) {
            if (step == SaveStep::Lock && ++tries == 2) {
                saver.letGo();
                waited = saver.saved();
            }
            return 0;
        });
        const QString said = messageOf([&] { save(name, second); });
        testing::setSaveFaultHook({});
        if (!waited) {
            saver.letGo();
            QVERIFY(saver.saved());
        }

        QCOMPARE(said, QString());
        const QByteArray now = test::fileBytes(name);
        QVERIFY2(now == first || now == second, "the file holds neither text whole");
        if (hardLinked) {
            QVERIFY(waited);
            QCOMPARE(now, second);
            QCOMPARE(test::fileBytes(other), second);
        }
        QCOMPARE(entries(m_dir.path()), names);
    }

    // Another program goes on saving the file (written in place): "Zapisz"
    // waits a moment, then says the file is being saved by another program,
    // keeps its text and caption, and leaves the file to the other.
    void aSaveMeetingAnotherThatGoesOnSaysSo()
    {
        const QString name = path(u"wspolny.txt"_s);
        QVERIFY(test::writeFile(name, filler(10000, 'k')));
        QCOMPARE(::link(bytesOf(name).constData(), bytesOf(path(u"drugi link.txt"_s)).constData()), 0);
        const QList<QByteArray> names = entries(m_dir.path());
        const QByteArray first = filler(300000, 'a');
        OtherSaver saver(name, first, u"Write"_s, 2);
        QVERIFY(saver.stopped());

        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        test::typeText(opened.editor.txtOknoTekstu, u"mój tekst"_s);
        dialogs.answers << name;
        QVERIFY(test::clickMenu(opened.editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));

        QCOMPARE(dialogs.messages,
                 QStringList{u"Błąd wykonania nr 70: brak uprawnień.\nNie zapisano pliku %1 (plik zapisuje właśnie "
                             u"inny program)."_s.arg(name)});
        QCOMPARE(opened.editor.caption(), u"Pelmix  BezNazwy00"_s);
        QCOMPARE(opened.editor.txtOknoTekstu->toPlainText(), u"mój tekst"_s);
        saver.letGo();
        QVERIFY(saver.saved());
        QCOMPARE(test::fileBytes(name), first);
        QCOMPARE(entries(m_dir.path()), names);
    }

    // A save killed half-way, as a crash would end it, leaves at most a hidden
    // fresh file (".ulmeno-" and six letters), recorded as a save's own in
    // the user's state folder before it was made: the copy of a file's old
    // bytes gets its "….kopia-…" name only once whole and synced, and then
    // stays. The next save into the folder removes the fresh files whose
    // saver is gone and nothing else: not one of a save still going on, not
    // a copy, not a user's own file however like ours its name, not another
    // user's file; and the records of gone saves go with them.
    void whatAKilledSaveLeaves_data()
    {
        QTest::addColumn<bool>("hardLinked");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("leftover");
        QTest::newRow("replaced, killed before the fresh file is made")
            << false << u"CreateTemporary"_s << 1 << u"nothing"_s;
        QTest::newRow("replaced, killed while writing") << false << u"Write"_s << 2 << u"fresh"_s;
        QTest::newRow("in place, killed while copying the old bytes") << true << u"Backup"_s << 2 << u"fresh"_s;
        QTest::newRow("in place, killed while writing") << true << u"Write"_s << 2 << u"copy"_s;
    }
    void whatAKilledSaveLeaves()
    {
        QFETCH(bool, hardLinked);
        QFETCH(QString, step);
        QFETCH(int, occurrence);
        QFETCH(QString, leftover);
        static const QRegularExpression fresh(u"^\\.ulmeno-[A-Za-z0-9]{6}$"_s);
        const QString name = path(u"plik.txt"_s);
        const QByteArray before = filler(100000, 'k');
        QVERIFY(test::writeFile(name, before));
        if (hardLinked)
            QCOMPARE(::link(bytesOf(name).constData(), bytesOf(path(u"drugi link.txt"_s)).constData()), 0);
        const QList<QByteArray> names = entries(m_dir.path());
        const auto added = [&names, this] {
            QList<QByteArray> now = entries(m_dir.path());
            now.removeIf([&names](const QByteArray &entry) { return names.contains(entry); });
            return now;
        };
        const QString records = m_home.filePath(u"stan/ulmeno/tymczasowe"_s);
        const auto recordsLeft = [&records] {
            const QList<QByteArray> left = entries(records);
            return std::count_if(left.begin(), left.end(), [](const QByteArray &entry) {
                return entry.startsWith("zapis-");
            });
        };

        {
            OtherSaver killed(name, filler(300000, 'a'), step, occurrence);
            QVERIFY(killed.stopped());
            killed.kill();
        }
        // A copy by its own name is no fresh file: nothing records it.
        QCOMPARE(recordsLeft(), leftover == u"copy"_s ? 0 : 1);
        const QList<QByteArray> leftovers = added();
        QCOMPARE(leftovers.size(), leftover == u"nothing"_s ? 0 : 1);
        const QString left = leftovers.isEmpty() ? QString() : QFile::decodeName(leftovers.first());
        if (leftover == u"copy"_s) {
            QVERIFY2(left.startsWith(u"plik.txt.kopia-"_s), qPrintable(left));
            QCOMPARE(test::fileBytes(path(left)), before);
        } else if (leftover == u"fresh"_s) {
            QVERIFY2(fresh.match(left).hasMatch(), qPrintable(left));
        }

        // Around it: a save going on in the folder, and files that are not
        // the fresh file of a gone save, some of them named as ours are.
        OtherSaver going(path(u"inny.txt"_s), filler(200000, 'z'), u"Write"_s, 2);
        QVERIFY(going.stopped());
        for (const char *other : {".ulmeno-backup", ".ulmeno-notes1", ".ulmeno-abc", ".ulmeno-abcdefg",
                                  ".ulmeno-ab_cde", "ulmeno-abcdef", "stary.txt.kopia-abcdef"})
            QVERIFY(test::writeFile(path(QFile::decodeName(other)), "nie nasz"));
        QVERIFY(QDir(m_dir.path()).mkdir(u".ulmeno-folder"_s));
        QCOMPARE(::symlink("plik.txt", bytesOf(path(u".ulmeno-dowiaz"_s)).constData()), 0);
        if (::geteuid() == 0) {
            QVERIFY(test::writeFile(path(u".ulmeno-cudzyy"_s), "cudzy"));
            QCOMPARE(::chown(bytesOf(path(u".ulmeno-cudzyy"_s)).constData(), Nobody, Nobody), 0);
        }
        QList<QByteArray> expected = entries(m_dir.path());
        if (leftover == u"fresh"_s)
            expected.removeOne(leftovers.first());
        expected.append("trzeci.txt");
        std::sort(expected.begin(), expected.end());

        save(path(u"trzeci.txt"_s), "trzeci");
        QCOMPARE(entries(m_dir.path()), expected);
        // The record of the save going on, only.
        QCOMPARE(recordsLeft(), 1);
        going.letGo();
        QVERIFY(going.saved());
        QCOMPARE(test::fileBytes(path(u"inny.txt"_s)), filler(200000, 'z'));
        QCOMPARE(entries(records), QList<QByteArray>());
        QCOMPARE(test::fileBytes(path(u".ulmeno-backup"_s)), "nie nasz");
    }

    // Every file fault gives its exact Polish sentence, with no English
    // reason inside.
    void fileMessagesArePolish_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("save into a missing folder")
            << u"missing folder"_s
            << u"Błąd wykonania nr 76: nie znaleziono ścieżki.\nNie zapisano pliku %1/brak/plik.txt (nie ma folderu %1/brak)."_s;
        QTest::newRow("save onto a folder")
            << u"folder"_s
            << u"Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku.\nNie zapisano pliku %1/folder (to jest folder, nie plik)."_s;
        QTest::newRow("save as another user")
            << u"another user"_s
            << u"Błąd wykonania nr 70: brak uprawnień.\nNie zapisano pliku %1/roota.txt."_s;
        QTest::newRow("save into a read-only folder as another user")
            << u"read-only folder"_s
            << u"Błąd wykonania nr 70: brak uprawnień.\nNie zapisano pliku %1/zamkniety/nowy.txt."_s;
        QTest::newRow("save onto a full disk")
            << u"disk full"_s
            << u"Błąd wykonania nr 61: dysk jest pełny.\nNie zapisano pliku %1/plik.txt (brak miejsca na dysku)."_s;
        QTest::newRow("save under a name too long")
            << u"too long"_s
            << u"Błąd wykonania nr 52: nieprawidłowa nazwa lub numer pliku.\nNie zapisano pliku %1/%2 (nazwa jest za długa)."_s;
        QTest::newRow("save under a relative name, working folder deleted")
            << u"working folder gone"_s
            << u"Błąd wykonania nr 76: nie znaleziono ścieżki.\nNie zapisano pliku plik.txt (nie ma już folderu %1/usuniety)."_s;
        QTest::newRow("save into a path through a file")
            << u"path through a file"_s
            << u"Błąd wykonania nr 76: nie znaleziono ścieżki.\nNie zapisano pliku %1/plik.txt/nowy.txt (część ścieżki nie jest folderem)."_s;
        QTest::newRow("read a missing file")
            << u"read missing"_s
            << u"Błąd wykonania nr 53: nie znaleziono pliku.\nNie można otworzyć pliku %1/brak.txt (nie ma takiego pliku)."_s;
        QTest::newRow("read in a missing folder")
            << u"read missing folder"_s
            << u"Błąd wykonania nr 76: nie znaleziono ścieżki.\nNie można otworzyć pliku %1/brak/plik.txt (nie ma folderu %1/brak)."_s;
        QTest::newRow("read a folder")
            << u"read folder"_s
            << u"Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku.\nNie można otworzyć pliku %1/folder (to jest folder, nie plik)."_s;
        QTest::newRow("read as another user")
            << u"read another user"_s
            << u"Błąd wykonania nr 70: brak uprawnień.\nNie można otworzyć pliku %1/tajny.txt."_s;
    }
    void fileMessagesArePolish()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString dir = m_dir.path();
        const QString longName = QString(300, u'd');
        if ((fault.contains(u"another user"_s) || fault == u"read-only folder"_s) && ::geteuid() != 0)
            QSKIP("running as another user needs root (CI runs as root)");
        const auto anotherUser = [](const std::function<QString()> &body) { return asUser(Nobody, body); };
        QString said;
        if (fault == u"missing folder"_s) {
            said = messageOf([&] { save(dir + u"/brak/plik.txt"_s, "x"); });
        } else if (fault == u"folder"_s) {
            QVERIFY(QDir(dir).mkdir(u"folder"_s));
            said = messageOf([&] { save(dir + u"/folder"_s, "x"); });
        } else if (fault == u"another user"_s) {
            QVERIFY(test::writeFile(dir + u"/roota.txt"_s, "tylko root", 0644));
            said = anotherUser([&] { return messageOf([&] { save(dir + u"/roota.txt"_s, "x"); }); });
            QCOMPARE(test::fileBytes(dir + u"/roota.txt"_s), "tylko root"_ba);
        } else if (fault == u"read-only folder"_s) {
            QVERIFY(QDir(dir).mkdir(u"zamkniety"_s));
            QCOMPARE(::chmod(bytesOf(dir + u"/zamkniety"_s).constData(), 0555), 0);
            said = anotherUser([&] { return messageOf([&] { save(dir + u"/zamkniety/nowy.txt"_s, "x"); }); });
            QCOMPARE(entries(dir + u"/zamkniety"_s), QList<QByteArray>{});
        } else if (fault == u"disk full"_s) {
            QVERIFY(test::writeFile(dir + u"/plik.txt"_s, "stary"));
            Faults full({{SaveStep::Write, 1, ENOSPC}});
            said = messageOf([&] { save(dir + u"/plik.txt"_s, "nowy"); });
            QCOMPARE(test::fileBytes(dir + u"/plik.txt"_s), "stary"_ba);
        } else if (fault == u"too long"_s) {
            said = messageOf([&] { save(dir + u'/' + longName, "x"); });
        } else if (fault == u"working folder gone"_s) {
            QVERIFY(QDir(dir).mkdir(u"usuniety"_s));
            QVERIFY(QDir::setCurrent(dir + u"/usuniety"_s));
            QVERIFY(QDir(dir).rmdir(u"usuniety"_s));
            said = messageOf([&] { save(u"plik.txt"_s, "x"); });
            QVERIFY(QDir::setCurrent(dir));
        } else if (fault == u"path through a file"_s) {
            QVERIFY(test::writeFile(dir + u"/plik.txt"_s, "plik"));
            said = messageOf([&] { save(dir + u"/plik.txt/nowy.txt"_s, "x"); });
        } else if (fault == u"read missing"_s) {
            said = messageOf([&] { readRegularFile(dir + u"/brak.txt"_s); });
        } else if (fault == u"read missing folder"_s) {
            said = messageOf([&] { readRegularFile(dir + u"/brak/plik.txt"_s); });
        } else if (fault == u"read folder"_s) {
            QVERIFY(QDir(dir).mkdir(u"folder"_s));
            said = messageOf([&] { readRegularFile(dir + u"/folder"_s); });
        } else if (fault == u"read another user"_s) {
            QVERIFY(test::writeFile(dir + u"/tajny.txt"_s, "tajne", 0600));
            said = anotherUser([&] { return messageOf([&] { readRegularFile(dir + u"/tajny.txt"_s); }); });
        } else {
            QFAIL("no such fault in the table");
        }
        QCOMPARE(said, QString(message).replace(u"%1"_s, dir).replace(u"%2"_s, longName));
        const QStringList english = englishIn(said, {dir, longName});
        QVERIFY2(english.isEmpty(), qPrintable(english.join(u' ')));
    }

    // Through the real window: "Zapisz" onto a full disk or a failing step
    // shows the message and leaves the caption and the old file as they were.
    void saveFromTheEditorFails_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("full disk") << u"full disk"_s;
        QTest::newRow("rename fails") << u"rename"_s;
    }
    void saveFromTheEditorFails()
    {
        QFETCH(QString, how);
        SmallDisk disk(m_dir.path(), 256 * 1024);
        std::optional<Faults> faults;
        QString name;
        QString message;
        if (how == u"full disk"_s) {
            if (!disk.mounted())
                QSKIP(qPrintable(disk.reason()));
            name = disk.filePath(u"ważny.txt"_s);
            QVERIFY(test::writeFile(name, "stary tekst, ważny"));
            QVERIFY(disk.leaveFree(0));
            message = diskFull.arg(name);
        } else {
            name = path(u"ważny.txt"_s);
            QVERIFY(test::writeFile(name, "stary tekst, ważny"));
            faults.emplace(InjectedFaults{{SaveStep::Rename, 1, EIO}});
            message = ioError.arg(name);
        }
        const QString folder = QFileInfo(name).path();
        const QList<QByteArray> names = entries(folder);

        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        test::typeText(opened.editor.txtOknoTekstu, u"ab"_s);
        dialogs.answers << name;
        QVERIFY(test::clickMenu(opened.editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));

        QCOMPARE(dialogs.questions.size(), 1);
        QCOMPARE(dialogs.messages, QStringList{message});
        QCOMPARE(opened.editor.caption(), u"Pelmix  BezNazwy00"_s);
        QCOMPARE(test::fileBytes(name), "stary tekst, ważny"_ba);
        QCOMPARE(entries(folder), names);

        // Once the cause is gone, the same save goes through.
        faults.reset();
        if (how == u"full disk"_s)
            QVERIFY(QFile::remove(disk.filePath(u"wypelnienie"_s)));
        dialogs.answers << name;
        QVERIFY(test::clickMenu(opened.editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(test::fileBytes(name), "ab\r\n"_ba);
        QCOMPARE(opened.editor.caption(), u"Pelmix "_s + name);
    }

    // A save asks the memory budget before it starts: with less room than
    // it takes beside the margin, the file stays as it was and the text too.
    void aSaveTheMemoryHasNoRoomForIsRefused()
    {
        const QString name = path(u"ważny.txt"_s);
        QVERIFY(test::writeFile(name, "stary tekst"));
        const QList<QByteArray> names = entries(m_dir.path());
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        test::typeText(opened.editor.txtOknoTekstu, u"nowy"_s);
        testing::setAvailableMemory(MemoryMargin);
        dialogs.answers << name;
        QVERIFY(test::clickMenu(opened.editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
        QCOMPARE(dialogs.messages, QStringList{u"Błąd wykonania nr 7: brak pamięci.\nZa mało pamięci, by zapisać plik "
                                               "%1. Plik pozostał bez zmian."_s.arg(name)});
        QCOMPARE(test::fileBytes(name), "stary tekst"_ba);
        QCOMPARE(entries(m_dir.path()), names);
        QCOMPARE(opened.editor.txtOknoTekstu->toPlainText(), u"nowy"_s);
        QCOMPARE(opened.editor.caption(), u"Pelmix  BezNazwy00"_s);
    }

    // Someone else changed the file on the disk since it was opened: a Save
    // over it asks first. "Nie" saves nothing and keeps the text; "Tak"
    // saves exactly the box's text, and the next Save asks no more. A file
    // as it was opened, or another name, is saved without a question.
    void aFileChangedOnTheDiskIsNotOverwrittenUnasked_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("question");
        QTest::newRow("untouched") << u"untouched"_s << QString();
        QTest::newRow("truncated") << u"truncated"_s
                                   << u"Plik %1 został skrócony na dysku, odkąd go otwarto; czy zapisać mimo to?"_s;
        QTest::newRow("replaced")
            << u"replaced"_s
            << u"Plik %1 został zastąpiony na dysku innym plikiem, odkąd go otwarto; czy zapisać mimo to?"_s;
        QTest::newRow("deleted") << u"deleted"_s
                                 << u"Plik %1 został usunięty z dysku, odkąd go otwarto; czy zapisać go mimo to?"_s;
        QTest::newRow("appended to") << u"appended to"_s
                                     << u"Plik %1 zmienił się na dysku, odkąd go otwarto; czy zapisać mimo to?"_s;
        QTest::newRow("touched") << u"touched"_s
                                 << u"Plik %1 zmienił się na dysku, odkąd go otwarto; czy zapisać mimo to?"_s;
        QTest::newRow("saved under another name") << u"another name"_s << QString();
    }
    void aFileChangedOnTheDiskIsNotOverwrittenUnasked()
    {
        QFETCH(QString, change);
        QFETCH(QString, question);
        const QString name = path(u"dziennik.txt"_s);
        QVERIFY(test::writeFile(name, "pierwszy wiersz\r\n"));
        test::ScriptedDialogs dialogs;
        Opened opened;
        QVERIFY(opened.openEditor());
        QCOMPARE(loadDocument(name, opened.editor, opened.editor.window()), Loading::Done);
        test::typeText(opened.editor.txtOknoTekstu, u">"_s);

        QByteArray onDisk = "pierwszy wiersz\r\n";
        if (change == u"truncated"_s) {
            QVERIFY(QFile::resize(name, 5));
        } else if (change == u"replaced"_s) {
            QVERIFY(test::writeFile(path(u"nowy"_s), "pierwszy wiersz\r\n"));
            QCOMPARE(::rename(bytesOf(path(u"nowy"_s)).constData(), bytesOf(name).constData()), 0);
        } else if (change == u"deleted"_s) {
            QVERIFY(QFile::remove(name));
        } else if (change == u"appended to"_s) {
            QFile log(name);
            QVERIFY(log.open(QIODevice::Append) && log.write("drugi\r\n") == 7);
        } else if (change == u"touched"_s) {
            const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
            QCOMPARE(::utimensat(AT_FDCWD, bytesOf(name).constData(), times, 0), 0);
        }
        if (QFileInfo::exists(name))
            onDisk = test::fileBytes(name);
        const QString savedAs = change == u"another name"_s ? path(u"inny.txt"_s) : name;
        const QString expected = question.isEmpty() ? QString() : question.arg(QDir::toNativeSeparators(savedAs));

        if (!question.isEmpty()) {
            dialogs.answers << savedAs;
            dialogs.replies << false;
            QVERIFY(test::clickMenu(opened.editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
            QCOMPARE(dialogs.asked, QStringList{expected});
            QCOMPARE(QFileInfo::exists(name), change != u"deleted"_s);
            if (change != u"deleted"_s)
                QCOMPARE(test::fileBytes(name), onDisk);
            QCOMPARE(opened.editor.caption(), u"Pelmix  BezNazwy00"_s);
            QCOMPARE(opened.editor.txtOknoTekstu->toPlainText(), u">pierwszy wiersz\n"_s);
            dialogs.asked.clear();
            dialogs.replies << true;
        }
        dialogs.answers << savedAs;
        QVERIFY(test::clickMenu(opened.editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
        QCOMPARE(dialogs.asked, question.isEmpty() ? QStringList() : QStringList{expected});
        QCOMPARE(test::fileBytes(savedAs), ">pierwszy wiersz\r\n\r\n"_ba);
        QCOMPARE(opened.editor.caption(), u"Pelmix "_s + savedAs);
        QCOMPARE(dialogs.messages, QStringList());

        // What is on the disk is the box's own text now.
        dialogs.asked.clear();
        dialogs.answers << savedAs;
        QVERIFY(test::clickMenu(opened.editor.window(), {u"&Plik"_s, u"&Zapisz"_s}));
        QCOMPARE(dialogs.asked, QStringList());
        QCOMPARE(dialogs.unexpectedQuestions, 0);
    }
};

QTEST_MAIN(SavingTest)
#include "test_saving.moc"
