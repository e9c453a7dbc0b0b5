// qel-sim: an instrument on a pseudo-terminal. The first line of stdout is the port path to
// open; it serves until SIGINT or SIGTERM.
#include "QelSim.h"
#include "SimArchive.h"
#include "data/ArchiveFile.h"
#include "device/Protocol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Both ends stay at -1 until main creates the pipe; the handlers are installed only after that, so
// onSignal always writes to a valid end. The read end is watched by the notifier in main.
int gSignalPipe[2] = {-1, -1};

// Writes one byte to the pipe and nothing else. The byte's value is never read: the notifier
// waking the event loop is the whole message, and main answers it by quitting.
void onSignal(int)
{
    const char c = 1;
    // Nothing else is safe in a handler; the event loop reads the pipe.
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}
#endif

// std::exit ends the process without unwinding the stack. Destructors of main's locals, sim among
// them, do not run, and neither does sim.stop().
[[noreturn]] void fail(const QString& text, int code = 1)
{
    std::fprintf(stderr, "qel-sim: %s\n", qPrintable(text));
    std::exit(code);
}

// Returns `def` when the option is absent, not the default string declared in SimOptions. A given
// value must parse as an int and lie in lo..hi inclusive. For example, --model 4 with lo 2 and hi
// 3 ends the program with "expected 2..3". Because an absent option skips the range check,
// --late-copy yields 0 when absent even though 0 is refused when given.
int intOption(const QCommandLineParser& p, const QCommandLineOption& o, int lo, int hi, int def)
{
    if (!p.isSet(o))
        return def;
    bool ok = false;
    const QString text = p.value(o);
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        fail(QStringLiteral("invalid value for --%1: '%2' (expected %3..%4)")
                 .arg(o.names().first(), text)
                 .arg(lo)
                 .arg(hi));
    return v;
}

// Reads the request code from byte 3 and 16-bit little-endian fields from byte 4 on, so the frame
// must hold at least the bytes its case reads. The clock case alone checks the length, needing 16
// bytes.
QString describe(const QByteArray& f)
{
    const char* p = f.constData();
    const int code = uint8_t(f[3]);
    switch (code) {
    case dcDevInfo:
        return QStringLiteral("identity");
    case dcMatRead:
        return QStringLiteral("materials read");
    case dcMatWrite:
        return QStringLiteral("materials write");
    case dcObjRead:
        return QStringLiteral("objects read");
    case dcObjWrite:
        return QStringLiteral("objects write");
    case dcArchHead:
        return QStringLiteral("archive head");
    case dcArchBlock:
        return QStringLiteral("records after %1").arg(qelproto::le16(p + 4));
    case dcArchSamples:
        return QStringLiteral("samples of %1 from %2")
            .arg(qelproto::le16(p + 4))
            .arg(qelproto::le16(p + 6));
    // The field at byte 6 is printed before the one at byte 4, the reverse of the samples case
    // above.
    case dcResultDelete:
        return QStringLiteral("delete %1 from %2")
            .arg(qelproto::le16(p + 6))
            .arg(qelproto::le16(p + 4));
    case dcClockWrite:
        // The year byte is signed and added to 2000, so 26 gives 2026. Each later field is padded
        // to two digits, so 3 shows as "03".
        return f.size() >= 16 ? QStringLiteral("clock %1-%2-%3 %4:%5:%6")
                                    .arg(2000 + int8_t(p[4]))
                                    .arg(int(p[5]), 2, 10, QChar(u'0'))
                                    .arg(int(p[6]), 2, 10, QChar(u'0'))
                                    .arg(int(p[7]), 2, 10, QChar(u'0'))
                                    .arg(int(p[8]), 2, 10, QChar(u'0'))
                                    .arg(int(p[9]), 2, 10, QChar(u'0'))
                              : QStringLiteral("clock (short frame)");
    case dcScreenShot:
        return QStringLiteral("screen");
    default:
        return QStringLiteral("unknown code %1").arg(code);
    }
}

