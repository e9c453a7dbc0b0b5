// The pressure series themselves as a spreadsheet file: one row per sample.
#pragma once

#include "data/QelTypes.h"
#include "reports/ReportExport.h"

#include <QList>
#include <QString>

// The header line's cells: date, time, №, the instrument (with `instruments`), sample
// index, time in s and pressure with the unit, in the language.
QStringList seriesCsvHeader(TLang lang, EPressureUnits unit, bool instruments = false);

// Writes the series of the results at `rows` (in that order; positions that hold no result
// are passed over) to `path`: a header, then for each result one row per held sample with
// its date, time, №, its instrument when the results come from several, the sample's index
// from 0, its time in s (index / rate, empty where
// the rate is 0) and its pressure in the unit. UTF-8 with a byte-order mark, separated as
// the table's CSV is, lines ending with CR LF; numbers with the user's decimal separator.
// `progress` counts results. False with `error` set when it cannot be written or is
// cancelled; the file appears only when whole.
bool exportSeriesCsv(const QList<TCalcQEL>& results, const QList<int>& rows, TLang lang,
                     EPressureUnits unit, const QString& path, QString* error = nullptr,
                     const TExportProgress& progress = {});
