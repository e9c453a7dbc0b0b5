#include "Formats.h"

#include <QByteArrayView>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qelfmt {

namespace {

constexpr int kMaxDigits = 18;

// A value as significant decimal digits: value = 0.d1d2d3... * 10^exponent.
// Zero has no digits.
struct Decimal
{
    bool negative = false;
    QByteArray digits;
    int exponent = 0;

    bool isZero() const { return digits.isEmpty(); }
    char digitAt(qsizetype i) const { return i >= 0 && i < digits.size() ? digits[i] : '0'; }
};

void stripTrailingZeros(Decimal& d)
{
    while (!d.digits.isEmpty() && d.digits.back() == '0')
        d.digits.chop(1);
    if (d.digits.isEmpty())
        d.exponent = 0;
}

// The shown digits derive from the value's 18 significant digits, not from its binary
// fraction, so a long double just below a half written with 18 digits still rounds up.
// to_chars, unlike printf, writes the same text under every C library locale.
Decimal toDecimal(long double value)
{
    char buf[64];
    // A value a double holds exactly, as every float of a record is, is written by the
    // double overload: the same digits, several times faster than the long double one,
    // which goes through printf.
    const double exact = double(value);
    const std::to_chars_result written =
        static_cast<long double>(exact) == value
            ? std::to_chars(buf, buf + sizeof buf, exact, std::chars_format::scientific,
                            kMaxDigits - 1)
            : std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                            kMaxDigits - 1);
    Decimal d;
    if (written.ec != std::errc())
        return d;
    d.digits.reserve(kMaxDigits + 1); // one allocation, not one per digit
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p != written.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            d.digits.append(*p);
    }
    if (p != written.ptr) {
        int exponent = 0;
        const char* e = p + 1;
        if (*e == '+')
            ++e; // from_chars takes a minus only
        std::from_chars(e, written.ptr, exponent);
        d.exponent = exponent + 1;
    }
    stripTrailingZeros(d);
    return d;
}

// Keeps `count` significant digits, halves away from zero. A count of zero or less leaves
// the value's magnitude below the last kept place: it becomes one unit there or zero.
void roundTo(Decimal& d, int count)
{
    if (count < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    if (count >= d.digits.size())
        return;
    const bool up = d.digits[count] >= '5';
    d.digits.truncate(count);
    if (up) {
        qsizetype i = count - 1;
        while (i >= 0 && d.digits[i] == '9')
            d.digits[i--] = '0';
        if (i < 0) {
            d.digits.prepend('1');
            ++d.exponent;
        } else {
            ++d.digits[i];
        }
    }
    stripTrailingZeros(d);
}

bool specialText(long double value, QString& text)
{
    if (std::isnan(value)) {
        text = QStringLiteral("NAN");
        return true;
    }
    if (std::isinf(value)) {
        text = value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
        return true;
    }
    return false;
}

// The rounded value with exactly `decimals` decimals, zeros after its digits.
QString plainText(const Decimal& d, int decimals, QChar sep)
{
    QString text;
    text.reserve(std::max(d.exponent, 1) + decimals + 2);
    if (d.negative && !d.isZero())
        text += u'-';
    if (d.exponent <= 0)
        text += u'0';
    for (int i = 0; i < d.exponent; ++i)
        text += QLatin1Char(d.digitAt(i));
    if (decimals > 0) {
        text += sep;
        for (int k = 0; k < decimals; ++k)
            text += QLatin1Char(d.digitAt(d.exponent + k));
    }
    return text;
}

// Format('%.2d'): at least two digits after the sign.
QString twoDigits(int v)
{
    const QString digits = QString::number(std::abs(v)).rightJustified(2, u'0');
    return v < 0 ? u'-' + digits : digits;
}

} // namespace

QChar decimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.at(0);
}

QString fixed(long double value, int precision, int decimals, QChar sep)
{
    QString text;
    if (specialText(value, text))
        return text;
    const int prec = std::clamp(precision, 2, kMaxDigits);
    decimals = std::clamp(decimals, 0, kMaxDigits);

    Decimal d = toDecimal(value);
    Decimal significant = d;
    roundTo(significant, prec);
    if (significant.exponent > prec)
        return scientific(value, prec, 2, sep);

    // One rounding from the 18 digits, at whichever of the two limits comes first.
    roundTo(d, std::min(prec, d.exponent + decimals));
    return plainText(d, decimals, sep);
}

QString figure(long double value, int decimals, QChar sep)
{
    QString text;
    if (specialText(value, text))
        return text;
    static constexpr int kSignificant = 3;
    // Beyond what a reading of the instrument carries: a spread of exactly equal values
    // summed by a database may come out a few units of 1e-15 from 0.
    static constexpr int kMaxDecimals = 6;
    decimals = std::clamp(decimals, 0, kMaxDigits);
    const auto wanted = [decimals](const Decimal& d) {
        return d.isZero() ? decimals
                          : std::max(decimals, std::min(kSignificant - d.exponent, kMaxDecimals));
    };
    Decimal d = toDecimal(value);
    roundTo(d, d.exponent + wanted(d));
    // A carry into a new digit (0.0996 -> 0.100) makes one decimal fewer enough; the one
    // dropped is a zero.
    return plainText(d, wanted(d), sep);
}

