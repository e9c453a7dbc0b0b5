/*
 * Copies the caption row and the reported rows of the table, then picks, fills and paginates a
 * layout over that copy. The preview model keeps the current page, the zoom mode and factor, and
 * the last find hit. It asks the engine for the page count and the page cells each time it needs
 * them. paintPages replays the engine's pages onto a paged device, scaled to its paper. In the
 * constructor, the grid copy is filled before the data set refers to it, and the data set's range
 * is set before the engine paginates over it.
 */
#include "PreparedReport.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <array>

namespace {

constexpr double kMmPerInch = 25.4;
constexpr std::array kZoomSteps{0.25, 0.33, 0.5, 0.67, 0.75, 1.0, 1.25,
                                1.5,  2.0,  3.0, 4.0,  6.0,  8.0};

} // namespace

// ---------------------------------------------------------------- the prepared report

TPreparedReport::TPreparedReport(const TStringGrid& grid, const QList<TCalcQEL>& results,
                                 const TReportChoice& choice, TLang lang,
                                 const TReportPicture& graph, const QDateTime& created,
                                 const TLetterhead& letterhead, const QString& instrument)
    : fResults(results), fKind(choice.kind)
{
    // Only the caption row and the reported rows are read; they keep their row numbers.
    const int cols = grid.colCount();
    // One past the last reported row, capped at the table's rows. For example, First 3 and Count 5
    // on a 6-row table give 6, so rows 3 to 5 are copied.
    const int last = std::min(choice.First + choice.Count, grid.rowCountAll());
    fGrid.beginFill();
    // The copy keeps the source's full row count, so reported rows keep their own numbers and the
    // rows outside the range stay empty.
    fGrid.setSize(cols, grid.rowCountAll());
    fGrid.setUnit(grid.unit());
    for (int c = 0; c < cols; ++c)
        fGrid.setCell(c, 0, grid.cell(c, 0));
    // Row 0 is the caption row, already copied above, so the range is read from row 1 at least.
    for (int r = std::max(choice.First, 1); r < last; ++r)
        for (int c = 0; c < cols; ++c)
            fGrid.setCell(c, r, grid.cell(c, r));
    fGrid.endFill();

    // The layout is chosen, widened to the table's columns, given the graph, the instrument and
    // the letterhead, and only then moved into the engine.
    TReportLayout layout = layoutFor(choice.kind);
    widenTable(layout, cols);
    if (choice.kind == TReportKind::Single)
        frxReportSinglePreview(layout, graph);
    applyInstrument(layout, instrument, lang);
    applyLetterhead(layout, letterhead);
    // The data set holds references to fGrid and fResults, so it reads this object's copies, not
    // the caller's table, and lives only as long as they do.
    fData = std::make_unique<TReportDataSet>(fGrid, fResults, lang);
    fData->ReportFirstLine = choice.First;
    fData->ReportLinesTotal = choice.Count;
    fEngine = std::make_unique<TReportEngine>(std::move(layout), *fData, created);
    // Pagination runs once here; the page count and every page's rows come from this pass.
    fEngine->paginate();
}

// ---------------------------------------------------------------- pages and zoom

bool TReportPreviewModel::setCurrentPage(int page)
{
    // With no pages the range is 0 to 0, so the page becomes 0.
    page = std::clamp(page, 0, std::max(0, pageCount() - 1));
    if (page == fCurrent)
        return false;
    fCurrent = page;
    return true;
}

void TReportPreviewModel::setZoomFactor(double factor)
{
    fMode = TZoomMode::Factor;
    fFactor = std::clamp(factor, kMinZoom, kMaxZoom);
}

double TReportPreviewModel::zoomFactor(const QSizeF& viewport, double dpi) const
{
    // The page in view pixels at factor 1. For example, 210 mm at 96 dpi is about 793.7 px.
    const QSizeF page = pageSizeMm() / kMmPerInch * dpi; // at factor 1
    // An empty paper size falls back to the stored factor instead of dividing by zero.
    if (fMode == TZoomMode::Factor || page.isEmpty())
        return fFactor;
    // The factor at which the page fits between the gaps. For example, a 1000 px wide view and a
    // 793.7 px page give (1000 - 24) / 793.7, about 1.23.
    const double w = (viewport.width() - 2 * kPageGap) / page.width();
    const double h = (viewport.height() - 2 * kPageGap) / page.height();
    // WholePage takes the smaller of the two factors so that both the width and the height fit.
    const double f = fMode == TZoomMode::PageWidth ? w : std::min(w, h);
    return std::clamp(f, kMinZoom, kMaxZoom);
}

void TReportPreviewModel::zoomIn(const QSizeF& viewport, double dpi)
{
    const double now = zoomFactor(viewport, dpi);
    // The first step more than 0.1 % above the factor in force, so a factor already on a step
    // moves on: 1.0 gives 1.25. Nothing above, as at 8, gives kMaxZoom.
    const auto next = std::find_if(kZoomSteps.begin(), kZoomSteps.end(),
                                   [now](double s) { return s > now * 1.001; });
    setZoomFactor(next == kZoomSteps.end() ? kMaxZoom : *next);
}

