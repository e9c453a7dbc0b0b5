/*
 * Edits one instrument catalogue of materials or objects through a grid. begin() keeps two
 * snapshots of the block as read: its catalogue file for the backup and its raw bytes for change
 * detection. A save rebuilds the block from the grid, backs up the old catalogue, sends the block
 * and takes the new bytes as the baseline. Restore factory and a loaded file change the block and
 * grid only; the instrument changes at the next save.
 */
#include "CatalogueEditor.h"

#include "i18n/Messages.h"

#include <QFile>

TCatalogueEditor::TCatalogueEditor(TKind kind) : fKind(kind)
{
    fGrid.setEditable(true);
}

QString TCatalogueEditor::kindName() const
{
    return fKind == ckMaterials ? QStringLiteral("materials") : QStringLiteral("objects");
}

TQelBase* TCatalogueEditor::base() const
{
    return dynamic_cast<TQelBase*>(fDev.get());
}

void TCatalogueEditor::refill()
{
    if (!fDev)
        return;
    if (fKind == ckMaterials)
        fDev->UpdateMaterialsGrid(fGrid);
    else
        fDev->UpdateObjectsGrid(fGrid);
}

namespace {

template <typename Block> QByteArray bytesOf(const Block& block)
{
    // The block's whole object, `sizeof block` bytes from data(), so two blocks compare equal
    // exactly when their bytes do.
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(sizeof block));
}

} // namespace

int TCatalogueEditor::nameLimit() const
{
    return fKind == ckMaterials ? qelcat::kMatNameMax : qelcat::kObjNameMax;
}

void TCatalogueEditor::begin(std::shared_ptr<IQel> dev)
{
    fDev = std::move(dev);
    // Each showing starts clean: no result, no bad cell, no backup from the last window.
    ExecResult = false;
    fBadCell = {};
    fLastBackup.clear();
    fBackupError.clear();
    refill();
    TQelBase* b = base();
    fAsRead = !b ? QByteArray()
                 : (fKind == ckMaterials ? qelcat::materialsJson(b->MatCfg)
                                         : qelcat::objectsJson(b->ObjCfg));
    fAsReadBytes = !b                     ? QByteArray()
                   : fKind == ckMaterials ? bytesOf(b->MatCfg)
                                          : bytesOf(b->ObjCfg);
}

QByteArray TCatalogueEditor::toWrite() const
{
    const TQelBase* b = base();
    if (!b)
        return {};
    if (fKind == ckMaterials) {
        TMatBlock out = b->MatCfg;
        // A valid cell position means a cell failed to parse; the empty result then differs from
        // fAsReadBytes and counts as a change.
        if (qelcat::applyMaterialsGrid(out, fGrid).isValid())
            return {};
        return bytesOf(out);
    }
    TObjBlock out = b->ObjCfg;
    qelcat::applyObjectsGrid(out, fGrid);
    return bytesOf(out);
}

bool TCatalogueEditor::isChanged() const
{
    if (!base())
        return false;
    return toWrite() != fAsReadBytes; // empty when a cell does not parse: a change too
}

bool TCatalogueEditor::save()
{
    fBadCell = {};
    if (!fDev)
        return false;
    TQelBase* b = base();
    if (fKind == ckMaterials && b) {
        fBadCell = qelcat::badMaterialCell(b->MatCfg, fGrid);
        if (fBadCell.isValid())
            return false;
    }
    // What the instrument held stays recoverable; a failed backup does not stop the write.
    fBackupError.clear();
    // The backup is skipped without a folder, or when begin() had no block to read. Its failure
    // only fills fBackupError.
    if (b && !fBackupFolder.isEmpty() && !fAsRead.isEmpty())
        fLastBackup = qelcat::backupCatalogue(fBackupFolder, b->devInfo().SerialNumber, kindName(),
                                              fAsRead, &fBackupError);
    if (fKind == ckMaterials)
        fDev->ApplyMaterials(fGrid);
    else
        fDev->ApplyObjects(fGrid);
    ExecResult = true;
    if (b)
        fAsReadBytes = fKind == ckMaterials ? bytesOf(b->MatCfg) : bytesOf(b->ObjCfg);
    return true;
}

QString TCatalogueEditor::badCellText(TLang lang) const
{
    if (!fBadCell.isValid())
        return {};
    // The caption is taken from row 0 of the bad cell's column.
    return Msg(msgBadCoef, lang).arg(fBadCell.row).arg(fGrid.cell(fBadCell.col, 0));
}

void TCatalogueEditor::restoreFactory()
{
    if (!fDev)
        return;
    if (fKind == ckMaterials)
        fDev->ResetMaterials();
    else
        fDev->ResetObjects();
    // Without refill the grid would keep showing the values that the reset replaced.
    refill();
}

bool TCatalogueEditor::mayClose(const std::function<TAnswer()>& ask)
{
    fBadCell = {};
    if (!isChanged())
        return true;
    // Without an `ask` the changes are dropped, as for No.
    switch (ask ? ask() : TAnswer::No) {
    case TAnswer::Yes:
        // A save that fails on a bad cell keeps the window open.
        return save();
    case TAnswer::No:
        return true;
    case TAnswer::Cancel:
        break;
    }
    return false;
}

bool TCatalogueEditor::saveToFile(const QString& path, QString* error)
{
    TQelBase* b = base();
    if (!b)
        return false;
    QByteArray json;
    if (fKind == ckMaterials) {
        TMatBlock copy = b->MatCfg;
        // A bad cell returns false with `error` left untouched; the caller finds it in badCell().
        fBadCell = qelcat::applyMaterialsGrid(copy, fGrid);
        if (fBadCell.isValid())
            return false;
        json = qelcat::materialsJson(copy);
    } else {
        TObjBlock copy = b->ObjCfg;
        qelcat::applyObjectsGrid(copy, fGrid);
        json = qelcat::objectsJson(copy);
    }
    return qelcat::writeFileAtomic(path, json, error);
}

bool TCatalogueEditor::loadFromFile(const QString& path, QString* error)
{
    if (!base())
        return false;
    TFile file;
    // The file is read and checked whole before applyFile, so a file that fails leaves the block
    // and grid as they were.
    if (!readFile(path, file, error))
        return false;
    applyFile(file);
    return true;
}

bool TCatalogueEditor::readFile(const QString& path, TFile& file, QString* error) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray json = f.readAll();
    return fKind == ckMaterials ? qelcat::readMaterialsFile(json, file.materials, error)
                                : qelcat::readObjectsFile(json, file.objects, error);
}

void TCatalogueEditor::applyFile(const TFile& file)
{
    TQelBase* b = base();
    if (!b)
        return;
    if (fKind == ckMaterials)
        qelcat::applyMaterialsFile(file.materials, b->MatCfg);
    else
        qelcat::applyObjectsFile(file.objects, b->ObjCfg);
    refill();
}
