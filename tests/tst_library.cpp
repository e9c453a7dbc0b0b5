// The results library, every case on both back ends: an SQLite file, and a PostgreSQL
// server the suite starts for itself (QEL_TEST_PG names its maintenance database).
#include "CliRun.h"
#include "ImportAs.h"
#include "TestSupport.h"
#include "app/LibraryService.h"
#include "app/Workspace.h"
#include "data/ArchiveFile.h"
#include "data/Formats.h"
#include "data/Statistics.h"
#include "i18n/Messages.h"
#include "library/Library.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Registering both types lets them be QTest data columns and QFETCH values: filtersSelect_data
// passes whole filters and migrations_data passes languages. Without these declarations, addColumn
// and QFETCH of these types would not compile.
Q_DECLARE_METATYPE(TLibraryFilter)
Q_DECLARE_METATYPE(TLang)

namespace {

// The default serial of identity() and of most imports. The bits from 11 up carry the nameplate
// letter and the low bits its number; the case below names (2 << 11) | 29 as "B029". Cases use
// kSerial + 1 as a second instrument whose results never collide with this one's.
constexpr uint16_t kSerial = (1 << 11) | 5; // "A005" on the nameplate

// Builds the header that every import and archive file carries. Tests compare it byte for byte
// with the header the library stores (memcmp) and copy it over the header of expected archive
// bytes, so every byte of it must be set and fixed.
TQelInfo identity(uint16_t serial = kSerial)
{
    // The braces zero every byte, so the fields left unset are the same on every call and a stored
    // copy compares equal.
    TQelInfo info{};
    info.DevType = dev12;
    info.SerialNumber = serial;
    // Exactly four characters go in, with no terminator, so the field's remaining bytes stay zero.
    std::memcpy(info.SoftVersion, "1.07", 4);
    return info;
}

// Fills a fixed-size name field of the record. It zeroes the field first, so a short name leaves
// zeros after its bytes. A long name is cut to `size` bytes and then has no terminating zero.
void setName(char* field, int size, const QString& text)
{
    const QByteArray b = qelfmt::encodeName(text);
    std::memset(field, 0, size_t(size));
    // The copy is bounded by the field, so text that encodes longer than 15 or 16 bytes cannot
    // overrun the record.
    std::memcpy(field, b.constData(), size_t(std::min<qsizetype>(b.size(), size)));
}

// A result of day 1..28 of March 2026 at 10:minute with number num.
TCalcQEL result(int day, int minute, int num, const QString& object = QStringLiteral("Slab 3"),
                const QString& material = QStringLiteral("B25"), float m = 2.0f, int samples = 4)
{
    // Every field of the record gets a fixed value, so EncodeResult of two results built alike is
    // byte-equal and any field the library loses or changes shows up. AbsIndex is num + 7, which
    // differs from the number, so swapping the two shows as well.
    TCalcQEL r;
    TArchQEL a{};
    a.Base.Num = uint16_t(num);
    a.Base.AbsIndex = uint16_t(num + 7);
    // The fields are raw int8_t values, year 26 being 2026. Cases later overwrite them with values
    // that no calendar allows.
    a.Base.DateTime = {26, 3, int8_t(day), 10, int8_t(minute)};
    setName(a.QelObj.Name, 15, object);
    setName(a.QelMat.Name, 16, material);
    a.QelMat.A[0] = 1.5f;
    a.MeasMode = 1;
    a.SampleCount = uint16_t(samples);
    a.SampleFreq = 1;
    a.AirCode = 10132;
    a.Temperature = 21.5f;
    a.M = m;
    a.H = 3.25f;
    a.W = 77;
    a.Pad1[1] = 0x5A; // padding is kept as it came
    a.Pad2[2] = 0xA5;
    // The record goes in whole, after all its fields are set. The series lives apart in Samples,
    // so a case can later cut it or clear it without touching the announced SampleCount.
    SetRecord(r, a);
    for (int i = 0; i < samples; ++i)
        r.Samples.append(uint16_t(60000 - i * 7));
    return r;
}

// The results' numbers in the order the library returned them: the form in which cases check both
// selection and ordering.
QList<int> nums(const QList<TLibraryEntry>& entries)
{
    QList<int> out;
    for (const TLibraryEntry& e : entries)
        out.append(e.result.num());
    return out;
}

// Gives the whole file, or an empty array when the file cannot be opened. A missing export
// therefore differs from any non-empty expected bytes.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each private slot runs once per row of initTestCase_data, so every case runs on SQLite and then
// on PostgreSQL. init() gives each run of a case its own library location, and cases call the
// helpers below for raw SQL, imports and out-of-process checks.
class TestLibrary : public QObject
{
    Q_OBJECT

    // SQLite libraries and files live in memory where the system has a folder for that:
    // their syncs (every commit's) cost nothing there, and they are thrown away after.
    QTemporaryDir fDir{QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                           ? QStringLiteral("/dev/shm/tst_library-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/tst_library-XXXXXX")};
    // Set by init() before each case. readOnlyFileSystemIsRead points it at a mounted folder for
    // its own run only.
    QString fLocation; // the library of the current case
    // The PostgreSQL database of every case of this run, made once and emptied before each
    // case: a new database per case costs more than most cases themselves.
    QString fDatabase;
    // Raised by every init(), so the number also names each case's SQLite folder, export files and
    // PostgreSQL roles, and no two runs of cases share them.
    int fDatabases = 0; // cases so far, for names of their own

    // Reads the global data row of the current run: true on the "postgresql" row.
    bool postgres() const
    {
        QFETCH_GLOBAL(QString, backend);
        return backend == QLatin1String("postgresql");
    }

    // A connection to the server's maintenance database, for set-up and checks.
    QSqlDatabase admin()
    {
        // The connection is opened once per process under the name "admin" and reused by every
        // later call. QEL_TEST_PG is split by hand into user, percent-encoded socket folder, port
        // and database. For example, user@%2Fsocket%2Ffolder:5432/db gives host "/socket/folder"
        // and port 5432.
        const QString name = QStringLiteral("admin");
        if (QSqlDatabase::contains(name))
            return QSqlDatabase::database(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const QString url = qEnvironmentVariable("QEL_TEST_PG");
        // postgresql://user@%2Fsocket%2Ffolder:port/db
        const QString rest = url.mid(url.indexOf(QLatin1String("://")) + 3);
        // The socket folder is percent-encoded, so its slashes are %2F; the first raw slash
        // therefore ends the user@host:port part.
        const QString userHost = rest.left(rest.indexOf(u'/'));
        db.setUserName(userHost.left(userHost.indexOf(u'@')));
        const QString hostPort = userHost.mid(userHost.indexOf(u'@') + 1);
        db.setHostName(
            QUrl::fromPercentEncoding(hostPort.left(hostPort.lastIndexOf(u':')).toUtf8()));
        db.setPort(hostPort.mid(hostPort.lastIndexOf(u':') + 1).toInt());
        db.setDatabaseName(rest.mid(rest.indexOf(u'/') + 1));
        // Without the server no case of the PostgreSQL row can run, so the whole process stops
        // here instead of failing each case.
        if (!db.open())
            qFatal("no test server: %s", qPrintable(db.lastError().text()));
        return db;
    }

    // Empties the run's database as a new one would be for the library: no session of an
    // earlier case, no result, no count; the schema's tables stay (made by the first case's
    // open) unless `whole` or an earlier case left other tables or another version.
    bool emptyDatabase(bool whole)
    {
        // A connection of its own, named "reset", is opened on the run's database on first use and
        // kept open across cases. Its application name lets
        // interruptedImportLeavesTheLibraryAsItWas end every other session on the database while
        // sparing this one.
        const QString name = QStringLiteral("reset");
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (!db.isValid()) {
            db = QSqlDatabase::cloneDatabase(admin(), name);
            db.setDatabaseName(fDatabase);
            // Sessions of the cases are ended by the server: this one is not theirs.
            db.setConnectOptions(QStringLiteral("application_name=qel-reset"));
        }
        if (!db.isOpen()) {
            if (!db.open()) {
                qWarning("%s", qPrintable(db.lastError().text()));
                return false;
            }
            // Set once per opened connection, so that notices raised by DROP SCHEMA ... CASCADE do
            // not fill the test output.
            QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO WARNING"));
        }
        // The block first ends every other session on the database, so libraries a previous case
        // left open hold no locks. When `whole` is false and library_info reports the current
        // schema version, it deletes the rows of every other table and rewinds every sequence to
        // start at 1, keeping the tables. Otherwise it drops and recreates the public schema, so
        // the next open builds it afresh. %1 is the literal true or false and %2 the version.
        const QString sql = QStringLiteral(R"(DO $$
DECLARE item text;
BEGIN
    PERFORM pg_terminate_backend(pid) FROM pg_stat_activity
        WHERE datname = current_database() AND pid <> pg_backend_pid();
    IF NOT %1 AND to_regclass('library_info') IS NOT NULL THEN
        IF (SELECT value FROM library_info WHERE name = 'schema') = '%2' THEN
            -- A case's few rows are deleted faster than tables are truncated.
            FOR item IN SELECT quote_ident(tablename) FROM pg_tables
                    WHERE schemaname = 'public' AND tablename <> 'library_info' LOOP
                EXECUTE 'DELETE FROM ' || item;
            END LOOP;
            FOR item IN SELECT quote_ident(sequencename) FROM pg_sequences
                    WHERE schemaname = 'public' LOOP
                PERFORM setval(item::regclass, 1, false);
            END LOOP;
            RETURN;
        END IF;
    END IF;
    DROP SCHEMA public CASCADE;
    CREATE SCHEMA public;
END $$)")
                                .arg(whole ? QLatin1String("true") : QLatin1String("false"))
                                .arg(TLibrary::schemaVersion());
        // The block runs as one statement; if it fails, the caller's QVERIFY fails init or the
        // case.
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            qWarning("%s", qPrintable(q.lastError().text()));
            return false;
        }
        return true;
    }

    // Runs one statement on the maintenance database. On failure it logs the SQL with the server's
    // message and returns false, so callers can QVERIFY it.
    bool adminExec(const QString& sql)
    {
        QSqlQuery q(admin());
        if (!q.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        return true;
    }

    // SQL on the case's library itself, by a connection the library does not own.
    bool rawExec(const QStringList& statements)
    {
        // The connection and query live in an inner block, so both are destroyed before
        // removeDatabase; removing a connection still in use would leave it behind. The {BLOB} and
        // {ID} placeholders become each back end's type, so one list of statements serves both.
        // After the first failure the remaining statements are not run, and the result is false.
        const QString name = QStringLiteral("raw");
        bool ok = true;
        {
            QSqlDatabase db;
            if (postgres()) {
                db = QSqlDatabase::cloneDatabase(admin(), name);
                db.setDatabaseName(fDatabase);
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(fLocation);
            }
            ok = db.open();
            QSqlQuery q(db);
            for (QString s : statements) {
                s.replace(QLatin1String("{BLOB}"),
                          postgres() ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
                s.replace(QLatin1String("{ID}"), postgres() ? QLatin1String("BIGSERIAL PRIMARY KEY")
                                                            : QLatin1String("INTEGER PRIMARY KEY"));
                // Once a statement fails, `ok` stays false and every later statement is skipped,
                // so a broken set-up does not run half its steps.
                if (ok && !q.exec(s)) {
                    qWarning("%s: %s", qPrintable(s), qPrintable(q.lastError().text()));
                    ok = false;
                }
            }
        }
        // After the block, nothing refers to the connection any more, so it is removed without a
        // warning, and the next call can add "raw" again.
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    // Reads the schema version through a short-lived connection outside the library, so it sees
    // what is actually stored. It returns an empty string when the table is absent or the open
    // fails.
    QString schemaValue()
    {
        QString v;
        const QString name = QStringLiteral("rawread");
        {
            QSqlDatabase db;
            if (postgres()) {
                db = QSqlDatabase::cloneDatabase(admin(), name);
                db.setDatabaseName(fDatabase);
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(fLocation);
            }
            db.open();
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT value FROM library_info WHERE name = 'schema'")) &&
                q.next())
                v = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return v;
    }

    // Opens the case's library in the given language and fails the case with the library's own
    // error text if it cannot.
    void openLib(TLibrary& lib, TLang lang = enUS)
    {
        QVERIFY2(lib.open(fLocation, lang), qPrintable(lib.lastError()));
    }

    // Imports the results under one header through importAs. The source is always "/data/a.qel1x",
    // which roundTripIsByteExact expects back on every entry. Passing a count pointer copies the
    // import's counts out.
    void importAll(TLibrary& lib, const QList<TCalcQEL>& results,
                   TLibraryImportCount* count = nullptr, const TQelInfo& info = identity())
    {
        TLibraryImportCount c;
        QVERIFY2(importAs(lib, info, results, QStringLiteral("/data/a.qel1x"), c),
                 qPrintable(lib.lastError()));
        if (count)
            *count = c;
    }

    // Root may write any file: a case of rights runs again, whole, as a user who may not.
    void runAsUser(const QString& test)
    {
        // Root bypasses file permissions, so a permission case launches this same executable as
        // nobody/nogroup, with supplementary groups cleared, to run just that function and row.
        QProcess child;
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                     QStringLiteral("--clear-groups"), QStringLiteral("--"),
                     QCoreApplication::applicationFilePath(), test});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 out.constData());
        // QTest prints a row as "name(tag)", so "readOnlyFoldersAreRead:sqlite" must show up as
        // "PASS   : TestLibrary::readOnlyFoldersAreRead(sqlite)". Exit code 0 alone would also
        // pass a run that skipped.
        QVERIFY2(out.contains("PASS   : TestLibrary::" + test.toUtf8().replace(':', "(") + ')'),
                 out.constData());
    }

