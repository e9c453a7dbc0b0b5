// qel-cli against qel-sim over a pty. The commands run in this process; a few run as the
// program itself, as a user runs it from a shell: exit codes, the user's locale, the real
// bound of a wait.
#include "CliRun.h"
#include "ResultBuilder.h"
#include "SheetRead.h"
#include "TestSupport.h"
#include "ZipRead.h"
#include "cli/CliApp.h"
#include "data/Catalogues.h"
#include "device/QelBase.h"
#include "reports/ExportFormats.h"
#include "sim/SimArchive.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
    qint64 ms = 0;
};

// A qel-sim process; its first line of output is the port's path.
class SimProcess
{
public:
    explicit SimProcess(const QStringList& args)
    {
        p.start(QStringLiteral(QEL_SIM), args);
        if (p.waitForStarted() && p.waitForReadyRead(5000))
            port = QString::fromLocal8Bit(p.readLine()).trimmed();
    }
    ~SimProcess()
    {
        p.terminate();
        if (!p.waitForFinished(3000))
            p.kill();
        p.waitForFinished(1000);
    }
    QProcess p;
    QString port;
};

// Starts the program and `t` with it; `locale`, when given, is the user's locale of the run
// (LC_ALL and LANG).
void startCli(QProcess& p, QElapsedTimer& t, const QStringList& args, const QString& locale = {})
{
    if (!locale.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        p.setProcessEnvironment(env);
    }
    // The time of its end, also when an event loop of another wait sees it end.
    QObject::connect(&p, &QProcess::finished, &p, [&p, &t] { p.setProperty("ms", t.elapsed()); });
    t.start();
    p.start(QStringLiteral(QEL_CLI), args);
}

// The outcome of the program started by startCli.
Result collectCli(QProcess& p)
{
    Result r;
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    if (!p.property("ms").isValid())
        return r; // never started
    r.ms = p.property("ms").toLongLong();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Result runCli(const QStringList& args, const QString& locale = {})
{
    QElapsedTimer t;
    QProcess p;
    startCli(p, t, args, locale);
    return collectCli(p);
}

// Runs a command in this process; waits for the instrument are bounded by `boundMs`, and a
// download waits `quietMs` for late copies after its last series.
Result runIn(const QStringList& args, int boundMs = 5000, int quietMs = kArchQuietMs)
{
    const int was = qelcli::replyTimeoutMs();
    const int wasQuiet = qelcli::quietMs();
    qelcli::setReplyTimeoutMs(boundMs);
    qelcli::setQuietMs(quietMs);
    QElapsedTimer t;
    t.start();
    const testsupport::TCliOutcome run = testsupport::runCommand(args);
    const Result r{run.exitCode, run.out, run.err, t.elapsed()};
    qelcli::setReplyTimeoutMs(was);
    qelcli::setQuietMs(wasQuiet);
    return r;
}

// Long enough for any reply of a stand-in under load, short enough to wait out silence.
constexpr int kShortBoundMs = 2000;
// For waits that only silence can end: a reply late under load fails the command just as
// the silence it stands for does, so nothing is gained by waiting longer.
constexpr int kSilenceBoundMs = 300;
// A stand-in that never sends a reply twice leaves no copy to wait for.
constexpr int kHonestQuietMs = 5;

QString firstLine(const QString& s)
{
    return s.section(QLatin1Char('\n'), 0, 0);
}

} // namespace

class TstCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandsPrintTheirResult_data();
    void commandsPrintTheirResult();
    void busyPortFailsWithMessage();
    void usageErrors_data();
    void usageErrors();
    void helpListsEveryCommandInTheChosenLanguage_data();
    void helpListsEveryCommandInTheChosenLanguage();
    void manualPageDescribesTheCommandLineTheHelpDoes();
    void messagesFollowTheLanguage_data();
    void messagesFollowTheLanguage();
    void libraryRefusalsFollowTheLanguage_data();
    void libraryRefusalsFollowTheLanguage();
    void libraryHelpIsTheProgramsOwn_data();
    void libraryHelpIsTheProgramsOwn();
    void downloadWritesTheArchiveAndTableReadsIt();
    void downloadFailuresWriteNothing_data();
    void downloadFailuresWriteNothing();
    void downloadFaultMatrix_data();
    void downloadFaultMatrix();
    void headNamingAnotherRecordAddsNothingToAMerge();
    void unreadableFileIsNamed();
    void servedFileDownloadsToTheSameBytes();
    void screenIsSavedAsPngOrBitmap();
    void mergeWritesOneArchiveWithoutCopies();
    void catalogueCommandsPrintWriteAndKeepABackup();
    void catalogueCommandRefusalsLeaveTheInstrumentAlone();
    void catalogueReadOfAMeasuringInstrumentSaysSo_data();
    void catalogueReadOfAMeasuringInstrumentSaysSo();
    void catalogueFileOfHugeNamesIsAppliedOrRefused();
    void numbersForPeopleFollowTheLocaleAndForFilesDoNot_data();
    void numbersForPeopleFollowTheLocaleAndForFilesDoNot();
    // Started by initTestCase; last, so that the rest of the suite runs while they wait.
    void longSeriesOnASlowLineIsNotSilence();
    void silentInstrumentFailsWithinTheBound();

private:
    // The archive an honest instrument with the fault matrix's archive gives, downloaded
    // once for all its cases.
    QByteArray faultMatrixReference();
    QByteArray fMatrixReference;

    // The program's own bound on a silent instrument.
    std::unique_ptr<SimProcess> fSilentSim;
    QElapsedTimer fSilentClock;
    QProcess fSilentInfo;
    // A command in this process with a short bound, on a silent instrument of its own.
    std::unique_ptr<SimProcess> fShortSilentSim;
    std::unique_ptr<QThread> fShortSilentRun;
    Result fShortSilentResult;
    // A download over a slow line, in this process on a thread of its own.
    std::unique_ptr<SimProcess> fSlowSim;
    QTemporaryDir fSlowDir;
    std::unique_ptr<QThread> fSlowRun;
    Result fSlowResult;
};

