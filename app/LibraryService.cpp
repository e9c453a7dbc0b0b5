/*
 * Keeps one library object open for the library in use and connects it to the workspace.
 * `library()` opens it lazily and reopens it when the location changes. `fTaken` maps a key built
 * from a result's values to the id of the library row it was taken from. `save`, `storeProtocol`
 * and comment edits use that map to find their rows, falling back to the library's own lookup.
 * Opening another library or replacing the workspace clears the map. `fError` holds the last
 * failure for callers that only get null or false.
 */
#include "LibraryService.h"

#include "ArchiveFolder.h"
#include "Workspace.h"
#include "data/Merge.h"
#include "i18n/Messages.h"

#include <QDir>
#include <QFileInfo>

TLibraryService::TLibraryService(TGuiConfig& config) : fConfig(config) {}

TLibraryService::~TLibraryService()
{
    // Each lambda uses `ws` as its context, so the connection lasts as long as the workspace.
    // Without this, a later signal would call into a destroyed service.
    for (const QMetaObject::Connection& c : std::as_const(fFollowing))
        QObject::disconnect(c);
}

void TLibraryService::follow(TWorkspace& workspace, std::function<void(const QString&)> failed)
{
    // Only one workspace is followed at a time. A second call drops the first one's connections
    // before making new ones.
    for (const QMetaObject::Connection& c : std::as_const(fFollowing))
        QObject::disconnect(c);
    TWorkspace* ws = &workspace;
    fFollowing = {
        QObject::connect(ws, &TWorkspace::commentChanged, ws,
                         [this, ws, failed = std::move(failed)](int index) {
                             const TQelBase* dev = ws->device();
                             // An index outside the archive is ignored. `commentEdited` returns
                             // true for results not taken from the library, so `failed` runs only
                             // when a real write fails and a callback was given.
                             if (dev && index >= 0 && index < dev->archive().size() &&
                                 !commentEdited(dev->archive()[index]) && failed)
                                 failed(fError);
                         }),
        QObject::connect(ws, &TWorkspace::workspaceReplaced, ws, [this] { forgetTaken(); }),
    };
}

QString TLibraryService::location() const
{
    return fLocation.isEmpty() ? LibraryLocation(fConfig) : fLocation;
}

TLibrary* TLibraryService::library()
{
    const QString where = location();
    // The object is reused across locations. A library already open at the same location is
    // returned as is; otherwise `open` is called for the current location.
    if (!fLibrary)
        fLibrary = std::make_unique<TLibrary>();
    if (fLibrary->isOpen() && fLibrary->location() == where)
        return fLibrary.get();
    if (!fLibrary->open(where, fConfig.Lang, fPrompt)) {
        fError = fLibrary->lastError();
        return nullptr;
    }
    fError.clear();
    // Ids of another library name other results.
    fTaken.clear();
    return fLibrary.get();
}

TLibrary* TLibraryService::opened() const
{
    // Compares with `location()` as it is now, so a changed setting makes this null until
    // `library()` reopens.
    return fLibrary && fLibrary->isOpen() && fLibrary->location() == location() ? fLibrary.get()
                                                                                : nullptr;
}

void TLibraryService::close()
{
    if (fLibrary)
        fLibrary->close();
    fTaken.clear();
}

QString TLibraryService::SourceOf(const QString& file, const QStringList& origins, TLang lang)
{
    // With no file, the non-empty origins are joined with " + ", absolute ones in native
    // separators. When every origin is empty, the unsaved-source message is returned.
    if (!file.isEmpty())
        return QDir::toNativeSeparators(file);
    QStringList names;
    for (const QString& o : origins)
        if (!o.isEmpty())
            names << (QFileInfo(o).isAbsolute() ? QDir::toNativeSeparators(o) : o);
    return names.isEmpty() ? Msg(msgLibSourceUnsaved, lang) : names.join(QStringLiteral(" + "));
}

QString TLibraryService::KeptText(const TLibraryImportCount& count, TLang lang)
{
    return Msg(msgLibKeptNew, lang).arg(count.added);
}

QString TLibraryService::FollowingText(const QString& before, const QString& next)
{
    // Trailing spaces are dropped first. For example, "File saved  " becomes "File saved", which
    // gets ". " before `next`, while "Done!" gets only a space.
    QString head = before;
    while (head.endsWith(u' '))
        head.chop(1);
    if (head.isEmpty())
        return next;
    const bool ends = head.endsWith(u'.') || head.endsWith(u'!') || head.endsWith(u'?');
    return head + (ends ? QStringLiteral(" ") : QStringLiteral(". ")) + next;
}

