#include "filelist.h"

#include "errors.h"
#include "paths.h"

namespace ulmeno::browsing {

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
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    // Selection, not the current row: taking the focus makes a row current
    // without the user choosing a file.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!fileName().isEmpty())
            emit Click();
    });

    DirectoryReading reading;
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
    if (reading.error)
        throw RuntimeError(*reading.error, nativePath(wanted));
    display(wanted, std::move(reading.names));
}

QString FileList::fileName() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? QString() : m_model->nameAt(selected.first().row());
}

void FileList::display(const QString &path, QStringList names)
{
    m_path = path;
    m_model->show(std::move(names));
}

} // namespace ulmeno::browsing
