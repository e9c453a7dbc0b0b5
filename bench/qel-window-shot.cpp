// Takes the pictures of the main window (Russian and English, and at its smallest size), of
// its statistics panel and compared curves, of the library window, its requirements and its
// trend, of the about window and of the test protocol (its dialog and its first page) for the
// documentation: the demo instrument's archive read into the window, the windows grabbed
// offscreen. Usage: qel-window-shot OUTDIR
#include "app/PortSource.h"
#include "library/Library.h"
#include "reports/TestProtocol.h"
#include "sim/SimArchive.h"
#include "sim/SimThread.h"
#include "windows/About.h"
#include "windows/General.h"
#include "windows/LibraryForm.h"
#include "windows/LibraryRequirements.h"
#include "windows/Prompter.h"
#include "windows/ProtocolDialog.h"
#include "windows/TrendView.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

// Runs the events until `done` holds or the time is up.
template <typename F> bool waitUntil(F done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

bool save(QWidget* w, const QString& path)
{
    // Twice: the graph lays itself out once more after its tick steps follow a new size.
    QApplication::processEvents();
    QApplication::processEvents();
    if (w->grab().save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// Comments as an engineer writes them on site, shown in the table's last column.
void typeComments(TMainForm& form)
{
    const QStringList comments{
        QStringLiteral("Плита П-3, ось Б/4; поверхность сухая, после шлифовки"),
        QStringLiteral("Повтор: первая попытка сорвана (присоска)"),
        QStringLiteral("Колонна К-12\nвлажность 4,1 %\nтемпература бетона 18 °C")};
    for (int row = 0; row < comments.size(); ++row) {
        form.basicGrid()->selectRow(row * 2);
        form.commentMemo()->selectAll();
        form.commentMemo()->insertPlainText(comments[row]); // as typed
        form.CommentMemoExit();
    }
}

bool tableMenuShot(TMainForm& form, const QDir& out)
{
    // The table's menu over rows picked one by one (Ctrl+click): results read from the
    // instrument can leave the list alone, or go from the instrument too.
    QTableView* table = form.basicGrid();
    QItemSelection picked;
    for (int row : {1, 4, 5})
        picked.select(table->model()->index(row, 0),
                      table->model()->index(row, table->model()->columnCount() - 1));
    table->selectionModel()->select(picked, QItemSelectionModel::ClearAndSelect);
    auto* menu = form.findChild<QMenu*>(QStringLiteral("BasicPopupMenu"));
    menu->popup(table->viewport()->mapToGlobal(QPoint(120, 80)));
    const bool ok = save(menu, out.filePath(QStringLiteral("table-menu-en.png")));
    menu->hide();
    return ok;
}

bool curveShots(TMainForm& form, const QDir& out)
{
    // The figures of a series of tests under the table, and their curves over one another.
    QTableView* grid = form.basicGrid();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    grid->selectionModel()->select(
        QItemSelection(grid->model()->index(0, 0),
                       grid->model()->index(5, grid->model()->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.findChild<QAction*>(QStringLiteral("ActionStatistics"))->trigger();
    form.findChild<QAction*>(QStringLiteral("ActionCompareCurves"))->trigger();
    form.resize(1300, 760);
    bool ok = save(&form, out.filePath(QStringLiteral("statistics-and-curves-en.png")));
    form.findChild<QAction*>(QStringLiteral("smRU"))->trigger();
    form.findChild<QAction*>(QStringLiteral("ActionCompareCurves"))->trigger();
    ok = save(&form, out.filePath(QStringLiteral("statistics-and-curves-ru.png"))) && ok;

    // Compare mode in the smallest window, the table sorted by m.
    form.findChild<QAction*>(QStringLiteral("smEN"))->trigger();
    form.findChild<QAction*>(QStringLiteral("ActionStatistics"))->trigger();
    form.findChild<QAction*>(QStringLiteral("ActionCompareMode"))->trigger();
    form.findChild<QAction*>(QStringLiteral("ActionCompareCurves"))->trigger();
    form.resize(800, 600);
    emit grid->horizontalHeader()->sectionClicked(rcM);
    ok = save(&form, out.filePath(QStringLiteral("compare-800-en.png"))) && ok;
    form.findChild<QAction*>(QStringLiteral("ActionCompareMode"))->trigger();
    form.findChild<QAction*>(QStringLiteral("smRU"))->trigger();

    return ok;
}

bool libraryShots(TMainForm& form, const QString& ini, const QDir& out)
{
    // The library the read went into, sorted by m, a few results chosen for their figures.
    if (!waitUntil(
            [&] {
                TLibrary lib;
                return lib.open(TLibrary::defaultLocation(ini), enUS) && lib.count({}) >= 40;
            },
            30000)) {
        std::fprintf(stderr, "the results did not reach the library\n");
        return false;
    }
    form.findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
    TLibraryForm* library = form.libraryForm();
    library->resize(1400, 640);
    library->table()->horizontalHeader()->setSortIndicator(rcM, Qt::DescendingOrder);
    QTableView* rows = library->table();
    rows->selectionModel()->select(
        QItemSelection(rows->model()->index(0, 0),
                       rows->model()->index(7, rows->model()->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    waitUntil([&] { return !library->statsPending(); }, 30000);
    bool ok = save(library, out.filePath(QStringLiteral("library-ru.png")));
    // The decimal point of an English desktop.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    form.findChild<QAction*>(QStringLiteral("smEN"))->trigger();
    ok = save(library, out.filePath(QStringLiteral("library-en.png"))) && ok;
    // Its "Requirements…" as a laboratory fills it for the objects of the results.
    {
        TRequirements requirements;
        const QList<TCalcQEL>& archive = form.workspace().device()->archive();
        for (int i = 0; i < archive.size() && requirements.size() < 3; ++i)
            requirements.insert(archive[i].objectName(), requirements.size() == 1
                                                             ? TRequirement{std::nullopt, 12.5}
                                                             : TRequirement{6, 10.0});
        TRequirementsDialog dialog(enUS, library);
        dialog.setRequirements(requirements);
        dialog.resize(dialog.sizeHint());
        dialog.show();
        ok = save(&dialog, out.filePath(QStringLiteral("library-requirements-en.png"))) && ok;
    }
    // The trend of m over all the library holds.
    library->showTrend();
    TTrendView* trend = library->trendView();
    if (!trend)
        return false;
    trend->resize(900, 520);
    return save(trend, out.filePath(QStringLiteral("trend-en.png"))) && ok;
}

} // namespace

// The test protocol's dialog as a laboratory fills it, and the first page of the PDF it
// gives, drawn by pdftoppm.
bool protocolShots(TMainForm& form, const QDir& out)
{
    TProtocolInput in;
    in.lang = enUS;
    in.form.number = QStringLiteral("LAB-2026/117");
    in.form.customer = QStringLiteral("Northbridge Construction Ltd");
    in.form.customerContact = QStringLiteral("site office, +1 555 0100");
    in.form.site = QStringLiteral("Harbour car park, level -1, slab P-3");
    in.form.method = QStringLiteral("Air permeability by the vacuum cell method");
    in.form.issued = QDate(2026, 12, 14);
    in.form.received = QDate(2026, 12, 10);
    in.form.operatorName = QStringLiteral("A. Turner");
    in.form.authorisedBy = QStringLiteral("M. Keller");
    in.form.authorisedFunction = QStringLiteral("Head of laboratory");
    QStringList objects;
    const QList<TCalcQEL>& archive = form.workspace().device()->archive();
    for (int i = 0; i < archive.size() && i < 12; ++i) {
        in.results.append(archive[i]);
        if (!objects.contains(archive[i].objectName()))
            objects.append(archive[i].objectName());
    }
    for (const QString& o : objects.mid(0, 2))
        in.form.requirements.insert(o, TRequirement{6, 10.0});
    TProtocolDialog dialog(enUS, &form);
    dialog.setForm(in.form, objects);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(560, 0)));
    dialog.show();
    bool ok = save(&dialog, out.filePath(QStringLiteral("protocol-dialog-en.png")));
    dialog.hide();

    QString error;
    const QByteArray pdf = ProtocolPdf(in, error);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("p.pdf")));
    if (pdf.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) {
        std::fprintf(stderr, "the protocol could not be made: %s\n", qPrintable(error));
        return false;
    }
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"),
             QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
             QStringLiteral("-singlefile"), f.fileName(),
             out.filePath(QStringLiteral("protocol-page-en"))});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "pdftoppm (poppler-utils) could not draw the protocol\n");
        return false;
    }
    return ok;
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("QEL-1.Connect"));
    QApplication::setWindowIcon(ProgramIcon());
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qel-window-shot OUTDIR\n");
        return 2;
    }
    const QDir out(args[1]);

    // Settings of its own: Russian, no automatic clock setting.
    QTemporaryDir config;
    qputenv("QEL_CONFIG_DIR", config.path().toLocal8Bit());
    {
        QSettings s(config.filePath(QStringLiteral("QEL.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Settings/Language"), 0);
        s.setValue(QStringLiteral("Settings/AutoClock"), 0);
    }

    TSimThread demo;
    demo.sim().setArchive(makeArchive(40, 5, 120));
    if (!demo.start()) {
        std::fprintf(stderr, "the demo instrument could not start\n");
        return 1;
    }
    TSystemPortSource ports;
    ports.setExtraPorts({demo.slavePath()});
    TDialogPrompter prompter;
    TMainForm form(&ports, &prompter);
    form.resize(1280, 640);
    form.show();
    if (!waitUntil([&] { return form.resultViewsShown(); }, 30000)) {
        std::fprintf(stderr, "the archive was not read\n");
        return 1;
    }
    typeComments(form);
    form.basicGrid()->selectRow(2);

    bool ok = save(&form, out.filePath(QStringLiteral("main-window-ru.png")));
    // The smallest window the program allows.
    form.resize(800, 600);
    ok = save(&form, out.filePath(QStringLiteral("main-window-800-ru.png"))) && ok;
    form.resize(1280, 640);
    // The build date in the short format of a Russian desktop.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TAboutBox* about = form.aboutBox();
    about->ApplyLanguage(ruRU);
    about->setFixedSize(about->sizeHint().expandedTo(QSize(314, 274)));
    about->show();
    ok = save(about, out.filePath(QStringLiteral("about-ru.png"))) && ok;
    about->hide();

    form.findChild<QAction*>(QStringLiteral("smEN"))->trigger();
    ok = save(&form, out.filePath(QStringLiteral("main-window-en.png"))) && ok;
    ok = tableMenuShot(form, out) && ok;
    about->show();
    ok = save(about, out.filePath(QStringLiteral("about-en.png"))) && ok;
    about->hide();

    ok = curveShots(form, out) && ok;
    ok = protocolShots(form, out) && ok;

    ok = libraryShots(form, config.filePath(QStringLiteral("QEL.ini")), out) && ok;
    return ok ? 0 : 1;
}
