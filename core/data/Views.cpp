// Filling of the results table and the pressure graph, and the texts copied from them.
#include "Views.h"

#include "Formats.h"
#include "ResultColumns.h"
#include "StringGrid.h"
#include "i18n/Messages.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int kNameLen = 15;

// A table of tens of thousands of results repeats few distinct days and minutes. Each text
// is made once per fill and then shared: the format functions are pure, so a cached text is
// exactly the one they would write again, and sharing it costs no allocation.
template <typename Key, typename Make>
const QString& cached(QHash<Key, QString>& cache, const Key& key, Make make)
{
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, make());
    return it.value();
}

// Names of a fill: the few catalogue names recur on every row. A small direct-mapped table
// keyed by the name's bytes keeps them without allocating per row; a name that misses is
// decoded again, so any number of distinct names stays correct.
class NameCache
{
public:
    const QString& name(const char* bytes)
    {
        // The key is only the bytes that decodeName reads: up to the first zero, at most 15.
        const size_t len = qstrnlen(bytes, kNameLen);
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < len; ++i)
            h = (h ^ uint8_t(bytes[i])) * 16777619u;
        Slot& slot = fSlots[(h ^ (h >> 16)) % fSlots.size()];
        if (!slot.used || slot.len != len || std::memcmp(slot.key, bytes, len) != 0) {
            slot.used = true;
            slot.len = len;
            std::memcpy(slot.key, bytes, len);
            slot.text = qelfmt::decodeName(bytes, kNameLen);
        }
        return slot.text;
    }

private:
    struct Slot
    {
        bool used = false;
        size_t len = 0;
        char key[kNameLen];
        QString text;
    };
    std::array<Slot, 256> fSlots;
};

} // namespace

void FillBasicGrid(TStringGrid& Grid, QList<TCalcQEL>& results, TLang lang, EPressureUnits unit)
{
    const QList<EResultColumn> columns = ColumnsFor(cuRecord);
    const int cols = int(columns.size());
    const qsizetype count = results.size();
    const int rows = count == 0 ? 2 : int(count) + 1;

    Grid.beginFill();
    Grid.setSize(cols, rows);
    Grid.setUnit(unit);
    for (const EResultColumn c : columns)
        Grid.setCell(c, 0, ColumnCaption(c, lang, unit));

    if (count == 0) {
        // setSize keeps the cells that stay: row 1 may still hold a removed result.
        for (int c = 0; c < cols; ++c)
            Grid.setCell(c, 1, QString());
        Grid.endFill();
        return;
    }

    const QChar sep = qelfmt::decimalSeparator();
    NameCache names;
    QHash<int, QString> dates;
    QHash<int, QString> times;

    for (qsizetype i = 0; i < count; ++i) {
        // A stored m that is not a number or infinite becomes 0 for good, so that the table,
        // the file and the reports agree on it. Written only when needed: the write may
        // detach the shared list.
        if (!std::isfinite(std::as_const(results)[i].m()))
            results[i].setM(0.0f);
        const TCalcQEL& r = std::as_const(results)[i];
        const int row = int(i) + 1;
        const TQelDateTime dt = r.dateTime();

        for (const EResultColumn c : columns) {
            // Days, minutes and names recur: their texts are made once per fill.
            switch (c) {
            case rcDate: {
                const int key = (int(uint8_t(dt.Year)) << 16) | (int(uint8_t(dt.Month)) << 8) |
                                int(uint8_t(dt.Day));
                Grid.setCell(c, row, cached(dates, key, [&] { return qelfmt::dateText(dt); }));
                break;
            }
            case rcTime: {
                const int key = (int(uint8_t(dt.Hour)) << 8) | int(uint8_t(dt.Minute));
                Grid.setCell(c, row, cached(times, key, [&] { return qelfmt::timeText(dt); }));
                break;
            }
            // The names are cached by their stored bytes.
            case rcObject:
                Grid.setCell(c, row, names.name(r.objectBytes()));
                break;
            case rcMaterial:
                Grid.setCell(c, row, names.name(r.materialBytes()));
                break;
            default:
                Grid.setCell(c, row, ColumnText(c, r, unit, lang, sep));
                break;
            }
        }
        if (SeriesIncomplete(r))
            Grid.setRowNote(row, Msg(msgSeriesIncomplete, lang));
    }
    Grid.endFill();
}

void FillInstrumentColumn(TStringGrid& grid, const QStringList& names, TLang lang)
{
    if (names.isEmpty())
        return;
    AppendGridColumn(grid, ColumnCaption(rcInstrument, lang, grid.unit()), names);
}

