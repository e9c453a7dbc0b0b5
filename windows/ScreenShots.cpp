/*
 * Shows the instrument's display live in a dialog, and saves or copies it. A timer asks the active
 * device for a screen every 200 ms through the hidden Update action, and TScreenPacer decides
 * whether a request may go out. When the workspace reports otScreenReady, the picture goes to
 * TScreenView, which enlarges it by a whole factor. Any other workspace event closes the window.
 * begin() must run before the window is shown, and finish() runs on every close so that no timer
 * tick or connection outlives the session. Save writes to a numbered PNG name chosen by the free
 * functions at the top.
 */
#include "ScreenShots.h"

#include "Icons.h"
#include "app/Settings.h"
#include "app/Workspace.h"
#include "device/ScreenImage.h"
#include "i18n/Messages.h"
#include "windows/Prompter.h"
#include "windows/trans.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

// ---------------------------------------------------------------- file names

std::optional<int> ShotNumber(const QString& Name)
{
    // The number sits after the last underscore. For "ScreenShot_12.png", us is 10, dot is 13 and
    // digits is "12". Without a dot, as in "ScreenShot_7", mid(us + 1, -1) takes the rest, "7".
    const qsizetype us = Name.lastIndexOf(u'_');
    if (us < 0)
        return 0;
    const qsizetype dot = Name.indexOf(u'.', us + 1);
    const QString digits = Name.mid(us + 1, dot < 0 ? -1 : dot - us - 1);
    // Strictly a sign and decimal digits: no spaces, no hex, nothing after them.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    // Empty text fails here too, so "ScreenShot_.png" counts as having no number.
    if (!decimal.match(digits).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Text that passes the pattern can still be too large for an int, as
    // "ScreenShot_99999999999.png" is.
    const int n = digits.toInt(&ok, 10);
    if (!ok)
        return std::nullopt; // beyond the range of a number
    return n;
}

QString NextShotFileName(const QString& Folder)
{
    // Folders and hidden or system entries count as well, so a new name never clashes with any
    // entry, whatever its extension.
    const QStringList names = QDir(Folder).entryList({QStringLiteral("ScreenShot_*")},
                                                     QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot);
    // qint64 lets greatest + 1 be formed even when greatest is INT_MAX.
    std::optional<qint64> greatest;
    for (const QString& name : names) {
        // Names that carry no number are not shots of ours and do not count.
        if (const std::optional<int> n = ShotNumber(name))
            greatest = qMax(greatest.value_or(*n), qint64(*n));
    }
    // Numbers below 0 do not make the next one negative.
    const qint64 next = greatest ? qMax<qint64>(*greatest + 1, 0) : 0;
    return QStringLiteral("ScreenShot_%1.png").arg(next);
}

QString MakeShotFileName(bool counter, QString* error, TLang lang)
{
    const QString folder = ScreenShotFolder();
    // mkpath succeeds when the folder already exists. The isDir test also rejects a path that
    // exists but is not a folder.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        if (error)
            *error = Msg(msgNoFolder, lang).arg(QDir::toNativeSeparators(folder));
        return {};
    }
    // With the counter off, every save goes to the same name and overwrites the previous shot.
    const QString name = counter ? NextShotFileName(folder) : QStringLiteral("ScreenShot_0.png");
    return QDir(folder).filePath(name);
}

QString ShotStatusTail(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const QChar sep = QDir::separator();
    // Searches backwards from the end, one separator per pass, each search starting just before
    // the last one found. For "/home/u/Docs/Shots/x/ScreenShot_3.png" the fifth separator from the
    // end gives "/u/Docs/Shots/x/ScreenShot_3.png", leading separator kept.
    qsizetype at = native.size();
    for (int i = 0; i < 5; ++i) {
        // Once a separator is found at index 0 there is nothing before it, so a further pass ends
        // with the whole path.
        at = at > 0 ? native.lastIndexOf(sep, at - 1) : -1;
        if (at < 0)
            return native;
    }
    return native.mid(at);
}

