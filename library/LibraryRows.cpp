// How a result's values are kept in the library's rows: keys of its day and minute, folded
// texts, the comment and the series as bytes.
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

namespace libsql {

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

ImportRow importRow(const TCalcQEL& r, const QString& comment)
{
    ImportRow row;
    // The instrument's bytes as they came, for an archive written from the library.
    row.record = EncodeResult(r);
    // Kept as held, whatever it holds: an empty or cut series is a series too.
    row.series = seriesBytes(r.Samples);
    row.comment = commentBytes(comment);
    const TLibraryValues v = LibraryValues(r);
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
    row.w = v.w;
    return row;
}

} // namespace libsql

TLibraryValues LibraryValues(const TCalcQEL& r)
{
    TLibraryValues v;
    v.object = r.objectName();
    // All 16 bytes of the stored material name, as the library has always kept it.
    v.material = qelfmt::decodeName(r.materialBytes(), 16);
    v.w = r.w();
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
