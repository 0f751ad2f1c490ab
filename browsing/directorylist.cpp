// SPDX-License-Identifier: GPL-3.0-or-later
#include "directorylist.h"

#include "dialogs.h"
#include "paths.h"

#include <QDir>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

namespace ulmeno::browsing {

namespace {

// Moves each row in by its depth, so the path reads as a staircase.
class IndentDelegate final : public QStyledItemDelegate
{
public:
    // step is the indent of one level, in pixels.
    IndentDelegate(int step, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_step(step)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem shifted = option;
        // The whole item, background included, is painted from the shifted left edge.
        shifted.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Adding the indent to the width asks for room for the shifted content, so deep rows are
        // not clipped.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(indent(index), 0);
    }

private:
    // E.g. with a 16-pixel small icon the step is 12, so a row at depth 3 starts 36 pixels in.
    int indent(const QModelIndex &index) const { return index.data(DirectoryModel::IndentRole).toInt() * m_step; }

    int m_step;
};

} // namespace

DirectoryModel::DirectoryModel(QIcon open, QIcon closed, QObject *parent)
    : QAbstractListModel(parent)
    , m_open(std::move(open))
    , m_closed(std::move(closed))
{
}

void DirectoryModel::show(const QString &path, QStringList subdirectories)
{
    // A reset drops the view's current index; the callers set it again afterwards.
    beginResetModel();
    m_chain = pathChain(path);
    m_subdirectories = std::move(subdirectories);
    endResetModel();
}

QString DirectoryModel::pathAt(int row) const
{
    if (row < 0)
        return {};
    if (row < m_chain.size())
        return m_chain.at(row);
    // Rows past the chain are subdirectories of the shown directory, their paths built from its
    // path and the name; rows beyond both, and -1 from an invalid index, give an empty string.
    if (row - m_chain.size() < m_subdirectories.size())
        return childPath(path(), m_subdirectories.at(row - m_chain.size()));
    return {};
}

int DirectoryModel::rowOf(const QString &path) const
{
    // Ancestors are searched first, then each subdirectory's full path is built and compared in a
    // linear scan.
    if (const qsizetype row = m_chain.indexOf(path); row >= 0)
        return int(row);
    for (qsizetype row = 0; row < m_subdirectories.size(); ++row) {
        if (childPath(this->path(), m_subdirectories.at(row)) == path)
            return int(m_chain.size() + row);
    }
    return -1;
}

int DirectoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_chain.size() + m_subdirectories.size());
}

QVariant DirectoryModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    const bool ancestor = row < m_chain.size();
    switch (role) {
    case Qt::DisplayRole:
        return ancestor ? shownName(m_chain.at(row)) : m_subdirectories.at(row - m_chain.size());
    case Qt::DecorationRole:
        return ancestor ? m_open : m_closed;
    case IndentRole:
        // Ancestors are indented by their own row, the root at 0; every subdirectory sits one
        // level below the shown directory, whose row is m_chain.size() - 1. E.g. the chain /,
        // /home, /home/a gives 0, 1 and 2, and its subdirectories 3.
        return ancestor ? row : int(m_chain.size());
    default:
        return {};
    }
}

DirectoryList::DirectoryList(QWidget *parent)
    : QListView(parent)
    , m_model(new DirectoryModel(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                 style()->standardIcon(QStyle::SP_DirClosedIcon), this))
{
    setModel(m_model);
    setAccessibleName(QStringLiteral("Lista folderów"));
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    // One indent step is three quarters of the small icon size.
    setItemDelegate(new IndentDelegate(style()->pixelMetric(QStyle::PM_SmallIconSize) * 3 / 4, this));
    // A double-click opens; a single click only highlights.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) { openRow(index.row()); });

    DirectoryReading reading;
    // When no start directory can be read, the list stays empty and path() is empty; the
    // constructor emits no Change.
    if (const QString start = readableStart(EntryKind::Directories, reading); !start.isEmpty())
        display(start, std::move(reading.names));
}

