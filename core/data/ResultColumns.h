// The columns of the results table, said once: what each is called, what kind of value it
// holds, the value of a result and the text the table shows for it. The table, the reports,
// the exports and the command line all read their columns from here.
#pragma once

#include "data/QelTypes.h"
#include "i18n/Lang.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QVariant>

// In table order.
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

struct TResultColumn
{
    EResultColumn id;
    const char* key;            // a plain ASCII name: "date", "m", "patm", ...
    const char16_t* caption[2]; // Russian, English; the pressure unit follows when withUnit
    bool withUnit;
    EColumnType type;
    int decimals; // decimals shown, for Real columns
    // Significant digits shown at most, for Real columns: a number with more integer digits
    // shows in scientific notation with this many.
    int digits;
};

// Every column, in table order: ResultColumns()[c].id == c.
const QList<TResultColumn>& ResultColumns();

// The column's caption in the language, with the unit's caption appended where it has one.
QString ColumnCaption(EResultColumn id, TLang lang, EPressureUnits unit);

// The result's value in the column, in the pressure unit, as the table shows it: a Real is
// the number its text writes (rounded as shown, in scientific notation too), so that a
// workbook, a library and the table agree. A null QVariant where the table shows no number:
// "—" for an h not measured or an a of m = 0, and a value shown as NAN or INF. Date and
// time are invalid (and so null) when the record's fields make no calendar date or clock
// time.
QVariant ColumnValue(EResultColumn id, const TCalcQEL& result, EPressureUnits unit);

// Whether the table writes a value of the Real column (as ColumnValue gives it) in
// scientific notation.
bool ColumnShowsScientific(const TResultColumn& column, double value);

// The text the table shows for the result in the column. Numbers use `sep` as the decimal
// separator (the user's, by default); no text depends on the language today, the parameter
// keeps callers ready for one that does.
QString ColumnText(EResultColumn id, const TCalcQEL& result, EPressureUnits unit, TLang lang,
                   QChar sep);
QString ColumnText(EResultColumn id, const TCalcQEL& result, EPressureUnits unit, TLang lang);
