// Imports into the library: results in batches, each in one transaction, a copy of a result
// held already counted and its comment brought up to date; and archive files found on disk.
#include "Library.h"
#include "LibrarySql.h"

#include "data/ArchiveFile.h"
#include "data/Formats.h"
#include "data/Statistics.h"
#include "data/Views.h"
#include "i18n/Messages.h"

#include <QAtomicInteger>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

using namespace libsql;

namespace {

// A result as it goes into the library, every value in the form the back ends take.
struct ImportRow
{
    QByteArray record, series, comment, object, material, objectKey, materialKey, commentKey;
    double m = 0, patm = 0;
    std::optional<double> a, h, t;
};

ImportRow importRow(const TCalcQEL& r, const QString& comment)
{
    ImportRow row;
    row.record = QByteArray(reinterpret_cast<const char*>(&r.ArchRes), sizeof r.ArchRes);
    // Kept as held, whatever it holds: an empty or cut series is a series too.
    row.series = seriesBytes(r.Samples);
    row.comment = commentBytes(comment);
    const TLibraryValues v = LibraryValues(r.ArchRes);
    row.object = v.object.toUtf8();
    row.material = v.material.toUtf8();
    row.objectKey = folded(v.object).toUtf8();
    row.materialKey = folded(v.material).toUtf8();
    row.commentKey = folded(comment).toUtf8();
    row.m = v.m;
    row.patm = v.patm;
    row.a = v.a;
    row.h = v.h;
    row.t = v.t;
    return row;
}

// PostgreSQL's binary form of COPY: big-endian numbers, each field after its length.
class CopyWriter
{
public:
    CopyWriter() { fBuf.append("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19); }
    void row(int fields) { put16(fields); }
    void int4(int v)
    {
        put32(4);
        put32(quint32(v));
    }
    void float8(double v)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        put32(8);
        put32(quint32(bits >> 32));
        put32(quint32(bits));
    }
    void float8(const std::optional<double>& v)
    {
        if (v)
            float8(*v);
        else
            put32(quint32(-1));
    }
    void bytes(const QByteArray& v)
    {
        put32(quint32(v.size()));
        fBuf.append(v);
    }
    void end() { put16(0xffff); }
    QByteArray& buffer() { return fBuf; }

private:
    void put16(quint16 v)
    {
        const char b[2] = {char(v >> 8), char(v)};
        fBuf.append(b, 2);
    }
    void put32(quint32 v)
    {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        fBuf.append(b, 4);
    }
    QByteArray fBuf;
};

// A libpq result that frees itself.
struct PgResult
{
    PGresult* r;
    explicit PgResult(PGresult* result) : r(result) {}
    ~PgResult() { PQclear(r); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    bool ok() const
    {
        const ExecStatusType s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN;
    }
};

QByteArray intArray(const QList<int>& values)
{
    QByteArray out("{");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += QByteArray::number(values[i]);
    }
    return out + '}';
}

} // namespace

bool TLibrary::import(const QList<TCalcQEL>& results, const QString& source,
                      TLibraryImportCount& count, const Progress& progress)
{
    return import(results, source, {}, count, progress);
}

bool TLibrary::import(const QList<TCalcQEL>& results, const QStringList& sources,
                      TLibraryImportCount& count, const Progress& progress)
{
    return import(results, QString(), sources, count, progress);
}

bool TLibrary::import(const QList<TCalcQEL>& results, const QString& source,
                      const QStringList& sources, TLibraryImportCount& count,
                      const Progress& progress)
{
    count = {};
    fError.clear();
    if (!isOpen())
        return fail(Msg(msgLibImportFailed, fLang) + Msg(msgLibClosed, fLang));
    if (fReadOnly)
        return fail(Msg(msgLibReadOnly, fLang).arg(fLocation));
    // Each result goes in under its own instrument. Instruments are taken in the order of
    // model and serial number, and rows in the order of their identity, so that two imports
    // of the same results wait for each other instead of locking each other out. A result
    // that comes twice is one result: the first is kept, with the longest comment.
    const auto instrumentKey = [&](qsizetype i) { return InstrumentKey(results[i].Instrument); };
    QList<ImportSource> order(results.size());
    for (qsizetype i = 0; i < results.size(); ++i) {
        const TArchBase& b = results[i].ArchRes.Base;
        order[i] = {i, i, {dayKey(b.DateTime), minuteKey(b.DateTime), int(b.Num)}};
    }
    std::stable_sort(order.begin(), order.end(), [&](const ImportSource& x, const ImportSource& y) {
        const int a = instrumentKey(x.result), b = instrumentKey(y.result);
        return a != b ? a < b : x.key < y.key;
    });
    QList<QList<ImportSource>> groups;
    for (const ImportSource& o : order) {
        const qsizetype i = o.result;
        if (groups.isEmpty() || instrumentKey(groups.last().first().result) != instrumentKey(i)) {
            groups.append({o});
            continue;
        }
        QList<ImportSource>& rows = groups.last();
        if (rows.last().key == o.key) {
            ++count.held;
            if (results[i].UserComment.size() > results[rows.last().comment].UserComment.size())
                rows.last().comment = i;
            continue;
        }
        rows.append(o);
    }
    // An interruption that came before the import began ends it here.
    if (fInterrupted.exchange(false))
        return fail(Msg(msgLibCancelled, fLang));
    // Several instruments go in as one transaction: all of them or none.
    const bool own = groups.size() > 1 && !fShareTransaction;
    if (own && !beginImports())
        return false;
    bool ok = true;
    {
        const Busy busy(fWatch.get());
        qsizetype done = count.held;
        for (const QList<ImportSource>& rows : std::as_const(groups)) {
            const ImportBatch batch{results[rows.first().result].Instrument,
                                    results,
                                    rows,
                                    source,
                                    sources,
                                    done,
                                    count.added};
            ok = fShared ? importIntoServer(batch, count, progress)
                         : importIntoFile(batch, count, progress);
            if (!ok)
                break;
            done += rows.size();
        }
    }
    if (ok && own && !commitImports())
        ok = false;
    if (!ok) {
        count = {};
        // The failure rolled the whole transaction back, the other imports in it too.
        if (fShareTransaction) {
            fShareTransaction = false;
            setCache(kReadCache);
        }
    }
    return ok;
}

bool TLibrary::beginImports()
{
    fError.clear();
    if (!isOpen())
        return fail(Msg(msgLibImportFailed, fLang) + Msg(msgLibClosed, fLang));
    if (fReadOnly)
        return fail(Msg(msgLibReadOnly, fLang).arg(fLocation));
    if (fShareTransaction)
        return true;
    const Busy busy(fWatch.get());
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    if (!q.exec(fShared ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(Msg(msgLibImportFailed, fLang) + q.lastError().text().trimmed());
    fShareTransaction = true;
    fSharedAdded = 0;
    setCache(kImportCache);
    return true;
}

bool TLibrary::commitImports()
{
    if (!fShareTransaction)
        return true;
    fShareTransaction = false;
    setCache(kReadCache);
    const Busy busy(fWatch.get());
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QSqlQuery q(db);
    bool counted = true;
    if (fSharedAdded > 0) {
        q.prepare(QStringLiteral("INSERT INTO result_counts (delta) VALUES (?)"));
        q.addBindValue(fSharedAdded);
        counted = q.exec();
    }
    if (!counted || !q.exec(QStringLiteral("COMMIT"))) {
        const QString why = q.lastError().text().trimmed();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fail(Msg(msgLibImportFailed, fLang) + why);
    }
    return true;
}

void TLibrary::rollbackImports()
{
    if (!fShareTransaction)
        return;
    fShareTransaction = false;
    setCache(kReadCache);
    if (isOpen())
        QSqlQuery(QSqlDatabase::database(fConnection, false)).exec(QStringLiteral("ROLLBACK"));
}

namespace {

void bindText(sqlite3_stmt* s, int at, const QByteArray& v)
{
    sqlite3_bind_text(s, at, v.constData(), int(v.size()), SQLITE_STATIC);
}

// An empty blob is bound as one, never as NULL.
void bindBlob(sqlite3_stmt* s, int at, const QByteArray& v)
{
    if (v.isEmpty())
        sqlite3_bind_zeroblob(s, at, 0);
    else
        sqlite3_bind_blob(s, at, v.constData(), int(v.size()), SQLITE_STATIC);
}

void bindReal(sqlite3_stmt* s, int at, const std::optional<double>& v)
{
    if (v)
        sqlite3_bind_double(s, at, *v);
    else
        sqlite3_bind_null(s, at);
}

// What every row of a batch shares, as the statements take it.
struct BatchTexts
{
    QByteArray identity, instrument, instrumentKey, source, imported;

    BatchTexts(const TQelInfo& info, const QString& sourceText)
        : identity(reinterpret_cast<const char*>(&info), sizeof info), source(sourceText.toUtf8()),
          imported(QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8())
    {
        const QString name = DeviceDisplayName(info, enUS);
        instrument = name.toUtf8();
        instrumentKey = folded(name).toUtf8();
    }
    void bind(sqlite3_stmt* insert, sqlite3_stmt* update, const TQelInfo& info) const
    {
        sqlite3_bind_int(insert, 1, info.DevType);
        sqlite3_bind_int(insert, 2, info.SerialNumber);
        bindBlob(insert, 9, identity);
        bindText(insert, 10, instrument);
        bindText(insert, 11, source);
        bindText(insert, 12, imported);
        bindText(insert, 23, instrumentKey);
        sqlite3_bind_int(update, 3, info.DevType);
        sqlite3_bind_int(update, 4, info.SerialNumber);
    }
};

const char kFileInsert[] =
    "INSERT INTO results (model, serial, day, minute, num, record, series, comment, "
    "identity, instrument, source, imported, object, material, m, a, h, patm, t, "
    "object_key, material_key, comment_key, instrument_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23) "
    "ON CONFLICT (model, serial, day, minute, num) DO NOTHING";
// The longer comment wins, as when files are merged; nothing else of a held result changes.
const char kFileUpdate[] =
    "UPDATE results SET comment = ?1, comment_key = ?2 WHERE model = ?3 AND serial = ?4 AND "
    "day = ?5 AND minute = ?6 AND num = ?7 AND length(comment) < ?8";

// One result into an SQLite library through the statements above, whose instrument, source
// and time of import are bound already; false on an error of SQLite's.
bool writeFileRow(sqlite3* db, sqlite3_stmt* insert, sqlite3_stmt* update, const ImportRow& r,
                  const std::tuple<int, int, int>& key, TLibraryImportCount& count)
{
    const auto [day, minute, num] = key;
    sqlite3_bind_int(insert, 3, day);
    sqlite3_bind_int(insert, 4, minute);
    sqlite3_bind_int(insert, 5, num);
    bindBlob(insert, 6, r.record);
    bindBlob(insert, 7, r.series);
    bindBlob(insert, 8, r.comment);
    bindText(insert, 13, r.object);
    bindText(insert, 14, r.material);
    sqlite3_bind_double(insert, 15, r.m);
    bindReal(insert, 16, r.a);
    bindReal(insert, 17, r.h);
    sqlite3_bind_double(insert, 18, r.patm);
    bindReal(insert, 19, r.t);
    bindText(insert, 20, r.objectKey);
    bindText(insert, 21, r.materialKey);
    bindText(insert, 22, r.commentKey);
    if (sqlite3_step(insert) != SQLITE_DONE)
        return false;
    sqlite3_reset(insert);
    if (sqlite3_changes(db) > 0) {
        ++count.added;
        return true;
    }
    ++count.held;
    if (r.comment.isEmpty())
        return true;
    bindBlob(update, 1, r.comment);
    bindText(update, 2, r.commentKey);
    sqlite3_bind_int(update, 5, day);
    sqlite3_bind_int(update, 6, minute);
    sqlite3_bind_int(update, 7, num);
    sqlite3_bind_int64(update, 8, r.comment.size());
    if (sqlite3_step(update) != SQLITE_DONE)
        return false;
    sqlite3_reset(update);
    count.commentsUpdated += sqlite3_changes(db);
    return true;
}

} // namespace

bool TLibrary::importIntoFile(const ImportBatch& batch, TLibraryImportCount& count,
                              const Progress& progress)
{
    sqlite3* db = static_cast<sqlite3*>(fSqliteHandle);
    if (!db)
        return fail(Msg(msgLibImportFailed, fLang) + Msg(msgLibClosed, fLang));
    // The statements outlive the import, its bound texts do not.
    const auto finish = [&] {
        sqlite3_reset(fInsert);
        sqlite3_reset(fUpdate);
        // Unlike a reset, clearing a statement not yet made is no harmless call.
        for (sqlite3_stmt* st : {fInsert, fUpdate})
            if (st)
                sqlite3_clear_bindings(st);
        if (!fShareTransaction)
            setCache(kReadCache);
    };
    if (!fShareTransaction)
        setCache(kImportCache);
    const auto failed = [&](bool rollback) {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        finish();
        if (rollback)
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(Msg(msgLibImportFailed, fLang) + why);
    };
    if (!fShareTransaction &&
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(false);
    if ((!fInsert && sqlite3_prepare_v2(db, kFileInsert, -1, &fInsert, nullptr) != SQLITE_OK) ||
        (!fUpdate && sqlite3_prepare_v2(db, kFileUpdate, -1, &fUpdate, nullptr) != SQLITE_OK))
        return failed(true);

    // Bound as they are, for the whole batch: they outlive its statements' steps.
    const BatchTexts texts(batch.info, batch.source);
    QByteArray source = texts.source;
    texts.bind(fInsert, fUpdate, batch.info);

    qsizetype done = batch.done;
    const qsizetype total = batch.results.size();
    for (const ImportSource& row : batch.rows) {
        if (!batch.sources.isEmpty()) {
            source = batch.sources[row.result].toUtf8();
            bindText(fInsert, 11, source);
        }
        if (!writeFileRow(
                db, fInsert, fUpdate,
                importRow(batch.results[row.result], batch.results[row.comment].UserComment),
                row.key, count))
            return failed(true);
        ++done;
        if (progress && (done % 256 == 0 || done == total) && !progress(done, total)) {
            finish();
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return fail(Msg(msgLibCancelled, fLang));
        }
    }
    if (fShareTransaction) {
        fSharedAdded += count.added - batch.added;
    } else if (count.added > batch.added) {
        // The library's size moves by what each write added or took, so that counting
        // every result reads these rows instead of the results.
        const QByteArray sql = "INSERT INTO result_counts (delta) VALUES (" +
                               QByteArray::number(count.added - batch.added) + ')';
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return failed(true);
    }
    if (!fShareTransaction && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed(true);
    finish();
    return true;
}

namespace {

// A statement on the server with its parameters as text.
std::unique_ptr<PgResult> execOn(PGconn* db, const char* sql, const QList<QByteArray>& params = {})
{
    QList<const char*> values;
    for (const QByteArray& p : params)
        values << p.constData();
    return std::make_unique<PgResult>(PQexecParams(db, sql, int(values.size()), nullptr,
                                                   values.constData(), nullptr, nullptr, 0));
}

// Why a statement failed: its result's error, or the connection's where there is no result.
QString serverError(PGconn* db, const PgResult* result)
{
    return QString::fromUtf8(result ? PQresultErrorMessage(result->r) : PQerrorMessage(db))
        .trimmed();
}

} // namespace

bool TLibrary::importIntoServer(const ImportBatch& batch, TLibraryImportCount& count,
                                const Progress& progress)
{
    PGconn* db = static_cast<PGconn*>(fServerHandle);
    if (!db)
        return fail(Msg(msgLibImportFailed, fLang) + Msg(msgLibClosed, fLang));
    if (!fShareTransaction) {
        const auto begin = execOn(db, "BEGIN");
        if (!begin->ok())
            return fail(Msg(msgLibImportFailed, fLang) + serverError(db, begin.get()));
    }
    ServerStep step{batch, count, progress, batch.done, {}};
    bool ok = serverFindHeld(step) && serverCopyNew(step) && serverUpdateHeld(step);
    if (ok && fShareTransaction) {
        fSharedAdded += count.added - batch.added;
    } else if (ok && count.added > batch.added) {
        const auto counted = execOn(db, "INSERT INTO result_counts (delta) VALUES ($1)",
                                    {QByteArray::number(count.added - batch.added)});
        ok = counted->ok() || importFailed(serverError(db, counted.get()));
    }
    const qsizetype total = batch.results.size();
    if (ok && progress && !progress(total, total))
        ok = fail(Msg(msgLibCancelled, fLang));
    if (ok && !fShareTransaction) {
        const auto commit = execOn(db, "COMMIT");
        ok = commit->ok() || importFailed(serverError(db, commit.get()));
    }
    // Every way out but the end rolls the transaction back.
    if (!ok)
        PgResult(PQexec(db, "ROLLBACK"));
    return ok;
}

bool TLibrary::importFailed(const QString& why)
{
    return fail(Msg(msgLibImportFailed, fLang) + why);
}

// Imports of one instrument's results follow each other: each finds what the one before it
// wrote, and the rows it adds go in whole, by the server's bulk path.
bool TLibrary::serverFindHeld(ServerStep& step)
{
    PGconn* db = static_cast<PGconn*>(fServerHandle);
    const TQelInfo& info = step.batch.info;
    const QByteArray model = QByteArray::number(info.DevType);
    const QByteArray serial = QByteArray::number(info.SerialNumber);
    if (const auto lock =
            execOn(db, "SELECT pg_advisory_xact_lock(81726355, $1::int * 65536 + $2::int)",
                   {model, serial});
        !lock->ok())
        return importFailed(serverError(db, lock.get()));
    QList<int> days, minutes, nums;
    for (const ImportSource& s : step.batch.rows) {
        days << std::get<0>(s.key);
        minutes << std::get<1>(s.key);
        nums << std::get<2>(s.key);
    }
    // Each result is looked up by the library's key, one probe of the index per result
    // whatever the server believes of the table's size.
    const auto found =
        execOn(db,
               "SELECT k.day, k.minute, k.num FROM unnest($3::int[], $4::int[], $5::int[]) AS "
               "k(day, minute, num) CROSS JOIN LATERAL (SELECT 1 FROM results r WHERE r.model = $1 "
               "AND r.serial = $2 AND r.day = k.day AND r.minute = k.minute AND r.num = k.num "
               "LIMIT 1) AS held",
               {model, serial, intArray(days), intArray(minutes), intArray(nums)});
    if (!found->ok())
        return importFailed(serverError(db, found.get()));
    for (int i = 0; i < PQntuples(found->r); ++i)
        step.held.insert({std::atoi(PQgetvalue(found->r, i, 0)),
                          std::atoi(PQgetvalue(found->r, i, 1)),
                          std::atoi(PQgetvalue(found->r, i, 2))});
    serverAnswered();
    return true;
}

// The new results, through COPY.
bool TLibrary::serverCopyNew(ServerStep& step)
{
    const ImportBatch& batch = step.batch;
    if (qsizetype(step.held.size()) >= batch.rows.size())
        return true;
    PGconn* db = static_cast<PGconn*>(fServerHandle);
    const TQelInfo& info = batch.info;
    const QByteArray identity(reinterpret_cast<const char*>(&info), sizeof info);
    const QString instrumentName = DeviceDisplayName(info, enUS);
    const QByteArray instrument = instrumentName.toUtf8();
    const QByteArray instrumentKey = folded(instrumentName).toUtf8();
    const QByteArray source = batch.source.toUtf8();
    const QByteArray imported = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    const auto copy = execOn(
        db, "COPY results (model, serial, day, minute, num, record, series, comment, identity, "
            "instrument, source, imported, object, material, m, a, h, patm, t, object_key, "
            "material_key, comment_key, instrument_key) FROM STDIN (FORMAT binary)");
    if (PQresultStatus(copy->r) != PGRES_COPY_IN)
        return importFailed(serverError(db, copy.get()));
    CopyWriter w;
    const auto send = [&] {
        QByteArray& b = w.buffer();
        const bool ok = PQputCopyData(db, b.constData(), int(b.size())) == 1;
        b.clear();
        return ok;
    };
    for (const ImportSource& s : batch.rows) {
        if (step.held.count(s.key))
            continue;
        const ImportRow r =
            importRow(batch.results[s.result], batch.results[s.comment].UserComment);
        w.row(23);
        w.int4(info.DevType);
        w.int4(info.SerialNumber);
        w.int4(std::get<0>(s.key));
        w.int4(std::get<1>(s.key));
        w.int4(std::get<2>(s.key));
        w.bytes(r.record);
        w.bytes(r.series);
        w.bytes(r.comment);
        w.bytes(identity);
        w.bytes(instrument);
        w.bytes(batch.sources.isEmpty() ? source : batch.sources[s.result].toUtf8());
        w.bytes(imported);
        w.bytes(r.object);
        w.bytes(r.material);
        w.float8(r.m);
        w.float8(r.a);
        w.float8(r.h);
        w.float8(r.patm);
        w.float8(r.t);
        w.bytes(r.objectKey);
        w.bytes(r.materialKey);
        w.bytes(r.commentKey);
        w.bytes(instrumentKey);
        ++step.count.added;
        ++step.done;
        if (w.buffer().size() >= (1 << 20) && !send())
            return importFailed(serverError(db, nullptr));
        if (step.done % 256 == 0) {
            serverAnswered();
            if (step.progress && !step.progress(step.done, batch.results.size())) {
                PQputCopyEnd(db, "cancelled");
                PgResult(PQgetResult(db));
                return fail(Msg(msgLibCancelled, fLang));
            }
        }
    }
    w.end();
    if (!send() || PQputCopyEnd(db, nullptr) != 1)
        return importFailed(serverError(db, nullptr));
    const PgResult copied(PQgetResult(db));
    // The end of the COPY's results.
    while (PGresult* more = PQgetResult(db))
        PQclear(more);
    return copied.ok() || importFailed(serverError(db, &copied));
}

// The held results: a longer comment replaces theirs, as when files are merged; nothing else
// of them changes.
bool TLibrary::serverUpdateHeld(ServerStep& step)
{
    const ImportBatch& batch = step.batch;
    PGconn* db = static_cast<PGconn*>(fServerHandle);
    const QByteArray model = QByteArray::number(batch.info.DevType);
    const QByteArray serial = QByteArray::number(batch.info.SerialNumber);
    for (const ImportSource& s : batch.rows) {
        if (!step.held.count(s.key))
            continue;
        ++step.count.held;
        ++step.done;
        const QString& comment = batch.results[s.comment].UserComment;
        if (!comment.isEmpty()) {
            const QByteArray bytes = commentBytes(comment);
            const QByteArray key = folded(comment).toUtf8();
            const QByteArray day = QByteArray::number(std::get<0>(s.key));
            const QByteArray minute = QByteArray::number(std::get<1>(s.key));
            const QByteArray num = QByteArray::number(std::get<2>(s.key));
            const char* values[7] = {bytes.constData(),  key.constData(), model.constData(),
                                     serial.constData(), day.constData(), minute.constData(),
                                     num.constData()};
            const int lengths[7] = {int(bytes.size()), 0, 0, 0, 0, 0, 0};
            const int formats[7] = {1, 0, 0, 0, 0, 0, 0};
            const PgResult updated(PQexecParams(
                db,
                "UPDATE results SET comment = $1::bytea, comment_key = $2 WHERE model = $3 AND "
                "serial = $4 AND day = $5 AND minute = $6 AND num = $7 AND "
                "octet_length(comment) < octet_length($1::bytea)",
                7, nullptr, values, lengths, formats, 0));
            if (!updated.ok())
                return importFailed(serverError(db, &updated));
            step.count.commentsUpdated += std::atoi(PQcmdTuples(updated.r));
        }
        if (step.done % 256 == 0) {
            serverAnswered();
            if (step.progress && !step.progress(step.done, batch.results.size()))
                return fail(Msg(msgLibCancelled, fLang));
        }
    }
    return true;
}

namespace {

// A result whose instrument its file does not name is the instrument's of the file's header.
QList<TCalcQEL>& ownInstruments(const TQelInfo& header, QList<TCalcQEL>& results)
{
    for (TCalcQEL& r : results)
        if (r.Instrument.DevType == devUnknown)
            r.Instrument = header;
    return results;
}

// An import of archive files. A transaction holds this many results or files at most: a
// commit's work stays bounded while small files share their commits. Files that follow each
// other go in together, a group of them at a time, each result under its own instrument.
class FilesImport
{
public:
    using Progress = std::function<bool(qsizetype done, qsizetype total)>;
    FilesImport(TLibrary& library, const QStringList& names, const ArchiveLoader& load,
                TLibraryFilesImport& out, const Progress& progress)
        : fLibrary(library), fNames(names), fLoad(load), fOut(out), fProgress(progress)
    {}
    void run();

private:
    static constexpr qsizetype kResults = 65536, kFiles = 20000, kGroupResults = 4096,
                               kGroupFiles = 512;
    struct Group
    {
        QList<TCalcQEL> results;
        QStringList sources;
        QList<qsizetype> files;
    };

    void named(qsizetype i, const QString& reason)
    {
        fOut.failed << fNames[i] + QStringLiteral(": ") + reason;
    }
    bool cancelledNow(qsizetype at);
    void oneByOne(const QList<qsizetype>& files);
    QList<qsizetype> takePending();
    void commit();
    bool flush();

    TLibrary& fLibrary;
    const QStringList& fNames;
    const ArchiveLoader& fLoad;
    TLibraryFilesImport& fOut;
    const Progress& fProgress;
    Group fGroup;
    // The files of the open transaction, and what they brought.
    QList<qsizetype> fPending;
    TLibraryImportCount fPendingCount;
    qsizetype fPendingResults = 0;
    // Cancelled while a transaction was under way: by the caller's answer, or by the
    // library interrupted before the caller was asked.
    bool fDuring = false;
};

bool FilesImport::cancelledNow(qsizetype at)
{
    fDuring = fDuring || fLibrary.wasCancelled() || (fProgress && !fProgress(at, fNames.size()));
    return fDuring;
}

// A transaction failed, which took its other files' work with it: each goes in again on its
// own, so that only a file that fails by itself is left out.
void FilesImport::oneByOne(const QList<qsizetype>& files)
{
    for (const qsizetype i : files) {
        if (cancelledNow(i))
            return;
        TQelInfo info{};
        QList<TCalcQEL> loaded;
        QString source, error;
        TLibraryImportCount c;
        if (!fLoad(i, info, loaded, source, error))
            named(i, error);
        else if (!fLibrary.import(ownInstruments(info, loaded), source, c))
            named(i, fLibrary.lastError());
        else
            fOut.count += c;
    }
}

QList<qsizetype> FilesImport::takePending()
{
    const QList<qsizetype> files = fPending;
    fPending.clear();
    fPendingCount = {};
    fPendingResults = 0;
    return files;
}

void FilesImport::commit()
{
    const TLibraryImportCount c = fPendingCount;
    const QList<qsizetype> files = takePending();
    if (fLibrary.commitImports())
        fOut.count += c;
    else if (!files.isEmpty() && !cancelledNow(files.first()))
        oneByOne(files);
}

// False when cancelled while the group went in.
bool FilesImport::flush()
{
    if (fGroup.files.isEmpty())
        return true;
    Group g = std::move(fGroup);
    fGroup = {};
    if (!fPending.isEmpty() && (fPending.size() + g.files.size() > kFiles ||
                                fPendingResults + g.results.size() > kResults))
        commit();
    TLibraryImportCount c;
    if ((fLibrary.sharingTransaction() || fLibrary.beginImports()) &&
        fLibrary.import(g.results, g.sources, c)) {
        fPending << g.files;
        fPendingCount += c;
        fPendingResults += g.results.size();
        return true;
    }
    const QString reason = fLibrary.lastError();
    const QList<qsizetype> files = takePending();
    // Cancelled while the group went in: the files of its transaction stay out too.
    if (cancelledNow(g.files.first()))
        return false;
    oneByOne(files);
    if (g.files.size() == 1)
        named(g.files.first(), reason);
    else
        oneByOne(g.files);
    return true;
}

void FilesImport::run()
{
    for (qsizetype i = 0; i < fNames.size(); ++i) {
        if (fProgress && !fProgress(i, fNames.size())) {
            fOut.cancelled = true;
            break;
        }
        TQelInfo info{};
        QList<TCalcQEL> loaded;
        QString source, error;
        if (!fLoad(i, info, loaded, source, error)) {
            named(i, error);
            continue;
        }
        ownInstruments(info, loaded);
        if (!fGroup.files.isEmpty() &&
            (fGroup.results.size() + loaded.size() > kGroupResults ||
             fGroup.files.size() >= kGroupFiles) &&
            !flush()) {
            fDuring = true;
            break;
        }
        fGroup.files << i;
        for (qsizetype k = 0; k < loaded.size(); ++k)
            fGroup.sources << source;
        fGroup.results << loaded;
    }
    // Cancelled between files, the files read before go in; cancelled while a group went
    // in, nothing of its transaction does.
    if (!fDuring)
        flush();
    if (!fDuring && !fPending.isEmpty())
        commit();
    fOut.cancelled = fOut.cancelled || fDuring;
    fLibrary.rollbackImports();
    if (fProgress && !fOut.cancelled)
        fProgress(fNames.size(), fNames.size());
}

} // namespace

bool ImportArchiveFiles(TLibrary& library, const QStringList& names, const ArchiveLoader& load,
                        TLibraryFilesImport& out,
                        const std::function<bool(qsizetype done, qsizetype total)>& progress)
{
    out = {};
    FilesImport(library, names, load, out, progress).run();
    return out.failed.isEmpty();
}
