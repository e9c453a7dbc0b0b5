// The screen window: its file names, its refresh against the stand-in, and its place in
// the main window.
#include "FakePortSource.h"
#include "RecordingPrompter.h"
#include "TestSupport.h"
#include "device/Protocol.h"
#include "device/ScreenImage.h"
#include "i18n/Messages.h"
#include "sim/QelSim.h"
#include "windows/General.h"
#include "windows/Prompter.h"
#include "windows/ScreenShots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

using ErrorPrompter = testsupport::TRecordingPrompter;

// Points QEL_CONFIG_DIR at a temporary folder while the object lives, so the settings file and the
// screenshots go there. The destructor body unsets the variable before the folder member is
// destroyed.
class ConfigDir
{
public:
    ConfigDir() { qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit()); }
    ~ConfigDir() { qunsetenv("QEL_CONFIG_DIR"); }
    // The folder the screen window saves its pictures into, which the save tests list and block.
    QString shots() const { return dir.filePath(QStringLiteral("ScreenShots")); }
    QTemporaryDir dir;
};

// Counts the requests TQelSim recorded whose byte at index 3 equals code; codeCount(sim,
// dcScreenShot) counts screen requests.
int codeCount(const TQelSim& sim, int code)
{
    int n = 0;
    for (const QByteArray& r : sim.requests())
        n += uint8_t(r[3]) == code;
    return n;
}

// Pixels the runs in the device's buffer add up to.
int pixelsHeld(const TQelBase& dev)
{
    int n = 0;
    for (int i = 0; i < dev.screenEntries(); ++i)
        n += qelproto::le16(dev.screenBuffer() + 4 * i + 2);
    return n;
}

// A short refresh tick, so that screens come without waiting; the window of the main window
// keeps its own length but where a test sets this one.
constexpr int kTickMs = 20;

// A workspace connected to the stand-in, with a listener of its own that records the
// events it hears beside the window.
struct Rig
{
    Rig()
    {
        form.setRefreshInterval(kTickMs);
        sim.setLine(TQelSim::linePipe);
        started = sim.start();
        workspace.setAutoClock(false);
        workspace.setReadOnConnect(false);
        // Connected before connectTo, so the otDevConnect event that the wait below looks for
        // cannot pass unheard.
        QObject::connect(&workspace, &TWorkspace::completed,
                         [this](TOperationType op) { ownerEvents.append(op); });
        connected = workspace.connectTo(sim.slavePath(), dev12) &&
                    testsupport::waitOn(&workspace, &TWorkspace::completed,
                                        [&] { return ownerEvents.contains(otDevConnect); });
        // Kept so that tests can reach the device's buffer and callback.
        dev = workspace.ActiveDevice();
        // Cleared so that each test sees only the events that follow setup.
        ownerEvents.clear();
    }
    // Closes the window, if a test left it open, before the workspace and TQelSim it uses are
    // destroyed.
    ~Rig() { form.reject(); }
    // The workspace's handler is the device object's callback.
    bool ownerHoldsCallback()
    {
        const int before = int(ownerEvents.size());
        if (TCmdCompleteEvent cb = dev->GetComCallback())
            cb(otResultDelete);
        return ownerEvents.size() == before + 1 && ownerEvents.last() == otResultDelete;
    }
    bool waitScreens(int n)
    {
        int shown = 0;
        const auto c = QObject::connect(&form, &TScreenForm::screenShown, [&] { ++shown; });
        const bool ok =
            testsupport::waitOn(&form, &TScreenForm::screenShown, [&] { return shown >= n; });
        QObject::disconnect(c);
        return ok;
    }

    // Members are built in this order, so the config folder, TQelSim and workspace exist before
    // the form that takes the workspace and prompter. At destruction the form goes first.
    ConfigDir cfg;
    TQelSim sim;
    bool started = false;
    bool connected = false;
    TWorkspace workspace;
    std::shared_ptr<TQelBase> dev;
    QList<TOperationType> ownerEvents;
    ErrorPrompter prompter;
    TScreenForm form{workspace, &prompter};
};

} // namespace

class TstScreenForm : public QObject
{
    Q_OBJECT
private slots:
    void nextShotNameCountsPastTheGreatest_data();
    void nextShotNameCountsPastTheGreatest();
    void statusShowsTheTailOfThePath_data();
    void statusShowsTheTailOfThePath();
    void pacerAsksOnlyWhenNoScreenIsComing();
    void scaleIsTheWholeFactorThatFits();

