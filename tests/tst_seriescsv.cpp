// The series CSV read back field by field: every held sample once, its time and pressure as
// numbers in the user's locale, the header in both languages.
#include "data/Formats.h"
#include "data/ResultCodec.h"
#include "data/ResultColumns.h"
#include "reports/SeriesCsv.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

// RFC 4180 records: a field is either quoted (doubled quotes inside) or runs to the next
// separator; records end with CR LF.
QList<QStringList> readCsv(const QByteArray& bytes, QChar sep, bool* ok)
{
    *ok = bytes.startsWith("\xEF\xBB\xBF");
    // Always skips three bytes; ok already records whether they were the UTF-8 byte order mark, so
    // a file without it fails the check instead of being read differently.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QList<QStringList> records;
    // i walks the whole text; each outer pass reads one record, each inner pass one field.
    qsizetype i = 0;
    while (i < text.size()) {
        QStringList record;
        for (;;) {
            QString f;
            // A quoted field runs to the first quote not followed by another; start is the index
            // just after the opening quote.
            if (text[i] == u'"') {
                const qsizetype start = ++i;
                for (;;) {
                    const qsizetype q = text.indexOf(u'"', i);
                    // An opening quote with no closing one marks the input bad and returns the
                    // records read so far.
                    if (q < 0) {
                        *ok = false;
                        return records;
                    }
                    // A doubled quote is content: jump past both and keep looking for the closing
                    // quote.
                    if (q + 1 < text.size() && text[q + 1] == u'"') {
                        i = q + 2;
                        continue;
                    }
                    // Takes the text between the quotes and turns each doubled quote back into
                    // one; e.g. "a""b" gives a"b.
                    f = text.mid(start, q - start)
                            .replace(QStringLiteral("\"\""), QStringLiteral("\""));
                    i = q + 1;
                    break;
                }
            } else {
                qsizetype end = i;
                // An unquoted field stops at the separator or a CR, so the CR LF that ends the
                // record never becomes part of it.
                while (end < text.size() && text[end] != sep && text[end] != u'\r')
                    ++end;
                f = text.mid(i, end - i);
                i = end;
            }
            record.append(f);
            if (i < text.size() && text[i] == sep) {
                ++i;
                continue;
            }
            // After the last field only CR LF may follow, the final record included; anything else
            // marks the input bad, and i still moves on by two.
            if (text.mid(i, 2) != QLatin1String("\r\n"))
                *ok = false;
            i += 2;
            break;
        }
        records.append(record);
    }
    return records;
}

// Builds a result with number num, a date and time the rows are expected to show as 31.12.2024 and
// 23:59, a rate, a declared count and held samples first, first+7, first+14 …; each sum is cut to
// 16 bits, so series(2, 3, 7, 7, 65500) holds 65500 up to 65535 and then 6.
TCalcQEL series(uint16_t num, int rate, int count, int held, uint16_t first)
{
    TCalcQEL c;
    EditRecord(c, [&](TArchQEL& a) {
        a.Base.Num = num;
        a.Base.DateTime = {24, 12, 31, 23, 59};
        a.SampleFreq = uint16_t(rate);
        a.SampleCount = uint16_t(count);
    });
    for (int i = 0; i < held; ++i)
        c.Samples.append(uint16_t(first + i * 7));
    return c;
}

} // namespace

class TestSeriesCsv : public QObject
{
    Q_OBJECT
private slots:
    void everyHeldSampleReadsBack_data();
    void everyHeldSampleReadsBack();
    void headerInBothLanguages_data();
    void headerInBothLanguages();
    void failedOrCancelledWriteLeavesNoFile();
    void seriesOfSeveralInstrumentsNameTheirOwn();
};

