// The PDF report of a whole archive against what a user would do instead: the program's CSV
// of the same rows laid out and printed to PDF by LibreOffice. Both run side by side in one
// run (A B A B ..., median of the rounds), each in a process of its own whose processor
// time (user + system, its children included) and peak memory the kernel reports. Pages
// are counted by pdfinfo. Not a test: it prints the figures for BENCHMARKS.md.
#include "data/ArchiveFile.h"
#include "data/CNumeric.h"
#include "tests/ResultBuilder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TRun
{
    double cpu = 0;    // seconds, user + system, children included
    double peakMb = 0; // the largest resident memory of the process or a child it waited for
    qint64 bytes = 0;  // the PDF written
    int pages = 0;
    bool ok = false;
};

// Runs a program and waits for it; its processor time and peak memory as the kernel counts
// them for it and the children it waited for (LibreOffice's launcher waits for its office).
TRun runMeasured(const QString& program, const QStringList& args, const QString& pdf)
{
    // Removes the previous PDF so that a file left from an earlier run cannot make a failed run
    // look ok through run.bytes > 0.
    QFile::remove(pdf);
    // The argument bytes live in this vector until execvp, so the char pointers gathered into argv
    // below stay valid.
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // execvp needs an argv that ends with a null pointer.
    argv.push_back(nullptr);
    TRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends its standard output and error to /dev/null so they do not mix with the
        // printed table; if the open fails, it keeps the parent's streams.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(argv[0], argv.data());
        // Reached only when execvp failed; _exit, not exit, so the forked copy runs none of the
        // parent's exit handlers or stream flushes.
        _exit(127);
    }
    int status = 0;
    rusage u{};
    // wait4 fills the usage of the child and of the descendants it waited for; a failed fork or
    // wait returns a run with ok false and zero figures.
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid)
        return run;
    // For example, 1 s 500000 µs of user time and 0 s 250000 µs of system time give 1 + 750000 /
    // 1e6 = 1.75 s.
    run.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in kilobytes, so 524288 becomes 512.
    run.peakMb = double(u.ru_maxrss) / 1024;
    run.bytes = QFileInfo(pdf).size();
    // A run counts only when the process exited normally with status 0 and left a non-empty PDF.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.bytes > 0;
    // pdfinfo is asked even after a failed run; pages stays 0 when it prints no "Pages:" line.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished(-1);
    for (const QByteArray& line : info.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:"))
            run.pages = line.mid(6).trimmed().toInt();
    return run;
}

// Sorts its own copy and takes the upper middle: {1, 2, 3, 4} gives index 2, that is 3; an empty
// list, such as LibreOffice's figures without a baseline, gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The same identity goes into every case's archive.
TQelInfo identity()
{
    TQelInfo info{};
    info.DevType = dev13;
    info.SerialNumber = 5;
    return info;
}

// Every row alike: one object, one material, one value; numbers and times step on.
QList<TCalcQEL> alikeResults(int rows, bool comments)
{
    QList<TCalcQEL> results;
    results.reserve(rows);
    // Row i = 13 gets month 2, day 14, hour 13 and minute 13 of year 25; with comments, rows 0,
    // 10, 20 and so on carry "Checked.".
    for (int i = 0; i < rows; ++i)
        results.append(
            TResultBuilder()
                .number(uint16_t(i + 1))
                .at({25, int8_t(1 + i % 12), int8_t(1 + i % 28), int8_t(i % 24), int8_t(i % 60)})
                .object(u"Wall 1")
                .material(u"Concrete")
                .air(10000)
                .temperature(20.5f)
                .m(1.25f)
                .h(1.5f)
                .w(4)
                .comment(comments && i % 10 == 0 ? QStringLiteral("Checked.") : QString()));
    return results;
}

// Four objects (Cyrillic among them), three materials, values spread over their ranges,
// comments of several lengths.
QList<TCalcQEL> variedResults(int rows, bool comments)
{
    const char16_t* objects[] = {u"Wall 1", u"Стена Б-2", u"Slab 3/east", u"Колонна 14"};
    const char16_t* materials[] = {u"Concrete", u"Бетон B25", u"Mortar"};
    const QString notes[] = {QStringLiteral("Sample taken near the north wall, second floor."),
                             QStringLiteral("Повторное измерение после шлифовки поверхности."),
                             QStringLiteral("Crack 0.2 mm nearby; the surface was dry, 18 °C, "
                                            "wind from the west; result kept for the record.")};
    QList<TCalcQEL> results;
    results.reserve(rows);
    // A fixed seed, so every run builds the same rows.
    uint32_t seed = 12345;
    // A linear congruential step; bits 8 to 23 of the new state are returned, so each draw lies in
    // 0..65535.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int i = 0; i < rows; ++i) {
        // r is shared by month, day, hour, object and material of one row; the other fields take
        // fresh draws, giving air 9000..11499, temperature -20.0..39.9, m 0.01..99.99, h 0..4.99
        // and w 0..8.
        const uint32_t r = next();
        results.append(TResultBuilder()
                           .number(uint16_t(i + 1))
                           .at({int8_t(20 + i % 6), int8_t(1 + r % 12), int8_t(1 + r % 28),
                                int8_t(r % 24), int8_t(next() % 60)})
                           .object(objects[r % 4])
                           .material(materials[(r >> 3) % 3])
                           .air(uint16_t(9000 + next() % 2500))
                           .temperature(float(next() % 600) / 10 - 20)
                           .m(float(next() % 10000) / 100 + 0.01f)
                           .h(float(next() % 500) / 100)
                           .w(uint32_t(next() % 9))
                           .comment(comments && i % 10 == 0 ? notes[next() % 3] : QString()));
    }
    return results;
}

