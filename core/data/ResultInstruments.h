// Which instrument each result came from. A workspace gathers results of several files and
// instruments, and an archive file names one instrument for all it holds, so the instrument
// of each result is kept beside the results. Results are told apart as a merge tells them
// apart (MeasurementIdentity): the instrument stays with its result however the results
// are sorted, merged, deleted and restored.
#pragma once

#include "data/QelTypes.h"

#include <QHash>
#include <QList>
#include <QStringList>

class TResultInstruments
{
public:
    // The results that have no instrument yet came from `info`.
    void claim(const QList<TCalcQEL>& results, const TQelInfo& info);
    // The result came from `info`, whatever was known of it before.
    void set(const TCalcQEL& result, const TQelInfo& info);
    // The instrument of a result; `fallback` when none was claimed for it.
    const TQelInfo& of(const TCalcQEL& result, const TQelInfo& fallback) const;
    // The display names of the results' instruments, one per result in list order, when the
    // results come from more than one instrument; empty when they come from one (or none).
    QStringList names(const QList<TCalcQEL>& results, const TQelInfo& fallback, TLang lang) const;
    void clear();

private:
    int indexOf(const TQelInfo& info);
    QList<TQelInfo> fInstruments;     // each instrument once
    QHash<QByteArray, int> fOfResult; // a result's identity -> its instrument in fInstruments
};

// Two identities name one instrument when model and serial number agree.
bool SameInstrument(const TQelInfo& a, const TQelInfo& b);
