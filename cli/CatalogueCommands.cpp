// The catalogue commands: materials and objects.
#include "Commands.h"

#include "app/CatalogueEditor.h"
#include "app/Settings.h"
#include "app/Workspace.h"
#include "data/Catalogues.h"
#include "data/StringGrid.h"
#include "i18n/Messages.h"

namespace qelcli {

namespace {

// Prints a catalogue as a table with aligned columns, or as the catalogue file.
void printCatalogue(const TQelBase& dev, bool materials, bool json, QTextStream& out)
{
    if (json) {
        out << (materials ? qelcat::materialsJson(dev.MatCfg) : qelcat::objectsJson(dev.ObjCfg));
        return;
    }
    TStringGrid g;
    if (materials)
        qelcat::fillMaterialsGrid(dev.MatCfg, dev.GetLang(), g);
    else
        qelcat::fillObjectsGrid(dev.ObjCfg, dev.GetLang(), g);
    QList<int> widths(g.colCount(), 0);
    for (int r = 0; r < g.rowCountAll(); ++r)
        for (int c = 0; c < g.colCount(); ++c)
            widths[c] = qMax(widths[c], int(g.cell(c, r).size()));
    for (int r = 0; r < g.rowCountAll(); ++r) {
        QString line = r == 0 ? QStringLiteral("  #") : QStringLiteral("%1").arg(r - 1, 3);
        for (int c = 0; c < g.colCount(); ++c) {
            const QString t = g.cell(c, r);
            // Names to the left, numbers to the right.
            line += QStringLiteral("  ") +
                    (c == 0 ? t.leftJustified(widths[c]) : t.rightJustified(widths[c]));
        }
        while (line.endsWith(u' '))
            line.chop(1);
        out << line << Qt::endl;
    }
}

// The catalogue file of --set, checked whole; false with a line on stderr.
bool readCatalogueFile(const Options& o, const TCatalogueEditor& editor,
                       TCatalogueEditor::TFile& file, QTextStream& err)
{
    QString why;
    if (editor.readFile(o.setFile, file, &why))
        return true;
    if (why.isEmpty())
        why = TBiText{"не файл каталога", "not a catalogue file"}(o.lang);
    err << Msg(msgCatalogueNotRead, o.lang) << o.setFile << ": " << why << Qt::endl;
    return false;
}

// Writes the file or the factory catalogue as the editor window does: the catalogue as read
// kept as a backup first (a failure is said, not fatal), then sent through the grid, whose
// untouched cells keep their exact values. Empty when sent, else the line for stderr.
QString writeCatalogue(TWorkspace& ws, TCatalogueEditor& editor,
                       const TCatalogueEditor::TFile* file, const Options& o, QTextStream& err)
{
    editor.setBackupFolder(CatalogueFolder());
    editor.begin(ws.ActiveDevice());
    if (file)
        editor.applyFile(*file);
    else
        editor.restoreFactory();
    const bool sent = editor.save();
    if (sent && editor.lastBackup().isEmpty())
        complain(err, TBiText{"резервная копия каталога не сделана: %1",
                              "no backup of the catalogue: %1"}(o.lang)
                          .arg(editor.backupError()));
    editor.end();
    return sent ? QString() : editor.badCellText(o.lang);
}

// Reads the catalogue; with --set or --reset writes it and waits for the acknowledgement;
// prints what the instrument holds.
int cmdCatalogue(const Options& o, bool materials, QTextStream& out, QTextStream& err)
{
    if (o.port.isEmpty() || (o.reset && !o.setFile.isEmpty())) {
        complain(err, TBiText{"%1: нужен --port PATH и не более одного из --set, --reset",
                              "%1 needs --port PATH and at most one of --set, --reset"}(o.lang)
                          .arg(o.command));
        return ExitUsage;
    }
    // The file is read whole before the instrument is touched, once: what reaches the
    // instrument is what was checked.
    TCatalogueEditor editor(materials ? TCatalogueEditor::ckMaterials
                                      : TCatalogueEditor::ckObjects);
    TCatalogueEditor::TFile file;
    const bool haveFile = !o.setFile.isEmpty();
    if (haveFile && !readCatalogueFile(o, editor, file, err))
        return ExitFailure;
    TWorkspace ws;
    setUp(ws, o);
    if (!connectPort(ws, o, err))
        return ExitFailure;
    QString failed = runChain(ws, o, false, false, err);
    TQelBase* dev = ws.device();
    if (failed.isEmpty()) {
        if (materials)
            dev->ReadMaterials();
        else
            dev->ReadObjects();
        failed = awaitReply(ws, o, materials ? otMatRead : otObjRead, true);
    }
    if (failed.isEmpty() && (o.reset || haveFile)) {
        failed = writeCatalogue(ws, editor, haveFile ? &file : nullptr, o, err);
        if (failed.isEmpty())
            failed = awaitReply(ws, o, materials ? otMatWrite : otObjWrite);
    }
    if (!failed.isEmpty()) {
        err << failed << Qt::endl;
        return ExitFailure;
    }
    printCatalogue(*dev, materials, o.json, out);
    return ExitOk;
}

} // namespace

void addCatalogueCommands(TCommandTable& table)
{
    const TBiText usage{"--port PATH [--json] [--set FILE.json | --reset]",
                        "--port PATH [--json] [--set FILE.json | --reset]"};
    table.append({"materials",
                  usage,
                  {"показать каталог материалов или записать в прибор файл или заводской",
                   "print the materials catalogue, or write a file or the factory one"},
                  {"port", "json", "set", "reset"},
                  [](const Options& o, QTextStream& out, QTextStream& err) {
                      return cmdCatalogue(o, true, out, err);
                  }});
    table.append({"objects",
                  usage,
                  {"показать каталог объектов или записать в прибор файл или заводской",
                   "print the objects catalogue, or write a file or the factory one"},
                  {"port", "json", "set", "reset"},
                  [](const Options& o, QTextStream& out, QTextStream& err) {
                      return cmdCatalogue(o, false, out, err);
                  }});
}

} // namespace qelcli
