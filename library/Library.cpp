// The results library on Qt SQL: one schema for SQLite and PostgreSQL, upgraded by the
// numbered migrations below, every value bound as a parameter.
#include "Library.h"

#include "data/ArchiveFile.h"
#include "data/Formats.h"
#include "data/Statistics.h"
#include "i18n/Messages.h"

#include <QAtomicInteger>
#include <QDataStream>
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
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// The schema this program makes: the number of the last migration below.
constexpr int kSchema = 3;

QAtomicInteger<quint64> gConnections;

// Passwords asked for during this run, by address; never written anywhere.
QMutex gPasswordsLock;
QHash<QString, QString> gPasswords;

struct Address
{
    QString user, host, database;
    int port = -1;
};

// postgresql://[user@]host[:port]/dbname; the host may be a percent-encoded socket folder.
bool parseAddress(const QString& text, Address& a)
{
    QString rest = text;
    if (rest.startsWith(QLatin1String("postgresql://")))
        rest = rest.mid(13);
    else if (rest.startsWith(QLatin1String("postgres://")))
        rest = rest.mid(11);
    else
        return false;
    const qsizetype slash = rest.indexOf(u'/');
    if (slash <= 0 || slash == rest.size() - 1)
        return false;
    a.database = QUrl::fromPercentEncoding(rest.mid(slash + 1).toUtf8());
    QString hostPort = rest.left(slash);
    const qsizetype at = hostPort.lastIndexOf(u'@');
    if (at >= 0) {
        a.user = QUrl::fromPercentEncoding(hostPort.left(at).toUtf8());
        hostPort = hostPort.mid(at + 1);
    }
    const qsizetype colon = hostPort.lastIndexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        a.port = hostPort.mid(colon + 1).toInt(&ok);
        if (!ok || a.port <= 0 || a.port > 65535)
            return false;
        hostPort = hostPort.left(colon);
    }
    a.host = QUrl::fromPercentEncoding(hostPort.toUtf8());
    return !a.host.isEmpty() && !a.database.isEmpty();
}

bool isAddress(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) ||
           location.startsWith(QLatin1String("postgres://"));
}

int dayKey(const TQelDateTime& dt)
{
    return (2000 + dt.Year) * 10000 + dt.Month * 100 + dt.Day;
}
int dayKey(const QDate& d)
{
    return d.year() * 10000 + d.month() * 100 + d.day();
}
int minuteKey(const TQelDateTime& dt)
{
    return dt.Hour * 100 + dt.Minute;
}

// Searched texts are kept folded by the program: SQLite's own folding knows only ASCII.
QString folded(const QString& text)
{
    QString f = text.toCaseFolded();
    f.remove(QChar(0)); // a PostgreSQL text holds no NUL
    return f;
}

QString likeEscaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

// The comment exactly as the file holds it: UTF-16 units, a lone surrogate included.
QByteArray commentBytes(const QString& comment)
{
    return QByteArray(reinterpret_cast<const char*>(comment.utf16()), comment.size() * 2);
}
QString commentFromBytes(const QByteArray& bytes)
{
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

QByteArray seriesBytes(const QList<uint16_t>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.constData()),
                      samples.size() * qsizetype(sizeof(uint16_t)));
}
QList<uint16_t> seriesFromBytes(const QByteArray& bytes)
{
    QList<uint16_t> s(bytes.size() / 2);
    // An empty list has no buffer, and memcpy may not be given a null pointer.
    if (!s.isEmpty())
        std::memcpy(s.data(), bytes.constData(), size_t(s.size()) * 2);
    return s;
}

