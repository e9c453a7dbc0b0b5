// Figures of the results library: an instrument's whole archive imported, and a filtered
// list and statistics over a million results. The harness bench/library-baselines.sh takes
// its files and libraries from here too.
#include "data/ArchiveFile.h"
#include "data/ResultCodec.h"
#include "library/Library.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

// Builds `count` results with no instrument behind them. Result i has number i, and its date
// fields cycle as 20 + i%7, 1 + i%12, 1 + i%28, then hour i/60%24 and minute i%60. Its object is
// "Object " followed by i % objects. For example, i = 125 with 40 objects gives "Object 5", fields
// 26, 6, 14, hour 2, minute 5. Each result has `samples` descending sample values, and every tenth
// result carries a comment.
QList<TCalcQEL> archive(int count, int samples, int objects)
{
    QList<TCalcQEL> out(count);
    for (int i = 0; i < count; ++i) {
        TArchQEL a{};
        a.Base.Num = uint16_t(i);
        a.Base.DateTime = {int8_t(20 + i % 7), int8_t(1 + i % 12), int8_t(1 + i % 28),
                           int8_t(i / 60 % 24), int8_t(i % 60)};
        const QByteArray object = "Object " + QByteArray::number(i % objects);
        // Copies at most 15 bytes of the name. Because `a` is value-initialised, the rest of the
        // field stays zero.
        std::memcpy(a.QelObj.Name, object.constData(),
                    size_t(std::min<qsizetype>(object.size(), 15)));
        std::memcpy(a.QelMat.Name, "B25", 3);
        a.MeasMode = uint8_t(i % 2);
        a.SampleCount = uint16_t(samples);
        a.SampleFreq = 1;
        a.AirCode = uint16_t(10000 + i % 300);
        a.Temperature = 15.0f + float(i % 100) / 10.0f;
        a.M = 0.5f + float(i % 1000) / 100.0f;
        a.H = float(i % 50) / 10.0f;
        // The series and the comment are filled in only after SetRecord has taken the raw record.
        SetRecord(out[i], a);
        out[i].Samples.resize(samples);
        for (int s = 0; s < samples; ++s)
            out[i].Samples[s] = uint16_t(60000 - s * 13);
        // Only results 0, 10, 20, and so on get this text, so the text search in queries has a
        // known share to find.
        if (i % 10 == 0)
            out[i].UserComment = QStringLiteral("Трещина у края, замер повторен");
    }
    return out;
}

// A dev12 instrument with only its serial number set. Different serials make the same generated
// results count as different instruments' results: 100 to 115 in fill, and 1 to 20 in the download
// rounds.
TQelInfo identity(uint16_t serial)
{
    TQelInfo info{};
    info.DevType = dev12;
    info.SerialNumber = serial;
    return info;
}