    void refreshShowsEachNewScreenWhileOtherListenersHearIt();
    void otherEventReachesTheWorkspaceAndClosesTheWindow();
    void pauseStopsRequestsButDrawsTheScreenOnItsWay();
    void reopenedAfterPauseRefreshes();
    void saveWritesNumberedPictures();
    void saveAndCopyBeforeTheFirstScreen_data();
    void saveAndCopyBeforeTheFirstScreen();
    void saveIntoAnUnmakeableFolderShowsTheError();
    void copyPutsThePictureOnTheClipboard_data();
    void copyPutsThePictureOnTheClipboard();
    void slowLineGetsWholeScreens();

    void mainWindowOpensItAndItClosesOnUnplug();
    void screenOnItsWayAtCloseDoesNotReopenIt();
};

// The next name is ScreenShot_ plus one more than the greatest number after the last underscore,
// among both files and folders, whatever the extension. Tails such as 3a, " 5", 0x10, -5 or one
// too long to fit add nothing, and 2147483647 still leads to 2147483648.
void TstScreenForm::nextShotNameCountsPastTheGreatest_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("next");
    const QStringList none;
    QTest::newRow("empty folder") << none << none << "ScreenShot_0.png";
    QTest::newRow("gaps are not filled")
        << QStringList{"ScreenShot_0.png", "ScreenShot_7.png"} << none << "ScreenShot_8.png";
    QTest::newRow("other extensions count")
        << QStringList{"ScreenShot_9.bmp"} << none << "ScreenShot_10.png";
    QTest::newRow("last underscore")
        << QStringList{"ScreenShot_a_4.png"} << none << "ScreenShot_5.png";
    QTest::newRow("folders count") << none << QStringList{"ScreenShot_12"} << "ScreenShot_13.png";
    QTest::newRow("names without a number are ignored")
        << QStringList{"ScreenShot_2.png",          "ScreenShot_x.png",  "ScreenShot_",
                       "ScreenShot_3a.png",         "ScreenShot_ 5.png", "ScreenShot_0x10.png",
                       "ScreenShot_99999999999.png"}
        << QStringList{"ScreenShot_old"} << "ScreenShot_3.png";
    QTest::newRow("only names without a number")
        << QStringList{"ScreenShot_x.png"} << none << "ScreenShot_0.png";
    QTest::newRow("other names do not count")
        << QStringList{"Shot_40.png", "XScreenShot_60.png"} << none << "ScreenShot_0.png";
    QTest::newRow("the wildcard ignores case")
        << QStringList{"screenshot_50.png"} << none << "ScreenShot_51.png";
    QTest::newRow("negative numbers")
        << QStringList{"ScreenShot_-5.png"} << none << "ScreenShot_0.png";
    QTest::newRow("the greatest number")
        << QStringList{"ScreenShot_2147483647.png"} << none << "ScreenShot_2147483648.png";
}

void TstScreenForm::nextShotNameCountsPastTheGreatest()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, next);
    QTemporaryDir dir;
    // Opening each file for writing creates it empty; the QFile closes it at the end of each turn.
    for (const QString& f : files) {
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const QString& f : folders)
        QVERIFY(QDir(dir.path()).mkdir(f));
    QCOMPARE(NextShotFileName(dir.path()), next);
}

// The status keeps the last five separators of the path and what follows, in the platform's
// separator. The usual folder drops its first two names, while paths with five or four separators
// are shown whole.
void TstScreenForm::statusShowsTheTailOfThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tail");
    const QString s = QDir::separator();
    QTest::newRow("usual folder") << "/home/ann/Documents/Prandel/QEL/ScreenShots/ScreenShot_3.png"
                                  << s + "Documents" + s + "Prandel" + s + "QEL" + s +
                                         "ScreenShots" + s + "ScreenShot_3.png";
    QTest::newRow("five separators")
        << "/a/b/c/d/e.png" << s + "a" + s + "b" + s + "c" + s + "d" + s + "e.png";
    QTest::newRow("four separators") << "a/b/c/d/e.png"
                                     << "a" + s + "b" + s + "c" + s + "d" + s + "e.png";
}

void TstScreenForm::statusShowsTheTailOfThePath()
{
    QFETCH(QString, path);
    QFETCH(QString, tail);
    QCOMPARE(ShotStatusTail(path), tail);
}

