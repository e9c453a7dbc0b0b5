#include "ChartSink.h"

#include "data/GraphScale.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPen>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Pixel columns a long series is thinned to at the least, however narrow the plot.
constexpr int kMinColumns = 200;

// The tick step for the axis's range, labelled with the decimals it needs.
void setStep(QValueAxis* axis, double step)
{
    if (axis->tickInterval() != step)
        axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(StepDecimals(step)));
}

// The range and its step: a wider step goes first, a narrower one after the range, so that
// no layout in between holds more ticks than either end does.
void setAxisRange(QValueAxis* axis, double lo, double hi)
{
    const double step = NiceStep(hi - lo);
    if (step >= axis->tickInterval()) {
        setStep(axis, step);
        axis->setRange(lo, hi);
    } else {
        axis->setRange(lo, hi);
        setStep(axis, step);
    }
}

void styleAxis(QValueAxis* axis)
{
    // Zooming and scrolling by Qt's own means narrow the range or keep its width, which the
    // step in force already bounds; the step then follows.
    QObject::connect(axis, &QValueAxis::rangeChanged, axis,
                     [axis](qreal lo, qreal hi) { setStep(axis, NiceStep(hi - lo)); });
    axis->setTickAnchor(0);
    axis->setTickInterval(NiceStep(1));
    QPen grid(QColor(0xC0, 0xC0, 0xC0));
    grid.setStyle(Qt::DashLine);
    axis->setGridLinePen(grid);
    axis->setLineVisible(false);
    axis->setTickType(QValueAxis::TicksDynamic);
}

} // namespace

TPressChartView::TPressChartView(QWidget* parent) : QChartView(parent)
{
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setTitle(QString());
    chart->setBackgroundBrush(Qt::white);
    chart->setBackgroundRoundness(0);
    chart->setLocalizeNumbers(true);
    // The user's decimal separator, and no thousands separator: 65535 s, not 65,535 s.
    QLocale numbers;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    chart->setLocale(numbers);
    chart->setAnimationOptions(QChart::NoAnimation);

    fSeries = new QLineSeries;
    fSeries->setUseOpenGL(false);
    chart->addSeries(fSeries);

    fTimeAxis = new QValueAxis;
    fPressureAxis = new QValueAxis;
    styleAxis(fTimeAxis);
    styleAxis(fPressureAxis);
    fTimeAxis->setTitleText(QStringLiteral("Время, с"));
    fPressureAxis->setTitleText(QStringLiteral("Давление, кПа"));
    chart->addAxis(fTimeAxis, Qt::AlignBottom);
    chart->addAxis(fPressureAxis, Qt::AlignLeft);
    fSeries->attachAxis(fTimeAxis);
    fSeries->attachAxis(fPressureAxis);
    fTimeAxis->setRange(0, 1);
    fPressureAxis->setRange(0, 1);

    fNote = new QGraphicsSimpleTextItem(chart);
    fNote->hide();
    connect(chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        fNote->setPos(area.center() - fNote->boundingRect().center());
    });

    // The view made a chart of its own; setChart lets go of it without deleting it.
    QChart* const own = this->chart();
    setChart(chart);
    delete own;
    setBackgroundBrush(Qt::white);
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
    resize(467, 300);
}

void TPressChartView::setNote(const QString& text)
{
    fNote->setText(text);
    fNote->setFont(chart()->titleFont());
    fNote->setVisible(!text.isEmpty());
    fNote->setPos(chart()->plotArea().center() - fNote->boundingRect().center());
    // Empty axes of 0 to 1 would read as a measurement.
    fTimeAxis->setVisible(text.isEmpty());
    fPressureAxis->setVisible(text.isEmpty());
}

QString TPressChartView::note() const
{
    return fNote->isVisible() ? fNote->text() : QString();
}

void TPressChartView::setRanges(double xMin, double xMax, double yMin, double yMax)
{
    setAxisRange(fTimeAxis, xMin, xMax);
    setAxisRange(fPressureAxis, yMin, yMax);
}

void TPressChartView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit resetZoomRequested();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void TPressChartView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Home) {
        event->accept();
        emit resetZoomRequested();
        return;
    }
    QChartView::keyPressEvent(event);
}

bool TPressChartView::zoomOutClick(QEvent* event) const
{
    // While zoomed, the right button zooms out; the menu comes with the keyboard then.
    return event->type() == QEvent::ContextMenu && fZoomed &&
           static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;
}

bool TPressChartView::viewportEvent(QEvent* event)
{
    if (zoomOutClick(event)) {
        event->accept();
        return true;
    }
    return QChartView::viewportEvent(event);
}

