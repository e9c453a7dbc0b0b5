// The results library on Qt SQL: opening and closing a library on SQLite or PostgreSQL, the
// connection's settings and its watch. The schema and its migrations, imports, queries and
// statistics each have a file of their own.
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

// Whether an SQLite library is written, not only read: where its file can be, and where its
// log and its shared memory can be made or are there to be written. Only the database driver
// ever opens the library's files (another descriptor of them, once closed, would drop the
// locks this process holds on them): what is asked here is asked of the file system.
bool mayWrite(const QFileInfo& fi)
{
    const QString location = fi.filePath();
    const QString log = location + QStringLiteral("-wal"),
                  shared = location + QStringLiteral("-shm");
    const auto writable = [](const QString& path) {
        const QFileInfo f(path);
        return f.exists() && f.isWritable();
    };
    const bool folderWritable = QFileInfo(fi.absolutePath()).isWritable();
    const bool writing =
        !fi.exists() ? folderWritable
                     : fi.isWritable() && (folderWritable || (writable(log) && writable(shared)));
    // A reader that could not write the library leaves its log and shared memory with the
    // library file's mode of then; a writer that owns them now makes them writable again,
    // as the library is.
    if (writing && fi.exists()) {
        for (const QString& made : {log, shared})
            if (QFileInfo::exists(made) && !writable(made))
                QFile::setPermissions(made, QFile::permissions(location));
    }
    return writing;
}

// A library opened for writing keeps its log beside it.
QSqlError switchToLog(const QSqlDatabase& db, bool created)
{
    QSqlQuery q(db);
    // Rows hold a series of a few kilobytes: pages that take several of them leave little
    // unused. Only a new file takes a page size.
    if (created)
        q.exec(QStringLiteral("PRAGMA page_size=65536"));
    // The switch to the log does not always wait for another program that is making the
    // same new library: it is asked again until the busy wait would have ended.
    QDeadlineTimer deadline(kBusyWaitMs);
    while (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        const int code = sqliteCode(q.lastError());
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || deadline.hasExpired())
            return q.lastError();
        QThread::msleep(20);
    }
    return {};
}

void tuneReading(const QSqlDatabase& db)
{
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
}

} // namespace

bool TLibraryEntry::seriesIncomplete() const
{
    return SeriesHoldsTooFew(result, samplesHeld);
}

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

TLibrary::Busy::Busy(ServerWatch* watch) : fWatch(watch)
{
    if (fWatch)
        fWatch->answered();
}

TLibrary::Busy::~Busy()
{
    if (fWatch)
        fWatch->idle();
}

void TLibrary::serverAnswered()
{
    if (fWatch)
        fWatch->answered();
}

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
    const bool writing = mayWrite(fi);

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
        if (!error.isValid())
            error = switchToLog(QSqlDatabase::database(fConnection, false), created);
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
    tuneReading(QSqlDatabase::database(fConnection, false));
    return true;
}
