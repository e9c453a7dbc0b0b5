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
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        // The about window's version and build date (the date of the source).
        const qint64 built = QEL_BUILD_EPOCH;
        std::printf("qel-cli %s%s\n", QEL_VERSION,
                    built < 0 ? ""
                              : QDateTime::fromSecsSinceEpoch(built, Qt::UTC)
                                    .date()
                                    .toString(Qt::ISODate)
                                    .prepend(QStringLiteral(", built "))
                                    .toUtf8()
                                    .constData());
        return 0;
    }
    // Reports paint text, which needs the font database of a GUI application; without a
    // display it runs on the offscreen platform. The other commands stay window-free.
    std::unique_ptr<QCoreApplication> app;
    const bool report =
        (argc > 1 && std::strcmp(argv[1], "report") == 0) ||
        (argc > 2 && std::strcmp(argv[1], "library") == 0 && std::strcmp(argv[2], "export") == 0);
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
