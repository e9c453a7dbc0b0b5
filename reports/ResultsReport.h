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
// `results`, in table order, to `path`. The report names the instrument the results come
// from, or gives each its own in a column when they come from several. False with `error`
// set: nothing to report (the status Print gives), an extension no format has, or a file
// that cannot be written (the path, then why).
bool WriteResultsReport(QList<TCalcQEL> results, const QString& path, TLang lang,
                        EPressureUnits unit, bool comments, const TLetterhead& letterhead,
                        QString& error, TExportNotes* notes = nullptr, int first = 1,
                        int count = -1);
