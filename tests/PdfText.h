// The text of a PDF as pdftotext (poppler-utils), a reader the program did not write, reads it.
#pragma once

#include <QProcess>
#include <QString>
#include <QtGlobal>

namespace testsupport {

inline QString pdfText(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    if (!p.waitForFinished(60000))
        qFatal("pdftotext (poppler-utils) is needed to read the PDFs back");
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace testsupport
