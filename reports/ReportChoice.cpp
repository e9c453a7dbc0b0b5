/*
 * Turns a table selection and the count of results into the rows to report, and picks the report
 * kind and its layout template. chooseReport cuts the range to the result rows and sets a status
 * text when nothing is left to print.
 */
#include "ReportChoice.h"

#include "i18n/Messages.h"

#include <algorithm>

TReportRange printRows(TRowBlock selection, int tableRows,
                       const std::function<bool()>& askSelection)
{
    // askSelection is only called when more than one row is selected; otherwise the whole table
    // below caption row 0 is reported, rows 1 to tableRows - 1.
    if (selection.Top != selection.Bottom && (!askSelection || askSelection()))
        return selectedRows(selection);
    return TReportRange{1, tableRows - 1};
}

TReportRange selectedRows(TRowBlock selection)
{
    // The order of Top and Bottom does not matter: Top 7 and Bottom 4 give First 4 and Count 4.
    const int top = std::min(selection.Top, selection.Bottom);
    const int bottom = std::max(selection.Top, selection.Bottom);
    return TReportRange{top, bottom - top + 1};
}

TReportChoice chooseReport(int archCount, int First, int Count, bool printComments, TLang lang)
{
    TReportChoice c;
    // Table rows 1 .. archCount hold results; the header row and rows past them do not.
    const int first = std::max(First, 1);
    // For example, First 0, Count 5 and 3 results give rows 1 to 3, so Count is 3 and the kind is
    // Table.
    const int last = std::min(First + Count - 1, archCount);
    if (archCount <= 0 || last < first) {
        c.status = Msg(msgNothingToPrint, lang);
        return c;
    }
    c.First = first;
    c.Count = last - first + 1;
    // A single row gives the single-result layout whether or not comments are to be printed.
    c.kind = c.Count == 1    ? TReportKind::Single
             : printComments ? TReportKind::TableWithComments
                             : TReportKind::Table;
    return c;
}

TReportLayout layoutFor(TReportKind kind)
{
    switch (kind) {
    case TReportKind::TableWithComments:
        return frxReportOS_comment();
    case TReportKind::Single:
        return frxReportSingle();
    case TReportKind::Table:
    case TReportKind::None:
        break;
    }
    // Table and None both get the plain table layout.
    return frxReportOS();
}

void frxReportSinglePreview(TReportLayout& layout, const TReportPicture& graph)
{
    // A layout without a Picture1 object is left as it is.
    if (TReportObject* pic = layout.findObject(QStringLiteral("Picture1"))) {
        // A bitmap of the graph's size holding its pixels unscaled.
        pic->image = graph.image.copy();
        pic->paint = graph.paint;
    }
}