QByteArray TLibraryService::keyOf(const TCalcQEL& r)
{
    // The measurement, where it lies in the archive, its names as stored and its instrument.
    QByteArray k = MeasurementIdentity(r);
    const uint16_t absIndex = r.absIndex();
    const uint32_t instrument = InstrumentKey(r.Instrument);
    k.append(reinterpret_cast<const char*>(&absIndex), sizeof absIndex);
    k.append(r.objectBytes(), 15);
    k.append(r.materialBytes(), 16);
    k.append(reinterpret_cast<const char*>(&instrument), sizeof instrument);
    return k;
}

void TLibraryService::taken(const QList<TLibraryEntry>& entries)
{
    // A later entry with the same key replaces the earlier id.
    for (const TLibraryEntry& e : entries)
        fTaken.insert(keyOf(e.result), e.id);
}

qint64 TLibraryService::idOf(TLibrary& lib, const TCalcQEL& r)
{
    // A missing key gives 0 from `value`, which sends the lookup to the library by instrument and
    // base values.
    const qint64 id = fTaken.value(keyOf(r));
    return id > 0 ? id : lib.idOf(r.Instrument, r.base());
}

bool TLibraryService::save(const QList<TCalcQEL>& results, const QString& source, QString& text)
{
    const TLang l = fConfig.Lang;
    // Checks run in this order: demo, empty selection, library open, import, comments. Each
    // failure leaves the reason in `text`.
    if (fDemo) {
        text = Msg(msgLibDemo, l);
        return false;
    }
    if (results.isEmpty()) {
        text = Msg(msgLibNothingSelected, l);
        return false;
    }
    TLibrary* lib = library();
    if (!lib) {
        text = fError;
        return false;
    }
    TLibraryImportCount count;
    if (!lib->import(results, source, count)) {
        text = fError = lib->lastError();
        return false;
    }
    QList<QPair<qint64, QString>> comments;
    // Results without a library id (≤ 0) are skipped, so their comments are not written.
    for (const TCalcQEL& r : results)
        if (const qint64 id = idOf(*lib, r); id > 0)
            comments.append({id, r.UserComment});
    const qint64 changed = lib->setComments(comments);
    if (changed < 0) {
        text = fError = lib->lastError();
        return false;
    }
    // The comment count adds the rows `setComments` changed to those the import already updated.
    text = KeptText(count, l) + u' ' +
           Msg(msgLibCommentsSaved, l).arg(changed + count.commentsUpdated);
    return true;
}

bool TLibraryService::storeProtocol(const TProtocolForm& form, const QList<TCalcQEL>& results,
                                    const QByteArray& pdf, QString& error)
{
    TLibrary* lib = library();
    if (!lib) {
        error = fError;
        return false;
    }
    QList<qint64> ids;
    // Results the library does not hold are left out of the protocol's ids rather than failing it.
    for (const TCalcQEL& r : results)
        if (const qint64 id = idOf(*lib, r); id > 0)
            ids.append(id);
    if (!lib->storeProtocol(form, ids, pdf)) {
        error = fError = lib->lastError();
        return false;
    }
    // The requirements the protocol judged by are the library's from now on.
    for (auto it = form.requirements.cbegin(); it != form.requirements.cend(); ++it)
        if (!lib->setRequirement(it.key(), it.value())) {
            error = fError = lib->lastError();
            return false;
        }
    return true;
}

bool TLibraryService::commentEdited(const TCalcQEL& result)
{
    const qint64 id = fTaken.value(keyOf(result));
    // A result not taken from the library has nothing to write back, which counts as success.
    if (id <= 0)
        return true;
    TLibrary* lib = library();
    if (!lib)
        return false;
    if (lib->setComments({{id, result.UserComment}}) < 0) {
        fError = lib->lastError();
        return false;
    }
    return true;
}

bool TLibraryService::ImportFiles(TLibrary& library, const QStringList& inputs, TLang lang,
                                  TLibraryFilesImport& out,
                                  const std::function<bool(qsizetype, qsizetype)>& progress)
{
    const TArchiveImport in = ArchiveImportOf(inputs, library.location(), lang);
    ImportArchiveFiles(
        library, in.names,
        [&](qsizetype i, TQelInfo& info, QList<TCalcQEL>& results, QString& source,
            QString& error) { return LoadForImport(in, i, lang, info, results, source, error); },
        out, progress);
    // Named, never read: folders that cannot be read and the library's own files.
    out.failed = in.skipped + out.failed;
    return out.failed.isEmpty();
}
