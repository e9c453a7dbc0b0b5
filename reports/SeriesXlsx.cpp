// The series workbook through libxlsxwriter in its constant-memory mode: each sheet's rows go
// to a temporary file as they are written, so a long series costs no memory.
#include "SeriesXlsx.h"

#include "XlsxWorkbook.h"
#include "data/CNumeric.h"
#include "data/Formats.h"
#include "data/ResultColumns.h"
#include "i18n/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <xlsxwriter.h>

namespace {

// Sheet names may have at most 31 characters, counted here in UTF-16 units as QString counts them.
constexpr qsizetype kMaxSheetName = 31;

// The text with the characters XML cannot carry shown as U+FFFD.
QByteArray cellText(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        // Control characters other than tab and line feed, carriage return included, and U+FFFE
        // and U+FFFF are not allowed in XML 1.0 text; replacing them keeps the sheet's XML
        // readable.
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF)
            c = QChar::ReplacementCharacter;
    }
    return text.toUtf8();
}

// A sheet name made of `text`: no []:*?/\, no apostrophe at either end, not empty.
QString sheetName(QString text)
{
    for (QChar& c : text)
        if (QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20)
            c = u'.';
    text = text.trimmed();
    while (text.startsWith(u'\''))
        text.remove(0, 1);
    if (text.size() > kMaxSheetName)
        text.truncate(kMaxSheetName);
    // Truncation can split a surrogate pair; the high half left at the end is then dropped.
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    // Apostrophes are stripped from the end after truncation, since the cut can leave one there.
    while (text.endsWith(u'\''))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("Series") : text;
}

// Holds the workbook, the bold format and the first error. check keeps only the first error, so
// later calls cannot hide the original cause.
struct TSeriesBook
{
    lxw_workbook* book = nullptr;
    lxw_format* bold = nullptr;
    lxw_error error = LXW_NO_ERROR;
    void check(lxw_error e)
    {
        if (error == LXW_NO_ERROR)
            error = e;
    }
};

// The result's identity, a caption and a value per row, № and m as numbers.
lxw_row_t writeIdentity(TSeriesBook& x, lxw_worksheet* sheet, const TCalcQEL& res, TLang lang,
                        EPressureUnits unit)
{
    // Rows 0 to 7 hold the eight captions in bold in column A and the values in column B. Numbers
    // go in as numbers; other values go in as text, and an empty text leaves the cell blank. The
    // instrument is taken from its display name. The return value is 9: the table's header row,
    // after one blank row.
    lxw_row_t row = 0;
    for (const EResultColumn id :
         {rcDate, rcTime, rcNumber, rcObject, rcMaterial, rcInstrument, rcM, rcW}) {
        x.check(worksheet_write_string(
            sheet, row, 0, cellText(ColumnCaption(id, lang, unit)).constData(), x.bold));
        const QVariant v = id == rcInstrument ? QVariant() : ColumnValue(id, res, unit);
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
            x.check(worksheet_write_number(sheet, row, 1, v.toDouble(), nullptr));
        else {
            const QString text = id == rcInstrument ? DeviceDisplayName(res.instrument(), lang)
                                                    : ColumnText(id, res, unit, lang);
            if (!text.isEmpty())
                x.check(worksheet_write_string(sheet, row, 1, cellText(text).constData(), nullptr));
        }
        ++row;
    }
    return row + 1; // a blank row before the table
}