    // The command line on the read-only library of the case, which holds two results: its
    // reading commands answer, its writing ones fail and say why.
    void readOnlyCommandLine()
    {
        // The command line reads its settings from a folder inside the test's temporary directory,
        // so no user configuration changes what it does or prints. The guard restores the variable
        // when the scope ends.
        const testsupport::TScopedEnv config(
            "QEL_CONFIG_DIR", QFile::encodeName(fDir.filePath(QStringLiteral("config"))));
        const QStringList at{QStringLiteral("--library"), fLocation, QStringLiteral("--lang"),
                             QStringLiteral("en")};
        // Each call runs `library <args> --library <location> --lang en` in this process through
        // runCommand.
        const auto cli = [&](const QStringList& args) {
            return testsupport::runCommand(QStringList{QStringLiteral("library")} + args + at);
        };
        auto r = cli({QStringLiteral("list")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Three CRLF lines: the header and one row for each of the two results.
        QCOMPARE(r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 3);
        r = cli({QStringLiteral("list"), QStringLiteral("--json")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array().size(), 2);
        r = cli({QStringLiteral("stats"), QStringLiteral("--by"), QStringLiteral("object")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // Exports run in qel-cli itself, which makes the GUI application they need.
        const QString out = fDir.filePath(QStringLiteral("read-only%1.qel1x").arg(fDatabases));
        QProcess exporter;
        exporter.start(QStringLiteral(QEL_CLI),
                       QStringList{QStringLiteral("library"), QStringLiteral("export"),
                                   QStringLiteral("--out"), out} +
                           at);
        QVERIFY(exporter.waitForFinished(120000));
        QVERIFY2(exporter.exitStatus() == QProcess::NormalExit && exporter.exitCode() == 0,
                 exporter.readAllStandardError().constData());
        // Reading the exported file back proves the export wrote a complete archive, with both
        // results, from a library it could not write.
        TQelInfo info{};
        QList<TCalcQEL> results;
        QString error;
        QVERIFY2(LoadArchiveFile(out, 0, enUS, info, results, error), qPrintable(error));
        QCOMPARE(results.size(), 2);

        // The message the writing commands must give, with the library's location filled in.
        const QString readOnly = Msg(msgLibReadOnly, enUS).arg(fLocation);
        r = cli({QStringLiteral("import"), out});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(readOnly), qPrintable(r.err));
        r = cli({QStringLiteral("delete"), QStringLiteral("--yes")});
        QCOMPARE(r.exitCode, 1);
        // The delete must print the reason alone: the whole trimmed error output equals the
        // message.
        QCOMPARE(r.err.trimmed(), readOnly);
    }

private slots:
    // Every test function runs once per row, sqlite first. postgres() reads the row through
    // QFETCH_GLOBAL.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // Runs before each case and each data row. It gives the case a location that no earlier case
    // has used, or an emptied server database.
    void init()
    {
        QVERIFY(fDir.isValid());
        ++fDatabases;
        if (postgres()) {
            if (qEnvironmentVariableIsEmpty("QEL_TEST_PG"))
                QSKIP("QEL_TEST_PG names no test server (ctest starts one)");
            // The database is named by the process id so parallel runs on one server do not
            // collide. It is created by the first PostgreSQL case and only emptied for later ones,
            // since a fresh database costs more than most cases.
            if (fDatabase.isEmpty()) {
                fDatabase = QStringLiteral("qel_%1").arg(getpid());
                QVERIFY(adminExec(QStringLiteral("CREATE DATABASE ") + fDatabase));
            } else {
                QVERIFY(emptyDatabase(false));
            }
            const QString url = qEnvironmentVariable("QEL_TEST_PG");
            // The library's address is QEL_TEST_PG with its database part replaced by the run's
            // database.
            fLocation = url.left(url.lastIndexOf(u'/') + 1) + fDatabase;
        } else {
            // The folder lib<N> does not exist yet. Cases that write the file themselves before
            // the library opens it, such as migrations and badLibrariesAreRefused, create the
            // folder first.
            fLocation = fDir.filePath(QStringLiteral("lib%1/Library.sqlite").arg(fDatabases));
        }
    }

    void cleanupTestCase()
    {
        // The reset connection goes first. Then DROP ... WITH (FORCE) ends any session still on
        // the run's database, and the admin connection, still needed for that drop, is removed
        // last.
        QSqlDatabase::removeDatabase(QStringLiteral("reset"));
        if (!fDatabase.isEmpty())
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(fDatabase));
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    }

    // Two instruments whose results share date, time and number, each measured apart, go
    // through every path that does not need a window: open and merge, save and reopen, the
    // command line's table, merge and report, the library's import, export and Save to
    // library. At every step each result names its own instrument.
    void twoInstrumentsKeepTheirResultsOnEveryPath()
    {
        // Both headers come from identity(), differing only in serial, so any mix-up between
        // results shows as a wrong name.
        const TQelInfo a = identity(kSerial);        // QEL-1.2 № A005
        const TQelInfo b = identity((1 << 11) | 29); // QEL-1.2 № A029
        // The display names each result must carry, compared as text on every path below.
        const QString nameA = DeviceDisplayName(a, enUS), nameB = DeviceDisplayName(b, enUS);
        QList<TCalcQEL> ofA, ofB;
        for (int i = 1; i <= 4; ++i) {
            // Both lists hold date, time and number 1..4 on day 1, so the identity of the results
            // differs only by instrument. Object, material and m differ, so ownerOf can tell from
            // a result alone whose it must be.
            ofA << result(1, i, i, QStringLiteral("Slab"), QStringLiteral("B25"), 1.0f + i);
            // B's results share date, time and number with A's, not what was measured.
            ofB << result(1, i, i, QStringLiteral("Wall"), QStringLiteral("B30"), 9.0f + i);
        }
        const QString fileA = fDir.filePath(QStringLiteral("flow-a.qel1x"));
        const QString fileB = fDir.filePath(QStringLiteral("flow-b.qel1x"));
        // Each file carries its own header, so each result's instrument comes only from the file
        // it was saved in.
        SaveArchiveFile(fileA, a, ofA, enUS);
        SaveArchiveFile(fileB, b, ofB, enUS);
        // Whose each result is, by its object: A measured the slab, B the wall.
        const auto ownerOf = [&](const TCalcQEL& r) {
            return r.objectName() == QStringLiteral("Slab") ? nameA : nameB;
        };
        // A path passes only if it keeps all 8 results (4 + 4), and each result's own Instrument
        // header gives the name its object implies.
        const auto eachOwn = [&](const QList<TCalcQEL>& results) {
            if (results.size() != 8)
                return false;
            return std::all_of(results.cbegin(), results.cend(), [&](const TCalcQEL& r) {
                return DeviceDisplayName(r.Instrument, enUS) == ownerOf(r);
            });
        };

        // Open A, merge B, save, reopen.
        TWorkspace ws;
        ws.setLang(enUS);
        // Only the question of merging results is answered yes; any other question the workspace
        // asks is answered no. The second openFile therefore merges B into A's workspace instead
        // of replacing it.
        ws.setAsk(
            [](TWorkspace::TQuestion q, const QString&) { return q == TWorkspace::qMergeResults; });
        QVERIFY(ws.openFile(fileA));
        QVERIFY(ws.openFile(fileB));
        QVERIFY(eachOwn(ws.device()->archive()));
        const QString merged = fDir.filePath(QStringLiteral("flow-m.qel1x"));
        // The merged workspace is written as one file, whose one header can belong to only one
        // instrument. Reopening it checks that each result still names its own.
        ws.device()->SaveToFile(merged);
        TWorkspace again;
        again.setLang(enUS);
        QVERIFY(again.openFile(merged));
        QVERIFY(eachOwn(again.device()->archive()));
        // One name per result, in archive order, compared entry by entry with its result.
        const QStringList names = again.instrumentNames();
        QCOMPARE(names.size(), 8);
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(names[i], ownerOf(again.device()->archive()[i]));

        // The command line's table and report name each result's instrument: the table of
        // the merged file, and of both files named at once.
        for (const QStringList& files : {QStringList{merged}, QStringList{fileA, fileB}}) {
            const auto table =
                testsupport::runCommand(QStringList{QStringLiteral("table")} + files);
            QCOMPARE(table.exitCode, 0);
            const QStringList lines = table.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            // A header line and 8 rows. Rows with "Slab" must name A, all others B.
            QCOMPARE(lines.size(), 9);
            for (const QString& line : lines.mid(1))
                QVERIFY2(line.contains(line.contains(QStringLiteral("Slab")) ? nameA : nameB),
                         qPrintable(line));
        }
        const QString report = fDir.filePath(QStringLiteral("flow.csv"));
        // Reports lay text out with fonts: the program's own process, with its platform.
        QProcess reporter;
        // The report process gets the offscreen platform, so it can lay out text without a
        // display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        reporter.setProcessEnvironment(env);
        reporter.start(QStringLiteral(QEL_CLI),
                       {QStringLiteral("report"), fileA, fileB, QStringLiteral("--out"), report});
        QVERIFY(reporter.waitForFinished(120000));
        QVERIFY2(reporter.exitCode() == 0, reporter.readAllStandardError().constData());
        QFile csv(report);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QString reportText = QString::fromUtf8(csv.readAll());
        // The CSV must name each instrument exactly four times, once per result.
        QCOMPARE(reportText.count(nameA), 4);
        QCOMPARE(reportText.count(nameB), 4);

        // The command line's merge into the library, and the library's export.
        const auto merge =
            testsupport::runCommand({QStringLiteral("merge"), fDir.filePath("flow-m2.qel1x"), fileA,
                                     fileB, QStringLiteral("--library"), fLocation});
        QVERIFY2(merge.exitCode == 0, qPrintable(merge.err));
        TLibrary lib;
        openLib(lib);
        QCOMPARE(lib.count({}), 8);
        QList<TCalcQEL> kept;
        // forEach fails as soon as the callback returns false, so the owner check inside the
        // callback becomes part of the QVERIFY. The results are also collected for eachOwn.
        QVERIFY(lib.forEach({}, {}, true, [&](const TLibraryEntry& e) {
            kept << e.result;
            return e.instrument == ownerOf(e.result);
        }));
        QVERIFY(eachOwn(kept));
        const QString exported = fDir.filePath(QStringLiteral("flow-e.qel1x"));
        // The library's export writes all 8 results into one archive file. The file is read back
        // to check each result's header.
        QVERIFY2(lib.exportArchive({}, exported), qPrintable(lib.lastError()));
        TQelInfo header{};
        QList<TCalcQEL> back;
        QString error;
        QVERIFY(LoadArchiveFile(exported, 0, enUS, header, back, error));
        QVERIFY(eachOwn(back));

        // Save to library of a workspace that has no file of its own: nothing new, and the
        // source names what the results came from.
        TGuiConfig config;
        config.Lang = enUS;
        TLibraryService service(config);
        service.setLocation(fLocation);
        QString text;
        // SourceOf gets no file of its own, only the workspace's origins. All 8 results are
        // already in the library, so the message must report 0 new.
        QVERIFY2(service.save(ws.device()->archive(),
                              TLibraryService::SourceOf({}, ws.origins(), enUS), text),
                 qPrintable(text));
        QVERIFY2(text.startsWith(Msg(msgLibKeptNew, enUS).arg(0)), qPrintable(text));
        QCOMPARE(lib.count({}), 8);
        // Into a library that holds none of them, all go in, each under its own instrument.
        QVERIFY(lib.remove({}) == 8);
        // Saved again into the emptied library: all 8 are new. Each entry's source must be both
        // original files in native separators, joined by " + ".
        QVERIFY(service.save(ws.device()->archive(),
                             TLibraryService::SourceOf({}, ws.origins(), enUS), text));
        QVERIFY2(text.startsWith(Msg(msgLibKeptNew, enUS).arg(8)), qPrintable(text));
        QVERIFY(lib.forEach({}, {}, false, [&](const TLibraryEntry& e) {
            return e.instrument == ownerOf(e.result) &&
                   e.source == QDir::toNativeSeparators(fileA) + QStringLiteral(" + ") +
                                   QDir::toNativeSeparators(fileB);
        }));

        // The merged file imported by the command line into a library that holds none of
        // them: each result under the instrument its block names, not the header's.
        QVERIFY(lib.remove({}) == 8);
        // The merged file has one header, A's, yet each result must end up under the instrument
        // its own block names.
        const auto imported =
            testsupport::runCommand({QStringLiteral("library"), QStringLiteral("import"), merged,
                                     QStringLiteral("--library"), fLocation,
                                     QStringLiteral("--lang"), QStringLiteral("en")});
        QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
        QVERIFY2(imported.out.startsWith(QStringLiteral("Imported: 8 new, 0 already held")),
                 qPrintable(imported.out));
        QVERIFY(lib.forEach({}, {}, false, [&](const TLibraryEntry& e) {
            return e.instrument == ownerOf(e.result);
        }));
        // The library's report names each result's instrument on its row.
        const QString libraryReport = fDir.filePath(QStringLiteral("flow-l.csv"));
        QProcess exporter;
        exporter.setProcessEnvironment(env);
        exporter.start(QStringLiteral(QEL_CLI),
                       {QStringLiteral("library"), QStringLiteral("export"),
                        QStringLiteral("--out"), libraryReport, QStringLiteral("--library"),
                        fLocation, QStringLiteral("--lang"), QStringLiteral("en")});
        QVERIFY(exporter.waitForFinished(120000));
        QVERIFY2(exporter.exitCode() == 0, exporter.readAllStandardError().constData());
        QFile exportedCsv(libraryReport);
        QVERIFY(exportedCsv.open(QIODevice::ReadOnly));
        const QStringList rows =
            QString::fromUtf8(exportedCsv.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // Only rows that name an instrument are counted and checked; header and summary rows name
        // none.
        int rowsOfA = 0, rowsOfB = 0;
        for (const QString& row : rows) {
            rowsOfA += row.contains(nameA);
            rowsOfB += row.contains(nameB);
            // On a row that names an instrument, "Slab" must appear exactly when A is named, so no
            // row carries the other instrument's name.
            if (row.contains(nameA) || row.contains(nameB))
                QVERIFY2(row.contains(QStringLiteral("Slab")) == row.contains(nameA),
                         qPrintable(row));
        }
        QCOMPARE(rowsOfA, 4);
        QCOMPARE(rowsOfB, 4);
    }

    // What goes in comes out byte for byte, an archive file written from a selection
    // included, with names, comments and series at their limits.
    void roundTripIsByteExact()
    {
        QList<TCalcQEL> in;
        // Newest first, as an archive file of the library lists them.
        in << result(20, 59, 65535, QStringLiteral("ОБЪЕКТ-15-БАЙТ"),
                     QStringLiteral("Материал16байтов"), 2.0f, 65535);
        // A 3000-character comment followed by a lone surrogate and a NUL. The stored comment must
        // keep all of it, neither cut at the NUL nor with the surrogate replaced.
        in.last().UserComment =
            QString(3000, QChar(u'ж')) + QChar(0xD800) + QChar(0) + QStringLiteral("end");
        EditRecord(in.last(), [&](TArchQEL& a) { a.SampleFreq = 1; });
        in << result(20, 58, 1) << result(1, 0, 0);
        EditRecord(in.last(), [&](TArchQEL& a) {
            a.M = std::numeric_limits<float>::quiet_NaN();
            a.SampleCount = 0;
        });
        in.last().Samples.clear();

        const TQelInfo info = identity();
        TLibrary lib;
        openLib(lib);
        TLibraryImportCount count;
        importAll(lib, in, &count);
        // All three are new: nothing held, no comment updated.
        QCOMPARE(count, (TLibraryImportCount{3, 0, 0}));

        // Page offset 0, limit 10, series included. The library's newest-first order matches `in`,
        // so entry i is compared with in[i].
        const auto got = lib.fetch({}, 0, 10, true);
        QVERIFY2(got, qPrintable(lib.lastError()));
        QCOMPARE(got->size(), 3);
        for (int i = 0; i < 3; ++i) {
            const TLibraryEntry& e = got->at(i);
            // Comparing the encoded records proves every byte of the record survived, padding
            // included.
            QCOMPARE(EncodeResult(e.result), EncodeResult(in[i]));
            QCOMPARE(e.result.Samples, in[i].Samples);
            QCOMPARE(e.result.UserComment, in[i].UserComment);
            QCOMPARE(e.instrument, QStringLiteral("QEL-1.2 № A005"));
            QCOMPARE(e.source, QStringLiteral("/data/a.qel1x"));
            // The import time must be within an hour of now, in UTC. This tolerates a slow run but
            // catches a wrong time zone or an unset time.
            QVERIFY(qAbs(e.imported.secsTo(QDateTime::currentDateTimeUtc())) < 3600);
            // The header stored with each result equals identity() byte for byte.
            QVERIFY(std::memcmp(&e.info, &info, sizeof info) == 0);
        }
        // Without the series the page is light, and otherwise the same.
        const auto light = lib.fetch({}, 1, 1);
        QVERIFY(light && light->size() == 1);
        QVERIFY(light->first().result.Samples.isEmpty());
        QCOMPARE(light->first().result.num(), uint16_t(1));

        const QString out = fDir.filePath(QStringLiteral("out%1.qel1x").arg(fDatabases));
        qint64 written = 0;
        QVERIFY2(lib.exportArchive({}, out, &written), qPrintable(lib.lastError()));
        QCOMPARE(written, 3);
        // archiveFileBytes writes a header of its own. The export writes the stored header, so
        // identity()'s bytes are copied over the front of the expected file before comparing.
        QByteArray expected = testsupport::archiveFileBytes(in);
        std::memcpy(expected.data(), &info, sizeof info);
        QCOMPARE(fileBytes(out), expected);

        // A filter that matches nothing makes export fail with a message, not write an empty
        // archive.
        TLibraryFilter none;
        none.object = QStringLiteral("nowhere");
        QVERIFY(!lib.exportArchive(none, out));
        QCOMPARE(lib.lastError(), Msg(msgLibNothingSelected, enUS));
    }

    // A result whose series is empty, never came or was cut short is kept as it came, beside
    // the others of its import, and comes back out as incomplete as it went in.
    void incompleteSeriesAreKept()
    {
        QList<TCalcQEL> in;
        in << result(2, 4, 4, QStringLiteral("Slab 3"), QStringLiteral("B25"), 2.0f, 1000);
        in.last().Samples.resize(300); // the cable was pulled
        in << result(2, 3, 3);
        // The record announces 4 samples but the list holds none.
        in.last().Samples = QList<uint16_t>(); // announced, none held
        in << result(2, 2, 2, QStringLiteral("Slab 3"), QStringLiteral("B25"), 2.0f, 0);
        in << result(2, 1, 1);
        TLibrary lib;
        openLib(lib);
        TLibraryImportCount count;
        importAll(lib, in, &count);
        QCOMPARE(count, (TLibraryImportCount{4, 0, 0}));
        const auto got = lib.fetch({}, 0, 10, true);
        QVERIFY2(got, qPrintable(lib.lastError()));
        // Results are newest first; here the minutes 4, 3, 2, 1 decide the order.
        QCOMPARE(nums(*got), (QList<int>{4, 3, 2, 1}));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(got->at(i).result.Samples, in[i].Samples);
            // Both the held series and the count in the record must come back unchanged, even
            // where they disagree.
            QCOMPARE(got->at(i).result.sampleCount(), in[i].sampleCount());
        }
        const QString out = fDir.filePath(QStringLiteral("cut%1.qel1x").arg(fDatabases));
        QVERIFY2(lib.exportArchive({}, out), qPrintable(lib.lastError()));
        QByteArray expected = testsupport::archiveFileBytes(in);
        const TQelInfo info = identity();
        std::memcpy(expected.data(), &info, sizeof info);
        QCOMPARE(fileBytes(out), expected);

        // The same file into the emptied library by the command line: every result goes in.
        QCOMPARE(lib.remove({}), 4);
        const testsupport::TScopedEnv config(
            "QEL_CONFIG_DIR", QFile::encodeName(fDir.filePath(QStringLiteral("config"))));
        const testsupport::TCliOutcome r = testsupport::runCommand(
            {QStringLiteral("library"), QStringLiteral("import"), out, QStringLiteral("--library"),
             fLocation, QStringLiteral("--lang"), QStringLiteral("en")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // The exact summary line: four new, none held, no comments updated.
        QCOMPARE(r.out.trimmed(),
                 QStringLiteral("Imported: 4 new, 0 already held, 0 comments updated."));
        const auto again = lib.fetch({}, 0, 10, true);
        QVERIFY2(again && again->size() == 4, qPrintable(lib.lastError()));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(again->at(i).result.Samples, in[i].Samples);
    }

    // Two results whose raw date and time fields differ are two results, even where the
    // fields lie beyond a calendar's and read as the same moment.
    void rawDateFieldsKeepResultsApart_data()
    {
        // Each row holds two five-byte date and time fields. The row's name says what each field
        // holds and that a calendar would read both as the same moment.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        // Year, month, day, hour, minute as the record holds them.
        QTest::newRow("day 100 of January, day 0 of February")
            << QByteArray("\x1a\x01\x64\x0a\x00", 5) << QByteArray("\x1a\x02\x00\x0a\x00", 5);
        QTest::newRow("minute 100 of hour 0, minute 0 of hour 1")
            << QByteArray("\x1a\x03\x05\x00\x64", 5) << QByteArray("\x1a\x03\x05\x01\x00", 5);
        QTest::newRow("month -1 day 105, month 0 day 5")
            << QByteArray("\x1a\xff\x69\x0a\x00", 5) << QByteArray("\x1a\x00\x05\x0a\x00", 5);
        QTest::newRow("hour -1 minute 100, hour 0 minute 0")
            << QByteArray("\x1a\x03\x05\xff\x64", 5) << QByteArray("\x1a\x03\x05\x00\x00", 5);
    }
    void rawDateFieldsKeepResultsApart()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        // Each result is number 7 built by result(), with its date and time replaced by the row's
        // raw bytes and a comment to tell the two apart.
        const auto made = [](const QByteArray& fields, const QString& comment) {
            TCalcQEL r = result(1, 1, 7);
            EditRecord(r,
                       [&](TArchQEL& a) { std::memcpy(&a.Base.DateTime, fields.constData(), 5); });
            r.UserComment = comment;
            return r;
        };
        TLibrary lib;
        openLib(lib);
        TLibraryImportCount count;
        // In one import, and the first again in another.
        importAll(lib, {made(first, QStringLiteral("one")), made(second, QStringLiteral("two"))},
                  &count);
        // Both results of the first import are new, so the library keeps them apart.
        QCOMPARE(count, (TLibraryImportCount{2, 0, 0}));
        importAll(lib, {made(first, QStringLiteral("one, longer"))}, &count);
        // The first result again, with a longer comment: held, and its comment updated, so the raw
        // fields matched the held copy and not the other.
        QCOMPARE(count, (TLibraryImportCount{0, 1, 1}));
        const auto got = lib.fetch({}, 0, 10);
        QVERIFY(got && got->size() == 2);
        QMap<QByteArray, QString> comments;
        for (const TLibraryEntry& e : *got) {
            // Each result is keyed by the raw bytes of its date and time, so each comment is
            // checked against the exact fields it came with.
            const TQelDateTime at = e.result.dateTime();
            comments.insert(QByteArray(reinterpret_cast<const char*>(&at), 5),
                            e.result.UserComment);
        }
        QCOMPARE(comments.value(first), QStringLiteral("one, longer"));
        QCOMPARE(comments.value(second), QStringLiteral("two"));
        // Grouping by day must still count each of the two results once, even for fields beyond
        // the calendar.
        const auto days = lib.stats({}, TLibraryGroup::day);
        QVERIFY(days);
        qint64 results = 0;
        for (const TLibraryGroupStats& g : *days)
            results += g.results;
        QCOMPARE(results, 2);
    }

    // A search is a piece of text of any length, found the same way on both back ends, and a
    // server that reads backslashes in strings as escapes changes nothing and says nothing.
    void searchesAreTextOnEveryServer()
    {
        // The guard resets the database setting after the case, even when a check fails. The
        // setting applies only to new sessions, so it is changed before the library opens its
        // connection.
        const auto restore = qScopeGuard([this] {
            if (postgres())
                adminExec(QStringLiteral("ALTER DATABASE %1 RESET standard_conforming_strings")
                              .arg(fDatabase));
        });
        if (postgres())
            QVERIFY(
                adminExec(QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off")
                              .arg(fDatabase)));
        // A comment of 60005 characters, long enough that the search text itself is long.
        const QString huge = QString(60000, QChar(u'щ')) + QStringLiteral("конец");
        QList<TCalcQEL> in{result(1, 1, 1), result(1, 2, 2), result(1, 3, 3)};
        // A comment holding a backslash, a percent sign, an underscore and single quotes, which
        // LIKE patterns and SQL strings treat specially.
        in[0].UserComment = QStringLiteral(R"(C:\path\50%_of 'it')");
        in[1].UserComment = huge;
        TLibrary lib;
        openLib(lib);
        importAll(lib, in);
        // A result under a second instrument, for the instrument filter checks below.
        importAll(lib, {result(1, 4, 4)}, nullptr, identity((2 << 11) | 29)); // "B029"
        // A failed fetch gives {-1}, which no expected list equals, so a failure cannot pass as an
        // empty result.
        const auto found = [&](const TLibraryFilter& f) {
            const auto got = lib.fetch(f, 0, 10);
            return got ? nums(*got) : QList<int>{-1};
        };
        TLibraryFilter f;
        // The search ignores case, and the backslash, percent, underscore and quotes in it match
        // themselves only.
        f.search = QStringLiteral(R"(\PATH\50%_OF 'IT')");
        QCOMPARE(found(f), QList<int>{1});
        // A backslash followed by a percent sign appears in no comment. Finding nothing shows that
        // neither character acted as an escape or a wildcard.
        f.search = QStringLiteral(R"(\%)");
        QCOMPARE(found(f), QList<int>{});
        // All but the first character of the long comment, found as text however long the search
        // is.
        f.search = huge.mid(1);
        QCOMPARE(found(f), QList<int>{2});
        f = {};
        // The instrument filter ignores case and matches the whole nameplate: "b029" finds result
        // 4, while the partial "029" finds nothing.
        f.instrument = QStringLiteral("b029");
        QCOMPARE(found(f), QList<int>{4});
        f.instrument = QStringLiteral("029");
        QCOMPARE(found(f), QList<int>{});
        f.instrument = QStringLiteral("A005");
        QCOMPARE(found(f), (QList<int>{3, 2, 1}));

        // The command line on the same library says nothing but its answer.
        const QString file = fDir.filePath(QStringLiteral("quiet%1.qel1x").arg(fDatabases));
        // A result whose object holds a backslash, for the quiet command line below.
        SaveArchiveFile(file, identity(), {result(2, 1, 9, QStringLiteral(R"(a\b)"))}, enUS);
        // An import, then a listing of that result by a search with a backslash. The error output
        // must be empty, so no warning or server notice gets through.
        for (const QStringList& args :
             {QStringList{QStringLiteral("import"), file},
              QStringList{QStringLiteral("list"), QStringLiteral("--search"),
                          QStringLiteral(R"(a\b)"), QStringLiteral("--instrument"),
                          QStringLiteral("A005")}}) {
            QProcess p;
            p.start(QStringLiteral(QEL_CLI),
                    QStringList{QStringLiteral("library")} + args +
                        QStringList{QStringLiteral("--library"), fLocation});
            QVERIFY(p.waitForFinished(120000));
            const QByteArray err = p.readAllStandardError();
            QVERIFY2(p.exitCode() == 0 && err.isEmpty(), err.constData());
            if (args.first() == QLatin1String("list"))
                QCOMPARE(p.readAllStandardOutput().count("\r\n"), 2);
        }
    }

    // Two programs that make the same new library at the same moment both find it made.
    void programsMakingOneLibraryAtOnceBothSucceed()
    {
        if (postgres())
            QSKIP("a server's database is made by its administrator");
        const testsupport::TScopedEnv config(
            "QEL_CONFIG_DIR", QFile::encodeName(fDir.filePath(QStringLiteral("config"))));
        const QString file = fDir.filePath(QStringLiteral("one%1.qel1x").arg(fDatabases));
        SaveArchiveFile(file, identity(), {result(1, 1, 1)}, enUS);
        // The race is lost by chance: many rounds make it likely to come.
        for (int round = 0; round < 30; ++round) {
            const QString location = fDir.filePath(
                QStringLiteral("race%1-%2/Library.sqlite").arg(fDatabases).arg(round));
            QProcess a, b;
            const QStringList args{QStringLiteral("library"), QStringLiteral("import"), file,
                                   QStringLiteral("--library"), location};
            a.start(QStringLiteral(QEL_CLI), args);
            b.start(QStringLiteral(QEL_CLI), args);
            QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
            QVERIFY2(a.exitCode() == 0 && b.exitCode() == 0,
                     (a.readAllStandardError() + b.readAllStandardError()).constData());
            const QByteArray said = a.readAllStandardOutput() + b.readAllStandardOutput();
            // Whichever creates the library first, one program must report the result as new and
            // the other as already held, both with exit code 0.
            QVERIFY2(said.contains("1 new, 0 already held") &&
                         said.contains("0 new, 1 already held"),
                     said.constData());
        }
    }

    // Another program holds the library's write lock: an import that waits for it ends when
    // interrupted, without waiting its time out, and leaves nothing.
    void interruptEndsAnImportWaitingForALock()
    {
        {
            // The library is made with one result before the lock is taken, so there is something
            // the interrupted import must leave alone.
            TLibrary lib;
            openLib(lib);
            importAll(lib, {result(1, 1, 1)});
        }
        const QString name = QStringLiteral("holder");
        {
            // SQLite's BEGIN IMMEDIATE takes the file's write lock at once. On the server, LOCK
            // TABLE ... IN EXCLUSIVE MODE lets others read results but not write to them. Either
            // way the import below must wait.
            QSqlDatabase db;
            if (postgres()) {
                db = QSqlDatabase::cloneDatabase(admin(), name);
                db.setDatabaseName(fDatabase);
            } else {
                db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(fLocation);
            }
            QVERIFY(db.open());
            QSqlQuery hold(db);
            QVERIFY(hold.exec(postgres() ? QStringLiteral("BEGIN")
                                         : QStringLiteral("BEGIN IMMEDIATE")));
            if (postgres())
                QVERIFY(hold.exec(QStringLiteral("LOCK TABLE results IN EXCLUSIVE MODE")));
            // A connection serves the thread that opened it: the import opens its own.
            TLibrary lib;
            // `done` starts true, so only an import that returns false can make it false.
            bool opened = false, done = true;
            QString error;
            TLibraryImportCount count;
            // The thread opens, imports and closes the library itself, so the connection is used
            // only by the thread that made it.
            std::thread import([&] {
                opened = lib.open(fLocation, enUS);
                done = importAs(lib, identity(), {result(2, 2, 2)}, QStringLiteral("t"), count);
                error = lib.lastError();
                lib.close();
            });
            // On the server, interrupt() is called only once pg_stat_activity shows a session of
            // this database waiting for a lock. SQLite has no such view, so there the interrupt
            // may come before the import or while it waits.
            if (postgres()) {
                // The import is seen waiting for the lock before it is interrupted.
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        QSqlQuery q(admin());
                        return q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                                     "wait_event_type = 'Lock' AND datname = '%1'")
                                          .arg(fDatabase)) &&
                               q.next() && q.value(0).toInt() > 0;
                    }(),
                    60000);
            }
            // interrupt() is called from this thread while the import waits in the other.
            lib.interrupt();
            import.join();
            QVERIFY(opened);
            QVERIFY(!done);
            QCOMPARE(error, Msg(msgLibCancelled, enUS));
            // A cancelled import reports nothing: every count stays zero.
            QCOMPARE(count, TLibraryImportCount{});
            // Rolling back releases the lock, so the later open and count are not kept waiting.
            hold.exec(QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(name);
        TLibrary again;
        openLib(again);
        // Only the result made before the lock is held.
        QCOMPARE(again.count({}), 1);
    }

    // A server that stops answering (its processes stopped) holds no call: the call under
    // way and a new connection both fail with the reason once the wait is over.
    void silentServerEndsTheCall()
    {
        if (!postgres())
            QSKIP("an SQLite file has no server");
        // A server of this case's own, since it is stopped.
        QTemporaryDir dir(QStringLiteral("/tmp/qel-pg-silent-XXXXXX"));
        QVERIFY(dir.isValid());
        // A port between 40000 and 59999 derived from the process id, so parallel runs are
        // unlikely to share one.
        const QString port = QString::number(40000 + getpid() % 20000);
        // Runs the fixture script with a command, the folder, the port and the cache path. It
        // succeeds only when the script exits with 0 within two minutes.
        const auto fixture = [&](const QString& command) {
            QProcess p;
            p.start(QStringLiteral("sh"), {QStringLiteral(QEL_PG_FIXTURE), command, dir.path(),
                                           port, QStringLiteral(QEL_PG_CACHE)});
            return p.waitForFinished(120000) && p.exitCode() == 0;
        };
        QVERIFY(fixture(QStringLiteral("start")));
        QList<pid_t> stopped;
        // The guard first resumes every stopped process, since a stopped server cannot be shut
        // down. Then it stops the server, even when a check fails.
        const auto stop = qScopeGuard([&] {
            for (const pid_t pid : stopped)
                ::kill(pid, SIGCONT);
            fixture(QStringLiteral("stop"));
        });
        // The socket folder is percent-encoded into the host part of the address, as admin()
        // decodes it.
        const QString location =
            QStringLiteral("postgresql://qel@%1:%2/postgres")
                .arg(QString::fromUtf8(QUrl::toPercentEncoding(dir.path())), port);
        constexpr int kWait = 6;
        TLibrary lib;
        // The wait given to setServerWait is also the number the expected message reports.
        lib.setServerWait(kWait);
        QVERIFY2(lib.open(location, enUS), qPrintable(lib.lastError()));
        TLibraryImportCount count;
        // The import succeeds while the server answers, so the later failure is due to the stop
        // alone.
        QVERIFY(importAs(lib, identity(), {result(1, 1, 1)}, QStringLiteral("t"), count));

        // The server and every process it runs.
        QFile pidFile(dir.filePath(QStringLiteral("data/postmaster.pid")));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t server = pid_t(pidFile.readLine().trimmed().toInt());
        QVERIFY(server > 0);
        QProcess children;
        // pgrep -P lists the server's child processes, so the sessions stop along with it.
        children.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(server)});
        QVERIFY(children.waitForFinished(10000));
        stopped << server;
        for (const QByteArray& line : children.readAllStandardOutput().split('\n'))
            if (line.toInt() > 0)
                stopped << pid_t(line.toInt());
        // Stopped processes keep their sockets open but never answer, so calls hang instead of
        // being refused.
        for (const pid_t pid : stopped)
            QCOMPARE(::kill(pid, SIGSTOP), 0);

        // The command line, with the program's own wait, meanwhile.
        const QString file = fDir.filePath(QStringLiteral("silent%1.qel1x").arg(fDatabases));
        SaveArchiveFile(file, identity(), {result(3, 3, 3)}, enUS);
        QProcess cli;
        {
            // The variable is set only while the process starts; the child keeps the environment
            // it was started with.
            const testsupport::TScopedEnv config(
                "QEL_CONFIG_DIR", QFile::encodeName(fDir.filePath(QStringLiteral("config"))));
            cli.start(QStringLiteral(QEL_CLI), {QStringLiteral("library"), QStringLiteral("import"),
                                                file, QStringLiteral("--library"), location,
                                                QStringLiteral("--lang"), QStringLiteral("en")});
        }
        // An import on the connection opened earlier must give up after the wait and report no
        // answer, with the location and the wait in the message.
        QVERIFY(!importAs(lib, identity(), {result(2, 2, 2)}, QStringLiteral("t"), count));
        QCOMPARE(lib.lastError(), Msg(msgLibNoAnswer, enUS).arg(location).arg(kWait));
        TLibrary other;
        other.setServerWait(kWait);
        // A new connection must also give up, with the not-opened message, whose reason after the
        // prefix is free.
        QVERIFY(!other.open(location, enUS));
        QVERIFY2(other.lastError().startsWith(Msg(msgLibNotOpened, enUS).arg(location, QString())),
                 qPrintable(other.lastError()));
        // The command line, using its own configured wait, must end with exit code 1 and the same
        // prefix.
        QVERIFY(cli.waitForFinished(120000));
        const QString said = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY2(said.startsWith(Msg(msgLibNotOpened, enUS).arg(location, QString())),
                 qPrintable(said));
    }

