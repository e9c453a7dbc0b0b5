// Commands that talk to the instrument: info, clock, download, screen.
#include "Commands.h"

#include "app/ResultFiles.h"
#include "app/Workspace.h"
#include "i18n/Messages.h"

#include <QImageWriter>
#include <QSaveFile>

namespace qelcli {

namespace {

// Returns true as soon as --port is given; otherwise prints the usage line naming the command
// being run (o.command) and returns false, which every caller turns into ExitUsage rather than
// ExitFailure.
bool needPort(const Options& o, QTextStream& err)
{
    if (!o.port.isEmpty())
        return true;
    complain(err, TBiText{"%1: нужен --port PATH", "%1 needs --port PATH"}(o.lang).arg(o.command));
    return false;
}

// Shared by info and clock, which differ only in `clock`. The workspace is set up from the options
// before the port is connected, and the instrument's chain is run. On success one line is printed:
// for clock the workspace's status text, for info the device's name.
int runOnInstrument(const Options& o, bool clock, QTextStream& out, QTextStream& err)
{
    if (!needPort(o, err))
        return ExitUsage;
    TWorkspace ws;
    setUp(ws, o);
    // A port that will not connect is a failure of the run, not of the arguments, so it exits with
    // ExitFailure.
    if (!connectPort(ws, o, err))
        return ExitFailure;
    // A non-empty string from runChain is the whole failure message and is printed as it stands.
    // Only download passes true as the fourth argument.
    const QString failed = runChain(ws, o, clock, false, err);
    if (!failed.isEmpty()) {
        err << failed << Qt::endl;
        return ExitFailure;
    }
    // The clock's line is the status the window shows after the same command.
    out << (clock ? ws.statusText() : ws.device()->GetDeviceName()) << Qt::endl;
    return ExitOk;
}

// The files of --merge are opened before the port is connected, so an unreadable merge file stops
// the command before the instrument is touched.
int cmdDownload(const Options& o, QTextStream& out, QTextStream& err)
{
    if (o.port.isEmpty() || o.out.isEmpty()) {
        complain(err, TBiText{"download: нужны --port PATH и --out FILE.qel1x",
                              "download needs --port PATH and --out FILE.qel1x"}(o.lang));
        return ExitUsage;
    }
    TWorkspace ws;
    setUp(ws, o);
    if (!openFiles(ws, o.merge, o, err))
        return ExitFailure;
    if (!connectPort(ws, o, err))
        return ExitFailure;
    const QString failed = runChain(ws, o, o.clock, true, err);
    if (!failed.isEmpty()) {
        err << failed << Qt::endl;
        return ExitFailure;
    }
    // A file is written only from a whole archive: a damaged one would pass for good.
    if (!DownloadComplete(ws)) {
        // The message is built from the device's own read outcome, so it says how the read ended.
        err << ArchIncompleteText(ws.device()->GetReadOutcome(), o.lang) << Qt::endl;
        return ExitFailure;
    }
    QString error;
    // Reached only with a complete archive. On failure SaveResults fills `error`, which is printed
    // in place of the status line.
    if (!SaveResults(ws, o.out, &error)) {
        complain(err, error);
        return ExitFailure;
    }
    out << ws.statusText() << Qt::endl; // the counts of the read
    // The library import runs only with --library and only after the file is saved. If the import
    // fails, the exit is ExitFailure even though the file on disk is already complete.
    if (!o.library.isEmpty() && !importSavedFile(o, o.out, out, err))
        return ExitFailure;
    return ExitOk;
}

// One screen of the instrument into a PNG, or into the bitmap file as the buffer decodes.
int cmdScreen(const Options& o, QTextStream& out, QTextStream& err)
{
    // The extension decides the format without regard to case, so SHOT.PNG counts as PNG. Any
    // other extension, such as .jpg, is a usage error.
    const bool png = o.out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
    const bool bmp = o.out.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
    if (o.port.isEmpty() || (!png && !bmp)) {
        complain(err, TBiText{"screen: нужны --port PATH и --out SHOT.png или SHOT.bmp",
                              "screen needs --port PATH and --out SHOT.png or SHOT.bmp"}(o.lang));
        return ExitUsage;
    }
    TWorkspace ws;
    setUp(ws, o);
    if (!connectPort(ws, o, err))
        return ExitFailure;
    // The screenshot is requested only after the chain succeeds. The command then waits for the
    // otScreenReady reply, and either step's failure text ends it.
    QString failed = runChain(ws, o, false, false, err);
    if (failed.isEmpty()) {
        ws.device()->GetScreenShot();
        failed = awaitReply(ws, o, otScreenReady, true);
    }
    if (!failed.isEmpty()) {
        err << failed << Qt::endl;
        return ExitFailure;
    }
    TQelBase& dev = *ws.device();
    // Written whole or not at all.
    QSaveFile file(o.out);
    QString error;
    // `error` keeps the first failure only: each later step runs only while it is still empty, and
    // the commit is skipped once a step has failed, so the target file is left as it was.
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
    } else if (bmp) {
        // The bitmap is written as the raw bytes the device holds. A short write counts as a
        // failure.
        const QByteArray bytes = dev.screenBitmap();
        if (file.write(bytes) != bytes.size())
            error = file.errorString();
    } else {
        QImage img;
        // The device fills `img` with the screen, and the image is then encoded as PNG straight
        // into the save file.
        dev.UpdateScreenImg(img);
        QImageWriter writer(&file, "png");
        if (!writer.write(img))
            error = writer.errorString();
    }
    if (error.isEmpty() && !file.commit())
        error = file.errorString();
    if (!error.isEmpty()) {
        complain(err, o.out + QStringLiteral(": ") + error);
        return ExitFailure;
    }
    out << o.out << Qt::endl;
    return ExitOk;
}

} // namespace

// Each entry gives the command's name, its usage and its description (each Russian then English),
// the option names it accepts without their dashes, and its handler.
void addInstrumentCommands(TCommandTable& table)
{
    table.append({"info",
                  {"--port PATH", "--port PATH"},
                  {"показать название прибора", "print the instrument's name"},
                  {"port"},
                  [](const Options& o, QTextStream& out, QTextStream& err) {
                      return runOnInstrument(o, false, out, err);
                  }});
    table.append({"clock",
                  {"--port PATH", "--port PATH"},
                  {"поставить часы прибора по этому компьютеру",
                   "set the instrument's clock from this computer"},
                  {"port"},
                  [](const Options& o, QTextStream& out, QTextStream& err) {
                      return runOnInstrument(o, true, out, err);
                  }});
    table.append({"download",
                  {"--port PATH --out FILE.qel1x [--merge FILE.qel1x]... [--clock]",
                   "--port PATH --out FILE.qel1x [--merge FILE.qel1x]... [--clock]"},
                  {"прочитать весь архив в файл", "read the whole archive into a file"},
                  {"port", "out", "merge", "clock", "library"},
                  cmdDownload});
    table.append({"screen",
                  {"--port PATH --out SHOT.png|SHOT.bmp", "--port PATH --out SHOT.png|SHOT.bmp"},
                  {"сохранить один экран прибора", "save one screen of the instrument"},
                  {"port", "out"},
                  cmdScreen});
}

} // namespace qelcli
