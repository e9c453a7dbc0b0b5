// What the files of the results library share inside it, and no user of the library sees:
// the forms a result's values take in the rows, and the pieces of TLibrary that every
// statement uses.
#pragma once

#include "Library.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

struct sqlite3;

namespace libsql {

// The schema this program makes: the number of the last migration.
constexpr int kSchema = 6;

// The page cache of an SQLite connection in KiB (negative, as the pragma takes it): small
// for reading, and large during an import, whose index pages then stay in memory until its
// commit instead of spilling to the log and being written there again.
constexpr int kReadCache = -8192, kImportCache = -65536;

// A result's day and minute as keys (LibraryRows.cpp says how a field beyond its form is
// kept), and the day of a key as text.
int dayKey(const TQelDateTime& dt);
int dayKey(const QDate& d);
int minuteKey(const TQelDateTime& dt);
QString dayText(int key);
// Searched texts as the library keeps them.
QString folded(const QString& text);
QByteArray commentBytes(const QString& comment);
QString commentFromBytes(const QByteArray& bytes);
QDateTime importedTime(const QString& text);
QByteArray seriesBytes(const QList<uint16_t>& samples);
QList<uint16_t> seriesFromBytes(const QByteArray& bytes);
// A value that may be undefined, bound as SQL's NULL then.
QVariant optionalValue(const std::optional<double>& v);

// A result as it goes into the library, every value in the form the back ends take.
struct ImportRow
{
    QByteArray record, series, comment, object, material, objectKey, materialKey, commentKey;
    double m = 0, patm = 0;
    std::optional<double> a, h, t;
    qint64 w = 0;
};

ImportRow importRow(const TCalcQEL& r, const QString& comment);

// Adds qel_stats() to an SQLite connection; false leaves the statistics to the program.
bool addStatsFunction(sqlite3* s);

} // namespace libsql

// The WHERE clause of a filter and the values it binds.
struct TLibrary::Where
{
    QString sql; // empty, or " WHERE ..."
    QVariantList values;
};

// A call under way, for the watch of a server's connection.
class TLibrary::Busy
{
public:
    explicit Busy(ServerWatch* watch);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    ServerWatch* fWatch;
};