    // Random archives of several instruments (empty, cut and long series, date fields beyond
    // the calendar, long comments, measurements of two instruments at the same date, time and
    // number) go in as random splits in random order, some imported here and some by programs
    // running at the same time. The library then holds what a model says: each measurement
    // once, under its own instrument, record and series as they came, with its longest comment.
    void randomImportsMatchTheModel()
    {
        const testsupport::TScopedEnv config(
            "QEL_CONFIG_DIR", QFile::encodeName(fDir.filePath(QStringLiteral("config"))));
        // A fixed seed makes each run reproducible, and each back end draws its own sequence.
        QRandomGenerator rng(20261214u + (postgres() ? 1u : 0u));
        // Three instruments. Measurements refer to them by index into this list.
        const QList<uint16_t> serials{kSerial, (2 << 11) | 29, 5};
        struct Measurement
        {
            int instrument;
            TCalcQEL result;
        };
        QList<Measurement> pool;
        // 90 measurements; from the tenth on, a third of them copy an earlier one.
        for (int i = 0; i < 90; ++i) {
            Measurement m{int(rng.bounded(serials.size())), {}};
            // A third share date, time and number with an earlier one of another instrument;
            // some of the same instrument are a day of the month before, 100 days on.
            if (i >= 10 && rng.bounded(3) == 0) {
                const Measurement& other = pool[rng.bounded(pool.size())];
                m.result = other.result;
                TArchQEL a = RecordOf(m.result);
                // m changes, so the copy is a different measurement even where its key fields
                // match.
                a.M += 1.0f;
                TQelDateTime& t = a.Base.DateTime;
                // Days 0..27 only: adding 100 gives at most 127, the largest int8_t. The month
                // goes down by one, so a calendar would read the same date.
                if (rng.bounded(2) && t.Day >= 0 && t.Day <= 27) {
                    m.instrument = other.instrument;
                    t.Month = int8_t(t.Month - 1);
                    t.Day = int8_t(t.Day + 100);
                } else {
                    // The next instrument in the list, modulo three, so the key fields stay the
                    // same but the instrument differs.
                    m.instrument = (other.instrument + 1) % int(serials.size());
                }
                SetRecord(m.result, a);
            } else {
                // Kind 0 is an empty series and kind 1 has 65535 samples. Other kinds get 1 to 399
                // samples; kind 2 then has half its series cut and kind 3 has random date bytes.
                const int kind = int(rng.bounded(6));
                const int samples = kind == 0 ? 0 : kind == 1 ? 65535 : int(rng.bounded(1, 400));
                m.result =
                    result(1 + int(rng.bounded(28)), int(rng.bounded(60)), int(rng.bounded(5)),
                           QStringLiteral("Объект %1").arg(i % 7), QStringLiteral("B%1").arg(i % 3),
                           float(rng.bounded(10.0)), samples);
                if (kind == 2)
                    m.result.Samples.resize(samples / 2); // a cut series
                if (kind == 3) {
                    // Raw date and time bytes of any value.
                    EditRecord(m.result, [&](TArchQEL& a) {
                        auto* raw = reinterpret_cast<char*>(&a.Base.DateTime);
                        for (int b = 0; b < 5; ++b)
                            raw[b] = char(rng.bounded(256));
                    });
                }
            }
            pool << m;
        }
        // The key a measurement is known by: its instrument and its raw fields.
        const auto keyOf = [&](uint16_t serial, const TArchBase& b) {
            return QByteArray::number(serial) + ':' +
                   QByteArray(reinterpret_cast<const char*>(&b.DateTime), 5).toHex() + ':' +
                   QByteArray::number(b.Num);
        };
        struct Expected
        {
            QByteArray record;
            QList<uint16_t> series;
            QSet<QString> comments; // the longest of its copies
        };
        QHash<QByteArray, Expected> model;
        // Copies of each measurement with comments of their own, into files per instrument.
        QList<QList<TCalcQEL>> files(serials.size() * 4);
        int copies = 0;
        for (const Measurement& m : pool) {
            const QByteArray key = keyOf(serials[m.instrument], m.result.base());
            // A later measurement whose key is already held is dropped here. It never reaches a
            // file, so the model and the files agree.
            if (model.contains(key))
                continue; // the same raw fields drawn twice for one instrument
            Expected& e = model[key];
            e.record = EncodeResult(m.result);
            e.series = m.result.Samples;
            // Each measurement gets one to three copies, each with a comment of its own.
            const int n = 1 + int(rng.bounded(3));
            qsizetype longest = -1;
            for (int c = 0; c < n; ++c) {
                TCalcQEL copy = m.result;
                // A quarter of comments are 3000 characters long, the rest 0 to 11, all made of
                // one letter from the 30 after 'а'.
                const int length = rng.bounded(4) == 0 ? 3000 : int(rng.bounded(12));
                copy.UserComment = QString(length, QChar(u'а' + rng.bounded(30)));
                // A longer comment replaces the set, and an equally long one joins it. Which tied
                // comment the library keeps depends on import order, so any of the longest is
                // accepted.
                if (length > longest) {
                    longest = length;
                    e.comments = {};
                }
                if (length == longest)
                    e.comments.insert(copy.UserComment);
                // Files hold one instrument's results: four files each.
                const int own = m.instrument * 4 + int(rng.bounded(4));
                files[own].insert(int(rng.bounded(files[own].size() + 1)), copy);
                ++copies;
            }
        }
        QStringList paths;
        for (int f = 0; f < files.size(); ++f) {
            if (files[f].isEmpty())
                continue;
            paths << fDir.filePath(QStringLiteral("model%1-%2.qel1x").arg(fDatabases).arg(f));
            SaveArchiveFile(paths.last(), identity(serials[f / 4]), files[f], enUS);
        }
        // The files are imported in random order, using the same generator.
        std::shuffle(paths.begin(), paths.end(), rng);

        int added = 0, held = 0;
        // Adds up every "Imported: N new, M already" line a program prints, with global matching
        // in case one output holds several.
        const auto tally = [&](const QString& said) {
            const QRegularExpression counts(QStringLiteral("Imported: (\\d+) new, (\\d+) already"));
            for (auto it = counts.globalMatch(said); it.hasNext();) {
                const auto match = it.next();
                added += match.captured(1).toInt();
                held += match.captured(2).toInt();
            }
        };
        {
            // The library is made here before the programs start, so they find it ready instead of
            // racing to make it.
            TLibrary lib; // made here first, so that the programs find it
            openLib(lib);
        }
        // Three programs at once, each with a share of the files, then the rest here.
        QList<QProcess*> programs;
        // The three programs take one quarter of the paths each; this process imports the rest.
        // With 12 paths each program gets 3 and 3 stay here; with 11, each gets 2 and 5 stay here.
        const qsizetype third = paths.size() / 4;
        for (int p = 0; p < 3; ++p) {
            auto* program = new QProcess(this);
            program->start(QStringLiteral(QEL_CLI),
                           QStringList{QStringLiteral("library"), QStringLiteral("import")} +
                               paths.mid(p * third, third) +
                               QStringList{QStringLiteral("--library"), fLocation,
                                           QStringLiteral("--lang"), QStringLiteral("en")});
            programs << program;
        }
        TLibrary lib;
        openLib(lib);
        for (const QString& path : paths.mid(3 * third)) {
            TQelInfo info{};
            QList<TCalcQEL> results;
            QString error;
            QVERIFY2(LoadArchiveFile(path, 0, enUS, info, results, error), qPrintable(error));
            // Read in two parts, in either order.
            const qsizetype cut = rng.bounded(results.size() + 1);
            QList<QList<TCalcQEL>> parts{results.mid(0, cut), results.mid(cut)};
            if (rng.bounded(2))
                std::swap(parts[0], parts[1]);
            for (const QList<TCalcQEL>& part : parts) {
                TLibraryImportCount c;
                QVERIFY2(importAs(lib, info, part, path, c), qPrintable(lib.lastError()));
                added += c.added;
                held += c.held;
            }
        }
        for (QProcess* program : programs) {
            QVERIFY(program->waitForFinished(120000));
            QVERIFY2(program->exitCode() == 0, program->readAllStandardError().constData());
            tally(QString::fromUtf8(program->readAllStandardOutput()));
            delete program;
        }

        // Each measurement is added exactly once across all importers, and each copy is counted as
        // either added or held.
        QCOMPARE(added, int(model.size()));
        QCOMPARE(added + held, copies);
        QCOMPARE(lib.count({}), qint64(model.size()));
        int seen = 0;
        QVERIFY2(
            lib.forEach({}, {}, true,
                        [&](const TLibraryEntry& e) {
                            ++seen;
                            // The key is built from the serial in the stored header, so a result
                            // kept under the wrong instrument is not found in the model.
                            const QByteArray key = keyOf(e.info.SerialNumber, e.result.base());
                            const auto it = model.constFind(key);
                            if (it == model.cend())
                                qWarning("a result the model does not hold: %s", key.constData());
                            else if (EncodeResult(e.result) != it->record ||
                                     e.result.Samples != it->series ||
                                     !it->comments.contains(e.result.UserComment))
                                qWarning("a result other than the model's: %s", key.constData());
                            else
                                return true;
                            // Failures push `seen` far below zero, so the count check below fails
                            // too. Returning false stops the walk.
                            seen = -1'000'000;
                            return false;
                        }),
            qPrintable(lib.lastError()));
        QCOMPARE(seen, int(model.size()));
        const auto byInstrument = lib.stats({}, TLibraryGroup::instrument);
        QVERIFY(byInstrument);
        // One group per instrument: all three kept their results.
        QCOMPARE(byInstrument->size(), serials.size());
    }

