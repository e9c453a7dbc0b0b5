#include "LibraryCommands.h"

#include "CliApp.h"
#include "app/ArchiveFolder.h"
#include "app/Settings.h"
#include "data/ArchiveFile.h"
#include "data/Formats.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "device/QelBase.h"
#include "i18n/Messages.h"
#include "library/Library.h"
#include "reports/ResultsReport.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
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

QString settingsLibrary()
{
    TGuiConfig cfg;
    LoadConfig(cfg);
    return LibraryLocation(cfg);
}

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

bool openLibrary(TLibrary& lib, const QString& location, TLang lang, QTextStream& err)
{
    const QString where = location.isEmpty() ? settingsLibrary() : location;
    if (lib.open(where, lang, [lang](const QString& a) { return askPassword(a, lang); }))
        return true;
    err << lib.lastError() << Qt::endl;
    return false;
}

// Imports the archive files among the inputs, many to a transaction; a file that is not
// imported, and a folder that cannot be searched, is named with the reason. False when any
// was not.
bool importFiles(TLibrary& lib, const QStringList& inputs, TLang lang, TLibraryImportCount& total,
                 QTextStream& err)
{
    const TArchiveImport in = ArchiveImportOf(inputs, lib.location(), lang);
    TLibraryFilesImport out;
    ImportArchiveFiles(
        lib, in.names,
        [&](qsizetype i, TQelInfo& info, QList<TCalcQEL>& results, QString& source,
            QString& error) { return LoadForImport(in, i, lang, info, results, source, error); },
        out);
    for (const QString& failed : in.skipped + out.failed)
        err << failed << Qt::endl;
    total = out.count;
    return in.skipped.isEmpty() && out.failed.isEmpty();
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

QJsonObject entryJson(const TLibraryEntry& e)
{
    const TArchQEL& r = e.result.ArchRes;
    const TLibraryValues v = LibraryValues(r);
    QJsonObject o;
    o.insert(QStringLiteral("datetime"), isoDateTime(r.Base.DateTime));
    o.insert(QStringLiteral("number"), int(r.Base.Num));
    o.insert(QStringLiteral("w"), qint64(r.W));
    o.insert(QStringLiteral("object"), v.object);
    o.insert(QStringLiteral("material"), v.material);
    o.insert(QStringLiteral("m"), number(v.m));
    o.insert(QStringLiteral("a"), number(v.a));
    o.insert(QStringLiteral("h"), number(v.h));
    o.insert(QStringLiteral("patm_kpa"), number(v.patm));
    o.insert(QStringLiteral("t"), number(v.t));
    o.insert(QStringLiteral("instrument"), e.instrument);
    o.insert(QStringLiteral("serial"), int(e.info.SerialNumber));
    o.insert(QStringLiteral("source"), e.source);
    o.insert(QStringLiteral("imported"), e.imported.toString(Qt::ISODate));
    o.insert(QStringLiteral("comment"), e.result.UserComment);
    return o;
}

QJsonObject summaryJson(const TLibrarySummary& s)
{
    return {{QStringLiteral("n"), s.n},
            {QStringLiteral("mean"), number(s.mean)},
            {QStringLiteral("sd"), number(s.sd)},
            {QStringLiteral("cv"), number(s.cv)},
            {QStringLiteral("min"), number(s.min)},
            {QStringLiteral("max"), number(s.max)}};
}

// A figure for people: up to six significant digits with the locale's separator, "—" for
// none.
QString figure(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("\u2014");
    QString t = QString::number(v, 'g', 6);
    t.replace(u'.', qelfmt::decimalSeparator());
    return t;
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
        // The instrument is the twelfth column, before the comment.
        const int rows = grid.rowCountAll();
        grid.setSize(12, rows);
        grid.setCell(11, 0, Msg(msgLibInstrument, lang));
        for (int i = 0; i < int(instruments.size()); ++i)
            grid.setCell(11, i + 1, instruments[i]);
        if (results.isEmpty())
            grid.setCell(11, 1, QString());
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

const char kUsage[] =
    "qel-cli library import PATH... | list [FILTERS] [--json] |\n"
    "  stats [FILTERS] --by object|material|instrument|day [--json] |\n"
    "  export [FILTERS] --out OUT | delete [FILTERS] --yes\n"
    "FILTERS: --object TEXT --material TEXT --instrument SERIAL --from YYYY-MM-DD\n"
    "  --to YYYY-MM-DD --search TEXT\n"
    "Every command takes --library FILE|URL (default: QEL_LIBRARY, else the library of\n"
    "QEL.ini) and --lang en|ru. OUT.qel1x is an archive file; any other extension a report.\n";

} // namespace

bool importSavedFile(const QString& location, const QString& file, TLang lang, QTextStream& out,
                     QTextStream& err)
{
    TLibrary lib;
    if (!openLibrary(lib, location, lang, err))
        return false;
    TLibraryImportCount count;
    if (!importFiles(lib, {file}, lang, count, err))
        return false;
    out << LibraryImportedText(count, lang) << Qt::endl;
    return true;
}

int runLibrary(const QStringList& args, QTextStream& out, QTextStream& err)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(kUsage));
    p.addHelpOption();
    const auto opt = [](const char* name, const char* text, const char* value = nullptr) {
        return value ? QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(text),
                                          QString::fromLatin1(value))
                     : QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(text));
    };
    const QCommandLineOption libraryOpt =
        opt("library", "The library: a file or an address.", "FILE|URL");
    const QCommandLineOption langOpt = opt("lang", "Language of the texts: en or ru.", "en|ru");
    const QCommandLineOption unitOpt = opt("unit", "Pressure unit of the table.", "unit");
    const QCommandLineOption objectOpt = opt("object", "Results of this object.", "TEXT");
    const QCommandLineOption materialOpt = opt("material", "Results of this material.", "TEXT");
    const QCommandLineOption instrumentOpt =
        opt("instrument", "Results of this instrument.", "SERIAL");
    const QCommandLineOption fromOpt = opt("from", "Results from this day on.", "YYYY-MM-DD");
    const QCommandLineOption toOpt = opt("to", "Results up to this day.", "YYYY-MM-DD");
    const QCommandLineOption searchOpt =
        opt("search", "Object, material or comment contains.", "TEXT");
    const QCommandLineOption jsonOpt = opt("json", "Print JSON.");
    const QCommandLineOption byOpt = opt("by", "Group of the statistics.", "GROUP");
    const QCommandLineOption outOpt = opt("out", "File to write.", "OUT");
    const QCommandLineOption yesOpt = opt("yes", "Delete without asking.");
    p.addOptions({libraryOpt, langOpt, unitOpt, objectOpt, materialOpt, instrumentOpt, fromOpt,
                  toOpt, searchOpt, jsonOpt, byOpt, outOpt, yesOpt});
    if (!p.parse(args)) {
        err << "qel-cli: " << p.errorText() << Qt::endl;
        return ExitUsage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        out << p.helpText();
        return ExitOk;
    }
    const QStringList pos = p.positionalArguments(); // "library", the command, its paths
    const QString command = pos.value(1);

    TLang lang = enUS;
    if (p.isSet(langOpt)) {
        const QString l = p.value(langOpt).toLower();
        if (l != QLatin1String("en") && l != QLatin1String("ru")) {
            err << "qel-cli: --lang must be en or ru" << Qt::endl;
            return ExitUsage;
        }
        lang = l == QLatin1String("ru") ? ruRU : enUS;
    }
    EPressureUnits unit = puKPa;
    if (p.isSet(unitOpt)) {
        static const QStringList units{"kpa", "atm", "kgf", "mmhg"};
        const int u = int(units.indexOf(p.value(unitOpt).toLower()));
        if (u < 0) {
            err << "qel-cli: --unit must be kpa, atm, kgf or mmhg" << Qt::endl;
            return ExitUsage;
        }
        unit = EPressureUnits(u);
    }

    TLibraryFilter f;
    f.object = p.value(objectOpt);
    f.material = p.value(materialOpt);
    f.instrument = p.value(instrumentOpt);
    f.search = p.value(searchOpt);
    for (auto [o, date] : {std::pair{&fromOpt, &f.from}, std::pair{&toOpt, &f.to}}) {
        if (!p.isSet(*o))
            continue;
        *date = QDate::fromString(p.value(*o), Qt::ISODate);
        if (!date->isValid()) {
            err << "qel-cli: --" << o->names().first() << " must be a day as YYYY-MM-DD"
                << Qt::endl;
            return ExitUsage;
        }
    }
    const QString location = p.value(libraryOpt);

    if (command == QLatin1String("import")) {
        if (pos.size() < 3) {
            err << "qel-cli: library import needs files or folders\n" << kUsage;
            return ExitUsage;
        }
        TLibrary lib;
        if (!openLibrary(lib, location, lang, err))
            return ExitFailure;
        TLibraryImportCount count;
        const bool ok = importFiles(lib, pos.mid(2), lang, count, err);
        out << LibraryImportedText(count, lang) << Qt::endl;
        return ok ? ExitOk : ExitFailure;
    }
    if (command == QLatin1String("list")) {
        TLibrary lib;
        if (!openLibrary(lib, location, lang, err))
            return ExitFailure;
        const bool ok =
            p.isSet(jsonOpt) ? listJson(lib, f, out) : listTable(lib, f, lang, unit, out);
        out.flush();
        if (!ok) {
            err << lib.lastError() << Qt::endl;
            return ExitFailure;
        }
        return ExitOk;
    }
    if (command == QLatin1String("stats")) {
        static const QStringList groups{"object", "material", "instrument", "day"};
        const int by = int(groups.indexOf(p.value(byOpt)));
        if (by < 0) {
            err << "qel-cli: library stats needs --by object, material, instrument or day"
                << Qt::endl;
            return ExitUsage;
        }
        TLibrary lib;
        if (!openLibrary(lib, location, lang, err))
            return ExitFailure;
        const auto stats = lib.stats(f, TLibraryGroup(by));
        if (!stats) {
            err << lib.lastError() << Qt::endl;
            return ExitFailure;
        }
        if (p.isSet(jsonOpt)) {
            QJsonArray a;
            for (const TLibraryGroupStats& s : *stats)
                a.append(QJsonObject{{QStringLiteral("group"), s.group},
                                     {QStringLiteral("results"), s.results},
                                     {QStringLiteral("m"), summaryJson(s.m)},
                                     {QStringLiteral("a"), summaryJson(s.a)},
                                     {QStringLiteral("h"), summaryJson(s.h)},
                                     {QStringLiteral("patm_kpa"), summaryJson(s.patm)},
                                     {QStringLiteral("t"), summaryJson(s.t)}});
            out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented));
            out.flush();
            return ExitOk;
        }
        out << Msg(msgLibStatsHeader, lang) << "\r\n";
        for (const TLibraryGroupStats& s : *stats) {
            for (auto [name, sum] :
                 {std::pair{"m", &s.m}, std::pair{"a", &s.a}, std::pair{"h", &s.h}}) {
                out << s.group << '\t' << name << '\t' << sum->n << '\t' << figure(sum->mean)
                    << '\t' << figure(sum->sd) << '\t' << figure(sum->cv) << '\t'
                    << figure(sum->min) << '\t' << figure(sum->max) << "\r\n";
            }
        }
        out.flush();
        return ExitOk;
    }
    if (command == QLatin1String("export")) {
        const QString file = p.value(outOpt);
        if (file.isEmpty()) {
            err << "qel-cli: library export needs --out OUT" << Qt::endl;
            return ExitUsage;
        }
        TLibrary lib;
        if (!openLibrary(lib, location, lang, err))
            return ExitFailure;
        if (file.endsWith(QLatin1String(".qel1x"), Qt::CaseInsensitive)) {
            qint64 written = 0;
            if (!lib.exportArchive(f, file, &written)) {
                err << lib.lastError() << Qt::endl;
                return ExitFailure;
            }
            return ExitOk;
        }
        // Any other format is the report Print makes of the selection, newest first.
        if (!exportFormatForPath(file)) {
            err << "qel-cli: unsupported report format: ." << QFileInfo(file).suffix() << Qt::endl;
            return ExitUsage;
        }
        const qint64 n = lib.count(f);
        const auto entries = n > 0 ? lib.fetch(f, 0, n, true) : std::nullopt;
        if (!entries || entries->isEmpty()) {
            err << (n == 0 ? Msg(msgLibNothingSelected, lang) : lib.lastError()) << Qt::endl;
            return ExitFailure;
        }
        QList<TCalcQEL> results;
        for (const TLibraryEntry& e : *entries)
            results << e.result;
        TGuiConfig cfg;
        LoadConfig(cfg);
        QString error;
        if (!WriteResultsReport(
                results, file, lang, unit, false,
                TLetterhead{cfg.ReportHeaderLines, logoFromPng(cfg.ReportHeaderLogo)}, error)) {
            err << "qel-cli: " << error << Qt::endl;
            return ExitFailure;
        }
        return ExitOk;
    }
    if (command == QLatin1String("delete")) {
        if (!p.isSet(yesOpt)) {
            err << Msg(msgLibNeedYes, lang) << Qt::endl;
            return ExitUsage;
        }
        TLibrary lib;
        if (!openLibrary(lib, location, lang, err))
            return ExitFailure;
        const qint64 n = lib.remove(f);
        if (n < 0) {
            err << lib.lastError() << Qt::endl;
            return ExitFailure;
        }
        out << Msg(msgLibDeleted, lang).arg(n) << Qt::endl;
        return ExitOk;
    }
    err << "qel-cli: unknown library command: " << command << '\n' << kUsage;
    return ExitUsage;
}

} // namespace qelcli
