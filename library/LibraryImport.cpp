// Imports into the library: results in batches, each in one transaction, a copy of a result
// held already counted and its comment brought up to date; the SQLite library's writes.#include
// "Library.h"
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
        const TArchBase b = results[i].base();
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
    "object_key, material_key, comment_key, instrument_key, w) VALUES (?1, ?2, ?3, ?4, ?5, "
    "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
    "?24) "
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
    sqlite3_bind_int64(insert, 24, r.w);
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
