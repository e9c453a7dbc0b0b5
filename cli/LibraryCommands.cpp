// The library's commands: import, list, stats, export and delete, on the library of
// --library, else the one the settings name.
#include "Commands.h"

#include "app/LibraryService.h"
#include "app/Settings.h"
#include "data/Statistics.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"
#include "reports/ExportFormats.h"
#include "reports/Letterhead.h"
#include "reports/ResultsReport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace qelcli {

namespace {

// Hides what is typed on the terminal while it lives.
class TNoEcho
{
public:
    TNoEcho()
    {
#ifdef Q_OS_WIN
        fIn = GetStdHandle(STD_INPUT_HANDLE);
        fQuiet =
            GetConsoleMode(fIn, &fOld) && SetConsoleMode(fIn, fOld & ~DWORD(ENABLE_ECHO_INPUT));
#else
        fQuiet = tcgetattr(STDIN_FILENO, &fOld) == 0;
        if (fQuiet) {
            termios noEcho = fOld;
            noEcho.c_lflag &= tcflag_t(~ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
        }
#endif
    }
    ~TNoEcho()
    {
        if (!fQuiet)
            return;
#ifdef Q_OS_WIN
        SetConsoleMode(fIn, fOld);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &fOld);
#endif
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    bool fQuiet = false;
#ifdef Q_OS_WIN
    HANDLE fIn = nullptr;
    DWORD fOld = 0;
#else
    termios fOld{};
#endif
};

bool stdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// The password of a shared library, typed on the terminal without echo; none without one.
QString askPassword(const QString& address, TLang lang)
{
    if (!stdinIsTerminal())
        return {};
    std::fputs(qPrintable(Msg(msgLibPassword, lang).arg(address)), stderr);
    std::fflush(stderr);
    char line[512] = {};
    bool got = false;
    {
        const TNoEcho hidden;
        got = std::fgets(line, sizeof line, stdin) != nullptr;
    }
    std::fputc('\n', stderr);
    return got ? QString::fromLocal8Bit(line).chopped(QByteArray(line).endsWith('\n') ? 1 : 0)
               : QString();
}

QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}
QJsonValue number(const std::optional<double>& v)
{
    return v ? number(*v) : QJsonValue(QJsonValue::Null);
}

QString isoDateTime(const TQelDateTime& dt)
{
    return QStringLiteral("%1-%2-%3T%4:%5")
        .arg(2000 + dt.Year, 4, 10, QChar(u'0'))
        .arg(int(dt.Month), 2, 10, QChar(u'0'))
        .arg(int(dt.Day), 2, 10, QChar(u'0'))
        .arg(int(dt.Hour), 2, 10, QChar(u'0'))
        .arg(int(dt.Minute), 2, 10, QChar(u'0'));
}

// A column's value in the JSON of a result: numbers at full precision (the pressure in
// kPa), undefined ones null; the date holds the time as well.
QJsonValue entryValue(EResultColumn column, const TLibraryEntry& e, const TLibraryValues& v)
{
    const TCalcQEL& r = e.result;
    switch (column) {
    case rcDate:
        return isoDateTime(r.dateTime());
    case rcTime:
        break;
    case rcNumber:
        return int(r.num());
    case rcW:
        return qint64(r.w());
    case rcObject:
        return v.object;
    case rcMaterial:
        return v.material;
    case rcM:
        return number(v.m);
    case rcA:
        return number(v.a);
    case rcH:
        return number(v.h);
    case rcPatm:
        return number(v.patm);
    case rcTemperature:
        return number(v.t);
    case rcInstrument:
        return e.instrument;
    case rcImported:
        return e.imported.toString(Qt::ISODate);
    case rcComment:
        return e.result.UserComment;
    case rcVerdict: // not a column of the list
        break;
    }
    return QJsonValue::Null;
}

QJsonObject entryJson(const TLibraryEntry& e)
{
    const TLibraryValues v = LibraryValues(e.result);
    QJsonObject o;
    static const QList<EResultColumn> columns = ColumnsFor(cuLibrary);
    for (const EResultColumn c : columns)
        if (const char* name = ResultColumn(c).json)
            o.insert(QLatin1StringView(name), entryValue(c, e, v));
    // Beside the columns: the instrument's serial and where the result came from.
    o.insert(QStringLiteral("serial"), int(e.info.SerialNumber));
    o.insert(QStringLiteral("source"), e.source);
    return o;
}

QJsonObject summaryJson(const TStatFigures& f)
{
    return {{QStringLiteral("n"), f.n},
            {QStringLiteral("mean"), number(f.mean)},
            {QStringLiteral("sd"), number(f.sd)},
            {QStringLiteral("cv"), number(f.cv)},
            {QStringLiteral("min"), number(f.min)},
            {QStringLiteral("max"), number(f.max)}};
}

// The list as a JSON array, each result written as the database gives it: the same text
// QJsonDocument writes of the whole array, without holding it. A query that fails before
// its first row prints nothing.
bool listJson(TLibrary& lib, const TLibraryFilter& f, QTextStream& out)
{
    bool any = false;
    const bool ok = lib.forEach(f, {}, false, [&](const TLibraryEntry& e) {
        QByteArray object = QJsonDocument(entryJson(e)).toJson(QJsonDocument::Indented);
        object.chop(1);                 // its last line break
        object.replace("\n", "\n    "); // one level deeper, inside the array
        out << (any ? ",\n    " : "[\n    ") << QString::fromUtf8(object);
        any = true;
        return true;
    });
    if (any)
        out << "\n]\n";
    else if (ok)
        out << "[\n]\n";
    return ok;
}

// The list as the results table's text, made a block of rows at a time: the header once,
// then each block's rows as a table of those results alone gives them.
bool listTable(TLibrary& lib, const TLibraryFilter& f, TLang lang, EPressureUnits unit,
               QTextStream& out)
{
    constexpr qsizetype kBlock = 1000;
    QList<TCalcQEL> results;
    QStringList instruments;
    bool header = true;
    const auto write = [&] {
        TStringGrid grid;
        FillBasicGrid(grid, results, lang, unit);
        // Every list names the instruments, an empty one too (its one empty row).
        FillInstrumentColumn(grid, results.isEmpty() ? QStringList{QString()} : instruments, lang);
        const int rows = grid.rowCountAll();
        QString text = TableRowsText(grid, results, 1, rows - 1, lang);
        if (!header)
            text.remove(0, text.indexOf(QLatin1String("\r\n")) + 2);
        out << text;
        header = false;
        results.clear();
        instruments.clear();
    };
    const bool ok = lib.forEach(f, {}, false, [&](const TLibraryEntry& e) {
        results.append(e.result);
        instruments.append(DeviceDisplayName(e.info, lang));
        if (results.size() == kBlock)
            write();
        return true;
    });
    // An empty list is the header and one empty row, as the table shows it.
    if (ok && (header || !results.isEmpty()))
        write();
    return ok;
}

// The library service of one command: the settings read once, the texts in the command's
// language, --library over the settings' library, a server's password asked on the terminal.
class TCommandLibrary
{
public:
    explicit TCommandLibrary(const Options& o) : fService(fConfig)
    {
        LoadConfig(fConfig);
        fConfig.Lang = o.lang;
        fService.setLocation(o.library);
        fService.setPasswordPrompt(
            [lang = o.lang](const QString& address) { return askPassword(address, lang); });
    }
    // The library, opened; null with the reason on `err`.
    TLibrary* open(QTextStream& err)
    {
        TLibrary* lib = fService.library();
        if (!lib)
            err << fService.lastError() << Qt::endl;
        return lib;
    }
    const TGuiConfig& config() const { return fConfig; }

private:
    TGuiConfig fConfig;
    TLibraryService fService;
};

// Imports the files and folders, each input that is not imported named on `err` with why.
bool importInputs(TLibrary& lib, const QStringList& inputs, TLang lang, TLibraryImportCount& count,
                  QTextStream& err)
{
    TLibraryFilesImport done;
    const bool ok = TLibraryService::ImportFiles(lib, inputs, lang, done);
    for (const QString& failed : done.failed)
        err << failed << Qt::endl;
    count = done.count;
    return ok;
}

int cmdImport(const Options& o, QTextStream& out, QTextStream& err)
{
    if (o.files.isEmpty()) {
        complain(err, TBiText{"library import: нужны файлы или папки",
                              "library import needs files or folders"}(o.lang));
        return ExitUsage;
    }
    TCommandLibrary library(o);
    TLibrary* lib = library.open(err);
    if (!lib)
        return ExitFailure;
    TLibraryImportCount count;
    const bool ok = importInputs(*lib, o.files, o.lang, count, err);
    out << LibraryImportedText(count, o.lang) << Qt::endl;
    return ok ? ExitOk : ExitFailure;
}

int cmdList(const Options& o, QTextStream& out, QTextStream& err)
{
    TCommandLibrary library(o);
    TLibrary* lib = library.open(err);
    if (!lib)
        return ExitFailure;
    const bool ok =
        o.json ? listJson(*lib, o.filter, out) : listTable(*lib, o.filter, o.lang, o.unit, out);
    out.flush();
    if (!ok) {
        err << lib->lastError() << Qt::endl;
        return ExitFailure;
    }
    return ExitOk;
}

int cmdStats(const Options& o, QTextStream& out, QTextStream& err)
{
    static const QStringList groups{"object", "material", "instrument", "day"};
    const int by = int(groups.indexOf(o.by.toLower()));
    if (by < 0) {
        complain(err,
                 TBiText{"library stats: нужен --by object, material, instrument или day",
                         "library stats needs --by object, material, instrument or day"}(o.lang));
        return ExitUsage;
    }
    TCommandLibrary library(o);
    TLibrary* lib = library.open(err);
    if (!lib)
        return ExitFailure;
    const auto stats = lib->stats(o.filter, TLibraryGroup(by));
    if (!stats) {
        err << lib->lastError() << Qt::endl;
        return ExitFailure;
    }
    if (o.json) {
        QJsonArray a;
        for (const TStatGroup& g : LibraryStatGroups(*stats)) {
            QJsonObject group{{QStringLiteral("group"), g.key},
                              {QStringLiteral("results"), g.results}};
            for (int q = 0; q < sqCount_; ++q)
                group.insert(
                    QLatin1StringView(ResultColumn(StatQuantityColumn(TStatQuantity(q))).json),
                    summaryJson(g.q[q]));
            a.append(group);
        }
        out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented));
        out.flush();
        return ExitOk;
    }
    // The table the library window shows and copies.
    out << StatisticsText(LibraryStatGroups(*stats), LibraryStatGrouping(TLibraryGroup(by)), o.lang,
                          puKPa);
    out.flush();
    return ExitOk;
}