// The waits that only time ends, the program's 5 s bound, a series that outlasts a 2 s bound
// and a short bound on silence, start here and run beside the rest of the suite; the last
// functions check them.
void TstCli::initTestCase()
{
    fSilentSim = std::make_unique<SimProcess>(QStringList{"--silent"});
    if (!fSilentSim->port.isEmpty())
        startCli(fSilentInfo, fSilentClock, {"info", "--port", fSilentSim->port});
    fShortSilentSim = std::make_unique<SimProcess>(QStringList{"--silent"});
    if (!fShortSilentSim->port.isEmpty()) {
        const QStringList args{"clock", "--port", fShortSilentSim->port, "--lang", "ru"};
        fShortSilentRun.reset(
            QThread::create([this, args] { fShortSilentResult = runIn(args, kSilenceBoundMs); }));
        fShortSilentRun->start();
    }
    // One series of 12,000 samples takes longer than the bound on a 115,200-baud line.
    fSlowSim = std::make_unique<SimProcess>(
        QStringList{"--archive", "1", "--samples", "12000", "--baud", "115200"});
    if (!fSlowSim->port.isEmpty()) {
        const QStringList args{"download", "--port", fSlowSim->port, "--out",
                               fSlowDir.filePath(QStringLiteral("a.qel1x"))};
        fSlowRun.reset(QThread::create(
            [this, args] { fSlowResult = runIn(args, kShortBoundMs, kHonestQuietMs); }));
        fSlowRun->start();
    }
}

void TstCli::cleanupTestCase()
{
    for (QThread* run : {fShortSilentRun.get(), fSlowRun.get()})
        if (run)
            run->wait();
    if (fSilentInfo.state() != QProcess::NotRunning) {
        fSilentInfo.kill();
        fSilentInfo.waitForFinished();
    }
}

void TstCli::commandsPrintTheirResult_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("cliArgs");
    QTest::addColumn<QString>("line");
    QTest::newRow("info en") << QStringList{} << QStringList{"info"}
                             << QStringLiteral("QEL-1.2 № A005");
    QTest::newRow("info ru, model 3")
        << QStringList{"--model", "3", "--serial", "1234"} << QStringList{"info", "--lang", "ru"}
        << QStringLiteral("КЕЛ-1.3 №  1234");
    QTest::newRow("info, replies in pieces")
        << QStringList{"--split", "--archive", "200"} << QStringList{"info"}
        << QStringLiteral("QEL-1.2 № A005");
    QTest::newRow("clock en") << QStringList{"--baud", "115200"} << QStringList{"clock"}
                              << QStringLiteral("Clock synced successfully");
    QTest::newRow("clock ru") << QStringList{} << QStringList{"clock", "--lang", "ru"}
                              << QStringLiteral("Часы синхронизованы успешно");
    QTest::newRow("clock, the check filled in identity replies only")
        << QStringList{"--check-identity-only"} << QStringList{"clock"}
        << QStringLiteral("Clock synced successfully");
}

void TstCli::commandsPrintTheirResult()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(QString, line);
    SimProcess sim(simArgs);
    QVERIFY(!sim.port.isEmpty());
    const Result r = runCli(cliArgs + QStringList{"--port", sim.port});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(firstLine(r.out), line);
    QCOMPARE(r.err, QString());
}

void TstCli::busyPortFailsWithMessage()
{
    SimProcess sim({});
    QVERIFY(!sim.port.isEmpty());
    QProcess holder;
    holder.start(QStringLiteral(PORT_HOLDER), {sim.port});
    QVERIFY(holder.waitForReadyRead(5000));
    const Result r = runCli({"info", "--port", sim.port});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("Failed to connect - port busy")), qPrintable(r.err));
    holder.closeWriteChannel();
    holder.waitForFinished(3000);

    // A name of this run's own: the port's lock file is taken by name, and a run beside this
    // one asking for the same missing port would find it locked.
    const QString none =
        QStringLiteral("/dev/no-such-port-qel-%1").arg(QCoreApplication::applicationPid());
    const Result missing = runCli({"info", "--port", none});
    QCOMPARE(missing.exitCode, 1);
    QCOMPARE(missing.err, QStringLiteral("qel-cli: no such port: %1\n").arg(none));
}

void TstCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"fly"};
    QTest::newRow("info without port") << QStringList{"info"};
    QTest::newRow("bad language") << QStringList{"info", "--port", "/dev/null", "--lang", "de"};
    QTest::newRow("unknown option") << QStringList{"info", "--colour"};
    QTest::newRow("screen without out") << QStringList{"screen", "--port", "/dev/null"};
    QTest::newRow("screen to jpg")
        << QStringList{"screen", "--port", "/dev/null", "--out", "a.jpg"};
}

void TstCli::usageErrors()
{
    QFETCH(QStringList, args);
    const Result r = runCli(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());
    QCOMPARE(r.out, QString());
}

void TstCli::helpListsEveryCommandInTheChosenLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("portHelp");
    QTest::newRow("en") << "en"
                        << "Commands:"
                        << "Serial port of the instrument.";
    QTest::newRow("ru") << "ru"
                        << "Команды:"
                        << "Последовательный порт прибора.";
}

void TstCli::helpListsEveryCommandInTheChosenLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, heading);
    QFETCH(QString, portHelp);
    const Result r = runIn({"--help", "--lang", lang});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    QVERIFY(r.out.contains(heading));
    QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("--port PATH +") + portHelp)));
    const QStringList lines = r.out.split(u'\n');
    for (const char* command : {"info", "clock", "download", "screen", "table", "graph", "merge",
                                "report", "materials", "objects", "library import", "library list",
                                "library stats", "library export", "library delete"})
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString& l) {
                                 return l.startsWith(QStringLiteral("  ") + QLatin1String(command) +
                                                     u' ');
                             }),
                 command);
    for (const char* option :
         {"--port",   "--out",      "--merge",      "--clock",    "--index",      "--json",
          "--set",    "--reset",    "--rows",       "--comments", "--letterhead", "--library",
          "--object", "--material", "--instrument", "--from",     "--to",         "--search",
          "--yes",    "--lang",     "--unit",       "--help"})
        QVERIFY2(r.out.contains(QStringLiteral("      ") + QLatin1String(option)) ||
                     r.out.contains(QStringLiteral(", ") + QLatin1String(option)),
                 option);
    // The formats the report command writes are those the exports know.
    QVERIFY(r.out.contains(exportExtensionList(lang == u"ru" ? ruRU : enUS)));
    for (const TExportFormatInfo& f : exportFormatTable())
        QVERIFY(r.out.contains(QLatin1String(f.extensions[0])));
    // One command's help, in the same language.
    const Result one = runIn({"graph", "--help", "--lang", lang});
    QCOMPARE(one.exitCode, 0);
    QVERIFY(one.out.contains(QStringLiteral("  graph FILE.qel1x --index N\n")));
    QVERIFY(!one.out.contains(QStringLiteral("  download ")));
}

