/*
 * Builds an overlay by filling each requested result through the single graph's FillGraph, then
 * writes every curve as one tab-separated table.
 */
#include "Curves.h"

#include "Views.h"

TOverlay MakeOverlay(const QList<TCalcQEL>& results, const QList<int>& rows, TLang lang,
                     EPressureUnits unit)
{
    TOverlay o;
    for (int row : rows) {
        // Out-of-range rows are skipped without counting toward leftOut.
        if (row < 0 || row >= results.size())
            continue;
        if (o.curves.size() == kMaxCurves) {
            ++o.leftOut;
            continue;
        }
        // The single graph's own rule, so that a curve looks the same on its own and among
        // others.
        TRecordingSeries g;
        FillGraph(g, results[row], lang, unit);
        o.curves.append(TCurve{g.title, g.points});
        // The titles come from the last curve filled. They stay empty when no row is valid.
        o.leftTitle = g.leftTitle;
        o.bottomTitle = g.bottomTitle;
    }
    return o;
}

QString OverlayText(const TOverlay& overlay, QChar sep)
{
    const QChar tab(u'\t');
    const QLatin1StringView eol("\r\n");
    QString out = overlay.bottomTitle;
    qsizetype longest = 0;
    for (const TCurve& c : overlay.curves) {
        out += tab;
        out += c.name;
        longest = std::max(longest, c.points.size());
    }
    out += eol;
    // Example: curves of 3 and 5 points give 5 value lines, with the first curve's cells empty on
    // ordinals 3 and 4. Each line is labelled by its ordinal, not by the points' x.
    for (qsizetype i = 0; i < longest; ++i) {
        out += QString::number(i);
        for (const TCurve& c : overlay.curves) {
            out += tab;
            if (i < c.points.size())
                out += QString::number(c.points[i].y(), 'g', 15).replace(u'.', sep);
        }
        out += eol;
    }
    return out;
}
