// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as a terminal user meets it: the real program
// run with arguments, its standard output, standard error and exit status.
// Every run has no display at all, so an answer or a refusal that tried to
// open a window would end in Qt's fatal error instead.
#include "filetree.h"
#include "folderfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The path of the program under test; the output patterns use it for %p, regex-escaped, since help
// text starts with the path it was called by.
const QString program = QStringLiteral(ULMENO_PROGRAM);

// The outcome of one run. The defaults of -1 and CrashExit stay when the run times out, so any row
// that expects a normal exit fails then, with only err filled in.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// A file no machine this runs on has the memory for; sparse, it takes no
// room on the disk.
constexpr qint64 HugeFile = qint64(1) << 42;

// Runs the program, or with Through::Shell a shell command line whose $0 is
// the program, so that arguments can hold bytes that are no UTF-8.
enum class Through { Directly, Shell };

// With Through::Shell the first argument is the shell's script, the program goes in as $0 and the
// rest follow as $1 and on, so {"exec \"$0\" x", "y"} runs sh -c 'exec "$0" x' program y.
Run run(const QStringList &arguments, const QString &locale, const QString &folder,
        Through through = Through::Directly)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the display variables gone the program has no screen to reach, and with LANGUAGE, LANG
    // and LC_MESSAGES gone only the LC_ALL given picks the language; LANGUAGE would otherwise be
    // able to outrank LC_ALL for gettext messages.
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"LANGUAGE"_s, u"LANG"_s,
                                u"LC_MESSAGES"_s})
        environment.remove(name);
    environment.insert(u"LC_ALL"_s, locale);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    if (through == Through::Shell)
        process.start(u"/bin/sh"_s, QStringList{u"-c"_s} + arguments.mid(0, 1) + QStringList{program} + arguments.mid(1));
    else
        process.start(program, arguments);
    Run result;
    // Twenty seconds covers a program that hangs, for example one left reading a pipe. It is
    // killed and reaped so that no process outlives the test.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        result.err = u"(still running after 20 s)"_s;
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    // Both streams are decoded as UTF-8, so any byte that is not UTF-8 shows up as a replacement
    // character and cannot match a pattern.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// An empty string means the page could not be read, and the manual test refuses that first. It
// never stands for a page that is really empty.
QString manual(const QString &name)
{
    QFile page(QStringLiteral(ULMENO_MANUALS) + u'/' + name);
    return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
}

// The options a help text lists, each name as typed: "-h", "--help".
QStringList optionsInHelp(const QString &help)
{
    QStringList options;
    // The part after "Options:" up to the first blank line. Only lines that start with exactly two
    // spaces and a dash count, so "  -h, --help   Displays…" gives "-h, --help", which is split
    // into "-h" and "--help".
    const QString section = help.section(u"Options:\n"_s, 1).section(u"\n\n"_s, 0, 0);
    static const QRegularExpression names(u"^  (-[^\\s,]+(?:, -[^\\s,]+)*)"_s, QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &line : names.globalMatch(section))
        options += line.captured(1).split(u", "_s);
    return options;
}

// A section of a manual page, from its .SH line to the next.
QString sectionOf(const QString &page, const QString &title)
{
    // The text between "\n.SH TITLE\n" and the next ".SH"; empty if the page has no such section.
    return page.section(u"\n.SH "_s + title + u'\n', 1).section(u"\n.SH "_s, 0, 0);
}

