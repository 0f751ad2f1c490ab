/*
 * Turns error codes into Polish run-time error messages and carries them in the RuntimeError
 * exception. An error that no handler trapped ends in a message box through msgBox(), so
 * replacement dialogs see it as well.
 */
#include "errors.h"

#include "dialogs.h"

using namespace Qt::StringLiterals;

namespace ulmeno {

QString errorDescription(ErrorCode code)
{
    switch (code) {
    case ErrorCode::InvalidProcedureCall: return u"nieprawidłowe wywołanie procedury"_s;
    case ErrorCode::Overflow: return u"przepełnienie"_s;
    case ErrorCode::OutOfMemory: return u"brak pamięci"_s;
    case ErrorCode::TypeMismatch: return u"niezgodność typów"_s;
    case ErrorCode::BadFileName: return u"nieprawidłowa nazwa lub numer pliku"_s;
    case ErrorCode::FileNotFound: return u"nie znaleziono pliku"_s;
    case ErrorCode::DeviceIoError: return u"błąd wejścia/wyjścia urządzenia"_s;
    case ErrorCode::DiskFull: return u"dysk jest pełny"_s;
    case ErrorCode::DeviceUnavailable: return u"urządzenie jest niedostępne"_s;
    case ErrorCode::PermissionDenied: return u"brak uprawnień"_s;
    case ErrorCode::PathFileAccessError: return u"błąd dostępu do ścieżki lub pliku"_s;
    case ErrorCode::PathNotFound: return u"nie znaleziono ścieżki"_s;
    }
    // Reached only for a value outside the listed codes.
    return u"nieznany błąd"_s;
}

// message() reads m_code and m_detail, so both must be declared before m_what to be set when it is
// built. The UTF-8 copy is kept so that what() can hand out a pointer that stays valid while the
// error lives.
RuntimeError::RuntimeError(ErrorCode code, QString detail)
    : m_code(code)
    , m_detail(std::move(detail))
    , m_what(message().toUtf8())
{
}

QString RuntimeError::message() const
{
    // With an empty detail the message is one line, "Błąd wykonania nr N: description."; a detail
    // follows on a second line.
    QString text = u"Błąd wykonania nr %1: %2."_s.arg(int(m_code)).arg(errorDescription(m_code));
    if (!m_detail.isEmpty())
        text += u"\n"_s + m_detail;
    return text;
}

const char *RuntimeError::what() const noexcept
{
    return m_what.constData();
}

void reportUntrappedError(const QString &message)
{
    msgBox(message);
}

} // namespace ulmeno
