// The library's schema, made and upgraded by the numbered migrations below, in one
// transaction each, on both back ends.
#include "Library.h"
#include "LibrarySql.h"

#include "data/ArchiveFile.h"
#include "data/Formats.h"
#include "data/ResultCodec.h"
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

struct Migration
{
    // Statements with {BLOB} and {ID} for the back end's types.
    QStringList statements;
    // Work the statements cannot do, run after them in the same transaction.
    bool (*after)(QSqlDatabase& db, QString& error);
};

// Fills the folded search keys of results imported before they existed.
bool fillKeys(QSqlDatabase& db, QString& error)
{
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!read.exec(
            QStringLiteral("SELECT id, object, material, comment, instrument FROM results"))) {
        error = read.lastError().text();
        return false;
    }
    struct Row
    {
        qint64 id;
        QString object, material, comment, instrument;
    };
    QList<Row> rows;
    while (read.next())
        rows.append({read.value(0).toLongLong(), read.value(1).toString(), read.value(2).toString(),
                     commentFromBytes(read.value(3).toByteArray()), read.value(4).toString()});
    read.finish();
    // Prepared only now: on PostgreSQL the read streams its rows over the same connection.
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE results SET object_key = ?, material_key = ?, "
                                 "comment_key = ?, instrument_key = ? WHERE id = ?"));
    for (const Row& r : rows) {
        write.addBindValue(folded(r.object));
        write.addBindValue(folded(r.material));
        write.addBindValue(folded(r.comment));
        write.addBindValue(folded(r.instrument));
        write.addBindValue(r.id);
        if (!write.exec()) {
            error = write.lastError().text();
            return false;
        }
    }
    return true;
}

// Decodes every kept record by its model's codec and writes back, by id, what `change`
// makes of its row (the values bound before the id in `update`), or leaves it where
// `change` gives nothing. `columns` are read after the id, the model and the record, for
// `change` to compare.
bool rewriteRows(
    QSqlDatabase& db, QString& error, const QString& columns, const QString& update,
    const std::function<std::optional<QVariantList>(const TCalcQEL&, const QSqlQuery&)>& change)
{
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT id, model, record, %1 FROM results").arg(columns))) {
        error = read.lastError().text();
        return false;
    }
    QList<std::pair<qint64, QVariantList>> rows;
    TCalcQEL r;
    while (read.next()) {
        if (!DecodeResult(TQelType(read.value(1).toInt()), read.value(2).toByteArray(), r))
            continue;
        if (auto values = change(r, read))
            rows.append({read.value(0).toLongLong(), std::move(*values)});
    }
    if (read.lastError().isValid()) {
        error = read.lastError().text();
        return false;
    }
    read.finish();
    // Prepared only now: on PostgreSQL the read streams its rows over the same connection.
    QSqlQuery write(db);
    write.prepare(update);
    for (const auto& [id, values] : rows) {
        for (const QVariant& v : values)
            write.addBindValue(v);
        write.addBindValue(id);
        if (!write.exec()) {
            error = write.lastError().text();
            return false;
        }
    }
    return true;
}

// Reads every kept record again for the values it is summarised by, so that a library made
// by an earlier program holds them exactly as this one reads them.
bool fillValues(QSqlDatabase& db, QString& error)
{
    const auto same = [](const QVariant& stored, const std::optional<double>& v) {
        return stored.isNull() ? !v : v && stored.toDouble() == *v;
    };
    return rewriteRows(
        db, error, QStringLiteral("m, a, h, patm, t"),
        QStringLiteral("UPDATE results SET m = ?, a = ?, h = ?, patm = ?, t = ? WHERE id = ?"),
        [&](const TCalcQEL& r, const QSqlQuery& read) -> std::optional<QVariantList> {
            const TLibraryValues v = LibraryValues(r);
            if (same(read.value(3), v.m) && same(read.value(4), v.a) && same(read.value(5), v.h) &&
                same(read.value(6), v.patm) && same(read.value(7), v.t))
                return std::nullopt;
            return QVariantList{v.m, optionalValue(v.a), optionalValue(v.h), v.patm,
                                optionalValue(v.t)};
        });
}

