// Whole-file reads and atomic writes. A failure is raised as a RuntimeError
// naming the file and the system's reason, so a handler that does not trap it
// ends in one Polish message box.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace ulmeno {

// Every byte of the file, exactly as stored.
QByteArray readFileBytes(const QString &fileName);

// Creates or replaces the file with these bytes. The file is replaced only
// once every byte is on disk: a write that fails leaves any earlier file as
// it was.
void writeFileBytes(const QString &fileName, const QByteArray &bytes);

// Where a file's bytes go when they are made piece by piece, so that a large
// file never has to be whole in memory.
class ByteSink
{
public:
    virtual void write(QByteArrayView bytes) = 0;
    // Forgets every byte written so far.
    virtual void restart() = 0;

protected:
    ~ByteSink() = default;
};

// A sink that keeps the bytes in memory.
class ByteArraySink final : public ByteSink
{
public:
    void write(QByteArrayView piece) override { bytes.append(piece); }
    void restart() override { bytes.clear(); }
    QByteArray bytes;
};

// As above, with the bytes that produce writes into the sink. An exception
// from produce leaves any earlier file as it was, and passes on.
void writeFileBytes(const QString &fileName, const std::function<void(ByteSink &)> &produce);

} // namespace ulmeno
