// What an editor window of a catalogue decides, without widgets: the grid it shows, whether
// it holds changes, what a save or a close does, the factory defaults, the catalogue file,
// and the backup of the catalogue as read before the instrument's copy is overwritten.
#pragma once

#include "Answer.h"
#include "data/Catalogues.h"
#include "data/StringGrid.h"
#include "device/QelBase.h"

#include <QString>
#include <functional>
#include <memory>

class TCatalogueEditor
{
public:
    enum TKind
    {
        ckMaterials,
        ckObjects
    };
    explicit TCatalogueEditor(TKind kind);

    TKind kind() const { return fKind; }
    TStringGrid& grid() { return fGrid; }
    // "materials" or "objects", as in file names.
    QString kindName() const;

    // The window is shown for the device object's catalogue, read just before.
    void begin(std::shared_ptr<IQel> dev);
    // The window is gone; the device object is no longer held.
    void end() { fDev.reset(); }
    bool isOpen() const { return bool(fDev); }

    // Where the backups go; none are kept while it is empty.
    void setBackupFolder(const QString& folder) { fBackupFolder = folder; }

    bool ExecResult = false;

    // Whether a write would change the instrument's catalogue: a cell that differs from what
    // was read, Restore factory or a file loaded over different values. Moving about, or a
    // cell typed back to what it was, is no change; a cell that does not parse is one.
    bool isChanged() const;
    // Write to device. False when a cell does not parse: nothing changed or was sent, and
    // badCell() names it.
    bool save();
    qelcat::TCell badCell() const { return fBadCell; }
    // What is wrong with badCell(): its row and its column's caption. Empty when none is.
    QString badCellText(TLang lang) const;
    // Restore factory: the defaults go into the block and the grid; nothing is sent.
    void restoreFactory();
    // The window is asked to close: by Exit, the close box or Escape. With changes, `ask` is
    // asked whether to write them: Yes saves, No drops them, Cancel goes back to editing.
    // False when the window must stay open (Cancel, or a cell that did not parse).
    bool mayClose(const std::function<TAnswer()>& ask);

    // Names: the column that holds them, and the bytes a name typed may take.
    static constexpr int kNameColumn = 0;
    int nameLimit() const;
    // The bytes of the name that a cell's text makes, for the room left in it.
    static int nameBytes(const QString& text) { return qelcat::nameBytes(text); }

    // The catalogue file of the grid as it stands (untouched coefficients exact). False
    // with the reason; a bad cell is in badCell().
    bool saveToFile(const QString& path, QString* error);
    // Loads a catalogue file into the block and the grid, as Restore factory does: nothing
    // is sent until a save. False with the reason, nothing changed.
    bool loadFromFile(const QString& path, QString* error);
    // A catalogue file of this editor's kind, read whole and checked; it needs no instrument,
    // so that what reaches one later is what was checked. False with the reason (which may
    // be empty), `file` as it was.
    struct TFile
    {
        qelcat::TMatFile materials;
        qelcat::TObjFile objects;
    };
    bool readFile(const QString& path, TFile& file, QString* error) const;
    // A file read goes into the block and the grid as loadFromFile puts it.
    void applyFile(const TFile& file);
    // The backup written by the last save; empty when none was.
    QString lastBackup() const { return fLastBackup; }
    // Why the last save wrote no backup although a folder was set; empty otherwise.
    QString backupError() const { return fBackupError; }

private:
    TQelBase* base() const;
    void refill();
    // The block a write would send now; empty without a device object, and when a cell does
    // not parse.
    QByteArray toWrite() const;

    TKind fKind;
    TStringGrid fGrid;
    std::shared_ptr<IQel> fDev;
    QByteArray fAsRead;      // the catalogue file of the block as read
    QByteArray fAsReadBytes; // the block as read, or as last written
    QString fBackupFolder;
    QString fLastBackup;
    QString fBackupError;
    qelcat::TCell fBadCell;
};