// Gives results kept before day and minute keys told apart fields beyond their forms the
// keys they have now; results within the forms keep theirs.
bool fillTimeKeys(QSqlDatabase& db, QString& error)
{
    return rewriteRows(db, error, QStringLiteral("day, minute"),
                       QStringLiteral("UPDATE results SET day = ?, minute = ? WHERE id = ?"),
                       [](const TCalcQEL& r, const QSqlQuery& read) -> std::optional<QVariantList> {
                           const int day = dayKey(r.dateTime()), minute = minuteKey(r.dateTime());
                           if (day == read.value(3).toInt() && minute == read.value(4).toInt())
                               return std::nullopt;
                           return QVariantList{day, minute};
                       });
}

// Gives the results kept before W had a column of its own their W, from their records.
bool fillW(QSqlDatabase& db, QString& error)
{
    return rewriteRows(db, error, QStringLiteral("w"),
                       QStringLiteral("UPDATE results SET w = ? WHERE id = ?"),
                       [](const TCalcQEL& r, const QSqlQuery& read) -> std::optional<QVariantList> {
                           if (read.value(3).toLongLong() == qint64(r.w()))
                               return std::nullopt;
                           return QVariantList{qint64(r.w())};
                       });
}

const Migration kMigrations[kSchema] = {
    // 1: the results, whole, with the values they are found and summarised by.
    {{QStringLiteral("CREATE TABLE library_info (name VARCHAR(32) PRIMARY KEY, "
                     "value VARCHAR(64) NOT NULL)"),
      QStringLiteral("CREATE TABLE results (id {ID}, model INTEGER NOT NULL, "
                     "serial INTEGER NOT NULL, day INTEGER NOT NULL, minute INTEGER NOT NULL, "
                     "num INTEGER NOT NULL, record {BLOB} NOT NULL, series {BLOB} NOT NULL, "
                     "comment {BLOB} NOT NULL, identity {BLOB} NOT NULL, "
                     "instrument TEXT NOT NULL, source TEXT NOT NULL, "
                     "imported VARCHAR(32) NOT NULL, object TEXT NOT NULL, "
                     "material TEXT NOT NULL, m DOUBLE PRECISION NOT NULL, a DOUBLE PRECISION, "
                     "h DOUBLE PRECISION, patm DOUBLE PRECISION NOT NULL, t DOUBLE PRECISION, "
                     "CONSTRAINT results_identity UNIQUE (model, serial, day, minute, num))"),
      QStringLiteral("CREATE INDEX results_time ON results (day, minute, num)"),
      QStringLiteral("INSERT INTO library_info (name, value) VALUES ('schema', '0')")},
     nullptr},
    // 2: searches in any letter case of both alphabets, and indexes for the filters.
    {{QStringLiteral("ALTER TABLE results ADD COLUMN object_key TEXT NOT NULL DEFAULT ''"),
      QStringLiteral("ALTER TABLE results ADD COLUMN material_key TEXT NOT NULL DEFAULT ''"),
      QStringLiteral("ALTER TABLE results ADD COLUMN comment_key TEXT NOT NULL DEFAULT ''"),
      QStringLiteral("ALTER TABLE results ADD COLUMN instrument_key TEXT NOT NULL DEFAULT ''"),
      // With the time, so that a filtered list's first page is read in its order.
      QStringLiteral("CREATE INDEX results_object ON results (object_key, day, minute, num)"),
      QStringLiteral("CREATE INDEX results_material ON results (material_key, day, minute, num)"),
      QStringLiteral("CREATE INDEX results_serial ON results (serial)")},
     fillKeys},
    // 3: counts and statistics that do not read every result whole.
    {{QStringLiteral("CREATE TABLE result_counts (id {ID}, delta BIGINT NOT NULL)"),
      QStringLiteral("INSERT INTO result_counts (delta) SELECT count(*) FROM results"),
      // An instrument's results in their order, for its list's first page.
      QStringLiteral("DROP INDEX results_serial"),
      QStringLiteral("CREATE INDEX results_serial ON results (serial, day, minute, num)"),
      // Everything the statistics read, grouped and filtered, without the series: a scan of
      // this index stands in for a scan of the results.
      QStringLiteral("CREATE INDEX results_values ON results (day, object_key, material_key, "
                     "serial, instrument_key, object, material, instrument, m, a, h, patm, t)")},
     fillValues},
    // 4: keys of days and minutes that never merge two results whose fields differ.
    {{}, fillTimeKeys},
    // 5: every value a query orders, filters or reads by in a column of its type: the
    // record is the instrument's bytes, for its codec alone.
    {{QStringLiteral("ALTER TABLE results ADD COLUMN w BIGINT NOT NULL DEFAULT 0")}, fillW},
    // 6: each object's requirement, and the protocols issued: what each stated, the results
    // it covered (their ids, a JSON array) and the very bytes of its PDF. Tables kept from
    // an earlier upgrade of the same library stay as they are.
    {{QStringLiteral(
          "CREATE TABLE IF NOT EXISTS requirements (object TEXT PRIMARY KEY, min_w BIGINT, "
          "min_m DOUBLE PRECISION)"),
      QStringLiteral("CREATE TABLE IF NOT EXISTS protocols (id {ID}, number TEXT NOT NULL, "
                     "issued VARCHAR(10) NOT NULL, replaces TEXT, form TEXT NOT NULL, "
                     "results TEXT NOT NULL, pdf {BLOB} NOT NULL, sha256 VARCHAR(64) NOT NULL, "
                     "created VARCHAR(32) NOT NULL, CONSTRAINT protocols_number UNIQUE (number))")},
     nullptr},
};

} // namespace

