#include "ReportGraph.h"

#include "ReportLayout.h"
#include "data/GraphScale.h"
#include "data/Views.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kMmPerInch = 25.4;
// The window's graph: dashed light grey grid, the series in its theme's first colour.
const QColor kGridColour(0xC0, 0xC0, 0xC0);
const QColor kSeriesColour(0x20, 0x9F, 0xDF);
constexpr double kTitlePt = 9;
constexpr double kAxisTitlePt = 8;
constexpr double kLabelPt = 7;
constexpr double kGapMm = 1.5; // between labels, titles and the plot

TGraphAxis axisOver(double lo, double hi)
{
    TGraphAxis a;
    a.min = lo;
    a.max = hi;
    a.step = NiceStep(hi - lo);
    a.decimals = StepDecimals(a.step);
    return a;
}

// Pens and fonts in mm of the graph's paper size, on a painter without a transform.
struct TScaled
{
    QPainter& p;
    double pxPerMm;
    QFont font(double pt, bool bold = false) const
    {
        QFont f(resolveFontFamily(QStringLiteral("Arial")));
        // pt points are pt / 72 inch of paper, whatever the device's own resolution.
        f.setPointSizeF(pt * pxPerMm * kMmPerInch / p.device()->logicalDpiY());
        f.setBold(bold);
        return f;
    }
    double mm(double v) const { return v * pxPerMm; }
};

// The points as the line shows them: a long series by the lowest and highest point of each
// pixel column, as the window draws it.
QList<QPointF> shownPoints(const QList<QPointF>& points, double x0, double x1, int columns)
{
    if (points.size() <= 4 * columns || !(x1 > x0))
        return points;
    return ColumnExtremes(points, 0, points.size() - 1, x0, x1, columns);
}

// The graph's fonts and their metrics on the painter's device.
struct TGraphFonts
{
    QFont title, axis, label;
    QFontMetricsF titleFm, axisFm, labelFm;
    explicit TGraphFonts(const TScaled& s)
        : title(s.font(kTitlePt, true)), axis(s.font(kAxisTitlePt)), label(s.font(kLabelPt)),
          titleFm(title, s.p.device()), axisFm(axis, s.p.device()), labelFm(label, s.p.device())
    {}
};

// Time and pressure to device pixels within the plot.
struct TPlotMap
{
    QRectF plot;
    TGraphScale scale;
    double x(double t) const
    {
        return plot.left() +
               (t - scale.time.min) / (scale.time.max - scale.time.min) * plot.width();
    }
    double y(double v) const
    {
        return plot.bottom() -
               (v - scale.pressure.min) / (scale.pressure.max - scale.pressure.min) * plot.height();
    }
};

// The plot under the title, with room beside and under it for the axes' labels and titles
// when they are shown.
QRectF plotRect(const TScaled& s, const TGraphFonts& f, const QRectF& area, double titleBottom,
                const TGraphAxis& pressure, bool axes)
{
    double labelWidth = 0;
    for (const double v : pressure.ticks())
        labelWidth = std::max(labelWidth, f.labelFm.horizontalAdvance(pressure.label(v)));
    const double gap = s.mm(kGapMm);
    double left = area.left() + s.mm(2);
    double bottom = area.bottom() - s.mm(2);
    if (axes) {
        left += f.axisFm.height() + gap + labelWidth + gap;
        bottom -= f.axisFm.height() + gap + f.labelFm.height() + gap;
    }
    return QRectF(QPointF(left, titleBottom + s.mm(3)), QPointF(area.right() - s.mm(5), bottom));
}

// Grid and tick labels.
void paintGrid(const TScaled& s, const TGraphFonts& f, const TPlotMap& map)
{
    QPainter& p = s.p;
    const QRectF& plot = map.plot;
    const double gap = s.mm(kGapMm);
    QPen grid(kGridColour, s.mm(0.2));
    grid.setStyle(Qt::DashLine);
    p.setFont(f.label);
    for (const double v : map.scale.time.ticks()) {
        const double x = map.x(v);
        p.setPen(grid);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(Qt::black);
        const QString t = map.scale.time.label(v);
        const double w = f.labelFm.horizontalAdvance(t);
        p.drawText(QPointF(x - w / 2, plot.bottom() + gap + f.labelFm.ascent()), t);
    }
    for (const double v : map.scale.pressure.ticks()) {
        const double y = map.y(v);
        p.setPen(grid);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(Qt::black);
        const QString t = map.scale.pressure.label(v);
        const double w = f.labelFm.horizontalAdvance(t);
        p.drawText(QPointF(plot.left() - gap - w, y - f.labelFm.height() / 2 + f.labelFm.ascent()),
                   t);
    }
}

