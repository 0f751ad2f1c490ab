// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist.h"

#include "errors.h"
#include "paths.h"

#include <QScrollBar>

namespace ulmeno::browsing {

// A full reset drops the view's current row and selection; refresh puts them back afterwards.
void FileModel::show(QStringList names)
{
    beginResetModel();
    m_names = std::move(names);
    endResetModel();
}

int FileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QVariant FileModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DisplayRole)
        return m_names.at(index.row());
    return {};
}

FileList::FileList(QWidget *parent)
    : QListView(parent)
    , m_model(new FileModel(this))
{
    setModel(m_model);
    setAccessibleName(QStringLiteral("Lista plików"));
    // Uniform sizes let the view skip measuring every row of a long directory.
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    // Selection, not the current row: taking the focus makes a row current
    // without the user choosing a file.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // An empty name means the selection was cleared, as a reset does, so no Click follows.
        if (!m_quiet && !fileName().isEmpty())
            emit Click();
    });

    DirectoryReading reading;
    // Tries the process directory and then the home directory, each from the directory up to its
    // root; when nothing can be read the list stays empty with no path.
    if (const QString start = readableStart(EntryKind::Files, reading); !start.isEmpty())
        display(start, std::move(reading.names));
}

QString FileList::path() const
{
    return nativePath(m_path);
}

void FileList::setPath(const QString &path)
{
    const QString wanted = normalPath(path);
    DirectoryReading reading = readDirectory(wanted, EntryKind::Files);
    // Thrown before display, so the shown path and names stay as they were.
    if (reading.error)
        throw RuntimeError(*reading.error, nativePath(wanted));
    display(wanted, std::move(reading.names));
}

QString FileList::fileName() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    // Single selection, so the first selected row is the only one.
    return selected.isEmpty() ? QString() : m_model->nameAt(selected.first().row());
}

void FileList::refresh()
{
    if (m_path.isEmpty())
        return;
    DirectoryReading reading = readDirectory(m_path, EntryKind::Files);
    // The same names in the same order change nothing on screen, so the selection is left
    // untouched.
    if (reading.error || reading.names == m_model->names())
        return;
    const QString selected = fileName();
    // Read before the reset, which drops the current row.
    const QString highlighted = m_model->nameAt(currentIndex().row());
    const int scrolled = verticalScrollBar()->value();
    m_quiet = true;
    m_model->show(std::move(reading.names));
    if (const int row = m_model->rowOf(highlighted); row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    if (const int row = m_model->rowOf(selected); row >= 0)
        selectionModel()->select(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    m_quiet = false;
    // The layout after a reset is delayed; doing it now gives the scroll bar its new range, so the
    // old value is not clamped to an empty one.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(scrolled);
}

void FileList::display(const QString &path, QStringList names)
{
    m_path = path;
    m_model->show(std::move(names));
}

} // namespace ulmeno::browsing
