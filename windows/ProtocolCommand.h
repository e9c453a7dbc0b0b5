// A test protocol issued from a window: the dialog over the results, then the PDF (kept in
// the library where results are kept) or the printer. The main window and the library window
// both issue through here, so that a protocol is the same whichever made it.
#pragma once

#include "data/QelTypes.h"

#include <QList>
#include <QString>

class IPrompter;
class QWidget;
class TLibraryService;

struct TProtocolRun
{
    // The dialog was left with a form: it is remembered for the next protocol and its
    // requirements judge the verdicts from now on, issued or not.
    bool accepted = false;
    // What became of it, for the status bar; empty when there is nothing to say.
    QString status;
};

// The protocol of `results` (each with its instrument), in the language and with the
// letterhead of `service`'s settings. `replaces`, when not empty, is the number of the
// protocol this one amends.
TProtocolRun IssueTestProtocol(QWidget* parent, IPrompter* prompter, TLibraryService& service,
                               const QList<TCalcQEL>& results, const QString& replaces = {});

// The file name a protocol's PDF is offered under: its number, with the characters a file
// name cannot hold (a number such as "LAB-2026/117") made dashes.
QString ProtocolFileName(const QString& number);
