/*
 * Writes each chosen result's pressure series as CSV through a QSaveFile, so the target is
 * replaced only on commit. The header comes from seriesCsvHeader. Each result then adds one line
 * per held sample, every line starting with the same date, time, number and, when needed,
 * instrument fields. Lines collect in a chunk that is flushed past 65536 characters, so a long
 * series does not accumulate in memory. Any write failure or cancel discards the file.
 */
#include "SeriesCsv.h"

#include "ReportExport.h"

#include "data/Formats.h"
#include "data/ResultColumns.h"
#include "data/ResultInstruments.h"
#include "i18n/Messages.h"

#include <QSaveFile>
#include <charconv>
#include <cmath>

namespace {

// The shortest text that reads back as the same value, without an exponent, with the
// given decimal separator; to_chars ignores the C library's locale.
template <typename T> QString shortest(T value, QChar sep)
{
    char buf[64];
    // Fixed format without a precision gives the shortest digits that read back as the same value:
    // 0.1 gives "0.1" and 0.00001 gives "0.00001". A value too long for 64 characters in fixed
    // form yields an empty text.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QString();
    QString text = QString::fromLatin1(buf, r.ptr - buf);
    // to_chars always writes '.'; here it becomes the user's separator.
    text.replace(u'.', sep);
    return text;
}

} // namespace

QStringList seriesCsvHeader(TLang lang, EPressureUnits unit, bool instruments)
{
    QStringList out{ColumnCaption(rcDate, lang, unit), ColumnCaption(rcTime, lang, unit),
                    ColumnCaption(rcNumber, lang, unit)};
    if (instruments)
        out << ColumnCaption(rcInstrument, lang, unit);
    out << TBiText{"Отсчёт", "Sample"}(lang) << Msg(msgAxisTime, lang)
        << Msg(msgAxisPressure, lang) + qelfmt::unitCaption(unit, lang);
    return out;
}

bool exportSeriesCsv(const QList<TCalcQEL>& results, const QList<int>& rows, TLang lang,
                     EPressureUnits unit, const QString& path, QString* error,
                     const TExportProgress& progress)
{
    QSaveFile file(path);
    auto fail = [&](const QString& why) {
        file.cancelWriting();
        if (error)
            *error = why;
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());

    const QChar dec = qelfmt::decimalSeparator();
    const QChar sep = csvSeparator(dec);
    const QLatin1StringView eol("\r\n");
    auto write = [&file](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        return file.write(bytes) == bytes.size();
    };

    // Two instruments may share date, time and number: then each row names its own.
    QList<TCalcQEL> chosen;
    // Only rows that index a result count. An empty names list means no instrument column;
    // otherwise the list is indexed per chosen result, in order.
    for (const int row : rows)
        if (row >= 0 && row < results.size())
            chosen << results[row];
    const QStringList names = InstrumentNames(chosen, lang);
    QString head;
    for (const QString& caption : seriesCsvHeader(lang, unit, !names.isEmpty()))
        head += (head.isEmpty() ? QString() : QString(sep)) + csvField(caption, sep);
    // The byte-order mark goes out before the header line, as the header file describes.
    if (file.write("\xEF\xBB\xBF", 3) != 3 || !write(head + eol))
        return fail(file.errorString());

    const int total = int(rows.size());
    // `shown` counts only valid rows, so it stays in step with `names`, while `k` counts every
    // position for progress.
    for (int k = 0, shown = 0; k < total; ++k) {
        if (progress && !progress(k, total))
            return fail(QStringLiteral("cancelled"));
        const int row = rows[k];
        if (row < 0 || row >= results.size())
            continue;
        const TCalcQEL& res = results[row];
        // Every row of a result starts alike.
        QString lead = ColumnText(rcDate, res, unit, lang) + sep +
                       ColumnText(rcTime, res, unit, lang) + sep +
                       ColumnText(rcNumber, res, unit, lang) + sep;
        if (!names.isEmpty())
            lead += csvField(names[shown], sep) + sep;
        ++shown;
        const int rate = res.sampleFreq();
        // Only samples that are held: a series cut short is written as far as it goes.
        const qsizetype n = std::min<qsizetype>(res.sampleCount(), res.Samples.size());
        QString chunk;
        for (qsizetype i = 0; i < n; ++i) {
            chunk += lead;
            chunk += QString::number(i);
            chunk += sep;
            // With a rate of 0 the time field stays empty. At 100 samples per second, sample 250
            // is at 2.5 s.
            if (rate > 0)
                chunk += shortest(double(i) / rate, dec);
            chunk += sep;
            chunk += shortest(ConvertPressure(unit, res.Samples[i]), dec);
            chunk += eol;
            // Flushing once past 65536 characters keeps each write large while memory stays
            // bounded.
            if (chunk.size() > 1 << 16) {
                if (!write(chunk))
                    return fail(file.errorString());
                chunk.clear();
            }
        }
        if (!write(chunk))
            return fail(file.errorString());
    }
    if (progress && !progress(total, total))
        return fail(QStringLiteral("cancelled"));
    // A failed commit leaves the target untouched and reports the commit's reason.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
