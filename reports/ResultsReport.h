// A report file of results held outside a window: the report Print makes of them, in the
// format the file's extension names. The command line's reports and the library's exports
// are all made here.
#pragma once

#include "ExportFormats.h"
#include "Letterhead.h"
#include "data/QelTypes.h"

#include <QList>
#include <QString>

// Writes the report of table rows `first` to `first + count - 1` (all by default) of
// `results`, in table order, to `path`. `sources` are the identities the results came
// with, for the report to name the instrument. False with `error` set: nothing to report
// (the status Print gives), an extension no format has, or a file that cannot be written
// (the path, then why).
bool WriteResultsReport(QList<TCalcQEL> results, const QList<TQelInfo>& sources,
                        const QString& path, TLang lang, EPressureUnits unit, bool comments,
                        const TLetterhead& letterhead, QString& error,
                        TExportNotes* notes = nullptr, int first = 1, int count = -1);
