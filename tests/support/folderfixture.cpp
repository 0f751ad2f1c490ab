// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderfixture.h"

#include "filetree.h"
#include "paths.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace ulmeno::test {

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Matches the exact display text in column 0 and returns the first such row; an invalid index when
// none matches.
QModelIndex rowWithText(const QAbstractItemView *view, const QString &text)
{
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == text)
            return model->index(row, 0);
    }
    return {};
}

QPoint centreOf(QAbstractItemView *view, const QString &text)
{
    const QModelIndex index = rowWithText(view, text);
    if (!index.isValid()) {
        qWarning("no row \"%s\"", qPrintable(text));
        // On a miss it returns (0, 0) after the warning, so the caller's click lands in the
        // viewport's corner instead of stopping the test here.
        return {};
    }
    view->scrollTo(index);
    return view->visualRect(index).center();
}

// Removes name in the folder parent and everything beneath it, walking by
// folder descriptors so that no path grows too long.
bool removeBeneath(int parent, const char *name)
{
    // O_DIRECTORY with O_NOFOLLOW makes files and symbolic links fail to open, so they are
    // unlinked as entries and a link to a folder is never entered.
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return ::unlinkat(parent, name, 0) == 0;
    DIR *entries = ::fdopendir(folder);
    if (!entries) {
        ::close(folder);
        return false;
    }
    bool removed = true;
    while (const dirent *entry = ::readdir(entries)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            removed = removeBeneath(::dirfd(entries), entry->d_name) && removed;
    }
    ::closedir(entries);
    // The folder is removed only after its entries are gone and its stream is closed.
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && removed;
}

} // namespace

BrowsingTree::BrowsingTree()
    : m_previousDirectory(QDir::currentPath())
{
    // QTemporaryDir cannot remove a name Qt cannot decode.
    m_root.setAutoRemove(false);
    const QDir root(m_root.path());
    // The && chain stops at the first failed step and leaves m_valid false. The last step moves
    // the process into dysk1/start; the previous directory is restored by the destructor. mkfifo
    // makes kolejka a pipe rather than a file.
    m_valid = m_root.isValid() && root.mkpath(u"dysk1/start/alfa/beta"_s)
              && root.mkpath(u"dysk1/start/Zażółć gęślą"_s) && root.mkpath(u"dysk1/start/.ukryty"_s)
              && root.mkpath(u"dysk2"_s) && root.mkpath(u"dysk3/bb"_s)
              && touch(path(u"dysk1/start/Zażółć gęślą/plik w środku.txt"_s))
              && touch(path(u"dysk1/start/Ćma.txt"_s)) && touch(path(u"dysk1/start/plik 2.txt"_s))
              && touch(path(u"dysk1/start/plik 10.txt"_s)) && touch(path(u"dysk1/start/.ukryty.txt"_s))
              && ::mkfifo(QFile::encodeName(path(u"dysk1/start/kolejka"_s)).constData(), 0600) == 0
              && touch(path(u"dysk3/b.txt"_s)) && QDir::setCurrent(path(u"dysk1/start"_s));
    // Only dysk1 is given a label. Installing the drive source affects every list made until the
    // destructor clears it.
    drives.setDrives({{path(u"dysk1"_s), u"PIERWSZY"_s}, {path(u"dysk2"_s), {}}, {path(u"dysk3"_s), {}}});
    drives.setReadiness(path(u"dysk2"_s), browsing::StaticDrives::Readiness::NotReady);
    browsing::setDriveSource(&drives);
}

BrowsingTree::~BrowsingTree()
{
    // The drive source is cleared and the old directory restored before the tree is removed, so
    // the process no longer stands inside it.
    browsing::setDriveSource(nullptr);
    QDir::setCurrent(m_previousDirectory);
    if (m_root.isValid() && !removeTree(m_root.path()))
        qWarning("cannot remove %s", qPrintable(m_root.path()));
}

QString BrowsingTree::path(const QString &relative) const
{
    return browsing::normalPath(m_root.path() + u'/' + relative);
}

QByteArray BrowsingTree::stored(const QString &relative) const
{
    return QFile::encodeName(path(relative));
}