void TstCli::manualPageDescribesTheCommandLineTheHelpDoes()
{
    const Result man = runCli({"--man"});
    QCOMPARE(man.exitCode, 0);
    // Read by groff as man(1) reads it: no warning, and each command with its arguments and
    // each option of the help on the page.
    QProcess groff;
    groff.start(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-rLL=200n", "-P", "-cbou"});
    QVERIFY2(groff.waitForStarted(), "groff (groff-base) is needed");
    groff.write(man.out.toUtf8());
    groff.closeWriteChannel();
    QVERIFY(groff.waitForFinished(20000));
    QCOMPARE(QString::fromUtf8(groff.readAllStandardError()), QString());
    QString page = QString::fromUtf8(groff.readAllStandardOutput());
    page.replace(QChar(0x2010), u'-').replace(QChar(0x2212), u'-'); // hyphens as typeset
    const QString help = runIn({"--help"}).out;
    int commands = 0;
    for (const QString& line : help.split(u'\n')) {
        const QString text = line.trimmed();
        if (line.startsWith(QStringLiteral("  ")) && !line.startsWith(QStringLiteral("   "))) {
            ++commands;
            QVERIFY2(page.contains(text), qPrintable(text));
        } else if (text.startsWith(QStringLiteral("--"))) {
            const QString option = text.section(QStringLiteral("  "), 0, 0);
            QVERIFY2(page.contains(option), qPrintable(option));
        }
    }
    QVERIFY(commands > 10);
}

void TstCli::messagesFollowTheLanguage_data()
{
    // FILE stands for an archive of 30 results.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("ru");
    QTest::newRow("result past the file") << QStringList{"graph", "FILE", "--index", "99"} << 1
                                          << "qel-cli: no result 99 (the file holds 30)"
                                          << "qel-cli: нет результата 99 (в файле их 30)";
    QTest::newRow("no port") << QStringList{"info"} << 2 << "qel-cli: info needs --port PATH"
                             << "qel-cli: info: нужен --port PATH";
    QTest::newRow("no command") << QStringList{} << 2 << "qel-cli: no command given"
                                << "qel-cli: команда не задана";
    QTest::newRow("unknown command") << QStringList{"fly"} << 2 << "qel-cli: unknown command: fly"
                                     << "qel-cli: неизвестная команда: fly";
    QTest::newRow("unknown option")
        << QStringList{"info", "--colour"} << 2 << "qel-cli: unknown option: --colour"
        << "qel-cli: неизвестный параметр: --colour";
    QTest::newRow("option of another command")
        << QStringList{"table", "FILE", "--port", "/dev/null"} << 2
        << "qel-cli: table takes no --port"
        << "qel-cli: table: нет параметра --port";
    QTest::newRow("report format") << QStringList{"report", "FILE", "--out", "r.docx"} << 2
                                   << "qel-cli: unsupported report format: .docx"
                                   << "qel-cli: неподдерживаемый формат отчёта: .docx";
    QTest::newRow("merge alone") << QStringList{"merge", "FILE"} << 2
                                 << "qel-cli: merge needs OUT.qel1x and at least one IN.qel1x"
                                 << "qel-cli: merge: нужны OUT.qel1x и хотя бы один IN.qel1x";
}

void TstCli::messagesFollowTheLanguage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, en);
    QFETCH(QString, ru);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("30.qel1x"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(testsupport::archiveFileBytes(makeArchive(30, 3, 30)));
    f.close();
    args.replaceInStrings(QStringLiteral("FILE"), file);
    for (const auto& [lang, line] : {std::pair{"en", en}, std::pair{"ru", ru}}) {
        const Result r = runIn(args + QStringList{"--lang", lang});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, QString());
        QCOMPARE(firstLine(r.err), line);
    }
}

void TstCli::libraryRefusalsFollowTheLanguage_data()
{
    // DIR stands for a folder of the test's own.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("en");
    QTest::addColumn<QString>("ru");
    QTest::newRow("export without --out") << QStringList{"library", "export", "--to", "2026-03-01"}
                                          << "qel-cli: library export needs --out OUT"
                                          << "qel-cli: library export: нужен --out OUT";
    QTest::newRow("export to an unknown format")
        << QStringList{"library", "export", "--out", "DIR/r.docx"}
        << "qel-cli: unsupported report format: .docx"
        << "qel-cli: неподдерживаемый формат отчёта: .docx";
    QTest::newRow("import without inputs")
        << QStringList{"library", "import"} << "qel-cli: library import needs files or folders"
        << "qel-cli: library import: нужны файлы или папки";
    QTest::newRow("stats without --by")
        << QStringList{"library", "stats", "--json"}
        << "qel-cli: library stats needs --by object, material, instrument or day"
        << "qel-cli: library stats: нужен --by object, material, instrument или day";
    QTest::newRow("a day past the month") << QStringList{"library", "list", "--from", "2026-02-30"}
                                          << "qel-cli: --from must be a day as YYYY-MM-DD"
                                          << "qel-cli: --from — день в виде ГГГГ-ММ-ДД";
    // A refused day must not leave a deletion of everything behind it.
    QTest::newRow("a day not in ISO form")
        << QStringList{"library", "delete", "--yes", "--to", "1.3.2026"}
        << "qel-cli: --to must be a day as YYYY-MM-DD"
        << "qel-cli: --to — день в виде ГГГГ-ММ-ДД";
    QTest::newRow("option of another library command")
        << QStringList{"library", "list", "--out", "DIR/list.csv"}
        << "qel-cli: library list takes no --out"
        << "qel-cli: library list: нет параметра --out";
    QTest::newRow("--yes where nothing is deleted")
        << QStringList{"library", "stats", "--by", "day", "--yes"}
        << "qel-cli: library stats takes no --yes"
        << "qel-cli: library stats: нет параметра --yes";
    QTest::newRow("filter of a command without filters")
        << QStringList{"library", "import", "DIR", "--object", "Slab"}
        << "qel-cli: library import takes no --object"
        << "qel-cli: library import: нет параметра --object";
    QTest::newRow("filter outside the library")
        << QStringList{"table", "DIR/a.qel1x", "--from", "2026-03-01"}
        << "qel-cli: table takes no --from"
        << "qel-cli: table: нет параметра --from";
    QTest::newRow("library without a command")
        << QStringList{"library"} << "qel-cli: library: no command given"
        << "qel-cli: library: команда не задана";
    QTest::newRow("unknown library command")
        << QStringList{"library", "purge", "--yes"} << "qel-cli: unknown command: library purge"
        << "qel-cli: неизвестная команда: library purge";
}

