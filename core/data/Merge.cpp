#include "Merge.h"

#include "i18n/Messages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The identifying fields as one integer that orders like CompareResults, reversed: a larger
// key is newer. The signed bytes are offset by 0x80 so that they order as unsigned.
uint64_t resultKey(const TArchBase& b)
{
    const auto ord = [](int8_t v) { return uint64_t(uint8_t(v) ^ 0x80u); };
    const TQelDateTime& d = b.DateTime;
    return ord(d.Year) << 48 | ord(d.Month) << 40 | ord(d.Day) << 32 | ord(d.Hour) << 24 |
           ord(d.Minute) << 16 | uint64_t(b.Num);
}

// What was measured, as bytes that compare equal exactly for copies of one measurement.
// Two instruments number their results each for itself, so results of two of them can
// share date, time and number; what was measured tells them apart. The object's and
// material's names are left out: they are texts a catalogue may have renamed between two
// downloads. Floats go by their bits, so that NaN is NaN.
using TMeasured = std::array<char, 33>;

TMeasured measuredOf(const TCalcQEL& r)
{
    TMeasured out{};
    char* p = out.data();
    const auto put = [&p](const auto& field) {
        std::memcpy(p, &field, sizeof field);
        p += sizeof field;
    };
    put(r.measMode());
    put(r.sampleCount());
    put(r.sampleFreq());
    put(r.testTime());
    put(r.startCode());
    put(r.stopCode());
    put(r.airCode());
    put(r.temperature());
    put(r.crc());
    // The table shows an m that is not a finite number as 0 and keeps the 0, so 0 (of
    // either sign) and every non-finite value count as one value.
    const float m = r.mValue() != 0.0f ? r.mValue() : 0.0f;
    put(m);
    put(r.h());
    put(r.w());
    static_assert(sizeof(uint8_t) + 6 * sizeof(uint16_t) + 3 * sizeof(float) +
                      2 * sizeof(uint32_t) ==
                  sizeof(TMeasured));
    return out;
}

} // namespace

QByteArray MeasurementIdentity(const TCalcQEL& r)
{
    const uint64_t key = resultKey(r.base());
    const TMeasured measured = measuredOf(r);
    QByteArray out(reinterpret_cast<const char*>(&key), sizeof key);
    out.append(measured.data(), qsizetype(measured.size()));
    return out;
}

int CompareResults(const TCalcQEL& x, const TCalcQEL& y)
{
    const TArchBase a = x.base();
    const TArchBase b = y.base();
    const int8_t xs[] = {a.DateTime.Year, a.DateTime.Month, a.DateTime.Day, a.DateTime.Hour,
                         a.DateTime.Minute};
    const int8_t ys[] = {b.DateTime.Year, b.DateTime.Month, b.DateTime.Day, b.DateTime.Hour,
                         b.DateTime.Minute};
    for (int i = 0; i < 5; ++i) {
        if (xs[i] != ys[i])
            return xs[i] > ys[i] ? -1 : 1;
    }
    if (a.Num != b.Num)
        return a.Num > b.Num ? -1 : 1;
    return 0;
}

