// The results library on Qt SQL: one schema for SQLite and PostgreSQL, upgraded by the
// numbered migrations below, every value bound as a parameter.
#include "Library.h"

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

namespace {

// The schema this program makes: the number of the last migration below.
constexpr int kSchema = 4;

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

// A result's day and minute as the library keeps them: YYYYMMDD and HHMM, read and ordered as
// numbers, where the fields are within what those forms can hold. A field beyond them (a
// flipped bit, a damaged file) gives a negative key built from the raw bytes instead, so that
// two results whose raw fields differ never share a key and never merge as one.
int dayKey(const TQelDateTime& dt)
{
    if (dt.Month >= 0 && dt.Month <= 99 && dt.Day >= 0 && dt.Day <= 99)
        return (2000 + dt.Year) * 10000 + dt.Month * 100 + dt.Day;
    return -1 - (int(uint8_t(dt.Year)) << 16 | int(uint8_t(dt.Month)) << 8 | int(uint8_t(dt.Day)));
}
int dayKey(const QDate& d)
{
    return d.year() * 10000 + d.month() * 100 + d.day();
}
int minuteKey(const TQelDateTime& dt)
{
    if (dt.Hour >= 0 && dt.Minute >= 0 && dt.Minute <= 99)
        return dt.Hour * 100 + dt.Minute;
    return -1 - (int(uint8_t(dt.Hour)) << 8 | int(uint8_t(dt.Minute)));
}
// The day of a day key as text: YYYY-MM-DD, or the raw fields of a day beyond that form.
QString dayText(int key)
{
    int y = key / 10000, m = key / 100 % 100, d = key % 100;
    if (key < 0) {
        const int raw = -1 - key;
        y = 2000 + int8_t(raw >> 16);
        m = int8_t(raw >> 8);
        d = int8_t(raw);
    }
    return QStringLiteral("%1-%2-%3")
        .arg(y, 4, 10, QChar(u'0'))
        .arg(m, 2, 10, QChar(u'0'))
        .arg(d, 2, 10, QChar(u'0'));
}

// Searched texts are kept folded by the program: SQLite's own folding knows only ASCII.
QString folded(const QString& text)
{
    QString f = text.toCaseFolded();
    f.remove(QChar(0)); // a PostgreSQL text holds no NUL
    return f;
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

// The time of an import as the library keeps it: ISO 8601 in UTC, one width, read without
// the general parser where it has that width.
QDateTime importedTime(const QString& text)
{
    const auto digits = [&](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    if (text.size() == 20 && text[4] == u'-' && text[7] == u'-' && text[10] == u'T' &&
        text[13] == u':' && text[16] == u':' && text[19] == u'Z') {
        const QDate day(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2));
        if (day.isValid() && time.isValid())
            return QDateTime(day, time, Qt::UTC);
    }
    return QDateTime::fromString(text, Qt::ISODate);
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
static_assert(kValues == sqCount_, "the statistics' quantities, in their order");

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
// The SQLite connection under Qt's driver, when the driver runs the very SQLite this library
// is built with, whose functions are then called on it; null otherwise.
sqlite3* sqliteOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sqlite_version()")) || !q.next() ||
        q.value(0).toString() != QLatin1String(sqlite3_libversion()))
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// The server's connection under Qt's driver; null when the driver gives none.
PGconn* serverOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "pg_conn*") == 0
               ? *static_cast<PGconn* const*>(handle.constData())
               : nullptr;
}

bool addStatsFunction(sqlite3* s)
{
    return sqlite3_create_function_v2(s, "qel_stats", 6, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      nullptr, nullptr, statsStep, statsFinal,
                                      nullptr) == SQLITE_OK;
}

// The page cache of an SQLite connection in KiB (negative, as the pragma takes it): small
// for reading, and large during an import, whose index pages then stay in memory until its
// commit instead of spilling to the log and being written there again.
constexpr int kReadCache = -8192, kImportCache = -65536;

// How long a statement waits for another program's lock on an SQLite library.
constexpr int kBusyWaitMs = 60000;

// SQLite's own wait for a lock cannot be interrupted; this one ends when the library is
// interrupted, or after kBusyWaitMs.
struct BusyWait
{
    std::atomic<bool>* interrupted;
    std::chrono::steady_clock::time_point since;
};
int busyWait(void* data, int tries)
{
    auto* w = static_cast<BusyWait*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        w->since = now;
    if (*w->interrupted || now - w->since >= std::chrono::milliseconds(kBusyWaitMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(tries < 10 ? 1 : 10));
    return 1;
}

// The SQLite result code of an error of Qt's driver, without its extended part.
int sqliteCode(const QSqlError& error)
{
    return error.isValid() ? error.nativeErrorCode().toInt() & 0xff : SQLITE_OK;
}

// Ends a server's link under the call that waits on it: the call sees the link closed at
// once, and the server rolls back what the call had begun.
void cutLink(PGconn* conn)
{
    const auto fd = PQsocket(conn);
    if (fd < 0)
        return;
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(fd), SD_BOTH);
#else
    ::shutdown(fd, SHUT_RDWR);
#endif
}

} // namespace

bool TLibraryEntry::seriesIncomplete() const
{
    return SeriesHoldsTooFew(result, samplesHeld);
}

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

TStatGrouping LibraryStatGrouping(TLibraryGroup by)
{
    switch (by) {
    case TLibraryGroup::object:
        return TStatGrouping::Object;
    case TLibraryGroup::material:
        return TStatGrouping::Material;
    case TLibraryGroup::instrument:
        return TStatGrouping::Instrument;
    case TLibraryGroup::day:
        break;
    }
    return TStatGrouping::Day;
}

