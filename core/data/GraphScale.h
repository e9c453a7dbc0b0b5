// The pressure graph's scale, as the window and the reports both draw it: the ranges that
// show every point, round tick steps, and a long series thinned to what a plot can show.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

// A step of 1, 2 or 5 times a power of ten giving about five intervals over span; 1 for a
// span that is not a positive number.
double NiceStep(double span);
// The decimals a tick label needs at this step (0 to 9).
int StepDecimals(double step);
// The ranges that show every finite point, with room above and below the line so that it
// never runs along the frame: x from left to right, y from top (the least) to bottom (the
// most). 0 to 1 on both without a point; a single instant still gets a time range.
QRectF FittedRanges(const QList<QPointF>& points);
// Points first..last (in order of x) as a plot of `columns` pixel columns over x0..x1 shows
// them: each column's first, lowest, highest and last point, in order.
QList<QPointF> ColumnExtremes(const QList<QPointF>& points, qsizetype first, qsizetype last,
                              double x0, double x1, int columns);
