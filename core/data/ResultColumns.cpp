#include "ResultColumns.h"

#include "CommentText.h"
#include "Formats.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>

namespace {

const QString kDash = QStringLiteral("\u2014");

// Precision and decimals of the Fixed formats of the number columns.
struct TFixed
{
    int precision;
    int decimals;
};
constexpr TFixed kM{4, 1};
constexpr TFixed kA{1, 3};
constexpr TFixed kH{4, 2};
constexpr TFixed kPatm{4, 2};
constexpr TFixed kTemperature{3, 1};

constexpr std::array<uint64_t, 13> kPow10 = [] {
    std::array<uint64_t, 13> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// Fixed P/D of a float32 exactly as qelfmt::fixed writes it, without its 18-digit decimal
// expansion: the table writes tens of thousands of them per fill. fixed() rounds the
// value's 18 significant digits half away from zero at q decimals. A float is a / 2^s with
// a < 2^24, so a rounding tie t of q decimals is either the float itself or farther from it
// than 10^(E-1-q) / 2^25 (E: the float's decimal exponent), which for q <= 9 exceeds
// 0.5 * 10^(E-18), the error of the 18 digits. The 18 digits thus round as the exact float
// does, and rounding the float in integers gives the same text. Values that fixed() writes
// in scientific notation, NaN and the infinities go to fixed() itself.
template <int P, int D> QString floatFixed(float v, QChar sep)
{
    static_assert(P >= 2 && P <= 6 && D >= 0 && D <= 3);
    const double x = std::fabs(double(v));
    if (!(x < double(kPow10[P])))
        return qelfmt::fixed(static_cast<long double>(v), P, D, sep);

    int intDigits = 0;
    while (intDigits < P && x >= double(kPow10[intDigits]))
        ++intDigits;
    // fixed() keeps the fewer of P significant digits and D decimals.
    const int q = std::min(P - intDigits, D);

    // |v| = mant * 2^-shift exactly; shift >= 4 as |v| < 10^6 < 2^20.
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const int expBits = int((bits >> 23) & 0xFF);
    uint64_t mant = bits & 0x7FFFFF;
    int shift = 149;
    if (expBits != 0) {
        mant |= 0x800000;
        shift = 150 - expBits;
    }
    const uint64_t scaled = mant * kPow10[q]; // < 2^34
    const uint64_t n = shift >= 63 ? 0 : (scaled + (uint64_t(1) << (shift - 1))) >> shift;
    if (n >= kPow10[P + q]) // rounded up to P + 1 integer digits: fixed() goes scientific
        return qelfmt::fixed(static_cast<long double>(v), P, D, sep);

    const uint64_t shown = n * kPow10[D - q];
    uint64_t intPart = shown / kPow10[D];
    uint64_t frac = shown % kPow10[D];

    char16_t buf[16];
    char16_t* const end = buf + std::size(buf);
    char16_t* p = end;
    for (int i = 0; i < D; ++i) {
        *--p = char16_t(u'0' + frac % 10);
        frac /= 10;
    }
    if (D > 0)
        *--p = sep.unicode();
    do {
        *--p = char16_t(u'0' + intPart % 10);
        intPart /= 10;
    } while (intPart);
    if ((bits >> 31) && shown != 0)
        *--p = u'-';
    return QString(reinterpret_cast<const QChar*>(p), qsizetype(end - p));
}

// An optional prefix and an unsigned decimal number, made with one allocation.
QString unsignedText(quint32 v, char16_t prefix = 0)
{
    char16_t buf[11];
    char16_t* end = buf + std::size(buf);
    char16_t* p = end;
    do {
        *--p = char16_t(u'0' + v % 10);
        v /= 10;
    } while (v);
    if (prefix)
        *--p = prefix;
    return QString(reinterpret_cast<const QChar*>(p), qsizetype(end - p));
}

bool hShown(const TCalcQEL& r)
{
    return r.measMode() != 0 && std::isfinite(r.h());
}

// Fixed keeps at least two significant digits.
constexpr int digits(TFixed f)
{
    return std::max(f.precision, 2);
}

QVariant number(long double v, TFixed f)
{
    const std::optional<double> shown = qelfmt::fixedValue(v, f.precision, f.decimals);
    return shown ? QVariant(*shown) : QVariant();
}

// A Real column of the Fixed format f, which the statistics summarise.
TResultColumn real(EResultColumn id, const char* key, TBiText caption, TFixed f, double portraitMm,
                   double landscapeMm, const char* json, const char* statsJson,
                   bool withUnit = false)
{
    return {.id = id,
            .key = key,
            .caption = caption,
            .withUnit = withUnit,
            .type = EColumnType::Real,
            .decimals = f.decimals,
            .digits = digits(f),
            .uses = cuRecord | cuTable | cuLibrary | cuStatistics,
            .reportMm = {portraitMm, landscapeMm},
            .json = json,
            .statsJson = statsJson};
}

} // namespace

const QList<TResultColumn>& ResultColumns()
{
    constexpr unsigned kShown = cuRecord | cuTable | cuLibrary;
    static const QList<TResultColumn> columns{
        {.id = rcDate,
         .key = "date",
         .caption = {"Дата", "Date"},
         .type = EColumnType::Date,
         .uses = kShown,
         .reportMm = {20, 20},
         .json = "datetime"},
        {.id = rcTime,
         .key = "time",
         .caption = {"Время", "Time"},
         .type = EColumnType::Time,
         .uses = kShown,
         .reportMm = {14, 14}},
        {.id = rcNumber,
         .key = "number",
         .caption = {"№", "№"},
         .type = EColumnType::Integer,
         .uses = kShown,
         .reportMm = {8, 8},
         .json = "number"},
        {.id = rcW,
         .key = "w",
         .caption = {"W", "W"},
         .uses = kShown,
         .reportMm = {16, 13},
         .json = "w"},
        {.id = rcObject,
         .key = "object",
         .caption = {"Объект", "Object"},
         .uses = kShown,
         .reportMm = {30, 28},
         .json = "object"},
        {.id = rcMaterial,
         .key = "material",
         .caption = {"Материал", "Material"},
         .uses = kShown,
         .reportMm = {27, 29},
         .json = "material"},
        real(rcM, "m", {"m, с/см³", "m, s/cm³"}, kM, 13, 17, "m", "m"),
        real(rcA, "a", {"a, см³/с", "a, cm³/s"}, kA, 15, 15, "a", "a"),
        real(rcH, "h", {"h, см", "h, cm"}, kH, 14, 15, "h", "h"),
        // The caption starts with a Latin P in both languages.
        real(rcPatm, "patm", {"Pатм, ", "Patm, "}, kPatm, 19, 20, "patm_kpa", "Patm", true),
        real(rcTemperature, "t", {"t, °C", "t, °C"}, kTemperature, 19, 16, "t", "t"),
        {.id = rcInstrument,
         .key = "instrument",
         .caption = {"Прибор", "Instrument"},
         .uses = cuTable | cuLibrary,
         .reportMm = {25, 25},
         .json = "instrument"},
        {.id = rcImported,
         .key = "imported",
         .caption = {"Импортирован", "Imported"},
         .uses = cuLibrary,
         .json = "imported"},
        {.id = rcComment,
         .key = "comment",
         .caption = {"Комментарий", "Comment"},
         .uses = cuTable | cuLibrary,
         .reportMm = {82, 82},
         .json = "comment"},
        {.id = rcVerdict,
         .key = "verdict",
         .caption = {"Оценка", "Verdict"},
         .reportMm = {25, 25},
         .json = "verdict"},
    };
    return columns;
}

const TResultColumn& ResultColumn(EResultColumn id)
{
    return ResultColumns().at(id);
}

QList<EResultColumn> ColumnsFor(TColumnUse use)
{
    QList<EResultColumn> out;
    for (const TResultColumn& c : ResultColumns())
        if (c.usedIn(use))
            out.append(c.id);
    return out;
}

int RecordColumnCount()
{
    static const int count = int(ColumnsFor(cuRecord).size());
    return count;
}

QString ColumnCaption(EResultColumn id, TLang lang, EPressureUnits unit)
{
    const TResultColumn& c = ResultColumn(id);
    QString caption = c.caption(lang);
    if (c.withUnit)
        caption += qelfmt::unitCaption(unit, lang);
    return caption;
}

QVariant ColumnValue(EResultColumn id, const TCalcQEL& r, EPressureUnits unit)
{
    const TQelDateTime dt = r.dateTime();
    switch (id) {
    case rcDate: {
        const QDate d(2000 + int(dt.Year), int(dt.Month), int(dt.Day));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case rcTime: {
        const QTime t(int(dt.Hour), int(dt.Minute));
        return t.isValid() ? QVariant(t) : QVariant();
    }
    case rcNumber:
        return QVariant(qint64(r.num()));
    case rcW:
        return unsignedText(r.w(), u'W');
    case rcObject:
        return r.objectName();
    case rcMaterial:
        return r.materialName();
    case rcM:
        return number(r.m(), kM);
    case rcA:
        return r.m() == 0.0f ? QVariant() : number(1.0L / static_cast<long double>(r.m()), kA);
    case rcH:
        return hShown(r) ? number(r.h(), kH) : QVariant();
    case rcPatm:
        return number(ConvertPressure(unit, r.airCode()), kPatm);
    case rcTemperature:
        return number(r.temperature(), kTemperature);
    case rcInstrument: // named in a language, which ColumnText takes
    case rcImported:
    case rcVerdict: // judged against requirements the result does not hold
        break;
    case rcComment:
        return r.UserComment;
    }
    return {};
}

bool ColumnShowsScientific(const TResultColumn& column, double value)
{
    // A shown value has at most `digits` integer digits unless it is scientific; rounding
    // up to one more makes it scientific, so the shown value itself tells.
    return column.type == EColumnType::Real && std::isfinite(value) &&
           std::fabs(value) >= double(kPow10[size_t(column.digits)]);
}

QString ColumnText(EResultColumn id, const TCalcQEL& r, EPressureUnits unit, TLang lang, QChar sep)
{
    switch (id) {
    case rcDate:
        return qelfmt::dateText(r.dateTime());
    case rcTime:
        return qelfmt::timeText(r.dateTime());
    case rcNumber:
        return unsignedText(r.num());
    case rcW:
        return unsignedText(r.w(), u'W');
    case rcObject:
        return r.objectName();
    case rcMaterial:
        return r.materialName();
    case rcM:
        return floatFixed<kM.precision, kM.decimals>(r.m(), sep);
    case rcA:
        return qelfmt::reciprocalText(r.m(), sep);
    case rcH:
        return hShown(r) ? floatFixed<kH.precision, kH.decimals>(r.h(), sep) : kDash;
    case rcPatm:
        return floatFixed<kPatm.precision, kPatm.decimals>(ConvertPressure(unit, r.airCode()), sep);
    case rcTemperature:
        return floatFixed<kTemperature.precision, kTemperature.decimals>(r.temperature(), sep);
    case rcInstrument:
        return DeviceDisplayName(r.Instrument, lang);
    case rcImported:
    case rcVerdict:
        break;
    case rcComment:
        return CommentCellText(r.UserComment);
    }
    return {};
}

QString ColumnText(EResultColumn id, const TCalcQEL& result, EPressureUnits unit, TLang lang)
{
    return ColumnText(id, result, unit, lang, qelfmt::decimalSeparator());
}
