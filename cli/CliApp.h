// The command-line front: talks to an instrument or reads archive files without a window.
#pragma once

#include <QDate>
#include <QStringList>
#include <QTextStream>

namespace qelcli {

enum ExitCode : int
{
    ExitOk = 0,
    ExitFailure = 1,
    ExitUsage = 2
};

// Runs one command line (args[0] is the program). Must run inside a QCoreApplication:
// replies are handled by its event loop while a command waits. `report` paints text and
// needs a QGuiApplication.
int run(const QStringList& args, QTextStream& out, QTextStream& err);

// The manual page qel-cli(1), in roff, made from the command and option tables that the
// help is made from, so that the two always describe the same command line.
QString manPage(const QString& version, const QDate& built);

// Bound of every wait for the instrument, in ms (5000 unless set): the command never waits
// for ever. During a download it bounds the silence between two steps. This and the quiet
// time below are set for the calling thread: a command on another thread keeps its own.
int replyTimeoutMs();
void setReplyTimeoutMs(int ms);

// The silence a download waits for after its last series before it counts as whole, in ms
// (kArchQuietMs unless set): a copy of a reply still on its way would come within it.
int quietMs();
void setQuietMs(int ms);

} // namespace qelcli