// OUT.qel1x gets the results as the library holds them; any other format the report Print
// makes of them, newest first.
int cmdExport(const Options& o, QTextStream&, QTextStream& err)
{
    if (o.out.isEmpty()) {
        complain(err, TBiText{"library export: нужен --out OUT",
                              "library export needs --out OUT"}(o.lang));
        return ExitUsage;
    }
    const bool archive = o.out.endsWith(QLatin1String(".qel1x"), Qt::CaseInsensitive);
    if (!archive && !exportFormatForPath(o.out)) {
        complain(err, TBiText{"неподдерживаемый формат отчёта: .%1",
                              "unsupported report format: .%1"}(o.lang)
                          .arg(QFileInfo(o.out).suffix().toLower()));
        return ExitUsage;
    }
    TCommandLibrary library(o);
    TLibrary* lib = library.open(err);
    if (!lib)
        return ExitFailure;
    if (archive) {
        qint64 written = 0;
        if (!lib->exportArchive(o.filter, o.out, &written)) {
            err << lib->lastError() << Qt::endl;
            return ExitFailure;
        }
        return ExitOk;
    }
    // The results come one at a time, their series only for the one result whose report
    // has the graph: a table of many results never holds their series.
    const qint64 n = lib->count(o.filter);
    QList<TCalcQEL> results;
    const bool read =
        n > 0 && lib->forEach(o.filter, TLibrarySort{}, n == 1, [&results](const TLibraryEntry& e) {
            results << e.result;
            return true;
        });
    if (!read || results.isEmpty()) {
        err << (n == 0 ? Msg(msgLibNothingSelected, o.lang) : lib->lastError()) << Qt::endl;
        return ExitFailure;
    }
    const TGuiConfig& cfg = library.config();
    QString error;
    if (!WriteResultsReport(results, o.out, o.lang, o.unit, false,
                            TLetterhead{cfg.ReportHeaderLines, logoFromPng(cfg.ReportHeaderLogo)},
                            error)) {
        complain(err, error);
        return ExitFailure;
    }
    return ExitOk;
}