void AppendGridColumn(TStringGrid& grid, const QString& caption, const QStringList& cells)
{
    const int rows = grid.rowCountAll();
    if (cells.size() != rows - 1)
        return;
    const int col = grid.colCount();
    // A new size takes the rows' notes away: they are put back.
    QHash<int, QString> notes;
    for (int r = 1; r < rows; ++r)
        if (const QString n = grid.rowNote(r); !n.isEmpty())
            notes.insert(r, n);
    grid.beginFill();
    grid.setSize(col + 1, rows);
    grid.setCell(col, 0, caption);
    for (int r = 1; r < rows; ++r)
        grid.setCell(col, r, cells[r - 1]);
    for (auto it = notes.cbegin(); it != notes.cend(); ++it)
        grid.setRowNote(it.key(), it.value());
    grid.endFill();
}

QList<EResultColumn> GridColumns(const TStringGrid& grid)
{
    QList<EResultColumn> out = ColumnsFor(cuRecord);
    // Past the record's columns: the instrument and the verdict, either alone; the
    // verdict's caption tells it from the instrument's.
    const TBiText verdict = ResultColumn(rcVerdict).caption;
    for (int c = int(out.size()); c < grid.colCount(); ++c) {
        const QString caption = grid.cell(c, 0);
        out.append(caption == verdict(ruRU) || caption == verdict(enUS) ? rcVerdict : rcInstrument);
    }
    return out.mid(0, grid.colCount());
}

bool SeriesHoldsTooFew(const TCalcQEL& result, qsizetype held)
{
    return held < result.sampleCount();
}

bool SeriesIncomplete(const TCalcQEL& result)
{
    return SeriesHoldsTooFew(result, result.Samples.size());
}

QString ResultTitle(const TCalcQEL& result)
{
    const TQelDateTime dt = result.dateTime();
    return qelfmt::dateText(dt) + u' ' + qelfmt::timeText(dt) + QStringLiteral(" № ") +
           ColumnText(rcNumber, result, puKPa, enUS);
}

void FillGraph(ISeriesSink& Graph, const TCalcQEL& res, TLang lang, EPressureUnits unit)
{
    const QList<uint16_t>& s = res.Samples;

    Graph.clear();
    // Only samples that are held are plotted: a series still being downloaded (or cut short)
    // is drawn by the same rule over what it holds. A rate of 0 steps nowhere (k = 0), which
    // leaves the first sample at x = 0 and the last held one at x = 1.
    const qsizetype n = std::min<qsizetype>(res.sampleCount(), s.size());
    const qsizetype f = res.sampleFreq();
    const qsizetype k = f > 0 ? n / f : 0;
    const auto p = [unit](uint16_t code) { return double(ConvertPressure(unit, code)); };
    if (n >= 1)
        Graph.addPoint(0.0, p(s[0]));
    for (qsizetype i = 0; i < k; ++i)
        Graph.addPoint(double(i + 1), p(s[i * f]));
    if (n >= 2)
        Graph.addPoint(double(k + 1), p(s[n - 1]));
    Graph.resetZoom();

    Graph.setAxisTitles(Msg(msgAxisPressure, lang) + qelfmt::unitCaption(unit, lang),
                        Msg(msgAxisTime, lang));
    Graph.setTitle(ResultTitle(res), n == 0 ? Msg(msgNoSeries, lang) : QString());
}

QString TableRowsText(const TStringGrid& grid, const QList<TCalcQEL>& results, int firstRow,
                      int count, TLang lang)
{
    const QChar tab(u'\t');
    const QLatin1StringView eol("\r\n");
    const int cols = grid.colCount();

    QString out;
    for (int c = 0; c < cols; ++c) {
        out += grid.cell(c, 0);
        out += tab;
    }
    out += ColumnCaption(rcComment, lang, grid.unit());
    out += tab;
    out += eol;

    // Only data rows that exist: row 0 is the header, and a range past the end (or one whose
    // end overflows) stops at the last row.
    const qint64 from = std::max<qint64>(firstRow, 1);
    const qint64 to = std::min<qint64>(qint64(firstRow) + count, grid.rowCountAll());
    for (qint64 r = from; r < to; ++r) {
        const int row = int(r);
        for (int c = 0; c < cols; ++c) {
            out += grid.cell(c, row);
            out += tab;
        }
        QString comment = row - 1 < results.size() ? results[row - 1].UserComment : QString();
        comment.replace(u'\r', u' ');
        out += comment;
        out += eol;
    }
    return out;
}

QString GraphText(const TRecordingSeries& graph, QChar sep)
{
    const QChar tab(u'\t');
    const QLatin1StringView eol("\r\n");

    QString out = graph.bottomTitle;
    out += tab;
    out += graph.leftTitle;
    out += eol;
    for (qsizetype i = 0; i < graph.points.size(); ++i) {
        QString value = QString::number(graph.points[i].y(), 'g', 15);
        value.replace(u'.', sep);
        out += QString::number(i);
        out += tab;
        out += value;
        out += eol;
    }
    return out;
}
