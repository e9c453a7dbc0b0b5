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
// The part of the chart's width a legend beside the plot gets at the most.
constexpr double kLegendShare = 0.4;

// The room a tick label takes along its axis beyond its text: Qt Charts pads each label on
// both sides and shortens it with "..." when the share of the axis per tick is less.
constexpr int kLabelRoom = 16;

// The tick step for the axis's range, labelled with the decimals it needs.
void setStep(QValueAxis* axis, double step)
{
    if (axis->tickInterval() != step)
        axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(StepDecimals(step)));
}

// The round step after this one: 1, 2, 5, 10, 20, ...
double widerStep(double step)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double norm = step / magnitude;
    return (norm < 1.5 ? 2 : norm < 3.5 ? 5 : 10) * magnitude;
}

// The ticks from `step`'s multiples that fall in lo..hi.
double tickCount(double lo, double hi, double step)
{
    return std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1;
}

void styleAxis(QValueAxis* axis)
{
    axis->setTickAnchor(0);
    axis->setTickInterval(NiceStep(1));
    axis->setLineVisible(false);
    axis->setTickType(QValueAxis::TicksDynamic);
}

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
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
    fMargins = chart->margins();

    fSeries = new QLineSeries;
    fSeries->setUseOpenGL(false);
    chart->addSeries(fSeries);

    fTimeAxis = new QValueAxis;
    fPressureAxis = new QValueAxis;
    for (QValueAxis* axis : {fTimeAxis, fPressureAxis}) {
        styleAxis(axis);
        // Zooming and scrolling by Qt's own means narrow the range or keep its width, which
        // the step in force already bounds; the step then follows.
        connect(axis, &QValueAxis::rangeChanged, this,
                [this, axis](qreal lo, qreal hi) { setStep(axis, stepFor(axis, lo, hi)); });
    }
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
        // A narrower plot holds fewer labels, a wider one more; the range stays.
        for (QValueAxis* axis : {fTimeAxis, fPressureAxis})
            setStep(axis, stepFor(axis, axis->min(), axis->max()));
    });

    // The view made a chart of its own; setChart lets go of it without deleting it.
    QChart* const own = this->chart();
    setChart(chart);
    delete own;
    setRenderHint(QPainter::Antialiasing);
    setRubberBand(QChartView::RectangleRubberBand);
    followPalette();
    resize(467, 300);
}

void TPressChartView::followPalette()
{
    const QPalette& pal = palette();
    fDark = isDarkPalette(pal);
    // White as on paper in a light style; the style's own dark ground in a dark one.
    const QColor ground = fDark ? pal.color(QPalette::Base) : QColor(Qt::white);
    const QColor text = fDark ? pal.color(QPalette::Text) : QColor(Qt::black);
    QChart* c = chart();
    c->setBackgroundBrush(ground);
    setBackgroundBrush(ground);
    c->setTitleBrush(text);
    c->legend()->setLabelColor(text);
    fNote->setBrush(text);
    QPen grid(fDark ? QColor(0x55, 0x55, 0x55) : QColor(0xC0, 0xC0, 0xC0));
    grid.setStyle(Qt::DashLine);
    for (QValueAxis* axis : {fTimeAxis, fPressureAxis}) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setGridLinePen(grid);
    }
    emit paletteFollowed();
}