    // Files go in many to a transaction and a group of one instrument's files to a statement,
    // yet each keeps its own source, a file that cannot be read is named and the others go
    // in, and a cancel between files keeps the files before it.
    void filesImportInGroupsAndKeepTheirSources()
    {
        // Five files. The second is empty, which the loader below treats as unreadable. The third
        // repeats the first's result 1, and the fourth comes from serial 7.
        const QList<QList<TCalcQEL>> contents{{result(1, 1, 1), result(1, 2, 2)},
                                              {},
                                              {result(1, 3, 3), result(1, 1, 1)},
                                              {result(1, 4, 4)},
                                              {result(1, 5, 5)}};
        const QList<uint16_t> serials{kSerial, kSerial, kSerial, 7, kSerial};
        QStringList names;
        for (qsizetype i = 0; i < contents.size(); ++i)
            names << QStringLiteral("/in/%1.qel1x").arg(i);
        // Stands in for file reading. It fails with "damaged" on an empty entry, otherwise gives
        // the file's header, its results with a comment on the last one, and the file's name as
        // source.
        const auto load = [&](qsizetype i, TQelInfo& info, QList<TCalcQEL>& results,
                              QString& source, QString& error) {
            if (contents[i].isEmpty()) {
                error = QStringLiteral("damaged");
                return false;
            }
            info = identity(serials[i]);
            results = contents[i];
            results.last().UserComment = QStringLiteral("from %1").arg(i);
            source = names[i];
            return true;
        };
        TLibrary lib;
        openLib(lib);
        TLibraryFilesImport done;
        // One file could not be read, so the import reports failure. The other files still go in.
        QVERIFY(!ImportArchiveFiles(lib, names, load, done));
        QCOMPARE(done.failed, QStringList{QStringLiteral("/in/1.qel1x: damaged")});
        QVERIFY(!done.cancelled);
        // Six results come from the four good files; result 1 comes twice, so five are new and one
        // is held.
        QCOMPARE(done.count.added + done.count.held, 6);
        QCOMPARE(done.count.added, 5);
        QCOMPARE(lib.count({}), 5);
        QHash<int, QString> sources, comments;
        QVERIFY(lib.forEach({}, {}, false, [&](const TLibraryEntry& e) {
            sources.insert(e.result.num(), e.source);
            comments.insert(e.result.num(), e.result.UserComment);
            return true;
        }));
        QCOMPARE(sources.value(1), names[0]);
        QCOMPARE(sources.value(3), names[2]);
        QCOMPARE(sources.value(4), names[3]);
        // Result 1 first came from file 0 without a comment. File 2's copy is its last result,
        // commented "from 2", and the longer comment wins.
        QCOMPARE(comments.value(1), QStringLiteral("from 2"));
        // Result 2 is the last of file 0, so its comment names that file.
        QCOMPARE(comments.value(2), QStringLiteral("from 0"));

        // Cancelled before the fourth file: the three before it are in.
        QVERIFY(lib.remove({}) == 5);
        // The progress callback continues only while the file index is below 3, so the import
        // stops before the fourth file. Files 0 and 2 give results 1, 2 and 3; file 1 fails again.
        ImportArchiveFiles(lib, names, load, done, [](qsizetype at, qsizetype) { return at < 3; });
        QVERIFY(done.cancelled);
        QCOMPARE(lib.count({}), 3);
    }

