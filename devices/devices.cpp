// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices.h"

#include "devicesmodule.h"
#include "errors.h"
#include "modulefailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

using namespace Qt::StringLiterals;

namespace ulmeno::devices {

namespace {

// Installed, the module lies in the program's library folder, found relative to
// the program so that the installation can move; in the build tree, it lies
// where the build put it.
QString modulePath()
{
    const QString name = QString::fromUtf8(ULMENO_DEVICES_FILE_NAME);
    QStringList folders{
        QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromUtf8(ULMENO_DEVICES_FROM_BINDIR)),
    };
#ifdef ULMENO_DEVICES_BUILD_DIR
    folders << QString::fromUtf8(ULMENO_DEVICES_BUILD_DIR);
#endif
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return name; // left to the dynamic loader's own search
}

QLibrary &module()
{
    struct Module : QLibrary
    {
        // Unloaded at exit, it would take Qt's sound and print libraries down
        // while Qt itself is still shutting down.
        Module()
            : QLibrary(modulePath())
        {
            setLoadHints(QLibrary::PreventUnloadHint);
        }
    };
    static Module library;
    return library;
}

template<typename Function>
Function *resolve(const char *symbol)
{
    return reinterpret_cast<Function *>(module().resolve(symbol));
}

[[noreturn]] void printingUnavailable(const char *symbol)
{
    throw RuntimeError(ErrorCode::DeviceUnavailable,
                       u"Nie można wczytać modułu drukowania (%1)."_s.arg(moduleFailureReason(module(), symbol)));
}

} // namespace

QObject *makeSoundPlayer(const QUrl &source, QObject *parent)
{
    auto *make = resolve<decltype(ulmeno_devices_sound_player)>("ulmeno_devices_sound_player");
    if (!make) {
        qWarning("Ulmeno: no sound: %s", qPrintable(module().errorString()));
        return nullptr;
    }
    return make(source, parent);
}

std::optional<QString> systemPrinter()
{
    const char *symbol = "ulmeno_devices_system_printer";
    auto *find = resolve<decltype(ulmeno_devices_system_printer)>(symbol);
    if (!find)
        printingUnavailable(symbol);
    QString name;
    if (!find(name))
        return std::nullopt;
    return name;
}

bool printDocument(const QList<PrintedLine> &lines, const QString &printerName, const QString &pdfFile,
                   const QString &documentName)
{
    const char *symbol = "ulmeno_devices_print";
    auto *print = resolve<decltype(ulmeno_devices_print)>(symbol);
    if (!print)
        printingUnavailable(symbol);
    return print(lines, printerName, pdfFile, documentName);
}

} // namespace ulmeno::devices
