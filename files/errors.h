// SPDX-License-Identifier: GPL-3.0-or-later
// Run-time errors: what a handler raises when an operation fails and the
// handler does not trap it. The runtime shows them as one Polish message box
// (guard.h); here they are only made, so that the file layer can raise them.
#pragma once

#include <QString>

#include <exception>

namespace ulmeno {

// The classic run-time error numbers, kept so a message reads the same as it
// always did.
enum class ErrorCode {
    InvalidProcedureCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    BadFileName = 52,
    FileNotFound = 53,
    DeviceIoError = 57,
    DiskFull = 61,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

class RuntimeError : public std::exception
{
public:
    // detail names what failed (a file, a value) and the system's reason.
    explicit RuntimeError(ErrorCode code, QString detail = {});

    ErrorCode code() const { return m_code; }
    QString detail() const { return m_detail; }
    // The sentence shown to the user, e.g. "Błąd wykonania nr 6: przepełnienie."
    QString message() const;
    const char *what() const noexcept override;

private:
    ErrorCode m_code;
    QString m_detail;
    QByteArray m_what;
};

QString errorDescription(ErrorCode code);

// Why the system refused a file operation, in Polish, from its error number
// (errno). The reasons a user meets have a sentence of their own; any other
// keeps its number and symbolic name (EXDEV), never the system's English text.
QString systemReason(int systemError);
// The run-time error a failed file operation is reported as.
ErrorCode errorCodeFor(int systemError);
// The reason closing a sentence about a file, " (brak miejsca na dysku)";
// nothing where it would only repeat the headline of the error it goes with
// ("Błąd wykonania nr 70: brak uprawnień.").
QString reasonAfter(ErrorCode code, const QString &reason);
// The reason for a name that exists but is no regular file (a folder, a
// pipe, a device, a socket), which no errno describes.
QString notRegularFileReason(unsigned fileMode);

} // namespace ulmeno
