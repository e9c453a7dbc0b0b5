/*
 * Finds the archive files among paths a user gives and reads them for an import. On Unix a search
 * walks folders by their raw name bytes with opendir and readdir. Each file keeps those bytes for
 * opening, a readable form for messages, and a path Qt can use. ArchiveImportOf splits the found
 * files into those to load and those skipped with a reason. LoadForImport then reads one of them
 * by index. On other systems QDirIterator does the search, and names are used as Qt gives them.
 */
#include "ArchiveFolder.h"

#include "LibraryFile.h"

#include "data/ArchiveFile.h"
#include "i18n/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <QSet>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#endif

namespace {

// Lower-case hex, two digits: a byte of 0x0A gives "\x0a".
QString escaped(uchar byte)
{
    return QStringLiteral("\\x%1").arg(uint(byte), 2, 16, QChar(u'0'));
}

// The length of the valid UTF-8 sequence at `at`, 0 when none starts there (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
int sequenceLength(const QByteArray& s, qsizetype at)
{
    // The ranges below follow UTF-8's rules; e.g. the bytes E0 80 80 fail because a 0xE0 lead
    // needs a second byte of at least 0xA0, so 0 is returned.
    const uchar lead = uchar(s[at]);
    if (lead < 0x80)
        return 1;
    int n = 0;
    uint lo = 0x80, hi = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0)
            lo = 0xA0; // overlong
        else if (lead == 0xED)
            hi = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0)
            lo = 0x90; // overlong
        else if (lead == 0xF4)
            hi = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence that the end of the name cuts short counts as invalid, not as a shorter one.
    if (at + n > s.size())
        return 0;
    for (int i = 1; i < n; ++i) {
        const uint b = uchar(s[at + i]);
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
            return 0;
    }
    return n;
}

#ifdef Q_OS_UNIX

// Any letter case, as the file dialogs and the Windows file system match it.
bool hasSuffix(const QByteArray& name)
{
    static const QByteArray suffix = QByteArrayLiteral(".qel1x");
    return name.size() > suffix.size() &&
           name.right(suffix.size()).toLower() == suffix; // ASCII only: bytes stay bytes
}

// Why the system refused a file or folder, as the file functions say it.
QString reasonOf(int error, TLang lang)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return Msg(msgErrFileNotFound, lang);
    case EACCES:
    case EPERM:
        return Msg(msgErrAccessDenied, lang);
    case EISDIR:
        return Msg(msgErrIsFolder, lang);
    default:
        return Msg(msgErrRead, lang);
    }
}

TArchivePath pathOf(const QByteArray& native)
{
    TArchivePath p;
    p.native = native;
    p.shown = ShownFileName(native);
    p.path = QFile::decodeName(native);
    // Only when the decoded text encodes back to the same bytes can Qt open the file by `path`.
    // Otherwise the shown form stands in for messages and for the library's record. A relative
    // name gets the current folder put before it.
    if (QFile::encodeName(p.path) == native) {
        p.source = QFileInfo(p.path).absoluteFilePath();
    } else {
        p.path = p.shown;
        p.source = native.startsWith('/') ? p.shown : QDir::currentPath() + u'/' + p.shown;
    }
    return p;
}

struct TWalk
{
    TLang lang;
    QList<TArchivePath> found;
    QSet<QPair<dev_t, ino_t>> seen; // folders walked: a link back up is not followed again

    void folder(const QByteArray& dir)
    {
        struct stat st
        {
        };
        // The device and inode pair identifies a folder whatever name or link reached it, so a
        // loop of links ends here.
        if (::stat(dir.constData(), &st) == 0 && seen.contains({st.st_dev, st.st_ino}))
            return;
        seen.insert({st.st_dev, st.st_ino});
        DIR* d = ::opendir(dir.constData());
        if (!d) {
            TArchivePath p = pathOf(dir);
            p.error = Msg(msgLibFolderNotRead, lang) + reasonOf(errno, lang);
            found << p;
            return;
        }
        // A trailing slash is not doubled when the input is the root "/".
        const QByteArray prefix = dir.endsWith('/') ? dir : dir + '/';
        QList<QByteArray> folders;
        // errno is cleared before each readdir, so a nonzero value after the loop means reading
        // failed rather than the list ending.
        errno = 0;
        while (const dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name.startsWith('.'))
                continue; // hidden, and the folder itself and its parent
            const QByteArray full = prefix + name;
            bool isDir = e->d_type == DT_DIR;
            bool isFile = e->d_type == DT_REG;
            // Links and entries whose type the file system does not report are classified by what
            // stat finds at their target.
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                struct stat target
                {
                };
                if (::stat(full.constData(), &target) == 0) {
                    isDir = S_ISDIR(target.st_mode);
                    isFile = S_ISREG(target.st_mode);
                } else {
                    // Treating it as a file lists it, when its name has the suffix, so that its
                    // later open fails and reports why.
                    isFile = true; // a broken link: named with its reason when read
                }
            }
            if (isDir)
                folders << full;
            else if (isFile && hasSuffix(name))
                found << pathOf(full);
            errno = 0;
        }
        // errno is saved before closedir, which may change it.
        const int readError = errno;
        ::closedir(d);
        if (readError != 0) {
            TArchivePath p = pathOf(dir);
            p.error = Msg(msgLibFolderNotRead, lang) + reasonOf(readError, lang);
            found << p;
        }
        // Subfolders are walked only after closedir, so one folder handle at a time is open,
        // however deep the tree.
        for (const QByteArray& f : folders)
            folder(f);
    }
};

