// Program entry: QEL_Connect [FILE.qel1x] [--port PATH]... [--demo]
#include "General.h"
#include "Prompter.h"
#include "app/PortSource.h"
#include "data/CNumeric.h"
#include "sim/SimArchive.h"
#include "sim/SimThread.h"
#include "windows/About.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// An error that escapes a handler is shown, and the program goes on.
class TApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            QMessageBox::critical(activeWindow(), applicationDisplayName(),
                                  QString::fromUtf8(e.what()));
        }
        return false;
    }
};

// Answered before the application starts, so that it needs no display.
bool printVersion(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            QString line = QStringLiteral("QEL_Connect ") + GetFileVersionText();
            if (const QDate built = GetLinkDate(); built.isValid())
                line += QStringLiteral(", built ") + built.toString(Qt::ISODate);
            std::printf("%s\n", line.toUtf8().constData());
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (printVersion(argc, argv))
        return 0;
    TApplication app(argc, argv);
    qelfmt::keepCNumericLocale();               // files and libraries get a decimal point
    QApplication::setWindowIcon(ProgramIcon()); // every window carries it
    QApplication::setApplicationName(QStringLiteral("QEL_Connect"));
    QApplication::setApplicationDisplayName(QStringLiteral("QEL-1.Connect"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("QEL-1.Connect"));
    p.addHelpOption();
    // Answered by printVersion(); listed for --help.
    p.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Print the version and build date.")));
    p.addPositionalArgument(QStringLiteral("files"),
                            QStringLiteral("Archive files to open; several are opened as one."),
                            QStringLiteral("[FILE.qel1x...]"));
    const QCommandLineOption portOpt(
        QStringLiteral("port"),
        QStringLiteral("Serial port without a USB identity to list as an instrument."),
        QStringLiteral("PATH"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"),
                                     QStringLiteral("Start with a built-in demo instrument."));
    p.addOptions({portOpt, demoOpt});
    p.process(app);

    QStringList extra = p.values(portOpt);
    // The demo instrument is paced like a fast link, so that a download can be watched. On a
    // pseudo-terminal it answers from a thread of its own; where there are none it shares
    // the window's thread over an in-process line.
#ifdef Q_OS_UNIX
    TSimThread demoThread;
    TQelSim& demo = demoThread.sim();
#else
    TQelSim demo;
    demo.setLine(TQelSim::linePipe);
#endif
    if (p.isSet(demoOpt)) {
        demo.setArchive(makeArchive(60, quint32(QDateTime::currentSecsSinceEpoch())));
        demo.setBaud(460800);
#ifdef Q_OS_UNIX
        const bool started = demoThread.start();
        const QString path = demoThread.slavePath();
#else
        const bool started = demo.start();
        const QString path = demo.slavePath();
#endif
        if (!started) {
            QMessageBox::critical(nullptr, QStringLiteral("QEL-1.Connect"),
                                  QStringLiteral("The demo instrument could not start."));
            return 1;
        }
        extra.append(path);
    }

    TSystemPortSource ports;
    ports.setExtraPorts(extra);
    GuardFileDialogs(app);
    TDialogPrompter prompter;
    TMainForm form(&ports, &prompter, p.positionalArguments());
    // The demonstration invents its results: they never go into the library.
    form.setDemo(p.isSet(demoOpt));
    form.show();
    return app.exec();
}