// A library command that is refused says why in the chosen language, with the usage code,
// and neither opens nor makes the library.
void TstCli::libraryRefusalsFollowTheLanguage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, en);
    QFETCH(QString, ru);
    QTemporaryDir dir;
    const QString library = dir.filePath(QStringLiteral("Library.sqlite"));
    const testsupport::TScopedEnv inUse("QEL_LIBRARY", QFile::encodeName(library));
    args.replaceInStrings(QStringLiteral("DIR"), dir.path());
    for (const auto& [lang, line] : {std::pair{"en", en}, std::pair{"ru", ru}}) {
        const Result r = runIn(args + QStringList{"--lang", lang});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(firstLine(r.err), line);
        QVERIFY(!QFile::exists(library));
    }
}

void TstCli::libraryHelpIsTheProgramsOwn_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("filters");
    QTest::addColumn<QString>("fromHelp");
    QTest::newRow("en") << "en"
                        << "QEL-1.Connect command line."
                        << "[FILTERS]"
                        << "Results from this day on.";
    QTest::newRow("ru") << "ru"
                        << "Командная строка QEL-1.Connect."
                        << "[ФИЛЬТРЫ]"
                        << "Результаты с этого дня.";
}

// The help of the library's commands is the form every command's help has, in the chosen
// language: never Qt's usage line with the program's path.
void TstCli::libraryHelpIsTheProgramsOwn()
{
    QFETCH(QString, lang);
    QFETCH(QString, heading);
    QFETCH(QString, filters);
    QFETCH(QString, fromHelp);
    const auto isOwn = [&](const Result& r, const QString& program) {
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(firstLine(r.out), heading);
        QVERIFY2(!r.out.contains(program), qPrintable(r.out));
        QVERIFY(r.out.contains(QRegularExpression(QStringLiteral("--from YYYY-MM-DD +") +
                                                  QRegularExpression::escape(fromHelp))));
        for (const char* option : {"--library FILE|URL", "--object TEXT", "--material TEXT",
                                   "--instrument SERIAL", "--to YYYY-MM-DD", "--search TEXT"})
            QVERIFY2(r.out.contains(QStringLiteral("      ") + QLatin1String(option)), option);
    };

    // The group's help, from the program as a user runs it.
    const Result all = runCli({"library", "--help", "--lang", lang});
    isOwn(all, QStringLiteral(QEL_CLI));
    if (QTest::currentTestFailed())
        return;
    for (const char* command : {"import", "list", "stats", "export", "delete"})
        QVERIFY2(all.out.contains(QStringLiteral("\n  library ") + QLatin1String(command) + u' '),
                 command);
    QVERIFY(all.out.contains(QStringLiteral("      --yes ")));
    QVERIFY(!all.out.contains(QStringLiteral("  download ")));

    // One command's help.
    const Result one = runIn({"library", "export", "--help", "--lang", lang});
    isOwn(one, QCoreApplication::applicationFilePath());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(one.out.contains(QStringLiteral("\n  library export ") + filters +
                             QStringLiteral(" --out OUT\n")));
    QVERIFY(one.out.contains(exportExtensionList(lang == u"ru" ? ruRU : enUS)));
    QVERIFY(!one.out.contains(QStringLiteral("  library list ")));
    QVERIFY(!one.out.contains(QStringLiteral("--yes")));
}

void TstCli::downloadWritesTheArchiveAndTableReadsIt()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first.qel1x");
    const QString second = dir.filePath("second.qel1x");
    // Replies in pieces, with pauses short enough not to pace the whole download.
    SimProcess sim(
        {"--archive", "30", "--samples", "120", "--split", "--split-pause", "2", "--seed", "4"});
    QVERIFY(!sim.port.isEmpty());

    Result r =
        runIn({"download", "--port", sim.port, "--out", first, "--clock"}, 5000, kHonestQuietMs);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("Archive readed: 0 duplicate, 30 unique, 30 new entries. \n"));
    // The same instrument again, merged onto the first file: every result is known.
    r = runIn({"download", "--port", sim.port, "--out", second, "--merge", first, "--lang", "ru"},
              5000, kHonestQuietMs);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("Архив прочитан: 30 повторяющихся, 30 уникальных, 0 новых "
                                   "записей. \n"));

    const Result table = runIn({"table", first});
    QCOMPARE(table.exitCode, 0);
    const QStringList lines = table.out.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 32); // header, 30 rows, and the empty rest after the last CR LF
    QVERIFY(lines[0].startsWith(QStringLiteral("Date\tTime\t№\tW\tObject\t")));
    QVERIFY(lines[0].endsWith(QStringLiteral("Patm, kPa\tt, °C\tComment\t")));
    QCOMPARE(lines[1].count(u'\t'), 11);
    // Two files that hold the same results merge into the table of one.
    const Result merged = runIn({"table", first, second});
    QCOMPARE(merged.out, table.out);
    const Result mmhg = runIn({"table", first, "--unit", "mmhg", "--lang", "ru"});
    QVERIFY(mmhg.out.startsWith(QStringLiteral("Дата\tВремя\t")));
    QVERIFY(mmhg.out.contains(QStringLiteral("Pатм, мм рт.ст.\t")));

    const Result graph = runIn({"graph", first, "--index", "0"});
    QCOMPARE(graph.exitCode, 0);
    const QStringList points = graph.out.split(QStringLiteral("\r\n"));
    QCOMPARE(points[0], QStringLiteral("Time, s\tPressure, kPa"));
    QVERIFY(points[1].startsWith(QStringLiteral("0\t")));
    const Result past = runIn({"graph", first, "--index", "30"});
    QCOMPARE(past.exitCode, 1);
}

