#include "QelTypes.h"

#include "Formats.h"
#include "ResultCodec.h"

#include <cmath>
#include <cstring>

QString TCalcQEL::objectName() const
{
    return qelfmt::decodeName(fValues.Object.data(), int(fValues.Object.size()));
}

QString TCalcQEL::materialName() const
{
    // The material's name is read as the table shows it: at most 15 of its 16 bytes.
    return qelfmt::decodeName(fValues.Material.data(), 15);
}

float TCalcQEL::airPressure(EPressureUnits unit) const
{
    return ConvertPressure(unit, fValues.AirCode);
}

bool TCalcQEL::temperatureDefined() const
{
    return std::isfinite(fValues.Temperature);
}

float TCalcQEL::mValue() const
{
    return std::isfinite(fValues.M) ? fValues.M : 0.0f;
}

bool TCalcQEL::hDefined() const
{
    return fValues.MeasMode != 0 && std::isfinite(fValues.H);
}

bool operator==(const TCalcQEL& a, const TCalcQEL& b)
{
    return SameRecord(a, b) && a.Samples == b.Samples && a.UserComment == b.UserComment &&
           SameIdentity(a.Instrument, b.Instrument);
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