void writeSheet(TSeriesBook& x, const QString& name, const TCalcQEL& res, TLang lang,
                EPressureUnits unit)
{
    lxw_worksheet* sheet = workbook_add_worksheet(x.book, cellText(name).constData());
    if (!sheet) {
        // A null sheet is recorded as a name already in use.
        x.check(LXW_ERROR_SHEETNAME_ALREADY_USED);
        return;
    }
    worksheet_set_column(sheet, 0, 0, 24, nullptr);
    worksheet_set_column(sheet, 1, 1, 24, nullptr);
    const lxw_row_t head = writeIdentity(x, sheet, res, lang, unit);
    x.check(worksheet_write_string(sheet, head, 0, cellText(Msg(msgAxisTime, lang)).constData(),
                                   x.bold));
    x.check(worksheet_write_string(
        sheet, head, 1,
        cellText(Msg(msgAxisPressure, lang) + qelfmt::unitCaption(unit, lang)).constData(),
        x.bold));
    const int rate = res.sampleFreq();
    // Only samples that are held: a series cut short is written as far as it goes.
    const qsizetype n = std::min<qsizetype>(res.sampleCount(), res.Samples.size());
    // The loop stops at the first error, so a failing write is not repeated for every sample of a
    // long series.
    for (qsizetype i = 0; i < n && x.error == LXW_NO_ERROR; ++i) {
        // Samples start below the table's header: with head 9, sample 0 lands on row 10.
        const lxw_row_t row = head + 1 + lxw_row_t(i);
        // With a rate of 0 the time cell stays empty and only the pressure is written.
        if (rate > 0)
            x.check(worksheet_write_number(sheet, row, 0, double(i) / rate, nullptr));
        x.check(worksheet_write_number(sheet, row, 1, double(ConvertPressure(unit, res.Samples[i])),
                                       nullptr));
    }
}

} // namespace

// Names are built from date, time and number. Duplicates, compared without letter case, get "
// (2)", " (3)" and so on appended.
QStringList seriesSheetNames(const QList<TCalcQEL>& results, TLang lang)
{
    QStringList out;
    QSet<QString> taken; // a spreadsheet tells names apart without letter case
    for (const TCalcQEL& res : results) {
        const QString base = sheetName(ColumnText(rcDate, res, puKPa, lang) + u' ' +
                                       ColumnText(rcTime, res, puKPa, lang) + QStringLiteral(" №") +
                                       ColumnText(rcNumber, res, puKPa, lang));
        QString name = base;
        for (int k = 2; taken.contains(name.toLower()); ++k) {
            const QString tail = QStringLiteral(" (%1)").arg(k);
            // The base is cut so the suffix still fits: for a 31-character base and k 2, the
            // 4-character tail " (2)" leaves 27 characters of base.
            name = sheetName(base.left(kMaxSheetName - tail.size()) + tail);
        }
        taken.insert(name.toLower());
        out << name;
    }
    return out;
}

bool exportSeriesXlsx(const QList<TCalcQEL>& results, const QList<int>& rows, TLang lang,
                      EPressureUnits unit, const QString& path, QString* error,
                      const TExportProgress& progress)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QList<TCalcQEL> chosen;
    for (const int row : rows)
        if (row >= 0 && row < results.size())
            chosen << results[row];

    TXlsxWorkbook file(path);
    QString why;
    // libxlsxwriter prints its numbers through the C library's locale.
    const qelfmt::TCNumericScope cNumbers;
    TSeriesBook x;
    x.book = file.start(why);
    if (!x.book)
        return fail(why);
    x.bold = workbook_add_format(x.book);
    format_set_bold(x.bold);

    const QStringList names = seriesSheetNames(chosen, lang);
    const int total = int(chosen.size());
    bool cancelled = false;
    // Any error stops further sheets; a cancel is noted so the workbook can still be closed.
    for (int k = 0; k < total && x.error == LXW_NO_ERROR; ++k) {
        if (progress && !progress(k, total)) {
            cancelled = true;
            break;
        }
        writeSheet(x, names[k], chosen[k], lang, unit);
    }
    // A workbook holds at least one sheet.
    if (total == 0)
        workbook_add_worksheet(x.book, nullptr);
    // The workbook is closed even after an error or cancel, and its error joins the first one
    // recorded.
    x.check(workbook_close(x.book));
    if (cancelled || x.error != LXW_NO_ERROR)
        return fail(cancelled ? QStringLiteral("cancelled")
                              : QString::fromUtf8(lxw_strerror(x.error)));
    // The file is moved to the path only after a successful close and no cancel; otherwise the
    // target stays as it was.
    if (!file.place(why))
        return fail(why);
    // The final progress call's answer is not used: the file is already in place.
    if (progress)
        progress(total, total);
    return true;
}
