// The command table of qel-cli and what its commands share. Each group of commands lives
// in a file of its own and registers its commands with add...Commands.
#pragma once

#include "CliApp.h"
#include "device/QelBase.h"
#include "i18n/Lang.h"
#include "library/Library.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

class TFileMerge;
class TWorkspace;

namespace qelcli {

// The command line as parsed: every option any command takes.
struct Options
{
    QString command;
    QString port;
    TLang lang = enUS;
    EPressureUnits unit = puKPa;
    QString out;
    QStringList merge;
    QStringList files; // the arguments after the command
    bool clock = false;
    int index = -1;
    bool json = false;
    QString setFile;
    bool reset = false;
    std::optional<QString> rows; // --rows as given
    bool comments = false;
    std::optional<QString> letterhead; // a settings file instead of QEL.ini
    QString library;  // the library of library commands; download and merge also import into it
    QString by;       // what stats groups by
    bool all = false; // every result
    TLibraryFilter filter; // the results a library command takes
    bool yes = false;      // a deletion confirmed
    QString form;          // the protocol's form
};

struct TCommand
{
    const char* name;    // one word, or a group's and its own ("library import")
    TBiText usage;       // the arguments after the name, as help shows them
    TBiText summary;     // what the command does
    QStringList options; // the options it takes besides --lang and --unit
    std::function<int(const Options&, QTextStream& out, QTextStream& err)> run;
    std::function<QString(TLang)> details = {}; // more lines of help, when it needs them
};

using TCommandTable = QList<TCommand>;

void addInstrumentCommands(TCommandTable& table); // info, clock, download, screen
void addArchiveCommands(TCommandTable& table);    // table, graph, merge
void addReportCommands(TCommandTable& table);     // report
void addCatalogueCommands(TCommandTable& table);  // materials, objects
void addStatsCommands(TCommandTable& table);      // stats, series
void addLibraryCommands(TCommandTable& table);    // library import, list, stats, export, delete

void addProtocolCommands(TCommandTable& table); // protocol
// library protocols and library protocol, among the library's commands
void addProtocolRecordCommands(TCommandTable& table);

// "qel-cli: " and the text; the line for stderr of a usage error or a failure.
void complain(QTextStream& err, const QString& text);
// False, with a usage message, when the command was given no archive file.
bool needFiles(const Options& o, QTextStream& err);

// A workspace for one command: texts in the command's language; the files and the
// instrument named on the command line are all merged, so every merge question is a Yes.
void setUp(TWorkspace& ws, const Options& o);
// Opens the files into the workspace, each merged into those before it.
bool openFiles(TWorkspace& ws, const QStringList& files, const Options& o, QTextStream& err);
// The same, counted into `merge` with the files it opened before.
bool openFiles(TFileMerge& merge, const QStringList& files, const Options& o, QTextStream& err);
// Opens the port and starts the workspace's connection chain. A port that cannot be
// opened: one clear line on stderr, and false.
bool connectPort(TWorkspace& ws, const Options& o, QTextStream& err);
// Connects, and with `clock` sets the clock, and with `read` reads the whole archive:
// the window's connection chain. Empty on success, else the line for stderr.
QString runChain(TWorkspace& ws, const Options& o, bool clock, bool read, QTextStream& err);
// Waits for `wanted` after a request sent on a connected instrument; empty when it came,
// else the line for stderr. With `busyEnds` a measurement going on ends the wait too.
QString awaitReply(TWorkspace& ws, const Options& o, TOperationType wanted, bool busyEnds = false);
// Texts that carry their own CR LF, written to stdout as they are.
void writeRaw(QTextStream& out, const QString& text);
// Imports an archive file just written into the library of --library and prints the
// import's line; false with the reason on `err`.
bool importSavedFile(const Options& o, const QString& file, QTextStream& out, QTextStream& err);

} // namespace qelcli
