// SPDX-License-Identifier: GPL-3.0-or-later
#include "errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace ulmeno {

// The switch names every enumerator, so the fallback below is reached only for a value cast from
// an integer outside the enum.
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
    return u"nieznany błąd"_s;
}

// Some errors share a sentence: EACCES with EPERM, ETXTBSY with EBUSY, EMFILE with ENFILE, and
// ENXIO with ENODEV.
QString systemReason(int systemError)
{
    switch (systemError) {
    case ENOENT: return u"nie ma takiego pliku ani folderu"_s;
    case ENOTDIR: return u"część ścieżki nie jest folderem"_s;
    case EACCES:
    case EPERM: return u"brak uprawnień"_s;
    case EISDIR: return u"to jest folder"_s;
    case ENOSPC: return u"brak miejsca na dysku"_s;
#ifdef EDQUOT
    // Present only where the platform defines EDQUOT. Otherwise such an error falls to the
    // numbered sentence.
    case EDQUOT: return u"przekroczono przydział miejsca na dysku"_s;
#endif
    case ENAMETOOLONG: return u"nazwa jest za długa"_s;
    case EROFS: return u"system plików jest tylko do odczytu"_s;
    case EFBIG: return u"plik jest za duży"_s;
    case ENOMEM: return u"brak pamięci"_s;
    case ELOOP: return u"zbyt wiele dowiązań symbolicznych"_s;
    case EIO: return u"błąd wejścia/wyjścia urządzenia"_s;
    // What a damaged file system gives: a block whose checksum fails, a
    // structure that is not what it should be.
    case EBADMSG: return u"dane na dysku są uszkodzone"_s;
#ifdef EUCLEAN
    case EUCLEAN: return u"system plików jest uszkodzony"_s;
#endif
    case ETXTBSY:
    case EBUSY: return u"plik jest zajęty"_s;
    case EEXIST: return u"plik już istnieje"_s;
    case EINTR: return u"przerwano"_s;
    case EMFILE:
    case ENFILE: return u"otwarto zbyt wiele plików"_s;
    case ENXIO:
    case ENODEV: return u"urządzenie jest niedostępne"_s;
    case EAGAIN: return u"zasób jest chwilowo niedostępny"_s;
    case EINVAL: return u"nieprawidłowa operacja"_s;
#if defined(ENOTSUP) && (!defined(EOPNOTSUPP) || ENOTSUP == EOPNOTSUPP)
    // Compiled only when EOPNOTSUPP is absent or equal to ENOTSUP. Where both exist and differ,
    // ENOTSUP falls to the numbered sentence.
    case ENOTSUP: return u"system plików nie obsługuje tej operacji"_s;
#endif
#ifdef ESTALE
    case ESTALE: return u"plik zniknął z serwera"_s;
#endif
    // 0 carries no system error, so it reads as an unknown error rather than "nr 0".
    case 0: return u"nieznany błąd"_s;
    }
    // The system's own text is English: only the symbolic name goes with the number.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char *name = strerrorname_np(systemError))
        return u"błąd systemu nr %1 (%2)"_s.arg(systemError).arg(QString::fromLatin1(name));
#endif
    // Reached without glibc 2.32 or newer, or when no symbolic name is known. For example, error
    // 1234 gives "błąd systemu nr 1234".
    return u"błąd systemu nr %1"_s.arg(systemError);
}

// Several reasons map to the same number: EROFS, ETXTBSY and EBUSY count as PermissionDenied (70),
// and EFBIG counts as DiskFull (61), although systemReason() words them differently.
ErrorCode errorCodeFor(int systemError)
{
    switch (systemError) {
    case ENOENT: return ErrorCode::FileNotFound;
    case ENOTDIR: return ErrorCode::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY: return ErrorCode::PermissionDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return ErrorCode::DiskFull;
    case ENAMETOOLONG: return ErrorCode::BadFileName;
    case ENOMEM: return ErrorCode::OutOfMemory;
    case EIO:
    case EBADMSG:
#ifdef EUCLEAN
    case EUCLEAN:
#endif
        return ErrorCode::DeviceIoError;
    }
    // Every other number, EINTR and 0 among them, becomes PathFileAccessError (75).
    return ErrorCode::PathFileAccessError;
}

QString reasonAfter(ErrorCode code, const QString &reason)
{
    // Example: PermissionDenied with "brak uprawnień" gives an empty string, since that repeats
    // the headline. PermissionDenied with "system plików jest tylko do odczytu" (from EROFS) gives
    // " (system plików jest tylko do odczytu)".
    return reason.isEmpty() || reason == errorDescription(code) ? QString() : u" ("_s + reason + u')';
}

QString notRegularFileReason(unsigned fileMode)
{
    // Only the file-type bits are compared. A block device and a character device share one
    // sentence, and any other type gets the general one.
    switch (fileMode & S_IFMT) {
    case S_IFDIR: return u"to jest folder, nie plik"_s;
#ifdef S_IFIFO
    case S_IFIFO: return u"to jest potok, nie zwykły plik"_s;
#endif
#ifdef S_IFBLK
    case S_IFBLK:
#endif
    case S_IFCHR: return u"to jest urządzenie, nie zwykły plik"_s;
#ifdef S_IFSOCK
    case S_IFSOCK: return u"to jest gniazdo, nie zwykły plik"_s;
#endif
    }
    return u"to nie jest zwykły plik"_s;
}

// m_what is built from message() here, once. This works because m_code and m_detail are declared,
// and so initialised, before it.
RuntimeError::RuntimeError(ErrorCode code, QString detail)
    : m_code(code)
    , m_detail(std::move(detail))
    , m_what(message().toUtf8())
{
}

QString RuntimeError::message() const
{
    // Example: FileNotFound with no detail gives "Błąd wykonania nr 53: nie znaleziono pliku.". A
    // detail follows on a line of its own.
    QString text = u"Błąd wykonania nr %1: %2."_s.arg(int(m_code)).arg(errorDescription(m_code));
    if (!m_detail.isEmpty())
        text += u"\n"_s + m_detail;
    return text;
}

const char *RuntimeError::what() const noexcept
{
    // The pointer lives as long as this object, since m_what is never changed after construction.
    return m_what.constData();
}

} // namespace ulmeno
