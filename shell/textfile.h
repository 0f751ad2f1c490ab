// Whole-file reads and atomic writes. A failure is raised as a RuntimeError
// naming the file and the system's reason, so a handler that does not trap it
// ends in one Polish message box.
#pragma once

#include <QByteArray>
#include <QString>

namespace ulmeno {

// Every byte of the file, exactly as stored.
QByteArray readFileBytes(const QString &fileName);

// Creates or replaces the file with these bytes. The file is replaced only
// once every byte is on disk: a write that fails leaves any earlier file as
// it was.
void writeFileBytes(const QString &fileName, const QByteArray &bytes);

} // namespace ulmeno