void TstCli::downloadFailuresWriteNothing_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("merge");
    QTest::addColumn<QString>("message");
    QTest::newRow("busy") << QStringList{"--busy"} << QString()
                          << QStringLiteral(
                                 "Measurement is in progress, the archive cannot be read.");
    QTest::newRow("silent") << QStringList{"--silent"} << QString()
                            << QStringLiteral("Instrument does not answer");
    QTest::newRow("unreadable merge file")
        << QStringList{} << QStringLiteral("junk")
        << QStringLiteral("The file is unreadable or corrupted:");
}

void TstCli::downloadFailuresWriteNothing()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, merge);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString out = dir.filePath("out.qel1x");
    SimProcess sim(simArgs);
    QStringList args{"download", "--port", sim.port, "--out", out};
    if (!merge.isEmpty()) {
        QFile junk(dir.filePath(merge));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an archive");
        junk.close();
        args << "--merge" << junk.fileName();
    }
    const bool silent = simArgs.contains(QStringLiteral("--silent"));
    const Result r = runIn(args, silent ? kSilenceBoundMs : kShortBoundMs);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
}

void TstCli::downloadFaultMatrix_data()
{
    // A broken link or instrument either gives exactly the archive an honest one gives, or
    // fails with its reason and leaves the output file as it was.
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString ok;
    const QString silent = QStringLiteral("Instrument does not answer");
    QTest::newRow("honest") << QStringList{} << 0 << ok;
    // Pauses between the pieces short enough not to pace the download.
    QTest::newRow("replies cut at random points")
        << QStringList{"--split", "--split-pause", "2"} << 0 << ok;
    QTest::newRow("stray bytes run into every reply") << QStringList{"--garbage"} << 0 << ok;
    QTest::newRow("every reply sent twice") << QStringList{"--repeat"} << 0 << ok;
    QTest::newRow("count fields that lie") << QStringList{"--lying-counts"} << 0 << ok;
    QTest::newRow("replies without a check") << QStringList{"--no-check"} << 0 << ok;
    QTest::newRow("count fields that lie, no check")
        << QStringList{"--lying-counts", "--no-check"} << 0 << ok;
    // Late enough to come after the next request, which goes out at once, even on a busy
    // machine; each careful step of the download waits for the copy.
    QTest::newRow("every archive reply again, late") << QStringList{"--late-copy", "15"} << 0 << ok;
    QTest::newRow("head names another record")
        << QStringList{"--bad-head"} << 1
        << QStringLiteral("The archive was not read completely: 0 of 12 results, 0 series "
                          "incomplete.");
    QTest::newRow("a reply lost") << QStringList{"--drop-at", "5"} << 1 << silent;
    QTest::newRow("silence mid-download") << QStringList{"--hang-after", "6"} << 1 << silent;
    QTest::newRow("unplugged mid-download")
        << QStringList{"--unplug-after", "6"} << 1 << QStringLiteral("Device disconnected");
    QTest::newRow("busy") << QStringList{"--busy"} << 1
                          << QStringLiteral(
                                 "Measurement is in progress, the archive cannot be read.");
    QTest::newRow("head announces more than held")
        << QStringList{"--announce", "20"} << 1
        << QStringLiteral("The archive was not read completely: 12 of 20 results, 12 series "
                          "incomplete.");
    QTest::newRow("samples replies without samples")
        << QStringList{"--empty-samples"} << 1
        << QStringLiteral("The archive was not read completely: 12 of 12 results, 12 series "
                          "incomplete.");
    const QString lineError = QStringLiteral("Transmission error");
    QTest::newRow("a bit flipped in one samples reply")
        << QStringList{"--flip-bits", "once"} << 0 << ok;
    QTest::newRow("a bit flipped in every samples reply")
        << QStringList{"--flip-bits", "always"} << 1 << lineError;
    QTest::newRow("the check of every samples reply flipped")
        << QStringList{"--flip-bits", "check"} << 1 << lineError;
    // Replies without a check carry nothing to flip there.
    QTest::newRow("no check, the check flipped")
        << QStringList{"--no-check", "--flip-bits", "check"} << 0 << ok;
    QTest::newRow("the check filled in identity replies only")
        << QStringList{"--check-identity-only"} << 0 << ok;
    QTest::newRow("the check filled in identity replies only, every samples check wrong")
        << QStringList{"--check-identity-only", "--flip-bits", "check"} << 1 << lineError;
}

namespace {
const QStringList kMatrixArchive{
    "--archive",           "12", "--samples",           "50", "--seed", "6",
    "--records-per-reply", "4",  "--samples-per-reply", "20"};
} // namespace

QByteArray TstCli::faultMatrixReference()
{
    if (fMatrixReference.isEmpty()) {
        QTemporaryDir dir;
        const QString reference = dir.filePath("reference.qel1x");
        SimProcess honest(kMatrixArchive);
        if (runIn({"download", "--port", honest.port, "--out", reference}, 5000, kHonestQuietMs)
                .exitCode == 0) {
            QFile ref(reference);
            if (ref.open(QIODevice::ReadOnly))
                fMatrixReference = ref.readAll();
        }
    }
    return fMatrixReference;
}

void TstCli::downloadFaultMatrix()
{
    QFETCH(QStringList, fault);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QByteArray expected = faultMatrixReference();
    QVERIFY(!expected.isEmpty());

    QTemporaryDir dir;
    const QString out = dir.filePath("out.qel1x");
    const QByteArray before("a file of before");
    {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    SimProcess sim(kMatrixArchive + fault);
    QVERIFY(!sim.port.isEmpty());
    const bool silence = exitCode == 1 && message == QStringLiteral("Instrument does not answer");
    // Only copies of replies need the wait for late copies to be caught.
    const bool copies =
        fault.contains(QStringLiteral("--repeat")) || fault.contains(QStringLiteral("--late-copy"));
    const Result r =
        runIn({"download", "--port", sim.port, "--out", out},
              silence ? kSilenceBoundMs : kShortBoundMs, copies ? kArchQuietMs : kHonestQuietMs);
    QCOMPARE(r.exitCode, exitCode);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    if (exitCode == 0) {
        QCOMPARE(r.err, QString());
        QCOMPARE(f.readAll(), expected);
    } else {
        QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
        QCOMPARE(f.readAll(), before);
    }
}

// The results of a merged file must not pass for what the instrument gave.
void TstCli::headNamingAnotherRecordAddsNothingToAMerge()
{
    QTemporaryDir dir;
    const QString held = dir.filePath("d1.qel1x");
    {
        SimProcess honest({"--archive", "30", "--seed", "4"});
        QCOMPARE(runIn({"download", "--port", honest.port, "--out", held}, 5000, kHonestQuietMs)
                     .exitCode,
                 0);
    }
    SimProcess sim({"--archive", "30", "--seed", "4", "--bad-head"});
    QVERIFY(!sim.port.isEmpty());
    const QString out = dir.filePath("out.qel1x");
    const Result r = runIn({"download", "--port", sim.port, "--merge", held, "--out", out});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("The archive was not read completely: 0 of 30 results, 0 "
                                   "series incomplete.\n"));
    QCOMPARE(r.out, QString());
    QVERIFY(!QFile::exists(out));
}

