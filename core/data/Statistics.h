// Figures of a series of tests: per group of results and per shown quantity, how many
// results define it, their mean, sample standard deviation, coefficient of variation,
// least and greatest value. The window, the command line and the results library all take
// their figures from here, so that they agree to the last digit.
#pragma once

#include "data/QelTypes.h"
#include "data/ResultColumns.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <limits>

// The quantities summarised: the result columns used in the statistics, in their order
// (StatQuantityColumn).
enum TStatQuantity : int
{
    sqM,
    sqA,
    sqH,
    sqPatm,
    sqT,
    sqCount_
};

// What results are grouped by.
enum class TStatGrouping
{
    None,
    Object,
    Material,
    Day,
    // The instrument a result came from: not in the record, so the caller gives the keys
    // (ResultStatistics with keys).
    Instrument
};

// One result's quantities as the table shows them, the pressure in the chosen unit. A
// quantity the table shows as "—" (a where m is 0, h where the mode has none or h is not
// finite) or that is not a finite number is NaN here and left out of the figures.
struct TStatValues
{
    std::array<double, sqCount_> v{
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::quiet_NaN()};
};

TStatValues StatValuesOf(const TCalcQEL& result, EPressureUnits unit);

// The figures of one quantity. sd and cv need two values and cv a mean other than 0; an
// undefined figure is NaN (and "—" in the texts).
struct TStatFigures
{
    qint64 n = 0;
    double mean = std::numeric_limits<double>::quiet_NaN();
    double sd = std::numeric_limits<double>::quiet_NaN();
    double cv = std::numeric_limits<double>::quiet_NaN(); // sd / |mean|, in %
    double min = std::numeric_limits<double>::quiet_NaN();
    double max = std::numeric_limits<double>::quiet_NaN();
};

// Gathers values one at a time (Welford's update, stable for a million values far from
// zero), so a caller that streams rows need not hold them.
class TStatAccumulator
{
public:
    void add(double value);
    // Takes in values summarised elsewhere (a database's aggregates): how many, their mean,
    // the sum of their squared deviations from that mean, and their extremes.
    void add(qint64 n, double mean, double m2, double min, double max);
    TStatFigures figures() const;

private:
    qint64 fN = 0;
    double fMean = 0;
    double fM2 = 0;
    double fMin = 0;
    double fMax = 0;
};

struct TStatGroup
{
    QString key;        // empty without grouping
    qint64 results = 0; // results in the group
    std::array<TStatFigures, sqCount_> q{};
};

// Groups in the order their first result comes; one group (key empty) without grouping.
// An empty input gives no group.
class TStatistics
{
public:
    void add(const QString& key, const TStatValues& values);
    QList<TStatGroup> groups() const;

private:
    struct Acc
    {
        QString key;
        qint64 results = 0;
        std::array<TStatAccumulator, sqCount_> q;
    };
    QList<Acc> fGroups;
    QHash<QString, qsizetype> fIndex;
};

// The group key of a result: its object or material name, or its date (DD.MM.YYYY); empty
// for the instrument, which the values do not name.
QString StatKeyOf(const TCalcQEL& result, TStatGrouping grouping);

// The figures of the results at the given positions, in that order (positions that hold
// no result are passed over), grouped as asked.
QList<TStatGroup> ResultStatistics(const QList<TCalcQEL>& results, const QList<int>& rows,
                                   TStatGrouping grouping, EPressureUnits unit);
// The figures of every result.
QList<TStatGroup> ResultStatistics(const QList<TCalcQEL>& results, TStatGrouping grouping,
                                   EPressureUnits unit);
// The figures of every result, grouped by the keys given one per result in list order.
QList<TStatGroup> ResultStatistics(const QList<TCalcQEL>& results, const QStringList& keys,
                                   EPressureUnits unit);

// The result column a quantity is read from.
EResultColumn StatQuantityColumn(TStatQuantity q);

// The caption of a quantity as the table's column caption (the pressure with the unit).
QString StatQuantityCaption(TStatQuantity q, TLang lang, EPressureUnits unit);

// The decimals of the quantity's column in the results table.
int StatQuantityDecimals(TStatQuantity q);

// A figure as every statistics text writes it: the decimals given (the quantity's column's;
// one for a coefficient of variation), more where the figure would show fewer than three
// significant digits, never rounded to the fewer digits a column shows of one result;
// `sep` as the decimal separator, "—" where undefined.
QString StatFigureText(double value, int decimals, QChar sep);

// The figures as a table: a header line (the group's caption when grouped, then quantity,
// n, mean, SD, CV %, min, max) and one line per group and quantity; cells separated by
// tabs, lines ending with CR LF. Figures as StatFigureText writes them with the user's
// decimal separator.
QString StatisticsText(const QList<TStatGroup>& groups, TStatGrouping grouping, TLang lang,
                       EPressureUnits unit);
// The same table as an HTML fragment (one <table>), texts escaped.
QString StatisticsHtml(const QList<TStatGroup>& groups, TStatGrouping grouping, TLang lang,
                       EPressureUnits unit);
// The same cells as a list of rows, the header first: what the texts above and a widget
// that shows them are made of.
QList<QStringList> StatisticsCells(const QList<TStatGroup>& groups, TStatGrouping grouping,
                                   TLang lang, EPressureUnits unit);
// The figures for machines: full precision, undefined figures as null.
QJsonObject StatisticsJson(const QList<TStatGroup>& groups, TStatGrouping grouping,
                           EPressureUnits unit);
