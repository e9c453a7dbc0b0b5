// The about window: the program, its version and build date, and the maker's contacts,
// whose mail and web addresses open in the desktop's mail program and browser.
#pragma once

#include "i18n/Lang.h"

#include <QDate>
#include <QDialog>
#include <QIcon>
#include <QLocale>
#include <QUrl>
#include <functional>

class IPrompter;
class QGroupBox;
class QLabel;
class QLayout;
class QPushButton;

// The program's icon, drawn here so that every window carries it on every platform.
QIcon ProgramIcon();

// The program's version: four numbers, or "No version information found" without one.
QString GetFileVersionText();
// The day the program's source was last changed (UTC), which is the day it was built
// from; invalid when unknown.
QDate GetLinkDate();
// The text of `version` as GetFileVersionText gives it.
QString FileVersionText(const QString& version);
// "1.0.3.12 от 12.08.2022" / "1.0.3.12, 12.08.2022": the version and the date in the
// short format of `locale`; the version alone without a date.
QString VersionLine(const QString& version, const QDate& date, TLang lang,
                    const QLocale& locale = QLocale());

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    // `prompter` says texts missing from the dictionary; it outlives the window.
    explicit TAboutBox(IPrompter* prompter, QWidget* parent = nullptr);

    void ApplyLanguage(TLang Value);
    int CurLang = ruRU;

    // Centred on the owner, the version line built, then shown modally.
    int exec() override;

    void LabelEMailClick(QLabel* Sender);
    void LabelWWWClick(QLabel* Sender);

    // Where the links go; the desktop by default, a recorder in tests.
    void setUrlOpener(std::function<void(const QUrl&)> opener) { fOpenUrl = std::move(opener); }

    QLabel* versionLabel() const { return Version; }
    QLabel* label(const char* name) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    QLabel* makeLabel(const char* name, const char* text);
    QLabel* makeLink(const char* name, const char* text, const char* hint);
    // The icon, the program's name and its version.
    QLayout* buildHead();
    // The phone numbers and their captions.
    QLayout* buildPhoneRow();
    // The web and mail addresses, each beside its caption.
    QLayout* buildLinks();

    IPrompter* fPrompter;
    std::function<void(const QUrl&)> fOpenUrl;
    QGroupBox* Panel1 = nullptr;
    QLabel* ProgramIconLabel = nullptr;
    QLabel* Version = nullptr;
    QLabel* LabelWWW = nullptr;
    QLabel* LabelEMail = nullptr;
    QLabel* LabelEMailTech = nullptr;
    QLabel* LabelEMailService = nullptr;
    QPushButton* OKButton = nullptr;
};
