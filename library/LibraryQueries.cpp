// Reading the library: the filter as SQL, counts, pages of results in an order, comments
// written back, deletions and exports to an archive file.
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
QString orderBy(const TLibrarySort& sort)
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
    case rcW:
        keys = {QStringLiteral("w")};
        break;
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
    case rcInstrument:
        keys = {QStringLiteral("instrument_key")};
        break;
    case rcImported:
        keys = {QStringLiteral("imported")}; // ISO 8601 in UTC, one width
        break;
    case rcComment:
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
        if (sort.column == rcComment)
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
              w.sql + orderBy(sort) +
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
        if (identity.size() != qsizetype(sizeof(TQelInfo)))
            return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibDamagedRow, fLang).arg(e.id));
        std::memcpy(&e.info, identity.constData(), sizeof(TQelInfo));
        e.result.Instrument = e.info;
        if (!DecodeResult(e.result.model(), record, e.result))
            return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibDamagedRow, fLang).arg(e.id));
        e.result.UserComment = commentFromBytes(q.value(2).toByteArray());
        e.instrument = q.value(4).toString();
        e.source = q.value(5).toString();
        e.imported = importedTime(q.value(6).toString());
        e.samplesHeld = q.value(7).toLongLong() / 2;
        if (whole)
            e.result.Samples = seriesFromBytes(q.value(8).toByteArray());
        serverAnswered();
        if (!sink(e))
            return true;
    }
    if (q.lastError().isValid())
        return fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
    return true;
}

namespace {

void bindValues(sqlite3_stmt* st, const QVariantList& values, qint64 limit, qint64 offset)
{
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
}

QByteArrayView columnBytes(sqlite3_stmt* st, int column)
{
    return QByteArrayView(static_cast<const char*>(sqlite3_column_blob(st, column)),
                          sqlite3_column_bytes(st, column));
}

// Rows of one import share their instrument, source and time: a text like the last row's is
// that text again, without being decoded anew.
struct KeptText
{
    QByteArray raw;
    QString text;

    // True when the column's text is not the last row's.
    bool take(sqlite3_stmt* st, int column)
    {
        const QByteArrayView now(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
        if (!raw.isNull() && now == raw)
            return false;
        raw = now.toByteArray();
        text = QString::fromUtf8(now);
        return true;
    }
};

// A row of a list into `e`; false for a row whose record or identity is damaged.
bool readEntry(sqlite3_stmt* st, bool whole, KeptText (&last)[3], TLibraryEntry& e)
{
    e.id = sqlite3_column_int64(st, 0);
    const QByteArrayView record = columnBytes(st, 1), identity = columnBytes(st, 3);
    if (identity.size() != qsizetype(sizeof(TQelInfo)))
        return false;
    std::memcpy(&e.info, identity.data(), sizeof(TQelInfo));
    e.result.Instrument = e.info;
    // The instrument's own bytes, decoded by its model's codec.
    if (!DecodeResult(e.result.model(), record, e.result))
        return false;
    const QByteArrayView comment = columnBytes(st, 2);
    e.result.UserComment =
        QString(reinterpret_cast<const QChar*>(comment.data()), comment.size() / 2);
    if (last[0].take(st, 4))
        e.instrument = last[0].text;
    if (last[1].take(st, 5))
        e.source = last[1].text;
    if (last[2].take(st, 6))
        e.imported = importedTime(last[2].text);
    e.samplesHeld = sqlite3_column_int64(st, 7) / 2;
    if (whole) {
        const QByteArrayView series = columnBytes(st, 8);
        e.result.Samples.resize(series.size() / 2);
        if (!e.result.Samples.isEmpty())
            std::memcpy(e.result.Samples.data(), series.data(),
                        size_t(e.result.Samples.size()) * 2);
    }
    return true;
}

} // namespace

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
    bindValues(st, values, limit, offset);
    KeptText last[3];
    TLibraryEntry e;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
        if (!readEntry(st, whole, last, e)) {
            sqlite3_finalize(st);
            return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibDamagedRow, fLang).arg(e.id));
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