QVariant optionalValue(const std::optional<double>& v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

// The values a result is summarised by, in the order of TLibraryGroupStats.
constexpr int kValues = 5;
constexpr TLibrarySummary TLibraryGroupStats::*kSummaries[kValues] = {
    &TLibraryGroupStats::m, &TLibraryGroupStats::a, &TLibraryGroupStats::h,
    &TLibraryGroupStats::patm, &TLibraryGroupStats::t};

TLibrarySummary summaryOf(const TStatAccumulator& acc)
{
    const TStatFigures f = acc.figures();
    return {f.n, f.mean, f.sd, f.cv, f.min, f.max};
}

struct StatsGroup
{
    qint64 results = 0;
    TStatAccumulator values[kValues];
};
struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct StatsGroups
{
    std::unordered_map<std::string, StatsGroup, TextHash, std::equal_to<>> groups;
    // Rows read in an index's order come in runs of one group.
    std::pair<const std::string, StatsGroup>* last = nullptr;
};

// qel_stats(group, m, a, h, patm, t) in SQLite: the statistics' own accumulator run over the
// rows inside the query, per group, so that one scan without sorting gives every figure.
// Its value is every group's figures, read back by TLibrary::stats().
void statsStep(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    auto** groups = static_cast<StatsGroups**>(sqlite3_aggregate_context(ctx, sizeof(void*)));
    if (!groups) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (!*groups)
        *groups = new StatsGroups;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view key(text ? text : "", size_t(sqlite3_value_bytes(argv[0])));
    StatsGroups& all = **groups;
    if (!all.last || all.last->first != key) {
        auto it = all.groups.find(key);
        if (it == all.groups.end())
            it = all.groups.emplace(std::string(key), StatsGroup{}).first;
        all.last = &*it;
    }
    StatsGroup& g = all.last->second;
    ++g.results;
    for (int i = 0; i < kValues; ++i)
        if (sqlite3_value_type(argv[i + 1]) != SQLITE_NULL)
            g.values[i].add(sqlite3_value_double(argv[i + 1]));
}

void statsFinal(sqlite3_context* ctx)
{
    auto** groups = static_cast<StatsGroups**>(sqlite3_aggregate_context(ctx, 0));
    QByteArray out;
    if (groups && *groups) {
        QDataStream s(&out, QIODevice::WriteOnly);
        s << quint32((*groups)->groups.size());
        for (const auto& [key, g] : (*groups)->groups) {
            s << QByteArray::fromStdString(key) << qint64(g.results);
            for (const TStatAccumulator& acc : g.values) {
                const TStatFigures f = acc.figures();
                s << qint64(f.n) << f.mean << f.sd << f.cv << f.min << f.max;
            }
        }
        delete *groups;
        *groups = nullptr;
    }
    sqlite3_result_blob64(ctx, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT);
}

// Adds qel_stats() to an SQLite connection of Qt's driver, when the driver runs the very
// SQLite this library is built with; false leaves the statistics to the program.
bool addStatsFunction(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sqlite_version()")) || !q.next() ||
        q.value(0).toString() != QLatin1String(sqlite3_libversion()))
        return false;
    sqlite3* s = *static_cast<sqlite3* const*>(handle.constData());
    return s && sqlite3_create_function_v2(s, "qel_stats", 6, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                           nullptr, nullptr, statsStep, statsFinal,
                                           nullptr) == SQLITE_OK;
}

} // namespace

TLibraryValues LibraryValues(const TArchQEL& r)
{
    TLibraryValues v;
    v.object = qelfmt::decodeName(r.QelObj.Name, int(sizeof r.QelObj.Name));
    v.material = qelfmt::decodeName(r.QelMat.Name, int(sizeof r.QelMat.Name));
    // The statistics' own reading of a result, so that the library and the window agree.
    const TStatValues s = StatValuesOf(r, puKPa);
    const auto defined = [](double x) {
        return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
    };
    v.m = s.v[sqM];
    v.a = defined(s.v[sqA]);
    v.h = defined(s.v[sqH]);
    v.patm = s.v[sqPatm];
    v.t = defined(s.v[sqT]);
    return v;
}

QString LibraryImportedText(const TLibraryImportCount& c, TLang lang)
{
    return Msg(msgLibImported, lang).arg(c.added).arg(c.held).arg(c.commentsUpdated);
}

TLibrarySummary Summarise(const QList<double>& values)
{
    TStatAccumulator acc;
    for (const double v : values)
        acc.add(v);
    const TStatFigures f = acc.figures();
    return {f.n, f.mean, f.sd, f.cv, f.min, f.max};
}

struct TLibrary::Where
{
    QString sql; // empty, or " WHERE ..."
    QVariantList values;
};

TLibrary::TLibrary() : fConnection(QStringLiteral("qel-library-%1").arg(++gConnections)) {}

TLibrary::~TLibrary()
{
    close();
}

QString TLibrary::defaultLocation(const QString& iniPath)
{
    return QFileInfo(iniPath).absolutePath() + QStringLiteral("/Library.sqlite");
}

int TLibrary::schemaVersion()
{
    return kSchema;
}

bool TLibrary::isOpen() const
{
    return QSqlDatabase::contains(fConnection) &&
           QSqlDatabase::database(fConnection, false).isOpen();
}

bool TLibrary::isShared() const
{
    return fShared;
}

