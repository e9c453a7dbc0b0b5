/*
 * Shared helpers for the command functions: the per-thread wait bounds, workspace set-up, opening
 * archive files, opening the port and waiting on the instrument. A command calls setUp, then
 * connectPort, then runChain, and awaitReply after each request it sends. Both waits go through
 * waitEvent, which spins a local event loop on the workspace's completed signal, and through
 * failure, which turns how the wait ended into the single stderr line. The reply bound is read
 * when each wait starts and the quiet time when setUp runs, so both must be set before those
 * calls.
 */
#include "Commands.h"

#include "app/ResultFiles.h"
#include "app/Workspace.h"
#include "i18n/Messages.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>
#include <unistd.h>

namespace qelcli {

namespace {

// Per thread: commands run side by side in one process keep their own bounds.
thread_local int gReplyTimeoutMs = 5000;
thread_local int gQuietMs = kArchQuietMs;

// Runs the event loop until `accept` ends the wait (true) or the instrument has been
// silent for the bound: any byte from it restarts the wait, so a long series in many
// parts is not taken for silence. nullopt on silence.
std::optional<TOperationType> waitEvent(TWorkspace& ws,
                                        const std::function<bool(TOperationType)>& accept)
{
    // A local loop, so the command blocks while the serial replies are still delivered as signals.
    QEventLoop loop;
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(gReplyTimeoutMs);
    QObject::connect(&silence, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::optional<TOperationType> got;
    const QMetaObject::Connection c =
        QObject::connect(&ws, &TWorkspace::completed, &loop, [&](TOperationType op) {
            // A second event may arrive before the loop returns; only the first accepted one is
            // kept.
            if (got)
                return;
            if (accept(op)) {
                got = op;
                loop.quit();
            }
        });
    QMetaObject::Connection alive;
    if (TQelBase* dev = ws.device())
        alive =
            QObject::connect(dev, &TQelBase::bytesReceived, &silence, qOverload<>(&QTimer::start));
    silence.start();
    loop.exec();
    // Both connections capture locals by reference, so they are cut before those locals go out of
    // scope.
    QObject::disconnect(c);
    QObject::disconnect(alive);
    return got;
}

// How a wait on the instrument ended, as the one line on stderr of a failure; empty when
// `got` is the event the command waited for.
QString failure(TWorkspace& ws, std::optional<TOperationType> got, TOperationType wanted,
                const Options& o)
{
    if (!got)
        return Msg(msgNoAnswer, o.lang) + QStringLiteral(": ") + o.port;
    // Checked before the comparison with `wanted`, since a connect that found no model is a
    // failure even when the connect was what the command waited for.
    if (*got == otDevConnect && ws.device()->GetDevType() == devUnknown)
        return Msg(msgNoAnswer, o.lang) + QStringLiteral(": ") + o.port +
               TBiText{" (в ответе нет модели)", " (no model in the identity)"}(o.lang);
    if (*got == wanted)
        return {};
    switch (*got) {
    case otMeasIsGoing:
        return Msg(msgMeasIsGoing, o.lang);
    case otArchTooLarge:
        return Msg(msgArchTooLarge, o.lang);
    case otNoAnswer:
        return Msg(msgNoAnswer, o.lang) + QStringLiteral(": ") + o.port;
    case otLineError:
        return Msg(msgLineError, o.lang) + QStringLiteral(": ") + o.port;
    // otDevDisconnected and every other event end here.
    default:
        return Msg(msgDevDisconnected, o.lang) + QStringLiteral(": ") + o.port;
    }
}

// A 40-column bar on stderr, redrawn in place with a carriage return, shown only when stderr is a
// terminal so that redirected output gets no bars.
class ProgressLine
{
public:
    ProgressLine() : fShow(::isatty(STDERR_FILENO) == 1) {}
    void update(QTextStream& err, int done, int total)
    {
        if (!fShow || total <= 0)
            return;
        const int width = 40;
        // done 15 of 60 gives 40 * 15 / 60 = 10 marks and 30 dots; the product is taken in qint64
        // so that a large done cannot overflow int.
        const int bar = int(qint64(width) * done / total);
        err << '\r' << '[' << QString(bar, u'#') << QString(width - bar, u'.') << "] " << done
            << '/' << total << Qt::flush;
        fDirty = true;
    }
    void finish(QTextStream& err)
    {
        // Ends the bar's line only if one was drawn, so what is printed next starts on a line of
        // its own.
        if (fDirty)
            err << Qt::endl;
        fDirty = false;
    }

private:
    bool fShow;
    bool fDirty = false;
};

} // namespace

int replyTimeoutMs()
{
    return gReplyTimeoutMs;
}

void setReplyTimeoutMs(int ms)
{
    gReplyTimeoutMs = ms;
}

int quietMs()
{
    return gQuietMs;
}

void setQuietMs(int ms)
{
    gQuietMs = ms;
}

void complain(QTextStream& err, const QString& text)
{
    err << "qel-cli: " << text << Qt::endl;
}

bool needFiles(const Options& o, QTextStream& err)
{
    if (!o.files.isEmpty())
        return true;
    complain(err,
             TBiText{"%1: нужен архивный файл", "%1 needs an archive file"}(o.lang).arg(o.command));
    return false;
}

void setUp(TWorkspace& ws, const Options& o)
{
    ws.setLang(o.lang);
    ws.setDimension(o.unit);
    ws.setQuietTimeout(gQuietMs);
    // Only the merge question is answered yes; every other question the workspace asks gets no.
    ws.setAsk(
        [](TWorkspace::TQuestion q, const QString&) { return q == TWorkspace::qMergeResults; });
}

bool openFiles(TWorkspace& ws, const QStringList& files, const Options& o, QTextStream& err)
{
    TFileMerge merge(ws);
    return openFiles(merge, files, o, err);
}

bool openFiles(TFileMerge& merge, const QStringList& files, const Options& o, QTextStream& err)
{
    for (const QString& f : files) {
        // Stops at the first file that cannot be added; the files added before it stay merged.
        if (!merge.add(f)) {
            err << Msg(msgFileCorrupted, o.lang) << f;
            if (!merge.workspace().lastError().isEmpty())
                err << " (" << merge.workspace().lastError() << ')';
            err << Qt::endl;
            return false;
        }
    }
    return true;
}

bool connectPort(TWorkspace& ws, const Options& o, QTextStream& err)
{
    if (ws.connectTo(o.port, devUnknown))
        return true;
    // Busy and missing ports both refuse the open; say which one it is.
    QSerialPort probe;
    probe.setPortName(o.port);
    // The probe is opened only to learn why; a port that opens now, or fails for any other reason,
    // is reported busy.
    if (!probe.open(QIODevice::ReadWrite) && probe.error() == QSerialPort::DeviceNotFoundError)
        complain(err, TBiText{"нет такого порта: %1", "no such port: %1"}(o.lang).arg(o.port));
    else
        err << Msg(msgPortBusy, o.lang) << ": " << o.port << Qt::endl;
    return false;
}

QString runChain(TWorkspace& ws, const Options& o, bool clock, bool read, QTextStream& err)
{
    ws.setAutoClock(clock);
    ws.setReadOnConnect(read);
    // The last step of the chain is the event to wait for: reading wins over the clock, and the
    // clock over the bare connect.
    const TOperationType wanted = read ? otArchReadComplete : clock ? otClockWrite : otDevConnect;
    ProgressLine progress;
    QObject::connect(&ws, &TWorkspace::progressChanged, &ws,
                     [&](int done, int total) { progress.update(err, done, total); });
    const auto got = waitEvent(ws, [&](TOperationType op) {
        switch (op) {
        case otDevConnect:
            // A connect ends the wait when it is the goal, or when no model was recognised, which
            // failure turns into an error; otherwise the chain goes on to the clock or the read.
            return op == wanted || ws.device()->GetDevType() == devUnknown;
        case otClockWrite:
        case otArchReadComplete:
            return op == wanted;
        case otMeasIsGoing:
        case otArchTooLarge:
        case otNoAnswer:
        case otLineError:
            return true;
        case otDevDisconnected:
            return ws.device()->GetPortName() != o.port; // the port has closed
        default:
            return false;
        }
    });
    // Disconnected before finish, so a late progress signal cannot redraw the bar after its line
    // has ended.
    QObject::disconnect(&ws, &TWorkspace::progressChanged, &ws, nullptr);
    progress.finish(err);
    return failure(ws, got, wanted, o);
}

QString awaitReply(TWorkspace& ws, const Options& o, TOperationType wanted, bool busyEnds)
{
    // Any reply, error or closing of the port ends the wait; a running measurement does so only
    // with busyEnds, and otherwise the wait goes on until `wanted` or silence.
    const auto got = waitEvent(ws, [&](TOperationType op) {
        return op == wanted || op == otNoAnswer || op == otLineError ||
               (busyEnds && op == otMeasIsGoing) ||
               (op == otDevDisconnected && ws.device()->GetPortName() != o.port);
    });
    return failure(ws, got, wanted, o);
}

void writeRaw(QTextStream& out, const QString& text)
{
    // The texts carry their own CR LF; stdout gets them as UTF-8.
    out << text;
    // Flushed at once, so the text reaches stdout even if the command writes nothing more.
    out.flush();
}

} // namespace qelcli
