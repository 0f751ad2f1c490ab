// SPDX-License-Identifier: GPL-3.0-or-later
// Files and folders as the tests make and check them, by their stored bytes:
// a name need not be UTF-8, and reading never waits on a pipe put in a
// file's place. QTemporaryDir cannot remove a name Qt cannot decode, so a
// tree is removed by its bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace ulmeno::test {

// What a file holds; "<missing>" when it cannot be read.
QByteArray fileBytes(const QString &path);
QByteArray fileBytesAt(const QByteArray &storedPath);
// Creates or truncates the file with exactly these bytes and this mode; false
// when any step failed.
bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode = 0644);

// Removes path and everything beneath it, whatever the names' bytes.
bool removeTree(const QString &path);

class ByteNamedDir
{
public:
    ByteNamedDir() { m_dir.setAutoRemove(false); }
    ~ByteNamedDir() { removeTree(m_dir.path()); }
    ByteNamedDir(const ByteNamedDir &) = delete;
    ByteNamedDir &operator=(const ByteNamedDir &) = delete;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace ulmeno::test
