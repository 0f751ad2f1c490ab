// Temporary folders whose names need not be UTF-8: QTemporaryDir cannot
// remove a name Qt cannot decode, so the tree is removed by its bytes.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace test {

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

} // namespace test