QList<TStatGroup> LibraryStatGroups(const QList<TLibraryGroupStats>& groups)
{
    QList<TStatGroup> out;
    out.reserve(groups.size());
    for (const TLibraryGroupStats& g : groups) {
        TStatGroup s;
        s.key = g.group;
        s.results = g.results;
        for (int q = 0; q < sqCount_; ++q) {
            const TLibrarySummary& v = g.*kSummaries[q];
            s.q[q] =
                v.n == 0 ? TStatFigures{} : TStatFigures{v.n, v.mean, v.sd, v.cv, v.min, v.max};
        }
        out.append(s);
    }
    return out;
}

struct TLibrary::Where
{
    QString sql; // empty, or " WHERE ..."
    QVariantList values;
};

// Watches the calls on a server's connection. A call that has had no answer for a third of
// the wait gets a connection tried beside it: a server that cannot give one within another
// third does not answer at all (stopped, or its machine gone), and the call's link is cut so
// that the call fails instead of waiting for ever. A server that answers the new connection
// is only busy, and the call waits on.
class TLibrary::ServerWatch
{
public:
    ServerWatch(PGconn* conn, const QList<QPair<QByteArray, QByteArray>>& params, int wait)
        : fConn(conn), fParams(params), fPatience(std::chrono::seconds(std::max(1, wait / 3)))
    {
        fThread = std::thread([this] { run(); });
    }
    ~ServerWatch()
    {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fWake.notify_all();
        fThread.join();
    }
    // A call starts, or has had an answer.
    void answered()
    {
        std::lock_guard lock(fLock);
        fSince = std::chrono::steady_clock::now();
        if (!fActive) {
            fActive = true;
            fWake.notify_all();
        }
    }
    void idle()
    {
        std::lock_guard lock(fLock);
        fActive = false;
    }
    bool cut() const { return fCut; }

private:
    void run()
    {
        std::unique_lock lock(fLock);
        while (!fStop) {
            if (!fActive || fCut) {
                fWake.wait(lock);
                continue;
            }
            const auto due = fSince + fPatience;
            if (std::chrono::steady_clock::now() < due) {
                fWake.wait_until(lock, due);
                continue;
            }
            lock.unlock();
            const bool answers = serverAnswers();
            lock.lock();
            if (fStop)
                break;
            if (!answers && fActive && std::chrono::steady_clock::now() >= fSince + fPatience) {
                fCut = true;
                cutLink(fConn);
            } else {
                fSince = std::chrono::steady_clock::now();
            }
        }
    }
    // Whether the server gives a new connection, or at least says why not.
    bool serverAnswers() const
    {
        QList<const char*> keys, values;
        for (const auto& [k, v] : fParams) {
            if (v.isEmpty())
                continue;
            keys << k.constData();
            values << v.constData();
        }
        keys << nullptr;
        values << nullptr;
        PGconn* probe = PQconnectdbParams(keys.constData(), values.constData(), 0);
        const bool ok = PQstatus(probe) == CONNECTION_OK;
        // A refusal the server itself gives (too many connections, a password) is an answer.
        const bool refused = !ok && QByteArray(PQerrorMessage(probe)).contains("FATAL");
        PQfinish(probe);
        return ok || refused;
    }

    PGconn* const fConn;
    const QList<QPair<QByteArray, QByteArray>> fParams;
    const std::chrono::steady_clock::duration fPatience;
    std::mutex fLock;
    std::condition_variable fWake;
    std::chrono::steady_clock::time_point fSince;
    bool fActive = false;
    bool fStop = false;
    std::atomic<bool> fCut{false};
    std::thread fThread;
};

