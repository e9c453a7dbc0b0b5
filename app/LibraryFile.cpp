#include "LibraryFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder and the name of a path as the file system resolves them (links followed), so
// that another spelling or a link names the same file. Only metadata is read.
QString resolved(const QString& path)
{
    const QFileInfo fi(path);
    const QString file = fi.canonicalFilePath();
    if (!file.isEmpty())
        return file;
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? fi.absolutePath() : folder) + u'/' + fi.fileName());
}

} // namespace

bool IsLibraryFile(const QString& path, const QString& location)
{
    if (path.isEmpty() || location.isEmpty() ||
        location.startsWith(QLatin1String("postgresql://")) ||
        location.startsWith(QLatin1String("postgres://")))
        return false;
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString file = resolved(path);
    const QString library = resolved(location);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (file.compare(library + QLatin1String(suffix), cs) == 0)
            return true;
    return false;
}
