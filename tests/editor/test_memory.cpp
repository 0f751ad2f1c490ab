// SPDX-License-Identifier: GPL-3.0-or-later
// Memory never kills the program: with the address space limited at several
// levels between what the check before opening lets through and plenty,
// opening, typing, undoing and saving a file each either work or say there
// is too little memory and leave the text as it was. Each level runs in a
// process of its own (memory_probe).
#include "filetree.h"
#include "textbuffer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ulmeno;

#if defined(__SANITIZE_ADDRESS__)
#define ULMENO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULMENO_SANITIZED 1
#endif
#endif

namespace {

constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 FileSize = 64 * MiB;

} // namespace

class MemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QByteArray content(FileSize, 'a');
        for (qint64 at = 63; at < FileSize; at += 64)
            content[at] = '\n';
        QVERIFY(test::writeFile(m_dir.filePath(u"duzy.txt"_s), content));
    }

    void stepsWorkOrSaySoAndKeepTheText_data()
    {
        QTest::addColumn<qint64>("more");
        QTest::addColumn<bool>("plenty");
        const qint64 needed = text::TextBuffer::memoryToOpen(FileSize);
        QTest::newRow("just what the check asks") << needed + 8 * MiB << false;
        QTest::newRow("a quarter more") << needed * 5 / 4 << false;
        QTest::newRow("half as much more") << needed * 3 / 2 << false;
        QTest::newRow("twice") << needed * 2 << false;
        QTest::newRow("plenty") << needed * 8 << true;
    }
    void stepsWorkOrSaySoAndKeepTheText()
    {
#ifdef ULMENO_SANITIZED
        QSKIP("the sanitizers need an unlimited address space");
#else
        QFETCH(qint64, more);
        QFETCH(bool, plenty);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString saved = m_dir.filePath(u"zapisany.txt"_s);
        QFile::remove(saved);
        probe.start(QStringLiteral(MEMORY_PROBE), {m_dir.filePath(u"duzy.txt"_s), saved, QString::number(more)});
        QVERIFY(probe.waitForFinished(120'000));
        const QString report = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
                 qPrintable(u"ended with %1\n%2"_s.arg(probe.exitCode()).arg(report)));
        QVERIFY2(report.startsWith(u"open "_s), qPrintable(report));
        QVERIFY2(!report.contains(u"WRONG"_s), qPrintable(report));
        if (plenty)
            QCOMPARE(report, u"open done\nkey done\nundo done\nsave done\n"_s);
        if (report.contains(u"save done"_s))
            QCOMPARE(QFileInfo(saved).size(), FileSize + 2);
        else
            QVERIFY(!QFileInfo::exists(saved) || QFileInfo(saved).size() == FileSize + 2);
#endif
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(MemoryTest)
#include "test_memory.moc"
