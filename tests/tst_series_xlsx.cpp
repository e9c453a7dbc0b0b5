// The series workbook read back by an independent reader: a sheet per result named apart,
// the identity on top, the samples as numeric cells, a result without samples, a long series
// and a file that cannot be written.
#include "ResultBuilder.h"
#include "XlsxReadBack.h"
#include "data/ResultColumns.h"
#include "i18n/Messages.h"
#include "reports/SeriesXlsx.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace xlsxback;

namespace {

// Takes the result by value, so a TResultBuilder passed here is converted to a result first, and
// the instrument type and serial are stamped on that copy; the first two results below then differ
// only in their instrument.
TCalcQEL withInstrument(TCalcQEL r, uint8_t type, uint16_t serial)
{
    r.Instrument.DevType = type;
    r.Instrument.SerialNumber = serial;
    return r;
}

// Forms an A1 reference from a zero-based column and a one-based row, e.g. col 1, row 3 gives
// "B3"; only one letter is used, so columns A to Z, which covers the two columns the sheets use.
QString cell(const QJsonObject& sheet, int col, int row)
{
    return cellValue(sheet, QString(QChar(u'A' + col)) + QString::number(row));
}
// Same reference as cell(), passed to the reader as Latin-1 bytes to fetch the cell's type code;
// "n" marks a numeric cell.
QString type(const QJsonObject& sheet, int col, int row)
{
    const QByteArray ref = (QString(QChar(u'A' + col)) + QString::number(row)).toLatin1();
    return cellType(sheet, ref.constData());
}

} // namespace

class TestSeriesXlsx : public QObject
{
    Q_OBJECT
private slots:
    void sheetPerResultWithIdentityAndNumbers();
    void sheetNamesAreValidAndApart();
    void longSeries();
    void unwritableTarget();

private:
    // Shared by all four tests; each writes under its own file name, and the folder is removed
    // with the test object.
    QTemporaryDir fDir;
};

void TestSeriesXlsx::sheetPerResultWithIdentityAndNumbers()
{
    // Two instruments with the same date, time and №: two sheets still, named apart.
    const TQelDateTime at{24, 6, 1, 12, 3};
    // Three results: a full one with four samples at rate 10, a second with the same № and time on
    // another instrument and no samples, and a third with no instrument, rate 0 and two samples.
    const QList<TCalcQEL> results{
        withInstrument(TResultBuilder()
                           .number(7)
                           .at(at)
                           .object(u"Мост")
                           .material(u"B25")
                           .m(1.25f)
                           .w(8)
                           .series(4, 10)
                           .samples({5000, 6000, 7000, 8000}),
                       dev12, 5),
        withInstrument(TResultBuilder().number(7).at(at).object(u"Dam").m(0.5f).series(0, 10),
                       dev13, 17),
        TResultBuilder().number(9).at(at).series(2, 0).samples({100, 200}).build()};
    const QString path = fDir.filePath(QStringLiteral("s.xlsx"));
    QString why;
    // Row 5 lies beyond the three results, yet exactly three sheets are expected, in the listed
    // order, so an out-of-range row yields no sheet.
    QVERIFY2(exportSeriesXlsx(results, {0, 5, 1, 2}, enUS, puMmRtSt, path, &why), qPrintable(why));

    const QJsonArray sheets = readWorkbook(path);
    QCOMPARE(sheets.size(), 3);
    QStringList names;
    for (const auto& s : sheets)
        names << s.toObject().value(QLatin1String("name")).toString().toLower();
    // Compared lower-cased, so the first two results, alike but for the instrument, must get names
    // that differ in more than case.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);

    // The identity: a caption and a value per row, № and m as numbers.
    const QJsonObject first = sheets[0].toObject();
    // Column A, rows 1 to 8, carries these captions in this order; column B carries the values.
    const QList<EResultColumn> identity{rcDate,     rcTime,       rcNumber, rcObject,
                                        rcMaterial, rcInstrument, rcM,      rcW};
    for (int i = 0; i < identity.size(); ++i)
        QCOMPARE(cell(first, 0, i + 1), ColumnCaption(identity[i], enUS, puMmRtSt));
    QCOMPARE(cell(first, 1, 1), ColumnText(rcDate, results[0], puMmRtSt, enUS));
    // Row 3 is the №, stored as a number, not as text.
    QCOMPARE(type(first, 1, 3), u"n"_qs);
    QCOMPARE(cell(first, 1, 3), u"7"_qs);
    QCOMPARE(cell(first, 1, 4), u"Мост"_qs);
    QCOMPARE(cell(first, 1, 5), u"B25"_qs);
    QCOMPARE(cell(first, 1, 6), DeviceDisplayName(results[0].instrument(), enUS));
    QCOMPARE(type(first, 1, 7), u"n"_qs);
    // As the table shows it.
    QCOMPARE(cell(first, 1, 7).toDouble(), ColumnValue(rcM, results[0], puMmRtSt).toDouble());
    QCOMPARE(cell(first, 1, 8), u"W8"_qs);
    QCOMPARE(cell(sheets[1].toObject(), 1, 6), DeviceDisplayName(results[1].instrument(), enUS));

    // The table: its heading, then time in s and pressure in the unit, numbers each.
    QCOMPARE(cell(first, 0, 10), Msg(msgAxisTime, enUS));
    // Only the start is fixed, because the heading also names the pressure unit.
    QVERIFY(cell(first, 1, 10).startsWith(Msg(msgAxisPressure, enUS)));
    // Samples begin on row 11; at rate 10 the times are 0, 0.1, 0.2 and 0.3 s.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(type(first, 0, 11 + i), u"n"_qs);
        QCOMPARE(type(first, 1, 11 + i), u"n"_qs);
        QCOMPARE(cell(first, 0, 11 + i).toDouble(), i / 10.0);
        QCOMPARE(float(cell(first, 1, 11 + i).toDouble()),
                 ConvertPressure(puMmRtSt, results[0].Samples[i]));
    }
    // Row 15 is empty: four samples give exactly four rows.
    QVERIFY(cell(first, 0, 15).isEmpty());

    // No samples: the identity and the heading alone.
    const QJsonObject empty = sheets[1].toObject();
    QCOMPARE(cell(empty, 1, 4), u"Dam"_qs);
    QCOMPARE(cell(empty, 0, 10), Msg(msgAxisTime, enUS));
    // Eight captions and eight values less one absent value, plus the two heading cells: 17 cells
    // in all, so no sample row was written.
    QCOMPARE(empty.value(QLatin1String("cells")).toObject().size(), 8 * 2 - 1 + 2);

    // No rate: no time, the pressure still there.
    const QJsonObject noRate = sheets[2].toObject();
    // With rate 0 the time cell of each sample row stays empty while its pressure is still
    // written.
    QVERIFY(cell(noRate, 0, 11).isEmpty());
    QCOMPARE(type(noRate, 1, 12), u"n"_qs);
}

