// The PDF writer's syntax: numbers, matrices, colours and text strings as a page's content
// and the document's objects write them.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QTransform>
#include <charconv>
#include <cmath>
#include <cstdio>

// A number as PDF writes it: at most two decimals, no exponent, no trailing zeros.
inline void PdfNumber(QByteArray& out, double v)
{
    char buf[32];
    const double r = std::round(v * 100) / 100;
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, r == 0 ? 0.0 : r, std::chars_format::fixed, 2);
    if (ec != std::errc())
        end = buf + std::snprintf(buf, sizeof buf, "%.2f", r);
    while (end > buf && end[-1] == '0')
        --end;
    if (end > buf && end[-1] == '.')
        --end;
    out.append(buf, end - buf);
    out.append(' ');
}

inline void PdfMatrix(QByteArray& out, const QTransform& m)
{
    for (const double v : {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()})
        PdfNumber(out, v);
}

// A text string of the document's information: UTF-16 big-endian after a byte-order mark.
inline QByteArray PdfTextString(const QString& s)
{
    QByteArray out("(\xFE\xFF");
    for (const QChar c : s)
        for (const char b : {char(c.unicode() >> 8), char(c.unicode() & 0xFF)}) {
            if (b == '(' || b == ')' || b == '\\')
                out.append('\\');
            out.append(b);
        }
    return out + ')';
}

inline void PdfColour(QByteArray& out, const QColor& c, const char* op)
{
    if (c.red() == c.green() && c.green() == c.blue()) {
        PdfNumber(out, c.redF());
        out.append(op[0] == 'R' ? "G\n" : "g\n");
        return;
    }
    PdfNumber(out, c.redF());
    PdfNumber(out, c.greenF());
    PdfNumber(out, c.blueF());
    out.append(op).append('\n');
}