// This process's processor time in seconds: on a shared machine a steadier figure than the
// time on the clock (the server's own time is not in it).
double cpuSeconds()
{
    // User plus system time of this process alone, as getrusage reports it for RUSAGE_SELF.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Set by importSeconds and read by its callers right after each call, for the CPU figure they
// print.
double gLastCpu = 0; // of the last import

// Returns the wall time of one import in seconds. `results` is this function's own list, so
// stamping the instrument leaves the caller's list untouched. The caller can therefore pass the
// same list again with another serial. Only the import itself is timed, on the clock and in CPU.
double importSeconds(TLibrary& lib, QList<TCalcQEL> results, uint16_t serial)
{
    // The results are the instrument's before the clock starts.
    for (TCalcQEL& r : results)
        r.Instrument = identity(serial);
    TLibraryImportCount c;
    QElapsedTimer t;
    t.start();
    const double cpu = cpuSeconds();
    // A failed import prints the library's error and ends the whole program with 1.
    if (!lib.import(results, QStringLiteral("bench"), c)) {
        std::fprintf(stderr, "%s\n", qPrintable(lib.lastError()));
        std::exit(1);
    }
    gLastCpu = cpuSeconds() - cpu;
    return double(t.nsecsElapsed()) / 1e9;
}

// Runs f `rounds` times and returns the shortest wall time in milliseconds. The start value of
// 1e18 means the first run is always taken.
template <typename F> double bestMs(F f, int rounds = 5)
{
    double best = 1e18;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Times a fixed set of queries on `lib` and prints each figure prefixed with `name`. The shared
// filter `f` combines an object with a range of dates. It is reused for the list, the sort by m
// and the daily statistics.
void queries(TLibrary& lib, const char* name)
{
    TLibraryFilter f;
    f.object = QStringLiteral("object 7");
    f.from = QDate(2021, 1, 1);
    f.to = QDate(2024, 12, 31);
    qint64 n = 0;
    // Each round counts the filtered results and fetches the first 100 rows. `n` keeps the count
    // of the last round for the printout.
    const double list = bestMs([&] {
        n = lib.count(f);
        lib.fetch(f, 0, 100);
    });
    std::printf("%s: filtered list (object and dates, %lld of %lld results: count and first 100 "
                "rows): %.1f ms\n",
                name, n, lib.count({}), list);
    TLibrarySort byDate;
    byDate.column = rcDate;
    const double oldest = bestMs([&] { lib.fetch({}, 0, 100, false, byDate); });
    std::printf("%s: the oldest 100 of all results (sorted by date): %.1f ms\n", name, oldest);
    TLibrarySort byM;
    byM.column = rcM;
    byM.descending = true;
    // Three rounds instead of five.
    const double highest = bestMs([&] { lib.fetch(f, 0, 100, false, byM); }, 3);
    std::printf("%s: the filtered results sorted by m, first 100: %.1f ms\n", name, highest);
    TLibraryFilter s;
    // The text is written in capitals, while archive writes it with only its first letter capital.
    s.search = QStringLiteral("ТРЕЩИНА");
    const double search = bestMs([&] {
        n = lib.count(s);
        lib.fetch(s, 0, 100);
    });
    std::printf("%s: text search in object, material and comment (%lld results): %.1f ms\n", name,
                n, search);
    const double statsFiltered = bestMs([&] { lib.stats(f, TLibraryGroup::day); });
    std::printf("%s: statistics per day of the filtered results: %.1f ms\n", name, statsFiltered);
    // Every result handed over newest first, as a list of all of them reads them, with
    // nothing done to it: what reading costs of such a list.
    qint64 streamed = 0;
    // A single round. The counter is reset inside the lambda, so `streamed` holds the entries of
    // one pass. The callback returns true for every entry and does nothing else with it.
    const double scan = bestMs(
        [&] {
            streamed = 0;
            lib.forEach({}, {}, false, [&](const TLibraryEntry&) {
                ++streamed;
                return true;
            });
        },
        1);
    std::printf("%s: every result read newest first, without its series (%lld): %.1f ms\n", name,
                streamed, scan);
    // CPU time is taken around all three rounds and divided by 3 in the printout. The rounds given
    // to bestMs and that divisor have to stay equal.
    const double cpu = cpuSeconds();
    const double statsAll = bestMs([&] { lib.stats({}, TLibraryGroup::object); }, 3);
    std::printf("%s: statistics per object of all results: %.1f ms (CPU %.1f ms a run)\n", name,
                statsAll, (cpuSeconds() - cpu) * 1000 / 3);
}

// Printed to standard output for --help, and to standard error after every usage error.
const char kUsage[] =
    "usage: qel-bench-library [--pg URL] [--folder DIR] [--imports-only]\n"
    "       qel-bench-library --queries LIBRARY\n"
    "       qel-bench-library --write-archive FILE [--results N] [--samples S]\n"
    "       qel-bench-library --write-files DIR [--results N] [--samples S]\n"
    "       qel-bench-library --fill LIBRARY\n"
    "Without a mode: imports of 65,535 results x 1,000 samples and of 20 downloads, then\n"
    "queries over a million results, into SQLite libraries in DIR (default: a temporary\n"
    "folder) and, with --pg, into that PostgreSQL database (its results are deleted first).\n"
    "  --pg URL              also PostgreSQL: postgresql://user@host:port/db\n"
    "  --folder DIR          where the SQLite libraries are made\n"
    "  --imports-only        leave out the million results\n"
    "  --queries LIBRARY     only the queries, on a library filled before\n"
    "  --write-archive FILE  write the benchmark's results to one archive file\n"
    "  --write-files DIR     write them to DIR, one archive file per result\n"
    "  --results N           how many (default 65535, the most a file holds)\n"
    "  --samples S           samples of each result (default 1000)\n"
    "  --fill LIBRARY        import the million results into LIBRARY\n";

// Prints why and the usage, then returns exit code 2.
int usageError(const QString& why)
{
    std::fprintf(stderr, "qel-bench-library: %s\n%s", qPrintable(why), kUsage);
    return 2;
}

// One file, or one file per result, of `count` results: those the import figures use.
int writeArchives(const QString& target, bool oneFile, int count, int samples)
{
    // The results are spread over 40 objects.
    const QList<TCalcQEL> results = archive(count, samples, 40);
    try {
        if (oneFile) {
            // The whole list goes into one file under serial 1. Failures while saving arrive as
            // exceptions and are caught below.
            SaveArchiveFile(target, identity(1), results, enUS);
            return 0;
        }
        QDir().mkpath(target);
        // One file per result, named r plus the index padded to five digits. For example, result
        // 42 becomes r00042.qel1x, and five digits cover 65,535.
        for (int i = 0; i < count; ++i)
            SaveArchiveFile(QStringLiteral("%1/r%2.qel1x").arg(target).arg(i, 5, 10, QChar(u'0')),
                            identity(1), {results[i]}, enUS);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// A million results: 16 instruments' archives of 62,500 with short series.
void fill(TLibrary& lib, const char* name)
{
    // 62,500 results times 16 serials (100 to 115) makes the million. They are generated once,
    // before the clock starts, and each import stamps its own serial.
    const QList<TCalcQEL> small = archive(62500, 20, 40);
    QElapsedTimer t;
    t.start();
    for (uint16_t serial = 100; serial < 116; ++serial)
        importSeconds(lib, small, serial);
    // The time covers the 16 imports only; t.elapsed() is in milliseconds, hence the division by
    // 1000.
    std::printf("%s: 1,000,000 results imported in %.1f s\n", name, double(t.elapsed()) / 1000);
}

// Imports of a whole archive, twice, and of many downloads, on SQLite and on the server.
int importRounds(const QString& folder, const QString& pg)
{
    // Generated once, before any timing, and used by both the SQLite and the PostgreSQL rounds.
    const QList<TCalcQEL> whole = archive(65535, 1000, 40);
    {
        const QString file = folder + QStringLiteral("/import.sqlite");
        // The file is removed so the first import starts from an empty library. The second import,
        // with the same serial, is then the case where every result is held already.
        QFile::remove(file);
        TLibrary lib;
        if (!lib.open(file, enUS))
            return std::fprintf(stderr, "%s\n", qPrintable(lib.lastError())), 1;
        double s = importSeconds(lib, whole, 1);
        std::printf("SQLite: import of 65,535 results x 1,000 samples: %.2f s (CPU %.2f s)\n", s,
                    gLastCpu);
        s = importSeconds(lib, whole, 1);
        std::printf("SQLite: the same again, every result held: %.2f s (CPU %.2f s)\n", s,
                    gLastCpu);
    }
    {
        // Imports of a download's size, one after another: the cost of each import's
        // statements, not the bytes, decides.
        const QString file = folder + QStringLiteral("/many.sqlite");
        QFile::remove(file);
        TLibrary lib;
        if (!lib.open(file, enUS))
            return std::fprintf(stderr, "%s\n", qPrintable(lib.lastError())), 1;
        // 1,000 results with 20 samples each, imported under 20 serials. The wall times and the
        // CPU times are summed over all 20 imports.
        const QList<TCalcQEL> download = archive(1000, 20, 40);
        double s = 0, cpu = 0;
        for (uint16_t serial = 1; serial <= 20; ++serial) {
            s += importSeconds(lib, download, serial);
            cpu += gLastCpu;
        }
        std::printf("SQLite: 20 imports of 1,000 results x 20 samples: %.2f s (CPU %.2f s)\n", s,
                    cpu);
    }
    if (!pg.isEmpty()) {
        TLibrary lib;
        if (!lib.open(pg, enUS))
            return std::fprintf(stderr, "%s\n", qPrintable(lib.lastError())), 1;
        // Deletes the database's results with an empty filter, as the usage text promises. The
        // first import then meets an empty library just as SQLite's does.
        lib.remove({});
        double s = importSeconds(lib, whole, 1);
        std::printf("PostgreSQL: import of 65,535 results x 1,000 samples: %.2f s (program's "
                    "CPU %.2f s)\n",
                    s, gLastCpu);
        s = importSeconds(lib, whole, 1);
        std::printf("PostgreSQL: the same again, every result held: %.2f s (program's CPU "
                    "%.2f s)\n",
                    s, gLastCpu);
    }

    return 0;
}

// A million results, then the queries, on SQLite and on the server.
void millionRounds(const QString& folder, const QString& pg)
{
    {
        const QString file = folder + QStringLiteral("/million.sqlite");
        QFile::remove(file);
        TLibrary lib;
        // Unlike importRounds, this does not check whether the library opened.
        lib.open(file, enUS);
        fill(lib, "SQLite");
        queries(lib, "SQLite");
    }
    if (!pg.isEmpty()) {
        TLibrary lib;
        lib.open(pg, enUS);
        lib.remove({});
        fill(lib, "PostgreSQL");
        queries(lib, "PostgreSQL");
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Line buffering, so each figure appears as soon as it is printed, even when output goes to a
    // pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser p;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption pgOpt(QStringLiteral("pg"), {}, QStringLiteral("URL"));
    const QCommandLineOption folderOpt(QStringLiteral("folder"), {}, QStringLiteral("DIR"));
    const QCommandLineOption importsOnly(QStringLiteral("imports-only"), {});
    const QCommandLineOption queriesOpt(QStringLiteral("queries"), {}, QStringLiteral("LIBRARY"));
    const QCommandLineOption archiveOpt(QStringLiteral("write-archive"), {},
                                        QStringLiteral("FILE"));
    const QCommandLineOption filesOpt(QStringLiteral("write-files"), {}, QStringLiteral("DIR"));
    const QCommandLineOption resultsOpt(QStringLiteral("results"), {}, QStringLiteral("N"));
    const QCommandLineOption samplesOpt(QStringLiteral("samples"), {}, QStringLiteral("S"));
    const QCommandLineOption fillOpt(QStringLiteral("fill"), {}, QStringLiteral("LIBRARY"));
    p.addOptions({help, pgOpt, folderOpt, importsOnly, queriesOpt, archiveOpt, filesOpt, resultsOpt,
                  samplesOpt, fillOpt});
    // The parse result is checked here so that a parse error goes through usageError and ends with
    // code 2.
    if (!p.parse(app.arguments()))
        return usageError(p.errorText());
    if (p.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // No positional arguments are accepted.
    if (!p.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument: ") +
                          p.positionalArguments().first());
    const QString pg = p.value(pgOpt);
    if (p.isSet(archiveOpt) || p.isSet(filesOpt)) {
        bool okCount = true, okSamples = true;
        // Without --results the count is 65535. toInt clears okCount for text that is not a
        // number, and such text is refused below together with counts out of range.
        const int count = p.isSet(resultsOpt) ? p.value(resultsOpt).toInt(&okCount) : 65535;
        const int samples = p.isSet(samplesOpt) ? p.value(samplesOpt).toInt(&okSamples) : 1000;
        if (!okCount || count < 1 || count > kMaxArchive)
            return usageError(QStringLiteral("--results must be 1 to 65535"));
        if (!okSamples || samples < 0 || samples > 65535)
            return usageError(QStringLiteral("--samples must be 0 to 65535"));
        // When both --write-archive and --write-files are given, --write-archive decides the
        // target and the single file.
        return writeArchives(p.isSet(archiveOpt) ? p.value(archiveOpt) : p.value(filesOpt),
                             p.isSet(archiveOpt), count, samples);
    }
    if (p.isSet(fillOpt)) {
        TLibrary lib;
        if (!lib.open(p.value(fillOpt), enUS))
            return std::fprintf(stderr, "%s\n", qPrintable(lib.lastError())), 1;
        // isShared decides which name labels the printout.
        fill(lib, lib.isShared() ? "PostgreSQL" : "SQLite");
        return 0;
    }
    // The queries only, on a library filled before.
    if (p.isSet(queriesOpt)) {
        TLibrary lib;
        if (!lib.open(p.value(queriesOpt), enUS))
            return std::fprintf(stderr, "%s\n", qPrintable(lib.lastError())), 1;
        queries(lib, lib.isShared() ? "PostgreSQL" : "SQLite");
        return 0;
    }
    // The temporary folder is used only without --folder. QTemporaryDir removes it when main
    // returns.
    QTemporaryDir tmp;
    const QString folder = p.isSet(folderOpt) ? p.value(folderOpt) : tmp.path();

    // The imports run first. A library that will not open ends the program with 1 before the
    // million results are built.
    if (const int rc = importRounds(folder, pg); rc != 0)
        return rc;
    // With --imports-only, the million results and the queries are left out.
    if (p.isSet(importsOnly))
        return 0;
    millionRounds(folder, pg);
    return 0;
}
