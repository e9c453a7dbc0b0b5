/*
 * Turns results into per-group summary figures and writes them as tab-separated text, HTML or
 * JSON. StatValuesOf reads each result's quantities, with NaN where one is undefined. TStatistics
 * files those values under a group key, with one TStatAccumulator per quantity, and groups() turns
 * each accumulator into figures. StatisticsCells builds the header and one row per group and
 * quantity; StatisticsText and StatisticsHtml both format those cells, while StatisticsJson writes
 * the figures at full precision. The order of the quantities comes from the statistics columns of
 * the result column table.
 */
#include "Statistics.h"

#include "Formats.h"
#include "ResultColumns.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// What StatFigureText writes for any figure that is not finite, such as sd with fewer than two
// values.
const QString kDash = QStringLiteral("\u2014");

// A coefficient of variation reads as a percentage with one decimal.
constexpr int kCvDecimals = 1;

// The order of the table's columns: the header at 347 and every row at 358-364 are built in this
// order, and scCount_ sizes the caption array.
enum TStatColumn
{
    scQuantity,
    scN,
    scMean,
    scSd,
    scCv,
    scMin,
    scMax,
    scCount_
};

// Indexed by TStatColumn; calling an entry with a language gives its caption in that language.
constexpr TBiText kColumnCaptions[scCount_] = {
    {"Величина", "Quantity"},       {"n", "n"},      {"Среднее", "Mean"}, {"СКО", "SD"},
    {"Коэф. вариации, %", "CV, %"}, {"Мин.", "Min"}, {"Макс.", "Max"},
};

// A group is headed as the column it comes from.
QString groupCaption(TStatGrouping grouping, TLang lang)
{
    switch (grouping) {
    case TStatGrouping::Object:
        return ColumnCaption(rcObject, lang, puKPa);
    case TStatGrouping::Material:
        return ColumnCaption(rcMaterial, lang, puKPa);
    case TStatGrouping::Day:
        return ColumnCaption(rcDate, lang, puKPa);
    case TStatGrouping::Instrument:
        return ColumnCaption(rcInstrument, lang, puKPa);
    // No group column exists without grouping; StatisticsCells only asks for a caption when
    // grouped.
    case TStatGrouping::None:
        break;
    }
    return {};
}

// The "unit" field of the JSON output; a value outside the enum gives an empty name.
QString unitName(EPressureUnits unit)
{
    switch (unit) {
    case puKPa:
        return QStringLiteral("kpa");
    case puATM:
        return QStringLiteral("atm");
    case puKgCm2:
        return QStringLiteral("kgf");
    case puMmRtSt:
        return QStringLiteral("mmhg");
    }
    return {};
}

// JSON has no NaN or infinity, so an undefined figure is written as null instead.
QJsonValue jsonNumber(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

} // namespace

TStatValues StatValuesOf(const TCalcQEL& r, EPressureUnits unit)
{
    // Every quantity starts as NaN, and only those the result defines are overwritten, so the
    // accumulators skip the rest.
    TStatValues s;
    // m that is not finite is shown (and kept) as 0 by the table.
    const float m = r.mValue();
    s.v[sqM] = double(m);
    if (r.aDefined())
        s.v[sqA] = double(1.0L / static_cast<long double>(m));
    if (r.hDefined())
        s.v[sqH] = double(r.h());
    // The air pressure is always set, in the unit the figures are asked for.
    s.v[sqPatm] = double(r.airPressure(unit));
    if (r.temperatureDefined())
        s.v[sqT] = double(r.temperature());
    return s;
}

void TStatAccumulator::add(double value)
{
    // Non-finite values are dropped here, so n counts only the values that enter the figures.
    if (!std::isfinite(value))
        return;
    ++fN;
    // The first value sets the mean and both extremes directly, and M2 stays 0.
    if (fN == 1) {
        fMean = value;
        fMin = fMax = value;
        return;
    }
    // Welford's step: with 2 then 4, the mean goes 2 to 3 and M2 gains 2 * (4 - 3) = 2, so sd =
    // sqrt(2 / 1) ≈ 1.41.
    const double delta = value - fMean;
    fMean += delta / double(fN);
    fM2 += delta * (value - fMean);
    fMin = std::min(fMin, value);
    fMax = std::max(fMax, value);
}

