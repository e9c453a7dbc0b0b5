// Commands on archive files: table, graph, merge.
#include "Commands.h"

#include "app/ResultFiles.h"
#include "app/ResultsTable.h"
#include "app/Workspace.h"
#include "data/Formats.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "i18n/Messages.h"

namespace qelcli {

namespace {

// Prints the results of all given files as one table: they are opened into one workspace,
// FillResultsTable fills the grid, and grid rows 1 up to rowCountAll() - 1 are written, so row 0
// of the grid is never printed.
int cmdTable(const Options& o, QTextStream& out, QTextStream& err)
{
    if (!needFiles(o, err))
        return ExitUsage;
    TWorkspace ws;
    setUp(ws, o);
    if (!openFiles(ws, o.files, o, err))
        return ExitFailure;
    TStringGrid grid;
    TQelBase& dev = *ws.device();
    // Results of several instruments name each its own, as the window's table does.
    FillResultsTable(ws, grid, o.lang);
    writeRaw(out, TableRowsText(grid, dev.archive(), 1, grid.rowCountAll() - 1, o.lang));
    return ExitOk;
}

int cmdGraph(const Options& o, QTextStream& out, QTextStream& err)
{
    if (!needFiles(o, err))
        return ExitUsage;
    // Exactly one file is allowed, and a negative --index is refused here as a usage error before
    // any file is opened.
    if (o.files.size() != 1 || o.index < 0) {
        complain(err, TBiText{"graph: нужны один архивный файл и --index N",
                              "graph needs one archive file and --index N"}(o.lang));
        return ExitUsage;
    }
    TWorkspace ws;
    setUp(ws, o);
    if (!openFiles(ws, o.files, o, err))
        return ExitFailure;
    TQelBase& dev = *ws.device();
    // The index counts from zero: in a file of 40 results, 0 to 39 are valid, and 40 gives this
    // message with the count and ExitFailure rather than ExitUsage.
    if (o.index >= dev.archive().size()) {
        complain(err, TBiText{"нет результата %1 (в файле их %2)",
                              "no result %1 (the file holds %2)"}(o.lang)
                          .arg(o.index)
                          .arg(dev.archive().size()));
        return ExitFailure;
    }
    TRecordingSeries graph;
    dev.UpdateGraph(graph, o.index);
    // The numbers are written with the separator that qelfmt::decimalSeparator() gives.
    writeRaw(out, GraphText(graph, qelfmt::decimalSeparator()));
    return ExitOk;
}

// Loads the inputs in order into one list without copies and writes it to OUT, only once
// every input has been read. The line printed counts over the whole merge as the window's
// open of several files does (TFileMerge).
int cmdMerge(const Options& o, QTextStream& out, QTextStream& err)
{
    // The first file is OUT and the rest are inputs, so two names (OUT and one IN) are the fewest
    // accepted.
    if (o.files.size() < 2) {
        complain(err, TBiText{"merge: нужны OUT.qel1x и хотя бы один IN.qel1x",
                              "merge needs OUT.qel1x and at least one IN.qel1x"}(o.lang));
        return ExitUsage;
    }
    TWorkspace ws;
    setUp(ws, o);
    TFileMerge merge(ws);
    // Only the inputs go through the merge; OUT itself is never read, so its old results are not
    // kept unless it is also given as an input.
    if (!openFiles(merge, o.files.mid(1), o, err))
        return ExitFailure;
    QString error;
    if (!SaveResults(ws, o.files.first(), &error)) {
        complain(err, error);
        return ExitFailure;
    }
    out << merge.statusText() << Qt::endl;
    // The import runs only when a library was named, and only after OUT was saved; if the import
    // fails, the command still fails even though OUT is already written.
    if (!o.library.isEmpty() && !importSavedFile(o, o.files.first(), out, err))
        return ExitFailure;
    return ExitOk;
}

} // namespace

// Each entry holds the command name, its usage and description in Russian and English, the option
// names it uses, and its handler.
void addArchiveCommands(TCommandTable& table)
{
    table.append(
        {"table",
         {"FILE.qel1x...", "FILE.qel1x..."},
         {"показать таблицу результатов (файлы слиты)", "print the results table (merged files)"},
         {},
         cmdTable});
    table.append({"graph",
                  {"FILE.qel1x --index N", "FILE.qel1x --index N"},
                  {"показать график давления результата N", "print the pressure graph of result N"},
                  {"index"},
                  cmdGraph});
    table.append(
        {"merge",
         {"OUT.qel1x IN.qel1x...", "OUT.qel1x IN.qel1x..."},
         {"слить архивные файлы в OUT без повторов", "merge archive files into OUT without copies"},
         {"library"},
         cmdMerge});
}

} // namespace qelcli
