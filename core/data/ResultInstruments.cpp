#include "ResultInstruments.h"

#include "Merge.h"

bool SameInstrument(const TQelInfo& a, const TQelInfo& b)
{
    return a.DevType == b.DevType && a.SerialNumber == b.SerialNumber;
}

int TResultInstruments::indexOf(const TQelInfo& info)
{
    for (qsizetype i = 0; i < fInstruments.size(); ++i)
        if (SameInstrument(fInstruments[i], info))
            return int(i);
    fInstruments.append(info);
    return int(fInstruments.size() - 1);
}

void TResultInstruments::claim(const QList<TCalcQEL>& results, const TQelInfo& info)
{
    const int i = indexOf(info);
    for (const TCalcQEL& r : results) {
        const QByteArray k = MeasurementIdentity(r);
        if (!fOfResult.contains(k))
            fOfResult.insert(k, i);
    }
}

void TResultInstruments::set(const TCalcQEL& result, const TQelInfo& info)
{
    fOfResult.insert(MeasurementIdentity(result), indexOf(info));
}

const TQelInfo& TResultInstruments::of(const TCalcQEL& result, const TQelInfo& fallback) const
{
    const auto it = fOfResult.constFind(MeasurementIdentity(result));
    return it == fOfResult.cend() ? fallback : fInstruments[it.value()];
}

QStringList TResultInstruments::names(const QList<TCalcQEL>& results, const TQelInfo& fallback,
                                      TLang lang) const
{
    if (results.isEmpty() || fInstruments.isEmpty())
        return {};
    const TQelInfo& first = of(results.first(), fallback);
    bool several = false;
    for (const TCalcQEL& r : results)
        if (!SameInstrument(of(r, fallback), first)) {
            several = true;
            break;
        }
    if (!several)
        return {};
    // Few instruments, many results: each name is made once.
    QHash<quint32, QString> made;
    QStringList out;
    out.reserve(results.size());
    for (const TCalcQEL& r : results) {
        const TQelInfo& info = of(r, fallback);
        const quint32 k = (quint32(info.DevType) << 16) | info.SerialNumber;
        auto it = made.find(k);
        if (it == made.end())
            it = made.insert(k, DeviceDisplayName(info, lang));
        out.append(it.value());
    }
    return out;
}

void TResultInstruments::clear()
{
    fInstruments.clear();
    fOfResult.clear();
}
