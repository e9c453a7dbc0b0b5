// Imports into a library on a PostgreSQL server: the results held found by their keys, the
// new ones sent by the server's bulk path (COPY), the held ones' comments brought up to
// date.#include "Library.h"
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

// PostgreSQL's binary form of COPY: big-endian numbers, each field after its length.
class CopyWriter
{
public:
    // Starts the buffer with the 19-byte header that binary COPY data must open with; every row is
    // appended after it, and end() adds the trailer.
    CopyWriter() { fBuf.append("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19); }
    // Each row opens with its 16-bit count of fields, which must equal the number of columns named
    // in the COPY statement (24 in serverCopyNew).
    void row(int fields) { put16(fields); }
    // Length 4, then the value; the cast to quint32 keeps a negative number's two's-complement
    // bits, so -1 goes out as ff ff ff ff.
    void int4(int v)
    {
        put32(4);
        put32(quint32(v));
    }
    // High word first, then low word: 4294967301 (2^32 + 5) goes out as 00000001 00000005 after
    // its length 8.
    void int8(qint64 v)
    {
        put32(8);
        put32(quint32(quint64(v) >> 32));
        put32(quint32(v));
    }
    // The double's IEEE bits are copied into an integer, which avoids aliasing the double's
    // storage, and are sent most significant byte first, just as int8 does.
    void float8(double v)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        put32(8);
        put32(quint32(bits >> 32));
        put32(quint32(bits));
    }
    // An absent value is a length of -1 with no bytes after it, which COPY reads as NULL.
    void float8(const std::optional<double>& v)
    {
        if (v)
            float8(*v);
        else
            put32(quint32(-1));
    }
    // Serves bytea and text columns alike: a text column takes the UTF-8 bytes, and its length is
    // the byte count, not the character count.
    void bytes(const QByteArray& v)
    {
        put32(quint32(v.size()));
        fBuf.append(v);
    }
    // The trailer is a 16-bit -1 written once after the last row, before the final send.
    void end() { put16(0xffff); }
    // Mutable so the caller can send and clear the rows gathered so far while the COPY runs.
    QByteArray& buffer() { return fBuf; }

private:
    // Both writers put the most significant byte first, as the binary format requires.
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
    // The header and any rows not yet handed to PQputCopyData.
    QByteArray fBuf;
};

// A libpq result that frees itself.
struct PgResult
{
    // Owned by this object and cleared once on destruction; copying is deleted so no two objects
    // clear the same result.
    PGresult* r;
    explicit PgResult(PGresult* result) : r(result) {}
    ~PgResult() { PQclear(r); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    // PGRES_COPY_IN counts as success so that the start of a COPY passes too; serverCopyNew checks
    // for that status on its own.
    bool ok() const
    {
        const ExecStatusType s = PQresultStatus(r);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_COPY_IN;
    }
};

// Builds PostgreSQL's text form of an integer array, e.g. {3,17,42}, to be cast with ::int[]; an
// empty list gives {}.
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

// A statement on the server with its parameters as text.
std::unique_ptr<PgResult> execOn(PGconn* db, const char* sql, const QList<QByteArray>& params = {})
{
    // The pointers point into the QByteArrays of params, which outlive the PQexecParams call; the
    // null types, lengths and formats send every parameter as text for the server to cast, and the
    // result comes back as text.
    QList<const char*> values;
    for (const QByteArray& p : params)
        values << p.constData();
    return std::make_unique<PgResult>(PQexecParams(db, sql, int(values.size()), nullptr,
                                                   values.constData(), nullptr, nullptr, 0));
}

// Why a statement failed: its result's error, or the connection's where there is no result.
QString serverError(PGconn* db, const PgResult* result)
{
    // Taking the connection's message when there is no result covers failures of PQputCopyData and
    // PQputCopyEnd, which return no PGresult.
    return QString::fromUtf8(result ? PQresultErrorMessage(result->r) : PQerrorMessage(db))
        .trimmed();
}

} // namespace

// Runs the three steps in order inside one transaction, its own or the caller's when
// fShareTransaction is set, then records the count and commits; any failure or cancel ends in
// ROLLBACK.
bool TLibrary::importIntoServer(const ImportBatch& batch, TLibraryImportCount& count,
                                const Progress& progress)
{
    PGconn* db = static_cast<PGconn*>(fServerHandle);
    if (!db)
        return fail(Msg(msgLibImportFailed, fLang) + Msg(msgLibClosed, fLang));
    // With a shared transaction the caller has already begun it and commits it later, so neither
    // BEGIN nor COMMIT is sent here.
    if (!fShareTransaction) {
        const auto begin = execOn(db, "BEGIN");
        if (!begin->ok())
            return fail(Msg(msgLibImportFailed, fLang) + serverError(db, begin.get()));
    }
    // done starts from batch.done so progress goes on from where earlier batches left it; the held
    // set starts empty and serverFindHeld fills it.
    ServerStep step{batch, count, progress, batch.done, {}};
    // The order matters: serverCopyNew and serverUpdateHeld both choose their rows by the held
    // set, and && stops at the first step that fails.
    bool ok = serverFindHeld(step) && serverCopyNew(step) && serverUpdateHeld(step);
    if (ok && fShareTransaction) {
        // The difference between count.added and batch.added is what this call added, e.g. 15 - 10
        // = 5; under a shared transaction it is gathered in fSharedAdded instead of being written
        // here.
        fSharedAdded += count.added - batch.added;
    } else if (ok && count.added > batch.added) {
        // result_counts keeps deltas whose sum is the number of results (migration 3 seeds it with
        // count(*)), so each import that adds rows appends one row; an import that adds none
        // writes nothing.
        const auto counted = execOn(db, "INSERT INTO result_counts (delta) VALUES ($1)",
                                    {QByteArray::number(count.added - batch.added)});
        // importFailed records the message, and its result becomes ok.
        ok = counted->ok() || importFailed(serverError(db, counted.get()));
    }
    const qsizetype total = batch.results.size();
    // A last report of total of total; a cancel at this point still rolls everything back.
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
    // A transaction-scoped lock keyed by model and serial, e.g. model 2 and serial 1000 give 2 *
    // 65536 + 1000 = 132072; a second import of the same instrument waits until this one commits
    // or rolls back.
    if (const auto lock =
            execOn(db, "SELECT pg_advisory_xact_lock(81726355, $1::int * 65536 + $2::int)",
                   {model, serial});
        !lock->ok())
        return importFailed(serverError(db, lock.get()));
    // Three parallel arrays, one entry per row, so that unnest pairs them back into keys on the
    // server.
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
    // Each key found is added to held from the text result; keys absent from the table are not
    // returned by the query.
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
    // When every row is already held there is nothing to copy, and no COPY is started.
    if (qsizetype(step.held.size()) >= batch.rows.size())
        return true;
    PGconn* db = static_cast<PGconn*>(fServerHandle);
    const TQelInfo& info = batch.info;
    // The instrument's info struct is stored as its raw bytes, the same for every row of the
    // batch.
    const QByteArray identity(reinterpret_cast<const char*>(&info), sizeof info);
    const QString instrumentName = DeviceDisplayName(info, enUS);
    const QByteArray instrument = instrumentName.toUtf8();
    const QByteArray instrumentKey = folded(instrumentName).toUtf8();
    const QByteArray source = batch.source.toUtf8();
    // One import time in UTC ISO form for the whole batch.
    const QByteArray imported = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    // The column order here must match the order of the writer calls below, field by field.
    const auto copy = execOn(
        db, "COPY results (model, serial, day, minute, num, record, series, comment, identity, "
            "instrument, source, imported, object, material, m, a, h, patm, t, object_key, "
            "material_key, comment_key, instrument_key, w) FROM STDIN (FORMAT binary)");
    // Only PGRES_COPY_IN lets data be sent; any other status carries the server's error.
    if (PQresultStatus(copy->r) != PGRES_COPY_IN)
        return importFailed(serverError(db, copy.get()));
    CopyWriter w;
    // The buffer is cleared whether or not PQputCopyData queued it; the caller turns a false
    // result into the failure.
    const auto send = [&] {
        QByteArray& b = w.buffer();
        const bool ok = PQputCopyData(db, b.constData(), int(b.size())) == 1;
        b.clear();
        return ok;
    };
    for (const ImportSource& s : batch.rows) {
        if (step.held.count(s.key))
            continue;
        // The record and the comment may come from different entries of results, picked by
        // s.result and s.comment.
        const ImportRow r =
            importRow(batch.results[s.result], batch.results[s.comment].UserComment);
        w.row(24);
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
        // Per-result sources when the batch has them, else the batch's one source.
        w.bytes(batch.sources.isEmpty() ? source : batch.sources[s.result].toUtf8());
        w.bytes(imported);
        w.bytes(r.object);
        w.bytes(r.material);
        // a, h and t may be absent and then go out as NULL; m and patm always have a value.
        w.float8(r.m);
        w.float8(r.a);
        w.float8(r.h);
        w.float8(r.patm);
        w.float8(r.t);
        w.bytes(r.objectKey);
        w.bytes(r.materialKey);
        w.bytes(r.commentKey);
        w.bytes(instrumentKey);
        w.int8(r.w);
        ++step.count.added;
        ++step.done;
        // Sent in chunks of about 1 MiB (1 << 20 = 1048576 bytes), so memory stays bounded however
        // large the batch is.
        if (w.buffer().size() >= (1 << 20) && !send())
            return importFailed(serverError(db, nullptr));
        // done counts held and new rows alike, so progress is reported every 256 rows of either
        // kind.
        if (step.done % 256 == 0) {
            serverAnswered();
            if (step.progress && !step.progress(step.done, batch.results.size())) {
                // Ending the COPY with an error message makes the server abandon it; its result is
                // read and freed so the connection is ready for the ROLLBACK.
                PQputCopyEnd(db, "cancelled");
                PgResult(PQgetResult(db));
                return fail(Msg(msgLibCancelled, fLang));
            }
        }
    }
    // The trailer goes into the buffer before the last send, then PQputCopyEnd with no message
    // ends the COPY normally.
    w.end();
    if (!send() || PQputCopyEnd(db, nullptr) != 1)
        return importFailed(serverError(db, nullptr));
    // The first result carries the COPY's outcome; the loop drains the rest until libpq returns
    // null, leaving the connection idle for the next statement.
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
    // Walks the same rows as serverCopyNew, taking only the keys it skipped.
    for (const ImportSource& s : batch.rows) {
        if (!step.held.count(s.key))
            continue;
        // Counted as held whether or not its comment changes.
        ++step.count.held;
        ++step.done;
        const QString& comment = batch.results[s.comment].UserComment;
        // An empty comment never replaces a stored one.
        if (!comment.isEmpty()) {
            const QByteArray bytes = commentBytes(comment);
            const QByteArray key = folded(comment).toUtf8();
            const QByteArray day = QByteArray::number(std::get<0>(s.key));
            const QByteArray minute = QByteArray::number(std::get<1>(s.key));
            const QByteArray num = QByteArray::number(std::get<2>(s.key));
            const char* values[7] = {bytes.constData(),  key.constData(), model.constData(),
                                     serial.constData(), day.constData(), minute.constData(),
                                     num.constData()};
            // Only the comment goes in binary form, so only it needs a length; the text parameters
            // end at their terminating zero.
            const int lengths[7] = {int(bytes.size()), 0, 0, 0, 0, 0, 0};
            const int formats[7] = {1, 0, 0, 0, 0, 0, 0};
            // Only a longer comment wins: a stored 10 bytes gives way to 12 bytes, but not to 10
            // or fewer.
            const PgResult updated(PQexecParams(
                db,
                "UPDATE results SET comment = $1::bytea, comment_key = $2 WHERE model = $3 AND "
                "serial = $4 AND day = $5 AND minute = $6 AND num = $7 AND "
                "octet_length(comment) < octet_length($1::bytea)",
                7, nullptr, values, lengths, formats, 0));
            if (!updated.ok())
                return importFailed(serverError(db, &updated));
            // The identity key is unique (results_identity), so this adds 0 or 1.
            step.count.commentsUpdated += std::atoi(PQcmdTuples(updated.r));
        }
        // Cancelling here returns false, and importIntoServer rolls back what was copied.
        if (step.done % 256 == 0) {
            serverAnswered();
            if (step.progress && !step.progress(step.done, batch.results.size()))
                return fail(Msg(msgLibCancelled, fLang));
        }
    }
    return true;
}
