// SPDX-License-Identifier: GPL-3.0-or-later
// Another program saving a file the way Ulmeno does, for the tests of saves
// that meet or are killed half-way:
//   other_saver NAME TEXT_FILE [STEP OCCURRENCE]
// saves the bytes of TEXT_FILE under NAME. Given a step (CreateTemporary,
// Write, Backup), it stops before that step is reached for the OCCURRENCE-th
// time, says "stopped" on its standard output and goes on once a line (or
// the end) comes on its standard input. It ends with 0 when the file is saved, else
// with 1 and the message on its standard output.
#include "errors.h"
#include "savefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace ulmeno;

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 && arguments.size() != 5)
        return 2;
    QFile source(arguments.at(2));
    if (!source.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray text = source.readAll();
    if (arguments.size() == 5) {
        const QHash<QString, SaveStep> steps{{u"CreateTemporary"_s, SaveStep::CreateTemporary},
                                             {u"Write"_s, SaveStep::Write},
                                             {u"Backup"_s, SaveStep::Backup}};
        if (!steps.contains(arguments.at(3)))
            return 2;
        const SaveStep stopAt = steps.value(arguments.at(3));
        const int occurrence = arguments.at(4).toInt();
        testing::setSaveFaultHook([stopAt, occurrence, reached = 0](SaveStep step) mutable {
            if (step == stopAt && ++reached == occurrence) {
                std::fputs("stopped\n", stdout);
                std::fflush(stdout);
                char line[16];
                if (!std::fgets(line, sizeof line, stdin))
                    std::clearerr(stdin);
            }
            return 0;
        });
    }
    try {
        saveFile(arguments.at(1), [&text](ByteSink &sink) {
            // In pieces, as the editor writes.
            for (qsizetype at = 0; at < text.size(); at += 10000)
                sink.write(QByteArrayView(text).sliced(at, std::min<qsizetype>(10000, text.size() - at)));
        });
    } catch (const RuntimeError &error) {
        std::fputs(error.message().toUtf8().constData(), stdout);
        return 1;
    }
    return 0;
}