void TestSeriesCsv::everyHeldSampleReadsBack_data()
{
    QTest::addColumn<QList<TCalcQEL>>("results");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("unit");
    // With rows {1, 0} the second result's samples are expected first, so rows are written in the
    // listed order.
    QTest::newRow("two results, kPa")
        << QList<TCalcQEL>{series(1, 10, 25, 25, 10000), series(2, 3, 7, 7, 65500)}
        << QList<int>{1, 0} << int(puKPa);
    // Rate 1 over the longest series there is; the time is the index.
    QTest::newRow("65535 samples at 1/s, mmHg")
        << QList<TCalcQEL>{series(7, 1, 65535, 65535, 0)} << QList<int>{0} << int(puMmRtSt);
    // Rate 0 leaves the time empty, 50 declared but 12 held gives 12 rows, a count of 0 gives
    // none, and rows 9 and -1 are out of range and skipped.
    QTest::newRow("rate 0, cut short, empty, out of range")
        << QList<TCalcQEL>{series(3, 0, 4, 4, 1), series(4, 10, 50, 12, 9), series(5, 10, 0, 0, 0)}
        << QList<int>{0, 1, 2, 9, -1} << int(puATM);
}

void TestSeriesCsv::everyHeldSampleReadsBack()
{
    QFETCH(QList<TCalcQEL>, results);
    QFETCH(QList<int>, rows);
    QFETCH(int, unit);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.csv"));
    QString error;
    QVERIFY2(exportSeriesCsv(results, rows, enUS, EPressureUnits(unit), path, &error),
             qPrintable(error));

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QLocale locale;
    // A semicolon where the locale's decimal point is a comma and a comma otherwise, so numbers
    // written in the locale never clash with the separator.
    const QChar sep = locale.decimalPoint() == QLatin1String(",") ? u';' : u',';
    bool ok = false;
    const QList<QStringList> rec = readCsv(f.readAll(), sep, &ok);
    QVERIFY(ok);
    // The header has six fields: date, time, №, sample, time in s and pressure.
    QCOMPARE(rec.value(0).size(), 6);

    qsizetype line = 1;
    for (int row : rows) {
        if (row < 0 || row >= results.size())
            continue;
        const TCalcQEL& r = results[row];
        const int rate = r.sampleFreq();
        // Rows per result are the lesser of held and declared samples; e.g. 12 held of 50 declared
        // gives 12.
        const qsizetype held = std::min<qsizetype>(r.Samples.size(), r.sampleCount());
        for (qsizetype i = 0; i < held; ++i, ++line) {
            const QStringList& c = rec.value(line);
            QCOMPARE(c.size(), 6);
            // The date and time come from the record and repeat on every row of its series.
            QCOMPARE(c[0], QStringLiteral("31.12.2024"));
            QCOMPARE(c[1], QStringLiteral("23:59"));
            QCOMPARE(c[2].toInt(), int(r.num()));
            QCOMPARE(c[3].toLongLong(), i);
            if (rate == 0) {
                QVERIFY(c[4].isEmpty());
            } else {
                bool numOk = false;
                // Time is the index divided by the rate; at rate 3 the fifth sample, index 4,
                // reads 1.333… s.
                QCOMPARE(locale.toDouble(c[4], &numOk), double(i) / rate);
                QVERIFY2(numOk, qPrintable(c[4]));
            }
            bool numOk = false;
            const float p = locale.toFloat(c[5], &numOk);
            QVERIFY2(numOk, qPrintable(c[5]));
            // Exact equality requires the written text to keep enough digits to give back the same
            // float.
            QCOMPARE(p, ConvertPressure(EPressureUnits(unit), r.Samples[i]));
        }
    }
    // One header line plus one line per held sample, nothing more.
    QCOMPARE(rec.size(), line);
}

void TestSeriesCsv::headerInBothLanguages_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QStringList>("want");
    QTest::newRow("ru") << int(ruRU)
                        << QStringList{u"Дата"_qs,   u"Время"_qs,    u"№"_qs,
                                       u"Отсчёт"_qs, u"Время, с"_qs, u"Давление, кгс/см²"_qs};
    QTest::newRow("en") << int(enUS)
                        << QStringList{u"Date"_qs,   u"Time"_qs,    u"№"_qs,
                                       u"Sample"_qs, u"Time, s"_qs, u"Pressure, kgf/cm²"_qs};
}