bool TPressChartView::event(QEvent* event)
{
    if (zoomOutClick(event)) {
        event->accept();
        return true;
    }
    return QChartView::event(event);
}

void TPressChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        fScrolling = true;
        fLastPos = event->position().toPoint();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TPressChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (fScrolling) {
        const QPoint pos = event->position().toPoint();
        const QPoint delta = pos - fLastPos;
        fLastPos = pos;
        // The plot follows the pointer: right shows earlier times, down higher pressures.
        chart()->scroll(-delta.x(), delta.y());
        fZoomed = true;
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TPressChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton && fScrolling) {
        fScrolling = false;
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        if (!fZoomed) {
            // Not zoomed: the right button opens the graph's menu and zooms nowhere.
            QGraphicsView::mouseReleaseEvent(event);
            return;
        }
        // Twice the span around the same middle, never past the whole series.
        event->accept();
        const double x0 = fTimeAxis->min(), x1 = fTimeAxis->max();
        const double y0 = fPressureAxis->min(), y1 = fPressureAxis->max();
        const double dx = (x1 - x0) / 2, dy = (y1 - y0) / 2;
        setRanges(x0 - dx, x1 + dx, y0 - dy, y1 + dy);
        emit zoomedOut();
        return;
    }
    // A band drawn with the left button zooms in; a plain click leaves the ranges alone.
    const double x0 = fTimeAxis->min(), x1 = fTimeAxis->max();
    QChartView::mouseReleaseEvent(event);
    if (fTimeAxis->min() != x0 || fTimeAxis->max() != x1)
        fZoomed = true;
}

TChartSink::TChartSink(QWidget* parent) : QObject(parent), fView(new TPressChartView(parent))
{
    // A zoom or scroll shows another stretch of a long series: thinned again for it, once
    // the ranges have settled.
    connect(fView->timeAxis(), &QValueAxis::rangeChanged, this, [this] {
        qsizetype most = fPoints.size();
        for (const TCurve& c : std::as_const(fOverlay.curves))
            most = std::max(most, c.points.size());
        if (most <= 4 * kMinColumns || fRethin)
            return;
        fRethin = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                fRethin = false;
                fPending = true;
                flush();
            },
            Qt::QueuedConnection);
    });
    connect(fView, &TPressChartView::resetZoomRequested, this, &TChartSink::resetZoom);
    // Zoomed out past the whole series: the whole series, fitted as before.
    connect(fView, &TPressChartView::zoomedOut, this, [this] {
        const QRectF all = fitted();
        if (fView->timeAxis()->min() <= all.left() && fView->timeAxis()->max() >= all.right() &&
            fView->pressureAxis()->min() <= all.top() &&
            fView->pressureAxis()->max() >= all.bottom())
            resetZoom();
    });
}

TChartSink::~TChartSink()
{
    // A view placed in a window belongs to it; one never placed is ours.
    if (fView && !fView->parent())
        delete fView;
}

void TChartSink::clear()
{
    dropOverlay();
    fPoints.clear();
    fSorted = true;
    fTitle.clear();
    fNote.clear();
    fPending = true;
}

void TChartSink::addPoint(double x, double y)
{
    if (!fPoints.isEmpty() && !(fPoints.constLast().x() <= x))
        fSorted = false;
    fPoints.append(QPointF(x, y));
    fPending = true;
}

void TChartSink::resetZoom()
{
    if (!fView)
        return;
    // Not QChart::zoomReset: it would lay out the whole range with the zoomed-in step. The
    // ranges come first, so that the line is thinned for the range it is shown over.
    fitAxes();
    fPending = true;
    flush();
}

void TChartSink::setAxisTitles(const QString& left, const QString& bottom)
{
    flush();
    if (!fView)
        return;
    fView->pressureAxis()->setTitleText(left);
    fView->timeAxis()->setTitleText(bottom);
}

void TChartSink::setTitle(const QString& title, const QString& note)
{
    fTitle = title;
    fNote = note;
    fPending = true;
    flush();
}

QString TChartSink::leftTitle() const
{
    return fView ? fView->pressureAxis()->titleText() : QString();
}

QString TChartSink::bottomTitle() const
{
    return fView ? fView->timeAxis()->titleText() : QString();
}

QImage TChartSink::grabImage()
{
    flush();
    return fView ? fView->grab().toImage() : QImage();
}

void TChartSink::flush()
{
    if (!fPending || !fView)
        return;
    fPending = false;
    fView->series()->replace(shownPoints(fPoints, fSorted));
    for (qsizetype i = 0; i < fCurveSeries.size(); ++i)
        fCurveSeries[i]->replace(shownPoints(fOverlay.curves[i].points, true));
    fView->chart()->setTitle(fTitle);
    fView->setNote(fNote);
}

