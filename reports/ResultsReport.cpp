/*
 * Makes a report file from held results without a window. It picks the format from the path's
 * extension and asks chooseReport which kind of report the requested rows give. It fills the grid
 * and the instrument column, and adds a graph only for a single result. The prepared report's
 * engine then goes to exportReport. Every failure returns false with `error` set; a failed write's
 * reason is prefixed by the path.
 */
#include "ResultsReport.h"

#include "PreparedReport.h"
#include "ReportChoice.h"
#include "ReportGraph.h"
#include "data/ResultInstruments.h"
#include "data/StringGrid.h"
#include "data/Views.h"

#include <QDateTime>
#include <QFileInfo>

bool WriteResultsReport(QList<TCalcQEL> results, const QString& path, TLang lang,
                        EPressureUnits unit, bool comments, const TLetterhead& letterhead,
                        QString& error, TExportNotes* notes, int first, int count)
{
    const std::optional<TExportFormat> format = exportFormatForPath(path);
    if (!format) {
        error = QStringLiteral("%1: .%2 (%3)")
                    .arg(path, QFileInfo(path).suffix(), exportExtensionList(lang));
        return false;
    }
    const int held = int(results.size());
    // A negative count means every row from `first` to the last held one: with 10 held and `first`
    // 3, that is 8 rows.
    const TReportChoice choice =
        chooseReport(held, first, count < 0 ? held - first + 1 : count, comments, lang);
    if (choice.kind == TReportKind::None) {
        error = choice.status;
        return false;
    }
    TStringGrid grid;
    FillBasicGrid(grid, results, lang, unit);
    FillInstrumentColumn(grid, InstrumentNames(results, lang), lang);
    const TReportPicture graph =
        choice.kind == TReportKind::Single
            ? TReportPicture(reportGraph(results[choice.First - 1], lang, unit))
            : TReportPicture();
    TPreparedReport report(grid, results, choice, lang, graph, QDateTime::currentDateTime(),
                           letterhead, SoleInstrumentName(results, lang));
    QString why;
    if (!exportReport(report.engine(), *format, path, &why, {}, notes)) {
        error = path + QStringLiteral(": ") + why;
        return false;
    }
    return true;
}
