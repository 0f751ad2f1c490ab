// SPDX-License-Identifier: GPL-3.0-or-later
// The directory list: the path from the root down to the directory shown,
// each ancestor an open folder one step further in, then the directory's
// subdirectories as closed folders.
#pragma once

#include "drives.h"

#include <QAbstractListModel>
#include <QListView>

namespace ulmeno::browsing {

// The rows of a directory list; a plain model so that ten thousand
// subdirectories cost no more than their names.
class DirectoryModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { IndentRole = Qt::UserRole };

    DirectoryModel(QIcon open, QIcon closed, QObject *parent);

    void show(const QString &path, QStringList subdirectories);
    QString path() const { return m_chain.isEmpty() ? QString() : m_chain.last(); }
    // The row of the directory shown.
    int shownRow() const { return int(m_chain.size()) - 1; }
    QString pathAt(int row) const;
    // The row showing the path; -1 when none does.
    int rowOf(const QString &path) const;
    QStringList subdirectories() const { return m_subdirectories; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QStringList m_chain;         // root .. directory shown
    QStringList m_subdirectories;
    QIcon m_open;
    QIcon m_closed;
};

class DirectoryList final : public QListView
{
    Q_OBJECT

public:
    // Starts on the process's current directory.
    explicit DirectoryList(QWidget *parent = nullptr);

    // The directory shown, with native separators; only a root ends with one.
    QString path() const;
    // Shows the directory. Throws RuntimeError when it cannot be read.
    void setPath(const QString &path);
    // Shows the drive's current directory (the one last shown on it).
    // Throws RuntimeError(DeviceUnavailable) when the drive is not ready.
    void setPath(const Drive &drive);
    // Reads the directory shown afresh: its subdirectories as they are now,
    // the highlighted row and the scroll kept where they still are, and no
    // Change. One that can no longer be read (removed, its drive unmounted)
    // gives way to its nearest parent that can, as a start directory does;
    // that is a Change, and true is returned.
    bool refresh();

signals:
    // The directory shown changed, opened by the user or set.
    void Change();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openRow(int row);
    void display(const QString &path, QStringList subdirectories);

    DirectoryModel *m_model;
};

} // namespace ulmeno::browsing
