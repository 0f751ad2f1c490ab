// SPDX-License-Identifier: GPL-3.0-or-later
#include "modulefailure.h"

#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// QLibrary wraps the loader's own reason as "Cannot load library <file>:
// (<reason>)", in whatever language its translation gives.
QString loaderReason(const QLibrary &library)
{
    // For "Cannot load library m.so: (x.so: bad)", the first ": (" is found, sliced(open + 3)
    // drops it and chopped(1) drops the ")", leaving "x.so: bad". Text without this shape is
    // returned whole.
    const QString text = library.errorString();
    const qsizetype open = text.indexOf(u": ("_s);
    if (open < 0 || !text.endsWith(u')'))
        return text;
    return text.sliced(open + 3).chopped(1);
}

QString fileNameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

QString moduleFailureReason(const QLibrary &library, const char *symbol)
{
    // Only the file name is shown, so the messages do not depend on where the module lies.
    const QString module = fileNameOf(library.fileName());
    // A loaded library means load() succeeded and the symbol was missing.
    if (library.isLoaded())
        return u"moduł %1 nie ma funkcji %2"_s.arg(module, QString::fromLatin1(symbol));
    // A path that names no file: the loader would only report its last guess.
    if (library.fileName().contains(u'/') && !QFileInfo::exists(library.fileName()))
        return u"nie znaleziono modułu %1"_s.arg(module);

    // The loader's reasons as glibc words them: "<file>: <what went wrong>".
    static const QRegularExpression cannotOpen(u"^(.+): cannot open shared object file: (.+)$"_s);
    // These reasons mean the file exists but is not a loadable library for this system.
    static const QRegularExpression notALibrary(
        u"^(.+): (invalid ELF header|file too short|object file has no loadable segments|"
        "wrong ELF class: .+|ELF load command .+|only ET_DYN and ET_EXEC can be loaded)$"_s);
    static const QRegularExpression undefinedSymbol(u"^(.+): undefined symbol: (.+)$"_s);

    const QString reason = loaderReason(library);
    // The file that could not be opened may be a library the module depends on, not the module
    // itself. "itself" compares file names only, and picks "module not found" or "library missing"
    // accordingly.
    if (const QRegularExpressionMatch match = cannotOpen.match(reason); match.hasMatch()) {
        const QString missing = fileNameOf(match.captured(1));
        const bool itself = missing == module;
        // Only these two errno texts are translated; any other is returned in the loader's words.
        if (match.captured(2) == u"No such file or directory")
            return (itself ? u"nie znaleziono modułu %1"_s : u"brak biblioteki %1"_s).arg(missing);
        if (match.captured(2) == u"Permission denied")
            return u"brak uprawnień do odczytu pliku %1"_s.arg(missing);
        return reason;
    }
    if (const QRegularExpressionMatch match = notALibrary.match(reason); match.hasMatch())
        return u"plik %1 nie jest biblioteką dla tego systemu"_s.arg(fileNameOf(match.captured(1)));
    // The first capture is the library that needs the symbol, the second the symbol.
    if (const QRegularExpressionMatch match = undefinedSymbol.match(reason); match.hasMatch())
        return u"niezgodne wersje bibliotek: %1 wymaga nieznanego symbolu %2"_s.arg(fileNameOf(match.captured(1)),
                                                                                  match.captured(2));
    // Any other reason is kept as the system gave it.
    return reason;
}

} // namespace ulmeno