void TLibrary::close()
{
    {
        QMutexLocker lock(&fHandleLock);
        fSqliteHandle = nullptr;
        fServerHandle = nullptr;
    }
    if (!QSqlDatabase::contains(fConnection))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(fConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(fConnection);
}

void TLibrary::interrupt()
{
    QMutexLocker lock(&fHandleLock);
    fInterrupted = true;
    if (fSqliteHandle)
        sqlite3_interrupt(static_cast<sqlite3*>(fSqliteHandle));
    // A server that does not answer would not hear a cancel request either: the link is
    // cut, the statement fails at once and the server rolls its transaction back.
    if (fServerHandle) {
        const auto fd = PQsocket(static_cast<PGconn*>(fServerHandle));
        if (fd >= 0) {
#ifdef Q_OS_WIN
            ::shutdown(SOCKET(fd), SD_BOTH);
#else
            ::shutdown(fd, SHUT_RDWR);
#endif
        }
    }
}

bool TLibrary::fail(const QString& text)
{
    fError = text;
    return false;
}

bool TLibrary::open(const QString& location, TLang lang, const PasswordPrompt& prompt)
{
    close();
    fLang = lang;
    fLocation = location;
    fError.clear();
    fShared = isAddress(location);
    fReadOnly = false;
    fEngineStats = false;

    if (fShared) {
        Address a;
        if (!parseAddress(location, a))
            return fail(Msg(msgLibBadAddress, lang).arg(location));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return fail(Msg(msgLibNoDriver, lang).arg(QStringLiteral("QPSQL")));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), fConnection);
        db.setHostName(a.host);
        if (a.port > 0)
            db.setPort(a.port);
        db.setUserName(a.user);
        db.setDatabaseName(a.database);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        {
            QMutexLocker lock(&gPasswordsLock);
            db.setPassword(gPasswords.value(location));
        }
        // libpq reads ~/.pgpass and PGPASSWORD itself; the user is asked only when the
        // server still wants a password.
        bool ok = db.open();
        if (!ok && prompt && db.lastError().text().contains(QLatin1String("password"))) {
            const QString password = prompt(location);
            if (!password.isEmpty()) {
                db.setPassword(password);
                ok = db.open();
                if (ok) {
                    QMutexLocker lock(&gPasswordsLock);
                    gPasswords.insert(location, password);
                }
            }
        }
        if (!ok) {
            const QString reason = db.lastError().text().trimmed();
            db = QSqlDatabase();
            close();
            return fail(Msg(msgLibNotOpened, lang).arg(location, reason));
        }
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    } else {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            return fail(Msg(msgLibNoDriver, lang).arg(QStringLiteral("QSQLITE")));
        const QFileInfo fi(location);
        if (fi.isDir())
            return fail(Msg(msgLibNotDatabase, lang).arg(location));
        if (!fi.exists())
            QDir().mkpath(fi.absolutePath());
        fReadOnly = fi.exists() && !fi.isWritable();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fConnection);
        db.setDatabaseName(location);
        // Another program may hold the write lock for a whole import: wait for it.
        db.setConnectOptions(
            fReadOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=60000")
                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
        if (!db.open()) {
            const QString reason = db.lastError().text().trimmed();
            db = QSqlDatabase();
            close();
            return fail(Msg(msgLibNotOpened, lang).arg(location, reason));
        }
        QSqlQuery q(db);
        // The first read shows a file that is not a database or is damaged.
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) ||
            (!fReadOnly && !q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))) {
            q = QSqlQuery();
            db = QSqlDatabase();
            close();
            return fail(Msg(msgLibNotDatabase, lang).arg(location));
        }
        // The log is synced at each commit: an import that was reported done survives a
        // power cut, at one sync per import.
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        // An import's index pages stay in memory until its commit instead of spilling to
        // the log and being written there again.
        q.exec(QStringLiteral("PRAGMA cache_size=-65536"));
        // Reads map the file instead of copying each page out of the system's cache.
        q.exec(QStringLiteral("PRAGMA mmap_size=1073741824"));
        fEngineStats = addStatsFunction(db);
    }
    {
        const QVariant handle = QSqlDatabase::database(fConnection, false).driver()->handle();
        QMutexLocker lock(&fHandleLock);
        if (fShared && qstrcmp(handle.typeName(), "PGconn*") == 0)
            fServerHandle = *static_cast<PGconn* const*>(handle.constData());
        else if (!fShared && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            fSqliteHandle = *static_cast<sqlite3* const*>(handle.constData());
    }
    if (!migrate()) {
        close();
        return false;
    }
    return true;
}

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

// Reads every kept record again for the values it is summarised by, so that a library made
// by an earlier program holds them exactly as this one reads them.
bool fillValues(QSqlDatabase& db, QString& error)
{
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT id, record, m, a, h, patm, t FROM results"))) {
        error = read.lastError().text();
        return false;
    }
    struct Row
    {
        qint64 id;
        TLibraryValues v;
    };
    QList<Row> rows;
    const auto same = [](const QVariant& stored, const std::optional<double>& v) {
        return stored.isNull() ? !v : v && stored.toDouble() == *v;
    };
    while (read.next()) {
        const QByteArray record = read.value(1).toByteArray();
        if (record.size() != qsizetype(sizeof(TArchQEL)))
            continue;
        TArchQEL r;
        std::memcpy(&r, record.constData(), sizeof r);
        const TLibraryValues v = LibraryValues(r);
        if (!same(read.value(2), v.m) || !same(read.value(3), v.a) || !same(read.value(4), v.h) ||
            !same(read.value(5), v.patm) || !same(read.value(6), v.t))
            rows.append({read.value(0).toLongLong(), v});
    }
    if (read.lastError().isValid()) {
        error = read.lastError().text();
        return false;
    }
    read.finish();
    QSqlQuery write(db);
    write.prepare(
        QStringLiteral("UPDATE results SET m = ?, a = ?, h = ?, patm = ?, t = ? WHERE id = ?"));
    for (const Row& r : rows) {
        write.addBindValue(r.v.m);
        write.addBindValue(optionalValue(r.v.a));
        write.addBindValue(optionalValue(r.v.h));
        write.addBindValue(r.v.patm);
        write.addBindValue(optionalValue(r.v.t));
        write.addBindValue(r.id);
        if (!write.exec()) {
            error = write.lastError().text();
            return false;
        }
    }
    return true;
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

