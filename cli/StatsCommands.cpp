#include "StatsCommands.h"

#include "CliApp.h"
#include "data/ArchiveFile.h"
#include "data/Merge.h"
#include "data/Statistics.h"
#include "i18n/Messages.h"
#include "reports/SeriesCsv.h"

#include <QCommandLineParser>
#include <QJsonDocument>

namespace qelcli {

namespace {

struct Common
{
    TLang lang = enUS;
    EPressureUnits unit = puKPa;
    QList<TCalcQEL> results;
};

// The parser's --lang and --unit, and its files read and merged as the window merges them:
// newest first, each measurement once. False with a line on stderr, and the exit code.
bool readCommon(const QCommandLineParser& p, const QString& langOpt, const QString& unitOpt,
                Common& c, QTextStream& err, int& code)
{
    const QString lang = p.value(langOpt).toLower();
    if (lang != QLatin1String("en") && lang != QLatin1String("ru")) {
        err << "qel-cli: --lang must be en or ru" << Qt::endl;
        code = ExitUsage;
        return false;
    }
    c.lang = lang == QLatin1String("ru") ? ruRU : enUS;
    static const QStringList units{"kpa", "atm", "kgf", "mmhg"};
    const int unit = int(units.indexOf(p.value(unitOpt).toLower()));
    if (unit < 0) {
        err << "qel-cli: --unit must be kpa, atm, kgf or mmhg" << Qt::endl;
        code = ExitUsage;
        return false;
    }
    c.unit = EPressureUnits(unit);
    const QStringList files = p.positionalArguments().mid(1);
    if (files.isEmpty()) {
        err << "qel-cli: " << p.positionalArguments().value(0) << " needs an archive file"
            << Qt::endl;
        code = ExitUsage;
        return false;
    }
    for (const QString& f : files) {
        TQelInfo info{};
        QList<TCalcQEL> loaded;
        QString why;
        if (!LoadArchiveFile(f, c.results.size(), c.lang, info, loaded, why)) {
            err << Msg(msgFileCorrupted, c.lang) << f << " (" << why << ')' << Qt::endl;
            code = ExitFailure;
            return false;
        }
        c.results += loaded;
        RemoveDuplicates(c.results, int(loaded.size()));
    }
    return true;
}

QCommandLineOption langOption()
{
    return QCommandLineOption(QStringLiteral("lang"), QStringLiteral("en or ru."),
                              QStringLiteral("en|ru"), QStringLiteral("en"));
}

QCommandLineOption unitOption()
{
    return QCommandLineOption(QStringLiteral("unit"), QStringLiteral("kpa, atm, kgf or mmhg."),
                              QStringLiteral("unit"), QStringLiteral("kpa"));
}

} // namespace

int cmdStats(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "qel-cli stats FILE.qel1x... [--by object|material|day] [--json] [--unit U]\n"
        "n, mean, standard deviation, coefficient of variation, min and max of m, a, h, "
        "Patm and t."));
    p.addHelpOption();
    const QCommandLineOption byOpt(QStringLiteral("by"),
                                   QStringLiteral("Group by object, material or day."),
                                   QStringLiteral("group"));
    const QCommandLineOption jsonOpt(QStringLiteral("json"), QStringLiteral("Print JSON."));
    const QCommandLineOption langOpt = langOption();
    const QCommandLineOption unitOpt = unitOption();
    p.addOptions({byOpt, jsonOpt, langOpt, unitOpt});
    if (!p.parse(args)) {
        err << "qel-cli: " << p.errorText() << Qt::endl;
        return ExitUsage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        out << p.helpText();
        return ExitOk;
    }
    TStatGrouping by = TStatGrouping::None;
    if (p.isSet(byOpt)) {
        const QString v = p.value(byOpt).toLower();
        if (v == QLatin1String("object"))
            by = TStatGrouping::Object;
        else if (v == QLatin1String("material"))
            by = TStatGrouping::Material;
        else if (v == QLatin1String("day"))
            by = TStatGrouping::Day;
        else {
            err << "qel-cli: --by must be object, material or day" << Qt::endl;
            return ExitUsage;
        }
    }
    Common c;
    int code = ExitOk;
    if (!readCommon(p, langOpt.names().first(), unitOpt.names().first(), c, err, code))
        return code;
    const QList<TStatGroup> groups = ResultStatistics(c.results, by, c.unit);
    if (p.isSet(jsonOpt))
        out << QString::fromUtf8(
            QJsonDocument(StatisticsJson(groups, by, c.unit)).toJson(QJsonDocument::Indented));
    else
        out << StatisticsText(groups, by, c.lang, c.unit);
    out.flush();
    return ExitOk;
}

int cmdSeries(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("qel-cli series FILE.qel1x... (--index N | --all) [--unit U] --out OUT.csv\n"
                       "One CSV row per pressure sample. Results are counted from 0, the newest."));
    p.addHelpOption();
    const QCommandLineOption indexOpt(
        QStringLiteral("index"), QStringLiteral("Result index (0 = newest)."), QStringLiteral("N"));
    const QCommandLineOption allOpt(QStringLiteral("all"), QStringLiteral("Every result."));
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("CSV file to write."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption langOpt = langOption();
    const QCommandLineOption unitOpt = unitOption();
    p.addOptions({indexOpt, allOpt, outOpt, langOpt, unitOpt});
    if (!p.parse(args)) {
        err << "qel-cli: " << p.errorText() << Qt::endl;
        return ExitUsage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        out << p.helpText();
        return ExitOk;
    }
    bool indexOk = false;
    const int index = p.value(indexOpt).toInt(&indexOk);
    if (p.isSet(indexOpt) == p.isSet(allOpt) || (p.isSet(indexOpt) && (!indexOk || index < 0)) ||
        p.value(outOpt).isEmpty()) {
        err << "qel-cli: series needs --index N or --all, and --out OUT.csv" << Qt::endl;
        return ExitUsage;
    }
    Common c;
    int code = ExitOk;
    if (!readCommon(p, langOpt.names().first(), unitOpt.names().first(), c, err, code))
        return code;
    QList<int> rows;
    if (p.isSet(allOpt)) {
        for (int i = 0; i < c.results.size(); ++i)
            rows.append(i);
    } else if (index >= c.results.size()) {
        err << "qel-cli: no result " << index << " (the files hold " << c.results.size() << ')'
            << Qt::endl;
        return ExitFailure;
    } else {
        rows.append(index);
    }
    QString why;
    if (!exportSeriesCsv(c.results, rows, c.lang, c.unit, p.value(outOpt), &why)) {
        err << "qel-cli: " << p.value(outOpt) << ": " << why << Qt::endl;
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace qelcli
