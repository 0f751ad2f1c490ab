// SPDX-License-Identifier: GPL-3.0-or-later
// The text model on big files, each figure beside its baseline:
//   bench_text [Google Benchmark flags]
// - building the index of 200 MB (4 M lines, code page 1250 and UTF-8)
//   against counting its LFs with memchr;
// - a key typed (and undone, so that each one meets the file's untouched
//   piece) at the start, middle and end of 50 MB of one line and of 200 MB
//   of 4 M lines, against inserting and erasing it in a std::u16string of
//   the same text;
// - lineStart and text of random lines, against a table of line starts and
//   a std::u16string;
// - the memory a 100 MB file takes once opened, against memoryToOpen() (the
//   process's resident memory before and after, so it runs first).
// It prints Google Benchmark's usual lines, then one RESULT line a figure
// for tools/bench.sh.
#include "encoding.h"
#include "textbuffer.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace ulmeno::text;

namespace {

constexpr qint64 MiB = qint64(1) << 20;

// A line of 50 bytes in code page 1250, CR LF included.
QByteArray cp1250Line(qint64 number)
{
    // 64 bytes hold the 50-byte line and its terminator; %08lld pads the number to eight digits,
    // so every line number below 100,000,000 gives the same length.
    char line[64];
    std::snprintf(line, sizeof line, "%08lld Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1, brown fox.\r\n",
                  static_cast<long long>(number));
    return QByteArray(line, qsizetype(std::strlen(line)));
}

QByteArray manyLines(qint64 lines, TextEncoding encoding)
{
    QByteArray bytes;
    // Reserving 62 bytes a line sizes the array for the UTF-8 form, which is longer than the 50
    // cp1250 bytes because each byte above 0x7F becomes two or more bytes in UTF-8.
    bytes.reserve(lines * 62);
    // A stateless decoder converts each cp1250 line on its own, carrying nothing from one line
    // into the next.
    QStringDecoder cp1250("windows-1250", QStringDecoder::Flag::Stateless);
    for (qint64 i = 0; i < lines; ++i) {
        const QByteArray line = cp1250Line(i);
        bytes += encoding == TextEncoding::Cp1250 ? line : QString(cp1250.decode(line)).toUtf8();
    }
    return bytes;
}

QByteArray oneLine(qint64 size, TextEncoding encoding)
{
    QByteArray line = cp1250Line(0);
    // Chopping CR LF leaves a line with no break, so the repetition below fills size bytes without
    // a single line break.
    line.chop(2);
    if (encoding == TextEncoding::Utf8)
        line = QString(QStringDecoder("windows-1250", QStringDecoder::Flag::Stateless).decode(line)).toUtf8();
    // One copy more than size / line.size() always covers size; truncate then cuts to exactly size
    // bytes, possibly inside a UTF-8 character.
    QByteArray bytes = line.repeated(size / line.size() + 1);
    bytes.truncate(size);
    // Whole characters only.
    while (!bytes.isEmpty() && (uchar(bytes.back()) & 0xC0) == 0x80)
        bytes.chop(1);
    // After trailing continuation bytes are gone, a lead byte (0xC0 and up) is left without its
    // tail and goes too, so a multi-byte character at the very end is dropped whole and the result
    // can be a few bytes short of size.
    if (!bytes.isEmpty() && uchar(bytes.back()) >= 0xC0)
        bytes.chop(1);
    return bytes;
}

std::u16string asU16(const TextBuffer &buffer)
{
    // Copies the buffer's whole text once into a std::u16string, the plain baseline that the
    // comparisons edit or read.
    const QString text = buffer.text(0, buffer.length());
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
}

qint64 memchrCount(const QByteArray &bytes)
{
    qint64 count = 0;
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    // Each match advances one byte past the LF so the next search starts after it; memchr returns
    // null once no LF is left, which ends the loop.
    while ((at = static_cast<const char *>(std::memchr(at, '\n', std::size_t(end - at))))) {
        ++count;
        ++at;
    }
    return count;
}

// kB from /proc/self/status.
qint64 statusKiB(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    // Returns -1 when the file cannot be opened or the field is missing.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS:    51200 kB" yields 51200: the text after the colon, trimmed, up
        // to its first space.
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

struct MemoryFigures
{
    // Bytes written to the temporary file; stays 0 when the file cannot be created.
    qint64 fileSize = 0;
    qint64 resident = 0; // bytes more resident once opened
    qint64 peak = 0;     // and the peak's growth
};

// Opens a 100 MB file as the editor will: read whole, a source, its index,
// a buffer and a query.
MemoryFigures measureOpening()
{
    // The directory and its file are removed when place goes out of scope at either return.
    QTemporaryDir place;
    const QString name = place.filePath(u"duzy.txt"_s);
    MemoryFigures figures;
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            return figures;
        // With 50-byte lines the loop stops after 2,000,000 lines, at exactly 100,000,000 bytes.
        for (qint64 line = 0; figures.fileSize < 100 * 1000 * 1000; ++line) {
            const QByteArray bytes = cp1250Line(line);
            file.write(bytes);
            figures.fileSize += bytes.size();
        }
    }
    // The file is written and closed before these baselines are read, so only the reading and
    // opening below enter the differences.
    const qint64 residentBefore = statusKiB("VmRSS");
    const qint64 peakBefore = statusKiB("VmHWM");
    QByteArray bytes;
    {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return figures;
        bytes = file.readAll();
    }
    auto source = std::make_shared<TextSource>(std::move(bytes), TextEncoding::Cp1250);
    source->buildIndex();
    const TextBuffer buffer(source);
    // DoNotOptimize keeps one lineStart query at the middle line from being dropped, so the buffer
    // has answered a query when memory is read.
    benchmark::DoNotOptimize(buffer.lineStart(buffer.lineCount() / 2));
    // VmRSS and VmHWM are in kB, hence the factor 1024.
    figures.resident = (statusKiB("VmRSS") - residentBefore) * 1024;
    // The growth of the peak counts from the larger of the peak and the resident size before; e.g.
    // 40 MB peak and 50 MB resident before, 260 MB peak after, gives 210 MB.
    figures.peak = (statusKiB("VmHWM") - std::max(peakBefore, residentBefore)) * 1024;
    return figures;
}

// Real time per iteration of every benchmark, by name, for the ratios.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The usual console lines print first; then each iteration run's adjusted real time is
        // stored under the name it was registered with.
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Aggregates such as mean and median are skipped; with repetitions, each later run
            // overwrites the earlier one's figure.
            if (run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            // UseRealTime adds /real_time to the reported name; stripping it lets main look
            // figures up by the registered name.
            if (name.ends_with("/real_time"))
                name.resize(name.size() - std::string("/real_time").size());
            seconds[name] = run.GetAdjustedRealTime();
        }
    }

    std::map<std::string, double> seconds;
};

