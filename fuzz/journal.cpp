// SPDX-License-Identifier: GPL-3.0-or-later
// Journals read whatever their bytes: the input itself as a journal, and a
// sound journal made from the input's edits, then cut and changed where the
// input says. Reading never crashes; what it calls sound reads again the
// same; made again onto its origin, a sound journal gives the text its
// edits made, and a damaged one the text of some earlier record; the
// passages of a lost origin are always made.
#include "journal.h"

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace ulmeno::text;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::abort();
    }
}

class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool empty() const { return m_at >= m_size; }
    unsigned byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    qint64 number(qint64 below) { return below <= 0 ? 0 : qint64((byte() << 8 | byte()) % quint64(below)); }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

const char16_t *const pieces[] = {u"a", u"\r", u"\n", u"\r\n", u"\u0105", u"\U0001F600", u"\xD83D", u"\xDE00",
                                  u"wklejony\r\ntekst"};

// Reads the journal and holds what it says to its own rules.
void readAndMakeAgain(const QByteArray &bytes, const std::shared_ptr<TextSource> &source)
{
    const JournalContents contents = readJournal(bytes);
    check(contents.soundBytes <= bytes.size(), "sound bytes within the journal");
    const JournalContents again = readJournal(bytes.first(contents.soundBytes));
    check(again.records == contents.records && again.origin == contents.origin, "the sound part reads the same");
    if (!contents.origin)
        return;
    addedPassages(contents);
    const Rebuilt rebuilt = replay(contents.records, 0, *contents.origin, source);
    check(rebuilt.changes <= contents.records.size(), "no more changes than records");
    check(rebuilt.cursor <= rebuilt.text->length() && rebuilt.anchor <= rebuilt.text->length(), "caret in the text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    readAndMakeAgain(raw, nullptr);

    Input input(data, size);
    auto source = std::make_shared<TextSource>(QByteArray("pocz\xb9tek\r\ndruga linia\r\n"), TextEncoding::Cp1250);
    source->buildIndex();
    TextBuffer text(source);
    JournalOrigin origin;
    origin.kind = JournalOrigin::Kind::File;
    origin.textUnits = text.length();
    origin.checksum = source->checksum();
    QByteArray journal = journalStart(origin);
    QList<QString> texts{text.units(0, text.length())};
    QList<qsizetype> ends;
    for (int step = 0; step < 64 && !input.empty(); ++step) {
        TextChange change;
        switch (input.byte() % 8) {
        case 0: change = text.undo(); break;
        case 1: change = text.redo(); break;
        default: {
            const qint64 at = input.number(text.length() + 1);
            const qint64 removed = input.number(text.length() - at + 1);
            change = text.replace(at, removed, QStringView(pieces[input.byte() % std::size(pieces)]));
            break;
        }
        }
        const qint64 caret = change.position + change.added;
        appendChange(journal, quint64(step + 1), step, change, text.snapshot().units(change.position, change.added),
                     caret, caret);
        texts.append(text.units(0, text.length()));
        ends.append(journal.size());
    }
    const JournalContents sound = readJournal(journal);
    const Rebuilt whole = replay(sound.records, 0, *sound.origin, source);
    check(whole.text->units(0, whole.text->length()) == texts.last(), "a sound journal makes the text again");

    // Cut and changed where the input says: the text of some record before the damage.
    const qsizetype cut = qsizetype(input.number(journal.size() + 1));
    QByteArray damaged = journal.first(cut);
    const qsizetype flip = qsizetype(input.number(damaged.size() + 1));
    if (flip < damaged.size())
        damaged[flip] = char(damaged[flip] ^ (1 << (input.byte() % 8)));
    readAndMakeAgain(damaged, source);
    const JournalContents contents = readJournal(damaged);
    if (contents.origin) {
        const Rebuilt rebuilt = replay(contents.records, 0, *contents.origin, source);
        const qsizetype kept = std::count_if(ends.begin(), ends.end(),
                                             [&](qsizetype end) { return end <= std::min(cut, flip); });
        check(qsizetype(contents.records.size()) >= kept, "every record before the damage read");
        check(rebuilt.text->units(0, rebuilt.text->length()) == texts[qsizetype(rebuilt.changes)],
              "a damaged journal makes an earlier text");
    }
    return 0;
}
