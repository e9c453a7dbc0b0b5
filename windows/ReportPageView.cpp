/*
 * Draws a report's pages stacked vertically in a scrollable viewport. It renders only the pages
 * that reach the view and keeps recently rendered images in a small least-recently-used cache
 * keyed by page. Sizes come from the model's page size in millimetres, the screen's logical dpi
 * and the model's zoom; pageSizePx, pageTop and contentLeft turn these into content pixels, which
 * scrolling, painting and marking all use. setReport must come before anything is drawn, and
 * zoomChanged after the model's zoom changes. fAdjusting separates scroll bar changes made here
 * from the user's, so only the user's scrolling emits pageInViewChanged.
 */
#include "ReportPageView.h"

#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

TReportPageView::TReportPageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("PageView"));
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole viewport itself, so Qt's own background fill is not needed.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

void TReportPageView::setReport(TReportEngine* engine, TReportPreviewModel* model)
{
    fEngine = engine;
    fModel = model;
    // Images rendered from the previous engine must not survive; fLastInView at -1 makes the first
    // scroll report its page.
    fCache.clear();
    fCacheOrder.clear();
    fPainted = 0;
    fLastInView = -1;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

double TReportPageView::screenDpi() const
{
    return logicalDpiY();
}

double TReportPageView::zoom() const
{
    return fModel ? fModel->zoomFactor(QSizeF(viewport()->size()), screenDpi()) : 1;
}

QSize TReportPageView::pageSizePx() const
{
    if (!fModel)
        return {};
    // Millimetres to inches, then to pixels: a 210 mm width at 96 dpi and zoom 1 gives 210 / 25.4
    // * 96 ≈ 793.7, rounded to 794; at least 1 px each way keeps later divisions by the page step
    // nonzero.
    const QSizeF px = fModel->pageSizeMm() / 25.4 * screenDpi() * zoom();
    return QSize(std::max(1, qRound(px.width())), std::max(1, qRound(px.height())));
}

int TReportPageView::pageTop(int page) const
{
    return TReportPreviewModel::kPageGap +
           page * (pageSizePx().height() + TReportPreviewModel::kPageGap);
}

int TReportPageView::contentLeft() const
{
    const int w = pageSizePx().width();
    const int vw = viewport()->width();
    const int content = w + 2 * TReportPreviewModel::kPageGap;
    // When the page and both gaps fit, it is centred and fixed, e.g. 794 px in a 1000 px viewport
    // starts at 103; otherwise it follows the horizontal scroll bar.
    if (content <= vw)
        return (vw - w) / 2;
    return TReportPreviewModel::kPageGap - horizontalScrollBar()->value();
}

void TReportPageView::updateScrollBars()
{
    const int n = fModel ? fModel->pageCount() : 0;
    const QSize page = pageSizePx();
    const QSize vp = viewport()->size();
    // Summed in 64 bits because thousands of tall pages can exceed int; the range is clamped back
    // into int.
    const qint64 height =
        TReportPreviewModel::kPageGap + qint64(n) * (page.height() + TReportPreviewModel::kPageGap);
    const int width = page.width() + 2 * TReportPreviewModel::kPageGap;
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(height - vp.height(), 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setRange(0, std::max(0, width - vp.width()));
}

void TReportPageView::zoomChanged()
{
    const int page = fModel ? fModel->currentPage() : 0;
    // The page is read before the ranges change, since setRange may clamp the scroll value, and
    // that guarded scroll must not move the current page.
    fAdjusting = true;
    updateScrollBars();
    fAdjusting = false;
    scrollToPage(page);
    viewport()->update();
}

void TReportPageView::scrollToPage(int page)
{
    fAdjusting = true;
    verticalScrollBar()->setValue(pageTop(page) - TReportPreviewModel::kPageGap);
    fAdjusting = false;
    viewport()->update();
    // The last pages cannot all come to the top: the page in view is the true one.
    fLastInView = pageInView();
    emit pageInViewChanged(fLastInView);
}

int TReportPageView::pageInView() const
{
    if (!fModel || fModel->pageCount() == 0)
        return 0;
    const int step = pageSizePx().height() + TReportPreviewModel::kPageGap;
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    // The page under y, a third of the way down the viewport: with a step of 1000 px, a 600 px
    // viewport and scroll value 1700, y is 1900 and the page is index 1.
    return std::clamp(y / std::max(1, step), 0, fModel->pageCount() - 1);
}

void TReportPageView::showMarked()
{
    if (!fModel || !fModel->marked())
        return;
    const TFindHit hit = *fModel->marked();
    const double k = screenDpi() * zoom() / 25.4;
    const QRect cell(qRound(hit.cell.rect.left() * k),
                     pageTop(hit.place.page) + qRound(hit.cell.rect.top() * k),
                     qRound(hit.cell.rect.width() * k), qRound(hit.cell.rect.height() * k));
    QScrollBar* v = verticalScrollBar();
    if (cell.top() < v->value() || cell.bottom() > v->value() + viewport()->height())
        v->setValue(cell.top() - viewport()->height() / 3);
    QScrollBar* h = horizontalScrollBar();
    const int x = cell.left() + TReportPreviewModel::kPageGap;
    if (x < h->value() || x + cell.width() > h->value() + viewport()->width())
        h->setValue(x - viewport()->width() / 3);
    fLastInView = pageInView();
    viewport()->update();
}

QImage TReportPageView::pageImage(int page)
{
    const double z = zoom();
    if (z != fCachedZoom) {
        fCache.clear();
        fCacheOrder.clear();
        fCachedZoom = z;
    }
    // Every request, hit or miss, moves the page to the end of the order, so the front holds the
    // least recently used.
    fCacheOrder.removeOne(page);
    fCacheOrder.append(page);
    if (const auto it = fCache.constFind(page); it != fCache.constEnd())
        return *it;
    // Painted at the screen's own pixels, so that text stays sharp on a dense screen; drawn
    // into the page's rectangle.
    const QImage img = fEngine->pageImage(page, screenDpi() * z * devicePixelRatioF());
    // After an insert the order can hold one page more than kCachedPages; the oldest are dropped
    // from both containers, never the page just added.
    fCache.insert(page, img);
    while (fCacheOrder.size() > kCachedPages)
        fCache.remove(fCacheOrder.takeFirst());
    // Counts renders only, not cache hits.
    ++fPainted;
    emit pagePainted(page);
    return img;
}

void TReportPageView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (!fEngine || !fModel || fModel->pageCount() == 0)
        return;
    const QSize page = pageSizePx();
    const int y0 = verticalScrollBar()->value();
    const int left = contentLeft();
    const int step = page.height() + TReportPreviewModel::kPageGap;
    // The first page whose area can reach the viewport; a scroll value inside the top gap gives 0.
    const int first = std::max(0, (y0 - TReportPreviewModel::kPageGap) / std::max(1, step));
    const std::optional<TFindHit> marked = fModel->marked();
    const double k = screenDpi() * zoom() / 25.4;
    for (int i = first; i < fModel->pageCount(); ++i) {
        const int top = pageTop(i) - y0;
        if (top >= viewport()->height())
            break;
        const QRect r(QPoint(left, top), page);
        // A translucent shadow 3 px to the right of and below the page.
        p.fillRect(r.translated(3, 3), QColor(0, 0, 0, 60));
        p.drawImage(r, pageImage(i));
        if (marked && marked->place.page == i) {
            const QRectF& mm = marked->cell.rect;
            const QRectF cell(left + mm.left() * k, top + mm.top() * k, mm.width() * k,
                              mm.height() * k);
            p.fillRect(cell, QColor(255, 200, 0, 90));
            p.setPen(QPen(QColor(230, 120, 0), 2));
            p.drawRect(cell.adjusted(-1, -1, 1, 1));
        }
    }
}

void TReportPageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int page = fModel ? fModel->currentPage() : 0;
    fAdjusting = true;
    updateScrollBars();
    fAdjusting = false;
    // A fitted zoom follows the window's size; the page in view stays.
    if (fModel && fModel->zoomMode() != TZoomMode::Factor)
        scrollToPage(page);
}

void TReportPageView::scrollContentsBy(int, int)
{
    viewport()->update();
    // Repainting always happens; the page-in-view signal is sent only for moves this class did not
    // make itself.
    if (fAdjusting)
        return;
    const int page = pageInView();
    if (page != fLastInView) {
        fLastInView = page;
        emit pageInViewChanged(page);
    }
}

void TReportPageView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        // One zoom step per wheel event, whatever the size of the delta; the event is accepted so
        // the view does not also scroll.
        if (delta != 0)
            emit zoomWheel(delta > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}
