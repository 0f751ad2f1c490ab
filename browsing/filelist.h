// SPDX-License-Identifier: GPL-3.0-or-later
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
    int rowOf(const QString &name) const { return int(m_names.indexOf(name)); }
    QStringList names() const { return m_names; }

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
    // Lists the directory's files afresh, the selected and highlighted file
    // and the scroll kept where they still are, with no Click. Nothing
    // changes when the directory cannot be read.
    void refresh();

signals:
    // The user selected a file, with the mouse or the keys.
    void Click();

private:
    void display(const QString &path, QStringList names);

    FileModel *m_model;
    QString m_path;
    // The selection is put back by the list itself, not chosen: no Click.
    bool m_quiet = false;
};

} // namespace ulmeno::browsing
