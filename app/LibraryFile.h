// The files of an SQLite results library. Only the database driver may open them: POSIX
// locks belong to a process, so a descriptor of the database, its log or its shared index
// closed anywhere else in the program drops the driver's locks, and another program may
// then take the log still in use for one nobody needs.
#pragma once

#include <QString>

// True when `path` names the library at `location` (an SQLite file) or one of the files
// SQLite keeps beside it: "-wal", "-shm" or "-journal". False for a server's address.
bool IsLibraryFile(const QString& path, const QString& location);
