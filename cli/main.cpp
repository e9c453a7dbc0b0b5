#include "CliApp.h"
#include "data/CNumeric.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char* argv[])
{
    // The version and build date (the date of the source) of the about window.
    const qint64 built = QEL_BUILD_EPOCH;
    const QDate builtOn =
        built < 0 ? QDate() : QDateTime::fromSecsSinceEpoch(built, Qt::UTC).date();
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        const QString date = builtOn.isValid()
                                 ? QStringLiteral(", built ") + builtOn.toString(Qt::ISODate)
                                 : QString();
        std::printf("qel-cli %s%s\n", QEL_VERSION, date.toUtf8().constData());
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--man") == 0) {
        // The build writes the manual page with this.
        QCoreApplication app(argc, argv);
        std::fputs(qelcli::manPage(QStringLiteral(QEL_VERSION), builtOn).toUtf8().constData(),
                   stdout);
        return 0;
    }
    // Reports paint text, which needs the font database of a GUI application; without a
    // display it runs on the offscreen platform. The other commands stay window-free. The
    // command's words may come after options (--lang ru report ...).
    std::unique_ptr<QCoreApplication> app;
    const auto at = [argc, argv](const char* word) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], word) == 0)
                return i;
        return -1;
    };
    const bool report = at("report") > 0 || at("protocol") > 0 ||
                        (at("library") > 0 && at("export") > at("library"));
    if (report) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Files and printed tables take their separator from QLocale; the C library, and the
    // libraries that format with it, keep the decimal point.
    qelfmt::keepCNumericLocale();
    QCoreApplication::setApplicationName(QStringLiteral("qel-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int rc = qelcli::run(QCoreApplication::arguments(), out, err);
    out.flush();
    err.flush();
    return rc;
}