QString DirectoryList::path() const
{
    return nativePath(m_model->path());
}

void DirectoryList::setPath(const QString &path)
{
    const QString wanted = normalPath(path);
    DirectoryReading reading = readDirectory(wanted, EntryKind::Directories);
    // The error is thrown before the model is touched, so the list keeps showing the previous
    // directory.
    if (reading.error)
        throw RuntimeError(*reading.error, nativePath(wanted));
    display(wanted, std::move(reading.names));
    emit Change();
}

void DirectoryList::setPath(const Drive &drive)
{
    DriveSource &source = driveSource();
    if (drive.isNull() || !source.isReady(drive))
        throw RuntimeError(ErrorCode::DeviceUnavailable, drive.text());
    // The remembered directory may have gone meanwhile: its nearest surviving
    // ancestor on the same drive stands in for it.
    const QStringList chain = pathChain(source.currentDirectory(drive));
    // Walks from the deepest path upward and stops at the first one outside the drive's root, so a
    // directory on another drive never stands in.
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        if (!pathHolds(drive.root, *it))
            break;
        DirectoryReading reading = readDirectory(*it, EntryKind::Directories);
        if (!reading.error) {
            display(*it, std::move(reading.names));
            emit Change();
            return;
        }
    }
    throw RuntimeError(ErrorCode::DeviceUnavailable, drive.text());
}

bool DirectoryList::refresh()
{
    const QString shown = m_model->path();
    if (shown.isEmpty())
        return false;
    DirectoryReading reading = readDirectory(shown, EntryKind::Directories);
    if (!reading.error) {
        // Unchanged names mean no reset at all, so the view keeps its highlight and scroll as they
        // are.
        if (reading.names == m_model->subdirectories())
            return false;
        // The highlight is remembered by path, not row number, because rows shift when
        // subdirectories appear or vanish; if that path is gone, the shown directory's row is
        // highlighted.
        const QString highlighted = m_model->pathAt(currentIndex().row());
        const int scrolled = verticalScrollBar()->value();
        m_model->show(shown, std::move(reading.names));
        const int row = m_model->rowOf(highlighted);
        setCurrentIndex(m_model->index(row >= 0 ? row : m_model->shownRow()));
        // Laying the items out now updates the scroll bar's range first; against the stale range,
        // setValue could clamp the old position.
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(scrolled);
        return false;
    }
    const QStringList chain = pathChain(shown);
    // Starts at the parent, skipping the unreadable directory itself, and unlike setPath(Drive) it
    // may climb to any ancestor; when none can be read, false is returned with the list unchanged.
    for (auto it = chain.crbegin() + 1; it != chain.crend(); ++it) {
        reading = readDirectory(*it, EntryKind::Directories);
        if (!reading.error) {
            display(*it, std::move(reading.names));
            emit Change();
            return true;
        }
    }
    return false;
}

void DirectoryList::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter open the highlighted row as a double-click does; the event is accepted so
    // the base view does nothing more with it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openRow(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// The user opens a directory. One that cannot be read is named in a message
// and the list stays on the directory it showed.
void DirectoryList::openRow(int row)
{
    const QString target = m_model->pathAt(row);
    // An invalid current index gives row -1 and an empty path, so nothing happens.
    if (target.isEmpty())
        return;
    DirectoryReading reading = readDirectory(target, EntryKind::Directories);
    if (reading.error) {
        msgBox(unreadableMessage(target, reading));
        // Puts the highlight back on the shown directory rather than on the row that failed.
        setCurrentIndex(m_model->index(m_model->shownRow()));
        return;
    }
    display(target, std::move(reading.names));
    emit Change();
}

void DirectoryList::display(const QString &path, QStringList subdirectories)
{
    m_model->show(path, std::move(subdirectories));
    setCurrentIndex(m_model->index(m_model->shownRow()));
    scrollTo(currentIndex());
    // Remembering the path lets setPath(Drive) return to this directory on its drive later.
    driveSource().remember(path);
}

} // namespace ulmeno::browsing