void TstCli::unreadableFileIsNamed()
{
    // The reason is in the language asked for, as the rest of the line.
    const Result r = runIn({"table", "/nonexistent/x.qel1x"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("The file is unreadable or corrupted: /nonexistent/x.qel1x "
                                   "(Cannot open the file: file not found)\n"));
    const Result ru = runIn({"table", "/nonexistent/x.qel1x", "--lang", "ru"});
    QCOMPARE(ru.err, QStringLiteral("Файл не читается или испорчен: /nonexistent/x.qel1x "
                                    "(Не удалось открыть файл: файл не найден)\n"));
}

void TstCli::servedFileDownloadsToTheSameBytes()
{
    // Instrument -> file -> an instrument serving that file -> file: byte for byte.
    QTemporaryDir dir;
    const QString a = dir.filePath("a.qel1x");
    const QString b = dir.filePath("b.qel1x");
    {
        SimProcess sim({"--archive", "25", "--seed", "9", "--samples-per-reply", "333"});
        QCOMPARE(runIn({"download", "--port", sim.port, "--out", a}, 5000, kHonestQuietMs).exitCode,
                 0);
    }
    SimProcess served({"--file", a, "--records-per-reply", "7"});
    QVERIFY(!served.port.isEmpty());
    QCOMPARE(runIn({"download", "--port", served.port, "--out", b}, 5000, kHonestQuietMs).exitCode,
             0);
    QFile fa(a), fb(b);
    QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    QVERIFY(bytes.size() > 71);
    QCOMPARE(fb.readAll(), bytes);
}

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

void TstCli::mergeWritesOneArchiveWithoutCopies()
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, int count, quint32 seed) {
        const QString p = dir.filePath(name);
        QFile f(p);
        const QDate newest = QDate(2000, 1, 1).addDays(400 * qint64(seed));
        if (f.open(QIODevice::WriteOnly))
            f.write(testsupport::archiveFileBytes(makeArchive(count, seed, 30, 0, newest)));
        return p;
    };
    const QString a = write(QStringLiteral("a.qel1x"), 5, 1);
    const QString b = write(QStringLiteral("b.qel1x"), 3, 2);
    const QString out = dir.filePath(QStringLiteral("out.qel1x"));
    const Result r = runIn({"merge", out, a, b, a});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("File opened: 5 duplicate, 8 unique, 3 new entries.\n"));
    TQelBase merged;
    QVERIFY(merged.LoadFromFile(out));
    QCOMPARE(merged.archive().size(), 8);

    // A single input counts as opening it in the window does: what stays of it is new.
    const QList<TCalcQEL> own = makeArchive(28, 4, 30);
    const QString copies = dir.filePath(QStringLiteral("copies.qel1x"));
    {
        QFile f(copies);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(testsupport::archiveFileBytes(own + own.mid(3, 8)));
    }
    const QString single = dir.filePath(QStringLiteral("single.qel1x"));
    QCOMPARE(runIn({"merge", single, copies}).out,
             QStringLiteral("File opened: 8 duplicate, 28 unique, 28 new entries.\n"));
    QCOMPARE(runIn({"merge", single, copies, "--lang", "ru"}).out,
             QStringLiteral("Файл открыт: 8 повторяющихся, 28 уникальных, 28 новых записей.\n"));

    // An unreadable input: its name and reason, and OUT stays as it was.
    const QByteArray before = readAll(out);
    const QString cut = dir.filePath(QStringLiteral("cut.qel1x"));
    QVERIFY(QFile::copy(b, cut));
    QVERIFY(QFile::resize(cut, 100));
    const Result bad = runIn({"merge", out, a, cut, "--lang", "ru"});
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.err.startsWith(QStringLiteral("Файл не читается или испорчен:")) &&
                 bad.err.contains(cut + QStringLiteral(" (")),
             qPrintable(bad.err));
    QCOMPARE(readAll(out), before);
    const Result missing = runIn({"merge", dir.filePath(QStringLiteral("new.qel1x")), a,
                                  dir.filePath(QStringLiteral("none.qel1x"))});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("new.qel1x"))));
    QCOMPARE(runIn({"merge", out}).exitCode, 2);
}

void TstCli::screenIsSavedAsPngOrBitmap()
{
    SimProcess sim({});
    QVERIFY(!sim.port.isEmpty());
    QTemporaryDir dir;
    const QString bmp = dir.filePath("shot.bmp");
    Result r = runIn({"screen", "--port", sim.port, "--out", bmp});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QFile f(bmp);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.size(), 81974);
    QCOMPARE(bytes.left(2), QByteArray("BM"));
    const QString png = dir.filePath("shot.png");
    r = runIn({"screen", "--port", sim.port, "--out", png});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QImage(png).size(), QSize(128, 160));

    SimProcess silent({"--silent"});
    QVERIFY(!silent.port.isEmpty());
    const QString none = dir.filePath("none.png");
    r = runIn({"screen", "--port", silent.port, "--out", none}, kSilenceBoundMs);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QVERIFY(!QFile::exists(none));
}

QTEST_GUILESS_MAIN(TstCli)
namespace {

QByteArray jsonOf(const Result& r)
{
    return r.out.toUtf8();
}

// The catalogue files of the commands go into a settings folder of the test's own.
struct CatalogueRig
{
    CatalogueRig() { qputenv("QEL_CONFIG_DIR", cfg.path().toLocal8Bit()); }
    ~CatalogueRig() { qunsetenv("QEL_CONFIG_DIR"); }
    QStringList backups() const
    {
        return QDir(cfg.filePath(QStringLiteral("Catalogues"))).entryList(QDir::Files, QDir::Name);
    }
    QTemporaryDir cfg;
    SimProcess sim{{}};
};

} // namespace

