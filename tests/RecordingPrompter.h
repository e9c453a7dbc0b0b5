// The prompter that window tests start from: every question answered No or Cancel, no file
// chosen, the language question answered with `language`, and the errors and plain messages
// shown kept in order. Tests that script more override what they need.
#pragma once

#include "windows/Prompter.h"

#include <QStringList>

namespace testsupport {

class TRecordingPrompter : public IPrompter
{
public:
    bool ask(QWidget*, const QString&, const QString&) override { return false; }
    TSaveChoice askSaveChanges(QWidget*, const QString&, const QString&) override
    {
        return TSaveChoice::Cancel;
    }
    TLang askLanguage(QWidget*) override { return language; }
    QStringList openFileNames(QWidget*, const QString&) override { return {}; }
    QString saveFileName(QWidget*, const QString&) override { return {}; }
    void error(QWidget*, const QString&, const QString& text) override { errors.append(text); }
    void message(QWidget*, const QString& text) override { messages.append(text); }

    TLang language = enUS;
    QStringList errors;
    QStringList messages; // missing translations
};

// A recording prompter that answers the save dialogs with the names given, in turn, and
// keeps the names each dialog proposed.
class TSavingPrompter : public TRecordingPrompter
{
public:
    QString saveFileName(QWidget*, const QString& name) override
    {
        shown.append(name);
        return saveNames.isEmpty() ? QString() : saveNames.takeFirst();
    }
    QStringList saveNames;
    QStringList shown;
};

} // namespace testsupport
