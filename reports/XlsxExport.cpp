// The report's table rows as a spreadsheet, through libxlsxwriter in its constant-memory
// mode: rows go to a temporary file as they are written, so memory stays flat.
#include "ReportEngine.h"
#include "ReportExport.h"
#include "XlsxWorkbook.h"
#include "data/CNumeric.h"
#include "data/Formats.h"
#include "data/ResultColumns.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <future>
#include <xlsxwriter.h>

namespace {

constexpr int kMaxCellChars = 32767; // a spreadsheet cell holds no more
constexpr double kMaxWidth = 60;     // characters; the comment wraps beyond it

struct TXlsx
{
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* bold = nullptr;
    lxw_format* date = nullptr;
    lxw_format* time = nullptr;
    lxw_format* wrap = nullptr;
    // By decimals shown, and by significant digits for scientific notation.
    QHash<int, lxw_format*> numbers, scientific;
    lxw_error error = LXW_NO_ERROR;
    QList<int> widths; // characters shown, by column
    int cut = 0;       // texts cut to what a cell holds

    // The column's form of the value as the table writes it: its decimals, or its
    // significant digits in scientific notation.
    lxw_format* numberFormat(const TResultColumn& column, double value)
    {
        const bool sci = ColumnShowsScientific(column, value);
        const int places = sci ? column.digits - 1 : column.decimals;
        lxw_format*& f = (sci ? scientific : numbers)[places];
        if (!f) {
            f = workbook_add_format(book);
            QByteArray code = places > 0 ? "0." + QByteArray(places, '0') : "0";
            if (sci)
                code += "E+00";
            format_set_num_format(f, code.constData());
        }
        return f;
    }
    void check(lxw_error e)
    {
        if (error == LXW_NO_ERROR)
            error = e;
    }
};

// The whole text, with each character that XML cannot carry (control characters but tab and
// line feed, U+FFFE, U+FFFF, lone surrogates) shown as U+FFFD.
QString xmlSafe(QString text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if ((c < 0x20 && c != u'\t' && c != u'\n') || c == 0xFFFE || c == 0xFFFF ||
            QChar::isSurrogate(c))
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

// Characters a spreadsheet shows of a text: its longest line.
int shownWidth(const QString& text)
{
    int w = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        w = std::max(w, int(line.size()));
    return w;
}

// Writes the text, its line breaks as line feeds, and widens its column to fit.
void writeText(TXlsx& x, int row, int col, QString text, lxw_format* format)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    text = xmlSafe(std::move(text));
    if (text.size() > kMaxCellChars) {
        // Cut visibly, the mark within the limit and no surrogate pair split.
        qsizetype keep = kMaxCellChars - 1;
        if (text[keep - 1].isHighSurrogate())
            --keep;
        text.truncate(keep);
        text += u'…';
        ++x.cut;
    }
    x.widths[col] = std::max(x.widths[col], shownWidth(text));
    if (text.isEmpty())
        return;
    x.check(worksheet_write_string(x.sheet, lxw_row_t(row), lxw_col_t(col),
                                   text.toUtf8().constData(), format));
}

// The title in the workbook's properties, the sheet and the formats its cells use.
void startSheet(TXlsx& x, TReportEngine& engine)
{
    QByteArray title = xmlSafe(engine.title()).toUtf8();
    lxw_doc_properties props{};
    props.title = title.data();
    x.check(workbook_set_properties(x.book, &props));
    const QByteArray sheetName = TBiText{"Результаты", "Results"}(engine.data().lang()).toUtf8();
    x.sheet = workbook_add_worksheet(x.book, sheetName.constData());
    x.bold = workbook_add_format(x.book);
    format_set_bold(x.bold);
    format_set_text_wrap(x.bold);
    format_set_align(x.bold, LXW_ALIGN_CENTER);
    format_set_align(x.bold, LXW_ALIGN_VERTICAL_CENTER);
    x.date = workbook_add_format(x.book);
    format_set_num_format(x.date, "dd.mm.yyyy");
    x.time = workbook_add_format(x.book);
    format_set_num_format(x.time, "hh:mm");
    x.wrap = workbook_add_format(x.book);
    format_set_text_wrap(x.wrap);
    format_set_align(x.wrap, LXW_ALIGN_VERTICAL_TOP);
}

// Writes a date, a time or a number as itself; false where the cell is to take its text.
bool writeValue(TXlsx& x, lxw_row_t row, int c, const TResultColumn& column, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        if (d.year() < 1900) // before the spreadsheet's first day
            return false;
        lxw_datetime dt{d.year(), d.month(), d.day(), 0, 0, 0};
        x.check(worksheet_write_datetime(x.sheet, row, lxw_col_t(c), &dt, x.date));
        return true;
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        const double day = (t.hour() * 60 + t.minute()) / 1440.0; // a fraction of a day
        x.check(worksheet_write_number(x.sheet, row, lxw_col_t(c), day, x.time));
        return true;
    }
    case QMetaType::LongLong:
    case QMetaType::Double:
        x.check(worksheet_write_number(x.sheet, row, lxw_col_t(c), v.toDouble(),
                                       x.numberFormat(column, v.toDouble())));
        return true;
    default:
        return false;
    }
}

