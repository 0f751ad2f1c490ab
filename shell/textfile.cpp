#include "textfile.h"

#include "errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

QString detail(const QString &sentence, const QString &fileName, const QString &reason)
{
    return sentence.arg(QDir::toNativeSeparators(fileName), reason);
}

ErrorCode readFailure(const QFileInfo &file, QFileDevice::FileError error)
{
    if (!file.exists())
        return file.dir().exists() ? ErrorCode::FileNotFound : ErrorCode::PathNotFound;
    if (file.isDir())
        return ErrorCode::PathFileAccessError;
    if (!file.isReadable())
        return ErrorCode::PermissionDenied;
    return error == QFileDevice::ReadError ? ErrorCode::DeviceIoError : ErrorCode::PathFileAccessError;
}

ErrorCode writeFailure(const QFileInfo &file, QFileDevice::FileError error, int systemError)
{
    const QFileInfo folder(file.absolutePath());
    if (!folder.exists())
        return ErrorCode::PathNotFound;
    if (error == QFileDevice::ResourceError || systemError == ENOSPC)
        return ErrorCode::DiskFull;
    if (file.isDir())
        return ErrorCode::PathFileAccessError;
    // The system's answer first: the permission bits alone do not tell what
    // the effective user may do.
    if (systemError == EACCES || systemError == EPERM || systemError == EROFS || !folder.isWritable()
        || (file.exists() && !file.isWritable()))
        return ErrorCode::PermissionDenied;
    return error == QFileDevice::WriteError ? ErrorCode::DeviceIoError : ErrorCode::PathFileAccessError;
}

} // namespace

QByteArray readFileBytes(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw RuntimeError(readFailure(QFileInfo(fileName), file.error()),
                           detail(u"Nie można otworzyć pliku %1 (%2)."_s, fileName, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw RuntimeError(ErrorCode::DeviceIoError,
                           detail(u"Nie można odczytać pliku %1 (%2)."_s, fileName, file.errorString()));
    }
    return bytes;
}

void writeFileBytes(const QString &fileName, const QByteArray &bytes)
{
    writeFileBytes(fileName, [&bytes](ByteSink &file) { file.write(bytes); });
}

void writeFileBytes(const QString &fileName, const std::function<void(ByteSink &)> &produce)
{
    class SaveFile final : public ByteSink
    {
    public:
        explicit SaveFile(const QString &fileName)
            : m_fileName(fileName)
            , m_file(fileName)
        {
            if (!m_file.open(QIODevice::WriteOnly))
                fail();
        }
        void write(QByteArrayView bytes) override
        {
            if (m_file.write(bytes.data(), bytes.size()) != bytes.size())
                fail();
        }
        void restart() override
        {
            if (!m_file.seek(0) || !m_file.resize(0))
                fail();
        }
        void commit()
        {
            if (!m_file.commit())
                fail();
        }

    private:
        [[noreturn]] void fail()
        {
            const int systemError = errno;
            const QString reason = m_file.errorString();
            const QFileDevice::FileError error = m_file.error();
            m_file.cancelWriting();
            throw RuntimeError(writeFailure(QFileInfo(m_fileName), error, systemError),
                               detail(u"Nie zapisano pliku %1 (%2)."_s, m_fileName, reason));
        }

        QString m_fileName;
        QSaveFile m_file;
    };

    // Left uncommitted, QSaveFile removes its temporary file: the old one stays.
    SaveFile file(fileName);
    produce(file);
    file.commit();
}

} // namespace ulmeno
