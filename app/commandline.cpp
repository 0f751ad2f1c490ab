// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "errors.h"
#include "filenames.h"
#include "filereader.h"
#include "paths.h"
#include "textbuffer.h"
#include "translations.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace ulmeno {

namespace {

// What a refusal on standard error starts with: the command, as users type it.
constexpr auto Command = "ulmeno"_L1;

struct Texts
{
    QString description;
    QString file;
    QString fileSyntax;
    QString fileDescription;
    QString help;
    QString version;
};

const Texts polish{
    .description = u"Mały pulpit dla jednego użytkownika, po polsku: okno Start prowadzi do pulpitu\n"
                   u"z programami. Podany plik otwiera się od razu w edytorze tekstu, bez okna Start\n"
                   u"i pulpitu, a wyjście z edytora kończy program."_s,
    .file = u"PLIK"_s,
    .fileSyntax = u"[PLIK...]"_s,
    .fileDescription = u"Plik tekstowy do otwarcia w edytorze. Edytor mieści jeden tekst: z kilku "
                       u"plików otwiera pierwszy i mówi o tym."_s,
    .help = u"Wyświetla tę pomoc i kończy."_s,
    .version = u"Wyświetla numer wersji i kończy."_s,
};

const Texts english{
    .description = u"A small desktop for one user, in Polish: the Start window leads to a desktop\n"
                   u"with programs. A file given opens at once in the text editor, without Start\n"
                   u"and the desktop, and leaving the editor ends the program."_s,
    .file = u"FILE"_s,
    .fileSyntax = u"[FILE...]"_s,
    .fileDescription = u"A text file to open in the editor. The editor holds one text: of several "
                       u"files it opens the first and says so."_s,
    .help = u"Displays this help and exits."_s,
    .version = u"Displays the version and exits."_s,
};

// The first of the user's languages that there are texts for; Polish, the
// system's own, when none is.
const Texts &textsFor(const QLocale &locale)
{
    for (const QString &language : locale.uiLanguages()) {
        if (language.startsWith("pl"_L1))
            return polish;
        if (language.startsWith("en"_L1) || language == "C"_L1)
            return english;
    }
    return polish;
}

// The options QGuiApplication, QApplication and the X11 plug-in take out of
// argv themselves; those with a value take the next argument too.
struct QtOption
{
    QLatin1StringView name;
    bool takesValue;
};
constexpr QtOption qtOptions[] = {
    {"platform"_L1, true}, {"platformpluginpath"_L1, true}, {"platformtheme"_L1, true},
    {"plugin"_L1, true},   {"qwindowgeometry"_L1, true},    {"geometry"_L1, true},
    {"qwindowtitle"_L1, true}, {"title"_L1, true},          {"qwindowicon"_L1, true},
    {"icon"_L1, true},     {"session"_L1, true},            {"style"_L1, true},
    {"stylesheet"_L1, true}, {"display"_L1, true},          {"name"_L1, true},
    {"visual"_L1, true},   {"reverse"_L1, false},           {"testability"_L1, false},
    {"widgetcount"_L1, false}, {"nograb"_L1, false},        {"dograb"_L1, false},
};

// A name relative to the current folder, made absolute without resolving
// "..": through a symbolic link the system's ".." is not the text's.
QString absolutePath(const QString &name)
{
    if (QDir::isAbsolutePath(name))
        return name;
    QString relative = name;
    while (relative.startsWith("./"_L1))
        relative.remove(0, 2);
    return browsing::childPath(browsing::processDirectory(), relative);
}

// Why the editor would not open the file, in the words of its message box
// on one line; empty when it would. The loader's reader checks what the
// name leads to, the permission and the memory before its first piece is
// read; the reading is stopped right there.
QString whyNotOpened(const QString &fileName)
{
    ReadProgress progress;
    progress.cancelled.store(true);
    try {
        readRegularFile(fileName, {.progress = &progress, .memoryToOpen = text::TextBuffer::memoryToOpen});
    } catch (const ReadCancelled &) {
    } catch (const RuntimeError &error) {
        return error.message().replace(u'\n', u' ');
    }
    return {};
}

CommandLine answer(const QString &text)
{
    CommandLine answered;
    answered.action = CommandLine::Action::Answer;
    answered.text = text;
    return answered;
}

CommandLine refusal(int exitCode, const QStringList &lines)
{
    CommandLine refused;
    refused.action = CommandLine::Action::Refuse;
    refused.exitCode = exitCode;
    for (const QString &line : lines)
        refused.text += Command + ": "_L1 + line + u'\n';
    return refused;
}

} // namespace

QStringList argumentsOf(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments += readablePath(QByteArrayView(argv[i]));
    return arguments;
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    const Texts &texts = textsFor(QLocale());
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(texts.description);
    const QCommandLineOption help({u"h"_s, u"help"_s}, texts.help);
    const QCommandLineOption version({u"v"_s, u"version"_s}, texts.version);
    parser.addOption(help);
    parser.addOption(version);
    for (const QtOption &qt : qtOptions) {
        QCommandLineOption option(QString(qt.name), QString(), qt.takesValue ? u"value"_s : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(texts.file, texts.fileDescription, texts.fileSyntax);

    if (!parser.parse(arguments))
        return refusal(CommandLine::BadUsage, {parser.errorText()});
    if (parser.isSet(help))
        return answer(parser.helpText());
    if (parser.isSet(version))
        return answer(QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');

    CommandLine command;
    QStringList refused;
    for (const QString &name : parser.positionalArguments()) {
        command.files += absolutePath(name);
        if (const QString why = whyNotOpened(command.files.constLast()); !why.isEmpty())
            refused += why;
    }
    if (!refused.isEmpty())
        return refusal(CommandLine::CannotOpen, refused);
    return command;
}

CommandLine readCommandLine(int argc, char **argv)
{
    QCoreApplication::setApplicationName(u"Ulmeno"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(ULMENO_VERSION));
    // Qt's words and the user's locale need an application object. The one
    // with windows is made only when there are windows to show, so that an
    // answer needs no display; this one gets copies, since it may take
    // arguments of its own out of them.
    int count = argc;
    std::vector<char *> copy(argv, argv + argc + 1);
    const QCoreApplication application(count, copy.data());
    installTranslations();
    return parseCommandLine(argumentsOf(argc, argv));
}

int finish(const CommandLine &command)
{
    std::FILE *to = command.action == CommandLine::Action::Answer ? stdout : stderr;
    const QByteArray bytes = command.text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
    std::fflush(to);
    return command.exitCode;
}

} // namespace ulmeno
