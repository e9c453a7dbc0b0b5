// The columns of a result, said once: what each is called, what kind of value it holds and
// how it is written, where it is shown, how wide a report prints it and what JSON names it,
// the value of a result and the text the table shows for it. The table and its copies, the
// reports, the exports, the statistics, the library and the command line all read their
// columns from here.
#pragma once

#include "data/QelTypes.h"
#include "i18n/Lang.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QVariant>

// In table order. The record's own columns come first; the others are told by their owner
// (the instrument a result came from, when the library took it in) or kept beside the
// record (the comment).
enum EResultColumn : int
{
    rcDate,
    rcTime,
    rcNumber,
    rcW,
    rcObject,
    rcMaterial,
    rcM,
    rcA,
    rcH,
    rcPatm,
    rcTemperature,
    rcInstrument,
    rcImported,
    rcComment,
    // The result's verdict against its object's requirement (Verdicts.h): the results table
    // shows it after the instrument where a requirement applies to a result it holds.
    rcVerdict,
};

// What ColumnValue holds for the column when the result has a value there: QDate, QTime,
// qint64, double or QString.
enum class EColumnType
{
    Date,
    Time,
    Integer,
    Real,
    Text,
};

// Where a column is shown; a column is in every place its flags name.
enum TColumnUse : unsigned
{
    // The record holds it: the results table's grid, filled from the results alone.
    cuRecord = 1u << 0,
    // The results table, its copies, the reports and every export. The instrument only
    // where the results come from several instruments.
    cuTable = 1u << 1,
    // The library window's table, each column an order of its list.
    cuLibrary = 1u << 2,
    // A quantity the statistics summarise.
    cuStatistics = 1u << 3,
};

// The report layouts' tables, by the width they give a column.
enum TReportWidth : int
{
    rwPortrait,
    rwLandscape,
    rwCount_
};

struct TResultColumn
{
    EResultColumn id;
    const char* key; // a plain ASCII name: "date", "m", "patm", ...
    // The caption, which CSV files and spreadsheets also head the column with; the
    // pressure unit follows when withUnit.
    TBiText caption;
    bool withUnit = false;
    EColumnType type = EColumnType::Text;
    int decimals = 0; // decimals shown, for Real columns
    // Significant digits shown at most, for Real columns: a number with more integer digits
    // shows in scientific notation with this many.
    int digits = 0;
    unsigned uses = 0; // TColumnUse
    // Millimetres in a report's table, by layout; a column a layout has not is 0 there. The
    // instrument's room is taken from the record's columns (widenTable).
    double reportMm[rwCount_] = {};
    // The name in the library's JSON (its list and statistics, the pressure in kPa);
    // null where the list leaves the column out (the time: the date's name holds both).
    const char* json = nullptr;
    // The name in the statistics' JSON of archive files (the pressure in the unit chosen).
    const char* statsJson = nullptr;

    bool usedIn(TColumnUse use) const { return (uses & use) != 0; }
};

// Every column, in table order: ResultColumns()[c].id == c.
const QList<TResultColumn>& ResultColumns();
const TResultColumn& ResultColumn(EResultColumn id);
// The columns of one use, in table order.
QList<EResultColumn> ColumnsFor(TColumnUse use);
// How many columns the record holds: the results table's grid is as wide.
int RecordColumnCount();

// The column's caption in the language, with the unit's caption appended where it has one.
QString ColumnCaption(EResultColumn id, TLang lang, EPressureUnits unit);

// The result's value in the column, in the pressure unit, as the table shows it: a Real is
// the number its text writes (rounded as shown, in scientific notation too), so that a
// workbook, a library and the table agree. A null QVariant where the table shows no number:
// "—" for an h not measured or an a of m = 0, and a value shown as NAN or INF. Date and
// time are invalid (and so null) when the record's fields make no calendar date or clock
// time. The comment is the text as stored; the instrument (a name in a language, which
// ColumnText gives), the import time (the library's) and the verdict (the requirements')
// are null here.
QVariant ColumnValue(EResultColumn id, const TCalcQEL& result, EPressureUnits unit);

// Whether the table writes a value of the Real column (as ColumnValue gives it) in
// scientific notation.
bool ColumnShowsScientific(const TResultColumn& column, double value);

// The text the table shows for the result in the column. Numbers use `sep` as the decimal
// separator (the user's, by default); no text depends on the language today, the parameter
// keeps callers ready for one that does. The instrument is the result's own, by its display
// name; the comment shows on one line, as in the table; the import time is empty.
QString ColumnText(EResultColumn id, const TCalcQEL& result, EPressureUnits unit, TLang lang,
                   QChar sep);
QString ColumnText(EResultColumn id, const TCalcQEL& result, EPressureUnits unit, TLang lang);