// Axis titles: time under its labels, pressure turned up beside its own.
void paintAxisTitles(const TScaled& s, const TGraphFonts& f, const QRectF& area, const QRectF& plot,
                     const TRecordingSeries& graph)
{
    QPainter& p = s.p;
    const double gap = s.mm(kGapMm);
    p.setFont(f.axis);
    const double bw = f.axisFm.horizontalAdvance(graph.bottomTitle);
    p.drawText(QPointF(plot.center().x() - bw / 2,
                       plot.bottom() + gap + f.labelFm.height() + gap + f.axisFm.ascent()),
               graph.bottomTitle);
    p.save();
    p.translate(area.left() + s.mm(2) + f.axisFm.ascent(), plot.center().y());
    p.rotate(-90);
    const double lw = f.axisFm.horizontalAdvance(graph.leftTitle);
    p.drawText(QPointF(-lw / 2, 0), graph.leftTitle);
    p.restore();
}

// The series, clipped to the plot.
void paintSeries(const TScaled& s, const TPlotMap& map, const QList<QPointF>& points)
{
    QPainter& p = s.p;
    const QList<QPointF> shown = shownPoints(points, map.scale.time.min, map.scale.time.max,
                                             std::max(1, int(map.plot.width())));
    QPolygonF line;
    line.reserve(shown.size());
    for (const QPointF& pt : shown)
        line << QPointF(map.x(pt.x()), map.y(pt.y()));
    p.setClipRect(map.plot);
    QPen pen(kSeriesColour, s.mm(0.5));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    if (line.size() == 1)
        p.drawPoint(line.first());
    else
        p.drawPolyline(line);
}

} // namespace

QList<double> TGraphAxis::ticks() const
{
    QList<double> out;
    if (!(step > 0) || !(max >= min))
        return out;
    for (double n = std::ceil(min / step - 1e-9); n * step <= max + step * 1e-9; n += 1)
        out.append(n * step == 0 ? 0.0 : n * step);
    return out;
}

QString TGraphAxis::label(double value) const
{
    // As the window's graph labels them: the user's separator, no thousands separator.
    QLocale numbers;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    return numbers.toString(value, 'f', decimals);
}

TGraphScale graphScale(const QList<QPointF>& points)
{
    const QRectF r = FittedRanges(points);
    return TGraphScale{axisOver(r.left(), r.right()), axisOver(r.top(), r.bottom())};
}

void paintReportGraph(QPainter& painter, const QRectF& box, const TRecordingSeries& graph)
{
    // Painted in device pixels, so that lines and text are as fine as the device allows.
    const QRectF dev = painter.transform().mapRect(box);
    if (dev.isEmpty())
        return;
    painter.save();
    painter.resetTransform();
    painter.setRenderHint(QPainter::Antialiasing);
    const double pxPerMm =
        std::min(dev.width() / kReportGraphMm.width(), dev.height() / kReportGraphMm.height());
    const QRectF area(dev.center().x() - kReportGraphMm.width() * pxPerMm / 2,
                      dev.center().y() - kReportGraphMm.height() * pxPerMm / 2,
                      kReportGraphMm.width() * pxPerMm, kReportGraphMm.height() * pxPerMm);
    const TScaled s{painter, pxPerMm};
    QPainter& p = painter;
    p.fillRect(area, Qt::white);
    p.setPen(Qt::black);
    const TGraphFonts f(s);

    // The title over the plot.
    const QRectF titleBox(area.left(), area.top() + s.mm(1.5), area.width(), f.titleFm.height());
    p.setFont(f.title);
    p.drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, graph.title);

    const TGraphScale scale = graphScale(graph.points);
    const bool axes = graph.note.isEmpty();
    const QRectF plot = plotRect(s, f, area, titleBox.bottom(), scale.pressure, axes);
    if (!plot.isValid()) {
        p.restore();
        return;
    }
    if (!axes) {
        p.setFont(f.title);
        p.drawText(plot, Qt::AlignCenter | Qt::TextDontClip, graph.note);
        p.restore();
        return;
    }
    const TPlotMap map{plot, scale};
    paintGrid(s, f, map);
    paintAxisTitles(s, f, area, plot, graph);
    paintSeries(s, map, graph.points);
    p.restore();
}

TPicturePainter reportGraph(const TCalcQEL& result, TLang lang, EPressureUnits unit)
{
    auto graph = std::make_shared<TRecordingSeries>();
    FillGraph(*graph, result, lang, unit);
    return [graph](QPainter& p, const QRectF& box) { paintReportGraph(p, box, *graph); };
}

QImage reportGraphImage(const TCalcQEL& result, TLang lang, EPressureUnits unit, double dpi)
{
    const QSize size(qRound(kReportGraphMm.width() / kMmPerInch * dpi),
                     qRound(kReportGraphMm.height() / kMmPerInch * dpi));
    QImage img(size, QImage::Format_RGB32);
    const int dpm = qRound(dpi / kMmPerInch * 1000);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    QPainter p(&img);
    reportGraph(result, lang, unit)(p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    return img;
}