int cmdDelete(const Options& o, QTextStream& out, QTextStream& err)
{
    if (!o.yes) {
        err << Msg(msgLibNeedYes, o.lang) << Qt::endl;
        return ExitUsage;
    }
    TCommandLibrary library(o);
    TLibrary* lib = library.open(err);
    if (!lib)
        return ExitFailure;
    const qint64 n = lib->remove(o.filter);
    if (n < 0) {
        err << lib->lastError() << Qt::endl;
        return ExitFailure;
    }
    out << Msg(msgLibDeleted, o.lang).arg(n) << Qt::endl;
    return ExitOk;
}

// What FILTERS stands for in the commands' usage.
QString filtersText(TLang lang)
{
    return TBiText{"ФИЛЬТРЫ — параметры --object, --material, --instrument, --from, --to и\n"
                   "--search; результат отвечает всем заданным.",
                   "FILTERS are the options --object, --material, --instrument, --from, --to and\n"
                   "--search; a result meets every one given."}(lang);
}

} // namespace

bool importSavedFile(const Options& o, const QString& file, QTextStream& out, QTextStream& err)
{
    TCommandLibrary library(o);
    TLibrary* lib = library.open(err);
    if (!lib)
        return false;
    TLibraryImportCount count;
    if (!importInputs(*lib, {file}, o.lang, count, err))
        return false;
    out << LibraryImportedText(count, o.lang) << Qt::endl;
    return true;
}

