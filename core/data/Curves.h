// Several results' pressure graphs over one another on a common time axis.
#pragma once

#include "data/QelTypes.h"

#include <QList>
#include <QPointF>
#include <QString>

// More curves than this on one plot are no longer told apart by colour.
constexpr int kMaxCurves = 10;

struct TCurve
{
    QString name;          // date, time and № of the result
    QList<QPointF> points; // as the single graph draws the result
};

struct TOverlay
{
    QList<TCurve> curves;
    QString leftTitle;
    QString bottomTitle;
    int leftOut = 0; // results asked for past kMaxCurves
};

// The curves of the results at `rows`, in that order, at most kMaxCurves of them; positions
// that hold no result are passed over.
TOverlay MakeOverlay(const QList<TCalcQEL>& results, const QList<int>& rows, TLang lang,
                     EPressureUnits unit);

// The values of every curve: a title line (the time axis's title, then each curve's name)
// and one line per point ordinal with each curve's value, empty past a curve's end;
// tab-separated, lines ending with CR LF, values with up to 15 significant digits and the
// given decimal separator.
QString OverlayText(const TOverlay& overlay, QChar sep);