bool makeFile(const QByteArray &path, const QByteArray &contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A single write call; anything short of the whole contents returns false.
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    return ::close(fd) == 0 && written;
}

bool makeFolder(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

TooLongPath::TooLongPath(const QString &base)
    : m_base(base)
    , m_path(base)
{
    // Each level is made and opened relative to the descriptor of the one above, so no call ever
    // takes the long path. Example where PATH_MAX is 4096: with a 20-byte base each step adds 201
    // bytes. After 21 levels the path has 4241 bytes, still at most 4296, so a 22nd level is made;
    // at 4442 bytes the loop stops.
    int folder = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    m_valid = folder >= 0;
    // Names of 200 letters until the path is a name longer than the limit.
    while (m_valid && QFile::encodeName(m_path).size() <= PATH_MAX + 200) {
        // Gives "poziom00", "poziom01" and so on, padded with x to 200 characters.
        const QString name = u"poziom%1"_s.arg(m_names.size(), 2, 10, QChar(u'0')).leftJustified(200, u'x');
        const QByteArray stored = QFile::encodeName(name);
        m_valid = ::mkdirat(folder, stored.constData(), 0755) == 0;
        const int inner = ::openat(folder, stored.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = inner;
        m_valid = m_valid && folder >= 0;
        // The name is kept even when its step failed, so the destructor still removes from the
        // first level down.
        m_names << name;
        m_path += u'/' + name;
    }
    if (folder >= 0)
        ::close(folder);
}

TooLongPath::~TooLongPath()
{
    if (m_names.isEmpty())
        return;
    const int base = ::open(QFile::encodeName(m_base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base < 0)
        return;
    // Removal starts from base by the first name and goes down by descriptors, whatever the depth.
    if (!removeBeneath(base, QFile::encodeName(m_names.first()).constData()))
        qWarning("cannot remove the folders below %s", qPrintable(m_base));
    ::close(base);
}

QString TooLongPath::deepestNamed() const
{
    QString path = m_path;
    // Drops trailing names until the encoded path is shorter than PATH_MAX.
    while (QFile::encodeName(path).size() >= PATH_MAX)
        path.truncate(path.lastIndexOf(u'/'));
    return path;
}

bool TooLongPath::enter() const
{
    if (::chdir(QFile::encodeName(m_base).constData()) != 0)
        return false;
    // Each chdir takes one name relative to the last, since the whole path would be refused. On
    // failure the process stays wherever it got to.
    for (const QString &name : m_names) {
        if (::chdir(QFile::encodeName(name).constData()) != 0)
            return false;
    }
    return true;
}

QString BrowsingTree::shown(const QString &relative) const
{
    return browsing::nativePath(path(relative));
}

QStringList rowsOf(const QAbstractItemView *view)
{
    QStringList rows;
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString();
    return rows;
}

QStringList lastRows(const QAbstractItemView *view, int count)
{
    // With 7 rows and a count of 2, mid(5) returns rows 5 and 6.
    return rowsOf(view).mid(view->model()->rowCount() - count);
}

void openRow(QAbstractItemView *view, const QString &text, Opening how)
{
    const QPoint at = centreOf(view, text);
    if (how == Opening::DoubleClick) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    } else {
        // The click makes the row current before Return opens it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::keyClick(view, Qt::Key_Return);
    }
}

void clickRow(QAbstractItemView *view, const QString &text)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(view, text));
}

void pressOn(QComboBox *list, int key)
{
    list->setFocus();
    QTest::keyClick(list, Qt::Key(key));
}

bool repick(QComboBox *list)
{
    list->setFocus();
    QTest::keyClick(list, Qt::Key_F4);
    QAbstractItemView *popup = list->view();
    if (!QTest::qWaitForWindowExposed(popup->window()))
        return false;
    // Fails when the popup highlights a different row from the list's current one, since Return
    // would then pick another drive.
    if (popup->currentIndex().row() != list->currentIndex())
        return false;
    QTest::keyClick(popup, Qt::Key_Return);
    // Success means Return closed the popup.
    return !popup->window()->isVisible();
}

} // namespace ulmeno::test