// Times are in milliseconds. After a request, no other goes out until the screen arrives or a full
// second passes since the request or the last bytes heard. Here, bytes heard at 900 move the limit
// from 1000 to 1900.
void TstScreenForm::pacerAsksOnlyWhenNoScreenIsComing()
{
    TScreenPacer p;
    QVERIFY(p.mayRequest(0));
    p.requested(0);
    QVERIFY(!p.mayRequest(200));
    p.heard(900); // still coming
    QVERIFY(!p.mayRequest(1800));
    QVERIFY(p.mayRequest(1900)); // silent for a second: lost
    p.requested(1900);
    p.arrived();
    QVERIFY(p.mayRequest(1901)); // fast screens: every tick asks
}

// The factor is the largest whole number by which a 128 by 160 picture fits both ways, never below
// 1. 441 by 230 allows 3 across but 1 down, so 1; 800 by 481 allows 6 and 3, so 3; 100 by 100
// allows none and still gives 1.
void TstScreenForm::scaleIsTheWholeFactorThatFits()
{
    QCOMPARE(ScreenScale(QSize(441, 230)), 1);
    QCOMPARE(ScreenScale(QSize(300, 330)), 2);
    QCOMPARE(ScreenScale(QSize(800, 481)), 3);
    QCOMPARE(ScreenScale(QSize(100, 100)), 1);
}

void TstScreenForm::refreshShowsEachNewScreenWhileOtherListenersHearIt()
{
    Rig r;
    QVERIFY(r.started && r.connected);
    // Open starts the refresh at once, and the pause action's image shows while it runs.
    r.form.Open();
    QVERIFY(r.form.isRefreshing());
    QVERIFY(r.form.showsPauseImage());
    QVERIFY(r.waitScreens(1));
    const QImage first = r.form.picture();
    QCOMPARE(first.size(), QSize(128, 160));
    // The stand-in's clock and marker move: a later screen differs.
    QVERIFY(testsupport::waitUntil([&] { return r.waitScreens(1) && r.form.picture() != first; },
                                   10000));
    // The window shows exactly what qelscreen::screenImage decodes from the device's own buffer.
    QCOMPARE(r.form.picture(),
             qelscreen::screenImage(r.dev->screenBuffer(), r.dev->screenEntries()));
    // Another listener of the workspace hears the screens as well.
    QVERIFY(r.ownerEvents.count(otScreenReady) >= 2);
    // Exit closes the window, stops the refresh and hands the device's callback back to the
    // workspace, which is checked last.
    r.form.findChild<QAction*>(QStringLiteral("ActionExit"))->trigger();
    QVERIFY(!r.form.isVisible());
    QVERIFY(!r.form.isOpen());
    QVERIFY(!r.form.isRefreshing());
    QVERIFY(r.ownerHoldsCallback());
}

void TstScreenForm::otherEventReachesTheWorkspaceAndClosesTheWindow()
{
    // Each event gets a fresh Rig, since the window closes on the first.
    for (const TOperationType op : {otMeasIsGoing, otDevDisconnected}) {
        Rig r;
        QVERIFY(r.started && r.connected);
        r.form.Open();
        // Calls the device's callback directly, as the device object would for that event.
        r.dev->GetComCallback()(op);
        QVERIFY(!r.form.isVisible());
        QVERIFY(!r.form.isRefreshing());
        // The workspace had the event before the window closed on it.
        QCOMPARE(r.ownerEvents, QList<TOperationType>{op});
        QVERIFY(r.ownerHoldsCallback());
    }
}

void TstScreenForm::pauseStopsRequestsButDrawsTheScreenOnItsWay()
{
    Rig r;
    QVERIFY(r.started && r.connected);
    // Held replies let the pause below happen while a request is still unanswered.
    r.sim.setHoldReplies(true);
    r.form.Open();
    // The first tick's request reaches the instrument; its answer is still to come.
    QTRY_COMPARE_WITH_TIMEOUT(r.sim.heldReplies(), 1, 5000);
    // Exactly one screen request has reached TQelSim so far.
    QCOMPARE(codeCount(r.sim, dcScreenShot), 1);
    QVERIFY(!r.form.hasScreen());
    // Pause stops the asking, not the answer already asked for, and the button shows its other
    // image.
    r.form.findChild<QAction*>(QStringLiteral("ActionPause"))->trigger();
    QVERIFY(!r.form.isRefreshing());
    QVERIFY(!r.form.showsPauseImage());
    r.sim.setHoldReplies(false);
    // The held screen still arrives after the pause and is drawn.
    QVERIFY(r.waitScreens(1));
    QTest::qWait(3 * kTickMs); // three ticks' time: none asks
    // Still only the one request from before the pause.
    QCOMPARE(codeCount(r.sim, dcScreenShot), 1);
    // Triggered again, the action resumes, and a new request brings a screen.
    r.form.findChild<QAction*>(QStringLiteral("ActionPause"))->trigger();
    QVERIFY(r.form.isRefreshing());
    QVERIFY(r.form.showsPauseImage());
    QVERIFY(r.waitScreens(1));
}

