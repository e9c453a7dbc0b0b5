// The report command: the report the Print command shows, written to a file.
#include "Commands.h"

#include "app/Settings.h"
#include "app/Workspace.h"
#include "data/StringGrid.h"
#include "i18n/Messages.h"
#include "reports/ExportFormats.h"
#include "reports/Letterhead.h"
#include "reports/ReportChoice.h"
#include "reports/ResultsReport.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qelcli {

namespace {

// The merged inputs' table rows A to B (default all) with the layout the Print command
// picks for them, in the format OUT's extension names, with the letterhead the window's
// settings hold: the window's own prepared report.
int cmdReport(const Options& o, QTextStream&, QTextStream& err)
{
    // Both are checked before anything is read, so a missing archive or a missing --out ends with
    // the usage code and opens no file.
    if (o.files.isEmpty() || o.out.isEmpty()) {
        complain(err, TBiText{"report: нужны архивный файл и --out FILE",
                              "report needs an archive file and --out FILE"}(o.lang));
        return ExitUsage;
    }
    // The format comes only from OUT's extension; an unknown one is reported with its suffix
    // lower-cased, so a name ending in .PDFX is reported as .pdfx.
    const std::optional<TExportFormat> format = exportFormatForPath(o.out);
    if (!format) {
        complain(err, TBiText{"неподдерживаемый формат отчёта: .%1",
                              "unsupported report format: .%1"}(o.lang)
                          .arg(QFileInfo(o.out).suffix().toLower()));
        return ExitUsage;
    }
    // first = 1 with last = -1 means all rows; last becomes the number of results held once the
    // files are open.
    int first = 1;
    int last = -1;
    if (o.rows) {
        // The whole value must be two decimal numbers joined by one hyphen; anything else, such as
        // 3 or 3-, leaves both at 0 and fails the check below.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d+)-(\\d+)$")).match(*o.rows);
        first = m.hasMatch() ? m.captured(1).toInt() : 0;
        last = m.hasMatch() ? m.captured(2).toInt() : 0;
        // For example 3-7 gives first 3 and last 7, five rows; 7-3 and 0-2 are refused with the
        // usage code.
        if (first < 1 || last < first) {
            complain(err, TBiText{"--rows задаются как A-B, где 1 <= A <= B",
                                  "--rows must be A-B with 1 <= A <= B"}(o.lang));
            return ExitUsage;
        }
    }

    // A --letterhead file that cannot be read fails the command; without that option the program's
    // saved settings are loaded instead.
    TGuiConfig cfg;
    if (o.letterhead) {
        if (!LoadConfigFrom(*o.letterhead, cfg)) {
            complain(err, TBiText{"не удалось прочитать заголовок отчёта из %1",
                                  "cannot read the letterhead from %1"}(o.lang)
                              .arg(*o.letterhead));
            return ExitFailure;
        }
    } else {
        LoadConfig(cfg);
    }

    TWorkspace ws;
    setUp(ws, o);
    if (!openFiles(ws, o.files, o, err))
        return ExitFailure;
    TQelBase& dev = *ws.device();
    // With the default range and 12 results held, last becomes 12 and rows 1 to 12 are reported;
    // --rows 5-20 over the same 12 is refused, naming 12. With no results held this bound check is
    // skipped.
    const int held = int(dev.GetArchCount());
    if (last < 0)
        last = held;
    if (held > 0 && last > held) {
        complain(err, TBiText{"--rows выходят за последний результат (%1)",
                              "--rows reach past the last result (%1)"}(o.lang)
                          .arg(held));
        return ExitFailure;
    }
    // chooseReport picks the layout from the number held, the first row and the row count; when it
    // picks None, its status text is written to stderr as it stands.
    const TReportChoice choice = chooseReport(held, first, last - first + 1, o.comments, o.lang);
    if (choice.kind == TReportKind::None) {
        err << choice.status << Qt::endl;
        return ExitFailure;
    }
    QString error;
    TExportNotes notes;
    // The rows go to the writer as a first row and a count, last - first + 1, the same pair
    // chooseReport got; the logo is built from the PNG the settings hold.
    if (!WriteResultsReport(dev.archive(), o.out, o.lang, o.unit, o.comments,
                            TLetterhead{cfg.ReportHeaderLines, logoFromPng(cfg.ReportHeaderLogo)},
                            error, &notes, first, last - first + 1)) {
        complain(err, error);
        return ExitFailure;
    }
    // Cut comments do not fail the command: the report stays written, a warning naming OUT and the
    // count goes to stderr, and the exit code is still ExitOk.
    if (notes.cutComments > 0)
        complain(err, o.out + QStringLiteral(": ") +
                          MsgN(msgCommentsCut, notes.cutComments, o.lang).arg(notes.cutComments));
    return ExitOk;
}

} // namespace

void addReportCommands(TCommandTable& table)
{
    // The entry holds the name, the usage line in both languages, the short description, the
    // options this command names, the handler and a function that builds the longer help.
    table.append({"report",
                  {"FILE.qel1x... --out OUT [--rows A-B] [--comments] [--letterhead FILE.ini]",
                   "FILE.qel1x... --out OUT [--rows A-B] [--comments] [--letterhead FILE.ini]"},
                  {"отчёт по слитым файлам; формат по расширению OUT",
                   "a report of the merged files, in the format OUT's extension names"},
                  {"out", "rows", "comments", "letterhead"},
                  cmdReport,
                  [](TLang lang) {
                      // The longer help fills %1 with the list of export extensions in the chosen
                      // language.
                      return TBiText{"Форматы: %1.\n"
                                     "Отчёт из нескольких страниц в виде картинок пишется в\n"
                                     "OUT_1, OUT_2, ... Заголовок отчёта берётся из настроек\n"
                                     "программы (QEL.ini).",
                                     "Formats: %1.\n"
                                     "A report of several pages as pictures is written as\n"
                                     "OUT_1, OUT_2, ... The letterhead is the one set in the\n"
                                     "program (QEL.ini)."}(lang)
                          .arg(exportExtensionList(lang));
                  }});
}

} // namespace qelcli
