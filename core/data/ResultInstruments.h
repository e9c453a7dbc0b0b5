// Which instruments results came from. Each result carries the identity of its instrument;
// these say what a list of them shows: one instrument, named once, or several, named per
// result.
#pragma once

#include "data/QelTypes.h"

#include <QList>
#include <QStringList>

// The instruments of the results, each once (SameInstrument), in order of first appearance.
QList<TQelInfo> InstrumentsOf(const QList<TCalcQEL>& results);
// The display name of the one instrument all the results came from; empty when they come
// from several, when there are none, or when it is not known.
QString SoleInstrumentName(const QList<TCalcQEL>& results, TLang lang);
// The display names of the results' instruments, one per result in list order, when the
// results come from more than one instrument; empty when they come from one (or none).
QStringList InstrumentNames(const QList<TCalcQEL>& results, TLang lang);