void TstScreenForm::reopenedAfterPauseRefreshes()
{
    Rig r;
    QVERIFY(r.started && r.connected);
    r.form.Open();
    // Paused before closing, so the reopened window must restart its refresh on its own.
    r.form.ActionPauseExecute();
    r.form.close(); // the title bar's way
    QVERIFY(!r.form.isOpen());
    // Closing by the title bar hands the callback back, as Exit does.
    QVERIFY(r.ownerHoldsCallback());
    r.form.Open();
    QVERIFY(r.form.isRefreshing());
    QVERIFY(r.form.showsPauseImage());
    QVERIFY(r.waitScreens(1));
}

void TstScreenForm::saveWritesNumberedPictures()
{
    Rig r;
    QVERIFY(r.started && r.connected);
    r.form.ApplyLanguage(enUS);
    r.form.Open();
    QVERIFY(r.waitScreens(1));
    r.form.ActionPauseExecute(); // the picture stays what was saved
    const QString sep = QDir::separator();
    const QString tail = sep + QFileInfo(r.cfg.dir.path()).fileName() + sep + "ScreenShots" + sep;
    const QStringList expected{"ScreenShot_0.png", "ScreenShot_1.png", "ScreenShot_2.png"};
    for (const QString& name : expected) {
        // Each save with the counter on takes the next free number, and the status ends with the
        // name written.
        r.form.ActionSaveExecute();
        QVERIFY2(r.form.statusText().endsWith(name), qPrintable(r.form.statusText()));
    }
    QCOMPARE(QDir(r.cfg.shots()).entryList(QDir::Files), expected);
    // Without the counter every save writes over the first name.
    r.form.counterCheckBox()->setChecked(false);
    // With ScreenShot_0 removed, both saves below must write that one name and leave the file list
    // as before.
    QFile::remove(QDir(r.cfg.shots()).filePath("ScreenShot_0.png"));
    r.form.ActionSaveExecute();
    r.form.ActionSaveExecute();
    QCOMPARE(QDir(r.cfg.shots()).entryList(QDir::Files), expected);
    QVERIFY(r.form.statusText().endsWith(sep + "ScreenShot_0.png"));
    QImage saved(QDir(r.cfg.shots()).filePath("ScreenShot_0.png"));
    QCOMPARE(saved.size(), QSize(128, 160)); // the picture at its own size
    // The file is converted to RGB32 before it is compared with the window's picture.
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), r.form.picture());
    // No save reported an error through the prompter.
    QVERIFY(r.prompter.errors.isEmpty());
}

void TstScreenForm::saveAndCopyBeforeTheFirstScreen_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << int(enUS) << "No screen yet";
    QTest::newRow("ru") << int(ruRU) << "Снимка ещё нет";
}

void TstScreenForm::saveAndCopyBeforeTheFirstScreen()
{
    QFETCH(int, lang);
    QFETCH(QString, text);
    ConfigDir cfg;
    ErrorPrompter prompter;
    TWorkspace workspace;
    // Without a device object no screen can ever come, so both actions find nothing to act on.
    TScreenForm form(workspace, &prompter); // no device object: nothing ever arrives
    form.ApplyLanguage(TLang(lang));
    // A known clipboard text shows that copy leaves the clipboard untouched.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    form.ActionSaveExecute();
    QCOMPARE(form.statusText(), text);
    form.ActionCopyExecute();
    QCOMPARE(form.statusText(), text);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // Save wrote no file either.
    QVERIFY(!QFileInfo::exists(cfg.shots() + "/ScreenShot_0.png"));
}