    // The command line never reads the library's own files as archives: another descriptor
    // of them, once closed, would drop the locks that keep the library whole.
    void commandLineNeverReadsTheLibraryItself()
    {
        if (postgres())
            QSKIP("a server's files are its own");
        const testsupport::TScopedEnv config(
            "QEL_CONFIG_DIR", QFile::encodeName(fDir.filePath(QStringLiteral("config"))));
        TLibrary lib;
        openLib(lib);
        importAll(lib, {result(1, 1, 1)});
        // An import in WAL mode leaves the -wal file beside the library, so both files exist to be
        // named.
        const QString log = fLocation + QStringLiteral("-wal");
        QVERIFY(QFile::exists(log));
        // The library file and its WAL file are named as archives to import into that same
        // library.
        const testsupport::TCliOutcome r =
            testsupport::runCommand({QStringLiteral("library"), QStringLiteral("import"), fLocation,
                                     log, QStringLiteral("--library"), fLocation});
        // Both are refused, each with its own line, exit code 1, and the library still holds one
        // result.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err.split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{Msg(msgLibOwnFile, enUS).arg(fLocation),
                              Msg(msgLibOwnFile, enUS).arg(log)}));
        QCOMPARE(lib.count({}), 1);
    }

    // A result already held: the longer comment wins and nothing else changes; the same
    // minute and number from another instrument is another result.
    void duplicatesKeepTheLongerComment_data()
    {
        // Each row gives the comment held, the comment arriving, the one the library must keep,
        // and the updated count expected.
        QTest::addColumn<QString>("held");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("updated");
        QTest::newRow("longer replaces") << "ab"
                                         << "abc"
                                         << "abc" << 1;
        QTest::newRow("shorter stays out") << "abc"
                                           << "ab"
                                           << "abc" << 0;
        QTest::newRow("same length keeps the first") << "abc"
                                                     << "xyz"
                                                     << "abc" << 0;
        QTest::newRow("empty never replaces") << "abc"
                                              << ""
                                              << "abc" << 0;
        QTest::newRow("into empty") << ""
                                    << "Трещина"
                                    << "Трещина" << 1;
    }
    void duplicatesKeepTheLongerComment()
    {
        QFETCH(QString, held);
        QFETCH(QString, incoming);
        QFETCH(QString, kept);
        QFETCH(int, updated);

        TLibrary lib;
        openLib(lib);
        // Result 9 is held with the row's comment, next to result 10 from the same import.
        TCalcQEL first = result(5, 1, 9);
        first.UserComment = held;
        importAll(lib, {first, result(5, 1, 10)});

        // Same day, minute and number as result 9, but another object, material, m and series.
        // Only its comment may change what the library holds.
        TCalcQEL again = result(5, 1, 9, QStringLiteral("Other"), QStringLiteral("B30"), 7.0f, 2);
        again.UserComment = incoming;
        TLibraryImportCount count;
        // Result 11 is new, so the counts show one added, one held and the row's updated count.
        importAll(lib, {again, result(5, 2, 11)}, &count);
        QCOMPARE(count, (TLibraryImportCount{1, 1, updated}));

        TLibraryFilter f;
        // All three results are on 5 March 2026; the filter confines the check to that day.
        f.from = f.to = QDate(2026, 3, 5);
        auto got = lib.fetch(f, 0, 10, true);
        QVERIFY(got);
        QCOMPARE(nums(*got), (QList<int>{11, 10, 9}));
        const TLibraryEntry& e = got->at(2);
        QCOMPARE(e.result.UserComment, kept);
        // The held record and series stay the first import's, whatever the second brought.
        QVERIFY(EncodeResult(e.result) == EncodeResult(first));
        QCOMPARE(e.result.Samples, first.Samples);
        // The comment the library finds is the one it keeps.
        f.search = kept.isEmpty() ? QStringLiteral("-") : kept.toUpper();
        QCOMPARE(lib.count(f), kept.isEmpty() ? 0 : 1);

        // The first result again from serial kSerial + 1 is a new result: the key includes the
        // instrument.
        importAll(lib, {first}, &count, identity(kSerial + 1));
        QCOMPARE(count, (TLibraryImportCount{1, 0, 0}));
        QCOMPARE(lib.count({}), 4);
    }

    // A result that comes more than once in one import is one result, with the longest of
    // its comments; an import's counts speak of the library: a comment "updated" is one the
    // library held before. Imports of many statements mix new and held results throughout.
    void repeatedResultsInOneImport()
    {
        TLibrary lib;
        openLib(lib);
        // The same result three times in one import: the first is added, the other two count as
        // held.
        QList<TCalcQEL> in{result(4, 4, 4), result(4, 4, 4), result(4, 4, 4)};
        in[0].UserComment = QStringLiteral("ab");
        in[1].UserComment = QStringLiteral("abcd");
        in[2].UserComment = QStringLiteral("wxyz");
        TLibraryImportCount count;
        importAll(lib, in, &count);
        // No comment counts as updated, since the library held none of this result before the
        // import. "abcd" is kept, and "wxyz", equally long but later, does not replace it.
        QCOMPARE(count, (TLibraryImportCount{1, 2, 0}));
        QCOMPARE(lib.count({}), 1);
        QCOMPARE(lib.fetch({}, 0, 10)->first().result.UserComment, QStringLiteral("abcd"));

        in = {result(4, 4, 4), result(4, 4, 4)};
        in[0].UserComment = QStringLiteral("x");
        in[1].UserComment = QStringLiteral("abcde");
        importAll(lib, in, &count);
        // Both copies are held. "abcde" is longer than "abcd", so one comment is updated; "x" is
        // not.
        QCOMPARE(count, (TLibraryImportCount{0, 2, 1}));
        QCOMPARE(lib.fetch({}, 0, 10)->first().result.UserComment, QStringLiteral("abcde"));

        // Every third result held before, every other one of those with a longer comment now.
        QList<TCalcQEL> before, all;
        // Of 1000 results, the 334 with i % 3 == 0 are held first with "old". The 167 of them with
        // i % 6 == 0 arrive with "newer", which is longer.
        for (int i = 0; i < 1000; ++i) {
            all << result(1 + i % 28, i % 60, i);
            if (i % 3 == 0) {
                before << all.last();
                before.last().UserComment = QStringLiteral("old");
                if (i % 2 == 0)
                    all.last().UserComment = QStringLiteral("newer");
            }
        }
        importAll(lib, before);
        QList<qsizetype> progress;
        // The callback continues only if it was told the real total. Every `done` it reports is
        // recorded, to check that progress rises and ends at the total.
        QVERIFY(importAs(lib, identity(), all, QStringLiteral("t"), count,
                         [&](qsizetype done, qsizetype total) {
                             progress << done;
                             return total == all.size();
                         }));
        // 666 added, 334 held, and 167 comments replaced because "newer" is longer than "old".
        QCOMPARE(count, (TLibraryImportCount{666, 334, 167}));
        QVERIFY(!progress.isEmpty() && progress.last() == all.size());
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        // The 1000 results plus result 4 from the earlier imports.
        QCOMPARE(lib.count({}), 1001);
        TLibraryFilter f;
        f.search = QStringLiteral("NEWER");
        // The 167 that were replaced now say "newer"; the other 167 held copies still say "old".
        QCOMPARE(lib.count(f), 167);
        f.search = QStringLiteral("old");
        QCOMPARE(lib.count(f), 167);
    }

    void filtersSelect_data()
    {
        QTest::addColumn<TLibraryFilter>("filter");
        QTest::addColumn<QList<int>>("expected");
        // Builds a filter from a default one and a lambda that sets some fields, so each row shows
        // only what it filters on.
        const auto f = [](auto set) {
            TLibraryFilter x;
            set(x);
            return x;
        };
        // The case imports results 1..6. Results 1 and 2 are "Slab 3" on days 1 and 9; 3 and 4 are
        // two spellings of "Плита Ё" on day 10, 4 with "В30"; 5 is "Wall" on day 11; 6 is from
        // another instrument on day 28.
        QTest::newRow("all, newest first") << TLibraryFilter{} << QList<int>{6, 5, 4, 3, 2, 1};
        QTest::newRow("object in any case")
            << f([](auto& x) { x.object = QStringLiteral("slab 3"); }) << QList<int>{2, 1};
        QTest::newRow("object is whole")
            << f([](auto& x) { x.object = QStringLiteral("Slab"); }) << QList<int>{};
        QTest::newRow("cyrillic object in any case")
            << f([](auto& x) { x.object = QStringLiteral("плита ё"); }) << QList<int>{4, 3};
        QTest::newRow("material") << f([](auto& x) { x.material = QStringLiteral("в30"); })
                                  << QList<int>{4};
        // The serial as a decimal number matches only result 6's instrument.
        QTest::newRow("instrument by number")
            << f([](auto& x) { x.instrument = QString::number(kSerial + 1); }) << QList<int>{6};
        QTest::newRow("instrument by nameplate")
            << f([](auto& x) { x.instrument = QStringLiteral("a005"); })
            << QList<int>{5, 4, 3, 2, 1};
        QTest::newRow("instrument nameplate is whole")
            << f([](auto& x) { x.instrument = QStringLiteral("05"); }) << QList<int>{};
        QTest::newRow("from, inclusive")
            << f([](auto& x) { x.from = QDate(2026, 3, 10); }) << QList<int>{6, 5, 4, 3};
        QTest::newRow("to, inclusive")
            << f([](auto& x) { x.to = QDate(2026, 3, 10); }) << QList<int>{4, 3, 2, 1};
        QTest::newRow("one day") << f([](auto& x) { x.from = x.to = QDate(2026, 3, 10); })
                                 << QList<int>{4, 3};
        QTest::newRow("search object part")
            << f([](auto& x) { x.search = QStringLiteral("LAB"); }) << QList<int>{2, 1};
        QTest::newRow("search cyrillic comment, other case")
            << f([](auto& x) { x.search = QStringLiteral("ЁЛК"); }) << QList<int>{5};
        QTest::newRow("search material, cyrillic letter")
            << f([](auto& x) { x.search = QStringLiteral("в3"); }) << QList<int>{4};
        // Only result 6's "50% wet" holds the text; the percent sign matches only itself.
        QTest::newRow("search percent is a character")
            << f([](auto& x) { x.search = QStringLiteral("50%"); }) << QList<int>{6};
        QTest::newRow("search underscore is a character")
            << f([](auto& x) { x.search = QStringLiteral("a_b"); }) << QList<int>{1};
        QTest::newRow("search quote")
            << f([](auto& x) { x.search = QStringLiteral("'; DROP"); }) << QList<int>{2};
        // Only result 3 has that object with material B25 from 10 March on; result 4's material is
        // В30.
        QTest::newRow("combined") << f([](auto& x) {
            x.object = QStringLiteral("ПЛИТА Ё");
            x.material = QStringLiteral("b25");
            x.from = QDate(2026, 3, 10);
        }) << QList<int>{3};
    }
    void filtersSelect()
    {
        QFETCH(TLibraryFilter, filter);
        QFETCH(QList<int>, expected);

        TLibrary lib;
        openLib(lib);
        QList<TCalcQEL> a;
        // Result 2's comment holds an SQL fragment, so the quote search finds it as text.
        a << result(1, 0, 1) << result(9, 59, 2) << result(10, 0, 3, QStringLiteral("Плита Ё"))
          << result(10, 59, 4, QStringLiteral("ПЛИТА Ё"), QStringLiteral("В30"))
          << result(11, 0, 5, QStringLiteral("Wall"));
        a[0].UserComment = QStringLiteral("a_b");
        a[1].UserComment = QStringLiteral("x'; DROP TABLE results; --");
        a[4].UserComment = QStringLiteral("у ёлки");
        importAll(lib, a);
        TCalcQEL other = result(28, 0, 6, QStringLiteral("Wall"));
        other.UserComment = QStringLiteral("50% wet");
        importAll(lib, {other}, nullptr, identity(kSerial + 1));

        // count and fetch must agree on the same filter.
        QCOMPARE(lib.count(filter), expected.size());
        const auto got = lib.fetch(filter, 0, 100);
        QVERIFY2(got, qPrintable(lib.lastError()));
        QCOMPARE(nums(*got), expected);
        // Pages of two give the same rows in the same order.
        QList<int> paged;
        // Pages of two continue past the end, so a page after the last row must come back empty
        // and add nothing.
        for (qint64 at = 0; at < expected.size() + 2; at += 2)
            paged += nums(*lib.fetch(filter, at, 2));
        QCOMPARE(paged, expected);

        // Deleting by the same filter takes exactly these.
        QCOMPARE(lib.remove(filter), expected.size());
        QCOMPARE(lib.count({}), 6 - expected.size());
        QCOMPARE(lib.count(filter), 0);
    }

    // Each column sorts both ways as its type does (a year before a later one, 10 after 9,
    // W by its number), without a value last, equal values in import order; pages read by
    // offset give every row once.
    void sortedPages_data()
    {
        QTest::addColumn<int>("column");
        // The numbers in ascending order; the descending order is derived from it.
        QTest::addColumn<QList<int>>("ascending"); // the numbers of the results
        QTest::addColumn<int>("empty");            // how many of the last have no value
        // The first row is moved to 31 December 2025, so the year decides before the days of
        // March.
        QTest::newRow("date") << int(rcDate) << QList<int>{10, 9, 2, 1, 3} << 0;
        QTest::newRow("number") << int(rcNumber) << QList<int>{1, 2, 3, 9, 10} << 0;
        // W ascending: 1 (result 9), 255 (1), 256 (10 and 3, in import order), 70000 (2).
        QTest::newRow("W") << int(rcW) << QList<int>{9, 1, 10, 3, 2} << 0;
        QTest::newRow("object") << int(rcObject) << QList<int>{2, 9, 10, 3, 1} << 0;
        QTest::newRow("m") << int(rcM) << QList<int>{9, 10, 1, 3, 2} << 0;
        // a is left out where m = 0 (result 9), so that row comes last. The others rise with a, so
        // falling m: 10.5, 9, 9, 2.
        QTest::newRow("a") << int(rcA) << QList<int>{2, 1, 3, 10, 9} << 1;
        // Results 9 and 1 are in mode 0 and show no h, so both come last. The rest rise with h:
        // 1.0, then two rows of 3.25 in import order.
        QTest::newRow("h") << int(rcH) << QList<int>{2, 10, 3, 9, 1} << 2;
        // All rows share one import, so import order, which is the rows' order, decides.
        QTest::newRow("imported") << int(rcImported) << QList<int>{10, 9, 2, 1, 3} << 0;
        QTest::newRow("comment") << int(rcComment) << QList<int>{2, 10, 1, 9, 3} << 2;
    }
    void sortedPages()
    {
        QFETCH(int, column);
        QFETCH(QList<int>, ascending);
        QFETCH(int, empty);

        TLibrary lib;
        openLib(lib);
        struct Row
        {
            int day, minute, num;
            uint32_t w;
            const char16_t* object;
            float m;
            uint8_t mode;
            float h;
            const char16_t* comment;
        };
        // A comment of several words opens with an apostrophe, as the archive writes it.
        const Row rows[] = {{0, 0, 10, 256, u"wall", 2.0f, 1, 3.25f, u"'b wall"},
                            {2, 0, 9, 1, u"Bridge", 0.0f, 0, 3.25f, u""},
                            {2, 5, 2, 70000, u"abc", 10.5f, 1, 1.0f, u"A"},
                            {10, 0, 1, 255, u"Плита", 9.0f, 0, 3.25f, u"в"},
                            {10, 1, 3, 256, u"WALL", 9.0f, 1, 3.25f, u""}};
        QList<TCalcQEL> results;
        for (const Row& r : rows) {
            // Day 0 becomes 1 here, since the date is replaced right after.
            TCalcQEL x = result(std::max(r.day, 1), r.minute, r.num, QString::fromUtf16(r.object),
                                QStringLiteral("B25"), r.m);
            if (r.day == 0)
                EditRecord(x, [&](TArchQEL& a) { a.Base.DateTime = {25, 12, 31, 23, 59}; });
            EditRecord(x, [&](TArchQEL& a) {
                a.W = r.w;
                a.MeasMode = r.mode;
                a.H = r.h;
            });
            x.UserComment = QString::fromUtf16(r.comment);
            results << x;
        }
        importAll(lib, results);

        // Descending reverses the rows with a value, then appends the empty ones from the last
        // backwards. With h (empty 2), ascending {2, 10, 3, 9, 1} gives {3, 10, 2, 1, 9}.
        QList<int> descending = ascending.first(ascending.size() - empty);
        std::reverse(descending.begin(), descending.end());
        for (qsizetype i = ascending.size() - 1; i >= ascending.size() - empty; --i)
            descending << ascending[i];
        for (const bool down : {false, true}) {
            const TLibrarySort sort{column, down};
            const QList<int>& expected = down ? descending : ascending;
            const auto all = lib.fetch({}, 0, 100, false, sort);
            QVERIFY2(all, qPrintable(lib.lastError()));
            QCOMPARE(nums(*all), expected);
            QList<int> paged;
            // Three pages of two read all five rows; the last page has one.
            for (qint64 at = 0; at < 6; at += 2)
                paged += nums(lib.fetch({}, at, 2, false, sort).value());
            QCOMPARE(paged, expected);
        }
    }

    // Figures per group against sums made here; a only where m != 0, h only where shown.
    void statisticsPerGroup()
    {
        // m values of the eight Slab results. Their mean is 5 and their squared deviations sum to
        // 32.
        const float ms[] = {2, 4, 4, 4, 5, 5, 7, 9};
        QList<TCalcQEL> in;
        for (int i = 0; i < 8; ++i) {
            in << result(3 + i % 2, i, i + 1, QStringLiteral("Slab"), QStringLiteral("B25"), ms[i]);
            EditRecord(in.last(), [&](TArchQEL& a) {
                a.H = float(i);
                a.MeasMode = i < 6 ? 1 : 0; // the last two show no h
                // Temperatures 20..27, mean 23.5.
                a.Temperature = 20.0f + float(i);
            });
        }
        in << result(3, 30, 20, QStringLiteral("Zero"), QStringLiteral("B25"), 0.0f);
        EditRecord(in.last(),
                   [&](TArchQEL& a) { a.Temperature = std::numeric_limits<float>::infinity(); });
        TLibrary lib;
        openLib(lib);
        importAll(lib, in);

        const auto byObject = lib.stats({}, TLibraryGroup::object);
        QVERIFY2(byObject, qPrintable(lib.lastError()));
        // Two groups: Slab first, then Zero.
        QCOMPARE(byObject->size(), 2);
        const TLibraryGroupStats& s = byObject->at(0);
        QCOMPARE(s.group, QStringLiteral("Slab"));
        QCOMPARE(s.results, 8);
        // m: 2 4 4 4 5 5 7 9: mean 5, squares 32 over 7.
        QCOMPARE(s.m.n, 8);
        QCOMPARE(s.m.mean, 5.0);
        // The sample standard deviation divides by n − 1: sqrt(32 / 7).
        QVERIFY(qFuzzyCompare(s.m.sd, std::sqrt(32.0 / 7.0)));
        QVERIFY(qFuzzyCompare(s.m.cv, 100.0 * std::sqrt(32.0 / 7.0) / 5.0));
        QCOMPARE(s.m.min, 2.0);
        QCOMPARE(s.m.max, 9.0);
        double sumA = 0;
        for (const float m : ms)
            sumA += 1.0 / m;
        // a is 1 / m, so its mean is the mean of the reciprocals, and its largest value 1 / 2 =
        // 0.5.
        QVERIFY(qFuzzyCompare(s.a.mean, sumA / 8));
        QCOMPARE(s.a.max, 0.5);
        // h of 0..5 only: mean 2.5, sd sqrt(17.5 / 5).
        QCOMPARE(s.h.n, 6);
        QCOMPARE(s.h.mean, 2.5);
        QVERIFY(qFuzzyCompare(s.h.sd, std::sqrt(3.5)));
        QCOMPARE(s.t.mean, 23.5);
        // Every result has the same AirCode, converted to kPa, so the spread and CV are exactly 0.
        QVERIFY(qFuzzyCompare(s.patm.mean, double(ConvertPressure(puKPa, 10132))));
        QCOMPARE(s.patm.sd, 0.0);
        QCOMPARE(s.patm.cv, 0.0);

        const TLibraryGroupStats& zero = byObject->at(1);
        QCOMPARE(zero.results, 1);
        QCOMPARE(zero.m.n, 1);
        QCOMPARE(zero.a.n, 0); // m = 0 has no a
        QCOMPARE(zero.t.n, 0); // a temperature that is not a number is left out
        // One value has no sample standard deviation, so it is NaN. With no a values, the mean of
        // a is NaN too.
        QVERIFY(std::isnan(zero.m.sd));
        QVERIFY(std::isnan(zero.a.mean));

        const auto byDay = lib.stats({}, TLibraryGroup::day);
        QVERIFY(byDay);
        QCOMPARE(byDay->size(), 2);
        // Days are named in ISO form. Day 3 has five results with the Zero result: (2 + 4 + 5 + 7
        // + 0) / 5.
        QCOMPARE(byDay->at(0).group, QStringLiteral("2026-03-03"));
        QCOMPARE(byDay->at(0).results, 5);
        QCOMPARE(byDay->at(0).m.mean, (2.0 + 4 + 5 + 7 + 0) / 5);
        QCOMPARE(byDay->at(1).m.mean, (4.0 + 4 + 5 + 9) / 4);

        TLibraryFilter f;
        f.search = QStringLiteral("zero");
        // The search matches the object "Zero" regardless of case. Grouped by instrument, one
        // group holds that one result.
        const auto byInstrument = lib.stats(f, TLibraryGroup::instrument);
        QVERIFY(byInstrument && byInstrument->size() == 1);
        QCOMPARE(byInstrument->at(0).group, QStringLiteral("QEL-1.2 № A005"));
        QCOMPARE(byInstrument->at(0).results, 1);
    }

    // The library's figures are the statistics' own, whatever the values: undefined a and h,
    // groups of one value or none, values far from 0 with a tiny spread, every grouping.
    void statisticsAgreeWithTheAccumulator_data()
    {
        // Each row groups by one of the four groupings.
        QTest::addColumn<int>("by");
        QTest::newRow("object") << int(TLibraryGroup::object);
        QTest::newRow("material") << int(TLibraryGroup::material);
        QTest::newRow("instrument") << int(TLibraryGroup::instrument);
        QTest::newRow("day") << int(TLibraryGroup::day);
    }
    void statisticsAgreeWithTheAccumulator()
    {
        QFETCH(int, by);
        QList<TCalcQEL> first, second;
        // Forty results over five days, with m from (k·k mod 17) / 4. Mode 0 for k divisible by 3
        // shows no h, k divisible by 11 gets an infinite t, and k divisible by 8 gets m = NaN. Odd
        // k go to the first instrument, even to the second.
        for (int k = 0; k < 40; ++k) {
            TCalcQEL r = result(1 + k % 5, k, k, QStringLiteral("Slab"), QStringLiteral("B25"),
                                0.25f + float(k * k % 17) / 4.0f);
            TArchQEL a = RecordOf(r);
            a.MeasMode = uint8_t(k % 3 != 0);
            a.H = float(k % 7) * 0.5f;
            a.AirCode = uint16_t(9800 + k * 13 % 400);
            a.Temperature =
                k % 11 == 0 ? std::numeric_limits<float>::infinity() : 18.0f + float(k % 9) * 0.75f;
            if (k % 8 == 0)
                a.M = std::numeric_limits<float>::quiet_NaN(); // read as 0: no a
            SetRecord(r, a);
            (k % 2 ? first : second) << r;
        }
        // Far from 0, a spread of eighths: m = 1e6 + k/8 and t = 1000 + k/1024 for k < 20.
        for (int k = 0; k < 20; ++k) {
            TCalcQEL r = result(9, k, 100 + k, QStringLiteral("Мост"), QStringLiteral("B60"),
                                1e6f + float(k) / 8.0f);
            EditRecord(r, [&](TArchQEL& a) {
                a.Temperature = 1000.0f + float(k) / 1024.0f;
                a.AirCode = uint16_t(65000 + k % 3);
            });
            first << r;
        }
        // One result; and two whose m is 0 and that show no h.
        first << result(12, 0, 200, QStringLiteral("One"), QStringLiteral("B30"), 3.5f);
        for (int k = 0; k < 2; ++k) {
            second << result(13, k, 300 + k, QStringLiteral("Zero"), QStringLiteral("B30"), 0.0f);
            EditRecord(second.last(), [&](TArchQEL& a) { a.MeasMode = 0; });
        }
        TLibrary lib;
        openLib(lib);
        importAll(lib, first);
        importAll(lib, second, nullptr, identity(kSerial + 1));

        // The same figures made here, from the records, by the statistics' accumulator.
        QMap<QString, std::array<TStatAccumulator, sqCount_>> expected;
        const auto add = [&](const QList<TCalcQEL>& results, uint16_t serial) {
            for (const TCalcQEL& r : results) {
                const TArchQEL a = RecordOf(r);
                QString key;
                switch (TLibraryGroup(by)) {
                case TLibraryGroup::object:
                    key = qelfmt::decodeName(a.QelObj.Name, 15);
                    break;
                case TLibraryGroup::material:
                    key = qelfmt::decodeName(a.QelMat.Name, 16);
                    break;
                case TLibraryGroup::instrument:
                    key = DeviceDisplayName(identity(serial), enUS);
                    break;
                case TLibraryGroup::day:
                    // The day's name is its ISO date, the year counted from 2000.
                    key = QDate(2000 + a.Base.DateTime.Year, a.Base.DateTime.Month,
                                a.Base.DateTime.Day)
                              .toString(Qt::ISODate);
                    break;
                }
                // The same per-quantity values the statistics use, in pressure unit kPa. Each is
                // added to that quantity's accumulator for the result's group.
                const TStatValues v = StatValuesOf(r, puKPa);
                for (int q = 0; q < sqCount_; ++q)
                    expected[key][q].add(v.v[q]);
            }
        };
        add(first, kSerial);
        add(second, kSerial + 1);

        const auto got = lib.stats({}, TLibraryGroup(by));
        QVERIFY2(got, qPrintable(lib.lastError()));
        QCOMPARE(got->size(), expected.size());
        // Two NaNs count as equal. Otherwise a relative tolerance of 1e-9 applies, with a floor of
        // 1 near zero.
        const auto near = [](double x, double y) {
            return (std::isnan(x) && std::isnan(y)) ||
                   std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(y));
        };
        int at = 0;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it, ++at) {
            const TLibraryGroupStats& g = got->at(at);
            QCOMPARE(g.group, it.key());
            // The summaries in the order of the accumulator's quantities: m, a, h, patm, t.
            const TLibrarySummary* values[] = {&g.m, &g.a, &g.h, &g.patm, &g.t};
            for (int q = 0; q < sqCount_; ++q) {
                const TStatFigures f = it.value()[q].figures();
                const TLibrarySummary& s = *values[q];
                const QByteArray where = (it.key() + u' ' + QString::number(q)).toUtf8();
                QVERIFY2(s.n == f.n, where);
                QVERIFY2(near(s.mean, f.mean) && near(s.sd, f.sd) && near(s.cv, f.cv), where);
                QVERIFY2(near(s.min, f.min) && near(s.max, f.max), where);
            }
        }
        if (TLibraryGroup(by) != TLibraryGroup::object)
            return;
        // Against the closed forms: mean 1e6 + 19/16, sd sqrt(35) / 8; t likewise in 1024ths.
        const TLibraryGroupStats& far = got->at(3);
        QCOMPARE(far.group, QStringLiteral("Мост"));
        QCOMPARE(far.m.n, 20);
        // The mean of k/8 for k = 0..19 is 9.5/8 = 19/16. The sample variance of 0..19 is 20·21/12
        // = 35, so the spread is sqrt(35)/8.
        QCOMPARE(far.m.mean, 1e6 + 19.0 / 16);
        QVERIFY2(std::fabs(far.m.sd / (std::sqrt(35.0) / 8) - 1) < 1e-9,
                 qPrintable(QString::number(far.m.sd, 'g', 17)));
        QVERIFY2(std::fabs(far.t.sd / (std::sqrt(35.0) / 1024) - 1) < 1e-9,
                 qPrintable(QString::number(far.t.sd, 'g', 17)));
        const TLibraryGroupStats& one = got->at(0);
        QCOMPARE(one.group, QStringLiteral("One"));
        QCOMPARE(one.m.n, 1);
        QCOMPARE(one.m.mean, 3.5);
        // One value gives no spread and no CV: both are NaN.
        QVERIFY(std::isnan(one.m.sd) && std::isnan(one.m.cv));
        const TLibraryGroupStats& zero = got->at(2);
        QCOMPARE(zero.group, QStringLiteral("Zero"));
        QCOMPARE(zero.results, 2);
        QCOMPARE(zero.a.n, 0);
        QCOMPARE(zero.h.n, 0);
        QVERIFY(std::isnan(zero.a.mean) && std::isnan(zero.h.max));
    }

    // Two programs import the same results at once, each with its own comments: every
    // result is held once, with the longer comment.
    void concurrentImportersKeepEveryResultOnce()
    {
        {
            // Made first, so neither thread makes the library while the other opens it.
            TLibrary lib; // made before, so that both find it ready
            openLib(lib);
        }
        constexpr int kCount = 150;
        // Comments alternate between 5 and 3 letters by (i + which) parity, so each result is 5
        // long in one batch and 3 in the other. The final comment is 5 long whichever thread comes
        // first.
        const auto batch = [](int which) {
            QList<TCalcQEL> out;
            for (int i = 0; i < kCount; ++i) {
                out << result(1 + i % 28, i % 60, i);
                out.last().UserComment = QString((i + which) % 2 ? 5 : 3, QChar(u'a' + which));
            }
            return out;
        };
        bool ok[2] = {false, false};
        QString errors[2];
        TLibraryImportCount counts[2];
        // Each thread opens its own library, imports its batch in parts of 30, and sums its
        // counts. It records the library's error if the open or an import fails.
        const auto run = [&](int which) {
            TLibrary lib;
            if (!lib.open(fLocation, enUS)) {
                errors[which] = lib.lastError();
                return;
            }
            const QList<TCalcQEL> results = batch(which);
            // Several imports each, so that the two interleave.
            for (int part = 0; part < kCount; part += 30) {
                TLibraryImportCount c;
                if (!importAs(lib, identity(), results.mid(part, 30), QStringLiteral("t"), c)) {
                    errors[which] = lib.lastError();
                    return;
                }
                counts[which].added += c.added;
                counts[which].held += c.held;
            }
            ok[which] = true;
        };
        std::thread a(run, 0), b(run, 1);
        a.join();
        b.join();
        QVERIFY2(ok[0] && ok[1], qPrintable(errors[0] + u'|' + errors[1]));
        // Each result is added by exactly one thread and held by the other.
        QCOMPARE(counts[0].added + counts[1].added, kCount);
        QCOMPARE(counts[0].held + counts[1].held, kCount);

        TLibrary lib;
        openLib(lib);
        const auto all = lib.fetch({}, 0, 1000);
        QVERIFY(all);
        QCOMPARE(all->size(), kCount);
        QCOMPARE(lib.count({}), kCount);
        // Every result ends with a 5-letter comment, whichever importer held it first.
        for (const TLibraryEntry& e : *all)
            QCOMPARE(e.result.UserComment.size(), 5);
    }

    // An import that stops half-way (cancelled, or its connection lost) leaves nothing.
    void interruptedImportLeavesTheLibraryAsItWas_data()
    {
        QTest::addColumn<bool>("connectionLost");
        QTest::newRow("cancelled") << false;
        QTest::newRow("connection lost") << true;
    }
    void interruptedImportLeavesTheLibraryAsItWas()
    {
        QFETCH(bool, connectionLost);
        if (connectionLost && !postgres())
            QSKIP("an SQLite file has no connection to lose");
        TLibrary lib;
        openLib(lib);
        // Two results are held before the import that stops.
        importAll(lib, {result(1, 1, 1), result(1, 1, 2)});
        // Enough for several statements, so that the import stops between two of them.
        QList<TCalcQEL> more;
        // 700 results, enough for several statements. The first is replaced by held result 1 with
        // a longer comment, so a partly committed import would show as a changed comment.
        for (int i = 0; i < 700; ++i)
            more << result(2, i % 60, 100 + i);
        more[0] = result(1, 1, 1);
        more[0].UserComment = QStringLiteral("a longer comment");

        TLibraryImportCount count;
        const bool done = importAs(
            lib, identity(), more, QStringLiteral("t"), count, [&](qsizetype at, qsizetype) {
                if (at < 100)
                    return true;
                if (!connectionLost)
                    return false;
                // The server ends this library's session.
                adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                         "pg_stat_activity WHERE datname = '%1' AND "
                                         "application_name <> 'qel-reset'")
                              .arg(fDatabase));
                return true;
            });
        QVERIFY(!done);
        // Whatever was done before the stop, the counts stay zero.
        QCOMPARE(count, TLibraryImportCount{});
        QVERIFY(lib.lastError().startsWith(connectionLost ? Msg(msgLibImportFailed, enUS)
                                                          : Msg(msgLibCancelled, enUS)));

        TLibrary again;
        openLib(again);
        const auto held = again.fetch({}, 0, 100);
        QVERIFY(held);
        QCOMPARE(nums(*held), (QList<int>{2, 1}));
        // Result 1's comment is still the empty one: nothing of the stopped import stayed.
        QVERIFY(held->at(1).result.UserComment.isEmpty());
        QCOMPARE(again.count({}), 2);
        importAll(again, more, &count);
        // Run again in full, the import adds 699 results and updates the held result's comment.
        QCOMPARE(count, (TLibraryImportCount{699, 1, 1}));
        QCOMPARE(again.count({}), 701);
    }

    // The library from the command line: a folder imported with a damaged file among the
    // good ones, listed, summarised, exported and deleted, in both languages.
    void commandLine()
    {
        const testsupport::TScopedEnv config(
            "QEL_CONFIG_DIR", QFile::encodeName(fDir.filePath(QStringLiteral("config"))));
        // Each call runs `library <args> --library <location> --lang <lang>`. Exports run as a
        // separate qel-cli process, and a crash gives exit code -1.
        const auto cli = [this](QStringList args, const QString& lang = QStringLiteral("en")) {
            const bool exporting = args.first() == QLatin1String("export");
            args.prepend(QStringLiteral("library"));
            args << QStringLiteral("--library") << fLocation << QStringLiteral("--lang") << lang;
            if (!exporting) {
                // In this process: what is tested is the command, not the program around it.
                const testsupport::TCliOutcome r = testsupport::runCommand(args);
                return std::tuple{r.exitCode, r.out, r.err};
            }
            // Exports run in qel-cli itself, which makes the GUI application they need.
            QProcess p;
            p.start(QStringLiteral(QEL_CLI), args);
            p.waitForFinished(120000);
            return std::tuple{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                              QString::fromUtf8(p.readAllStandardOutput()),
                              QString::fromUtf8(p.readAllStandardError())};
        };
        // The folder has a subfolder: an upper-case extension is still an archive, a damaged file
        // and a text file sit among them.
        const QString in = fDir.filePath(QStringLiteral("in%1").arg(fDatabases));
        QDir().mkpath(in + QStringLiteral("/deeper"));
        QList<TCalcQEL> first{result(12, 0, 2, QStringLiteral("ПЛИТА")), result(11, 0, 1)};
        first[0].UserComment = QStringLiteral("Трещина у края");
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        QVERIFY(write(in + QStringLiteral("/a.qel1x"), testsupport::archiveFileBytes(first)));
        QVERIFY(write(in + QStringLiteral("/deeper/B.QEL1X"),
                      testsupport::archiveFileBytes({result(13, 0, 3)})));
        QVERIFY(write(in + QStringLiteral("/deeper/bad.qel1x"), QByteArray(30, 'x')));
        QVERIFY(write(in + QStringLiteral("/notes.txt"), "not an archive"));

        auto [code, out, err] = cli({QStringLiteral("import"), in}, QStringLiteral("ru"));
        // The damaged file makes the exit code 1. The three results of the two good files are
        // still imported, reported in Russian.
        QCOMPARE(code, 1);
        QCOMPARE(out.trimmed(),
                 QStringLiteral("Импортировано: новых 3, уже были 0, комментариев обновлено 0."));
        // Only the damaged file is named; the upper-case file was read.
        QVERIFY2(err.contains(QStringLiteral("bad.qel1x")) &&
                     !err.contains(QStringLiteral("B.QEL1X")),
                 qPrintable(err));
        // The same file again: both its results already held.
        std::tie(code, out, err) = cli({QStringLiteral("import"), in + QStringLiteral("/a.qel1x")});
        QCOMPARE(code, 0);
        QCOMPARE(out.trimmed(),
                 QStringLiteral("Imported: 0 new, 2 already held, 0 comments updated."));

        std::tie(code, out, err) = cli({QStringLiteral("list"), QStringLiteral("--json")});
        QCOMPARE(code, 0);
        const QJsonArray list = QJsonDocument::fromJson(out.toUtf8()).array();
        QCOMPARE(list.size(), 3);
        const QJsonObject newest = list.at(0).toObject();
        // The newest entry is day 13 of March at 10:00, number 3. Its a is 1 / 2 = 0.5, since m is
        // 2.
        QCOMPARE(newest.value(QStringLiteral("datetime")).toString(),
                 QStringLiteral("2026-03-13T10:00"));
        QCOMPARE(newest.value(QStringLiteral("number")).toInt(), 3);
        QVERIFY(newest.value(QStringLiteral("m")).isDouble());
        QCOMPARE(newest.value(QStringLiteral("a")).toDouble(), 0.5);
        // The second newest (day 12, number 2) carries the Cyrillic comment.
        QCOMPARE(list.at(1).toObject().value(QStringLiteral("comment")).toString(),
                 first[0].UserComment);

        std::tie(code, out, err) =
            cli({QStringLiteral("list"), QStringLiteral("--search"), QStringLiteral("трещина")});
        QCOMPARE(code, 0);
        const QStringList lines = out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Columns 10 to 12 of the header name the temperature, the instrument and the comment.
        QCOMPARE(lines[0].split(u'\t').mid(10, 3),
                 (QStringList{QStringLiteral("t, °C"), QStringLiteral("Instrument"),
                              QStringLiteral("Comment")}));
        QCOMPARE(lines[1].split(u'\t').value(11), QStringLiteral("QEL-1.2 №  005"));

        std::tie(code, out, err) = cli({QStringLiteral("stats"), QStringLiteral("--by"),
                                        QStringLiteral("object"), QStringLiteral("--json")});
        QCOMPARE(code, 0);
        const QJsonArray stats = QJsonDocument::fromJson(out.toUtf8()).array();
        // Two groups: Slab 3 (two results) first, then ПЛИТА.
        QCOMPARE(stats.size(), 2);
        QCOMPARE(stats.at(1).toObject().value(QStringLiteral("group")).toString(),
                 QStringLiteral("ПЛИТА"));
        QCOMPARE(stats.at(0)
                     .toObject()
                     .value(QStringLiteral("m"))
                     .toObject()
                     .value(QStringLiteral("n"))
                     .toInt(),
                 2);
        // As text, the table the window shows: every quantity, its column's decimals.
        std::tie(code, out, err) =
            cli({QStringLiteral("stats"), QStringLiteral("--by"), QStringLiteral("object")});
        QCOMPARE(code, 0);
        const QStringList statLines = out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // A header and five rows per group, one per quantity, for two groups.
        QCOMPARE(statLines.size(), 1 + 2 * 5);
        QCOMPARE(statLines[0], QStringLiteral("Object\tQuantity\tn\tMean\tSD\tCV, %\tMin\tMax"));
        // Expected values are written with a point and changed to the decimal separator the
        // program uses.
        const auto local = [](const char* text) {
            return QString::fromUtf8(text).replace(u'.', qelfmt::decimalSeparator());
        };
        // Row 2 is Slab 3's a: both values are 0.5, so SD and CV are 0.
        QCOMPARE(statLines[2], local("Slab 3\ta, cm³/s\t2\t0.500\t0.000\t0.0\t0.500\t0.500"));
        QCOMPARE(statLines[4], local("Slab 3\tPatm, kPa\t2\t101.32\t0.00\t0.0\t101.32\t101.32"));

        // What merge saves goes into the library too.
        {
            // merge with --library imports what it saves; both results are already held.
            QProcess merge;
            merge.start(QStringLiteral(QEL_CLI),
                        {QStringLiteral("merge"),
                         fDir.filePath(QStringLiteral("m%1.qel1x").arg(fDatabases)),
                         in + QStringLiteral("/a.qel1x"), QStringLiteral("--library"), fLocation});
            QVERIFY(merge.waitForFinished(120000));
            QCOMPARE(merge.exitCode(), 0);
            QVERIFY(QString::fromUtf8(merge.readAllStandardOutput())
                        .contains(QStringLiteral(
                            "Imported: 0 new, 2 already held, 0 comments updated.")));
        }

        const QString archive = fDir.filePath(QStringLiteral("sel%1.qel1x").arg(fDatabases));
        // --to 2026-03-12 selects the two results of a.qel1x. Their stored header is the one
        // archiveFileBytes wrote, so the export equals that file byte for byte.
        std::tie(code, out, err) =
            cli({QStringLiteral("export"), QStringLiteral("--to"), QStringLiteral("2026-03-12"),
                 QStringLiteral("--out"), archive});
        QCOMPARE(code, 0);
        QCOMPARE(fileBytes(archive), testsupport::archiveFileBytes(first));
        const QString csv = fDir.filePath(QStringLiteral("sel%1.csv").arg(fDatabases));
        // An export to .csv writes a report that names the material.
        std::tie(code, out, err) = cli({QStringLiteral("export"), QStringLiteral("--out"), csv});
        QVERIFY2(code == 0, qPrintable(err));
        QVERIFY(fileBytes(csv).contains("B25"));

        std::tie(code, out, err) =
            cli({QStringLiteral("delete"), QStringLiteral("--object"), QStringLiteral("плита")},
                QStringLiteral("ru"));
        // delete without --yes exits with 2 and asks for it in Russian, deleting nothing.
        QCOMPARE(code, 2);
        QCOMPARE(err.trimmed(), Msg(msgLibNeedYes, ruRU));
        std::tie(code, out, err) = cli({QStringLiteral("delete"), QStringLiteral("--object"),
                                        QStringLiteral("плита"), QStringLiteral("--yes")});
        QCOMPARE(code, 0);
        // The object filter ignores case, so "плита" deletes the ПЛИТА result: one result.
        QCOMPARE(out.trimmed(), QStringLiteral("Results deleted from the library: 1."));
        TLibrary lib;
        openLib(lib);
        QCOMPARE(lib.count({}), 2);
    }

    // A folder's archives whatever bytes their names hold: each one is imported or named on
    // the error output with its reason, undecodable bytes and control characters as \xNN,
    // and the exit code says that one was not.
    void folderImportNamesWhatItDoesNotImport()
    {
        // Names are built and written as raw bytes through POSIX calls, so bytes that are not
        // valid UTF-8 reach the file system as they are.
        const QByteArray in =
            QFile::encodeName(fDir.filePath(QStringLiteral("names%1").arg(fDatabases)));
        QVERIFY(::mkdir(in.constData(), 0755) == 0);
        const auto write = [](const QByteArray& name, const QByteArray& bytes) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const bool ok =
                fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            return ::close(fd) == 0 && ok;
        };
        // Four entries: a name with bytes that cannot be decoded, a name with a tab, a file with a
        // control byte that is too short to be an archive, and a link to a file that does not
        // exist.
        QVERIFY(write(in + "/bad\xff\xfe.qel1x", testsupport::archiveFileBytes({result(1, 0, 1)})));
        QVERIFY(write(in + "/tab\there.QEL1X", testsupport::archiveFileBytes({result(2, 0, 2)})));
        QVERIFY(write(in + "/cut\x01.qel1x", QByteArray(30, 'x')));
        QVERIFY(::symlink("nowhere", in + "/gone.qel1x") == 0);

        const QString folder = QFile::decodeName(in);
        const testsupport::TCliOutcome r =
            testsupport::runCommand({QStringLiteral("library"), QStringLiteral("import"), folder,
                                     QStringLiteral("--library"), fLocation,
                                     QStringLiteral("--lang"), QStringLiteral("en")});
        // Two archives are imported, and two entries could not be, so the exit code is 1.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out.trimmed(),
                 QStringLiteral("Imported: 2 new, 0 already held, 0 comments updated."));
        // Each failure is one line with its reason. The control byte in the name is printed as
        // \x01.
        QCOMPARE(r.err.split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{folder + QStringLiteral("/cut\\x01.qel1x: ") +
                                  Msg(msgFileEnds, enUS) + Msg(msgFileEndsInIdentity, enUS),
                              folder + QStringLiteral("/gone.qel1x: ") +
                                  Msg(msgFileNotOpened, enUS) + Msg(msgErrFileNotFound, enUS)}));

        TLibrary lib;
        openLib(lib);
        const auto got = lib.fetch({}, 0, 10);
        QVERIFY2(got, qPrintable(lib.lastError()));
        QStringList sources;
        for (const TLibraryEntry& e : *got)
            sources << e.source;
        // Newest first: the tab file (day 2), then the undecodable name. In the source the tab
        // stays as it is, while the undecodable bytes are written as \xff\xfe.
        QCOMPARE(sources, (QStringList{folder + QStringLiteral("/tab\there.QEL1X"),
                                       folder + QStringLiteral("/bad\\xff\\xfe.qel1x")}));
    }

    // A library of the schema before W had a column gets the column filled from the records,
    // and its order by W is the column's: a changed column orders the list, while the entry
    // keeps the instrument's record.
    void upgradedLibraryOrdersByItsWColumn()
    {
        QList<TCalcQEL> results;
        // W values of 70000, 5 and 300, so numeric order differs from result number order.
        for (const auto& [num, w] : {std::pair{1, 70000u}, {2, 5u}, {3, 300u}}) {
            results << result(3, num, num);
            EditRecord(results.last(), [w](TArchQEL& a) { a.W = w; });
        }
        {
            TLibrary lib;
            openLib(lib);
            importAll(lib, results);
        }
        // The W column is dropped and the schema marked 4, as a library from before that column
        // would be.
        QVERIFY(
            rawExec({QStringLiteral("ALTER TABLE results DROP COLUMN w"),
                     QStringLiteral("UPDATE library_info SET value = '4' WHERE name = 'schema'")}));
        QCOMPARE(schemaValue(), QStringLiteral("4"));

        TLibrary lib;
        openLib(lib);
        // Opening upgrades the schema and refills W from each record. Ascending W is 5, 300,
        // 70000: results 2, 3, 1.
        QCOMPARE(schemaValue(), QString::number(TLibrary::schemaVersion()));
        const TLibrarySort byW{rcW, false};
        QCOMPARE(nums(lib.fetch({}, 0, 10, false, byW).value()), (QList<int>{2, 3, 1}));

        // Only the column changes. Result 1 now sorts first, but its entry keeps the record's W of
        // 70000 and the original bytes.
        QVERIFY(rawExec({QStringLiteral("UPDATE results SET w = 0 WHERE num = 1")}));
        const auto got = lib.fetch({}, 0, 10, false, byW);
        QVERIFY2(got, qPrintable(lib.lastError()));
        QCOMPARE(nums(*got), (QList<int>{1, 2, 3}));
        QCOMPARE(got->first().result.w(), 70000u);
        QCOMPARE(EncodeResult(got->first().result), EncodeResult(results.first()));
    }

    // A first-version library is upgraded with what it holds; a newer one is refused and
    // left untouched, in either language.
    void migrations_data()
    {
        QTest::addColumn<TLang>("lang");
        QTest::newRow("ru") << ruRU;
        QTest::newRow("en") << enUS;
    }
    void migrations()
    {
        QFETCH(TLang, lang);
        TCalcQEL old = result(7, 7, 7, QStringLiteral("Мост"));
        old.UserComment = QStringLiteral("СТАРЫЙ");
        // Its row holds an h that this program does not read from the record: no h is shown
        // in this mode.
        EditRecord(old, [&](TArchQEL& a) { a.MeasMode = 0; });
        // The first schema, as its program wrote it.
        const QByteArray record = EncodeResult(old);
        const TQelInfo oldInfo = identity();
        const QByteArray info(reinterpret_cast<const char*>(&oldInfo), sizeof oldInfo);
        const QByteArray comment(reinterpret_cast<const char*>(old.UserComment.utf16()),
                                 old.UserComment.size() * 2);
        const QByteArray series(reinterpret_cast<const char*>(old.Samples.constData()),
                                old.Samples.size() * 2);
        // Day 100 of January, kept by that program under the key of day 0 of February.
        TCalcQEL beyond = result(7, 7, 9);
        // Day 100 of January is kept as is; `february` is the same result with its date written as
        // day 0 of February.
        EditRecord(beyond, [&](TArchQEL& a) { a.Base.DateTime = {26, 1, 100, 10, 7}; });
        const QByteArray beyondRecord = EncodeResult(beyond);
        TCalcQEL february = beyond;
        EditRecord(february, [&](TArchQEL& a) { a.Base.DateTime = {26, 2, 0, 10, 7}; });
        // Byte literals: PostgreSQL's '\x...' for bytea, SQLite's X'...' for a blob.
        const auto hex = [this](const QByteArray& b) {
            return postgres() ? QStringLiteral("'\\x%1'").arg(QString::fromLatin1(b.toHex()))
                              : QStringLiteral("X'%1'").arg(QString::fromLatin1(b.toHex()));
        };
        // SQLite needs the library's folder before rawExec can create the file. On the server the
        // whole schema is dropped, so the first-version tables are the only ones.
        if (!postgres())
            QDir().mkpath(QFileInfo(fLocation).absolutePath());
        else
            QVERIFY(emptyDatabase(true));
        // Version 1 tables with the date as yyyymmdd and the time as hhmm. Result 7 of 7 March at
        // 10:07 is day 20260307, minute 1007.
        QVERIFY(rawExec({
            QStringLiteral("CREATE TABLE library_info (name VARCHAR(32) PRIMARY KEY, value "
                           "VARCHAR(64) NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE results (id {ID}, model INTEGER NOT NULL, "
                "serial INTEGER NOT NULL, day INTEGER NOT NULL, minute INTEGER NOT NULL, "
                "num INTEGER NOT NULL, record {BLOB} NOT NULL, series {BLOB} NOT NULL, "
                "comment {BLOB} NOT NULL, identity {BLOB} NOT NULL, "
                "instrument TEXT NOT NULL, source TEXT NOT NULL, "
                "imported VARCHAR(32) NOT NULL, object TEXT NOT NULL, "
                "material TEXT NOT NULL, m DOUBLE PRECISION NOT NULL, a DOUBLE PRECISION, "
                "h DOUBLE PRECISION, patm DOUBLE PRECISION NOT NULL, t DOUBLE PRECISION, "
                "CONSTRAINT results_identity UNIQUE (model, serial, day, minute, num))"),
            QStringLiteral("CREATE INDEX results_time ON results (day, minute, num)"),
            QStringLiteral("INSERT INTO library_info (name, value) VALUES ('schema', '1')"),
            QStringLiteral("INSERT INTO results (model, serial, day, minute, num, record, series, "
                           "comment, identity, instrument, source, imported, object, material, m, "
                           "a, h, patm, t) VALUES (1, %1, 20260307, 1007, 7, %2, %3, %4, %5, "
                           "'QEL-1.2 № A005', 'old.qel1x', '2026-01-01T00:00:00Z', 'Мост', 'B25', "
                           "2, 0.5, 3.25, 101.32, 21.5)")
                .arg(kSerial)
                .arg(hex(record), hex(series), hex(comment), hex(info)),
            QStringLiteral("INSERT INTO results (model, serial, day, minute, num, record, series, "
                           "comment, identity, instrument, source, imported, object, material, m, "
                           "a, h, patm, t) VALUES (1, %1, 20260200, 1007, 9, %2, %3, %4, %5, "
                           "'QEL-1.2 № A005', 'old.qel1x', '2026-01-01T00:00:00Z', 'Slab 3', "
                           "'B25', 2, 0.5, 3.25, 101.32, 21.5)")
                .arg(kSerial)
                .arg(hex(beyondRecord), hex(series), hex(QByteArray()), hex(info)),
        }));

        TLibrary lib;
        QVERIFY2(lib.open(fLocation, lang), qPrintable(lib.lastError()));
        // Opening upgrades the library to the current schema and keeps both rows.
        QCOMPARE(schemaValue(), QString::number(TLibrary::schemaVersion()));
        QCOMPARE(lib.count({}), 2);
        TLibraryFilter f;
        f.object = QStringLiteral("мост");
        const auto stats = lib.stats(f, TLibraryGroup::object);
        QVERIFY2(stats && stats->size() == 1, qPrintable(lib.lastError()));
        QCOMPARE(stats->first().m.mean, 2.0);
        QCOMPARE(stats->first().a.mean, 0.5);
        QCOMPARE(stats->first().h.n, 0);
        f = {};
        f.search = QStringLiteral("старый");
        QCOMPARE(lib.count(f), 1);
        f = {};
        f.object = QStringLiteral("МОСТ");
        QCOMPARE(lib.count(f), 1);
        TLibraryImportCount count;
        // The old result is held; result 8 is new.
        importAll(lib, {old, result(7, 8, 8)}, &count);
        QCOMPARE(count, (TLibraryImportCount{1, 1, 0}));
        QCOMPARE(lib.count({}), 3);
        // The result beyond the calendar holds a key of its own now.
        importAll(lib, {beyond, february}, &count);
        QCOMPARE(count, (TLibraryImportCount{1, 1, 0}));
        QCOMPARE(lib.count({}), 4);
        QCOMPARE(
            LibraryImportedText(count, lang),
            lang == ruRU
                ? QStringLiteral("Импортировано: новых 1, уже были 1, комментариев обновлено 0.")
                : QStringLiteral("Imported: 1 new, 1 already held, 0 comments updated."));
        // The Мост entry's series comes back as the old row stored it.
        const auto got = lib.fetch(f, 0, 1, true);
        QVERIFY(got && got->size() == 1);
        QCOMPARE(got->first().result.Samples, old.Samples);
        lib.close();

        // A newer program's library.
        QVERIFY(rawExec(
            {QStringLiteral("UPDATE library_info SET value = '99' WHERE name = 'schema'")}));
        const QByteArray before = postgres() ? QByteArray() : fileBytes(fLocation);
        QVERIFY(!lib.open(fLocation, lang));
        // The message names the location, the library's version and the program's own.
        QCOMPARE(lib.lastError(),
                 Msg(msgLibNewer, lang).arg(fLocation).arg(99).arg(TLibrary::schemaVersion()));
        QVERIFY(!lib.isOpen());
        QCOMPARE(schemaValue(), QStringLiteral("99"));
        // For SQLite, the refused library's file is still byte for byte the same.
        if (!postgres())
            QCOMPARE(fileBytes(fLocation), before);
    }

    // What cannot be a library gives a clear reason and stays as it was.
    void badLibrariesAreRefused()
    {
        TLibrary lib;
        if (postgres()) {
            // A database that does not exist on the test server: the Russian message begins with
            // the location and the "does not open" text.
            const QString url = qEnvironmentVariable("QEL_TEST_PG");
            const QString missing =
                url.left(url.lastIndexOf(u'/') + 1) + QStringLiteral("no_such_db");
            QVERIFY(!lib.open(missing, ruRU));
            QVERIFY2(lib.lastError().startsWith(QStringLiteral("Библиотека ") + missing +
                                                QStringLiteral(" не открывается: ")),
                     qPrintable(lib.lastError()));
            // An address with no database part is refused before any connection.
            QVERIFY(!lib.open(QStringLiteral("postgresql://host-without-db"), enUS));
            QCOMPARE(
                lib.lastError(),
                Msg(msgLibBadAddress, enUS).arg(QStringLiteral("postgresql://host-without-db")));
            QVERIFY(!lib.isOpen());
            return;
        }
        // Not a database at all.
        QDir().mkpath(QFileInfo(fLocation).absolutePath());
        // A text file over 5000 bytes where the library should be.
        const QByteArray text = "Not a database, but notes.\n" + QByteArray(5000, 'x');
        {
            QFile f(fLocation);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        QVERIFY(!lib.open(fLocation, enUS));
        QCOMPARE(lib.lastError(), Msg(msgLibNotDatabase, enUS).arg(fLocation));
        QCOMPARE(fileBytes(fLocation), text);
        QVERIFY(!lib.isOpen());

        // A library whose pages were overwritten: any read that meets them fails plainly.
        QFile::remove(fLocation);
        // 300 results with 500 samples each, so the file grows past 64 KiB.
        openLib(lib);
        QList<TCalcQEL> many;
        for (int i = 0; i < 300; ++i)
            many << result(1 + i % 28, i % 60, i, QStringLiteral("Slab"), QStringLiteral("B25"),
                           2.0f, 500);
        importAll(lib, many);
        lib.close();
        {
            QFile f(fLocation);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 65536);
            // Every byte except the first and last 4096 is overwritten with one fill byte, so the
            // file's start stays intact and opening may still work.
            f.seek(4096);
            f.write(QByteArray(f.size() - 8192, char(0x5C)));
        }
        const bool opened = lib.open(fLocation, enUS);
        // Either the open fails with some reason, or reading the overwritten pages fails with the
        // query-failed message.
        if (opened) {
            QVERIFY(!lib.fetch({}, 0, 1000, true));
            QVERIFY(lib.lastError().startsWith(Msg(msgLibQueryFailed, enUS)));
        } else {
            QVERIFY(!lib.lastError().isEmpty());
        }
    }

    // A server that wants a password: the user is asked only then, once per address and run,
    // and a wrong or empty answer gives up with the server's reason.
    void passwordIsAskedOnlyWhenTheServerWantsIt()
    {
        if (!postgres())
            QSKIP("a password is a server's matter");
        // Members of qel_pw log in with a password (the test server's pg_hba.conf).
        const QString role = QStringLiteral("pw_%1_%2").arg(getpid()).arg(fDatabases);
        // The password holds a space and a Cyrillic letter.
        const QString secret = QStringLiteral("s3cret ж %1").arg(fDatabases);
        QVERIFY(adminExec(
            QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE qel_pw").arg(role, secret)));
        // A database of the role's own, as a laboratory's server would give it.
        const QString database = fDatabase + QStringLiteral("_pw");
        QVERIFY(adminExec(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database, role)));
        const auto dropRole = qScopeGuard([&] {
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
            adminExec(QStringLiteral("DROP ROLE IF EXISTS ") + role);
        });
        const QString url = qEnvironmentVariable("QEL_TEST_PG");
        // Keeps "@host:port/" from QEL_TEST_PG and puts the role in front and the role's database
        // after it.
        const QString at = url.mid(url.indexOf(u'@'));
        const QString address =
            QStringLiteral("postgresql://") + role + at.left(at.lastIndexOf(u'/') + 1) + database;

        QStringList asked;
        // Each callback records the location it was asked about and gives the fixed reply.
        const auto answer = [&asked](const QString& reply) {
            return [&asked, reply](const QString& location) {
                asked << location;
                return reply;
            };
        };
        const struct
        {
            QString reply;
            bool opens;
        } steps[] = {{{}, false}, {QStringLiteral("wrong"), false}, {secret, true}};
        for (const auto& step : steps) {
            asked.clear();
            TLibrary lib;
            QCOMPARE(lib.open(address, enUS, answer(step.reply)), step.opens);
            QCOMPARE(asked, QStringList{address});
            if (!step.opens) {
                QVERIFY2(
                    lib.lastError().startsWith(Msg(msgLibNotOpened, enUS).arg(address, QString())),
                    qPrintable(lib.lastError()));
                QVERIFY(!lib.isOpen());
            } else {
                QCOMPARE(lib.count({}), 0);
            }
        }
        // Later opens in the run take the password given, without asking again.
        asked.clear();
        // A password that worked is reused for the same address within the run: the callback is
        // never called.
        TLibrary again;
        QVERIFY2(again.open(address, enUS, answer(QStringLiteral("never used"))),
                 qPrintable(again.lastError()));
        QVERIFY(asked.isEmpty());
    }

    // A library in a folder that cannot be written is read as it is, and only writing fails;
    // shared memory that such a reader left read-only does not keep a writer out later.
    void readOnlyFoldersAreRead()
    {
        if (postgres())
            QSKIP("a server's rights are its own");
        // Root bypasses permissions, so the case runs again as an ordinary user.
        if (geteuid() == 0)
            return runAsUser(QStringLiteral("readOnlyFoldersAreRead:sqlite"));
        TLibrary lib;
        openLib(lib);
        importAll(lib, {result(1, 1, 1),
                        result(1, 2, 2, QStringLiteral("Slab"), QStringLiteral("B25"), 2.0f, 100)});
        lib.close();
        const QString folder = QFileInfo(fLocation).absolutePath();
        const auto files = [&] { return QDir(folder).entryList(QDir::Files); };
        // After close, only the database file is left: no -wal or -shm file beside it.
        QCOMPARE(files(), QStringList{QStringLiteral("Library.sqlite")});
        const auto rights = QFile::permissions(folder);
        const auto restore = qScopeGuard([&] { QFile::setPermissions(folder, rights); });
        // The folder is made read-and-enter only, so no file can be created beside the library.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        openLib(lib);
        QVERIFY(lib.isReadOnly());
        QCOMPARE(lib.count({}), 2);
        const auto whole = lib.fetch({}, 0, 10, true);
        QVERIFY2(whole && whole->size() == 2, qPrintable(lib.lastError()));
        QCOMPARE(whole->first().result.Samples.size(), 100);
        QVERIFY(lib.stats({}, TLibraryGroup::object));
        TLibraryImportCount count;
        QVERIFY(!importAs(lib, identity(), {result(3, 3, 3)}, QStringLiteral("t"), count));
        QCOMPARE(lib.lastError(), Msg(msgLibReadOnly, enUS).arg(fLocation));
        lib.close();
        // The command line must also read and refuse to write here.
        readOnlyCommandLine();
        // Reading and refusing left no new files in the folder.
        QCOMPARE(files(), QStringList{QStringLiteral("Library.sqlite")});
        QVERIFY(QFile::setPermissions(folder, rights));

        // A reader of a read-only file makes its shared memory as the file is: read-only.
        QVERIFY(QFile::setPermissions(fLocation, QFileDevice::ReadOwner));
        openLib(lib);
        QVERIFY(lib.isReadOnly());
        QCOMPARE(lib.count({}), 2);
        lib.close();
        const QFileInfo shared(fLocation + QStringLiteral("-shm"));
        QVERIFY(shared.exists() && !shared.isWritable());
        // With the file writable again, the leftover read-only -shm must not keep the library
        // read-only: an import succeeds.
        QVERIFY(QFile::setPermissions(fLocation, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        openLib(lib);
        QVERIFY(!lib.isReadOnly());
        importAll(lib, {result(3, 3, 3)}, &count);
        QCOMPARE(count, (TLibraryImportCount{1, 0, 0}));
        QCOMPARE(lib.count({}), 3);
    }

    // Requirements go in one at a time or all at once, an empty one removes its object's,
    // and a library of the schema before them gets their table on opening.
    void requirementsRoundTrip()
    {
        {
            TLibrary lib;
            openLib(lib);
        }
        // Both tables dropped and the schema marked 5, as a library from before requirements would
        // be.
        QVERIFY(rawExec(
            {QStringLiteral("DROP TABLE requirements"), QStringLiteral("DROP TABLE protocols"),
             QStringLiteral("UPDATE library_info SET value = '5' WHERE name = 'schema'")}));
        TLibrary lib;
        openLib(lib);
        QCOMPARE(schemaValue(), QString::number(TLibrary::schemaVersion()));
        QCOMPARE(lib.requirements().value(), TRequirements{});

        // Requirements with one field or both, and the largest unsigned 32-bit value, so each
        // limit survives storage.
        const TRequirements all{{QStringLiteral("Мост №2"), TRequirement{6u, 12.5}},
                                {QStringLiteral("wall"), TRequirement{std::nullopt, 0.75}},
                                {QStringLiteral("slab"), TRequirement{4294967295u, std::nullopt}}};
        QVERIFY2(lib.setRequirements(all), qPrintable(lib.lastError()));
        QCOMPARE(lib.requirements().value(), all);

        TRequirements changed = all;
        changed[QStringLiteral("wall")] = TRequirement{8u, 1e-3};
        QVERIFY(lib.setRequirement(QStringLiteral("wall"), changed[QStringLiteral("wall")]));
        // An empty requirement removes the object's requirement.
        QVERIFY(lib.setRequirement(QStringLiteral("slab"), TRequirement{}));
        changed.remove(QStringLiteral("slab"));
        lib.close();
        openLib(lib);
        QCOMPARE(lib.requirements().value(), changed);

        // Replacing all leaves none of the old ones, and empty ones are not kept.
        const TRequirements replaced{{QStringLiteral("new"), TRequirement{2u, 3.0}},
                                     {QStringLiteral("empty"), TRequirement{}}};
        QVERIFY(lib.setRequirements(replaced));
        QCOMPARE(lib.requirements().value(),
                 (TRequirements{{QStringLiteral("new"), TRequirement{2u, 3.0}}}));
    }

    // An issued protocol is kept with its PDF byte for byte; its number is never issued
    // again, and an amendment takes a new number naming the one it replaces.
    void protocolsAreRecords()
    {
        QByteArray pdf;
        for (int i = 0; i < 300000; ++i)
            pdf.append(char((i * 7 + i / 256) & 0xff)); // every byte value, zeros too
        TProtocolForm form;
        form.number = QStringLiteral("ПР-2026/17");
        form.customer = QStringLiteral("ООО «Заказчик»");
        form.issued = QDate(2026, 5, 4);
        form.requirements = {{QStringLiteral("wall"), TRequirement{6u, 1.0}}};

        TLibrary lib;
        openLib(lib, ruRU);
        QCOMPARE(lib.protocols().value().size(), 0);
        // hasProtocol gives an optional: false before storing and true after, empty only if the
        // check fails.
        QCOMPARE(lib.hasProtocol(form.number), std::optional<bool>(false));
        // The three result ids make the record's results count 3.
        QVERIFY2(lib.storeProtocol(form, {3, 1, 2}, pdf), qPrintable(lib.lastError()));
        QCOMPARE(lib.hasProtocol(form.number), std::optional<bool>(true));

        const auto sha = [](const QByteArray& b) {
            return QString::fromLatin1(
                QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
        };
        lib.close();
        openLib(lib, ruRU);
        const auto back = lib.protocolPdf(form.number);
        QVERIFY2(back, qPrintable(lib.lastError()));
        QCOMPARE(back->size(), pdf.size());
        QVERIFY(*back == pdf);
        QCOMPARE(sha(*back), sha(pdf));
        const QList<TProtocolRecord> listed = lib.protocols().value();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0].number, form.number);
        QCOMPARE(listed[0].issued, form.issued);
        QCOMPARE(listed[0].customer, form.customer);
        QCOMPARE(listed[0].replaces, QString());
        QCOMPARE(listed[0].sha256, sha(pdf));
        QCOMPARE(listed[0].size, pdf.size());
        QCOMPARE(listed[0].results, 3);
        QVERIFY(listed[0].created.isValid());

        // The same number again: refused, said in the library's language, nothing changed.
        TProtocolForm again = form;
        again.customer = QStringLiteral("other");
        // The same number with other data is refused. The message is in the library's language,
        // and the held record and PDF are unchanged.
        QVERIFY(!lib.storeProtocol(again, {1}, QByteArray("other")));
        QVERIFY2(lib.lastError().startsWith(QStringLiteral("Протокол № ПР-2026/17 уже выдан")),
                 qPrintable(lib.lastError()));
        QCOMPARE(lib.protocols().value().size(), 1);
        QCOMPARE(lib.protocols().value()[0].customer, form.customer);
        QVERIFY(lib.protocolPdf(form.number).value() == pdf);

        TProtocolForm amended = form;
        amended.number = QStringLiteral("ПР-2026/18");
        amended.replaces = form.number;
        amended.issued = QDate(2026, 5, 6);
        // An amendment with a different PDF ending in zero bytes. It covers no results, so its
        // count is 0.
        const QByteArray pdf2 = pdf.left(1000) + QByteArray(5, '\0');
        QVERIFY2(lib.storeProtocol(amended, {}, pdf2), qPrintable(lib.lastError()));
        const QList<TProtocolRecord> both = lib.protocols().value();
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[1].number, amended.number);
        QCOMPARE(both[1].replaces, form.number);
        QCOMPARE(both[1].results, 0);
        QCOMPARE(both[1].sha256, sha(pdf2));
        QVERIFY(lib.protocolPdf(amended.number).value() == pdf2);
        QVERIFY(lib.protocolPdf(form.number).value() == pdf);

        // An unknown number fails, and the error names it.
        QVERIFY(!lib.protocolPdf(QStringLiteral("none")));
        QVERIFY(lib.lastError().contains(QStringLiteral("none")));
    }

    // A library on a file system mounted read-only, where not even shared memory can be
    // made beside it, is read as it is; only writing fails.
    void readOnlyFileSystemIsRead()
    {
        if (postgres())
            QSKIP("a server's files are its own");
        const auto mount = [](const QStringList& args) {
            QProcess p;
            p.start(QStringLiteral("mount"), args);
            return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
                   p.exitCode() == 0;
        };
        const QString point = fDir.filePath(QStringLiteral("mounted%1").arg(fDatabases));
        QVERIFY(QDir().mkpath(point));
        // Mounting needs root and the mount tool. The case is skipped when either is missing.
        if (geteuid() != 0 ||
            !mount({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                    QStringLiteral("size=4m"), QStringLiteral("tmpfs"), point}))
            QSKIP("no file system can be mounted here");
        // The guard detaches the mount lazily, even when a check fails.
        const auto unmount = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), point});
        });
        // For this case only: init() sets the location again for the next case.
        fLocation = point + QStringLiteral("/Library.sqlite");
        {
            TLibrary lib;
            openLib(lib);
            importAll(lib, {result(1, 1, 1), result(1, 2, 2)});
        }
        // Remounted read-only after the library was made, so nothing, not even -shm, can be
        // created beside it.
        QVERIFY(mount({QStringLiteral("-o"), QStringLiteral("remount,ro"), point}));
        const QStringList files = QDir(point).entryList(QDir::Files);
        TLibrary lib;
        openLib(lib);
        QVERIFY(lib.isReadOnly());
        QCOMPARE(lib.count({}), 2);
        const auto whole = lib.fetch({}, 0, 10, true);
        QVERIFY2(whole && whole->size() == 2, qPrintable(lib.lastError()));
        QVERIFY(lib.stats({}, TLibraryGroup::object));
        TLibraryImportCount count;
        QVERIFY(!importAs(lib, identity(), {result(3, 3, 3)}, QStringLiteral("t"), count));
        QCOMPARE(lib.lastError(), Msg(msgLibReadOnly, enUS).arg(fLocation));
        lib.close();
        readOnlyCommandLine();
        // Nothing new appeared on the read-only file system.
        QCOMPARE(QDir(point).entryList(QDir::Files), files);
    }

    // A file the user may not write: read, never changed.
    void readOnlyLibraryIsNeverChanged()
    {
        if (postgres())
            QSKIP("a server's rights are its own");
        if (geteuid() == 0)
            return runAsUser(QStringLiteral("readOnlyLibraryIsNeverChanged:sqlite"));
        TLibrary lib;
        openLib(lib);
        importAll(lib, {result(1, 1, 1)});
        lib.close();
        // The file is made read-only for its owner only.
        QFile::setPermissions(fLocation, QFileDevice::ReadOwner);
        const QByteArray before = fileBytes(fLocation);
        openLib(lib);
        QCOMPARE(lib.count({}), 1);
        TLibraryImportCount count;
        QVERIFY(!importAs(lib, identity(), {result(2, 2, 2)}, QStringLiteral("t"), count));
        QCOMPARE(lib.lastError(), Msg(msgLibReadOnly, enUS).arg(fLocation));
        // remove on a read-only library deletes nothing and returns -1.
        QCOMPARE(lib.remove({}), -1);
        lib.close();
        // Reading and the refused writes left the file byte for byte the same.
        QCOMPARE(fileBytes(fLocation), before);
    }
};

// A QCoreApplication without a GUI. Exports and reports that need one run in the separate qel-cli
// process.
QTEST_GUILESS_MAIN(TestLibrary)
#include "tst_library.moc"
