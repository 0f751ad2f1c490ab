// SPDX-License-Identifier: GPL-3.0-or-later
// A small machine for the list tests: three directories standing in for
// drives, the second not ready, and the process's current directory on the
// first. Every list made while it lives takes its drives from here. It is
// removed by its bytes, so tests may add names that are no UTF-8.
//
//   dysk1/start/             current directory
//       alfa/beta/
//       Zażółć gęślą/plik w środku.txt
//       .ukryty/             hidden
//       Ćma.txt  plik 2.txt  plik 10.txt  .ukryty.txt  kolejka (a pipe)
//   dysk2/                   not ready
//   dysk3/bb/  dysk3/b.txt
#pragma once

#include "drives.h"
#include "uitest.h"

#include <QTemporaryDir>

class QAbstractItemView;
class QComboBox;

namespace ulmeno::test {

class BrowsingTree
{
public:
    BrowsingTree();
    ~BrowsingTree();

    bool isValid() const { return m_valid; }
    // A path in the tree, "/" separated: path(u"dysk1/start").
    QString path(const QString &relative) const;
    // What a list shows for it: native separators.
    QString shown(const QString &relative) const;
    // Its stored bytes, to which a test appends names that are no UTF-8.
    QByteArray stored(const QString &relative) const;

    browsing::StaticDrives drives;
    ScriptedDialogs dialogs;

private:
    QTemporaryDir m_root; // removed by its bytes

    QString m_previousDirectory;
    bool m_valid = false;
};

// A file or folder made by its stored bytes.
bool makeFile(const QByteArray &path, const QByteArray &contents = {});
bool makeFolder(const QByteArray &path);

// A chain of folders below base whose whole path is longer than the system
// takes (PATH_MAX): each folder can be entered from its parent, but the
// deepest cannot be named by its path. Removed with everything beneath it,
// however deep, when it goes; make it after the tree it lies in.
class TooLongPath
{
public:
    explicit TooLongPath(const QString &base);
    ~TooLongPath();
    TooLongPath(const TooLongPath &) = delete;
    TooLongPath &operator=(const TooLongPath &) = delete;

    bool isValid() const { return m_valid; }
    // The deepest folder.
    QString path() const { return m_path; }
    // The deepest of its folders whose path the system still takes.
    QString deepestNamed() const;
    // Makes the deepest folder the process's current directory, step by step.
    bool enter() const;

private:
    QString m_base;
    QString m_path;
    QStringList m_names;
    bool m_valid = false;
};

// The texts of a list's rows, top to bottom.
QStringList rowsOf(const QAbstractItemView *view);
// The last rows of a directory list: the subdirectories when count is theirs.
QStringList lastRows(const QAbstractItemView *view, int count);

enum class Opening { DoubleClick, EnterKey };
// The user opens a directory list's row by its text.
void openRow(QAbstractItemView *view, const QString &text, Opening how);
// A single click on a row.
void clickRow(QAbstractItemView *view, const QString &text);
// The user moves a drive list to a row with the keys (Home, End, Up, Down).
void pressOn(QComboBox *list, int key);
// The user opens the drive list's popup (F4) and takes the drive already
// selected (Enter).
bool repick(QComboBox *list);

} // namespace ulmeno::test