void TestSeriesCsv::headerInBothLanguages()
{
    QFETCH(int, lang);
    QFETCH(QStringList, want);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.csv"));
    // With no results the file holds the header alone; the error pointer is left out here.
    QVERIFY(exportSeriesCsv({}, {}, TLang(lang), puKgCm2, path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QChar sep = QLocale().decimalPoint() == QLatin1String(",") ? u';' : u',';
    bool ok = false;
    const QList<QStringList> rec = readCsv(f.readAll(), sep, &ok);
    QVERIFY(ok);
    QCOMPARE(rec, QList<QStringList>{want});
}

// Two instruments' results of the same date, time and number: each row says whose it is,
// and a file of one instrument stays as it was.
void TestSeriesCsv::seriesOfSeveralInstrumentsNameTheirOwn()
{
    TQelInfo a{};
    a.DevType = dev12;
    // Both serials set bit 11 (2048) and differ in the low bits: 2053 and 2077.
    a.SerialNumber = (1 << 11) | 5;
    TQelInfo b = a;
    b.SerialNumber = (1 << 11) | 29;
    QList<TCalcQEL> results{series(7, 1, 2, 2, 100), series(7, 1, 1, 1, 200)};
    results[0].Instrument = a;
    results[1].Instrument = b;
    QTemporaryDir dir;
    const QChar sep = QLocale().decimalPoint() == QLatin1String(",") ? u';' : u',';
    // Exports the chosen rows to one path, overwritten on each call, and returns the records, or
    // an empty list on any failure.
    const auto rows = [&](const QList<int>& chosen) {
        const QString path = dir.filePath(QStringLiteral("s.csv"));
        if (!exportSeriesCsv(results, chosen, enUS, puKPa, path))
            return QList<QStringList>();
        QFile f(path);
        bool ok = f.open(QIODevice::ReadOnly);
        const QList<QStringList> rec = readCsv(f.readAll(), sep, &ok);
        return ok ? rec : QList<QStringList>();
    };
    const QList<QStringList> both = rows({1, 0});
    // Header, one row of b, then two rows of a; with two instruments a column naming the
    // instrument appears at index 3, making seven fields.
    QCOMPARE(both.size(), 4);
    QCOMPARE(both[0].value(3), ColumnCaption(rcInstrument, enUS, puKPa));
    QCOMPARE(both[1].value(3), DeviceDisplayName(b, enUS));
    QCOMPARE(both[2].value(3), DeviceDisplayName(a, enUS));
    QCOMPARE(both[3].value(3), DeviceDisplayName(a, enUS));
    QCOMPARE(both[3].size(), 7);
    const QList<QStringList> one = rows({0});
    // From a single instrument the header is the plain six-field one and no instrument column
    // appears.
    QCOMPARE(one.first(), seriesCsvHeader(enUS, puKPa));
    QCOMPARE(one.last().size(), 6);
}

void TestSeriesCsv::failedOrCancelledWriteLeavesNoFile()
{
    QTemporaryDir dir;
    const QList<TCalcQEL> results{series(1, 10, 30, 30, 5), series(2, 10, 30, 30, 5)};
    QString error;
    // The folder no/such does not exist, so the write fails with a message.
    QVERIFY(!exportSeriesCsv(results, {0}, enUS, puKPa, dir.filePath(u"no/such/s.csv"_qs), &error));
    QVERIFY(!error.isEmpty());

    const QString path = dir.filePath(QStringLiteral("c.csv"));
    int calls = 0;
    QVERIFY(!exportSeriesCsv(results, {0, 1}, enUS, puKPa, path, &error,
                             [&calls](int done, int) { return ++calls, done < 1; }));
    QCOMPARE(calls, 2);
    QVERIFY(!QFile::exists(path));
    // The temporary folder must end up empty, hidden files included, so no partial file remains.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestSeriesCsv)
#include "tst_seriescsv.moc"
