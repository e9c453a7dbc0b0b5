// The `library` commands of the command line: import, list, stats, export and delete.
#pragma once

#include "i18n/Lang.h"

#include <QStringList>
#include <QTextStream>

namespace qelcli {

// Runs `qel-cli library SUBCOMMAND ...` (args[0] is the program, args[1] "library").
int runLibrary(const QStringList& args, QTextStream& out, QTextStream& err);

// Imports an archive file just written into the library at `location` (empty: the one of
// the settings) and prints the import's line; false with the reason on `err`.
bool importSavedFile(const QString& location, const QString& file, TLang lang, QTextStream& out,
                     QTextStream& err);

} // namespace qelcli
