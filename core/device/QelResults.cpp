// The results operations of the device object: each one ends a running download first and
// then leaves the work to the results document it holds.
#include "QelBase.h"

#include <QPointer>

int TQelBase::CompareResults(const TCalcQEL& x, const TCalcQEL& y)
{
    return TResultsDocument::CompareResults(x, y);
}

void TQelBase::setDocument(std::shared_ptr<TResultsDocument> doc)
{
    if (!fDownload.interrupt())
        return;
    fDoc = doc ? std::move(doc) : std::make_shared<TResultsDocument>();
    fDownload.resultsChanged();
}

TArchDupStat TQelBase::RemoveDuplicates()
{
    if (!fDownload.interrupt())
        return {};
    const TArchDupStat stat = fDoc->RemoveDuplicates();
    if (!fDownload.resultsChanged())
        return stat;
    // One removal event per copy dropped, as removing them one by one would give; the
    // archive is already consistent, and a callback that releases us ends the loop.
    for (int32_t i = 0; i < stat.Duplicates && fComCallback; ++i) {
        if (!raise(otResultDelete))
            break;
    }
    return stat;
}

void TQelBase::RemoveResults(int32_t Start, int32_t Count, bool FromDevice)
{
    if (!fDownload.interrupt())
        return;
    if (FromDevice && Start >= 0 && Count > 0 && Start < fDoc->size()) {
        const qsizetype n = qMin<qsizetype>(Count, fDoc->size() - Start);
        // Sent before the local removal: it names the first result by its AbsIndex. The
        // count is what goes here too, so the instrument is never told to delete results
        // beyond the block.
        QPointer<TQelBase> self(this);
        SendResultDeleteReq(results()[Start].absIndex(), uint16_t(qMin<qsizetype>(n, 0xFFFF)));
        if (!self)
            return; // a failed request's event released us
    }
    // Measured again inside: an event raised by the request may have changed the archive.
    fDoc->RemoveResults(Start, Count);
    if (!fDownload.resultsChanged())
        return;
    // From the device, the event comes with the instrument's reply.
    if (!FromDevice)
        raise(otResultDelete);
}

bool TQelBase::InsertResults(int32_t Start, const QList<TCalcQEL>& Results)
{
    if (!fDownload.interrupt())
        return false;
    if (!fDoc->InsertResults(Start, Results))
        return false;
    return fDownload.resultsChanged();
}

int32_t TQelBase::FindResult(const TArchBase& Id) const
{
    return fDoc->FindResult(Id);
}

QString TQelBase::GetComment(int32_t Index) const
{
    return fDoc->GetComment(Index);
}

void TQelBase::SetComment(int32_t Index, const QString& Text)
{
    fDoc->SetComment(Index, Text);
}

void TQelBase::SaveToFile(const QString& FileName)
{
    fDoc->SaveToFile(FileName, fDevInfo, fLang);
}

bool TQelBase::LoadFromFile(const QString& FileName)
{
    if (!fDownload.interrupt())
        return false;
    if (!fDoc->LoadFromFile(FileName, fLang))
        return false;
    fDevInfo = fDoc->fileInfo();
    fDownload.resultsChanged();
    return true;
}

void TQelBase::UpdateBasicGrid(TStringGrid& Grid)
{
    fDoc->FillBasicGrid(Grid, fLang, fDimension);
}

void TQelBase::UpdateGraph(ISeriesSink& Graph, int32_t Idx)
{
    fDoc->FillGraph(Graph, Idx, fLang, fDimension);
}