void TstCli::catalogueCommandsPrintWriteAndKeepABackup()
{
    CatalogueRig rig;
    QVERIFY(!rig.sim.port.isEmpty());
    // The table shows numbers with the user's decimal separator.
    for (const QString& locale : {QStringLiteral("C.UTF-8"), QStringLiteral("ru_RU.UTF-8")}) {
        const Result table = runCli({"materials", "--port", rig.sim.port}, locale);
        QCOMPARE(table.exitCode, 0);
        const QStringList lines = table.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 21);
        QCOMPARE(lines[0], QStringLiteral("  #  Material            b0         b1"));
        const QString numbers = locale == u"C.UTF-8" ? QStringLiteral("0.000E+00  1.000E+00")
                                                     : QStringLiteral("0,000E+00  1,000E+00");
        QCOMPARE(lines[1], QStringLiteral("  0  Бетон        ") + numbers);
        QCOMPARE(lines[20], QStringLiteral(" 19  Материал 19  ") + numbers);
    }

    // A laboratory's file: an odd coefficient arrives exactly.
    TMatBlock lab{};
    qelcat::resetMaterials(lab, enUS);
    lab[3].A[1] = 1.23456f;
    qelcat::storeName(lab[3].Name, QStringLiteral("Gypsum"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lab.json"));
    QVERIFY(qelcat::writeFileAtomic(file, qelcat::materialsJson(lab), nullptr));
    // As the file carries it: names end at their zero byte.
    TMatBlock expected{};
    QVERIFY(qelcat::materialsFromJson(qelcat::materialsJson(lab), expected, nullptr));
    // The file's numbers are the same under any locale.
    const Result set =
        runCli({"materials", "--port", rig.sim.port, "--set", file, "--json"}, "ru_RU.UTF-8");
    QCOMPARE(set.exitCode, 0);
    TMatBlock written{};
    QVERIFY(qelcat::materialsFromJson(jsonOf(set), written, nullptr));
    const Result again = runIn({"materials", "--port", rig.sim.port, "--json"});
    TMatBlock readBack{};
    QVERIFY(qelcat::materialsFromJson(jsonOf(again), readBack, nullptr));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(readBack.data()), kMatCfgSize),
             QByteArray(reinterpret_cast<const char*>(expected.data()), kMatCfgSize));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(written.data()), kMatCfgSize),
             QByteArray(reinterpret_cast<const char*>(expected.data()), kMatCfgSize));
    // The catalogue as it was before is kept.
    QCOMPARE(rig.backups().size(), 1);
    QFile backup(rig.cfg.filePath(QStringLiteral("Catalogues/")) + rig.backups().first());
    QVERIFY(backup.open(QIODevice::ReadOnly));
    TMatBlock before{};
    QVERIFY(qelcat::materialsFromJson(backup.readAll(), before, nullptr));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(before.data()), kMatCfgSize),
             defaultMaterials(ruRU));

    const Result reset = runIn({"objects", "--port", rig.sim.port, "--reset", "--lang", "ru"});
    QCOMPARE(reset.exitCode, 0);
    QCOMPARE(reset.out.split(u'\n').value(1), QStringLiteral("  0  Плита"));
    QCOMPARE(rig.backups().size(), 2);
}

void TstCli::catalogueCommandRefusalsLeaveTheInstrumentAlone()
{
    CatalogueRig rig;
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    QVERIFY(qelcat::writeFileAtomic(bad, qelcat::objectsJson(TObjBlock{}), nullptr));
    const Result wrongKind = runIn({"materials", "--port", rig.sim.port, "--set", bad});
    QCOMPARE(wrongKind.exitCode, 1);
    QCOMPARE(wrongKind.err.count(u'\n'), 1);
    QVERIFY(wrongKind.err.startsWith(QStringLiteral("The catalogue file was not read: ")));
    const Result both = runIn({"objects", "--port", rig.sim.port, "--set", bad, "--reset"});
    QCOMPARE(both.exitCode, 2);
    const Result noPort = runIn({"objects"});
    QCOMPARE(noPort.exitCode, 2);
    QVERIFY(rig.backups().isEmpty());
    const Result after = runIn({"materials", "--port", rig.sim.port, "--json"});
    TMatBlock held{};
    QVERIFY(qelcat::materialsFromJson(jsonOf(after), held, nullptr));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(held.data()), kMatCfgSize),
             defaultMaterials(ruRU));
}

void TstCli::catalogueReadOfAMeasuringInstrumentSaysSo_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("materials") << "materials";
    QTest::newRow("objects") << "objects";
}

// The instrument's answer ends the wait at once, with its own reason, not as silence.
void TstCli::catalogueReadOfAMeasuringInstrumentSaysSo()
{
    QFETCH(QString, command);
    SimProcess sim({"--busy"});
    QVERIFY(!sim.port.isEmpty());
    const Result r = runIn({command, "--port", sim.port}, kShortBoundMs);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringLiteral("Measurement is in progress, the archive cannot be read.\n"));
    QCOMPARE(r.out, QString());
}

void TstCli::numbersForPeopleFollowTheLocaleAndForFilesDoNot_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("m"); // m and t as shown
    QTest::addColumn<QString>("t");
    QTest::addColumn<QString>("csvSeparator");
    QTest::newRow("C") << "C.UTF-8"
                       << "1.7"
                       << "-5.5"
                       << ",";
    QTest::newRow("ru_RU") << "ru_RU.UTF-8"
                           << "1,7"
                           << "-5,5"
                           << ";";
}