bool TLibrary::import(const TQelInfo& info, const QList<TCalcQEL>& results, const QString& source,
                      TLibraryImportCount& count, const Progress& progress)
{
    count = {};
    fError.clear();
    if (!isOpen())
        return fail(Msg(msgLibImportFailed, fLang) + Msg(msgLibClosed, fLang));
    if (fReadOnly)
        return fail(Msg(msgLibReadOnly, fLang).arg(fLocation));
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);

    // Rows are written in the order of their identity, so that two imports of the same
    // results into a shared library wait for each other instead of locking each other out.
    const auto key = [](qint64 day, qint64 minute, qint64 num) {
        return day << 32 | minute << 16 | num;
    };
    const auto keyOf = [&](qsizetype i) {
        const TArchBase& b = results[i].ArchRes.Base;
        return key(dayKey(b.DateTime), minuteKey(b.DateTime), b.Num);
    };
    QList<qsizetype> order(results.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype x, qsizetype y) { return keyOf(x) < keyOf(y); });
    // A result that comes twice is one result: the first is kept, with the longest comment.
    struct Row
    {
        qsizetype result;
        qsizetype comment;
    };
    QList<Row> rows;
    rows.reserve(order.size());
    for (const qsizetype i : order) {
        if (!rows.isEmpty() && keyOf(rows.last().result) == keyOf(i)) {
            ++count.held;
            if (results[i].UserComment.size() > results[rows.last().comment].UserComment.size())
                rows.last().comment = i;
            continue;
        }
        rows.append({i, i});
    }

    const QString instrument = DeviceDisplayName(info, enUS);
    const QString instrumentKey = folded(instrument);
    const QByteArray identity(reinterpret_cast<const char*>(&info), sizeof info);
    const QString imported = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);

    QSqlQuery q(db);
    const auto failed = [&](const QString& why) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        count = {};
        return fail(why);
    };
    const auto sqlFailed = [&](const QSqlQuery& query) {
        return failed(Msg(msgLibImportFailed, fLang) + query.lastError().text().trimmed());
    };
    if (!q.exec(fShared ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(Msg(msgLibImportFailed, fLang) + q.lastError().text().trimmed());

    // Many rows to a statement: a server's round trip, and the driver's work per statement,
    // are paid once per batch instead of once per result. SQLite has no round trip, and
    // preparing a statement walks its list of parameters once for each parameter: work that
    // grows with the square of a statement's size, paid by every import, so SQLite's batches
    // stay short.
    const qsizetype kBatch = fShared ? 256 : 16;
    static const QString kColumns = QStringLiteral(
        "INSERT INTO results (model, serial, day, minute, num, record, series, comment, "
        "identity, instrument, source, imported, object, material, m, a, h, patm, t, "
        "object_key, material_key, comment_key, instrument_key) VALUES ");
    static const QString kRow =
        QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const auto statement = [](qsizetype n, const QString& tail) {
        QString sql = kColumns;
        for (qsizetype i = 0; i < n; ++i) {
            if (i)
                sql += u',';
            sql += kRow;
        }
        return sql + tail;
    };
    // New results go in; the held ones are named back by what is not returned.
    static const QString kInsertTail =
        QStringLiteral(" ON CONFLICT (model, serial, day, minute, num) DO NOTHING "
                       "RETURNING day, minute, num");
    // The longer comment wins, as when files are merged; nothing else of a held result
    // changes. Going through the insert keeps the rows' order for the locks.
    static const QString kCommentTail = QStringLiteral(
        " ON CONFLICT (model, serial, day, minute, num) DO UPDATE SET comment = "
        "excluded.comment, comment_key = excluded.comment_key WHERE length(results.comment) < "
        "length(excluded.comment)");
    QHash<qsizetype, QSqlQuery> inserts, comments;
    const auto prepared = [&](QHash<qsizetype, QSqlQuery>& cache, qsizetype n,
                              const QString& tail) -> QSqlQuery* {
        auto it = cache.find(n);
        if (it == cache.end()) {
            it = cache.insert(n, QSqlQuery(db));
            it->setForwardOnly(true);
            if (!it->prepare(statement(n, tail)))
                return nullptr;
        }
        return &*it;
    };
    const auto bind = [&](QSqlQuery& query, const Row& row) {
        const TCalcQEL& r = results[row.result];
        const TArchBase& b = r.ArchRes.Base;
        const TLibraryValues v = LibraryValues(r.ArchRes);
        const QString& comment = results[row.comment].UserComment;
        query.addBindValue(int(info.DevType));
        query.addBindValue(int(info.SerialNumber));
        query.addBindValue(dayKey(b.DateTime));
        query.addBindValue(minuteKey(b.DateTime));
        query.addBindValue(int(b.Num));
        query.addBindValue(QByteArray(reinterpret_cast<const char*>(&r.ArchRes), sizeof r.ArchRes));
        query.addBindValue(seriesBytes(r.Samples));
        query.addBindValue(commentBytes(comment));
        query.addBindValue(identity);
        query.addBindValue(instrument);
        query.addBindValue(source);
        query.addBindValue(imported);
        query.addBindValue(v.object);
        query.addBindValue(v.material);
        query.addBindValue(v.m);
        query.addBindValue(optionalValue(v.a));
        query.addBindValue(optionalValue(v.h));
        query.addBindValue(v.patm);
        query.addBindValue(optionalValue(v.t));
        query.addBindValue(folded(v.object));
        query.addBindValue(folded(v.material));
        query.addBindValue(folded(comment));
        query.addBindValue(instrumentKey);
    };

    qsizetype done = count.held;
    for (qsizetype from = 0; from < rows.size(); from += kBatch) {
        const qsizetype n = std::min(kBatch, rows.size() - from);
        QSqlQuery* insert = prepared(inserts, n, kInsertTail);
        if (!insert)
            return sqlFailed(inserts[n]);
        for (qsizetype i = from; i < from + n; ++i)
            bind(*insert, rows[i]);
        if (!insert->exec())
            return sqlFailed(*insert);
        QSet<qint64> added;
        while (insert->next())
            added.insert(key(insert->value(0).toLongLong(), insert->value(1).toLongLong(),
                             insert->value(2).toLongLong()));
        if (insert->lastError().isValid())
            return sqlFailed(*insert);
        insert->finish();
        count.added += int(added.size());
        QList<Row> held;
        for (qsizetype i = from; i < from + n; ++i) {
            if (added.contains(keyOf(rows[i].result)))
                continue;
            ++count.held;
            if (!results[rows[i].comment].UserComment.isEmpty())
                held.append(rows[i]);
        }
        if (!held.isEmpty()) {
            QSqlQuery* update = prepared(comments, held.size(), kCommentTail);
            if (!update)
                return sqlFailed(comments[held.size()]);
            for (const Row& row : held)
                bind(*update, row);
            if (!update->exec())
                return sqlFailed(*update);
            count.commentsUpdated += update->numRowsAffected();
            update->finish();
        }
        done += n;
        if (progress && !progress(done, results.size()))
            return failed(Msg(msgLibCancelled, fLang));
    }
    if (count.added > 0) {
        // The library's size moves by what each write added or took, so that counting
        // every result reads these rows instead of the results.
        q.prepare(QStringLiteral("INSERT INTO result_counts (delta) VALUES (?)"));
        q.addBindValue(qint64(count.added));
        if (!q.exec())
            return sqlFailed(q);
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return sqlFailed(q);
    return true;
}

TLibrary::Where TLibrary::where(const TLibraryFilter& f) const
{
    Where w;
    QStringList parts;
    if (!f.object.isEmpty()) {
        parts << QStringLiteral("object_key = ?");
        w.values << folded(f.object);
    }
    if (!f.material.isEmpty()) {
        parts << QStringLiteral("material_key = ?");
        w.values << folded(f.material);
    }
    if (!f.instrument.isEmpty()) {
        bool number = false;
        const int serial = f.instrument.trimmed().toInt(&number);
        if (number) {
            parts << QStringLiteral("serial = ?");
            w.values << serial;
        } else {
            // The nameplate's form ends the display name ("QEL-1.2 № A005").
            parts << QStringLiteral("instrument_key LIKE ? ESCAPE '\\'");
            w.values << QString(u'%' + likeEscaped(u' ' + folded(f.instrument.trimmed())));
        }
    }
    if (f.from.isValid()) {
        parts << QStringLiteral("day >= ?");
        w.values << dayKey(f.from);
    }
    if (f.to.isValid()) {
        parts << QStringLiteral("day <= ?");
        w.values << dayKey(f.to);
    }
    if (!f.search.isEmpty()) {
        parts << QStringLiteral("(object_key LIKE ? ESCAPE '\\' OR material_key LIKE ? ESCAPE '\\' "
                                "OR comment_key LIKE ? ESCAPE '\\')");
        const QString pattern = u'%' + likeEscaped(folded(f.search)) + u'%';
        w.values << pattern << pattern << pattern;
    }
    if (!f.ids.isEmpty()) {
        QStringList ids;
        for (qint64 id : f.ids)
            ids << QString::number(id);
        parts << QStringLiteral("id IN (") + ids.join(u',') + u')';
    }
    if (!parts.isEmpty())
        w.sql = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return w;
}

qint64 TLibrary::count(const TLibraryFilter& filter)
{
    fError.clear();
    if (!isOpen()) {
        fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
        return -1;
    }
    const Where w = where(filter);
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    // Every result: the sum of what each write added and took, not a walk over the results.
    q.prepare(w.sql.isEmpty() ? QStringLiteral("SELECT coalesce(sum(delta), 0) FROM result_counts")
                              : QStringLiteral("SELECT count(*) FROM results") + w.sql);
    for (const QVariant& v : w.values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return -1;
    }
    return q.value(0).toLongLong();
}

namespace {

// The ORDER BY of a list. Every order ends on the id, so that a page read by its offset
// holds the same rows however often it is read.
QString orderBy(const TLibrarySort& sort, bool postgres)
{
    const QString dir = sort.descending ? QStringLiteral(" DESC") : QString();
    QStringList keys;
    switch (sort.column) {
    case rcDate:
        keys = {QStringLiteral("day"), QStringLiteral("minute")};
        break;
    case rcTime:
        keys = {QStringLiteral("minute")};
        break;
    case rcNumber:
        keys = {QStringLiteral("num")};
        break;
    case rcW: {
        // W is kept only inside the record: its four little-endian bytes read as a number.
        // SQLite reads no bytes as numbers, but their hex digits, most significant first,
        // compare as the number does.
        const int at = int(offsetof(TArchQEL, W));
        QStringList bytes;
        for (int i = 3; i >= 0; --i)
            bytes << (postgres
                          ? QStringLiteral("get_byte(record, %1)::bigint * %2")
                                .arg(at + i)
                                .arg(1LL << (8 * i))
                          : QStringLiteral("substr(hex(record), %1, 2)").arg(2 * (at + i) + 1));
        keys = {u'(' + bytes.join(postgres ? QStringLiteral(" + ") : QStringLiteral(" || ")) +
                u')'};
        break;
    }
    case rcObject:
        keys = {QStringLiteral("object_key")};
        break;
    case rcMaterial:
        keys = {QStringLiteral("material_key")};
        break;
    case rcM:
        keys = {QStringLiteral("m")};
        break;
    case rcA:
        keys = {QStringLiteral("a")};
        break;
    case rcH:
        keys = {QStringLiteral("h")};
        break;
    case rcPatm:
        keys = {QStringLiteral("patm")};
        break;
    case rcTemperature:
        keys = {QStringLiteral("t")};
        break;
    case TLibrarySort::kInstrument:
        keys = {QStringLiteral("instrument_key")};
        break;
    case TLibrarySort::kImported:
        keys = {QStringLiteral("imported")}; // ISO 8601 in UTC, one width
        break;
    default:
        return QStringLiteral(" ORDER BY day DESC, minute DESC, num DESC, id DESC");
    }
    QStringList parts;
    for (const QString& k : keys) {
        // The back ends place NULL apart (SQLite first, PostgreSQL last): put it last here.
        // Only where a value may be missing, so that the other orders read an index.
        if (k == QLatin1String("a") || k == QLatin1String("h") || k == QLatin1String("t"))
            parts << QStringLiteral("(%1 IS NULL)").arg(k);
        parts << k + dir;
    }
    return QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(", id") + dir;
}

} // namespace

std::optional<QList<TLibraryEntry>> TLibrary::fetch(const TLibraryFilter& filter, qint64 offset,
                                                    qint64 limit, bool whole,
                                                    const TLibrarySort& sort)
{
    QList<TLibraryEntry> out;
    if (!select(filter, sort, whole, offset, limit, [&](const TLibraryEntry& e) {
            out.append(e);
            return true;
        }))
        return std::nullopt;
    return out;
}

bool TLibrary::forEach(const TLibraryFilter& filter, const TLibrarySort& sort, bool whole,
                       const EntrySink& sink)
{
    return select(filter, sort, whole, 0, -1, sink);
}

bool TLibrary::select(const TLibraryFilter& filter, const TLibrarySort& sort, bool whole,
                      qint64 offset, qint64 limit, const EntrySink& sink)
{
    fError.clear();
    if (!isOpen())
        return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
    const Where w = where(filter);
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    // Forward only: rows are handed on as they come, none is cached.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, record, comment, identity, instrument, source, imported") +
              (whole ? QStringLiteral(", series") : QString()) + QStringLiteral(" FROM results") +
              w.sql + orderBy(sort, fShared) +
              (limit >= 0 ? QStringLiteral(" LIMIT ? OFFSET ?") : QString()));
    for (const QVariant& v : w.values)
        q.addBindValue(v);
    if (limit >= 0) {
        q.addBindValue(limit);
        q.addBindValue(std::max<qint64>(offset, 0));
    }
    if (!q.exec())
        return fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
    TLibraryEntry e;
    while (q.next()) {
        e.id = q.value(0).toLongLong();
        const QByteArray record = q.value(1).toByteArray();
        const QByteArray identity = q.value(3).toByteArray();
        if (record.size() != qsizetype(sizeof(TArchQEL)) ||
            identity.size() != qsizetype(sizeof(TQelInfo)))
            return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibDamagedRow, fLang).arg(e.id));
        std::memcpy(&e.result.ArchRes, record.constData(), sizeof(TArchQEL));
        std::memcpy(&e.info, identity.constData(), sizeof(TQelInfo));
        e.result.UserComment = commentFromBytes(q.value(2).toByteArray());
        e.instrument = q.value(4).toString();
        e.source = q.value(5).toString();
        e.imported = QDateTime::fromString(q.value(6).toString(), Qt::ISODate);
        if (whole)
            e.result.Samples = seriesFromBytes(q.value(7).toByteArray());
        if (!sink(e))
            return true;
    }
    if (q.lastError().isValid())
        return fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
    return true;
}