// The current record's cells on the sheet's row r + 1, the comment last.
void writeRecord(TXlsx& x, TReportDataSet& data, int r)
{
    const lxw_row_t row = lxw_row_t(r + 1);
    int c = 0;
    for (const EResultColumn id : data.columns()) {
        const TResultColumn& column = ResultColumn(id);
        const QString text = data.text(id);
        if (id == rcComment) {
            writeText(x, int(row), c, text, x.wrap);
            break;
        }
        x.widths[c] = std::max(x.widths[c], int(text.size()));
        // Dates, times and numbers as the result columns give them; a column's text
        // where it holds no value (a "—", a date no calendar has) or is text.
        const QVariant v = column.type != EColumnType::Text ? data.columnValue(id) : QVariant();
        if (!writeValue(x, row, c, column, v))
            writeText(x, int(row), c, text, nullptr);
        ++c;
    }
}

// The heading row, a row by record and the columns' widths; true if progress cancelled.
bool writeTable(TXlsx& x, TReportEngine& engine, const TExportProgress& progress)
{
    TReportDataSet& data = engine.data();
    const QList<EResultColumn>& columns = data.columns();
    const int cols = int(columns.size());
    const int commentCol = int(columns.indexOf(rcComment));
    x.widths = QList<int>(cols, 0);

    const int saved = data.RecNo;
    for (int c = 0; c < cols; ++c)
        writeText(x, 0, c, data.caption(columns[c]), x.bold);
    const int rows = engine.recordCount();
    bool cancelled = false;
    for (int r = 0; r < rows && x.error == LXW_NO_ERROR; ++r) {
        if (progress && r % 256 == 0 && !progress(r, rows)) {
            cancelled = true;
            break;
        }
        data.RecNo = r;
        writeRecord(x, data, r);
    }
    data.RecNo = saved;

    for (int c = 0; c < cols; ++c)
        x.check(worksheet_set_column(x.sheet, lxw_col_t(c), lxw_col_t(c),
                                     std::min(kMaxWidth, x.widths[c] + 2.0),
                                     c == commentCol ? x.wrap : nullptr));
    worksheet_freeze_panes(x.sheet, 1, 0);
    return cancelled;
}

// Closes the workbook; true if progress cancelled, before or meanwhile.
bool closeWorkbook(TXlsx& x, const TExportProgress& progress, int rows, bool cancelled)
{
    // Closing packs the whole workbook, a second or more for a full archive: it runs beside
    // this thread, which goes on reporting progress so that a window stays answered. A cancel
    // now drops the finished file.
    std::future<lxw_error> closing = std::async(std::launch::async, [book = x.book] {
        const qelfmt::TCNumericScope closingNumbers;
        return workbook_close(book);
    });
    while (closing.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
        if (progress && !cancelled && !progress(rows, rows))
            cancelled = true;
    x.check(closing.get());
    return cancelled;
}

} // namespace

bool exportXlsx(TReportEngine& engine, const QString& path, QString* error,
                const TExportProgress& progress, TExportNotes* notes)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    TXlsxWorkbook file(path);
    QString why;
    // libxlsxwriter writes its numbers with printf, which follows the C library's locale:
    // a decimal comma there makes the workbook invalid. Both threads that write use "C".
    const qelfmt::TCNumericScope cNumbers;
    TXlsx x;
    x.book = file.start(why);
    if (!x.book)
        return fail(why);

    startSheet(x, engine);
    const int rows = engine.recordCount();
    const bool cancelled = closeWorkbook(x, progress, rows, writeTable(x, engine, progress));
    if (cancelled || x.error != LXW_NO_ERROR)
        return fail(cancelled ? QStringLiteral("cancelled")
                              : QString::fromUtf8(lxw_strerror(x.error)));
    if (!file.place(why))
        return fail(why);
    if (notes)
        notes->cutComments = x.cut;
    if (progress)
        progress(rows, rows);
    return true;
}