void TstScreenForm::saveIntoAnUnmakeableFolderShowsTheError()
{
    Rig r;
    QVERIFY(r.started && r.connected);
    r.form.Open();
    QVERIFY(r.waitScreens(1));
    // A plain file named ScreenShots sits where the window would make its folder, so that folder
    // cannot be made.
    QFile blocker(r.cfg.shots());
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    // Copy first sets a known status, which the failed save must leave as it is.
    r.form.ActionCopyExecute();
    const QString before = r.form.statusText();
    r.form.ActionSaveExecute();
    // The failure is reported through the prompter exactly once.
    QCOMPARE(r.prompter.errors.size(), 1);
    QCOMPARE(r.form.statusText(), before);
}

void TstScreenForm::copyPutsThePictureOnTheClipboard_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << int(enUS) << "Screenshot copied.";
    QTest::newRow("ru") << int(ruRU) << "Скриншот скопирован.";
}

void TstScreenForm::copyPutsThePictureOnTheClipboard()
{
    QFETCH(int, lang);
    QFETCH(QString, text);
    Rig r;
    QVERIFY(r.started && r.connected);
    r.form.ApplyLanguage(TLang(lang));
    r.form.Open();
    QVERIFY(r.waitScreens(1));
    // Paused so that the picture cannot change between the copy and the compare.
    r.form.ActionPauseExecute();
    r.form.ActionCopyExecute();
    QCOMPARE(r.form.statusText(), text);
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
             r.form.picture());
}

void TstScreenForm::slowLineGetsWholeScreens()
{
    Rig r;
    QVERIFY(r.started && r.connected);
    // A line on which one screen takes three refresh ticks.
    const QByteArray entries = r.sim.screen().screenEntries();
    const qsizetype bytes = entries.size() + 8 * (entries.size() / 4 / 248 + 1);
    // Multiplying bytes by 10 and dividing by 0.06 s moves a screen in three ticks. With 4000
    // bytes of entries, 1000 entries give 4 groups plus 1, so 40 more bytes and 4040 in all, and
    // 4040 × 10 / 0.06 gives about 673333 baud.
    r.sim.setBaud(int(bytes * 10 / (3 * kTickMs / 1000.0)));
    int shown = 0;
    bool whole = true;
    // At each shown screen the device's buffer must cover every pixel, so no screen is drawn from
    // part of an answer.
    connect(&r.form, &TScreenForm::screenShown, &r.form, [&] {
        ++shown;
        whole = whole && pixelsHeld(*r.dev) == qelscreen::kPixels;
    });
    r.form.Open();
    QVERIFY(testsupport::waitUntil([&] { return shown >= 3; }, 20000));
    QVERIFY(whole);
    // One request per screen, and at most one on its way.
    QVERIFY(codeCount(r.sim, dcScreenShot) <= shown + 1);
}

namespace {

// The main window connected to a stand-in, after its first download.
struct MainRig
{
    MainRig()
    {
        // The library is off: its import beside the window would add to the status at a
        // moment of its own.
        testsupport::writeSettings(cfg.dir.filePath(QStringLiteral("QEL.ini")),
                                   {{QStringLiteral("Settings/Language"), int(enUS)},
                                    {QStringLiteral("Settings/AutoClock"), 0},
                                    {QStringLiteral("Library/Keep"), 0}});
        sim.setLine(TQelSim::linePipe);
        started = sim.start();
        TPortInfo p;
        // The port list offers TQelSim's port, marked Forced, before the main window is built on
        // it.
        p.Port = sim.slavePath();
        p.Forced = true;
        ports.plug(p);
        // Built after the settings file is written into cfg's folder, so it starts in English with
        // AutoClock and Library Keep off.
        form = std::make_unique<TMainForm>(&ports, &prompter);
        form->workspace().setQuietTimeout(5); // nothing comes after the last reply
        form->show();
        // Looked at after each event the workspace has handled: a wait that polls would
        // pace the download's exchanges with its pauses.
        ready = testsupport::waitOn(&form->workspace(), &TWorkspace::completed, [&] {
            // Ready only when no read is running, the workspace holds TQelSim's port and the
            // result views are shown.
            return !form->workspace().isReading() &&
                   form->workspace().connectedPort() == sim.slavePath() && form->resultViewsShown();
        });
    }
    ConfigDir cfg;
    TQelSim sim;
    bool started = false;
    bool ready = false;
    TFakePortSource ports;
    ErrorPrompter prompter;
    // Declared last, so the window is destroyed before the port list, prompter, TQelSim and config
    // folder it was built with.
    std::unique_ptr<TMainForm> form;
};

} // namespace