// The command line of the stand-in: every option, made once.
struct SimOptions
{
    // The defaults here appear in --help and are what p.value() returns for an absent option.
    // intOption ignores them in favour of its own `def`, so both must be kept equal.
    QCommandLineOption model{QStringLiteral("model"), "Model 2 or 3 (DevType 1 or 2).", "2|3", "2"};
    QCommandLineOption serial{QStringLiteral("serial"), "Serial number field.", "N", "2053"};
    QCommandLineOption archive{QStringLiteral("archive"), "Generate N results.", "N", "20"};
    QCommandLineOption samples{QStringLiteral("samples"), "Samples per result (default varied).",
                               "N"};
    QCommandLineOption seed{QStringLiteral("seed"), "Seed of the generated archive.", "N", "1"};
    QCommandLineOption file{QStringLiteral("file"), "Serve the results of an archive file.",
                            "F.qel1x"};
    QCommandLineOption recs{QStringLiteral("records-per-reply"), "Records per records reply.", "N",
                            "16"};
    QCommandLineOption samps{QStringLiteral("samples-per-reply"), "Samples per samples reply.", "N",
                             "500"};
    QCommandLineOption split{QStringLiteral("split"), "Send replies in random pieces."};
    QCommandLineOption splitPause{QStringLiteral("split-pause"),
                                  "Longest pause between the pieces of --split.", "MS", "20"};
    QCommandLineOption delay{QStringLiteral("delay"), "Wait before each reply.", "MS", "0"};
    QCommandLineOption busy{QStringLiteral("busy"),
                            "Busy measuring: catalogue and archive reads get 254."};
    QCommandLineOption silent{QStringLiteral("silent"), "Never answer."};
    QCommandLineOption baud{QStringLiteral("baud"), "Pace output to this line rate (0: unpaced).",
                            "B", "0"};
    QCommandLineOption verbose{QStringLiteral("verbose"), "One line per request on stderr."};
    QCommandLineOption repeat{QStringLiteral("repeat"), "Send every reply twice."};
    QCommandLineOption announce{QStringLiteral("announce"),
                                "Head reply announces N records, whatever is held.", "N"};
    QCommandLineOption emptySamples{QStringLiteral("empty-samples"),
                                    "Samples replies carry no samples."};
    QCommandLineOption hangAfter{QStringLiteral("hang-after"), "Stop answering after N requests.",
                                 "N"};
    QCommandLineOption unplugAfter{QStringLiteral("unplug-after"), "Hang up the line at request N.",
                                   "N"};
    QCommandLineOption garbage{QStringLiteral("garbage"), "Stray bytes before every reply."};
    QCommandLineOption dropAt{QStringLiteral("drop-at"), "Lose the reply to request N.", "N"};
    QCommandLineOption lying{QStringLiteral("lying-counts"),
                             "Count fields claim more than their replies carry."};
    QCommandLineOption noCheck{QStringLiteral("no-check"),
                               "Replies end with their data, without a check."};
    QCommandLineOption identityCheck{
        QStringLiteral("check-identity-only"),
        "Fill the check of identity replies only; the others carry zero check bytes."};
    QCommandLineOption lateCopy{QStringLiteral("late-copy"),
                                "Send every archive reply again MS after it.", "MS"};
    QCommandLineOption badHead{QStringLiteral("bad-head"),
                               "The head reply names another record than it carries."};
    QCommandLineOption flipBits{
        QStringLiteral("flip-bits"),
        "Flip a bit in the first samples reply (once), in every one (always), or in the "
        "check of every one (check).",
        "once|always|check"};

    // An option left out of this list is unknown to the parser. Its isSet and value would then
    // never reflect the command line.
    void addTo(QCommandLineParser& p) const
    {
        p.addOptions({model,       serial,   archive,    samples,      seed,         file,
                      recs,        samps,    split,      delay,        busy,         silent,
                      baud,        verbose,  repeat,     announce,     emptySamples, hangAfter,
                      unplugAfter, garbage,  dropAt,     lying,        noCheck,      lateCopy,
                      badHead,     flipBits, splitPause, identityCheck});
    }
};

// value() falls back to the declared default "1" when --seed is absent. The same seed drives both
// the generated archive and the random split of replies.
quint32 seedOf(const QCommandLineParser& p, const SimOptions& o)
{
    const QString text = p.value(o.seed);
    bool ok = false;
    const quint32 seed = text.toUInt(&ok);
    if (!ok)
        fail(QStringLiteral("invalid value for --seed: '%1'").arg(text));
    return seed;
}