void addLibraryCommands(TCommandTable& table)
{
    const QStringList filters{"object", "material", "instrument", "from", "to", "search"};
    table.append({"library import",
                  {"ПУТЬ...", "PATH..."},
                  {"импортировать в библиотеку архивные файлы и папки с ними",
                   "import archive files, and folders searched for them, into the library"},
                  {"library"},
                  cmdImport});
    table.append({"library list",
                  {"[ФИЛЬТРЫ] [--json]", "[FILTERS] [--json]"},
                  {"результаты библиотеки, новые сначала, как таблица или JSON",
                   "the library's results, newest first, as the table or JSON"},
                  QStringList{"library", "json"} + filters,
                  cmdList,
                  filtersText});
    table.append({"library stats",
                  {"[ФИЛЬТРЫ] --by object|material|instrument|day [--json]",
                   "[FILTERS] --by object|material|instrument|day [--json]"},
                  {"n, среднее, СКО, коэф. вариации, мин. и макс. m, a, h, Pатм, t по группам",
                   "n, mean, SD, CV, min and max of m, a, h, Patm, t per group"},
                  QStringList{"library", "by", "json"} + filters,
                  cmdStats,
                  filtersText});
    table.append({"library export",
                  {"[ФИЛЬТРЫ] --out OUT", "[FILTERS] --out OUT"},
                  {"записать результаты в архивный файл или отчёт",
                   "write the results to an archive file or a report"},
                  QStringList{"library", "out"} + filters,
                  cmdExport,
                  [](TLang lang) {
                      return filtersText(lang) + u'\n' +
                             TBiText{
                                 "OUT.qel1x получает результаты как они есть, иное расширение —\n"
                                 "отчёт, как его пишет report: %1.",
                                 "OUT.qel1x gets the results as they are, any other extension a\n"
                                 "report, as report writes it: %1."}(lang)
                                 .arg(exportExtensionList(lang));
                  }});
    table.append({"library delete",
                  {"[ФИЛЬТРЫ] --yes", "[FILTERS] --yes"},
                  {"удалить результаты из библиотеки", "delete the results from the library"},
                  QStringList{"library", "yes"} + filters,
                  cmdDelete,
                  filtersText});
    addProtocolRecordCommands(table);
}

} // namespace qelcli