struct TSettings
{
    // Clamped to 1..65535 by settingsOf.
    int rows = 65535;
    int rounds = 3;
    // Holds the archives, the CSVs, both PDFs and LibreOffice's profile.
    QString dir;
    QString cli;
    // Empty runs all four cases.
    QString only;
    QString soffice; // empty: the program alone
};

struct TCase
{
    // Also the stem of the case's files and the first column of its printed line.
    const char* name;
    bool varied;
    bool comments;
};

// The archive of a case and the program's CSV of its rows, which LibreOffice lays out; the
// arguments of the program's report (without --out). Empty when the CSV failed.
QStringList prepare(const TSettings& s, const TCase& c, const QString& stem)
{
    const QString archive = stem + QStringLiteral(".qel1x");
    SaveArchiveFile(archive, identity(),
                    c.varied ? variedResults(s.rows, c.comments) : alikeResults(s.rows, c.comments),
                    enUS);
    // The CSV run and the measured PDF runs share these arguments, so both documents cover the
    // same rows, language and comments.
    QStringList common{QStringLiteral("report"), archive, QStringLiteral("--lang"),
                       QStringLiteral("en")};
    if (c.comments)
        common << QStringLiteral("--comments");
    QProcess csvRun;
    // Making the CSV is not measured; only LibreOffice's PDF of it is.
    csvRun.start(s.cli, QStringList(common) << QStringLiteral("--out") << stem + u".csv"_qs);
    csvRun.waitForFinished(-1);
    if (csvRun.exitCode() != 0) {
        std::fprintf(stderr, "%s: the CSV failed: %s\n", c.name,
                     csvRun.readAllStandardError().constData());
        // The empty list tells runCase that the case failed.
        return {};
    }
    return common;
}

// One case, A B A B ...: false when a run failed.
bool runCase(const TSettings& s, const TCase& c, bool& warmed)
{
    const QString stem = s.dir + u'/' + QLatin1String(c.name);
    const QStringList common = prepare(s, c, stem);
    if (common.isEmpty())
        return false;
    const QString programPdf = stem + QStringLiteral(".pdf");
    const QString loDir = s.dir + QStringLiteral("/lo");
    // LibreOffice names its output after the input's base name in --outdir, so the CSV stem.csv
    // becomes lo/<name>.pdf.
    const QString loPdf = loDir + u'/' + QLatin1String(c.name) + QStringLiteral(".pdf");
    // The user installation points at a profile inside the working folder, so every LibreOffice
    // run here starts from that one profile.
    const QStringList loArgs{
        QStringLiteral("-env:UserInstallation=file://%1/lo-profile").arg(s.dir),
        QStringLiteral("--headless"),
        QStringLiteral("--convert-to"),
        QStringLiteral("pdf"),
        QStringLiteral("--outdir"),
        loDir,
        stem + QStringLiteral(".csv")};
    const bool baseline = !s.soffice.isEmpty();
    // warmed is shared across cases, so the profile-making first start happens once in the whole
    // run and is measured in no case.
    if (baseline && !warmed) {
        runMeasured(s.soffice, loArgs, loPdf); // its first start makes its profile
        warmed = true;
    }
    std::vector<double> pc, lc, pm, lm;
    TRun p, l;
    // The two alternate within each round, so a change in the machine's load falls on both alike.
    for (int r = 0; r < s.rounds; ++r) {
        p = runMeasured(s.cli, QStringList(common) << QStringLiteral("--out") << programPdf,
                        programPdf);
        pc.push_back(p.cpu);
        pm.push_back(p.peakMb);
        if (baseline) {
            l = runMeasured(s.soffice, loArgs, loPdf);
            lc.push_back(l.cpu);
            lm.push_back(l.peakMb);
        }
        // Without a baseline l stays default with ok false, which the baseline test keeps from
        // counting as a failure.
        if (!p.ok || (baseline && !l.ok)) {
            std::fprintf(stderr, "%s: a run failed (program %d, LibreOffice %d)\n", c.name,
                         int(p.ok), int(l.ok));
            return false;
        }
    }
    const double progCpu = median(pc);
    const double loCpu = median(lc);
    // Sizes and pages come from the last round, times and memory from the medians; each ratio is 0
    // when its divisor is 0.
    std::printf("%-16s %10.2f %10.2f %7.2f %8.2fM %8.2fM %7.2f %6d %6d %7.2f %8.0f %8.0f\n", c.name,
                progCpu, loCpu, progCpu > 0 ? loCpu / progCpu : 0, double(p.bytes) / 1e6,
                double(l.bytes) / 1e6, p.bytes > 0 ? double(l.bytes) / double(p.bytes) : 0, p.pages,
                l.pages, p.pages > 0 ? double(l.pages) / p.pages : 0, median(pm), median(lm));
    std::fflush(stdout);
    return true;
}

