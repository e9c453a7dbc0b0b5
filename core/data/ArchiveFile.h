// Archive files (*.qel1x): the identity record, a result count, then each result as its
// 88-byte record, its length-prefixed samples and its length-prefixed UTF-16LE comment;
// after the last result, only when the results come from more than one instrument, a
// block that names each result's instrument (docs/file-format.md).
#pragma once

#include "QelTypes.h"

#include <QFileDevice>
#include <QList>
#include <QString>

#include <memory>

class QFile;

// Writes the file atomically: a failed save leaves the previous file as it was. A result
// keeps at most SampleCount samples in the file. `info` goes into the header; each result's
// own instrument goes into the block when they are not all the header's. Throws std::runtime_error
// with the reason, in `lang`, when the file cannot be written.
void SaveArchiveFile(const QString& fileName, const TQelInfo& info, const QList<TCalcQEL>& results,
                     TLang lang);

// Writes an archive file one result at a time, so that no list of the results needs to be
// in memory: begin() with the identity and the count, add() each result, commit(). The
// bytes are those SaveArchiveFile writes, and the file appears only on commit(): a writer
// destroyed before it leaves the previous file as it was. Every call throws
// std::runtime_error with the reason, in `lang`, when the file cannot be written.
class TArchiveWriter
{
public:
    TArchiveWriter(const QString& fileName, TLang lang);
    ~TArchiveWriter();
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    void begin(const TQelInfo& info, qsizetype count);
    void add(const TCalcQEL& result);
    // When the results added are not the count begin() announced (a selection that changed
    // while it was read), the file gives the number added, so that it stays readable.
    void commit();
    qsizetype added() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Reads a whole file into `info` and `results` (replacing what they held), each result with
// its instrument: the one the file's block names, or the header's. `held` results already
// in memory count against the limit of kMaxArchive. Returns false with the reason, in
// `lang`, in `error`; `info` and `results` are then unspecified. `note` gets what the user
// is to know of a file that was read (a damaged block), or is emptied.
bool LoadArchiveFile(const QString& fileName, qsizetype held, TLang lang, TQelInfo& info,
                     QList<TCalcQEL>& results, QString& error, QString* note = nullptr);
// The same from a file already open for reading (one whose name Qt cannot give, opened by
// its descriptor), from its current position; the reasons name no file.
bool LoadArchiveFile(QFile& file, qsizetype held, TLang lang, TQelInfo& info,
                     QList<TCalcQEL>& results, QString& error, QString* note = nullptr);

// Why a file could not be opened, read or written (`writing`: through a save), in `lang`.
// Qt's error code says it where it can (a full disk); otherwise what the file system shows
// tells it apart (no such file or folder, a folder, no permission), since Qt gives the
// system's own reason in English only.
QString FileErrorReason(QFileDevice::FileError error, const QString& fileName, bool writing,
                        TLang lang);
