// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the file and directory lists against QDir::entryList on the same
// directory, at two sizes, so that both the ratio and its growth show:
//   bench_browsing [Google Benchmark flags]
// Each list is filled as the user sees it: read, sorted, laid out and painted.
#include "directorylist.h"
#include "filelist.h"
#include "paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace Qt::StringLiterals;
using namespace ulmeno::browsing;

namespace {

// Names a user might have: mixed case, digits, Polish letters, spaces.
QString nameNumber(int i)
{
    static const QStringList stems = {u"Raport"_s, u"zdjęcie"_s, u"Łódź plan"_s, u"notatka"_s, u"ĆWICZENIE"_s};
    return u"%1 %2"_s.arg(stems.at(i % stems.size())).arg(i);
}

bool makeFiles(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile file(folder + u'/' + nameNumber(i) + u".txt"_s);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

bool makeDirectories(const QString &folder, int count)
{
    QDir dir;
    for (int i = 0; i < count; ++i) {
        if (!dir.mkpath(folder + u'/' + nameNumber(i)))
            return false;
    }
    return true;
}

// Processor time per iteration (the machine is shared, so wall time is noisy) of every benchmark, by name, for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                seconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }

    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir place;
    struct Size
    {
        EntryKind kind;
        int count;
        QString folder;
    };
    const QList<Size> sizes = {{EntryKind::Files, 10'000, place.filePath(u"pliki10k"_s)},
                               {EntryKind::Files, 100'000, place.filePath(u"pliki100k"_s)},
                               {EntryKind::Directories, 1'000, place.filePath(u"katalogi1k"_s)},
                               {EntryKind::Directories, 10'000, place.filePath(u"katalogi10k"_s)}};
    for (const Size &size : sizes) {
        const bool made = size.kind == EntryKind::Files ? makeFiles(size.folder, size.count)
                                                        : makeDirectories(size.folder, size.count);
        if (!made) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(size.folder));
            return 1;
        }
    }

    FileList files;
    DirectoryList directories;
    files.resize(121, 201);
    directories.resize(225, 141);
    files.show();
    directories.show();

    for (const Size &size : sizes) {
        const bool isFiles = size.kind == EntryKind::Files;
        const std::string what = isFiles ? "files/" : "directories/";
        const std::string count = std::to_string(size.count);
        const QString folder = size.folder;
        benchmark::RegisterBenchmark(("entryList/" + what + count).c_str(), [folder, isFiles](benchmark::State &state) {
            const QDir::Filters filters = isFiles ? QDir::Files : QDir::Dirs | QDir::NoDotAndDotDot;
            for (auto _ : state)
                benchmark::DoNotOptimize(QDir(folder).entryList(filters));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("list/" + what + count).c_str(),
                                     [folder, isFiles, &files, &directories](benchmark::State &state) {
                                         for (auto _ : state) {
                                             if (isFiles)
                                                 files.setPath(folder);
                                             else
                                                 directories.setPath(folder);
                                             // The delayed layout and the paint the user waits for.
                                             QCoreApplication::processEvents();
                                         }
                                     })
            ->Unit(benchmark::kMillisecond);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const Size &size : sizes) {
        const std::string key = (size.kind == EntryKind::Files ? "files/" : "directories/") + std::to_string(size.count);
        const double ours = reporter.seconds["list/" + key];
        const double baseline = reporter.seconds["entryList/" + key];
        if (baseline > 0) {
            std::printf("ratio %s list / QDir::entryList: %.2f\n", key.c_str(), ours / baseline);
            // One line a figure for tools/bench.sh: id, value, baseline, unit, ratio, target, what.
            const bool required = size.count == (size.kind == EntryKind::Files ? 100'000 : 10'000);
            // The reporter's figures are in each benchmark's unit, milliseconds.
            std::printf("RESULT browsing.%s %.2f %.2f ms %.2f %s fill the %s list, %d entries, CPU / QDir::entryList\n",
                        key.c_str(), ours, baseline, ours / baseline, required ? "ratio<=1.5" : "-",
                        size.kind == EntryKind::Files ? "file" : "directory", size.count);
        }
    }
    // Ten times the entries should cost about ten times as much, as it does for entryList.
    for (const char *kind : {"files", "directories"}) {
        const std::string small = kind == std::string("files") ? "10000" : "1000";
        const std::string large = kind == std::string("files") ? "100000" : "10000";
        const double ours = reporter.seconds["list/" + std::string(kind) + "/" + large]
                            / reporter.seconds["list/" + std::string(kind) + "/" + small];
        const double baseline = reporter.seconds["entryList/" + std::string(kind) + "/" + large]
                                / reporter.seconds["entryList/" + std::string(kind) + "/" + small];
        if (ours > 0 && baseline > 0) {
            std::printf("growth %s x10 entries: list %.1fx, QDir::entryList %.1fx\n", kind, ours, baseline);
            std::printf("RESULT browsing.growth.%s %.1f %.1f x %.2f - time growth for x10 %s, list / QDir::entryList\n",
                        kind, ours, baseline, ours / baseline, kind);
        }
    }
    return 0;
}
