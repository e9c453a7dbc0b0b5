// A qel-cli command run in this process with its output and errors captured, for tests of
// a command where the program around it is not what is tested.
#pragma once

#include "cli/CliApp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace testsupport {

struct TCliOutcome
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline TCliOutcome runCommand(const QStringList& args)
{
    TCliOutcome r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.exitCode = qelcli::run(QStringList{QStringLiteral("qel-cli")} + args, out, err);
    out.flush();
    err.flush();
    return r;
}

// An environment variable set for the lifetime of this object, then as it was.
class TScopedEnv
{
public:
    TScopedEnv(const char* name, const QByteArray& value) : fName(name), fWas(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~TScopedEnv()
    {
        if (fWas.isNull())
            qunsetenv(fName);
        else
            qputenv(fName, fWas);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* fName;
    QByteArray fWas;
};

} // namespace testsupport
