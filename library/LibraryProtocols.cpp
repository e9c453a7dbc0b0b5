// The records a laboratory keeps beside its results: each object's requirement and every
// protocol issued, its PDF kept byte for byte so that the very document can be given again.
#include "Library.h"
#include "LibrarySql.h"

#include "i18n/Messages.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// Each method below calls this after taking its Busy guard. It clears the last error, then refuses
// any call on a closed library and any write on a read-only one. It returns false with the message
// set through fail, so a caller can just return.
bool TLibrary::ready(bool write)
{
    fError.clear();
    if (!isOpen())
        return fail(Msg(msgLibQueryFailed, fLang) + Msg(msgLibClosed, fLang));
    if (write && fReadOnly)
        return fail(Msg(msgLibReadOnly, fLang).arg(fLocation));
    return true;
}

namespace {

QVariant minWValue(const TRequirement& r)
{
    // An absent minimum is bound as a null typed as LongLong, so the column holds NULL rather than
    // 0; requirements() reads that NULL back as an empty optional.
    return r.minW ? QVariant(qint64(*r.minW)) : QVariant(QMetaType(QMetaType::LongLong));
}

QVariant minMValue(const TRequirement& r)
{
    // As minWValue, but for the mass minimum, with a null typed as Double.
    return r.minM ? QVariant(*r.minM) : QVariant(QMetaType(QMetaType::Double));
}

// Runs `work` in a transaction of its own: committed when it gives true, else rolled back.
template <typename Work>
bool inTransaction(QSqlDatabase& db, bool shared, QString& error, Work work)
{
    // A shared library takes a plain BEGIN. A file library takes BEGIN IMMEDIATE, which gets
    // SQLite's write lock at the start instead of at the first write.
    QSqlQuery q(db);
    if (!q.exec(shared ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"))) {
        error = q.lastError().text().trimmed();
        return false;
    }
    // The work's own error is kept when it set one; otherwise the error is the failed COMMIT's.
    // The work may also return false without an error, as storeProtocol does on a taken number;
    // the caller then tells the cases apart.
    if (!work() || !q.exec(QStringLiteral("COMMIT"))) {
        if (error.isEmpty())
            error = q.lastError().text().trimmed();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

} // namespace

std::optional<TRequirements> TLibrary::requirements()
{
    const Busy busy(fWatch.get());
    if (!ready(false))
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    // Forward-only, since the rows are read once in order.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT object, min_w, min_m FROM requirements"))) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return std::nullopt;
    }
    TRequirements all;
    while (q.next()) {
        TRequirement r;
        // A NULL column leaves the matching optional unset, as minWValue and minMValue write it.
        if (!q.value(1).isNull())
            r.minW = uint32_t(q.value(1).toLongLong());
        if (!q.value(2).isNull())
            r.minM = q.value(2).toDouble();
        all.insert(q.value(0).toString(), r);
    }
    return all;
}

bool TLibrary::setRequirement(const QString& object, const TRequirement& requirement)
{
    const Busy busy(fWatch.get());
    if (!ready(true))
        return false;
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QString error;
    const bool ok = inTransaction(db, fShared, error, [&] {
        QSqlQuery q(db);
        // The old row goes first, so setting a requirement replaces it and clearing one removes
        // it, both in the same transaction.
        q.prepare(QStringLiteral("DELETE FROM requirements WHERE object = ?"));
        q.addBindValue(object);
        if (!q.exec()) {
            error = q.lastError().text().trimmed();
            return false;
        }
        // An empty requirement is kept as no row at all.
        if (requirement.isEmpty())
            return true;
        q.prepare(
            QStringLiteral("INSERT INTO requirements (object, min_w, min_m) VALUES (?, ?, ?)"));
        q.addBindValue(object);
        q.addBindValue(minWValue(requirement));
        q.addBindValue(minMValue(requirement));
        if (!q.exec())
            error = q.lastError().text().trimmed();
        return error.isEmpty();
    });
    return ok || fail(Msg(msgLibQueryFailed, fLang) + error);
}

bool TLibrary::setRequirements(const TRequirements& all)
{
    const Busy busy(fWatch.get());
    if (!ready(true))
        return false;
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QString error;
    const bool ok = inTransaction(db, fShared, error, [&] {
        QSqlQuery q(db);
        // The whole table is replaced in one transaction: objects missing from `all` lose their
        // requirement, and a failure on any row leaves the old table as it was.
        if (!q.exec(QStringLiteral("DELETE FROM requirements"))) {
            error = q.lastError().text().trimmed();
            return false;
        }
        // Prepared once and bound again for each row.
        q.prepare(
            QStringLiteral("INSERT INTO requirements (object, min_w, min_m) VALUES (?, ?, ?)"));
        for (auto it = all.begin(); it != all.end(); ++it) {
            // Empty entries are dropped, as setRequirement drops them.
            if (it->isEmpty())
                continue;
            q.addBindValue(it.key());
            q.addBindValue(minWValue(*it));
            q.addBindValue(minMValue(*it));
            if (!q.exec()) {
                error = q.lastError().text().trimmed();
                return false;
            }
        }
        return true;
    });
    return ok || fail(Msg(msgLibQueryFailed, fLang) + error);
}

// nullopt means the lookup failed, which is kept apart from false, meaning no protocol has this
// number.
std::optional<bool> TLibrary::hasProtocol(const QString& number)
{
    const Busy busy(fWatch.get());
    if (!ready(false))
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    q.prepare(QStringLiteral("SELECT count(*) FROM protocols WHERE number = ?"));
    q.addBindValue(number);
    if (!q.exec() || !q.next()) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return std::nullopt;
    }
    return q.value(0).toLongLong() > 0;
}

bool TLibrary::storeProtocol(const TProtocolForm& form, const QList<qint64>& resultIds,
                             const QByteArray& pdf)
{
    const Busy busy(fWatch.get());
    if (!ready(true))
        return false;
    // Given in both languages and picked by fLang when the number is refused.
    const TBiText taken{"Протокол № %1 уже выдан: у нового протокола должен быть новый номер.",
                        "Protocol No. %1 has been issued already: a new protocol needs a new "
                        "number."};
    QSqlDatabase db = QSqlDatabase::database(fConnection, false);
    QString error;
    bool refused = false;
    QJsonArray ids;
    for (const qint64 id : resultIds)
        ids.append(id);
    const bool ok = inTransaction(db, fShared, error, [&] {
        QSqlQuery q(db);
        // Looked up in the transaction: a number taken meanwhile by another program is
        // refused as well, and the constraint stands behind it.
        q.prepare(QStringLiteral("SELECT count(*) FROM protocols WHERE number = ?"));
        q.addBindValue(form.number);
        if (!q.exec() || !q.next()) {
            error = q.lastError().text().trimmed();
            return false;
        }
        // Setting refused and returning false rolls the transaction back. The check after
        // inTransaction then gives the taken-number message in place of a query error.
        if (q.value(0).toLongLong() > 0) {
            refused = true;
            return false;
        }
        // Releases the SELECT's result before the same query object is prepared again for the
        // insert.
        q.finish();
        q.prepare(QStringLiteral("INSERT INTO protocols (number, issued, replaces, form, results, "
                                 "pdf, sha256, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(form.number);
        q.addBindValue(form.issued.toString(Qt::ISODate));
        // With no protocol replaced, a string-typed NULL is stored rather than an empty text.
        q.addBindValue(form.replaces.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                               : QVariant(form.replaces));
        q.addBindValue(QString::fromUtf8(
            QJsonDocument(ProtocolFormToJson(form)).toJson(QJsonDocument::Compact)));
        q.addBindValue(QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)));
        q.addBindValue(pdf);
        // The hash is stored as lowercase hex beside the PDF, so a copy given later can be checked
        // against it.
        q.addBindValue(
            QString::fromLatin1(QCryptographicHash::hash(pdf, QCryptographicHash::Sha256).toHex()));
        // UTC with milliseconds, which protocols() reads back with the same format.
        q.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        if (!q.exec())
            error = q.lastError().text().trimmed();
        return error.isEmpty();
    });
    if (refused)
        return fail(taken(fLang).arg(form.number));
    return ok || fail(Msg(msgLibQueryFailed, fLang) + error);
}

std::optional<QList<TProtocolRecord>> TLibrary::protocols()
{
    const Busy busy(fWatch.get());
    if (!ready(false))
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    q.setForwardOnly(true);
    // Only length(pdf) is read here, so listing stays light; protocolPdf fetches the bytes for one
    // number. Dates are ISO text, so ordering by issued sorts them by date, and number breaks
    // ties.
    if (!q.exec(QStringLiteral("SELECT number, issued, replaces, form, results, sha256, "
                               "length(pdf), created FROM protocols ORDER BY issued, number"))) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return std::nullopt;
    }
    QList<TProtocolRecord> list;
    while (q.next()) {
        TProtocolRecord r;
        r.number = q.value(0).toString();
        r.issued = QDate::fromString(q.value(1).toString(), Qt::ISODate);
        r.replaces = q.value(2).toString();
        // The customer is taken from the stored form JSON. A form that does not parse, or has no
        // customer key, gives an empty string.
        r.customer = QJsonDocument::fromJson(q.value(3).toString().toUtf8())
                         .object()
                         .value(QLatin1String("customer"))
                         .toString();
        // The count of result ids in the stored JSON array, which is 0 when the array does not
        // parse.
        r.results = QJsonDocument::fromJson(q.value(4).toString().toUtf8()).array().size();
        r.sha256 = q.value(5).toString();
        r.size = q.value(6).toLongLong();
        r.created = QDateTime::fromString(q.value(7).toString(), Qt::ISODateWithMs);
        list.append(r);
    }
    return list;
}

std::optional<QByteArray> TLibrary::protocolPdf(const QString& number)
{
    const Busy busy(fWatch.get());
    if (!ready(false))
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(fConnection, false));
    q.prepare(QStringLiteral("SELECT pdf FROM protocols WHERE number = ?"));
    q.addBindValue(number);
    if (!q.exec()) {
        fail(Msg(msgLibQueryFailed, fLang) + q.lastError().text().trimmed());
        return std::nullopt;
    }
    // A missing number gets its own message rather than a query error, though both return nullopt.
    if (!q.next()) {
        fail(TBiText{"В библиотеке нет протокола № %1.",
                     "The library holds no protocol No. %1."}(fLang)
                 .arg(number));
        return std::nullopt;
    }
    return q.value(0).toByteArray();
}