void TestSeriesXlsx::sheetNamesAreValidAndApart()
{
    QList<TCalcQEL> results;
    // Twelve results alternating between № 10000 and 10001 at one date and time, so their plain
    // names collide and must be told apart.
    for (int i = 0; i < 12; ++i)
        results
            << TResultBuilder().number(uint16_t(10000 + i % 2)).at({24, 12, 31, 23, 59}).build();
    for (const TLang lang : {ruRU, enUS}) {
        const QStringList names = seriesSheetNames(results, lang);
        QCOMPARE(names.size(), results.size());
        QSet<QString> seen;
        for (const QString& n : names) {
            // The checks follow the spreadsheet rules for sheet names: at most 31 characters, none
            // of []:*?/\, and no apostrophe at either end.
            QVERIFY2(!n.isEmpty() && n.size() <= 31, qPrintable(n));
            for (const QChar c : u"[]:*?/\\")
                QVERIFY2(!n.contains(c), qPrintable(n));
            QVERIFY2(!n.startsWith(u'\'') && !n.endsWith(u'\''), qPrintable(n));
            seen.insert(n.toLower());
        }
        QCOMPARE(seen.size(), names.size());
        // Even after being told apart, the first name still carries the result's №.
        QVERIFY(names[0].contains(u"10000"_qs));
    }
}

void TestSeriesXlsx::longSeries()
{
    // 65535 samples at 50 per second; the last one is expected to read 65534, one value per index.
    const TCalcQEL r = TResultBuilder().number(1).series(65535, 50).ramp(65535, 0).build();
    const QString path = fDir.filePath(QStringLiteral("long.xlsx"));
    QString why;
    QVERIFY2(exportSeriesXlsx({r}, {0}, ruRU, puKPa, path, &why), qPrintable(why));
    const QJsonArray sheets = readWorkbook(path);
    QCOMPARE(sheets.size(), 1);
    const QJsonObject s = sheets[0].toObject();
    // Sample i sits on row 11 + i, so the last one, index 65534, is on row 10 + 65535 = 65545.
    const int last = 10 + 65535;
    QCOMPARE(type(s, 1, last), u"n"_qs);
    QCOMPARE(float(cell(s, 1, last).toDouble()), ConvertPressure(puKPa, 65534));
    QCOMPARE(cell(s, 0, last).toDouble(), 65534 / 50.0);
    QVERIFY(cell(s, 1, last + 1).isEmpty());
}

void TestSeriesXlsx::unwritableTarget()
{
    const TCalcQEL r = TResultBuilder().number(1).series(2, 1).ramp(2, 0).build();
    QString why;
    // A folder that does not exist makes the write fail and fills the reason.
    QVERIFY(!exportSeriesXlsx({r}, {0}, enUS, puKPa, u"/nonexistent/x.xlsx"_qs, &why));
    QVERIFY(!why.isEmpty());
    // Cancelled: no file, not even in part.
    const QString path = fDir.filePath(QStringLiteral("cancelled.xlsx"));
    // The callback gets the count of results done; returning false once one of the two is done
    // cancels the export.
    QVERIFY(!exportSeriesXlsx({r, r}, {0, 1}, enUS, puKPa, path, &why,
                              [](int done, int) { return done < 1; }));
    QCOMPARE(why, u"cancelled"_qs);
    QVERIFY(!QFile::exists(path));
    // Hidden files are listed too, so no entry whose name contains "cancelled" may remain, visible
    // or not.
    QCOMPARE(QDir(fDir.path()).entryList(QDir::Files | QDir::Hidden).filter(u"cancelled"_qs),
             QStringList());
}

QTEST_GUILESS_MAIN(TestSeriesXlsx)
#include "tst_series_xlsx.moc"