// A call under way, for the watch of a server's connection.
class TLibrary::Busy
{
public:
    explicit Busy(ServerWatch* watch) : fWatch(watch)
    {
        if (fWatch)
            fWatch->answered();
    }
    ~Busy()
    {
        if (fWatch)
            fWatch->idle();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    ServerWatch* fWatch;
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
    fWatch.reset();
    fShareTransaction = false;
    sqlite3_finalize(fInsert);
    sqlite3_finalize(fUpdate);
    fInsert = fUpdate = nullptr;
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

void TLibrary::setCache(int kib)
{
    if (fSqliteHandle)
        sqlite3_exec(static_cast<sqlite3*>(fSqliteHandle),
                     QByteArray("PRAGMA cache_size=" + QByteArray::number(kib)).constData(),
                     nullptr, nullptr, nullptr);
}

bool TLibrary::wasCancelled() const
{
    return !fError.isEmpty() && fError == Msg(msgLibCancelled, fLang);
}

void TLibrary::interrupt()
{
    QMutexLocker lock(&fHandleLock);
    fInterrupted = true;
    if (fSqliteHandle)
        sqlite3_interrupt(static_cast<sqlite3*>(fSqliteHandle));
    // A server that does not answer would not hear a cancel request either: the link is
    // cut, the statement fails at once and the server rolls its transaction back.
    if (fServerHandle)
        cutLink(static_cast<PGconn*>(fServerHandle));
}

bool TLibrary::fail(const QString& text)
{
    // A call whose link was cut failed for that, whatever the driver made of it.
    const bool interrupted = fInterrupted.exchange(false);
    fError = fWatch && fWatch->cut() ? Msg(msgLibNoAnswer, fLang).arg(fLocation).arg(fServerWait)
             : interrupted           ? Msg(msgLibCancelled, fLang)
                                     : text;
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
    if (!(fShared ? openServer(prompt) : openFile()))
        return false;
    // Imports, lists and interruptions go through the client library's own interface on
    // the driver's connection: a driver that runs another copy of it cannot serve.
    {
        const QSqlDatabase db = QSqlDatabase::database(fConnection, false);
        void* handle = fShared ? static_cast<void*>(serverOf(db)) : sqliteOf(db);
        if (!handle) {
            close();
            return fail(Msg(msgLibNotOpened, fLang)
                            .arg(fLocation, QStringLiteral("Qt's %1 driver does not run the client "
                                                           "library this program is built with")
                                                .arg(db.driverName())));
        }
        QMutexLocker lock(&fHandleLock);
        (fShared ? fServerHandle : fSqliteHandle) = handle;
    }
    if (fSqliteHandle) {
        fEngineStats = addStatsFunction(static_cast<sqlite3*>(fSqliteHandle));
        auto wait = std::make_shared<BusyWait>(BusyWait{&fInterrupted, {}});
        sqlite3_busy_handler(static_cast<sqlite3*>(fSqliteHandle), busyWait, wait.get());
        fBusyWait = wait;
    }
    if (fShared && fServerHandle)
        fWatch =
            std::make_unique<ServerWatch>(static_cast<PGconn*>(fServerHandle), fProbe, fServerWait);
    bool migrated = false;
    {
        const Busy busy(fWatch.get());
        migrated = migrate();
    }
    if (!migrated) {
        close();
        return false;
    }
    return true;
}

bool TLibrary::openServer(const PasswordPrompt& prompt)
{
    Address a;
    if (!parseAddress(fLocation, a))
        return fail(Msg(msgLibBadAddress, fLang).arg(fLocation));
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return fail(Msg(msgLibNoDriver, fLang).arg(QStringLiteral("QPSQL")));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), fConnection);
    db.setHostName(a.host);
    if (a.port > 0)
        db.setPort(a.port);
    db.setUserName(a.user);
    db.setDatabaseName(a.database);
    // A server that stops answering holds no one for ever: the connection is bounded, the
    // link is watched by keep-alives (a network that drops it) and by the watch of each call
    // (a server that is there but silent). The connection's own settings make string literals
    // and LIKE read alike on every server, without warnings.
    const int step = std::max(2, fServerWait / 3);
    db.setConnectOptions(
        QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=%1;keepalives_interval=%2;"
                       "keepalives_count=3;options='-c standard_conforming_strings=on "
                       "-c client_min_messages=warning'")
            .arg(step)
            .arg(std::max(1, step / 2)));
    {
        QMutexLocker lock(&gPasswordsLock);
        db.setPassword(gPasswords.value(fLocation));
    }
    // libpq reads ~/.pgpass and PGPASSWORD itself; the user is asked only when the server
    // still wants a password.
    bool ok = db.open();
    if (!ok && prompt && db.lastError().text().contains(QLatin1String("password"))) {
        const QString password = prompt(fLocation);
        if (!password.isEmpty()) {
            db.setPassword(password);
            ok = db.open();
            if (ok) {
                QMutexLocker lock(&gPasswordsLock);
                gPasswords.insert(fLocation, password);
            }
        }
    }
    if (!ok) {
        const QString reason = db.lastError().text().trimmed();
        db = QSqlDatabase();
        close();
        return fail(Msg(msgLibNotOpened, fLang).arg(fLocation, reason));
    }
    fProbe = {{"host", a.host.toUtf8()},
              {"port", a.port > 0 ? QByteArray::number(a.port) : QByteArray()},
              {"user", a.user.toUtf8()},
              {"dbname", a.database.toUtf8()},
              {"password", db.password().toUtf8()},
              {"connect_timeout", QByteArray::number(step)}};
    return true;
}

