// The test protocol's form between protocols: the settings keep the last one issued, the
// next starts from it, and the verdicts judge by the requirements it and the library state.
// The main window and the library window issue protocols through the same steps.
#pragma once

#include "app/Settings.h"
#include "data/ProtocolForm.h"

#include <QDate>
#include <QStringList>
#include <optional>

class TLibrary;

// The form of the last protocol; none before the first, or when it no longer reads (written
// by another version).
std::optional<TProtocolForm> RememberedProtocol(const TGuiConfig& config);
// The requirements the verdicts judge by: the library's where one is given, those of the
// last protocol over them, since a form states what the laboratory last decided.
TRequirements RequirementsInUse(const TGuiConfig& config, TLibrary* library);
// The form the next protocol starts from: the last one with the requirements in use. A
// protocol is issued on the day it is made: a remembered day of issue only stays when it is
// still to come (after `today`). An amended protocol (`replaces` not empty) names the one it
// replaces and takes a number of its own.
TProtocolForm NextProtocolForm(const TGuiConfig& config, TLibrary* library, const QDate& today,
                               const QString& replaces = {});
// Keeps `issued` for the next protocol; the requirements `started` held for objects other than
// `objects` (those `issued` covers) stay too.
void RememberProtocol(TGuiConfig& config, const TProtocolForm& issued, const TProtocolForm& started,
                      const QStringList& objects);
// The library's requirements have been edited: they are the laboratory's latest decision, so
// the last protocol's no longer stand over them.
void ForgetProtocolRequirements(TGuiConfig& config);
