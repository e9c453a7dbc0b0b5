// The main window's test protocol: the form remembered between protocols, the protocol as
// PDF or printed, and the requirements the table and the statistics judge by.
#include "General.h"

#include "app/ProtocolMemory.h"
#include "windows/LibraryForm.h"
#include "windows/ProtocolCommand.h"

std::optional<TProtocolForm> TMainForm::rememberedProtocol() const
{
    return RememberedProtocol(Config);
}

TRequirements TMainForm::requirementsInUse() const
{
    return RequirementsInUse(Config, fLibrary.opened());
}

void TMainForm::ActionTestProtocolExecute()
{
    keepTypedComment();
    const TQelBase* dev = fWorkspace.device();
    const QList<int> selected = selectedResults();
    const QList<int> rows = selected.size() > 1 ? selected : shownResults();
    QList<TCalcQEL> results;
    for (const int r : rows)
        if (dev && r >= 0 && r < dev->archive().size())
            results.append(dev->archive()[r]);
    const TProtocolRun run = IssueTestProtocol(this, fPrompter, fLibrary, results);
    // The verdicts follow the requirements just stated.
    if (run.accepted) {
        refreshKeepingSelection();
        // A protocol kept in the library leaves its requirements there.
        if (fLibraryForm)
            fLibraryForm->followRequirements();
    }
    if (!run.status.isEmpty())
        setStatus(run.status);
}