#endif

} // namespace

QString ShownFileName(const QByteArray& native)
{
    QString out;
    out.reserve(native.size());
    for (qsizetype i = 0; i < native.size();) {
        const int n = sequenceLength(native, i);
        const uchar b = uchar(native[i]);
        // Invalid bytes and single-byte control characters are escaped one byte at a time.
        // Scanning resumes at the next byte, so one bad lead byte does not swallow valid text
        // after it.
        if (n == 0 || (n == 1 && (b < 0x20 || b == 0x7F))) {
            out += escaped(b);
            ++i;
            continue;
        }
        out += QString::fromUtf8(native.constData() + i, n);
        i += n;
    }
    return out;
}

QList<TArchivePath> FindArchiveFiles(const QStringList& inputs, TLang lang)
{
    QList<TArchivePath> out;
    for (const QString& in : inputs) {
#ifdef Q_OS_UNIX
        QByteArray native = QFile::encodeName(in);
        if (!QFileInfo(in).isDir()) {
            out << pathOf(native);
            continue;
        }
        // Trailing slashes are removed down to a single "/", so "/" is still walked.
        while (native.size() > 1 && native.endsWith('/'))
            native.chop(1);
        TWalk walk{lang, {}, {}};
        walk.folder(native);
        // Sorting happens per input folder: inputs keep their order, and files within a folder are
        // in byte order of their names.
        std::sort(walk.found.begin(), walk.found.end(),
                  [](const TArchivePath& a, const TArchivePath& b) { return a.native < b.native; });
        out << walk.found;
#else
        Q_UNUSED(lang);
        const auto pathOf = [](const QString& name) {
            TArchivePath p;
            p.shown = p.path = name;
            p.source = QFileInfo(name).absoluteFilePath();
            return p;
        };
        if (!QFileInfo(in).isDir()) {
            out << pathOf(in);
            continue;
        }
        // Names are UTF-16 here, which a QString holds whole.
        QStringList found;
        QDirIterator it(in, {QStringLiteral("*.qel1x")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            found << it.next();
        found.sort();
        for (const QString& f : std::as_const(found))
            out << pathOf(f);
#endif
    }
    return out;
}

bool LoadArchivePath(const TArchivePath& file, TLang lang, TQelInfo& info, QList<TCalcQEL>& results,
                     QString& error)
{
#ifdef Q_OS_UNIX
    // Opened by its bytes: Qt would open the name it decoded, which may be another file or
    // none. Without blocking, so that a pipe given by name cannot stop the import.
    const int fd = ::open(file.native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = Msg(msgFileNotOpened, lang) + reasonOf(errno, lang);
        return false;
    }
    struct stat st
    {
    };
    // open() of a folder may succeed for reading, so fstat rejects it here with its own message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = Msg(msgFileNotOpened, lang) + Msg(msgErrIsFolder, lang);
        return false;
    }
    QFile f;
    // With AutoCloseHandle the QFile closes fd once it owns it; fd is closed by hand only when
    // this open fails.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = Msg(msgFileNotOpened, lang) + Msg(msgErrRead, lang);
        return false;
    }
    return LoadArchiveFile(f, 0, lang, info, results, error);
#else
    return LoadArchiveFile(file.path, 0, lang, info, results, error);
#endif
}

TArchiveImport ArchiveImportOf(const QStringList& inputs, const QString& location, TLang lang)
{
    TArchiveImport out;
    // The loop runs over the temporary list by reference, so each accepted entry can be moved into
    // `files`. `names` and `files` stay the same length and order.
    for (TArchivePath& file : FindArchiveFiles(inputs, lang)) {
        if (!file.error.isEmpty())
            out.skipped << file.shown + QStringLiteral(": ") + file.error;
        else if (IsLibraryFile(file.path, location))
            out.skipped << Msg(msgLibOwnFile, lang).arg(file.shown);
        else {
            out.names << file.shown;
            out.files << std::move(file);
        }
    }
    return out;
}

bool LoadForImport(const TArchiveImport& import, qsizetype index, TLang lang, TQelInfo& info,
                   QList<TCalcQEL>& results, QString& source, QString& error)
{
    // `index` must be within import.files; it is not checked here.
    const TArchivePath& file = import.files[index];
    source = file.source;
    return LoadArchivePath(file, lang, info, results, error);
}
