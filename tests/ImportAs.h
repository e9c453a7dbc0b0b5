// Results of one instrument into the library: each result takes the instrument's identity,
// as a download or a file of one instrument gives it.
#pragma once

#include "library/Library.h"

inline QList<TCalcQEL> withInstrument(const TQelInfo& info, QList<TCalcQEL> results)
{
    for (TCalcQEL& r : results)
        r.Instrument = info;
    return results;
}

inline bool importAs(TLibrary& lib, const TQelInfo& info, QList<TCalcQEL> results,
                     const QString& source, TLibraryImportCount& count,
                     const TLibrary::Progress& progress = {})
{
    return lib.import(withInstrument(info, std::move(results)), source, count, progress);
}
