/*
 * Column widths for the results table: texts are measured through a font-metrics callback and
 * cached per distinct text, the per-column maxima get padding and least widths, and any spare
 * viewport width goes to the stretch columns. FitColumnWidths does this in one pass. TColumnFitter
 * measures in timer-driven slices, keeps the last finished maxima in fLastWidest, and finish and
 * spread recompute widths from them when only the header or the viewport changed. The caption
 * helpers widen header sections so a bold caption fits beside the sort arrow.
 */
#include "GridFit.h"

#include "data/StringGrid.h"

#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QTimer>

namespace gridfit {

constexpr int kCellPadding = 15;

// Cell texts are short; FNV-1a over their UTF-16 units hashes them several times faster than
// the general string hash, which dominated fitting a full archive.
struct TextKey
{
    // Wrapping the text in its own type lets QHash find the qHash below by argument-dependent
    // lookup instead of the one for QString.
    QString text;
    bool operator==(const TextKey& other) const { return text == other.text; }
};

size_t qHash(const TextKey& key, size_t seed)
{
    quint64 h = 14695981039346656037ULL ^ seed;
    for (QChar c : key.text) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return size_t(h);
}

} // namespace gridfit

using namespace gridfit;

// Defined only here, so the header's unique_ptr holds an incomplete type and the hash type stays
// out of the header.
struct TFitCache
{
    QHash<TextKey, int> known;
};

namespace {

// The widest text of each column over rows [from, to); a text seen before costs a look-up.
void measureRows(const TStringGrid& grid, int from, int to,
                 const std::function<int(const QString&)>& textWidth, QHash<TextKey, int>& known,
                 QList<int>& widest)
{
    const int cols = grid.colCount();
    for (int r = from; r < to; ++r) {
        for (int c = 0; c < cols; ++c) {
            // Empty cells are skipped, so a column of empty cells keeps a widest of 0. `widest`
            // must already hold one entry per column.
            TextKey key{grid.cell(c, r)};
            if (key.text.isEmpty())
                continue;
            auto it = known.constFind(key);
            if (it == known.cend())
                it = known.insert(key, textWidth(key.text));
            if (*it > widest[c])
                widest[c] = *it;
        }
    }
}

QList<int> finishWidths(const QList<int>& widest, int clientWidth, const QList<int>& stretch,
                        const QList<int>& least)
{
    const int cols = int(widest.size());
    QList<int> widths(cols);
    qint64 sum = 0;
    for (int c = 0; c < cols; ++c) {
        // least.value(c) yields 0 past the end of `least`, so a short or empty list sets no
        // minimum.
        widths[c] = qMax(widest[c] + kCellPadding, least.value(c));
        sum += widths[c];
    }
    if (clientWidth > sum) {
        // The spare width less a pixel per grid line; a view only just wider than the texts
        // leaves nothing to give, and no column is narrowed below its text.
        const qint64 grow = clientWidth - sum - cols - 1;
        QList<int> takers;
        // Out-of-range and repeated stretch columns are dropped, so no column is counted twice.
        for (int c : stretch)
            if (c >= 0 && c < cols && !takers.contains(c))
                takers.append(c);
        if (takers.isEmpty())
            takers.append(cols > 4 ? 3 : 1);
        const qsizetype n = takers.size();
        // A negative or zero grow leaves every width at its text width.
        for (qsizetype i = 0; grow > 0 && i < n; ++i)
            widths[takers[i]] += int(grow / n + (i < grow % n ? 1 : 0));
    }
    return widths;
}

void applyWidths(QTableView* view, const QList<int>& widths)
{
    QHeaderView* header = view->horizontalHeader();
    // The header may have more sections than the grid has columns, such as the trailing comment
    // column. It may also have fewer. Only the sections both share are resized.
    const int n = qMin(int(widths.size()), header->count());
    for (int c = 0; c < n; ++c)
        header->resizeSection(c, widths[c]);
}

} // namespace

int CommentColumnMost(const QFontMetrics& metrics)
{
    return metrics.averageCharWidth() * 24 + kCellPadding;
}

int NaturalWidth(const QList<int>& widths)
{
    int sum = 0;
    for (int w : widths)
        sum += w;
    return sum;
}

QList<int> FitColumnWidths(const TStringGrid& grid,
                           const std::function<int(const QString&)>& textWidth, int clientWidth,
                           const QList<int>& stretch, const QList<int>& least)
{
    const int cols = grid.colCount();
    // An empty result makes applyWidths resize nothing.
    if (cols < 3)
        return {};
    QHash<TextKey, int> known;
    known.reserve(qMin(qsizetype(grid.rowCountAll()) * 2, qsizetype(1) << 20));
    QList<int> widest(cols, 0);
    measureRows(grid, 0, grid.rowCountAll(), textWidth, known, widest);
    return finishWidths(widest, clientWidth, stretch, least);
}

