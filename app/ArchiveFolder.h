// The archive files among paths a user gives (files as they are, folders searched through),
// for every front end that imports a folder. On Unix a file name is bytes that need not be
// UTF-8, which a QString cannot carry; such files are still found, read and named.
#pragma once

#include "data/QelTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TArchivePath
{
    QString shown;     // for people: bytes that are not UTF-8, and control characters, as \xNN
    QString path;      // for Qt: exact where the name is text, which it always is on Windows
    QString source;    // the absolute name a library records: `path`'s, or as shown
    QByteArray native; // Unix: the name's bytes as the file system gives them
    QString error;     // a folder that could not be read, and why; nothing to load then
};

// Each input that is not a folder as given; each folder searched through, links followed
// and every folder once, for files whose names end in ".qel1x" in any letter case, sorted
// by name. Hidden files and folders (names starting with a full stop) are left out, as the
// file dialogs leave them. A folder that cannot be read is in the list with `error` set.
QList<TArchivePath> FindArchiveFiles(const QStringList& inputs, TLang lang);

// Reads a file the search found, whatever its name: as LoadArchiveFile does, with the
// reason in `lang` in `error` when it fails.
bool LoadArchivePath(const TArchivePath& file, TLang lang, TQelInfo& info, QList<TCalcQEL>& results,
                     QString& error);

// A file name's bytes for people: UTF-8 decoded, and every byte that is not part of a valid
// UTF-8 sequence, or is a control character, as \xNN.
QString ShownFileName(const QByteArray& native);

// The archive files of an import into the library at `location` (an SQLite file or a
// server's address): those to read, by name for people, and those left out, each named with
// the reason: a folder that cannot be read, or a file of the library itself, which only its
// database driver may open.
struct TArchiveImport
{
    QList<TArchivePath> files;
    QStringList names;   // `shown` of each file
    QStringList skipped; // "name: reason"
};
TArchiveImport ArchiveImportOf(const QStringList& inputs, const QString& location, TLang lang);

// Reads files[index] of an import: its identity, its results and the name the library keeps
// them under; false with the reason in `error`.
bool LoadForImport(const TArchiveImport& import, qsizetype index, TLang lang, TQelInfo& info,
                   QList<TCalcQEL>& results, QString& source, QString& error);