// A long series has many more points than the plot has pixel columns: it is drawn from the
// lowest and highest point of each column over the range shown (and one point on either
// side of it), which draws the same line at a fraction of the cost. points() stays whole.
QList<QPointF> TChartSink::shownPoints(const QList<QPointF>& points, bool sorted) const
{
    const int columns = qBound(kMinColumns, int(fView->chart()->plotArea().width()), 4000);
    if (points.size() <= 4 * columns || !sorted)
        return points;
    const double x0 = fView->timeAxis()->min(), x1 = fView->timeAxis()->max();
    const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
    const qsizetype first = qMax<qsizetype>(
        0, std::lower_bound(points.cbegin(), points.cend(), x0, byX) - points.cbegin() - 1);
    const qsizetype last = qMin<qsizetype>(
        points.size() - 1, std::upper_bound(points.cbegin(), points.cend(), x1,
                                            [](double x, const QPointF& p) { return x < p.x(); }) -
                               points.cbegin());
    if (last - first + 1 <= 4 * columns)
        return points.mid(first, last - first + 1);
    return ColumnExtremes(points, first, last, x0, x1, columns);
}

void TChartSink::fitAxes()
{
    const QRectF r = fitted();
    fView->setRanges(r.left(), r.right(), r.top(), r.bottom());
    fView->setZoomed(false);
}

QRectF TChartSink::fitted() const
{
    if (!isOverlay())
        return FittedRanges(fPoints);
    QList<QPointF> all;
    for (const TCurve& c : fOverlay.curves)
        all += c.points;
    return FittedRanges(all);
}

QColor TChartSink::curveColour(int n)
{
    // Ten hues told apart on white, in print and by most colour-blind eyes.
    static const QRgb kColours[kMaxCurves] = {0x1F77B4, 0xFF7F0E, 0x2CA02C, 0xD62728, 0x9467BD,
                                              0x8C564B, 0xE377C2, 0x7F7F7F, 0xBCBD22, 0x17BECF};
    return QColor(kColours[((n % kMaxCurves) + kMaxCurves) % kMaxCurves]);
}

void TChartSink::setOverlay(const TOverlay& overlay)
{
    dropOverlay();
    if (!fView || overlay.curves.isEmpty())
        return;
    fOverlay = overlay;
    if (fOverlay.curves.size() > kMaxCurves)
        fOverlay.curves.resize(kMaxCurves);
    fPoints.clear();
    fSorted = true;
    fTitle.clear();
    fNote.clear();
    QChart* chart = fView->chart();
    for (qsizetype i = 0; i < fOverlay.curves.size(); ++i) {
        auto* s = new QLineSeries;
        s->setUseOpenGL(false);
        s->setName(fOverlay.curves[i].name);
        QPen pen(curveColour(int(i)));
        pen.setWidthF(1.5);
        s->setPen(pen);
        chart->addSeries(s);
        s->attachAxis(fView->timeAxis());
        s->attachAxis(fView->pressureAxis());
        fCurveSeries.append(s);
    }
    // The single result's series has no name: it stays out of the legend.
    for (QLegendMarker* m : chart->legend()->markers(fView->series()))
        m->setVisible(false);
    // Beside the plot, one name under another: a row of long names under a narrow graph
    // would be cut short. A name's tool tip holds it whole all the same.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setShowToolTips(true);
    int widest = 0;
    const QFontMetrics fm(chart->legend()->font());
    for (const TCurve& c : std::as_const(fOverlay.curves))
        widest = std::max(widest, fm.horizontalAdvance(c.name));
    // The marker and the margins come on top of the name.
    chart->legend()->setMinimumWidth(widest + 3 * fm.height());
    chart->legend()->show();
    fView->pressureAxis()->setTitleText(fOverlay.leftTitle);
    fView->timeAxis()->setTitleText(fOverlay.bottomTitle);
    resetZoom();
}

void TChartSink::dropOverlay()
{
    if (fCurveSeries.isEmpty() && fOverlay.curves.isEmpty())
        return;
    fOverlay = TOverlay();
    if (fView) {
        for (QLineSeries* s : std::as_const(fCurveSeries)) {
            fView->chart()->removeSeries(s);
            delete s;
        }
        fView->chart()->legend()->hide();
    }
    fCurveSeries.clear();
    fPending = true;
}

QStringList TChartSink::legendNames() const
{
    QStringList out;
    if (!fView || !fView->chart()->legend()->isVisible())
        return out;
    // Markers the legend could not fit yet are hidden too: only the single result's series
    // is left out on purpose.
    for (QLegendMarker* m : fView->chart()->legend()->markers())
        if (m->series() != fView->series())
            out.append(m->label());
    return out;
}
