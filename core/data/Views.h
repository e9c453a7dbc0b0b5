// Filling the results table and the pressure graph, and the texts that copying them gives.
#pragma once

#include "SeriesSink.h"
#include "data/QelTypes.h"
#include "data/ResultColumns.h"

#include <QChar>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class TStringGrid;

// The results table: row 0 the captions of the record's columns (the pressure one with the unit),
// then one row per result in list order; an empty list gives one empty row. A stored m that is not
// a finite number is set to 0 in the list, so that the table, files and reports agree.
void FillBasicGrid(TStringGrid& grid, QList<TCalcQEL>& results, TLang lang, EPressureUnits unit);

// The Instrument column after the result columns of a filled table: the caption in row 0
// and names[i] in row i + 1. No column when names is empty (the results of one instrument)
// or does not hold one name per row.
void FillInstrumentColumn(TStringGrid& grid, const QStringList& names, TLang lang);
// A column after the last of a filled table: `caption` in row 0 and cells[i] in row i + 1;
// the rows' notes stay. No column when `cells` does not hold one text per row.
void AppendGridColumn(TStringGrid& grid, const QString& caption, const QStringList& cells);

// The result columns a filled table's columns show, in order: the record's, then the
// instrument and the verdict where the table has them; as many as the table has columns.
QList<EResultColumn> GridColumns(const TStringGrid& grid);

// The series of a result holds fewer samples than its record announces: a download that
// ended early, or a file saved from one.
bool SeriesIncomplete(const TCalcQEL& result);
// The same for a series of `held` values, where the series itself is not at hand.
bool SeriesHoldsTooFew(const TCalcQEL& result, qsizetype held);

// The graph's title for a result: its date, time and number.
QString ResultTitle(const TCalcQEL& result);

// The pressure graph of one result: the first sample at 0 s, one point per second of the
// held series, and the last held sample; axis titles in the language and unit, the title
// naming the result, and a note when it has no series to draw.
void FillGraph(ISeriesSink& graph, const TCalcQEL& result, TLang lang, EPressureUnits unit);

// A series sink that keeps what it was given: the graph for tests, the command line and
// the graph's text.
class TRecordingSeries : public ISeriesSink
{
public:
    void clear() override { points.clear(); }
    void addPoint(double x, double y) override { points.append(QPointF(x, y)); }
    void resetZoom() override { ++zoomResets; }
    void setAxisTitles(const QString& left, const QString& bottom) override
    {
        leftTitle = left;
        bottomTitle = bottom;
    }
    void setTitle(const QString& text, const QString& why) override
    {
        title = text;
        note = why;
    }

    QList<QPointF> points;
    QString leftTitle;
    QString bottomTitle;
    QString title;
    QString note;
    int zoomResets = 0;
};

// Header line (captions of row 0, each followed by a tab, then "Comment" and a tab) and the
// rows firstRow .. firstRow + count - 1 of the grid, each cell followed by a tab, then the
// comment of result row - 1 with carriage returns made spaces. Lines end with CR LF.
QString TableRowsText(const TStringGrid& grid, const QList<TCalcQEL>& results, int firstRow,
                      int count, TLang lang);

// Title line (bottom title, tab, left title) and one line per point: its ordinal, a tab and
// its value with up to 15 significant digits. Lines end with CR LF.
QString GraphText(const TRecordingSeries& graph, QChar sep);