TSettings settingsOf(const QCoreApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The program's PDF report against LibreOffice's PDF of the program's CSV "
                       "of the same rows, side by side."));
    parser.addHelpOption();
    const QCommandLineOption rowsOpt(QStringLiteral("rows"), QStringLiteral("Rows (65535)."),
                                     QStringLiteral("N"), QStringLiteral("65535"));
    const QCommandLineOption roundsOpt(QStringLiteral("rounds"), QStringLiteral("Rounds (3)."),
                                       QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption dirOpt(QStringLiteral("dir"), QStringLiteral("Working folder."),
                                    QStringLiteral("DIR"), QStringLiteral("/tmp/qel-bench-pdf"));
    const QCommandLineOption cliOpt(QStringLiteral("cli"), QStringLiteral("The program's qel-cli."),
                                    QStringLiteral("PATH"),
                                    app.applicationDirPath() + QStringLiteral("/../cli/qel-cli"));
    const QCommandLineOption onlyOpt(QStringLiteral("only"),
                                     QStringLiteral("One case: alike, varied, alike-comments or "
                                                    "varied-comments."),
                                     QStringLiteral("CASE"));
    const QCommandLineOption programOnlyOpt(QStringLiteral("program-only"),
                                            QStringLiteral("Run only the program (no baseline)."));
    parser.addOptions({rowsOpt, roundsOpt, dirOpt, cliOpt, onlyOpt, programOnlyOpt});
    parser.process(app);
    TSettings s;
    // A value that is not a number reads as 0 and becomes 1.
    s.rows = std::clamp(parser.value(rowsOpt).toInt(), 1, 65535);
    s.rounds = std::max(1, parser.value(roundsOpt).toInt());
    s.dir = parser.value(dirOpt);
    // Resolved against the current folder once, so that both QProcess and execvp get the same
    // absolute path.
    s.cli = QFileInfo(parser.value(cliOpt)).absoluteFilePath();
    s.only = parser.value(onlyOpt);
    // findExecutable searches PATH and returns an empty string when soffice is missing.
    if (!parser.isSet(programOnlyOpt))
        s.soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    return s;
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first line holds the load averages; empty when the file cannot be read.
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Keeps printf's figures with a decimal point.
    qelfmt::keepCNumericLocale();
    const TSettings s = settingsOf(app);
    // settingsOf leaves soffice empty both for --program-only and for a missing soffice; the raw
    // argument tells the two apart.
    if (s.soffice.isEmpty() && !app.arguments().contains(QStringLiteral("--program-only"))) {
        std::fprintf(stderr, "soffice not found: make bench-pdf installs libreoffice-calc-nogui\n");
        return 1;
    }
    // Creates the folder with its parents; files of an earlier run in it are overwritten.
    QDir().mkpath(s.dir);
    std::printf("rows %d, rounds %d, load average at start: %s\n", s.rows, s.rounds,
                loadAverage().constData());
    std::printf("%-16s %10s %10s %7s %9s %9s %7s %6s %6s %7s %8s %8s\n", "case", "program s",
                "LO s", "ratio", "program", "LO", "ratio", "pages", "LO pg", "ratio", "prog MB",
                "LO MB");
    const TCase cases[] = {{"alike", false, false},
                           {"varied", true, false},
                           {"alike-comments", false, true},
                           {"varied-comments", true, true}};
    bool warmed = false;
    for (const TCase& c : cases)
        if ((s.only.isEmpty() || s.only == QLatin1String(c.name)) && !runCase(s, c, warmed))
            return 1;
    std::printf("ratio: LibreOffice's figure over the program's (above 1: the program takes "
                "less)\n");
    return 0;
}
