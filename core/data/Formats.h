// Texts of shown values: number formats, date and time, units and 8-bit names.
#pragma once

#include "QelTypes.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <optional>

namespace qelfmt {

// The user's decimal separator, as every shown number uses it: QLocale's, which follows
// the environment (LC_ALL, LC_NUMERIC, LANG) even where the C library's LC_NUMERIC is "C".
QChar decimalSeparator();

// Fixed P/D: rounded (halves away from zero) to the fewer of max(P, 2) significant digits
// and D decimals, written with exactly D decimals. More integer digits than max(P, 2)
// give scientific notation. NaN gives "NAN", infinities "INF" and "-INF".
QString fixed(long double value, int precision, int decimals, QChar sep = decimalSeparator());

// The number that fixed() writes, in fixed or scientific notation, as a double exactly as a
// reader of its text gets it; nothing when it writes NAN or INF.
std::optional<double> fixedValue(long double value, int precision, int decimals);

// A figure computed from values (a mean, a spread): `decimals` decimals, more where it would
// show fewer than three significant digits (up to six decimals), never scientific; rounded
// halves away from zero. NaN gives "NAN", infinities "INF" and "-INF".
QString figure(long double value, int decimals, QChar sep = decimalSeparator());

// Scientific P/D: d.ddd (P digits) "E", sign, exponent of at least D digits.
QString scientific(long double value, int precision, int expDigits, QChar sep = decimalSeparator());

// DD.MM.YYYY and HH:MM with fixed separators.
QString dateText(const TQelDateTime& dt);
QString timeText(const TQelDateTime& dt);

// a = 1/M in extended precision, Fixed 1/3; "—" when M is 0.
QString reciprocalText(float m, QChar sep = decimalSeparator());

// Unit captions appended to column and axis titles.
QString unitCaption(EPressureUnits unit, TLang lang);

// 8-bit names (windows-1251): bytes up to the first zero, at most maxLen bytes.
QString decodeName(const char* bytes, int maxLen);
// Encoded name bytes (no terminator), one for each character: a character the code page
// lacks becomes '?'.
QByteArray encodeName(QStringView text);
// The Windows-1251 byte of a character; false when the code page has none.
bool nameByte(char32_t c, char* byte);
// Calls f with each character of the text as a code point; a lone surrogate is one too.
template <typename F> void forEachCodePoint(QStringView text, F&& f)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            f(QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
        } else {
            f(char32_t(c.unicode()));
        }
    }
}
// The first n characters of the text, a surrogate pair counting as one.
QStringView leftCodePoints(QStringView text, qsizetype n);

} // namespace qelfmt