int HeaderCaptionWidth(const QHeaderView* header, int section)
{
    const QAbstractItemModel* model = header->model();
    if (!model)
        return 0;
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.orientation = header->orientation();
    opt.section = section;
    opt.text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
    QFont bold = header->font();
    bold.setBold(true);
    opt.fontMetrics = QFontMetrics(bold);
    // The arrow is always included, whichever way the column is actually sorted, so the width does
    // not change when the order flips.
    opt.sortIndicator = QStyleOptionHeader::SortDown;
    return header->style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header)
        .width();
}

QList<int> SortIndicatorRoom(const QHeaderView* header)
{
    QList<int> least(header->count(), 0);
    const int s = header->sortIndicatorSection();
    // sortIndicatorSection is -1 when no section is sorted. The bounds check also guards against a
    // stale section number.
    if (header->isSortIndicatorShown() && s >= 0 && s < least.size())
        least[s] = HeaderCaptionWidth(header, s);
    return least;
}

void KeepCaptionsWhole(QHeaderView* header)
{
    // The lambda only ever widens a section, so widths a user or a fit set wider survive.
    const auto widen = [header] {
        for (int s = 0; s < header->count(); ++s)
            if (const int need = HeaderCaptionWidth(header, s); header->sectionSize(s) < need)
                header->resizeSection(s, need);
    };
    widen();
    QObject::connect(header, &QHeaderView::sectionCountChanged, header, widen);
    // Only the model the header has at this call is followed.
    if (const QAbstractItemModel* model = header->model()) {
        QObject::connect(model, &QAbstractItemModel::headerDataChanged, header, widen);
        QObject::connect(model, &QAbstractItemModel::modelReset, header, widen);
    }
}

void FitGridColumns(QTableView* view, TStringGrid& grid, const QList<int>& stretch)
{
    if (!view)
        return;
    const QFontMetrics metrics(view->font());
    applyWidths(
        view, FitColumnWidths(
                  grid, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); },
                  view->viewport()->width(), stretch, SortIndicatorRoom(view->horizontalHeader())));
}

TColumnFitter::TColumnFitter(QTableView* view, TStringGrid& grid, QObject* parent)
    : QObject(parent), fView(view), fGrid(grid), fCache(std::make_unique<TFitCache>())
{
    fTimer.setSingleShot(true);
    fTimer.setInterval(0);
    connect(&fTimer, &QTimer::timeout, this, &TColumnFitter::step);
    // A refill while a fit runs makes its rows stale: start again.
    connect(&fGrid, &QAbstractItemModel::modelReset, this, [this] {
        if (fTimer.isActive())
            start();
    });
    // The sort indicator moved: the texts are the same, the room for the arrow is not.
    connect(view->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        // The texts must still match the grid's columns, and no fit may be under way, or finish
        // would use stale widths.
        if (!fTimer.isActive() && fLastWidest.size() == fGrid.colCount())
            finish();
    });
}

// The destructor is defaulted here, where TFitCache is complete, as unique_ptr requires.
TColumnFitter::~TColumnFitter() = default;

void TColumnFitter::start()
{
    fTimer.stop();
    fRow = 0;
    fCache->known.clear();
    fWidest = QList<int>(fGrid.colCount(), 0);
    // fLastWidest is left as it was. With too few columns, spread returns without effect.
    if (fGrid.colCount() < 3)
        return;
    step();
}

void TColumnFitter::step()
{
    const QFontMetrics metrics(fView->font());
    const auto width = [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
    // Example: 9000 rows are measured as 0–4000, 4000–8000 and 8000–9000, with two timer waits in
    // between.
    const int to = qMin(fGrid.rowCountAll(), fRow + kRowsPerSlice);
    measureRows(fGrid, fRow, to, width, fCache->known, fWidest);
    fRow = to;
    if (fRow < fGrid.rowCountAll()) {
        fTimer.start(); // the rest after the events that are waiting
        return;
    }
    // The cache is emptied once every row is measured, so it holds nothing between fits.
    fCache->known.clear();
    fLastWidest = fWidest;
    finish();
}

void TColumnFitter::finish()
{
    fLeast = SortIndicatorRoom(fView->horizontalHeader());
    // A clientWidth of 0 gives no spare width, so the sum is the columns' own need.
    fNatural = NaturalWidth(finishWidths(fLastWidest, 0, {}, fLeast));
    emit measured(fNatural);
    spread();
}

void TColumnFitter::setTrailingWidth(int width)
{
    fTrailing = qMax(0, width);
}

void TColumnFitter::spread()
{
    const int cols = fGrid.colCount();
    if (fLastWidest.size() != cols || cols < 3)
        return;
    QHeaderView* header = fView->horizontalHeader();
    // The trailing width applies only when the view really shows a section after the grid's
    // columns.
    const bool trailing = fTrailing > 0 && header->count() > cols;
    // The trailing column's grid line, as finishWidths counts one per column.
    const int client = fView->viewport()->width() - (trailing ? fTrailing + 1 : 0);
    applyWidths(fView, finishWidths(fLastWidest, client, fStretch, fLeast));
    // A sort on the trailing column keeps its caption whole beside the arrow too.
    if (trailing)
        header->resizeSection(cols, qMax(fTrailing, fLeast.value(cols)));
}