std::optional<double> fixedValue(long double value, int precision, int decimals)
{
    if (std::isnan(value) || std::isinf(value))
        return std::nullopt;
    const int prec = std::clamp(precision, 2, kMaxDigits);
    decimals = std::clamp(decimals, 0, kMaxDigits);

    Decimal d = toDecimal(value);
    Decimal significant = d;
    roundTo(significant, prec);
    if (significant.exponent > prec) {
        // Scientific: its digits and exponent read as a decimal number, rounded once.
        QByteArray digits = significant.digits + 'e' +
                            QByteArray::number(significant.exponent - significant.digits.size());
        if (significant.negative)
            digits.prepend('-');
        double v = 0;
        const std::from_chars_result read =
            std::from_chars(digits.constData(), digits.constData() + digits.size(), v);
        return read.ec == std::errc() ? std::optional<double>(v) : std::nullopt;
    }
    roundTo(d, std::min(prec, d.exponent + decimals));

    // The shown digits as one integer over 10^decimals: both exact in a double, so the
    // quotient is the correctly rounded value of the text.
    uint64_t n = 0;
    for (int i = std::min(d.exponent, 0); i < d.exponent + decimals; ++i)
        n = n * 10 + uint64_t(d.digitAt(i) - '0');
    double scale = 1;
    for (int k = 0; k < decimals; ++k)
        scale *= 10;
    const double v = double(n) / scale;
    return d.negative && n != 0 ? -v : v;
}

QString scientific(long double value, int precision, int expDigits, QChar sep)
{
    QString text;
    if (specialText(value, text))
        return text;
    const int prec = std::clamp(precision, 1, kMaxDigits);

    Decimal d = toDecimal(value);
    roundTo(d, prec);

    if (d.negative && !d.isZero())
        text += u'-';
    text += QLatin1Char(d.digitAt(0));
    if (prec > 1) {
        text += sep;
        for (int i = 1; i < prec; ++i)
            text += QLatin1Char(d.digitAt(i));
    }
    const int exponent = d.isZero() ? 0 : d.exponent - 1;
    text += exponent < 0 ? u"E-" : u"E+";
    text += QString::number(std::abs(exponent)).rightJustified(expDigits, u'0');
    return text;
}

QString dateText(const TQelDateTime& dt)
{
    return twoDigits(dt.Day) + u'.' + twoDigits(dt.Month) + u'.' +
           QString::number(2000 + int(dt.Year));
}

QString timeText(const TQelDateTime& dt)
{
    return twoDigits(dt.Hour) + u':' + twoDigits(dt.Minute);
}

QString reciprocalText(float m, QChar sep)
{
    if (m == 0.0f)
        return QStringLiteral("\u2014");
    return fixed(1.0L / static_cast<long double>(m), 1, 3, sep);
}

QString unitCaption(EPressureUnits unit, TLang lang)
{
    // In the order of EPressureUnits.
    static constexpr TBiText kUnits[] = {
        {"кПа", "kPa"}, {"атм", "atm"}, {"кгс/см²", "kgf/cm²"}, {"мм рт.ст.", "mmHg"}};
    if (unit < puKPa || unit > puMmRtSt)
        return {};
    return kUnits[unit](lang);
}

QString decodeName(const char* bytes, int maxLen)
{
    if (!bytes || maxLen <= 0)
        return {};
    const QByteArrayView raw(bytes, qsizetype(qstrnlen(bytes, uint(maxLen))));
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        return QString::fromLatin1(raw);
    return decoder(raw);
}

namespace {

// The byte of every character that Windows-1251 carries, taken once from the code page
// itself, so that a name is encoded by lookup and not by one converter per character.
struct TCodePage
{
    bool valid = false;
    QHash<char32_t, char> bytes;
};

const TCodePage& codePage()
{
    static const TCodePage page = [] {
        TCodePage p;
        p.valid = QStringDecoder("windows-1251").isValid();
        for (int b = 0; p.valid && b < 256; ++b) {
            const char c = char(b);
            QStringDecoder one("windows-1251");
            const QString s = one(QByteArrayView(&c, 1));
            if (!one.hasError() && s.size() == 1 && s[0] != QChar::ReplacementCharacter)
                p.bytes.insert(s[0].unicode(), c);
        }
        return p;
    }();
    return page;
}

} // namespace

bool nameByte(char32_t c, char* byte)
{
    const TCodePage& page = codePage();
    if (!page.valid) {
        if (c >= 0x100)
            return false;
        *byte = char(c);
        return true;
    }
    const auto it = page.bytes.constFind(c);
    if (it == page.bytes.constEnd())
        return false;
    *byte = *it;
    return true;
}

QStringView leftCodePoints(QStringView text, qsizetype n)
{
    qsizetype i = 0;
    for (qsizetype k = 0; k < n && i < text.size(); ++k) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    return text.first(i);
}

QByteArray encodeName(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    // Each character is one byte; what the code page lacks becomes '?', not the
    // converter's own substitute (0x1A), which the instrument would show as garbage.
    forEachCodePoint(text, [&out](char32_t c) {
        char b = '?';
        nameByte(c, &b);
        out += b;
    });
    return out;
}

} // namespace qelfmt
