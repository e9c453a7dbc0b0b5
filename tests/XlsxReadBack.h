// A workbook read back by Python's zipfile and ElementTree (tests/xlsx_reader.py), a reader
// independent of the one that wrote it: its sheets in order, each with its name and its
// cells by reference as {type, value}, the type as the cell's t attribute gives it ("n" for
// none).
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

namespace xlsxback {

inline QJsonArray readWorkbook(const QString& path)
{
    QProcess reader;
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral(QEL_SOURCE_DIR "/tests/xlsx_reader.py"), path});
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).array();
}

// The cell's type and value; empty when the sheet has no such cell.
inline QString cellType(const QJsonObject& sheet, const char* ref)
{
    return sheet.value(QLatin1String("cells"))
        .toObject()
        .value(QLatin1String(ref))
        .toArray()
        .at(0)
        .toString();
}
inline QString cellValue(const QJsonObject& sheet, const QString& ref)
{
    return sheet.value(QLatin1String("cells")).toObject().value(ref).toArray().at(1).toString();
}

} // namespace xlsxback
