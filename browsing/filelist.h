// The file list: the visible files of one directory, in file-manager order.
#pragma once

#include <QAbstractListModel>
#include <QListView>

namespace ulmeno::browsing {

class FileModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void show(QStringList names);
    QString nameAt(int row) const { return row >= 0 && row < m_names.size() ? m_names.at(row) : QString(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QStringList m_names;
};

class FileList final : public QListView
{
    Q_OBJECT

public:
    // Starts on the process's current directory.
    explicit FileList(QWidget *parent = nullptr);

    // The directory listed, with native separators; only a root ends with one.
    QString path() const;
    // Lists the directory's files, none selected. Throws RuntimeError when it
    // cannot be read; the list then stays as it was.
    void setPath(const QString &path);
    // The selected file's name without its directory; empty when none is selected.
    QString fileName() const;

signals:
    // The user selected a file, with the mouse or the keys.
    void Click();

private:
    void display(const QString &path, QStringList names);

    FileModel *m_model;
    QString m_path;
};

} // namespace ulmeno::browsing
