// The data feed of the report layouts: every text a layout shows comes through it, from the
// results table as shown and from the results' comments.
#pragma once

#include "data/QelTypes.h"
#include "data/ResultColumns.h"
#include "i18n/Lang.h"

#include <QList>
#include <QString>
#include <QVariant>

class TStringGrid;

class TReportDataSet
{
public:
    // The grid and the results must outlive the data set.
    TReportDataSet(const TStringGrid& grid, const QList<TCalcQEL>& results, TLang lang);

    // The reported range: table row of the first result and the number of rows.
    int ReportFirstLine = 1;
    int ReportLinesTotal = 0;
    // The current record, counted from 0.
    int RecNo = 0;

    void frxUlmarDataSetFirst();
    void frxUlmarDataSetCheckEOF(bool& Eof) const;
    void frxUlmarDataSetGetValue(const QString& VarName, QVariant& Value) const;
    void next() { ++RecNo; }

    // The field's text at the current record.
    QString value(const QString& VarName) const;
    TLang lang() const { return fLang; }

    // The report's columns in order: the table's (fields Title0/Data0 and on), then the
    // comment (TitleComment/DataComment).
    const QList<EResultColumn>& columns() const { return fColumns; }
    // The column's caption, as its Title field gives it.
    QString caption(EResultColumn column) const;
    // The current record's text in the column, as its Data field gives it: the table's
    // cell, the comment's lines one below the other.
    QString text(EResultColumn column) const;
    // The current record's value in the column as the result columns give it (in the unit
    // the table shows), null where the table shows no number or the row has no result.
    QVariant columnValue(EResultColumn column) const;

private:
    const TStringGrid& fGrid;
    const QList<TCalcQEL>& fResults;
    TLang fLang;
    QList<EResultColumn> fColumns;
    int fRangeEndCount = 0;

    // The result of the current record; null past the results.
    const TCalcQEL* current() const;
};
