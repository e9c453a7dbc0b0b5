// Commands over the results of archive files: their statistics and their pressure series.
#pragma once

#include <QStringList>
#include <QTextStream>

namespace qelcli {

// stats FILE.qel1x... [--by object|material|day] [--json] [--unit U] [--lang en|ru]
int cmdStats(const QStringList& args, QTextStream& out, QTextStream& err);
// series FILE.qel1x... (--index N | --all) [--unit U] [--lang en|ru] --out OUT.csv
int cmdSeries(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace qelcli
