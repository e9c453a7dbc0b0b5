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

} // namespace sheettest
