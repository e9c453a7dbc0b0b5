#include "ReportDataSet.h"

#include "data/CommentText.h"
#include "data/ResultColumns.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"

#include <algorithm>

namespace {

// The column number after the prefix; -1 when the rest is not a plain decimal number, so
// that a misspelt field shows as unknown instead of column 0.
int columnOf(const QString& name, int prefixLen)
{
    const QStringView rest = QStringView(name).mid(prefixLen);
    if (rest.isEmpty())
        return -1;
    for (const QChar c : rest)
        if (c < u'0' || c > u'9')
            return -1;
    bool ok = false;
    const int n = rest.toInt(&ok);
    return ok ? n : -1;
}

} // namespace

TReportDataSet::TReportDataSet(const TStringGrid& grid, const QList<TCalcQEL>& results, TLang lang)
    : fGrid(grid), fResults(results), fLang(lang), fColumns(GridColumns(grid))
{
    fColumns.append(rcComment);
}

void TReportDataSet::frxUlmarDataSetFirst()
{
    RecNo = 0;
    fRangeEndCount = ReportLinesTotal;
}

void TReportDataSet::frxUlmarDataSetCheckEOF(bool& Eof) const
{
    Eof = RecNo >= fRangeEndCount;
}

void TReportDataSet::frxUlmarDataSetGetValue(const QString& VarName, QVariant& Value) const
{
    Value = QStringLiteral("Unknown field");
    if (VarName == QLatin1String("msgReportTitle")) {
        Value = Msg(msgReportTitle, fLang);
        return;
    }
    if (VarName == QLatin1String("msgReportDate")) {
        Value = Msg(msgReportDate, fLang);
        return;
    }
    // A field names the comment, else the table's column by its position; a position
    // past the table's columns is empty.
    const bool comment = VarName.contains(QLatin1String("Comment"));
    const int tableColumns = int(fColumns.size()) - 1;
    for (const bool title : {true, false}) {
        const QLatin1String prefix(title ? "Title" : "Data");
        if (!VarName.startsWith(prefix))
            continue;
        const int col = comment ? tableColumns : columnOf(VarName, int(prefix.size()));
        if (col >= 0) {
            const EResultColumn c = fColumns[std::min(col, tableColumns)];
            Value = !comment && col >= tableColumns ? QString() : title ? caption(c) : text(c);
        }
    }
}

QString TReportDataSet::value(const QString& VarName) const
{
    QVariant v;
    frxUlmarDataSetGetValue(VarName, v);
    return v.toString();
}

const TCalcQEL* TReportDataSet::current() const
{
    const qsizetype index = qsizetype(RecNo) + ReportFirstLine - 1;
    return index >= 0 && index < fResults.size() ? &fResults[index] : nullptr;
}

QString TReportDataSet::caption(EResultColumn column) const
{
    if (column == rcComment)
        return ColumnCaption(column, fLang, fGrid.unit());
    return fGrid.cell(int(fColumns.indexOf(column)), 0);
}

QString TReportDataSet::text(EResultColumn column) const
{
    if (column == rcComment) {
        // Stored comments keep their lines quoted and joined by carriage returns; reports
        // show the lines as the comment box does, one below the other.
        const TCalcQEL* r = current();
        return r ? CommentStringToLines(r->UserComment).join(u'\n') : QString();
    }
    return fGrid.cell(int(fColumns.indexOf(column)), RecNo + ReportFirstLine);
}

QVariant TReportDataSet::columnValue(EResultColumn column) const
{
    const TCalcQEL* r = current();
    return r && fColumns.contains(column) ? ColumnValue(column, *r, fGrid.unit()) : QVariant();
}