bool TLibrary::openFile()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(Msg(msgLibNoDriver, fLang).arg(QStringLiteral("QSQLITE")));
    const QFileInfo fi(fLocation);
    if (fi.isDir())
        return fail(Msg(msgLibNotDatabase, fLang).arg(fLocation));
    if (!fi.exists())
        QDir().mkpath(fi.absolutePath());
    // Only the database driver ever opens the library's files: another descriptor of them,
    // once closed, would drop the locks this process holds on them. What is asked here is
    // asked of the file system.
    const QString log = fLocation + QStringLiteral("-wal"),
                  shared = fLocation + QStringLiteral("-shm");
    const auto writable = [](const QString& path) {
        const QFileInfo f(path);
        return f.exists() && f.isWritable();
    };
    const bool folderWritable = QFileInfo(fi.absolutePath()).isWritable();
    // A library is written where its file can be, and where its log and its shared memory
    // can be made or are there to be written.
    const bool writing =
        !fi.exists() ? folderWritable
                     : fi.isWritable() && (folderWritable || (writable(log) && writable(shared)));
    // A reader that could not write the library leaves its log and shared memory with the
    // library file's mode of then; a writer that owns them now makes them writable again,
    // as the library is.
    if (writing && fi.exists()) {
        for (const QString& made : {log, shared})
            if (QFileInfo::exists(made) && !writable(made))
                QFile::setPermissions(made, QFile::permissions(fLocation));
    }

    const auto attempt = [&](const QString& name, const QString& options) {
        close();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fConnection);
        db.setDatabaseName(name);
        db.setConnectOptions(options);
        if (!db.open())
            return db.lastError();
        // The first read shows a file that is not a database or is damaged.
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) ? QSqlError()
                                                                            : q.lastError();
    };
    // Another program may hold the write lock for a whole import: every statement waits for
    // it, the very first one included.
    const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyWaitMs);
    QSqlError error;
    if (writing) {
        const bool created = !fi.exists() || fi.size() == 0;
        error = attempt(fLocation, busy);
        if (!error.isValid()) {
            QSqlQuery q(QSqlDatabase::database(fConnection, false));
            // Rows hold a series of a few kilobytes: pages that take several of them leave
            // little unused. Only a new file takes a page size.
            if (created)
                q.exec(QStringLiteral("PRAGMA page_size=65536"));
            // The switch to the log does not always wait for another program that is making
            // the same new library: it is asked again until the busy wait would have ended.
            QDeadlineTimer deadline(kBusyWaitMs);
            while (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
                const int code = sqliteCode(q.lastError());
                if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || deadline.hasExpired()) {
                    error = q.lastError();
                    break;
                }
                QThread::msleep(20);
            }
        }
    }
    // A library that is only busy, or is no database, is not read instead of written.
    const int code = sqliteCode(error);
    const bool refused = code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_NOTADB ||
                         code == SQLITE_CORRUPT;
    if (!writing || (error.isValid() && !refused)) {
        // Read-only: the log and shared memory of others are read where they are; where
        // none can be made, nothing can write the library either, and it is read as it is.
        const QString readOnly = busy + QStringLiteral(";QSQLITE_OPEN_READONLY");
        const QSqlError writeError = error;
        if (fi.exists())
            error = attempt(fLocation, readOnly);
        if (error.isValid() && fi.exists()) {
            QUrl url = QUrl::fromLocalFile(fi.absoluteFilePath());
            url.setQuery(QStringLiteral("immutable=1"));
            error = attempt(url.toString(QUrl::FullyEncoded),
                            readOnly + QStringLiteral(";QSQLITE_OPEN_URI"));
        }
        if (!error.isValid())
            fReadOnly = true;
        else if (writeError.isValid() && sqliteCode(error) != SQLITE_NOTADB)
            error = writeError;
    }
    if (error.isValid()) {
        close();
        return fail(sqliteCode(error) == SQLITE_NOTADB
                        ? Msg(msgLibNotDatabase, fLang).arg(fLocation)
                        : Msg(msgLibNotOpened, fLang).arg(fLocation, error.text().trimmed()));
    }
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QSqlQuery q(db);
    // The log is synced at each commit: an import that was reported done survives a power
    // cut, at one sync per import.
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    // Reading needs few pages at a time: a scan of every result streams through a small
    // cache. An import takes a larger one while it runs.
    q.exec(QStringLiteral("PRAGMA cache_size=%1").arg(kReadCache));
    // Reads map the first 32 MiB of the file (most of the time the indexes and the newest
    // pages) instead of copying those pages out of the system's cache; a scan of a large
    // library beyond them does not keep the whole file mapped in the program.
    q.exec(QStringLiteral("PRAGMA mmap_size=33554432"));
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

