/*
 * Reports which instruments a list of results came from. InstrumentsOf keeps one record per
 * InstrumentKey, in order of first appearance. SoleInstrumentName and InstrumentNames both branch
 * on Several, so for a non-empty list only one of them yields names.
 */
#include "ResultInstruments.h"

#include <QHash>
#include <QSet>

namespace {

// Compares each result with the first one; callers rule out an empty list, since first() needs at
// least one result.
bool Several(const QList<TCalcQEL>& results)
{
    for (const TCalcQEL& r : results)
        if (!SameInstrument(r.Instrument, results.first().Instrument))
            return true;
    return false;
}

} // namespace

QList<TQelInfo> InstrumentsOf(const QList<TCalcQEL>& results)
{
    QList<TQelInfo> out;
    QSet<quint32> seen;
    for (const TCalcQEL& r : results)
        if (const quint32 k = InstrumentKey(r.Instrument); !seen.contains(k)) {
            seen.insert(k);
            out.append(r.Instrument);
        }
    return out;
}

QString SoleInstrumentName(const QList<TCalcQEL>& results, TLang lang)
{
    if (results.isEmpty() || Several(results))
        return {};
    return DeviceDisplayName(results.first().Instrument, lang);
}

QStringList InstrumentNames(const QList<TCalcQEL>& results, TLang lang)
{
    if (results.isEmpty() || !Several(results))
        return {};
    // Few instruments, many results: each name is made once.
    QHash<quint32, QString> made;
    QStringList out;
    out.reserve(results.size());
    for (const TCalcQEL& r : results) {
        const quint32 k = InstrumentKey(r.Instrument);
        // insert() returns an iterator to the new name, so one lookup serves both branches;
        // results from A, B, A make two names and give [A, B, A].
        auto it = made.find(k);
        if (it == made.end())
            it = made.insert(k, DeviceDisplayName(r.Instrument, lang));
        out.append(it.value());
    }
    return out;
}