qint64 TLibrary::idOf(const TQelInfo& info, const TArchBase& base)
{
    fError.clear();
    if (!isOpen()) {
        fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
        return -1;
    }
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    q.prepare(QStringLiteral("SELECT id FROM results WHERE model = ? AND serial = ? AND day = ? "
                             "AND minute = ? AND num = ?"));
    q.addBindValue(int(info.DevType));
    q.addBindValue(int(info.SerialNumber));
    q.addBindValue(dayKey(base.DateTime));
    q.addBindValue(minuteKey(base.DateTime));
    q.addBindValue(int(base.Num));
    if (!q.exec()) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return -1;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

qint64 TLibrary::setComments(const QList<QPair<qint64, QString>>& comments)
{
    fError.clear();
    if (!isOpen() || fReadOnly) {
        fail(fReadOnly ? Msg(msgLibReadOnly, fLang).arg(fLocation)
                       : Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
        return -1;
    }
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QSqlQuery q(db);
    const auto failed = [&](const QSqlQuery& query) {
        fail(Msg(msgLibQueryFailed, fLang) + query.lastError().text().trimmed());
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return -1;
    };
    if (!q.exec(fShared ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return failed(q);
    QSqlQuery update(db);
    update.prepare(QStringLiteral(
        "UPDATE results SET comment = ?, comment_key = ? WHERE id = ? AND comment <> ?"));
    qint64 changed = 0;
    for (const auto& [id, comment] : comments) {
        const QByteArray bytes = commentBytes(comment);
        update.addBindValue(bytes);
        update.addBindValue(folded(comment));
        update.addBindValue(id);
        update.addBindValue(bytes);
        if (!update.exec())
            return failed(update);
        changed += std::max(0, update.numRowsAffected());
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return failed(q);
    return changed;
}

qint64 TLibrary::remove(const TLibraryFilter& filter)
{
    fError.clear();
    if (!isOpen() || fReadOnly) {
        fail(fReadOnly ? Msg(msgLibReadOnly, fLang).arg(fLocation)
                       : Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
        return -1;
    }
    const Where w = where(filter);
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QSqlQuery q(db);
    const auto failed = [&](bool rollback) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        if (rollback)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return -1;
    };
    if (!q.exec(fShared ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return failed(false);
    q.prepare(QStringLiteral("DELETE FROM results") + w.sql);
    for (const QVariant& v : w.values)
        q.addBindValue(v);
    if (!q.exec())
        return failed(true);
    const qint64 removed = q.numRowsAffected();
    if (removed > 0) {
        q.prepare(QStringLiteral("INSERT INTO result_counts (delta) VALUES (?)"));
        q.addBindValue(-removed);
        if (!q.exec())
            return failed(true);
    }
    if (!q.exec(QStringLiteral("COMMIT")))
        return failed(true);
    return removed;
}

bool TLibrary::exportArchive(const TLibraryFilter& filter, const QString& fileName, qint64* written,
                             QList<TQelInfo>* identities)
{
    if (written)
        *written = 0;
    const qint64 n = count(filter);
    if (n < 0)
        return false;
    if (n == 0)
        return fail(Msg(msgLibNothingSelected, fLang));
    if (n > kMaxArchive)
        return fail(Msg(msgLibTooMany, fLang).arg(n).arg(kMaxArchive));
    QList<TQelInfo> ids;
    if (identities)
        ids.reserve(n);
    // Each result goes to the file as the database gives it: no list of the results, which
    // a file of the most it holds would make several gigabytes.
    TArchiveWriter out(fileName, fLang);
    QString writeError;
    qint64 taken = 0;
    const bool read = forEach(filter, {}, true, [&](const TLibraryEntry& e) {
        // Results imported since the count: the file still holds no more than it may.
        if (taken == kMaxArchive) {
            taken = -1;
            return false;
        }
        try {
            if (taken == 0) // under the identity of the newest
                out.begin(e.info, n);
            out.add(e.result);
        } catch (const std::exception& x) {
            writeError = QString::fromUtf8(x.what());
            return false;
        }
        ++taken;
        if (identities)
            ids.append(e.info);
        return true;
    });
    if (!read)
        return false;
    if (!writeError.isEmpty())
        return fail(writeError);
    if (taken < 0)
        return fail(Msg(msgLibTooMany, fLang).arg(kMaxArchive + 1).arg(kMaxArchive));
    if (taken == 0) // all deleted since the count
        return fail(Msg(msgLibNothingSelected, fLang));
    try {
        out.commit();
    } catch (const std::exception& x) {
        return fail(QString::fromUtf8(x.what()));
    }
    if (written)
        *written = taken;
    if (identities)
        *identities = std::move(ids);
    return true;
}

std::optional<QList<TLibraryGroupStats>> TLibrary::stats(const TLibraryFilter& filter,
                                                         TLibraryGroup by)
{
    fError.clear();
    if (!isOpen()) {
        fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
        return std::nullopt;
    }
    QString column;
    switch (by) {
    case TLibraryGroup::object:
        column = QStringLiteral("object");
        break;
    case TLibraryGroup::material:
        column = QStringLiteral("material");
        break;
    case TLibraryGroup::instrument:
        column = QStringLiteral("instrument");
        break;
    case TLibraryGroup::day:
        column = QStringLiteral("day");
        break;
    }
    static const char* const kColumns[kValues] = {"m", "a", "h", "patm", "t"};
    const Where w = where(filter);
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    q.setForwardOnly(true);
    // Every way reads a result's values through the one accumulator: inside SQLite, from
    // the server's count, mean, variance and extremes, or (an SQLite of another build) row
    // by row here.
    enum
    {
        inEngine,
        fromAggregates,
        rowByRow
    } const way = fShared        ? fromAggregates
                  : fEngineStats ? inEngine
                                 : rowByRow;
    QString sql;
    if (way == inEngine) {
        sql = QStringLiteral("SELECT qel_stats(%1, m, a, h, patm, t) FROM results").arg(column) +
              w.sql;
    } else if (way == fromAggregates) {
        // var_samp is the server's own stable sum of squared deviations, so values far from
        // 0 with a small spread keep their digits.
        sql = QStringLiteral("SELECT %1, count(*)").arg(column);
        for (const char* v : kColumns)
            sql += QStringLiteral(", count(%1), avg(%1), var_samp(%1), min(%1), max(%1)")
                       .arg(QLatin1String(v));
        sql += QStringLiteral(" FROM results") + w.sql + QStringLiteral(" GROUP BY ") + column;
    } else {
        sql = QStringLiteral("SELECT %1, m, a, h, patm, t FROM results").arg(column) + w.sql;
    }
    q.prepare(sql);
    for (const QVariant& v : w.values)
        q.addBindValue(v);
    if (!q.exec()) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return std::nullopt;
    }
    const auto groupName = [by](const QString& key) {
        if (by != TLibraryGroup::day)
            return key;
        const int d = key.toInt();
        return QStringLiteral("%1-%2-%3")
            .arg(d / 10000, 4, 10, QChar(u'0'))
            .arg(d / 100 % 100, 2, 10, QChar(u'0'))
            .arg(d % 100, 2, 10, QChar(u'0'));
    };
    QList<TLibraryGroupStats> out;
    bool damaged = false;
    if (way == inEngine) {
        const QByteArray blob = q.next() ? q.value(0).toByteArray() : QByteArray();
        QDataStream in(blob);
        quint32 count = 0;
        if (!blob.isEmpty())
            in >> count;
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            TLibraryGroupStats g;
            QByteArray key;
            qint64 results = 0;
            in >> key >> results;
            g.group = groupName(QString::fromUtf8(key));
            g.results = results;
            for (const auto member : kSummaries) {
                TLibrarySummary& v = g.*member;
                in >> v.n >> v.mean >> v.sd >> v.cv >> v.min >> v.max;
            }
            out.append(g);
        }
        damaged = in.status() != QDataStream::Ok;
    } else if (way == fromAggregates) {
        while (q.next()) {
            TLibraryGroupStats g;
            g.group = groupName(q.value(0).toString());
            g.results = q.value(1).toLongLong();
            for (int i = 0; i < kValues; ++i) {
                const int at = 2 + i * 5;
                const qint64 n = q.value(at).toLongLong();
                TStatAccumulator acc;
                // One value has no variance: the server says NULL.
                acc.add(n, q.value(at + 1).toDouble(),
                        q.value(at + 2).toDouble() * double(std::max<qint64>(n - 1, 0)),
                        q.value(at + 3).toDouble(), q.value(at + 4).toDouble());
                g.*kSummaries[i] = summaryOf(acc);
            }
            out.append(g);
        }
    } else {
        QHash<QString, StatsGroup> groups;
        while (q.next()) {
            StatsGroup& g = groups[q.value(0).toString()];
            ++g.results;
            for (int i = 0; i < kValues; ++i) {
                const QVariant v = q.value(i + 1);
                if (!v.isNull())
                    g.values[i].add(v.toDouble());
            }
        }
        for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
            TLibraryGroupStats g;
            g.group = groupName(it.key());
            g.results = it->results;
            for (int i = 0; i < kValues; ++i)
                g.*kSummaries[i] = summaryOf(it->values[i]);
            out.append(g);
        }
    }
    if (q.lastError().isValid() || damaged) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return std::nullopt;
    }
    // The same order from every way and server collation.
    std::sort(out.begin(), out.end(), [](const TLibraryGroupStats& x, const TLibraryGroupStats& y) {
        return x.group < y.group;
    });
    return out;
}
