/*
 * Builds a throwaway tree of three drives for the browsing tests, and drives item views and combo
 * boxes with simulated mouse and key events. BrowsingTree's constructor lays out folders, files
 * and a pipe, makes dysk1/start the current folder and installs its drives as the browsing drive
 * source. Its destructor undoes both, so one tree should live for the whole of a test. The free
 * helpers find rows by their text in column 0.
 */
#include "fixture.h"

#include "paths.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace ulmeno::test {

namespace {

// Creates an empty file or truncates an existing one; it is true only if the file opens for
// writing.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Scans the top-level rows of column 0 in order, so the first exact match wins; an invalid index
// means no row matched.
QModelIndex rowWithText(const QAbstractItemView *view, const QString &text)
{
    const QAbstractItemModel *model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == text)
            return model->index(row, 0);
    }
    return {};
}

// When no row matches, it warns and returns a null point.
QPoint centreOf(QAbstractItemView *view, const QString &text)
{
    const QModelIndex index = rowWithText(view, text);
    if (!index.isValid()) {
        qWarning("no row \"%s\"", qPrintable(text));
        return {};
    }
    // Scrolling first keeps the row's rectangle inside the viewport, so a click at its centre
    // reaches it even in a long list.
    view->scrollTo(index);
    return view->visualRect(index).center();
}

} // namespace

BrowsingTree::BrowsingTree()
    : m_previousDirectory(QDir::currentPath())
{
    const QDir root(m_root.path());
    // The && chain stops at the first failing step and leaves m_valid false, so tests check
    // isValid() first. The hidden entries and the pipe kolejka sit beside the plain files so the
    // lists can be seen to leave them out.
    m_valid = m_root.isValid() && root.mkpath(u"dysk1/start/alfa/beta"_s)
              && root.mkpath(u"dysk1/start/Zażółć gęślą"_s) && root.mkpath(u"dysk1/start/.ukryty"_s)
              && root.mkpath(u"dysk2"_s) && root.mkpath(u"dysk3/bb"_s)
              && touch(path(u"dysk1/start/Zażółć gęślą/plik w środku.txt"_s))
              && touch(path(u"dysk1/start/Ćma.txt"_s)) && touch(path(u"dysk1/start/plik 2.txt"_s))
              && touch(path(u"dysk1/start/plik 10.txt"_s)) && touch(path(u"dysk1/start/.ukryty.txt"_s))
              && ::mkfifo(QFile::encodeName(path(u"dysk1/start/kolejka"_s)).constData(), 0600) == 0
              && touch(path(u"dysk3/b.txt"_s)) && QDir::setCurrent(path(u"dysk1/start"_s));
    // Only dysk1 carries a label; dysk2 is marked not ready, so picking it is refused.
    drives.setDrives({{path(u"dysk1"_s), u"PIERWSZY"_s}, {path(u"dysk2"_s), {}}, {path(u"dysk3"_s), {}}});
    drives.setReadiness(path(u"dysk2"_s), browsing::StaticDrives::Readiness::NotReady);
    browsing::setDriveSource(&drives);
}

BrowsingTree::~BrowsingTree()
{
    // Clears the source before the drives member is destroyed, so no dangling pointer is left
    // registered.
    browsing::setDriveSource(nullptr);
    QDir::setCurrent(m_previousDirectory);
}

QString BrowsingTree::path(const QString &relative) const
{
    return browsing::normalPath(m_root.filePath(relative));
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
    // Keeps the last count rows: with five rows and count 2, mid(3) gives rows 3 and 4.
    return rowsOf(view).mid(view->model()->rowCount() - count);
}

void openRow(QAbstractItemView *view, const QString &text, Opening how)
{
    const QPoint at = centreOf(view, text);
    if (how == Opening::DoubleClick) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    } else {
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
    // The key goes to the combo box only once it holds the focus.
    list->setFocus();
    QTest::keyClick(list, Qt::Key(key));
}

} // namespace ulmeno::test
