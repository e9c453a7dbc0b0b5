#include "QelTypes.h"

#include "Formats.h"

#include <cstring>

QString TCalcQEL::objectName() const
{
    return qelfmt::decodeName(ArchRes.QelObj.Name, int(sizeof ArchRes.QelObj.Name));
}

QString TCalcQEL::materialName() const
{
    // The material's name is read as the table shows it: at most 15 of its 16 bytes.
    return qelfmt::decodeName(ArchRes.QelMat.Name, 15);
}

bool SameRecord(const TArchQEL& a, const TArchQEL& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool operator==(const TCalcQEL& a, const TCalcQEL& b)
{
    return SameRecord(a.ArchRes, b.ArchRes) && a.Samples == b.Samples &&
           a.UserComment == b.UserComment && SameIdentity(a.Instrument, b.Instrument);
}

bool SameInstrument(const TQelInfo& a, const TQelInfo& b)
{
    return InstrumentKey(a) == InstrumentKey(b);
}

bool SameIdentity(const TQelInfo& a, const TQelInfo& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

float ConvertPressure(EPressureUnits unit, uint16_t code)
{
    // The factors are applied in extended precision to the float32 pascals and the result
    // is narrowed once, so the shown digits match those of the instrument's software.
    const float pa = float(code) * 10.0f;
    long double factor;
    switch (unit) {
    case puATM:
        factor = 9.8692327e-6L;
        break;
    case puKgCm2:
        factor = 1.0197162129779e-5L;
        break;
    case puMmRtSt:
        factor = 0.0075006168282261L;
        break;
    case puKPa:
    default:
        factor = 0.001L;
        break;
    }
    return float(static_cast<long double>(pa) * factor);
}

QString DeviceDisplayName(const TQelInfo& info, TLang lang)
{
    if (info.DevType == devUnknown)
        return {};
    // No I and no O: they read as digits on the instrument's nameplate.
    static const char kLetters[] = " ABCDEFGHJKLMNPQRSTUVWXY";
    static_assert(sizeof(kLetters) - 1 == 24);
    QString model;
    switch (info.DevType) {
    case dev12:
        model = QStringLiteral("2");
        break;
    case dev13:
        model = QStringLiteral("3");
        break;
    default:
        model = QStringLiteral("?"); // a model this program has no name for
        break;
    }
    const int letterIdx = info.SerialNumber >> 11;
    const QChar letter = letterIdx < 24 ? QChar::fromLatin1(kLetters[letterIdx]) : QChar(u'?');
    const int number = info.SerialNumber & 0x7FF;
    return TBiText{"КЕЛ-1.", "QEL-1."}(lang) + model + QStringLiteral(" № ") + letter +
           QStringLiteral("%1").arg(number, 3, 10, QChar(u'0'));
}