bool TLibrary::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QSqlQuery q(db);
    const auto version = [&](int& v) {
        v = 0;
        const QString hasTable =
            fShared
                ? QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE "
                                 "table_schema = current_schema() AND table_name = 'library_info'")
                : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                 "name = 'library_info'");
        if (!q.exec(hasTable) || !q.next())
            return false;
        const bool has = q.value(0).toInt() != 0;
        q.finish();
        if (!has)
            return true;
        if (!q.exec(QStringLiteral("SELECT value FROM library_info WHERE name = 'schema'")))
            return false;
        v = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        return true;
    };
    const auto sqlFailed = [&](const QSqlError& e) {
        return fail(Msg(msgLibNotOpened, fLang).arg(fLocation, e.text().trimmed()));
    };

    int v = 0;
    if (!version(v))
        return fShared ? sqlFailed(q.lastError())
                       : fail(Msg(msgLibNotDatabase, fLang).arg(fLocation));
    if (v > kSchema)
        return fail(Msg(msgLibNewer, fLang).arg(fLocation).arg(v).arg(kSchema));
    if (v == kSchema)
        return true;
    if (fReadOnly)
        return fail(Msg(msgLibReadOnly, fLang).arg(fLocation));

    // One program upgrades; another that comes at the same time waits and finds it done.
    if (!q.exec(fShared ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return sqlFailed(q.lastError());
    if (fShared && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(81726354)")))
        return sqlFailed(q.lastError());
    const auto rollback = [&](const QSqlError& e) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return sqlFailed(e);
    };
    if (!version(v))
        return rollback(q.lastError());
    if (v > kSchema) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return fail(Msg(msgLibNewer, fLang).arg(fLocation).arg(v).arg(kSchema));
    }
    for (int step = v; step < kSchema; ++step) {
        for (QString s : kMigrations[step].statements) {
            s.replace(QLatin1String("{BLOB}"),
                      fShared ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
            s.replace(QLatin1String("{ID}"), fShared ? QLatin1String("BIGSERIAL PRIMARY KEY")
                                                     : QLatin1String("INTEGER PRIMARY KEY"));
            if (!q.exec(s))
                return rollback(q.lastError());
        }
        QString error;
        if (kMigrations[step].after && !kMigrations[step].after(db, error)) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return fail(Msg(msgLibNotOpened, fLang).arg(fLocation, error));
        }
    }
    q.prepare(QStringLiteral("UPDATE library_info SET value = ? WHERE name = 'schema'"));
    q.addBindValue(QString::number(kSchema));
    if (!q.exec())
        return rollback(q.lastError());
    if (!q.exec(QStringLiteral("COMMIT")))
        return rollback(q.lastError());
    return true;
}
