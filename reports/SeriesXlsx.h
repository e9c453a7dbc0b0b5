// The pressure series as a workbook: a sheet per result, its identity on top and its samples
// below as numbers.
#pragma once

#include "data/QelTypes.h"
#include "reports/ReportExport.h"

#include <QList>
#include <QString>
#include <QStringList>

// The sheets' names for the results, in order: the date, time and № of each, with the
// characters a sheet name may not hold replaced, at most 31 characters, no two alike in any
// letter case.
QStringList seriesSheetNames(const QList<TCalcQEL>& results, TLang lang);

// Writes the series of the results at `rows` (in that order; positions that hold no result
// are passed over) to the workbook `path`: for each result a sheet with its date, time, №,
// object, material, instrument, m and W, then a table of its held samples, time in s
// (index / rate; no time where the rate is 0) and pressure in the unit, as numbers. A result
// without samples has its identity and the table's heading. `progress` counts results. False
// with `error` set when it cannot be written or is cancelled; the file appears only when
// whole.
bool exportSeriesXlsx(const QList<TCalcQEL>& results, const QList<int>& rows, TLang lang,
                      EPressureUnits unit, const QString& path, QString* error = nullptr,
                      const TExportProgress& progress = {});
