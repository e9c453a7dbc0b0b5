// The library's statistics: per group, the statistics' own figures, computed inside the query
// on SQLite and from the rows on PostgreSQL.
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

// The values a result is summarised by, in the order of TLibraryGroupStats.
constexpr int kValues = 5;
// Member pointers in the order m, a, h, patm, t; index i matches kValueColumns and the qel_stats
// arguments that follow the group.
constexpr TLibrarySummary TLibraryGroupStats::*kSummaries[kValues] = {
    &TLibraryGroupStats::m, &TLibraryGroupStats::a, &TLibraryGroupStats::h,
    &TLibraryGroupStats::patm, &TLibraryGroupStats::t};
static_assert(kValues == sqCount_, "the statistics' quantities, in their order");

// Repacks the accumulator's figures into a summary for the library's groups.
TLibrarySummary summaryOf(const TStatAccumulator& acc)
{
    const TStatFigures f = acc.figures();
    return {f.n, f.mean, f.sd, f.cv, f.min, f.max};
}

// results counts every row of the group; each accumulator counts only the rows where its value is
// not NULL.
struct StatsGroup
{
    qint64 results = 0;
    TStatAccumulator values[kValues];
};
// Transparent, so find() can take a string_view without first building a std::string.
struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
// last stays valid when the map grows, because elements of an unordered_map keep their addresses
// through a rehash.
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
    // SQLite zeroes this pointer-sized slot on the first call for the query; it returns null only
    // when it cannot allocate the slot.
    auto** groups = static_cast<StatsGroups**>(sqlite3_aggregate_context(ctx, sizeof(void*)));
    if (!groups) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // The groups are created at the first row and freed by statsFinal.
    if (!*groups)
        *groups = new StatsGroups;
    // A NULL group reads as the empty key; an integer group, such as day, comes as its decimal
    // text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view key(text ? text : "", size_t(sqlite3_value_bytes(argv[0])));
    StatsGroups& all = **groups;
    // A hash lookup only when the key differs from the previous row's key.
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

// With no rows the slot was never set, and the value is an empty blob. Otherwise it is a count,
// then for each group its key, its results and, for each of the five values, n, mean, sd, cv, min
// and max.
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
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since out is freed on return.
    sqlite3_result_blob64(ctx, out.constData(), sqlite3_uint64(out.size()), SQLITE_TRANSIENT);
}

} // namespace

namespace libsql {

// Adds qel_stats() to an SQLite connection of Qt's driver, when the driver runs the very
// SQLite this library is built with; false leaves the statistics to the program.
bool addStatsFunction(sqlite3* s)
{
    // Registers six arguments in UTF-8; when this fails, stats() reads the rows itself.
    return sqlite3_create_function_v2(s, "qel_stats", 6, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                      nullptr, nullptr, statsStep, statsFinal,
                                      nullptr) == SQLITE_OK;
}

} // namespace libsql

// An empty list gives the figures of an accumulator that was given nothing.
TLibrarySummary Summarise(const QList<double>& values)
{
    TStatAccumulator acc;
    for (const double v : values)
        acc.add(v);
    const TStatFigures f = acc.figures();
    return {f.n, f.mean, f.sd, f.cv, f.min, f.max};
}

// day, and any value not listed, maps to Day.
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

// A quantity with n == 0 gets empty figures, whatever else its summary holds.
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

