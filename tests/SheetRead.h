// Reads a worksheet's XML, as tests that open a spreadsheet an export wrote see it.
#pragma once

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <optional>

namespace sheettest {

// A number as spreadsheet XML writes it (xsd:double): a decimal point, never a comma.
inline std::optional<double> xmlNumber(QStringView text)
{
    static const QRegularExpression re(
        QStringLiteral("^-?(\\d+(\\.\\d*)?|\\.\\d+)([eE][-+]?\\d+)?$"));
    bool ok = false;
    const double v = QLocale::c().toDouble(text, &ok);
    if (!re.match(text).hasMatch() || !ok)
        return std::nullopt;
    return v;
}

// A worksheet's cells by reference, and every number of the sheet that is not written as
// xsd:double: cell values and the attributes that hold sizes.
struct Sheet
{
    explicit Sheet(const QByteArray& bytes)
    {
        static const QSet<QString> numberAttributes{
            QStringLiteral("width"),  QStringLiteral("ht"),     QStringLiteral("defaultRowHeight"),
            QStringLiteral("left"),   QStringLiteral("right"),  QStringLiteral("top"),
            QStringLiteral("bottom"), QStringLiteral("header"), QStringLiteral("footer"),
            QStringLiteral("ySplit")};
        QXmlStreamReader xml(bytes);
        QString cell;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            for (const QXmlStreamAttribute& at : a)
                if (numberAttributes.contains(at.name().toString()) && !xmlNumber(at.value()))
                    badNumbers.append(
                        QStringLiteral("%1@%2=%3").arg(xml.name(), at.name(), at.value()));
            if (xml.name() == u"pane") {
                frozen = a.value(QLatin1String("ySplit")) == u"1" &&
                         a.value(QLatin1String("state")) == u"frozen";
            } else if (xml.name() == u"row") {
                ++rows;
            } else if (xml.name() == u"c") {
                cell = a.value(QLatin1String("r")).toString();
                types[cell] = a.value(QLatin1String("t")).toString();
                styles[cell] = a.value(QLatin1String("s")).toString();
            } else if (xml.name() == u"v" || xml.name() == u"t") {
                values[cell] = xml.readElementText();
                const QString& t = types[cell];
                if (xml.name() == u"v" && (t.isEmpty() || t == u"n") && !xmlNumber(values[cell]))
                    badNumbers.append(cell + u'=' + values[cell]);
            }
        }
        error = xml.hasError() ? xml.errorString() : QString();
    }
    double number(const QString& cell) const { return xmlNumber(values[cell]).value_or(qQNaN()); }

    QHash<QString, QString> values, types, styles;
    QStringList badNumbers;
    bool frozen = false;
    int rows = 0;
    QString error;
};

// The number format code of each cell style of a workbook's styles (its cellXfs, in order,
// as a cell's "s" counts them), the built-in formats by their codes.
inline QStringList numberFormats(const QByteArray& stylesXml)
{
    QHash<int, QString> codes{{0, QStringLiteral("General")},   {1, QStringLiteral("0")},
                              {2, QStringLiteral("0.00")},      {3, QStringLiteral("#,##0")},
                              {4, QStringLiteral("#,##0.00")},  {9, QStringLiteral("0%")},
                              {10, QStringLiteral("0.00%")},    {11, QStringLiteral("0.00E+00")},
                              {14, QStringLiteral("mm-dd-yy")}, {20, QStringLiteral("h:mm")}};
    QList<int> styles;
    bool cellXfs = false;
    QXmlStreamReader xml(stylesXml);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
            cellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"numFmt")
            codes[a.value(QLatin1String("numFmtId")).toInt()] =
                a.value(QLatin1String("formatCode")).toString();
        else if (xml.name() == u"cellXfs")
            cellXfs = true;
        else if (cellXfs && xml.name() == u"xf")
            styles.append(a.value(QLatin1String("numFmtId")).toInt());
    }
    QStringList out;
    for (const int id : styles)
        out.append(codes.value(id));
    return out;
}

} // namespace sheettest