TArchDupStat RemoveDuplicates(QList<TCalcQEL>& results, int lastReaded)
{
    const qsizetype before = results.size();

    // Sort positions by key, newest first; equal keys keep their archive order, so the
    // outcome does not depend on the sort.
    struct Entry
    {
        uint64_t key;
        qsizetype pos;
    };
    std::vector<Entry> order;
    order.reserve(size_t(before));
    for (qsizetype i = 0; i < before; ++i)
        order.push_back({resultKey(results[i].base()), i});
    std::sort(order.begin(), order.end(), [](const Entry& l, const Entry& r) {
        return l.key != r.key ? l.key > r.key : l.pos < r.pos;
    });

    // Of each measurement's copies (a run of equal keys holds those of one instrument or
    // of several) the first with the longest comment stays. Results are moved, never
    // copied: their series can be long.
    QList<TCalcQEL> kept;
    kept.reserve(before);
    const auto whole = [](const TCalcQEL& r) { return r.Samples.size() >= r.sampleCount(); };
    std::vector<std::pair<TMeasured, qsizetype>> copies; // of one run, by what was measured
    std::vector<std::pair<size_t, size_t>> groups;       // their ranges, in archive order
    for (size_t run = 0; run < order.size();) {
        size_t next = run + 1;
        while (next < order.size() && order[next].key == order[run].key)
            ++next;
        copies.clear();
        for (size_t i = run; i < next; ++i)
            copies.emplace_back(measuredOf(results[order[i].pos]), order[i].pos);
        // Sorted, not compared in pairs: a file of many results of one minute stays quick.
        std::sort(copies.begin(), copies.end());
        groups.clear();
        for (size_t g = 0; g < copies.size();) {
            size_t h = g + 1;
            while (h < copies.size() && copies[h].first == copies[g].first)
                ++h;
            groups.emplace_back(g, h);
            g = h;
        }
        std::sort(groups.begin(), groups.end(), [&copies](const auto& l, const auto& r) {
            return copies[l.first].second < copies[r.first].second;
        });
        for (const auto& [from, to] : groups) {
            qsizetype best = copies[from].second;
            for (size_t i = from + 1; i < to; ++i) {
                if (results[copies[i].second].UserComment.size() > results[best].UserComment.size())
                    best = copies[i].second;
            }
            TCalcQEL& keep = results[best];
            // A copy cut short (an interrupted download) takes the whole series of another
            // copy: the comment rule must not cost samples.
            if (!whole(keep)) {
                for (size_t i = from; i < to; ++i) {
                    TCalcQEL& other = results[copies[i].second];
                    if (whole(other) && other.sampleCount() == keep.sampleCount()) {
                        keep.Samples = std::move(other.Samples);
                        break;
                    }
                }
            }
            kept.append(std::move(keep));
        }
        run = next;
    }
    results = std::move(kept); // frees the copies left behind

    TArchDupStat stat;
    stat.Duplicates = int32_t(before - results.size());
    stat.Uniquie = int32_t(results.size());
    // Duplicates among results held before the read would make it negative.
    stat.New = std::max(0, lastReaded - stat.Duplicates);
    return stat;
}

void TMergeCount::addHeld(int count)
{
    add({0, count, count});
}

void TMergeCount::add(const TArchDupStat& step)
{
    if (fInputs++ == 0)
        fFirstNew = step.New;
    else
        fLaterNew += step.New;
    fDuplicates += step.Duplicates;
    fUnique = step.Uniquie;
}

TArchDupStat TMergeCount::total() const
{
    return {fDuplicates, fUnique, fInputs == 1 ? fFirstNew : fLaterNew};
}

qsizetype RemoveResultBlock(QList<TCalcQEL>& results, qsizetype start, qsizetype count)
{
    if (start < 0 || count <= 0 || start >= results.size())
        return 0;
    const qsizetype n = std::min(count, results.size() - start);
    results.remove(start, n);
    return n;
}

namespace {

QString countsText(TMsg head, const TArchDupStat& stat, TLang lang)
{
    return Msg(head, lang) + QString::number(stat.Duplicates) +
           MsgN(msgDuplicates, stat.Duplicates, lang) + QString::number(stat.Uniquie) +
           MsgN(msgUnique, stat.Uniquie, lang) + QString::number(stat.New) +
           MsgN(msgNewEntries, stat.New, lang);
}

} // namespace

QString ArchReadText(const TArchDupStat& stat, TLang lang)
{
    return countsText(msgArchRead, stat, lang) + u' ';
}

QString FileOpenedText(const TArchDupStat& stat, TLang lang)
{
    return countsText(msgFileOpened, stat, lang);
}

QString ArchIncompleteText(const TArchReadOutcome& outcome, TLang lang)
{
    return MsgN(msgArchIncomplete, outcome.Announced, lang)
        .arg(outcome.Received)
        .arg(outcome.Announced)
        .arg(outcome.Incomplete);
}
