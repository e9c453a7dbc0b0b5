// The catalogue commands: materials and objects.
#include "Commands.h"

#include "app/Settings.h"
#include "app/Workspace.h"
#include "data/Catalogues.h"
#include "data/StringGrid.h"
#include "i18n/Messages.h"

#include <QFile>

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

// Reads the catalogue; with --set or --reset writes it, the catalogue as read kept as a
// backup first, and waits for the acknowledgement; prints what the instrument holds.
// The catalogue file of --set, checked whole; false with a line on stderr.
bool readCatalogueFile(const Options& o, bool materials, qelcat::TMatFile& matFile,
                       qelcat::TObjFile& objFile, QTextStream& err)
{
    QFile f(o.setFile);
    QString why;
    if (!f.open(QIODevice::ReadOnly)) {
        why = f.errorString();
    } else {
        const QByteArray file = f.readAll();
        const bool ok = materials ? qelcat::readMaterialsFile(file, matFile, &why)
                                  : qelcat::readObjectsFile(file, objFile, &why);
        if (ok)
            return true;
        if (why.isEmpty())
            why = TText{"не файл каталога", "not a catalogue file"}(o.lang);
    }
    err << Msg(msgCatalogueNotRead, o.lang) << o.setFile << ": " << why << Qt::endl;
    return false;
}

// The catalogue as read, kept before it is written over; a failure is said, not fatal.
void backUp(const TQelBase& dev, bool materials, const QByteArray& asRead, TLang lang,
            QTextStream& err)
{
    QString why;
    if (qelcat::backupCatalogue(CatalogueFolder(), dev.devInfo().SerialNumber,
                                materials ? QStringLiteral("materials") : QStringLiteral("objects"),
                                asRead, &why)
            .isEmpty())
        complain(err, TText{"резервная копия каталога не сделана: %1",
                            "no backup of the catalogue: %1"}(lang)
                          .arg(why));
}

int cmdCatalogue(const Options& o, bool materials, QTextStream& out, QTextStream& err)
{
    if (o.port.isEmpty() || (o.reset && !o.setFile.isEmpty())) {
        complain(err, TText{"%1: нужен --port PATH и не более одного из --set, --reset",
                            "%1 needs --port PATH and at most one of --set, --reset"}(o.lang)
                          .arg(o.command));
        return ExitUsage;
    }
    // The file is read whole before the instrument is touched, once: what reaches the
    // instrument is what was checked.
    qelcat::TMatFile matFile;
    qelcat::TObjFile objFile;
    const bool haveFile = !o.setFile.isEmpty();
    if (haveFile && !readCatalogueFile(o, materials, matFile, objFile, err))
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
        const QByteArray asRead =
            materials ? qelcat::materialsJson(dev->MatCfg) : qelcat::objectsJson(dev->ObjCfg);
        if (o.reset) {
            if (materials)
                dev->ResetMaterials();
            else
                dev->ResetObjects();
        } else if (materials) {
            qelcat::applyMaterialsFile(matFile, dev->MatCfg);
        } else {
            qelcat::applyObjectsFile(objFile, dev->ObjCfg);
        }
        backUp(*dev, materials, asRead, o.lang, err);
        // Through the grid, whose untouched cells keep their exact values.
        TStringGrid g;
        if (materials) {
            dev->UpdateMaterialsGrid(g);
            dev->ApplyMaterials(g);
        } else {
            dev->UpdateObjectsGrid(g);
            dev->ApplyObjects(g);
        }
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
    const TText usage{"--port PATH [--json] [--set FILE.json | --reset]",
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