void TStatAccumulator::add(qint64 n, double mean, double m2, double min, double max)
{
    if (n <= 0)
        return;
    // An empty accumulator takes the summary as given.
    if (fN == 0) {
        fN = n;
        fMean = mean;
        fM2 = m2;
        fMin = min;
        fMax = max;
        return;
    }
    // Chan's combination of two parts' means and squared deviations.
    const double total = double(fN + n);
    // Example: 2 values with mean 3 and M2 2, joined by 2 with mean 7 and M2 2, give total 4,
    // delta 4, mean 5 and M2 2 + 2 + 16 * 2 * 2 / 4 = 20, as for 2, 4, 6, 8. fN must grow only
    // after both lines use its old value.
    const double delta = mean - fMean;
    fMean += delta * double(n) / total;
    fM2 += m2 + delta * delta * double(fN) * double(n) / total;
    fN += n;
    fMin = std::min(fMin, min);
    fMax = std::max(fMax, max);
}

TStatFigures TStatAccumulator::figures() const
{
    TStatFigures f;
    f.n = fN;
    // With no values every figure but n stays NaN.
    if (fN == 0)
        return f;
    f.mean = fMean;
    f.min = fMin;
    f.max = fMax;
    if (fN >= 2) {
        // Sample deviation over n - 1; the clamp keeps a slightly negative M2 from rounding out of
        // the square root. A single value leaves sd and cv NaN.
        f.sd = std::sqrt(std::max(0.0, fM2) / double(fN - 1));
        if (fMean != 0)
            f.cv = f.sd / std::fabs(fMean) * 100.0;
    }
    return f;
}

void TStatistics::add(const QString& key, const TStatValues& values)
{
    auto it = fIndex.constFind(key);
    qsizetype at;
    // A new key is appended and its position is recorded, so groups keep the order of their first
    // result.
    if (it == fIndex.cend()) {
        at = fGroups.size();
        fIndex.insert(key, at);
        fGroups.append(Acc{key, 0, {}});
    } else {
        at = it.value();
    }
    Acc& g = fGroups[at];
    // Each call counts as a result even when all its values are NaN, so results can exceed a
    // quantity's n.
    ++g.results;
    for (int q = 0; q < sqCount_; ++q)
        g.q[q].add(values.v[q]);
}

QList<TStatGroup> TStatistics::groups() const
{
    QList<TStatGroup> out;
    out.reserve(fGroups.size());
    for (const Acc& a : fGroups) {
        TStatGroup g;
        g.key = a.key;
        g.results = a.results;
        for (int q = 0; q < sqCount_; ++q)
            g.q[q] = a.q[q].figures();
        out.append(g);
    }
    return out;
}

QString StatKeyOf(const TCalcQEL& r, TStatGrouping grouping)
{
    // Instrument and None give every result the same empty key, so all fall into one group unless
    // the keyed ResultStatistics is used.
    switch (grouping) {
    case TStatGrouping::Object:
        return r.objectName();
    case TStatGrouping::Material:
        // The table shows at most 15 bytes of the name.
        return r.materialName();
    case TStatGrouping::Day:
        return qelfmt::dateText(r.dateTime());
    case TStatGrouping::Instrument:
    case TStatGrouping::None:
        break;
    }
    return {};
}

QList<TStatGroup> ResultStatistics(const QList<TCalcQEL>& results, const QList<int>& rows,
                                   TStatGrouping grouping, EPressureUnits unit)
{
    TStatistics s;
    // Rows are taken as given: a row listed twice is counted twice.
    for (int row : rows) {
        if (row < 0 || row >= results.size())
            continue;
        const TCalcQEL& r = results[row];
        s.add(StatKeyOf(r, grouping), StatValuesOf(r, unit));
    }
    return s.groups();
}

QList<TStatGroup> ResultStatistics(const QList<TCalcQEL>& results, TStatGrouping grouping,
                                   EPressureUnits unit)
{
    TStatistics s;
    for (const TCalcQEL& c : results)
        s.add(StatKeyOf(c, grouping), StatValuesOf(c, unit));
    return s.groups();
}

QList<TStatGroup> ResultStatistics(const QList<TCalcQEL>& results, const QStringList& keys,
                                   EPressureUnits unit)
{
    TStatistics s;
    // keys.value gives an empty key past the end of a short key list, so those results share one
    // empty-key group.
    for (qsizetype i = 0; i < results.size(); ++i)
        s.add(keys.value(i), StatValuesOf(results[i], unit));
    return s.groups();
}

int StatQuantityDecimals(TStatQuantity q)
{
    // A quantity out of range gets 0 decimals rather than a column lookup.
    return q >= 0 && q < sqCount_ ? ResultColumn(StatQuantityColumn(q)).decimals : 0;
}

QString StatFigureText(double value, int decimals, QChar sep)
{
    if (!std::isfinite(value))
        return kDash;
    return qelfmt::figure(static_cast<long double>(value), decimals, sep);
}

EResultColumn StatQuantityColumn(TStatQuantity q)
{
    // Built once on the first call; the assert ties the statistics columns to the TStatQuantity
    // order.
    static const QList<EResultColumn> columns = ColumnsFor(cuStatistics);
    Q_ASSERT(columns.size() == sqCount_);
    return columns.at(q);
}