// The table and the report's text take the user's decimal separator; a workbook's numbers
// are XML numbers under every locale.
void TstCli::numbersForPeopleFollowTheLocaleAndForFilesDoNot()
{
    QFETCH(QString, locale);
    QFETCH(QString, m);
    QFETCH(QString, t);
    QFETCH(QString, csvSeparator);
    QList<TCalcQEL> results;
    for (int i = 0; i < 2; ++i)
        results << TResultBuilder()
                       .number(uint16_t(i + 1))
                       .at({24, 3, 5, 15, 35})
                       .m(1.7f)
                       .air(10132)
                       .temperature(-5.5f)
                       .build();
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.qel1x"));
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(testsupport::archiveFileBytes(results));
    file.close();

    const Result table = runCli({"table", in}, locale);
    QCOMPARE(table.exitCode, 0);
    const QStringList row = table.out.split(QStringLiteral("\r\n")).value(1).split(u'\t');
    QCOMPARE(row.value(6), m);
    QCOMPARE(row.value(10), t);

    const QString csv = dir.filePath(QStringLiteral("r.csv"));
    QCOMPARE(runCli({"report", in, "--out", csv}, locale).exitCode, 0);
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QStringList csvRow = QString::fromUtf8(csvFile.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(csvRow.value(1).split(csvSeparator).value(6), m);
    QCOMPARE(csvRow.value(1).split(csvSeparator).value(10), t);

    const QString xlsx = dir.filePath(QStringLiteral("r.xlsx"));
    QCOMPARE(runCli({"report", in, "--out", xlsx}, locale).exitCode, 0);
    QFile xlsxFile(xlsx);
    QVERIFY(xlsxFile.open(QIODevice::ReadOnly));
    const sheettest::Sheet sheet(
        ziptest::member(xlsxFile.readAll(), QStringLiteral("xl/worksheets/sheet1.xml"))
            .value_or(QByteArray()));
    QVERIFY2(sheet.error.isEmpty(), qPrintable(sheet.error));
    QVERIFY2(sheet.badNumbers.isEmpty(), qPrintable(sheet.badNumbers.mid(0, 6).join(u", ")));
    QCOMPARE(sheet.number(QStringLiteral("B2")), (15 * 60 + 35) / 1440.0);
    QCOMPARE(sheet.number(QStringLiteral("G2")), 1.7);
    QCOMPARE(sheet.number(QStringLiteral("K3")), -5.5);
}

namespace {

// The exact catalogue block the command prints with --json.
QByteArray printedBlock(const Result& r)
{
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    return QByteArray::fromBase64(o.value(QStringLiteral("block")).toString().toLatin1());
}

// A fixture needs no sync to the disk, which for files of 40 MB would take longer than
// everything they test.
bool writeFixture(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Names of a million characters cost no more than the first few the instrument holds: the
// file is refused or applied well within the command's bound, and what reaches the
// instrument is each name's head, character by character.
void TstCli::catalogueFileOfHugeNamesIsAppliedOrRefused()
{
    CatalogueRig rig;
    QVERIFY(!rig.sim.port.isEmpty());
    // "€" is one byte of the code page, the emoji (two UTF-16 units) none: it becomes '?'.
    const QString pattern = QStringLiteral("€😀x");
    const QByteArray patternBytes("\x88?x");
    QStringEncoder cp1251("windows-1251");
    // Each name is its head and the pattern 250,000 times, the same bytes after every head.
    const QByteArray tail = pattern.toUtf8().repeated(250000);
    QByteArray json("{\"materials\": [");
    json.reserve(kMaterialCount * (tail.size() + 64));
    QByteArray expected = defaultMaterials(ruRU);
    for (int i = 0; i < kMaterialCount; ++i) {
        const QString head = QStringLiteral("Марка %1 ").arg(i);
        // Piece by piece: a sum of them would copy each name several times.
        json += "{\"name\": \"";
        json += head.toUtf8();
        json += tail;
        json += "\", \"b0\": " + QByteArray::number(i) + ", \"b1\": 0.5}";
        json += i + 1 < kMaterialCount ? ", " : "";
        const QByteArray field =
            (QByteArray(cp1251(head)) + patternBytes.repeated(5)).left(qelcat::kMatNameMax) + '\0';
        char* m = expected.data() + i * int(sizeof(TQelMaterial));
        std::memcpy(m, field.constData(), size_t(field.size()));
        const float b0 = float(i), b1 = 0.5f;
        std::memcpy(m + 16, &b0, 4);
        std::memcpy(m + 20, &b1, 4);
    }
    json += "]}";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("huge.json"));
    QVERIFY(writeFixture(file, json));

    // The last entry wants its b1: refused, nothing written.
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    json.replace(json.lastIndexOf("0.5"), 3, "\"?\""); // in place: no copy of 40 MB
    QVERIFY(writeFixture(bad, json));
    const Result refused = runIn({"materials", "--port", rig.sim.port, "--set", bad});
    QCOMPARE(refused.exitCode, 1);
    QVERIFY2(refused.err.endsWith(QStringLiteral("material 19 is not a name with b0 and b1\n")),
             qPrintable(refused.err));
    QVERIFY(rig.backups().isEmpty());

    const Result set = runIn({"materials", "--port", rig.sim.port, "--set", file, "--json"});
    QCOMPARE(set.err, QString());
    QCOMPARE(set.exitCode, 0);
    QCOMPARE(printedBlock(set), expected);
    QCOMPARE(printedBlock(runIn({"materials", "--port", rig.sim.port, "--json"})), expected);
}

void TstCli::longSeriesOnASlowLineIsNotSilence()
{
    // The series comes in parts that bring no event of their own: their bytes keep the wait
    // alive.
    QVERIFY(fSlowRun);
    QVERIFY(fSlowRun->wait(QDeadlineTimer(60000)));
    const Result& r = fSlowResult;
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.ms > kShortBoundMs); // the case is one the bound alone would cut off
}

void TstCli::silentInstrumentFailsWithinTheBound()
{
    QVERIFY(!fSilentSim->port.isEmpty());
    // The other commands with a short bound.
    QVERIFY(fShortSilentRun);
    QVERIFY(fShortSilentRun->wait(QDeadlineTimer(60000)));
    const Result& clock = fShortSilentResult;
    QCOMPARE(clock.exitCode, 1);
    QCOMPARE(clock.out, QString());
    QCOMPARE(clock.err, QStringLiteral("Прибор не отвечает: %1\n").arg(fShortSilentSim->port));
    // The program with its own bound, once.
    const Result info = collectCli(fSilentInfo);
    QCOMPARE(info.exitCode, 1);
    QCOMPARE(info.out, QString());
    QVERIFY2(info.err.startsWith(QStringLiteral("Instrument does not answer")),
             qPrintable(info.err));
    QCOMPARE(info.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(info.ms < 20000, "the wait is bounded");
}

#include "tst_cli.moc"
