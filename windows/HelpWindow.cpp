/*
 * Shows the user guide, an HTML file picked by language from a given folder, in a text browser
 * that fills its own top-level window. showGuide sets the title, then loads the file or, when it
 * is not there, a message naming the path it looked for. It then brings the window forward, and
 * calling it again reuses the same window.
 */
#include "HelpWindow.h"

#include "i18n/Messages.h"
#include "windows/trans.h"

#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    resize(800, 600);
    fBrowser = new QTextBrowser;
    fBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    // Links to web pages open in the system's browser instead of replacing the guide.
    fBrowser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fBrowser);
    // A window of reading: Escape puts it away.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works only while this window is active, so Escape pressed in another window never closes the
    // guide.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

QString THelpWindow::guideFileName(TLang lang)
{
    return TBiText{"Qel1Help.html", "Qel1EngHelp.html"}(lang);
}

void THelpWindow::showGuide(const QString& folder, TLang lang)
{
    // "Справка — QEL-1.Connect" / "Help — QEL-1.Connect": the guide's window, not the
    // program's.
    QString help;
    TranslateText(QStringLiteral("Справка"), LangTarget(lang), help);
    setWindowTitle(help + QStringLiteral(" — QEL-1.Connect"));
    const QString path = QDir(folder).filePath(guideFileName(lang));
    if (QFileInfo(path).isFile()) {
        fBrowser->setSource(QUrl::fromLocalFile(path));
    } else {
        fBrowser->setSource(QUrl());
        fBrowser->setPlainText(Msg(msgHelpMissing, lang) + QDir::toNativeSeparators(path));
    }
    show();
    // Raised and activated as well, so a guide already open behind the main window comes to the
    // front.
    raise();
    activateWindow();
}