int ScreenScale(const QSize& area)
{
    // The factor is the smaller of the two whole ratios, so the enlarged display fits both ways.
    // An area twice the display's width and three times its height gives 2, and an area smaller
    // than the display still gives 1.
    return qMax(1, qMin(area.width() / qelscreen::kWidth, area.height() / qelscreen::kHeight));
}

// ---------------------------------------------------------------- the picture view

// The display enlarged by a whole factor, pixel for pixel, centred.
class TScreenView : public QWidget
{
public:
    // The minimum size of one display keeps the scale at 1 or more.
    explicit TScreenView(QWidget* parent) : QWidget(parent)
    {
        setMinimumSize(qelscreen::kWidth, qelscreen::kHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setPicture(const QImage& img)
    {
        // The picture is kept so that later repaints, after resizes for example, can draw it
        // again.
        fImg = img;
        update();
    }
    int scale() const { return ScreenScale(size()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (fImg.isNull())
            return;
        QPainter p(this);
        // Without smoothing, each display pixel becomes a sharp square block of scale × scale.
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The factor is worked out from the widget size and the display constants, and it is then
        // applied to the image's own size.
        const QSize s = fImg.size() * scale();
        // The offsets split the spare room equally on both sides, which centres the picture.
        const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
        p.drawImage(target, fImg);
    }

private:
    QImage fImg;
};

// ---------------------------------------------------------------- the window

TScreenForm::TScreenForm(TWorkspace& workspace, IPrompter* prompter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      fWorkspace(workspace), fPrompter(prompter)
{
    setObjectName(QStringLiteral("ScreenForm"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sToolBar1 = new QToolBar(this);
    sToolBar1->setIconSize(QSize(24, 24));
    sToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Each action is parented to the form, which owns and deletes it. The tooltip repeats the
    // action's text because the buttons show icons only.
    auto makeAction = [this](const QIcon& icon, const char* text, void (TScreenForm::*handler)()) {
        auto* a = new QAction(icon, QString::fromUtf8(text), this);
        a->setToolTip(a->text());
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    ActionSave = makeAction(CommandIcon(QStringLiteral("document-save")), "Сохранить",
                            &TScreenForm::ActionSaveExecute);
    ActionCopy = makeAction(CommandIcon(QStringLiteral("edit-copy")), "Копировать в буфер обмена",
                            &TScreenForm::ActionCopyExecute);
    ActionPause = makeAction(CommandIcon(QStringLiteral("media-playback-pause")), "Остановить",
                             &TScreenForm::ActionPauseExecute);
    ActionExit = makeAction(CommandIcon(QStringLiteral("application-exit")), "Выход",
                            &TScreenForm::ActionExitExecute);
    // Fired by the timer only; it has no button.
    ActionUpd = makeAction(CommandIcon(QStringLiteral("view-refresh")), "Обновить",
                           &TScreenForm::ActionUpdExecute);
    // The object names let the actions be found by name.
    ActionUpd->setObjectName(QStringLiteral("ActionUpd"));
    ActionSave->setObjectName(QStringLiteral("ActionSave"));
    ActionCopy->setObjectName(QStringLiteral("ActionCopy"));
    ActionPause->setObjectName(QStringLiteral("ActionPause"));
    ActionExit->setObjectName(QStringLiteral("ActionExit"));
    // ActionUpd is left off the toolbar, so only the timer can fire it.
    sToolBar1->addActions({ActionSave, ActionCopy, ActionPause, ActionExit});
    auto* counterPanel = new QWidget(sToolBar1);
    auto* counterLayout = new QHBoxLayout(counterPanel);
    counterLayout->setContentsMargins(10, 0, 0, 0);
    CounterCheckBox = new QCheckBox(QStringLiteral("Счётчик"), counterPanel);
    CounterCheckBox->setToolTip(QStringLiteral("Автоматически увеличивать счетчик в имени файла"));
    // It starts checked, so saves get numbered names until it is cleared.
    CounterCheckBox->setChecked(true);
    counterLayout->addWidget(CounterCheckBox);
    sToolBar1->addWidget(counterPanel);
    PlaceMnemonics(this);
    layout->addWidget(sToolBar1);

    Image1 = new TScreenView(this);
    layout->addWidget(Image1, 1);
    sStatusBar1 = new QStatusBar(this);
    sStatusBar1->setSizeGripEnabled(false);
    layout->addWidget(sStatusBar1);

    // 200 ms gives five refresh ticks a second. setRefreshInterval can change it.
    Timer1.setInterval(200);
    connect(&Timer1, &QTimer::timeout, this, &TScreenForm::Timer1Timer);

    setMinimumSize(220, 270);
    // The maximum also limits the resize below, so the roomy height is capped at 600.
    setMaximumSize(800, 600);
    // Large enough for twice the display where the desktop has the room.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const bool roomy = screen && screen->availableGeometry().height() >= 700;
    resize(roomy ? QSize(441, 2 * qelscreen::kHeight + 70) : QSize(441, 290));
    setWindowTitle(QStringLiteral("Снимок экрана"));
    // fClock is the time base for the pacer and for fClosedComingAt. Both compare its elapsed
    // milliseconds.
    fClock.start();
}

TScreenForm::~TScreenForm()
{
    // Stops the timer and drops the connections so that no tick or device signal reaches a window
    // that is being destroyed.
    finish();
}

void TScreenForm::ApplyLanguage(TLang Value)
{
    // CurLang starts as ruRU, so asking for ruRU first changes nothing.
    if (Value == CurLang)
        return;
    TranslateForm(this, LangTarget(Value), fPrompter);
    CurLang = Value;
}

void TScreenForm::begin()
{
    // Drops any earlier session's connections first, so calling begin() twice does not connect
    // twice.
    finish();
    // Only a weak reference is kept, so the window does not keep a replaced device object alive.
    const std::shared_ptr<TQelBase> dev = fWorkspace.ActiveDevice();
    fDev = dev;
    // The new session starts with no request on its way.
    fPacer = {};
    if (dev) {
        fEvents =
            connect(&fWorkspace, &TWorkspace::completed, this, &TScreenForm::ScreenCmdComplete);
        fFollowing = true;
        // Any byte of the screen on its way shows that it is still coming.
        fHeard = connect(dev.get(), &TQelBase::bytesReceived, this,
                         [this] { fPacer.heard(fClock.elapsed()); });
    }
    // The timer runs even without a device. ActionUpdExecute then returns at once on each tick.
    Timer1.start();
    // The pause icon means the refresh is running, and pressing it stops the refresh.
    setPauseImage(true);
}

void TScreenForm::finish()
{
    Timer1.stop();
    // Qt treats disconnecting a connection that is not, or is no longer, valid as harmless, so
    // this also runs when begin() made none.
    disconnect(fHeard);
    disconnect(fEvents);
    // Only the first finish() after a begin() records the close. Later calls leave fClosedComingAt
    // as it is.
    if (!fFollowing)
        return;
    fFollowing = false;
    // The close time is recorded only when a requested screen has not yet arrived, so
    // takeLateScreen can recognise its remainder.
    fClosedComingAt = fPacer.onItsWay() ? fClock.elapsed() : -1;
    fDev.reset();
}

bool TScreenForm::takeLateScreen()
{
    // A whole screen takes well under this on the instrument's line.
    constexpr qint64 kLateMs = 3000;
    // Closed at 10000 ms and asked at 11500 ms gives true. The reset below makes the next call
    // return false.
    const bool late = fClosedComingAt >= 0 && fClock.elapsed() - fClosedComingAt < kLateMs;
    fClosedComingAt = -1;
    return late;
}

void TScreenForm::Execute()
{
    // Once exec() returns, done() has already run finish(), so the second finish() only stops the
    // timer and drops the connections again.
    begin();
    exec();
    finish();
}

void TScreenForm::Open()
{
    begin();
    show();
}

// finish() runs before the base class hides the window, so the timer cannot fire a request after
// the close.
void TScreenForm::done(int r)
{
    // Every way of closing comes here: Exit, the title bar, an event, the main window.
    finish();
    QDialog::done(r);
}

void TScreenForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Toolbar widgets include the counter panel, so it gets the same 32-pixel height as the
    // buttons.
    for (QAction* a : sToolBar1->actions())
        if (QWidget* w = sToolBar1->widgetForAction(a))
            w->setFixedHeight(32);
}

void TScreenForm::ScreenCmdComplete(TOperationType CMD)
{
    if (CMD == otScreenReady) {
        // The pacer is told even when the screen is not taken below, so it stops waiting in either
        // case.
        fPacer.arrived();
        // A screen of an object that another workspace has replaced is not this one's.
        if (const std::shared_ptr<TQelBase> dev = fDev.lock();
            dev && dev.get() == fWorkspace.device()) {
            // The device object is passed fPicture, which is then shown and kept for Save and
            // Copy.
            dev->UpdateScreenImg(fPicture);
            fHasScreen = true;
            Image1->setPicture(fPicture);
            emit screenShown();
        }
        return;
    }
    // Any other event ends the refresh; the workspace has had it already.
    Timer1.stop();
    reject();
}

void TScreenForm::Timer1Timer()
{
    // Goes through the action so that a timer tick and a direct trigger take the same path.
    ActionUpd->trigger();
}

void TScreenForm::ActionUpdExecute()
{
    const std::shared_ptr<IQel> dev = fDev.lock();
    if (!dev)
        return;
    const qint64 now = fClock.elapsed();
    // The pacer holds back a new request while a screen is still arriving. Requested at 1000 ms
    // with no bytes heard, a tick at 1200 ms is skipped and one at 2000 ms may ask again. If bytes
    // come at 1800 ms, the next request waits until 2800 ms.
    if (!fPacer.mayRequest(now))
        return;
    fPacer.requested(now);
    dev->GetScreenShot();
}

void TScreenForm::ActionPauseExecute()
{
    if (Timer1.isActive())
        Timer1.stop();
    else
        Timer1.start();
    // The icon shows pause while the refresh runs and start while it is stopped.
    setPauseImage(Timer1.isActive());
}

void TScreenForm::setPauseImage(bool pause)
{
    fShowsPause = pause;
    ActionPause->setIcon(CommandIcon(pause ? QStringLiteral("media-playback-pause")
                                           : QStringLiteral("media-playback-start")));
}

void TScreenForm::ActionSaveExecute()
{
    // Before the first screen arrives, fPicture holds nothing worth saving.
    if (!fHasScreen) {
        setStatus(Msg(msgNoScreenYet, CurLang));
        return;
    }
    QString error;
    const QString path = MakeShotFileName(CounterCheckBox->isChecked(), &error, CurLang);
    if (!path.isEmpty()) {
        // Written whole or not at all: an old shot of that name stays until the new one is in.
        QSaveFile file(path);
        // The writer writes into the QSaveFile. Only commit() puts the file under its name.
        QImageWriter writer(&file, "png");
        if (!file.open(QIODevice::WriteOnly))
            error = file.errorString();
        else if (!writer.write(fPicture))
            error = writer.errorString();
        else if (!file.commit())
            error = file.errorString();
    }
    // When the folder cannot be made, error is set and path is empty. The message then has an
    // empty first line.
    if (!error.isEmpty()) {
        if (fPrompter)
            fPrompter->error(this, windowTitle(), QDir::toNativeSeparators(path) + u'\n' + error);
        return;
    }
    setStatus(ShotStatusTail(path));
}

void TScreenForm::ActionCopyExecute()
{
    if (!fHasScreen) {
        setStatus(Msg(msgNoScreenYet, CurLang));
        return;
    }
    // The clipboard gets the picture at display size, not the enlarged view.
    QGuiApplication::clipboard()->setImage(fPicture);
    setStatus(Msg(msgScreenCopied, CurLang));
}

void TScreenForm::ActionExitExecute()
{
    // For a visible dialog, close() ends in reject(), and so in done().
    close();
}

void TScreenForm::setStatus(const QString& text)
{
    sStatusBar1->showMessage(text);
}

QString TScreenForm::statusText() const
{
    return sStatusBar1->currentMessage();
}

int TScreenForm::shownScale() const
{
    // The scale is worked out from the view's current size, so it follows resizes.
    return Image1->scale();
}
