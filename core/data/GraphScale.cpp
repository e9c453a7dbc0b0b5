/*
 * Derives the pressure graph's ranges and tick steps from its points, and thins a sorted point run
 * to a few points per pixel column.
 */
#include "GraphScale.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

double NiceStep(double span)
{
    // The negated test also catches NaN, zero and negative spans.
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    // Example: span 37 gives raw 7.4, norm 7.4, factor 10, step 10. Span 12 gives raw 2.4, factor
    // 2, step 2.
    const double factor = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
    return factor * magnitude;
}

int StepDecimals(double step)
{
    // Example: step 0.05 gives floor(-1.3) = -2, so 2 decimals. Step 20 gives -1, clamped to 0.
    return std::clamp(int(-std::floor(std::log10(step))), 0, 9);
}

QRectF FittedRanges(const QList<QPointF>& points)
{
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    bool any = false;
    for (const QPointF& p : points) {
        // Non-finite points neither set nor widen the ranges.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            continue;
        if (!any) {
            xMin = xMax = p.x();
            yMin = yMax = p.y();
            any = true;
            continue;
        }
        xMin = std::min(xMin, p.x());
        xMax = std::max(xMax, p.x());
        yMin = std::min(yMin, p.y());
        yMax = std::max(yMax, p.y());
    }
    if (any) {
        if (xMax <= xMin)
            xMax = xMin + 1; // a single sample still gets a time axis
        const double span = yMax - yMin;
        // A flat line gets 5% of its level as room, or at least 0.5. For example, y = 100 gives
        // 95..105 and y = 0 gives -0.5..0.5, so the range is never empty.
        const double pad = span > 0 ? span * 0.05 : std::max(std::abs(yMin) * 0.05, 0.5);
        yMin -= pad;
        yMax += pad;
    }
    return QRectF(QPointF(xMin, yMin), QPointF(xMax, yMax));
}

QList<QPointF> ColumnExtremes(const QList<QPointF>& points, qsizetype first, qsizetype last,
                              double x0, double x1, int columns)
{
    QList<QPointF> out;
    if (first < 0 || last >= points.size() || first > last || columns <= 0 || !(x1 > x0))
        return out;
    const double width = (x1 - x0) / columns;
    const auto column = [&](double x) {
        // Points outside x0..x1 are not dropped. They gather into bucket -1 or bucket `columns`.
        return qBound(-1, int(std::floor((x - x0) / width)), columns);
    };
    // This allows four points per column, plus room for the two outside buckets.
    out.reserve(4 * columns + 8);
    for (qsizetype i = first; i <= last;) {
        const int c = column(points[i].x());
        qsizetype lo = i, hi = i, j = i;
        // Only consecutive points are grouped, so unsorted x would split one column into several
        // runs.
        for (; j <= last && column(points[j].x()) == c; ++j) {
            if (points[j].y() < points[lo].y())
                lo = j;
            if (points[j].y() > points[hi].y())
                hi = j;
        }
        // The column's first and last point join it to its neighbours.
        for (const qsizetype k : {i, qMin(lo, hi), qMax(lo, hi), j - 1})
            if (out.isEmpty() || out.constLast() != points[k])
                out.append(points[k]);
        i = j;
    }
    return out;
}