namespace {

// Every way reads a result's values through the one accumulator: inside SQLite, from the
// server's count, mean, variance and extremes, or (an SQLite of another build) row by row
// here.
enum class StatsWay
{
    inEngine,
    fromAggregates,
    rowByRow
};

// The value columns in the order of kSummaries.
const char* const kValueColumns[kValues] = {"m", "a", "h", "patm", "t"};

// Day groups by its integer key column; stats() turns the key into text through dayText.
QString groupColumn(TLibraryGroup by)
{
    switch (by) {
    case TLibraryGroup::object:
        return QStringLiteral("object");
    case TLibraryGroup::material:
        return QStringLiteral("material");
    case TLibraryGroup::instrument:
        return QStringLiteral("instrument");
    case TLibraryGroup::day:
        break;
    }
    return QStringLiteral("day");
}

// The WHERE clause follows FROM in every form, and only the aggregate form groups on the server:
// e.g. by object it reads the group, count(*), then five columns for each of m, a, h, patm and t,
// 27 in all.
QString statsSql(StatsWay way, const QString& column, const QString& where)
{
    if (way == StatsWay::inEngine)
        return QStringLiteral("SELECT qel_stats(%1, m, a, h, patm, t) FROM results").arg(column) +
               where;
    if (way == StatsWay::rowByRow)
        return QStringLiteral("SELECT %1, m, a, h, patm, t FROM results").arg(column) + where;
    // var_samp is the server's own stable sum of squared deviations, so values far from 0
    // with a small spread keep their digits.
    QString sql = QStringLiteral("SELECT %1, count(*)").arg(column);
    for (const char* v : kValueColumns)
        sql += QStringLiteral(", count(%1), avg(%1), var_samp(%1), min(%1), max(%1)")
                   .arg(QLatin1String(v));
    return sql + QStringLiteral(" FROM results") + where + QStringLiteral(" GROUP BY ") + column;
}

// The groups qel_stats() gives, as one value; false when that value is damaged.
bool readEngineStats(QSqlQuery& q, const std::function<QString(const QString&)>& groupName,
                     QList<TLibraryGroupStats>& out)
{
    // No row, or an empty blob, gives zero groups and counts as undamaged.
    const QByteArray blob = q.next() ? q.value(0).toByteArray() : QByteArray();
    QDataStream in(blob);
    quint32 count = 0;
    if (!blob.isEmpty())
        in >> count;
    // Reading stops at the first stream error, and that error is what the function returns.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        TLibraryGroupStats g;
        QByteArray key;
        qint64 results = 0;
        in >> key >> results;
        g.group = groupName(QString::fromUtf8(key));
        g.results = results;
        // Fields are read in the order statsFinal wrote them.
        for (const auto member : kSummaries) {
            TLibrarySummary& v = g.*member;
            in >> v.n >> v.mean >> v.sd >> v.cv >> v.min >> v.max;
        }
        out.append(g);
    }
    return in.status() == QDataStream::Ok;
}

// Each quantity takes five columns from column 2 onward: m at 2 to 6, a at 7 to 11, h at 12 to 16,
// and so on.
void readServerStats(QSqlQuery& q, const std::function<QString(const QString&)>& groupName,
                     QList<TLibraryGroupStats>& out)
{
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
}

void readRowStats(QSqlQuery& q, const std::function<QString(const QString&)>& groupName,
                  QList<TLibraryGroupStats>& out)
{
    // Rows come in no particular order, so groups are gathered by key; stats() sorts the result
    // later.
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

} // namespace

// The server's aggregates are used on PostgreSQL, qel_stats() on an SQLite that registered it, and
// otherwise every row is read here.
std::optional<QList<TLibraryGroupStats>> TLibrary::stats(const TLibraryFilter& filter,
                                                         TLibraryGroup by)
{
    fError.clear();
    const Busy busy(fWatch.get());
    if (!isOpen()) {
        fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
        return std::nullopt;
    }
    const StatsWay way = fShared        ? StatsWay::fromAggregates
                         : fEngineStats ? StatsWay::inEngine
                                        : StatsWay::rowByRow;
    // The filter's values are bound by position, in the order the clause gives them.
    const Where w = where(filter);
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    q.setForwardOnly(true);
    q.prepare(statsSql(way, groupColumn(by), w.sql));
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
    if (way == StatsWay::inEngine)
        damaged = !readEngineStats(q, groupName, out);
    else if (way == StatsWay::fromAggregates)
        readServerStats(q, groupName, out);
    else
        readRowStats(q, groupName, out);
    // A damaged blob with no SQL error still fails, with an empty error text after the message.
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
