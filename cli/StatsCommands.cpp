// Commands over the results of archive files: their statistics and their pressure series.
#include "Commands.h"

#include "data/ArchiveFile.h"
#include "data/Merge.h"
#include "data/Statistics.h"
#include "i18n/Messages.h"
#include "reports/SeriesCsv.h"
#include "reports/SeriesXlsx.h"

#include <QJsonDocument>

namespace qelcli {

namespace {

// The files read and merged as the window merges them: newest first, each measurement
// once (with the instrument of its first copy). False with a line on stderr.
bool readFiles(const Options& o, QList<TCalcQEL>& results, QTextStream& err)
{
    // Each file is read and appended in turn; an error in any file stops the loop and returns
    // false, with the results of the earlier files still in results.
    for (const QString& f : o.files) {
        TQelInfo info{};
        QList<TCalcQEL> loaded;
        QString why;
        // results.size() is passed as the number already held, so the loader checks the archive
        // limit against the merged total rather than against this file alone; the loader clears
        // loaded before filling it.
        if (!LoadArchiveFile(f, results.size(), o.lang, info, loaded, why)) {
            complain(err, Msg(msgFileCorrupted, o.lang) + f + QStringLiteral(" (") + why + u')');
            return false;
        }
        results += loaded;
        // Duplicates are removed after each file rather than once at the end, with the count this
        // file just appended passed alongside the merged list.
        RemoveDuplicates(results, int(loaded.size()));
    }
    return true;
}

int cmdStats(const Options& o, QTextStream& out, QTextStream& err)
{
    if (!needFiles(o, err))
        return ExitUsage;
    // --by is matched without regard to case, so Day and DAY both work; an empty value keeps a
    // single ungrouped set, and any other word is a usage error raised before the files are read.
    TStatGrouping by = TStatGrouping::None;
    const QString v = o.by.toLower();
    if (v == QLatin1String("object"))
        by = TStatGrouping::Object;
    else if (v == QLatin1String("material"))
        by = TStatGrouping::Material;
    else if (v == QLatin1String("day"))
        by = TStatGrouping::Day;
    else if (v == QLatin1String("instrument"))
        by = TStatGrouping::Instrument;
    else if (!v.isEmpty()) {
        complain(err, TBiText{"--by: object, material, day или instrument",
                              "--by must be object, material, day or instrument"}(o.lang));
        return ExitUsage;
    }
    QList<TCalcQEL> results;
    if (!readFiles(o, results, err))
        return ExitFailure;
    QList<TStatGroup> groups;
    // Grouping by instrument passes one key per result, in the same order as results, taken from
    // the display name instead of a TStatGrouping value.
    if (by == TStatGrouping::Instrument) {
        // Named as the instrument box and the table name them.
        QStringList keys;
        keys.reserve(results.size());
        for (const TCalcQEL& r : results)
            keys.append(DeviceDisplayName(r.Instrument, o.lang));
        groups = ResultStatistics(results, keys, o.unit);
    } else {
        groups = ResultStatistics(results, by, o.unit);
    }
    // --json prints indented JSON built from the same groups and the same unit; without it a text
    // table in the chosen language is printed.
    if (o.json)
        writeRaw(
            out,
            QString::fromUtf8(
                QJsonDocument(StatisticsJson(groups, by, o.unit)).toJson(QJsonDocument::Indented)));
    else
        writeRaw(out, StatisticsText(groups, by, o.lang, o.unit));
    return ExitOk;
}

int cmdSeries(const Options& o, QTextStream&, QTextStream& err)
{
    if (!needFiles(o, err))
        return ExitUsage;
    // Exactly one of --index and --all must be given: --index 2 with --all makes both sides true,
    // neither makes both false, and either case is a usage error, as is a missing --out. A
    // negative index counts as not given.
    if ((o.index >= 0) == o.all || o.out.isEmpty()) {
        complain(err,
                 TBiText{"series: нужны --index N или --all и --out OUT.csv|OUT.xlsx",
                         "series needs --index N or --all, and --out OUT.csv|OUT.xlsx"}(o.lang));
        return ExitUsage;
    }
    QList<TCalcQEL> results;
    if (!readFiles(o, results, err))
        return ExitFailure;
    QList<int> rows;
    // --all exports every merged result, in the order of the merged list.
    if (o.all) {
        for (int i = 0; i < results.size(); ++i)
            rows.append(i);
    } else if (o.index >= results.size()) {
        complain(err, TBiText{"нет результата %1 (в файлах их %2)",
                              "no result %1 (the files hold %2)"}(o.lang)
                          .arg(o.index)
                          .arg(results.size()));
        return ExitFailure;
    } else {
        rows.append(o.index);
    }
    // The name tells the form: a workbook for .xlsx, CSV for any other.
    const bool xlsx = o.out.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
    QString why;
    // Because the extension test ignores case, OUT.XLSX gives a workbook while out.txt gives CSV;
    // on failure the exporter fills why, which is printed after the file name.
    if (!(xlsx ? exportSeriesXlsx(results, rows, o.lang, o.unit, o.out, &why)
               : exportSeriesCsv(results, rows, o.lang, o.unit, o.out, &why))) {
        complain(err, o.out + QStringLiteral(": ") + why);
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace

void addStatsCommands(TCommandTable& table)
{
    // stats names only by and json as its own options, although its usage line also shows --unit.
    table.append({"stats",
                  {"FILE.qel1x... [--by object|material|day|instrument] [--json] [--unit U]",
                   "FILE.qel1x... [--by object|material|day|instrument] [--json] [--unit U]"},
                  {"n, среднее, СКО, коэф. вариации, мин. и макс. m, a, h, Pатм, t",
                   "n, mean, SD, CV, min and max of m, a, h, Patm, t"},
                  {"by", "json"},
                  cmdStats});
    // series names index, all and out; its handler checks that exactly one of the first two is
    // given.
    table.append({"series",
                  {"FILE.qel1x... --index N|--all --out OUT.csv|OUT.xlsx",
                   "FILE.qel1x... --index N|--all --out OUT.csv|OUT.xlsx"},
                  {"серии давления: строка CSV на отсчёт или лист книги XLSX на результат",
                   "pressure series: one CSV row per sample, or one XLSX sheet per result"},
                  {"index", "all", "out"},
                  cmdSeries});
}

} // namespace qelcli