void TReportPreviewModel::zoomOut(const QSizeF& viewport, double dpi)
{
    const double now = zoomFactor(viewport, dpi);
    // Searched from the largest step down; a factor at or below 0.25 gives kMinZoom.
    const auto prev = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                   [now](double s) { return s < now * 0.999; });
    setZoomFactor(prev == kZoomSteps.rend() ? kMinZoom : *prev);
}

// ---------------------------------------------------------------- find

std::optional<TFindHit> TReportPreviewModel::findNext(const QString& text, TReportPlace from,
                                                      const std::function<bool(int)>& pageDone)
{
    // An empty text or a report without pages finds nothing.
    const int n = pageCount();
    if (text.isEmpty() || n == 0)
        return std::nullopt;
    from.page = std::clamp(from.page, 0, n - 1);
    // The page of `from` is searched twice: after `from` first, up to it after the wrap.
    for (int i = 0; i <= n; ++i) {
        // The loop visits n + 1 pages. For example, with 3 pages from page 1 it visits 1, 2, 0 and
        // 1 again.
        const int page = (from.page + i) % n;
        const QList<TReportCell> cells = fEngine.pageCells(page);
        // On the first visit the search starts after from.cell; a cell of -1 starts at the page's
        // first cell.
        const qsizetype begin = i == 0 ? from.cell + 1 : 0;
        // On the wrap visit the search stops after from.cell itself; with -1 nothing is searched
        // again.
        const qsizetype end =
            i == n ? std::min<qsizetype>(from.cell + 1, cells.size()) : cells.size();
        for (qsizetype c = std::max<qsizetype>(begin, 0); c < end; ++c)
            if (cells[c].text.contains(text, Qt::CaseInsensitive))
                return TFindHit{TReportPlace{page, int(c)}, cells[c]};
        // pageDone sees how many pages have been searched, at most n + 1.
        if (pageDone && !pageDone(i + 1))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<TFindHit> TReportPreviewModel::findNext(const QString& text,
                                                      const std::function<bool(int)>& pageDone)
{
    // The search starts from the last hit when there is one, so repeated calls step from hit to
    // hit.
    const TReportPlace from = fMarked ? fMarked->place : TReportPlace{fCurrent, -1};
    std::optional<TFindHit> hit = findNext(text, from, pageDone);
    // A miss clears the mark, so the next search starts again from the current page.
    fMarked = hit;
    if (hit)
        fCurrent = hit->place.page;
    return hit;
}

// ---------------------------------------------------------------- painting onto paper

bool paintPages(TReportEngine& engine, QPagedPaintDevice& device, int from, int to,
                const TExportProgress& progress, int* painted)
{
    if (painted)
        *painted = 0;
    from = std::max(from, 0);
    // With no pages, to becomes -1 and total 0, so no page is painted but the painter still begins
    // and progress still sees 0 of 0.
    to = std::min(to, engine.pageCount() - 1);
    const int total = std::max(0, to - from + 1);
    QPainter p;
    if (!p.begin(&device))
        return false;
    const double dpi = device.logicalDpiY();
    const QPageLayout pl = device.pageLayout();
    // The paper's whole rectangle and its paintable rectangle, both in device pixels at the
    // device's logical dpi.
    const QRectF full = pl.fullRectPixels(int(dpi));
    const QRectF paintable = pl.paintRectPixels(int(dpi));
    // The report's own paper in device pixels, for comparison with the device's paper.
    const QSizeF paper = engine.layout().paper / kMmPerInch * dpi;
    // The smaller ratio keeps the proportions. For example, an A4 report on Letter paper gives
    // min(215.9/210, 279.4/297), about 0.941.
    const double scale =
        paper.isEmpty() ? 1
                        : std::min(full.width() / paper.width(), full.height() / paper.height());
    bool stopped = false;
    for (int i = from; i <= to; ++i) {
        // Progress is asked before each page, with the number of pages done so far.
        if (progress && !progress(i - from, total)) {
            stopped = true;
            break;
        }
        // The device's first page is open from begin, so only the following pages need newPage.
        if (i > from && !device.newPage()) {
            stopped = true;
            break;
        }
        // Saving and restoring keeps each page's translate and scale from adding up over the
        // pages.
        p.save();
        // The painter starts at the paintable area's corner; the report's paper corner
        // goes on the paper's.
        p.translate(-paintable.topLeft());
        p.scale(scale, scale);
        engine.paintPage(p, i);
        p.restore();
        if (painted)
            ++*painted;
    }
    // The last progress call reports all pages done; it is skipped when painting was stopped.
    if (!stopped && progress && !progress(total, total))
        stopped = true;
    // The painter ends on every path that began it, stopped or not.
    p.end();
    return !stopped;
}
