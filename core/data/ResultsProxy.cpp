#include "ResultsProxy.h"

#include "Statistics.h"
#include "StringGrid.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// The table's columns whose order comes from the record, not from the text.
enum TSortColumn
{
    colDate,
    colTime,
    colNum,
    colW,
    colObject,
    colMaterial,
    colM,
    colA,
    colH,
    colPatm,
    colT
};

// A cell's value for ordering; undefined where the table shows "—".
struct SortKey
{
    bool defined = true;
    double number = 0;
    QString text;
    bool isText = false;
};

// The fields as stored, each a signed byte, most significant first: any bytes order.
qint64 orderOf(std::initializer_list<int8_t> fields)
{
    qint64 k = 0;
    for (int8_t f : fields)
        k = k * 256 + (int(f) + 128);
    return k;
}

SortKey keyOf(const TCalcQEL& c, int column)
{
    const TArchQEL& r = c.ArchRes;
    const TQelDateTime& dt = r.Base.DateTime;
    SortKey k;
    auto quantity = [&](TStatQuantity q) {
        // The pressure unit's factor is positive: codes order as pressures do.
        const double v = StatValuesOf(r, puKPa).v[q];
        k.defined = !std::isnan(v);
        k.number = v;
    };
    switch (column) {
    case colDate:
        k.number = double(orderOf({dt.Year, dt.Month, dt.Day, dt.Hour, dt.Minute}));
        break;
    case colTime:
        k.number = double(orderOf({dt.Hour, dt.Minute}));
        break;
    case colNum:
        k.number = r.Base.Num;
        break;
    case colW:
        k.number = r.W;
        break;
    case colObject:
    case colMaterial:
        k.isText = true;
        k.text =
            StatKeyOf(r, column == colObject ? TStatGrouping::Object : TStatGrouping::Material);
        break;
    case colM:
        quantity(sqM);
        break;
    case colA:
        quantity(sqA);
        break;
    case colH:
        quantity(sqH);
        break;
    case colPatm:
        quantity(sqPatm);
        break;
    case colT:
        quantity(sqT);
        break;
    default:
        k.defined = false;
    }
    return k;
}

} // namespace

bool ResultBlock(QList<int> results, int* start, int* count)
{
    std::sort(results.begin(), results.end());
    results.erase(std::unique(results.begin(), results.end()), results.end());
    if (results.isEmpty() || results.first() < 0 ||
        results.last() - results.first() + 1 != results.size())
        return false;
    *start = results.first();
    *count = int(results.size());
    return true;
}

void ResultRowsTable(const TStringGrid& grid, const QList<TCalcQEL>& results,
                     const QList<int>& rows, TStringGrid& outGrid, QList<TCalcQEL>& outResults)
{
    QList<int> valid;
    for (int i : rows)
        if (i >= 0 && i < results.size() && i + 1 < grid.rowCountAll())
            valid.append(i);
    const int cols = grid.colCount();
    outResults.clear();
    outResults.reserve(valid.size());
    outGrid.beginFill();
    outGrid.setSize(cols, int(valid.size()) + 1);
    outGrid.setUnit(grid.unit());
    for (int c = 0; c < cols; ++c) {
        outGrid.setCell(c, 0, grid.cell(c, 0));
        outGrid.setColWidth(c, grid.colWidth(c));
    }
    for (int row = 1; row <= valid.size(); ++row) {
        const int i = valid[row - 1];
        for (int c = 0; c < cols; ++c)
            outGrid.setCell(c, row, grid.cell(c, i + 1));
        outGrid.setRowNote(row, grid.rowNote(i + 1));
        outResults.append(results[i]);
    }
    outGrid.endFill();
}

TResultsProxy::TResultsProxy(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

void TResultsProxy::setResults(TResultsOf results)
{
    fResults = std::move(results);
    invalidate();
}

const QList<TCalcQEL>* TResultsProxy::results() const
{
    return fResults ? fResults() : nullptr;
}

void TResultsProxy::setFindText(const QString& text)
{
    if (text == fFind)
        return;
    fFind = text;
    fFindFolded = text.toCaseFolded();
    invalidateRowsFilter();
}

void TResultsProxy::setDefaultOrder()
{
    sort(-1, Qt::AscendingOrder);
}

int TResultsProxy::resultAt(int row) const
{
    const QModelIndex src = mapToSource(index(row, 0));
    const QList<TCalcQEL>* list = results();
    if (!src.isValid() || !list || src.row() >= list->size())
        return -1;
    return src.row();
}

QList<int> TResultsProxy::shownResults() const
{
    QList<int> out;
    const int rows = rowCount();
    out.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        const int i = resultAt(r);
        if (i >= 0)
            out.append(i);
    }
    return out;
}

QList<int> TResultsProxy::resultsInRows(QList<int> rows) const
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<int> out;
    for (int r : rows) {
        const int i = resultAt(r);
        if (i >= 0)
            out.append(i);
    }
    return out;
}

int TResultsProxy::rowOfResult(int result) const
{
    if (!sourceModel() || result < 0)
        return -1;
    const QModelIndex i = mapFromSource(sourceModel()->index(result, 0));
    return i.isValid() ? i.row() : -1;
}

int TResultsProxy::resultCount() const
{
    const QList<TCalcQEL>* list = results();
    return list ? int(list->size()) : 0;
}

bool TResultsProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QList<TCalcQEL>* list = results();
    const int a = left.row();
    const int b = right.row();
    if (!list || a >= list->size() || b >= list->size() || left.column() > colT)
        return QSortFilterProxyModel::lessThan(left, right);
    const SortKey ka = keyOf((*list)[a], left.column());
    const SortKey kb = keyOf((*list)[b], left.column());
    // "—" goes last whichever way the column is sorted; the view reverses the order of
    // lessThan for a descending sort.
    if (ka.defined != kb.defined)
        return sortOrder() == Qt::AscendingOrder ? ka.defined : kb.defined;
    if (ka.defined) {
        if (ka.isText) {
            const int c = ka.text.compare(kb.text, Qt::CaseInsensitive);
            if (c != 0)
                return c < 0;
            if (ka.text != kb.text)
                return ka.text < kb.text;
        } else if (ka.number != kb.number) {
            return ka.number < kb.number;
        }
    }
    // Equal values keep the results' own order in both directions: the sort starts from
    // whatever order was shown before, so without this ties would depend on history.
    return sortOrder() == Qt::AscendingOrder ? a < b : b < a;
}

bool TResultsProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const QList<TCalcQEL>* list = results();
    if (!list || sourceRow >= list->size())
        return fFind.isEmpty(); // the empty row of an empty table
    if (fFind.isEmpty())
        return true;
    const TCalcQEL& c = (*list)[sourceRow];
    const auto holds = [this](const QString& text) {
        return text.toCaseFolded().contains(fFindFolded);
    };
    return holds(StatKeyOf(c.ArchRes, TStatGrouping::Object)) ||
           holds(StatKeyOf(c.ArchRes, TStatGrouping::Material)) || holds(c.UserComment);
}