void TstScreenForm::mainWindowOpensItAndItClosesOnUnplug()
{
    MainRig m;
    QVERIFY(m.started && m.ready);
    TMainForm& form = *m.form;
    TQelSim& sim = m.sim;
    TFakePortSource& ports = m.ports;
    TScreenForm* screen = form.screenForm();
    bool sawScreen = false;
    bool wasModal = false;
    TLang shownLang = ruRU;
    // The action opens the window modally and returns only once it closes, so these checks run
    // from a zero-delay timer inside the window's loop.
    QTimer::singleShot(0, screen, [&] {
        wasModal = QApplication::activeModalWidget() == screen;
        shownLang = screen->lang();
        sawScreen = testsupport::waitUntil([&] { return screen->hasScreen(); }, 10000);
        // Unplugging both the port list and TQelSim takes the instrument away, and the window must
        // close on that.
        ports.unplug(sim.slavePath());
        sim.unplug();
        // Should the window stay open, the test fails rather than hangs.
        if (!testsupport::waitUntil([&] { return !screen->isOpen(); }, 10000))
            screen->reject();
    });
    form.findChild<QAction*>(QStringLiteral("ActionScreenshot"))->trigger();
    QVERIFY(wasModal);
    QCOMPARE(shownLang, enUS);
    QVERIFY(sawScreen);
    QVERIFY(!screen->isVisible());
    // The main window's handler is back: an event reaches its status line.
    QVERIFY(form.workspace().device());
    // Fired directly, the event must put the English text of msgMeasIsGoing into status field 0.
    form.workspace().device()->GetComCallback()(otMeasIsGoing);
    QCOMPARE(form.statusText(0), Msg(msgMeasIsGoing, enUS));
}

void TstScreenForm::screenOnItsWayAtCloseDoesNotReopenIt()
{
    MainRig m;
    QVERIFY(m.started && m.ready);
    // The instrument answers only when let: the window is closed between a request and
    // its answer for certain.
    m.sim.setHoldReplies(true);
    TScreenForm* screen = m.form->screenForm();
    // This window belongs to the main window, which keeps its own interval; the short tick is set
    // here.
    screen->setRefreshInterval(kTickMs);
    bool askedBeforeClose = false;
    // Runs inside the modal loop: it waits for a held request, lets it answer, waits for the
    // screen, then waits for the next request, so the window closes with that request unanswered.
    QTimer::singleShot(0, screen, [&] {
        // Closed while the instrument is about to answer a request.
        const auto asked = [&] { return m.sim.heldReplies() > 0; };
        if (testsupport::waitUntil(asked, 10000)) {
            m.sim.releaseReplies();
            if (testsupport::waitUntil([&] { return screen->hasScreen(); }, 10000))
                askedBeforeClose = testsupport::waitUntil(asked, 10000);
        }
        screen->reject();
    });
    m.form->findChild<QAction*>(QStringLiteral("ActionScreenshot"))->trigger();
    // True only if the whole chain above reached the second request within its waits.
    QVERIFY(askedBeforeClose);
    QVERIFY(!screen->isOpen());
    // Any window that opens is counted and closed, so that the test goes on.
    int opened = 0;
    // Every 20 ms this closes any reopened window and counts it, so that a modal window cannot
    // stop the test.
    QTimer closer;
    connect(&closer, &QTimer::timeout, screen, [&] {
        if (screen->isOpen()) {
            ++opened;
            screen->reject();
        }
    });
    closer.start(20);
    QList<TOperationType> late;
    // Records, in order, the events the workspace completes after the close.
    connect(&m.form->workspace(), &TWorkspace::completed, screen,
            [&](TOperationType op) { late.append(op); });
    // The held answer now arrives for a window already closed.
    m.sim.releaseReplies();
    QVERIFY(testsupport::waitUntil([&] { return !late.isEmpty(); }, 5000));
    // That answer still completes as otScreenReady, yet the window stays shut.
    QCOMPARE(late.first(), otScreenReady);
    QCOMPARE(opened, 0);
    // A screen that nobody asked for opens the window.
    m.form->workspace().device()->GetComCallback()(otScreenReady);
    // The call returns only after the window has been opened and then closed by the timer inside
    // its loop, so opened is already 1.
    QCOMPARE(opened, 1);
}

QTEST_MAIN(TstScreenForm)
#include "tst_screenform.moc"