// Kept in main for the whole run, since the indexing benchmarks hold references to these arrays
// rather than copies.
struct Texts
{
    QByteArray linesCp1250;
    QByteArray linesUtf8;
    QByteArray lineCp1250;
    QByteArray lineUtf8;
};

void registerIndexing(const std::string &name, const QByteArray &bytes, TextEncoding encoding)
{
    // Each iteration builds a fresh source and index from the same bytes, so every pass does the
    // whole indexing; the breaksBefore query at the end keeps that work from being optimised away.
    benchmark::RegisterBenchmark(("index/" + name).c_str(), [&bytes, encoding](benchmark::State &state) {
        for (auto _ : state) {
            TextSource source(bytes, encoding);
            source.buildIndex();
            benchmark::DoNotOptimize(source.breaksBefore(source.size()));
        }
        // Bytes processed makes Google Benchmark print a throughput column, bytes per second of
        // real time.
        state.SetBytesProcessed(state.iterations() * bytes.size());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("memchr/" + name).c_str(), [&bytes](benchmark::State &state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(memchrCount(bytes));
        state.SetBytesProcessed(state.iterations() * bytes.size());
    })->Unit(benchmark::kMillisecond)->UseRealTime();
}

void registerKeys(const std::string &name, const QByteArray &bytes, TextEncoding encoding)
{
    // The source, buffer and u16string are shared pointers captured by value, so they outlive this
    // function and stay alive as long as the registered benchmarks.
    auto source = std::make_shared<TextSource>(bytes, encoding);
    source->buildIndex();
    auto buffer = std::make_shared<TextBuffer>(source);
    auto plain = std::make_shared<std::u16string>(asU16(*buffer));
    const qint64 length = buffer->length();
    // Positions are in UTF-16 units of the buffer's text; the end position equals its length, so
    // there the key is appended after the last character.
    for (const auto &[where, position] : {std::pair{"start", qint64(1)}, {"middle", length / 2}, {"end", length}}) {
        const std::string suffix = name + "/" + where;
        benchmark::RegisterBenchmark(("key/" + suffix).c_str(), [buffer, position](benchmark::State &state) {
            for (auto _ : state) {
                buffer->replace(position, 0, u"x", EditKind::Typing);
                buffer->undo();
            }
        })->Unit(benchmark::kMicrosecond)->UseRealTime();
        benchmark::RegisterBenchmark(("u16string/" + suffix).c_str(), [plain, position](benchmark::State &state) {
            for (auto _ : state) {
                // Inserting and erasing one unit moves everything after position twice, so the
                // baseline's cost grows with the text behind the key: largest at the start, almost
                // nothing at the end.
                plain->insert(std::size_t(position), 1, u'x');
                plain->erase(std::size_t(position), 1);
                benchmark::DoNotOptimize(plain->data());
            }
        })->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
}

void registerLines(const std::string &name, const QByteArray &bytes, TextEncoding encoding)
{
    auto source = std::make_shared<TextSource>(bytes, encoding);
    source->buildIndex();
    auto buffer = std::make_shared<TextBuffer>(source);
    // A text after many edits: 10,000 keys typed, lines joined and split all over it.
    auto edited = std::make_shared<TextBuffer>(source);
    // A fixed seed makes the edits and the chosen lines the same on every run; the same engine
    // goes on to pick the 4096 lines below.
    std::mt19937_64 random(3);
    for (int i = 0; i < 10000; ++i) {
        // The range is rebuilt for each edit because every edit changes the length.
        std::uniform_int_distribution<qint64> anywhere(0, edited->length());
        // Every third edit replaces two units, which can remove a CR LF and join two lines; the
        // others only insert. Odd i inserts CR LF, splitting a line, even i one character: i = 3
        // replaces two units with CR LF, i = 6 replaces two with ź.
        edited->replace(anywhere(random), i % 3 == 0 ? 2 : 0, i % 2 ? u"\r\n" : u"ź", EditKind::Other);
    }
    // The baseline table holds the start of every line of the unedited buffer, one entry per line.
    auto starts = std::make_shared<std::vector<qint64>>();
    starts->reserve(std::size_t(buffer->lineCount()));
    for (qint64 line = 0; line < buffer->lineCount(); ++line)
        starts->push_back(buffer->lineStart(line));
    auto plain = std::make_shared<std::u16string>(asU16(*buffer));
    // 4096 line numbers drawn from the unedited buffer's line count; each benchmark cycles through
    // them with i % size.
    auto lines = std::make_shared<std::vector<qint64>>(4096);
    std::uniform_int_distribution<qint64> anyLine(0, buffer->lineCount() - 1);
    for (qint64 &line : *lines)
        line = anyLine(random);

    benchmark::RegisterBenchmark(("lineStart/" + name).c_str(), [buffer, lines](benchmark::State &state) {
        std::size_t i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(buffer->lineStart((*lines)[i++ % lines->size()]));
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(("lineStart edited/" + name).c_str(), [edited, lines](benchmark::State &state) {
        std::size_t i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(edited->lineStart((*lines)[i++ % lines->size()]));
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(("line table/" + name).c_str(), [starts, lines](benchmark::State &state) {
        std::size_t i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize((*starts)[std::size_t((*lines)[i++ % lines->size()])]);
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    // A screenful: the text of 100 characters at a random line.
    benchmark::RegisterBenchmark(("text/" + name).c_str(), [buffer, lines](benchmark::State &state) {
        std::size_t i = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(buffer->text(buffer->lineStart((*lines)[i++ % lines->size()]), 100));
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark(("u16string text/" + name).c_str(), [plain, starts, lines](benchmark::State &state) {
        std::size_t i = 0;
        for (auto _ : state) {
            const qint64 start = (*starts)[std::size_t((*lines)[i++ % lines->size()])];
            // The length is clamped so that a line starting within 100 units of the end is read
            // only up to the end.
            benchmark::DoNotOptimize(QStringView(plain->data() + start, std::min<qint64>(100, qint64(plain->size()) - start)).toString());
        }
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
}

} // namespace

int main(int argc, char **argv)
{
    // Initialize takes Google Benchmark's own flags out of argc and argv before anything is
    // measured.
    benchmark::Initialize(&argc, argv);
    // Measured before the large test texts exist, so they neither add to the resident baseline nor
    // lift the peak above anything the opening reaches.
    const MemoryFigures memory = measureOpening();

    Texts texts;
    texts.linesCp1250 = manyLines(4'000'000, TextEncoding::Cp1250);
    texts.linesUtf8 = manyLines(4'000'000, TextEncoding::Utf8);
    texts.lineCp1250 = oneLine(50 * 1000 * 1000, TextEncoding::Cp1250);
    texts.lineUtf8 = oneLine(50 * 1000 * 1000, TextEncoding::Utf8);

    registerIndexing("lines cp1250", texts.linesCp1250, TextEncoding::Cp1250);
    registerIndexing("lines UTF-8", texts.linesUtf8, TextEncoding::Utf8);
    registerIndexing("one line UTF-8", texts.lineUtf8, TextEncoding::Utf8);
    registerKeys("one line cp1250", texts.lineCp1250, TextEncoding::Cp1250);
    registerKeys("one line UTF-8", texts.lineUtf8, TextEncoding::Utf8);
    registerKeys("lines cp1250", texts.linesCp1250, TextEncoding::Cp1250);
    registerKeys("lines UTF-8", texts.linesUtf8, TextEncoding::Utf8);
    registerLines("lines cp1250", texts.linesCp1250, TextEncoding::Cp1250);
    registerLines("lines UTF-8", texts.linesUtf8, TextEncoding::Utf8);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The console's last colour code ends the line before the results.
    std::printf("\n");

    auto result = [&](const std::string &id, const std::string &ours, const std::string &baseline, double scale,
                      const char *unit, const char *target, const std::string &what) {
        const auto a = reporter.seconds.find(ours);
        const auto b = reporter.seconds.find(baseline);
        // A pair is skipped when either benchmark did not run, for instance because of a filter
        // flag, or when the baseline time is not positive.
        if (a == reporter.seconds.end() || b == reporter.seconds.end() || b->second <= 0)
            return;
        // An id is one word.
        std::string word = id;
        std::replace(word.begin(), word.end(), ' ', '_');
        // Prints our time, the baseline's, the unit, their ratio, the target and the description;
        // e.g. a key at 2.00 us against 8.00 us prints ratio 0.25.
        std::printf("RESULT text.%s %.2f %.2f %s %.2f %s %s\n", word.c_str(), a->second * scale, b->second * scale,
                    unit, a->second / b->second, target, what.c_str());
    };
    // The reporter's figures are in each benchmark's own unit.
    for (const char *name : {"lines cp1250", "lines UTF-8", "one line UTF-8"}) {
        const std::string size = std::string(name).starts_with("lines") ? "200 MB of 4 M lines" : "50 MB of one line";
        // 200 MB well under 0.2 s. One line gives memchr nothing to stop at:
        // it shows what reading the bytes costs, no more.
        const char *target = std::string(name).starts_with("lines") ? "value<200" : "-";
        result(std::string("index.") + name, std::string("index/") + name, std::string("memchr/") + name, 1, "ms",
               target, "build the index of " + size + " (" + name + ") / memchr count of its LFs");
    }
    for (const char *name : {"one line cp1250", "one line UTF-8", "lines cp1250", "lines UTF-8"}) {
        for (const char *where : {"start", "middle", "end"}) {
            const std::string suffix = std::string(name) + "/" + where;
            const std::string size = std::string(name).starts_with("lines") ? "200 MB of 4 M lines" : "50 MB of one line";
            result(std::string("key.") + name + "." + where, "key/" + suffix, "u16string/" + suffix, 1, "us", "value<100",
                   std::string("a key typed and undone at the ") + where + " of " + size + " ("
                       + (std::string(name).ends_with("cp1250") ? "cp1250" : "UTF-8") + ") / the same in a std::u16string");
        }
    }
    for (const char *name : {"lines cp1250", "lines UTF-8"}) {
        // Both lineStart figures, on the fresh and on the edited buffer, share the same table of
        // line starts as their baseline.
        result(std::string("lineStart.") + name, std::string("lineStart/") + name, std::string("line table/") + name, 1,
               "us", "value<10", std::string("lineStart of a random line, 200 MB (") + name + ") / a table of line starts");
        result(std::string("lineStart.edited.") + name, std::string("lineStart edited/") + name,
               std::string("line table/") + name, 1, "us", "value<10",
               std::string("lineStart of a random line after 10,000 edits (") + name + ") / a table of line starts");
        result(std::string("text.") + name, std::string("text/") + name, std::string("u16string text/") + name, 1, "us",
               "value<10", std::string("100 characters at a random line (") + name + ") / a std::u16string");
    }
    // The estimate for a file of exactly the size written, set beside the measured growth.
    const qint64 model = TextBuffer::memoryToOpen(memory.fileSize);
    std::printf("memory: a %lld-byte file opened takes %lld bytes more resident (peak %lld more); memoryToOpen says %lld\n",
                static_cast<long long>(memory.fileSize), static_cast<long long>(memory.resident),
                static_cast<long long>(memory.peak), static_cast<long long>(model));
    // A ratio up to 1.02 means the measured resident growth is at most 2% above the estimate.
    std::printf("RESULT text.memory %.2f %.2f MiB %.3f ratio<=1.02 memory of a 100 MB file opened / memoryToOpen()\n",
                double(memory.resident) / MiB, double(model) / MiB, double(memory.resident) / double(model));
    std::printf("RESULT text.memory.file %.2f %.2f MiB %.3f - memory of a 100 MB file opened / its size\n",
                double(memory.resident) / MiB, double(memory.fileSize) / MiB, double(memory.resident) / double(memory.fileSize));
    return 0;
}