QString StatQuantityCaption(TStatQuantity q, TLang lang, EPressureUnits unit)
{
    return q >= 0 && q < sqCount_ ? ColumnCaption(StatQuantityColumn(q), lang, unit) : QString();
}

QList<QStringList> StatisticsCells(const QList<TStatGroup>& groups, TStatGrouping grouping,
                                   TLang lang, EPressureUnits unit)
{
    // Grouped rows carry the group key as an extra first cell, 8 cells instead of 7.
    const bool grouped = grouping != TStatGrouping::None;
    const QChar sep = qelfmt::decimalSeparator();
    QList<QStringList> rows;

    QStringList header;
    if (grouped)
        header.append(groupCaption(grouping, lang));
    for (int c = 0; c < scCount_; ++c)
        header.append(kColumnCaptions[c](lang));
    rows.append(header);

    // One row per group and quantity: 2 groups give 1 header + 2 * 5 = 11 rows.
    for (const TStatGroup& g : groups) {
        for (int q = 0; q < sqCount_; ++q) {
            const TStatFigures& f = g.q[q];
            const int decimals = StatQuantityDecimals(TStatQuantity(q));
            QStringList row;
            if (grouped)
                row.append(g.key);
            row.append(StatQuantityCaption(TStatQuantity(q), lang, unit));
            row.append(QString::number(f.n));
            row.append(StatFigureText(f.mean, decimals, sep));
            row.append(StatFigureText(f.sd, decimals, sep));
            // The coefficient of variation always uses kCvDecimals, whatever the quantity's
            // decimals are.
            row.append(StatFigureText(f.cv, kCvDecimals, sep));
            row.append(StatFigureText(f.min, decimals, sep));
            row.append(StatFigureText(f.max, decimals, sep));
            rows.append(row);
        }
    }
    return rows;
}

QString StatisticsText(const QList<TStatGroup>& groups, TStatGrouping grouping, TLang lang,
                       EPressureUnits unit)
{
    QString out;
    for (const QStringList& row : StatisticsCells(groups, grouping, lang, unit)) {
        out += row.join(u'\t');
        // CR LF follows every line, the last one included.
        out += QLatin1StringView("\r\n");
    }
    return out;
}

QString StatisticsHtml(const QList<TStatGroup>& groups, TStatGrouping grouping, TLang lang,
                       EPressureUnits unit)
{
    const QList<QStringList> rows = StatisticsCells(groups, grouping, lang, unit);
    QString out = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">\n");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // The first row, the header, uses header cells; every other row uses data cells.
        const QLatin1StringView cell(r == 0 ? "th" : "td");
        out += QLatin1StringView("<tr>");
        for (const QString& text : rows[r])
            out +=
                u'<' + cell + u'>' + text.toHtmlEscaped() + QLatin1StringView("</") + cell + u'>';
        out += QLatin1StringView("</tr>\n");
    }
    out += QLatin1StringView("</table>\n");
    return out;
}

QJsonObject StatisticsJson(const QList<TStatGroup>& groups, TStatGrouping grouping,
                           EPressureUnits unit)
{
    // Indexed by the int value of TStatGrouping, so this list must follow the enum's declaration
    // order.
    static const char* const kGroupingNames[] = {"none", "object", "material", "day", "instrument"};
    QJsonArray list;
    for (const TStatGroup& g : groups) {
        QJsonObject quantities;
        for (int q = 0; q < sqCount_; ++q) {
            const TStatFigures& f = g.q[q];
            // Each quantity is keyed by its column's statsJson name; counts go in as doubles, the
            // number type QJsonValue holds.
            quantities.insert(
                QLatin1StringView(ResultColumn(StatQuantityColumn(TStatQuantity(q))).statsJson),
                QJsonObject{{QStringLiteral("n"), double(f.n)},
                            {QStringLiteral("mean"), jsonNumber(f.mean)},
                            {QStringLiteral("sd"), jsonNumber(f.sd)},
                            {QStringLiteral("cv"), jsonNumber(f.cv)},
                            {QStringLiteral("min"), jsonNumber(f.min)},
                            {QStringLiteral("max"), jsonNumber(f.max)}});
        }
        QJsonObject group{{QStringLiteral("results"), double(g.results)},
                          {QStringLiteral("quantities"), quantities}};
        // The key is written only when grouped, since otherwise it is empty.
        if (grouping != TStatGrouping::None)
            group.insert(QStringLiteral("key"), g.key);
        list.append(group);
    }
    return QJsonObject{{QStringLiteral("by"), QLatin1StringView(kGroupingNames[int(grouping)])},
                       {QStringLiteral("unit"), unitName(unit)},
                       {QStringLiteral("groups"), list}};
}