// The identity and the results served: an archive file's, or made up from the seed.
void loadContents(TQelSim& sim, const QCommandLineParser& p, const SimOptions& o)
{
    // Model 3 maps to dev13 and any other accepted value, which can only be 2, maps to dev12.
    const int modelNo = intOption(p, o.model, 2, 3, 2);
    sim.setDevType(modelNo == 3 ? dev13 : dev12);
    sim.setSerialNumber(uint16_t(intOption(p, o.serial, 0, 65535, 2053)));
    if (!p.isSet(o.file)) {
        // --samples passes 0 when absent; --archive is bounded by kMaxArchive.
        sim.setArchive(makeArchive(intOption(p, o.archive, 0, kMaxArchive, 20), seedOf(p, o),
                                   intOption(p, o.samples, 0, 65535, 0)));
        return;
    }
    TQelInfo fileInfo{};
    QList<TCalcQEL> results;
    QString error;
    if (!LoadArchiveFile(p.value(o.file), 0, enUS, fileInfo, results, error))
        fail(QStringLiteral("cannot read %1: %2").arg(p.value(o.file), error));
    // The instrument names its records by AbsIndex; a file merged from several
    // instruments may repeat one, and then the records are numbered afresh.
    QSet<uint16_t> seen;
    // A repeat shows as a set smaller than the list. Indices 5, 5, 7 give a set of 2 against 3
    // results, so all three are renumbered 0, 1, 2 in file order.
    for (const TCalcQEL& r : results)
        seen.insert(r.absIndex());
    if (seen.size() != results.size()) {
        std::fprintf(stderr, "qel-sim: AbsIndex repeats in the file; numbering afresh\n");
        for (int i = 0; i < results.size(); ++i)
            EditRecord(results[i], [i](TArchQEL& r) { r.Base.AbsIndex = uint16_t(i); });
    }
    sim.setArchive(results);
    // The file's identity replaces the one set above only when it names a known DevType and
    // neither --model nor --serial was given. Either option keeps the command-line identity.
    if (fileInfo.DevType != devUnknown && !p.isSet(o.model) && !p.isSet(o.serial))
        sim.setInfo(fileInfo);
}

// How the line and the replies behave, faults included.
void setBehaviour(TQelSim& sim, const QCommandLineParser& p, const SimOptions& o)
{
    // Records per reply may be 0, but samples per reply must be at least 1.
    sim.setRecordsPerReply(intOption(p, o.recs, 0, qelproto::kMaxRecordsPerReply, 16));
    sim.setSamplesPerReply(intOption(p, o.samps, 1, TQelSim::kMaxSamplesPerReply, 500));
    sim.setSplit(p.isSet(o.split), seedOf(p, o));
    // The first limit is fixed at 256; only the longest pause comes from the command line.
    sim.setSplitLimits(256, intOption(p, o.splitPause, 0, 60000, 20));
    sim.setReplyDelayMs(intOption(p, o.delay, 0, 600000, 0));
    sim.setBusy(p.isSet(o.busy));
    sim.setSilent(p.isSet(o.silent));
    sim.setBaud(intOption(p, o.baud, 0, 100000000, 0));
    sim.setRepeatReplies(p.isSet(o.repeat));
    // setAnnouncedCount is called only when --announce is given, so an absent option leaves the
    // simulator's own count in place.
    if (p.isSet(o.announce))
        sim.setAnnouncedCount(intOption(p, o.announce, 0, 65535, 0));
    sim.setEmptySamples(p.isSet(o.emptySamples));
    sim.setLyingCounts(p.isSet(o.lying));
    sim.setNoCheck(p.isSet(o.noCheck));
    sim.setCheckOnlyIdentity(p.isSet(o.identityCheck));
    sim.setBadHead(p.isSet(o.badHead));
    // Absent, this passes 0; a given value must be 1..60000.
    sim.setLateCopyMs(intOption(p, o.lateCopy, 1, 60000, 0));
    if (!p.isSet(o.flipBits))
        return;
    // Only the three exact lowercase words are accepted; anything else ends the program.
    const QString mode = p.value(o.flipBits);
    if (mode == QLatin1String("once"))
        sim.setFlipBits(TQelSim::flipOnce);
    else if (mode == QLatin1String("always"))
        sim.setFlipBits(TQelSim::flipAlways);
    else if (mode == QLatin1String("check"))
        sim.setFlipBits(TQelSim::flipCheck);
    else
        fail(QStringLiteral("invalid value for --flip-bits: '%1' (expected once, always or "
                            "check)")
                 .arg(mode));
}