// Beside the plot, one name under another, while the names fit there: Qt Charts gives a
// legend beside the plot only part of the chart's width and cuts longer names. Else under
// the plot, the names in rows over the chart's whole width.
void TPressChartView::placeLegend()
{
    QChart* c = chart();
    QLegend* legend = c->legend();
    const QFontMetrics fm(legend->font());
    // The marker and the margins come on top of a name.
    QList<int> widths;
    for (QLegendMarker* m : legend->markers())
        if (m->series() != fSeries)
            widths.append(fm.horizontalAdvance(m->label()) + 3 * fm.height());
    const int widest = widths.isEmpty() ? 0 : *std::max_element(widths.cbegin(), widths.cend());
    const QSizeF size = c->size();
    const bool beside = widest <= kLegendShare * size.width();
    if (!legend->isVisible() || beside) {
        if (!legend->isAttachedToChart())
            legend->attachToChart();
        legend->setAlignment(Qt::AlignRight);
        legend->setMinimumWidth(widest);
        c->setMargins(fMargins);
        return;
    }
    const qreal across = size.width() - fMargins.left() - fMargins.right();
    int rows = 1;
    qreal x = 0;
    for (int w : std::as_const(widths)) {
        if (x > 0 && x + w > across) {
            ++rows;
            x = 0;
        }
        x += w;
    }
    const qreal rowHeight = fm.height() + 8;
    const qreal height = rows * rowHeight + 4;
    legend->setMinimumWidth(0);
    if (legend->isAttachedToChart())
        legend->detachFromChart();
    legend->setAlignment(Qt::AlignTop);
    c->setMargins(fMargins + QMargins(0, 0, 0, int(std::ceil(height))));
    legend->setGeometry(
        QRectF(fMargins.left(), size.height() - fMargins.bottom() - height, across, height));
    legend->update();
}

void TPressChartView::resizeEvent(QResizeEvent* event)
{
    QChartView::resizeEvent(event);
    if (chart()->legend()->isVisible())
        placeLegend();
}

void TPressChartView::changeEvent(QEvent* event)
{
    QChartView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && isDarkPalette(palette()) != fDark)
        followPalette();
}

double TPressChartView::stepFor(const QValueAxis* axis, double lo, double hi) const
{
    double step = NiceStep(hi - lo);
    const QRectF plot = chart()->plotArea();
    const bool across = axis == fTimeAxis;
    const double room = across ? plot.width() : plot.height();
    if (!(room > 0) || !(hi > lo) || !std::isfinite(hi - lo))
        return step;
    const QFontMetrics fm(axis->labelsFont());
    const QLocale& numbers = chart()->locale();
    // The widest label is one of the ends': the longest number, or the one with a sign.
    const auto labelSize = [&](double s) {
        if (!across)
            return fm.height() + 4;
        const int decimals = StepDecimals(s);
        int widest = 0;
        for (double v : {std::ceil(lo / s) * s, std::floor(hi / s) * s})
            widest = std::max(widest, fm.horizontalAdvance(numbers.toString(v, 'f', decimals)));
        return widest + kLabelRoom;
    };
    // No wider than the range: two labels at the most are left then, which is all an axis
    // too narrow for them can do.
    while (step < hi - lo && tickCount(lo, hi, step) * labelSize(step) > room)
        step = widerStep(step);
    return step;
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

// The range and its step: a wider step goes first, a narrower one after the range, so that
// no layout in between holds more ticks than either end does.
void TPressChartView::setAxisRange(QValueAxis* axis, double lo, double hi)
{
    const double step = stepFor(axis, lo, hi);
    if (step >= axis->tickInterval()) {
        setStep(axis, step);
        axis->setRange(lo, hi);
    } else {
        axis->setRange(lo, hi);
        setStep(axis, step);
    }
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
    connect(fView, &TPressChartView::paletteFollowed, this, [this] {
        for (qsizetype i = 0; i < fCurveSeries.size(); ++i) {
            QPen pen = fCurveSeries[i]->pen();
            pen.setColor(curveColour(int(i), fView->isDark()));
            fCurveSeries[i]->setPen(pen);
        }
    });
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

QColor TChartSink::curveColour(int n, bool dark)
{
    // Ten hues told apart on white, in print and by most colour-blind eyes; lighter on a dark
    // ground, where the darker ones would sink into it.
    static const QRgb kColours[kMaxCurves] = {0x1F77B4, 0xFF7F0E, 0x2CA02C, 0xD62728, 0x9467BD,
                                              0x8C564B, 0xE377C2, 0x7F7F7F, 0xBCBD22, 0x17BECF};
    const QColor c(kColours[((n % kMaxCurves) + kMaxCurves) % kMaxCurves]);
    return dark ? c.lighter(145) : c;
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
        QPen pen(curveColour(int(i), fView->isDark()));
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
    // A name's tool tip holds it whole should a legend still cut it.
    chart->legend()->setShowToolTips(true);
    chart->legend()->show();
    fView->placeLegend();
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
        fView->placeLegend();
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
