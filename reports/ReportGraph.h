// The pressure graph of the single-result report, painted for the page at the page's
// resolution with the grid, ticks and titles of the window's graph. The window's reports
// and the command line use the same one.
#pragma once

#include "ReportLayout.h"
#include "data/QelTypes.h"
#include "i18n/Lang.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;
class TRecordingSeries;

// The graph's size on paper, in mm.
inline constexpr QSizeF kReportGraphMm(102, 85);

// One value axis: its range and its tick step (ticks at the step's multiples).
struct TGraphAxis
{
    double min = 0;
    double max = 1;
    double step = 1;
    int decimals = 0; // of the tick labels

    QList<double> ticks() const;
    // A tick's label as the window's graph writes it (the locale's number form).
    QString label(double value) const;
};

struct TGraphScale
{
    TGraphAxis time;
    TGraphAxis pressure;
};

// The ranges the window's graph shows a whole series over: every point, with 5 % of room
// above and below, and about five steps of 1, 2 or 5 times a power of ten on each axis.
TGraphScale graphScale(const QList<QPointF>& points);

// Paints `graph` (as FillGraph leaves it) into `box`, in the painter's units (no rotation),
// every length scaled as `box` is to kReportGraphMm.
void paintReportGraph(QPainter& p, const QRectF& box, const TRecordingSeries& graph);

// The graph of `result` for the single-result report: axis titles in `lang` and `unit`, the
// title naming the result, "No pressure series" in place of the axes when it has none.
TPicturePainter reportGraph(const TCalcQEL& result, TLang lang, EPressureUnits unit);
// The same as a picture of kReportGraphMm at `dpi`, on white.
QImage reportGraphImage(const TCalcQEL& result, TLang lang, EPressureUnits unit, double dpi = 300);
