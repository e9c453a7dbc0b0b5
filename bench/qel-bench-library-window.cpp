// The library window's first rows over a large library: from the command that opens the
// window until its table has painted the first page of results (offscreen platform), and
// until the statistics of all results, computed beside the window, are shown.
//   qel-bench-library-window LIBRARY
// LIBRARY is a library file or address holding the results, e.g. the million results that
// qel-bench-library --folder DIR leaves in DIR/million.sqlite.
#include "library/Library.h"
#include "windows/LibraryForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTableView>
#include <QTableWidget>
#include <cstdio>

namespace {

// Notes the first paint of the table's rows.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: qel-bench-library-window LIBRARY\n");
        return 2;
    }
    TLibrary lib;
    QElapsedTimer opening;
    opening.start();
    if (!lib.open(QString::fromLocal8Bit(argv[1]), enUS)) {
        std::fprintf(stderr, "%s\n", qPrintable(lib.lastError()));
        return 1;
    }
    // An older library is upgraded here, once.
    std::printf("library opened in %.2f s\n", double(opening.nsecsElapsed()) / 1e9);
    double best = 1e18;
    double bestStats = 1e18;
    qint64 rows = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        auto* form = new TLibraryForm(lib, nullptr);
        bool statsShown = false;
        QObject::connect(form, &TLibraryForm::statsReady, [&statsShown] { statsShown = true; });
        PaintWatch watch;
        form->table()->viewport()->installEventFilter(&watch);
        form->show();
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The paint ran in the pass that saw it.
        const double ms = double(t.nsecsElapsed()) / 1e6;
        rows = form->model()->total();
        if (!form->model()->entry(0)) {
            std::fprintf(stderr, "the first row is missing: %s\n", qPrintable(lib.lastError()));
            return 1;
        }
        while (!statsShown)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const double statsMs = double(t.nsecsElapsed()) / 1e6;
        best = std::min(best, ms);
        bestStats = std::min(bestStats, statsMs);
        std::printf("run %d: %.1f ms, statistics shown at %.1f ms (%d rows)\n", run + 1, ms,
                    statsMs, form->statsTable()->rowCount());
        delete form;
    }
    std::printf("library window, first rows shown over %lld results: %.1f ms (best of 5)\n", rows,
                best);
    std::printf("library window, statistics shown: %.1f ms (best of 5)\n", bestStats);
    return 0;
}