// Reads every kept record and writes back, by id, what `change` makes of its row (the
// values bound before the id in `update`), or leaves it where `change` gives nothing.
// `columns` are read after the id and the record, for `change` to compare.
bool rewriteRows(
    QSqlDatabase& db, QString& error, const QString& columns, const QString& update,
    const std::function<std::optional<QVariantList>(const TArchQEL&, const QSqlQuery&)>& change)
{
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT id, record, %1 FROM results").arg(columns))) {
        error = read.lastError().text();
        return false;
    }
    QList<std::pair<qint64, QVariantList>> rows;
    while (read.next()) {
        const QByteArray record = read.value(1).toByteArray();
        if (record.size() != qsizetype(sizeof(TArchQEL)))
            continue;
        TArchQEL r;
        std::memcpy(&r, record.constData(), sizeof r);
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
        [&](const TArchQEL& r, const QSqlQuery& read) -> std::optional<QVariantList> {
            const TLibraryValues v = LibraryValues(r);
            if (same(read.value(2), v.m) && same(read.value(3), v.a) && same(read.value(4), v.h) &&
                same(read.value(5), v.patm) && same(read.value(6), v.t))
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
                       [](const TArchQEL& r, const QSqlQuery& read) -> std::optional<QVariantList> {
                           const int day = dayKey(r.Base.DateTime),
                                     minute = minuteKey(r.Base.DateTime);
                           if (day == read.value(2).toInt() && minute == read.value(3).toInt())
                               return std::nullopt;
                           return QVariantList{day, minute};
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
    static const char kInsert[] =
        "INSERT INTO results (model, serial, day, minute, num, record, series, comment, "
        "identity, instrument, source, imported, object, material, m, a, h, patm, t, "
        "object_key, material_key, comment_key, instrument_key) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23) "
        "ON CONFLICT (model, serial, day, minute, num) DO NOTHING";
    // The longer comment wins, as when files are merged; nothing else of a held result
    // changes.
    static const char kUpdate[] =
        "UPDATE results SET comment = ?1, comment_key = ?2 WHERE model = ?3 AND serial = ?4 AND "
        "day = ?5 AND minute = ?6 AND num = ?7 AND length(comment) < ?8";
    if ((!fInsert && sqlite3_prepare_v2(db, kInsert, -1, &fInsert, nullptr) != SQLITE_OK) ||
        (!fUpdate && sqlite3_prepare_v2(db, kUpdate, -1, &fUpdate, nullptr) != SQLITE_OK))
        return failed(true);
    sqlite3_stmt* const insert = fInsert;
    sqlite3_stmt* const update = fUpdate;

    const TQelInfo& info = batch.info;
    const QByteArray identity(reinterpret_cast<const char*>(&info), sizeof info);
    const QString instrumentName = DeviceDisplayName(info, enUS);
    const QByteArray instrument = instrumentName.toUtf8();
    const QByteArray instrumentKey = folded(instrumentName).toUtf8();
    QByteArray source = batch.source.toUtf8();
    const QByteArray imported = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    const auto text = [](sqlite3_stmt* s, int at, const QByteArray& v) {
        sqlite3_bind_text(s, at, v.constData(), int(v.size()), SQLITE_STATIC);
    };
    // An empty blob is bound as one, never as NULL.
    const auto blob = [](sqlite3_stmt* s, int at, const QByteArray& v) {
        if (v.isEmpty())
            sqlite3_bind_zeroblob(s, at, 0);
        else
            sqlite3_bind_blob(s, at, v.constData(), int(v.size()), SQLITE_STATIC);
    };
    const auto real = [](sqlite3_stmt* s, int at, const std::optional<double>& v) {
        if (v)
            sqlite3_bind_double(s, at, *v);
        else
            sqlite3_bind_null(s, at);
    };
    sqlite3_bind_int(insert, 1, info.DevType);
    sqlite3_bind_int(insert, 2, info.SerialNumber);
    blob(insert, 9, identity);
    text(insert, 10, instrument);
    text(insert, 11, source);
    text(insert, 12, imported);
    text(insert, 23, instrumentKey);
    sqlite3_bind_int(update, 3, info.DevType);
    sqlite3_bind_int(update, 4, info.SerialNumber);

    qsizetype done = batch.done;
    const qsizetype total = batch.results.size();
    for (const ImportSource& row : batch.rows) {
        const ImportRow r =
            importRow(batch.results[row.result], batch.results[row.comment].UserComment);
        if (!batch.sources.isEmpty()) {
            source = batch.sources[row.result].toUtf8();
            text(insert, 11, source);
        }
        const auto [day, minute, num] = row.key;
        sqlite3_bind_int(insert, 3, day);
        sqlite3_bind_int(insert, 4, minute);
        sqlite3_bind_int(insert, 5, num);
        blob(insert, 6, r.record);
        blob(insert, 7, r.series);
        blob(insert, 8, r.comment);
        text(insert, 13, r.object);
        text(insert, 14, r.material);
        sqlite3_bind_double(insert, 15, r.m);
        real(insert, 16, r.a);
        real(insert, 17, r.h);
        sqlite3_bind_double(insert, 18, r.patm);
        real(insert, 19, r.t);
        text(insert, 20, r.objectKey);
        text(insert, 21, r.materialKey);
        text(insert, 22, r.commentKey);
        if (sqlite3_step(insert) != SQLITE_DONE)
            return failed(true);
        sqlite3_reset(insert);
        if (sqlite3_changes(db) > 0) {
            ++count.added;
        } else {
            ++count.held;
            if (!r.comment.isEmpty()) {
                blob(update, 1, r.comment);
                text(update, 2, r.commentKey);
                sqlite3_bind_int(update, 5, day);
                sqlite3_bind_int(update, 6, minute);
                sqlite3_bind_int(update, 7, num);
                sqlite3_bind_int64(update, 8, r.comment.size());
                if (sqlite3_step(update) != SQLITE_DONE)
                    return failed(true);
                sqlite3_reset(update);
                count.commentsUpdated += sqlite3_changes(db);
            }
        }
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

bool TLibrary::importIntoServer(const ImportBatch& batch, TLibraryImportCount& count,
                                const Progress& progress)
{
    PGconn* db = static_cast<PGconn*>(fServerHandle);
    if (!db)
        return fail(Msg(msgLibImportFailed, fLang) + Msg(msgLibClosed, fLang));
    // Every way out but the end rolls the transaction back.
    const auto rolledBack = [&](const QString& why) {
        PgResult(PQexec(db, "ROLLBACK"));
        return fail(why);
    };
    // A statement's error, or the connection's where there is no result.
    const auto failed = [&](const PgResult* result) {
        return rolledBack(
            Msg(msgLibImportFailed, fLang) +
            QString::fromUtf8(result ? PQresultErrorMessage(result->r) : PQerrorMessage(db))
                .trimmed());
    };
    const auto exec = [&](const char* sql, const QList<QByteArray>& params = {}) {
        QList<const char*> values;
        for (const QByteArray& p : params)
            values << p.constData();
        return std::make_unique<PgResult>(PQexecParams(db, sql, int(values.size()), nullptr,
                                                       values.constData(), nullptr, nullptr, 0));
    };
    const TQelInfo& info = batch.info;
    const QByteArray model = QByteArray::number(info.DevType);
    const QByteArray serial = QByteArray::number(info.SerialNumber);
    if (!fShareTransaction) {
        const auto begin = exec("BEGIN");
        if (!begin->ok())
            return fail(Msg(msgLibImportFailed, fLang) +
                        QString::fromUtf8(PQresultErrorMessage(begin->r)).trimmed());
    }
    // Imports of one instrument's results follow each other: each finds what the one before
    // it wrote, and the rows it adds go in whole, by the server's bulk path.
    if (const auto lock = exec("SELECT pg_advisory_xact_lock(81726355, $1::int * 65536 + $2::int)",
                               {model, serial});
        !lock->ok())
        return failed(lock.get());
    std::set<ImportSource::Key> held;
    {
        QList<int> days, minutes, nums;
        for (const ImportSource& s : batch.rows) {
            days << std::get<0>(s.key);
            minutes << std::get<1>(s.key);
            nums << std::get<2>(s.key);
        }
        // Each result is looked up by the library's key, one probe of the index per result
        // whatever the server believes of the table's size.
        const auto found = exec(
            "SELECT k.day, k.minute, k.num FROM unnest($3::int[], $4::int[], $5::int[]) AS "
            "k(day, minute, num) CROSS JOIN LATERAL (SELECT 1 FROM results r WHERE r.model = $1 "
            "AND r.serial = $2 AND r.day = k.day AND r.minute = k.minute AND r.num = k.num "
            "LIMIT 1) AS held",
            {model, serial, intArray(days), intArray(minutes), intArray(nums)});
        if (!found->ok())
            return failed(found.get());
        for (int i = 0; i < PQntuples(found->r); ++i)
            held.insert({std::atoi(PQgetvalue(found->r, i, 0)),
                         std::atoi(PQgetvalue(found->r, i, 1)),
                         std::atoi(PQgetvalue(found->r, i, 2))});
    }
    if (fWatch)
        fWatch->answered();

    const QByteArray identity(reinterpret_cast<const char*>(&info), sizeof info);
    const QString instrumentName = DeviceDisplayName(info, enUS);
    const QByteArray instrument = instrumentName.toUtf8();
    const QByteArray instrumentKey = folded(instrumentName).toUtf8();
    const QByteArray source = batch.source.toUtf8();
    const QByteArray imported = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    const qsizetype total = batch.results.size();
    qsizetype done = batch.done;
    const auto cancelled = [&] { return rolledBack(Msg(msgLibCancelled, fLang)); };

    // The new results, through COPY.
    QList<const ImportSource*> heldRows;
    if (qsizetype(held.size()) < batch.rows.size()) {
        const auto copy = exec(
            "COPY results (model, serial, day, minute, num, record, series, comment, identity, "
            "instrument, source, imported, object, material, m, a, h, patm, t, object_key, "
            "material_key, comment_key, instrument_key) FROM STDIN (FORMAT binary)");
        if (PQresultStatus(copy->r) != PGRES_COPY_IN)
            return failed(copy.get());
        CopyWriter w;
        const auto send = [&] {
            QByteArray& b = w.buffer();
            const bool ok = PQputCopyData(db, b.constData(), int(b.size())) == 1;
            b.clear();
            return ok;
        };
        for (const ImportSource& s : batch.rows) {
            if (held.count(s.key)) {
                heldRows << &s;
                continue;
            }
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
            ++count.added;
            ++done;
            if (w.buffer().size() >= (1 << 20) && !send())
                return failed(nullptr);
            if (done % 256 == 0) {
                if (fWatch)
                    fWatch->answered();
                if (progress && !progress(done, total)) {
                    PQputCopyEnd(db, "cancelled");
                    PgResult(PQgetResult(db));
                    return cancelled();
                }
            }
        }
        w.end();
        if (!send() || PQputCopyEnd(db, nullptr) != 1)
            return failed(nullptr);
        const PgResult copied(PQgetResult(db));
        // The end of the COPY's results.
        while (PGresult* more = PQgetResult(db))
            PQclear(more);
        if (!copied.ok())
            return failed(&copied);
    } else {
        for (const ImportSource& s : batch.rows)
            heldRows << &s;
    }

    // The held results: a longer comment replaces theirs, as when files are merged; nothing
    // else of them changes.
    for (const ImportSource* s : heldRows) {
        ++count.held;
        ++done;
        const QString& comment = batch.results[s->comment].UserComment;
        if (!comment.isEmpty()) {
            const QByteArray bytes = commentBytes(comment);
            const QByteArray key = folded(comment).toUtf8();
            const QByteArray day = QByteArray::number(std::get<0>(s->key));
            const QByteArray minute = QByteArray::number(std::get<1>(s->key));
            const QByteArray num = QByteArray::number(std::get<2>(s->key));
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
                return failed(&updated);
            count.commentsUpdated += std::atoi(PQcmdTuples(updated.r));
        }
        if (done % 256 == 0) {
            if (fWatch)
                fWatch->answered();
            if (progress && !progress(done, total))
                return cancelled();
        }
    }
    if (fShareTransaction) {
        fSharedAdded += count.added - batch.added;
    } else if (count.added > batch.added) {
        const auto counted = exec("INSERT INTO result_counts (delta) VALUES ($1)",
                                  {QByteArray::number(count.added - batch.added)});
        if (!counted->ok())
            return failed(counted.get());
    }
    if (progress && !progress(total, total))
        return cancelled();
    if (!fShareTransaction) {
        const auto commit = exec("COMMIT");
        if (!commit->ok())
            return failed(commit.get());
    }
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
            // The nameplate's form ends the display name ("QEL-1.2 № A005"). Compared as
            // text, not as a pattern: nothing in it is special to either back end.
            const QString tail = u' ' + folded(f.instrument.trimmed());
            parts << (fShared ? QStringLiteral("right(instrument_key, ?) = ?")
                              : QStringLiteral("substr(instrument_key, -?) = ?"));
            w.values << int(tail.toUcs4().size()) << tail;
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
        // A search is a text found inside, of any length, the same on both back ends: no
        // pattern, so no character in it is special and no length makes it too complex.
        const QString find =
            fShared ? QStringLiteral("strpos(%1, ?) > 0") : QStringLiteral("instr(%1, ?) > 0");
        parts << u'(' + find.arg(QLatin1String("object_key")) + QStringLiteral(" OR ") +
                     find.arg(QLatin1String("material_key")) + QStringLiteral(" OR ") +
                     find.arg(QLatin1String("comment_key")) + u')';
        const QString text = folded(f.search);
        w.values << text << text << text;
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
    const Busy busy(fWatch.get());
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
    case TLibrarySort::kComment:
        // Kept letter case aside, as the archive writes it: a line with a space opens with
        // an apostrophe, which the order passes over.
        keys = {QStringLiteral("ltrim(comment_key, '''')")};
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
        if (sort.column == TLibrarySort::kComment)
            parts << QStringLiteral("(%1 = '')").arg(k);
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
    const Busy busy(fWatch.get());
    if (fInterrupted.exchange(false))
        return fail(Msg(msgLibCancelled, fLang));
    if (!isOpen())
        return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
    const Where w = where(filter);
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    // Forward only: rows are handed on as they come, none is cached.
    q.setForwardOnly(true);
    // The series' length is read from the row's header on both back ends, never the
    // series itself unless it is wanted.
    q.prepare(QStringLiteral("SELECT id, record, comment, identity, instrument, source, imported, "
                             "length(series)") +
              (whole ? QStringLiteral(", series") : QString()) + QStringLiteral(" FROM results") +
              w.sql + orderBy(sort, fShared) +
              (limit >= 0 ? QStringLiteral(" LIMIT ? OFFSET ?") : QString()));
    for (const QVariant& v : w.values)
        q.addBindValue(v);
    if (limit >= 0) {
        q.addBindValue(limit);
        q.addBindValue(std::max<qint64>(offset, 0));
    }
    if (fSqliteHandle)
        return selectFile(q.lastQuery(), w.values, limit, offset, whole, sink);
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
        e.result.Instrument = e.info;
        e.result.UserComment = commentFromBytes(q.value(2).toByteArray());
        e.instrument = q.value(4).toString();
        e.source = q.value(5).toString();
        e.imported = importedTime(q.value(6).toString());
        e.samplesHeld = q.value(7).toLongLong() / 2;
        if (whole)
            e.result.Samples = seriesFromBytes(q.value(8).toByteArray());
        if (fWatch)
            fWatch->answered();
        if (!sink(e))
            return true;
    }
    if (q.lastError().isValid())
        return fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
    return true;
}

bool TLibrary::selectFile(const QString& sql, const QVariantList& values, qint64 limit,
                          qint64 offset, bool whole, const EntrySink& sink)
{
    // SQLite's own interface hands each column over as it lies in the page: no value of a
    // row is copied that the entry does not take.
    sqlite3* db = static_cast<sqlite3*>(fSqliteHandle);
    sqlite3_stmt* st = nullptr;
    const auto failed = [&] {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return fail(Msg(msgLibQueryFailed, fLang) + why);
    };
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        return failed();
    int at = 0;
    for (const QVariant& v : values) {
        ++at;
        if (v.typeId() == QMetaType::QString) {
            const QByteArray b = v.toString().toUtf8();
            sqlite3_bind_text(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(st, at, v.toLongLong());
        }
    }
    if (limit >= 0) {
        sqlite3_bind_int64(st, ++at, limit);
        sqlite3_bind_int64(st, ++at, std::max<qint64>(offset, 0));
    }
    const auto bytes = [&](int column) {
        return QByteArrayView(static_cast<const char*>(sqlite3_column_blob(st, column)),
                              sqlite3_column_bytes(st, column));
    };
    // Rows of one import share their instrument, source and time: a text like the last
    // row's is that text again, without being decoded anew.
    struct Text
    {
        QByteArray raw;
        QString text;
    } last[3];
    // True when the text is not the last row's.
    const auto text8 = [&](int column, Text& kept) {
        const QByteArrayView raw(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
        if (!kept.raw.isNull() && raw == kept.raw)
            return false;
        kept.raw = raw.toByteArray();
        kept.text = QString::fromUtf8(raw);
        return true;
    };
    TLibraryEntry e;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        e.id = sqlite3_column_int64(st, 0);
        const QByteArrayView record = bytes(1), identity = bytes(3);
        if (record.size() != qsizetype(sizeof(TArchQEL)) ||
            identity.size() != qsizetype(sizeof(TQelInfo))) {
            sqlite3_finalize(st);
            return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibDamagedRow, fLang).arg(e.id));
        }
        std::memcpy(&e.result.ArchRes, record.data(), sizeof(TArchQEL));
        std::memcpy(&e.info, identity.data(), sizeof(TQelInfo));
        e.result.Instrument = e.info;
        const QByteArrayView comment = bytes(2);
        e.result.UserComment =
            QString(reinterpret_cast<const QChar*>(comment.data()), comment.size() / 2);
        if (text8(4, last[0]))
            e.instrument = last[0].text;
        if (text8(5, last[1]))
            e.source = last[1].text;
        if (text8(6, last[2]))
            e.imported = importedTime(last[2].text);
        e.samplesHeld = sqlite3_column_int64(st, 7) / 2;
        if (whole) {
            const QByteArrayView series = bytes(8);
            e.result.Samples.resize(series.size() / 2);
            if (!e.result.Samples.isEmpty())
                std::memcpy(e.result.Samples.data(), series.data(),
                            size_t(e.result.Samples.size()) * 2);
        }
        if (!sink(e)) {
            sqlite3_finalize(st);
            return true;
        }
    }
    if (step != SQLITE_DONE)
        return failed();
    sqlite3_finalize(st);
    return true;
}

qint64 TLibrary::idOf(const TQelInfo& info, const TArchBase& base)
{
    fError.clear();
    const Busy busy(fWatch.get());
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
    const Busy busy(fWatch.get());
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
    const Busy busy(fWatch.get());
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

bool TLibrary::exportArchive(const TLibraryFilter& filter, const QString& fileName, qint64* written)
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
    return true;
}

std::optional<QList<TLibraryGroupStats>> TLibrary::stats(const TLibraryFilter& filter,
                                                         TLibraryGroup by)
{
    fError.clear();
    const Busy busy(fWatch.get());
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
        return by == TLibraryGroup::day ? dayText(key.toInt()) : key;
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

namespace {

// A result whose instrument its file does not name is the instrument's of the file's header.
QList<TCalcQEL>& ownInstruments(const TQelInfo& header, QList<TCalcQEL>& results)
{
    for (TCalcQEL& r : results)
        if (r.Instrument.DevType == devUnknown)
            r.Instrument = header;
    return results;
}

} // namespace

bool ImportArchiveFiles(TLibrary& library, const QStringList& names, const ArchiveLoader& load,
                        TLibraryFilesImport& out,
                        const std::function<bool(qsizetype done, qsizetype total)>& progress)
{
    // A transaction holds this many results or files at most: a commit's work stays bounded
    // while small files share their commits. Files that follow each other go in together, a
    // group of them at a time, each result under its own instrument.
    constexpr qsizetype kResults = 65536, kFiles = 20000, kGroupResults = 4096, kGroupFiles = 512;
    out = {};
    const auto named = [&](qsizetype i, const QString& reason) {
        out.failed << names[i] + QStringLiteral(": ") + reason;
    };
    struct Group
    {
        QList<TCalcQEL> results;
        QStringList sources;
        QList<qsizetype> files;
    } group;
    // The files of the open transaction, and what they brought.
    QList<qsizetype> pending;
    TLibraryImportCount pendingCount;
    qsizetype pendingResults = 0;
    // Cancelled while a transaction was under way: by the caller's answer, or by the library
    // interrupted before the caller was asked.
    bool during = false;
    const auto cancelledNow = [&](qsizetype at) {
        during = during || library.wasCancelled() || (progress && !progress(at, names.size()));
        return during;
    };
    // A transaction failed, which took its other files' work with it: each goes in again on
    // its own, so that only a file that fails by itself is left out.
    const auto oneByOne = [&](const QList<qsizetype>& files) {
        for (const qsizetype i : files) {
            if (cancelledNow(i))
                return;
            TQelInfo info{};
            QList<TCalcQEL> loaded;
            QString source, error;
            TLibraryImportCount c;
            if (!load(i, info, loaded, source, error))
                named(i, error);
            else if (!library.import(ownInstruments(info, loaded), source, c))
                named(i, library.lastError());
            else
                out.count += c;
        }
    };
    const auto commit = [&] {
        const QList<qsizetype> files = pending;
        const TLibraryImportCount c = pendingCount;
        pending.clear();
        pendingCount = {};
        pendingResults = 0;
        if (library.commitImports())
            out.count += c;
        else if (!files.isEmpty() && !cancelledNow(files.first()))
            oneByOne(files);
    };
    // False when cancelled while the group went in.
    const auto flush = [&] {
        if (group.files.isEmpty())
            return true;
        Group g = std::move(group);
        group = {};
        if (!pending.isEmpty() && (pending.size() + g.files.size() > kFiles ||
                                   pendingResults + g.results.size() > kResults))
            commit();
        TLibraryImportCount c;
        if ((library.sharingTransaction() || library.beginImports()) &&
            library.import(g.results, g.sources, c)) {
            pending << g.files;
            pendingCount += c;
            pendingResults += g.results.size();
            return true;
        }
        const QString reason = library.lastError();
        const QList<qsizetype> files = pending;
        pending.clear();
        pendingCount = {};
        pendingResults = 0;
        // Cancelled while the group went in: the files of its transaction stay out too.
        if (cancelledNow(g.files.first()))
            return false;
        oneByOne(files);
        if (g.files.size() == 1)
            named(g.files.first(), reason);
        else
            oneByOne(g.files);
        return true;
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (progress && !progress(i, names.size())) {
            out.cancelled = true;
            break;
        }
        TQelInfo info{};
        QList<TCalcQEL> loaded;
        QString source, error;
        if (!load(i, info, loaded, source, error)) {
            named(i, error);
            continue;
        }
        ownInstruments(info, loaded);
        if (!group.files.isEmpty() &&
            (group.results.size() + loaded.size() > kGroupResults ||
             group.files.size() >= kGroupFiles) &&
            !flush()) {
            during = true;
            break;
        }
        group.files << i;
        for (qsizetype k = 0; k < loaded.size(); ++k)
            group.sources << source;
        group.results << loaded;
    }
    // Cancelled between files, the files read before go in; cancelled while a group went
    // in, nothing of its transaction does.
    if (!during)
        flush();
    if (!during && !pending.isEmpty())
        commit();
    out.cancelled = out.cancelled || during;
    library.rollbackImports();
    if (progress && !out.cancelled)
        progress(names.size(), names.size());
    return out.failed.isEmpty();
}