// The faults that come at a given request, and the log of requests.
void watchRequests(TQelSim& sim, const QCommandLineParser& p, const SimOptions& o)
{
    // -1 turns each fault off. A hang count of 0 silences from the first request. Unplug and drop
    // start at 1 because the counter below starts at 1, so -1 never matches.
    const int hangAt = p.isSet(o.hangAfter) ? intOption(p, o.hangAfter, 0, INT_MAX, 0) : -1;
    const int unplugAt = p.isSet(o.unplugAfter) ? intOption(p, o.unplugAfter, 1, INT_MAX, 1) : -1;
    const int dropNo = p.isSet(o.dropAt) ? intOption(p, o.dropAt, 1, INT_MAX, 1) : -1;
    const bool stray = p.isSet(o.garbage);
    const bool talk = p.isSet(o.verbose);
    // The lambda is not mutable, so the count lives behind a shared pointer that every copy of the
    // lambda shares. The pointer also keeps the count alive after this function returns. `sim` is
    // captured by reference, and the connection's context is sim itself, so it cannot outlive sim.
    auto served = std::make_shared<int>(0);
    QObject::connect(&sim, &TQelSim::requestReceived, &sim,
                     [&sim, served, hangAt, unplugAt, dropNo, stray, talk](int) {
                         // The last request is read for the log before clearRequests empties the
                         // list.
                         if (talk)
                             std::fprintf(stderr, "qel-sim: %s\n",
                                          qPrintable(describe(sim.requests().last())));
                         sim.clearRequests(); // a long run must not collect every request
                         // The first request gives n == 1. With --hang-after 2, silence is
                         // switched on when the third request arrives.
                         const int n = ++*served;
                         if (hangAt >= 0 && n > hangAt)
                             sim.setSilent(true);
                         // quit() only ends the event loop. app.exec() then returns to main, where
                         // sim.stop() runs.
                         if (unplugAt > 0 && n == unplugAt) {
                             sim.unplug();
                             QCoreApplication::quit();
                         }
                         if (n == dropNo)
                             sim.setDropNext(1);
                         // Zeros: line noise that no length field can be read from.
                         if (stray)
                             sim.queueRaw(QByteArray(3, '\0'));
                     });
}

} // namespace

int main(int argc, char* argv[])
{
    // The application object must exist before the parser, the notifiers and the simulator's
    // signals are used.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qel-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Serves the instrument's side of the link on a pseudo-terminal. The "
                       "first line of output is the port to open."));
    p.addHelpOption();
    // Ordering the help text and parsing behind one SimOptions instance keeps every lookup below
    // tied to the same option objects.
    const SimOptions options;
    options.addTo(p);
    // process() handles --help and unknown options itself and exits the program.
    p.process(app);
    // The simulator takes no positional arguments; the first one found is named in the error.
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));

    TQelSim sim;
    // Contents, then behaviour, then the request watch, all before start(), so no request can
    // arrive before the simulator is fully set.
    loadContents(sim, p, options);
    setBehaviour(sim, p, options);
    watchRequests(sim, p, options);

#ifdef Q_OS_UNIX
    // SIGINT and SIGTERM end the event loop, so that the line is closed on the way out.
    if (::pipe(gSignalPipe) != 0)
        fail(QStringLiteral("cannot create the signal pipe"));
    // The byte written by onSignal is never read; the first activation quits the loop, so one
    // unread byte is harmless.
    QSocketNotifier sigNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    // sa_flags stays zero from the value-initialisation.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
#endif

    // On failure, errorString() carries the reason, such as the openpty error.
    if (!sim.start())
        fail(sim.errorString());
    // The slave path is the first line of stdout. Flushing matters because stdout to a pipe is
    // fully buffered, and a reader waiting for the path would otherwise stall.
    std::printf("%s\n", qPrintable(sim.slavePath()));
    std::fflush(stdout);

    // stop() runs on every normal way out of the loop: a signal, an unplug, or any other quit.
    const int rc = app.exec();
    sim.stop();
    return rc;
}