// The options a manual page's section lists in bold, as roff writes them.
QStringList optionsIn(const QString &section)
{
    QStringList options;
    // Lines set with .B or .BR. In each, every run of roff's escaped dash "\-" followed by
    // lower-case letters is a name, so ".BR \-h , \-\-help" gives "-h" and "--help" once the
    // backslashes are removed.
    static const QRegularExpression bold(u"^\\.BR? (.*)$"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression name(u"(?:\\\\-)+[a-z]+"_s);
    for (const QRegularExpressionMatch &line : bold.globalMatch(section)) {
        for (const QRegularExpressionMatch &option : name.globalMatch(line.captured(1)))
            options += option.captured().remove(u'\\');
    }
    return options;
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT

private:
    // The folder every run works in; its path stands for %d in the patterns.
    ulmeno::test::ByteNamedDir m_folder;

    QString in(const QString &name) const { return m_folder.path() + u'/' + name; }

private slots:
    // Creates what the rows refuse or find: a text file with CRLF endings, a folder, a named pipe
    // and a file whose name holds a byte that is not UTF-8.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QFile notes(in(u"notatki.txt"_s));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("Zakupy\r\n");
        notes.close();
        QVERIFY(QDir(m_folder.path()).mkdir(u"folder"_s));
        // Opening a FIFO for reading blocks until a writer comes, so the pipe row shows that the
        // file's kind is checked before any open; otherwise that run would hit the 20 s limit.
        QCOMPARE(::mkfifo(QFile::encodeName(in(u"potok"_s)).constData(), 0600), 0);
        // A name an older system wrote in code page 1250: "pliką.txt".
        QVERIFY(ulmeno::test::makeFile(QFile::encodeName(in(u"plik"_s)) + "\xb9.txt", "Stary dysk\r\n"));
    }

    void answersAndRefusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("locale");
        // 0 for help and version, 1 when a file is refused, 2 when the command line itself is
        // wrong.
        QTest::addColumn<int>("exitCode");
        // Each line of the output, as a pattern; %p stands for the program,
        // %d for the folder it runs in.
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QStringList>("err");

        // " +" lets the width of the option column vary. Dots, brackets and parentheses are
        // escaped because each line is a regular expression.
        const QStringList polishHelp{
            u"Sposób użycia: %p \\[opcje\\] \\[PLIK\\.\\.\\.\\]"_s,
            u"Mały pulpit dla jednego użytkownika, po polsku: okno Start prowadzi do pulpitu"_s,
            u"z programami\\. Podany plik otwiera się od razu w edytorze tekstu, bez okna Start"_s,
            u"i pulpitu, a wyjście z edytora kończy program\\."_s,
            u""_s,
            u"Opcje:"_s,
            u"  -h, --help +Wyświetla tę pomoc i kończy\\."_s,
            u"  -v, --version +Wyświetla numer wersji i kończy\\."_s,
            u""_s,
            u"Argumenty:"_s,
            u"  PLIK +Plik tekstowy do otwarcia w edytorze\\. Edytor mieści jeden"_s,
            u" +tekst: z kilku plików otwiera pierwszy i mówi o tym\\."_s,
        };
        const QStringList englishHelp{
            u"Usage: %p \\[options\\] \\[FILE\\.\\.\\.\\]"_s,
            u"A small desktop for one user, in Polish: the Start window leads to a desktop"_s,
            u"with programs\\. A file given opens at once in the text editor, without Start"_s,
            u"and the desktop, and leaving the editor ends the program\\."_s,
            u""_s,
            u"Options:"_s,
            u"  -h, --help +Displays this help and exits\\."_s,
            u"  -v, --version +Displays the version and exits\\."_s,
            u""_s,
            u"Arguments:"_s,
            u"  FILE +A text file to open in the editor\\. The editor holds one text:"_s,
            u" +of several files it opens the first and says so\\."_s,
        };
        // Unlike the other patterns this one is not escaped, so a dot in the version matches any
        // character, which is harmless here.
        const QStringList version{u"Ulmeno " ULMENO_VERSION ""_s};
        const QString pl = u"pl_PL.UTF-8"_s;
        const QString en = u"en_US.UTF-8"_s;
        // The C locale gets English help, as its row shows.
        const QString c = u"C.UTF-8"_s;
        // %1 is filled with the escaped file name by arg(), which leaves %d alone because arg()
        // only replaces numbered markers. %d is replaced later, by the folder.
        const QString notFound = u"ulmeno: Błąd wykonania nr 53: nie znaleziono pliku\\. "
                                 u"Nie można otworzyć pliku %d/%1 \\(nie ma takiego pliku\\)\\."_s;
        // %2 is the kind of file named in the message. "zwykły " is optional so that either
        // wording of the refusal matches.
        const QString notRegular = u"ulmeno: Błąd wykonania nr 75: błąd dostępu do ścieżki lub pliku\\. "
                                   u"Nie można otworzyć pliku %d/%1 \\(to jest %2, nie (zwykły )?plik\\)\\."_s;

        QTest::newRow("--help, Polish") << QStringList{u"--help"_s} << pl << 0 << polishHelp << QStringList();
        QTest::newRow("-h, English") << QStringList{u"-h"_s} << en << 0 << englishHelp << QStringList();
        QTest::newRow("--help, the C locale in English") << QStringList{u"--help"_s} << c << 0 << englishHelp
                                                         << QStringList();
        QTest::newRow("--help with a file") << QStringList{u"notatki.txt"_s, u"--help"_s} << pl << 0 << polishHelp
                                            << QStringList();
        QTest::newRow("--version") << QStringList{u"--version"_s} << pl << 0 << version << QStringList();
        QTest::newRow("-v") << QStringList{u"-v"_s} << en << 0 << version << QStringList();
        // Qt takes -platform with its value and -reverse for itself, so only -v is left for the
        // program.
        QTest::newRow("a Qt option taken as Qt takes it")
            << QStringList{u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"-v"_s} << pl << 0 << version
            << QStringList();

        QTest::newRow("an unknown option, Polish")
            << QStringList{u"--nowy"_s} << pl << 2 << QStringList() << QStringList{u"ulmeno: Nieznana opcja \"nowy\"\\."_s};
        QTest::newRow("an unknown option, English") << QStringList{u"-x"_s, u"notatki.txt"_s} << en << 2
                                                    << QStringList() << QStringList{u"ulmeno: Unknown option 'x'\\."_s};
        QTest::newRow("short options are not joined")
            << QStringList{u"-hv"_s} << c << 2 << QStringList() << QStringList{u"ulmeno: Unknown option 'hv'\\."_s};
        QTest::newRow("a Qt option without its value")
            << QStringList{u"-style"_s} << pl << 2 << QStringList() << QStringList{u"ulmeno: Brak wartości po \"-style\"\\."_s};

        QTest::newRow("a missing file") << QStringList{u"brak.txt"_s} << pl << 1 << QStringList()
                                        << QStringList{notFound.arg(u"brak\\.txt"_s)};
        // "./brak.txt" is reported as %d/brak.txt, the absolute path, and the message stays Polish
        // under an English locale.
        QTest::newRow("a missing file, in the windows' words whatever the locale")
            << QStringList{u"./brak.txt"_s} << en << 1 << QStringList() << QStringList{notFound.arg(u"brak\\.txt"_s)};
        QTest::newRow("a file name that looks like an option, after --")
            << QStringList{u"--"_s, u"-v"_s} << pl << 1 << QStringList() << QStringList{notFound.arg(u"-v"_s)};
        QTest::newRow("a missing folder on the way")
            << QStringList{u"nie/ma.txt"_s} << pl << 1 << QStringList()
            << QStringList{u"ulmeno: Błąd wykonania nr 76: nie znaleziono ścieżki\\. Nie można otworzyć pliku "
                           u"%d/nie/ma\\.txt \\(nie ma folderu %d/nie\\)\\."_s};
        QTest::newRow("a folder") << QStringList{u"folder"_s} << pl << 1 << QStringList()
                                  << QStringList{notRegular.arg(u"folder"_s, u"folder"_s)};
        QTest::newRow("a pipe, refused without waiting on it")
            << QStringList{u"potok"_s} << pl << 1 << QStringList() << QStringList{notRegular.arg(u"potok"_s, u"potok"_s)};
        // All refusals are listed before the program stops, and notatki.txt, which could be
        // opened, gets no line and no window.
        QTest::newRow("every file that cannot be opened, and no window for the one that can")
            << QStringList{u"brak.txt"_s, u"notatki.txt"_s, u"folder"_s} << pl << 1 << QStringList()
            << QStringList{notFound.arg(u"brak\\.txt"_s), notRegular.arg(u"folder"_s, u"folder"_s)};
    }

    void answersAndRefusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, locale);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);

        const Run result = run(arguments, locale, m_folder.path());
        // Each pattern gets a trailing newline and the whole is anchored, so the output must be
        // exactly those lines. An empty list gives an empty pattern, which matches only empty
        // output.
        const auto lines = [this](const QStringList &patterns) {
            QString joined;
            for (const QString &pattern : patterns)
                joined += pattern + u'\n';
            joined.replace(u"%p"_s, QRegularExpression::escape(program))
                .replace(u"%d"_s, QRegularExpression::escape(m_folder.path()));
            return QRegularExpression(QRegularExpression::anchoredPattern(joined));
        };
        QVERIFY2(lines(out).match(result.out).hasMatch(), qPrintable(u"standard output:\n"_s + result.out));
        QVERIFY2(lines(err).match(result.err).hasMatch(), qPrintable(u"standard error:\n"_s + result.err));
        // The exit status is checked after the text, so a failing row shows what the program
        // printed.
        QCOMPARE(result.exitStatus, QProcess::NormalExit);
        QCOMPARE(result.exitCode, exitCode);
    }

    // The memory the editor would need for the file is checked, as the
    // editor checks it, before a window is made.
    void aFileTooLargeForTheMemory()
    {
        QFile huge(in(u"duzy.log"_s));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // A file system without sparse files, or with a smaller size limit, refuses the resize,
        // and the test is skipped instead of failed.
        if (!huge.resize(HugeFile))
            QSKIP("the file system here takes no file of 4 TiB, not even a sparse one");
        huge.close();
        const Run result = run({u"duzy.log"_s}, u"pl_PL.UTF-8"_s, m_folder.path());
        // The file is removed before any check, so a failing check does not leave it behind.
        huge.remove();
        // Sizes may group their digits with a space or a no-break space (U+00A0) and carry one
        // decimal after a comma, so "1 234,5 MB" matches.
        static const QRegularExpression refusal(QRegularExpression::anchoredPattern(
            u"ulmeno: Błąd wykonania nr 7: brak pamięci\\. Plik %1 jest za duży na dostępną pamięć: "
            u"potrzeba około [0-9\\x{a0} ]+,[0-9] MB, wolnych jest [0-9\\x{a0} ]+,[0-9] MB\\.\n"_s.arg(
                QRegularExpression::escape(in(u"duzy.log"_s)))));
        QVERIFY2(refusal.match(result.err).hasMatch(), qPrintable(result.err));
        QCOMPARE(result.out, QString());
        QCOMPARE(result.exitCode, 1);
    }

    // A name as the shell hands it over, in its stored bytes, is found; only
    // the missing file beside it is refused.
    void aNameInItsStoredBytes()
    {
        // In printf, \271 is octal for byte 0xb9, the same byte as in the file made in
        // initTestCase. The quotes keep it one argument, and exec makes the exit code the
        // program's own.
        const Run result = run({u"exec \"$0\" \"$(printf 'plik\\271.txt')\" brak.txt"_s}, u"pl_PL.UTF-8"_s,
                               m_folder.path(), Through::Shell);
        // Only brak.txt is reported, so the name in its stored bytes was found. Since one file is
        // refused the run ends without windows and exits 1.
        QCOMPARE(result.err, u"ulmeno: Błąd wykonania nr 53: nie znaleziono pliku. Nie można otworzyć pliku %1 "
                             u"(nie ma takiego pliku).\n"_s.arg(in(u"brak.txt"_s)));
        QCOMPARE(result.exitCode, 1);
    }

    // What makes the quiet runs above mean "no window": with a file that can
    // be opened, the program goes on to its windows and, with no display,
    // cannot.
    void windowsNeedADisplay()
    {
        // notatki.txt passes every check, so the run goes on to make a window, and with no display
        // Qt aborts or exits nonzero with its platform plugin message.
        const Run result = run({u"notatki.txt"_s}, u"pl_PL.UTF-8"_s, m_folder.path());
        QVERIFY2(result.exitStatus == QProcess::CrashExit || result.exitCode != 0, qPrintable(result.err));
        QVERIFY2(result.err.contains(u"platform plugin"_s), qPrintable(result.err));
    }

    // The manual pages list the options --help lists, no more and no fewer,
    // and carry the version --version says.
    void manualsAgreeWithTheHelp_data()
    {
        // The section titles differ by language, and file is the argument name the synopsis must
        // set in italics.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("synopsisTitle");
        QTest::addColumn<QString>("optionsTitle");
        QTest::addColumn<QString>("file");
        QTest::newRow("English") << u"ulmeno.1"_s << u"SYNOPSIS"_s << u"OPTIONS"_s << u"FILE"_s;
        QTest::newRow("Polish") << u"ulmeno.pl.1"_s << u"SKŁADNIA"_s << u"OPCJE"_s << u"PLIK"_s;
    }

    void manualsAgreeWithTheHelp()
    {
        QFETCH(QString, page);
        QFETCH(QString, synopsisTitle);
        QFETCH(QString, optionsTitle);
        QFETCH(QString, file);
        const QString text = manual(page);
        QVERIFY2(!text.isEmpty(), qPrintable(page));

        // The C locale gives the English help; option names are the same in both languages.
        const Run help = run({u"--help"_s}, u"C.UTF-8"_s, m_folder.path());
        const QStringList helpOptions = optionsInHelp(help.out);
        // The help lists exactly these four names in this order, and the OPTIONS section must
        // repeat them in the same order.
        QCOMPARE(helpOptions, (QStringList{u"-h"_s, u"--help"_s, u"-v"_s, u"--version"_s}));
        QCOMPARE(optionsIn(sectionOf(text, optionsTitle)), helpOptions);

        const QString synopsis = sectionOf(text, synopsisTitle);
        // "\fI…\fR" is roff for italics, as in "\fIFILE\fR".
        QVERIFY2(synopsis.contains(u"\\fI"_s + file + u"\\fR"_s), qPrintable(synopsis));
        QStringList synopsisOptions = optionsIn(synopsis);
        // Both lists are sorted because the synopsis may list the options in another order than
        // the help.
        synopsisOptions.sort();
        QStringList sortedHelpOptions = helpOptions;
        sortedHelpOptions.sort();
        QCOMPARE(synopsisOptions, sortedHelpOptions);

        const Run version = run({u"--version"_s}, u"C.UTF-8"_s, m_folder.path());
        // The first line after ".TH". The --version output, without its trailing newline, must
        // appear there as one quoted argument.
        const QString header = text.section(u"\n.TH "_s, 1).section(u'\n', 0, 0);
        QVERIFY2(header.contains(u'"' + version.out.trimmed() + u'"'), qPrintable(header));
    }
};

// The test itself needs no GUI; only the program it starts would try to open windows.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_commandline.moc"
