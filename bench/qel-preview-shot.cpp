// Takes the pictures of the report preview and of report pages for the documentation: a
// generated archive of 200 results in the table layout, the window grabbed offscreen; with
// --pages, pages painted by the report engine: a single result whose long comment goes on
// over a second page, and the wrapped captions of the landscape layout.
// Usage: qel-preview-shot OUT.png [ru|en]
//        qel-preview-shot --pages DIR
#include "data/CommentText.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "reports/ReportGraph.h"
#include "sim/SimArchive.h"
#include "tests/ResultBuilder.h"
#include "windows/ReportPreviewForm.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <cstdio>

namespace {

const QDateTime kCreated(QDate(2026, 3, 5), QTime(10, 30));

// Pages side by side on grey, at `dpi`.
QImage sideBySide(TReportEngine& e, const QList<int>& pages, double dpi)
{
    QList<QImage> images;
    int w = 0, h = 0;
    for (const int i : pages) {
        images.append(e.pageImage(i, dpi));
        w += images.last().width() + 16;
        h = std::max(h, images.last().height());
    }
    QImage out(w + 16, h + 32, QImage::Format_RGB32);
    out.fill(QColor(0x80, 0x80, 0x80));
    QPainter p(&out);
    int x = 16;
    for (const QImage& img : images) {
        p.drawImage(x, 16, img);
        x += img.width() + 16;
    }
    return out;
}

int writePages(const QString& dir)
{
    // One result, 65,535 samples at 1/s, a comment of about 2,000 characters in three
    // lines: the graph stays under its row, the comment goes on over page 2.
    QList<TCalcQEL> results = makeArchive(1, 11, 40);
    QList<uint16_t> samples(65535);
    for (int i = 0; i < 65535; ++i)
        samples[i] = uint16_t(10132 - 3000.0 * i / (i + 4000.0));
    TCalcQEL& r = results[0];
    r = TResultBuilder(r).series(65535, 1).samples(samples);
    QStringList lines;
    for (int i = 1; i <= 3; ++i)
        lines.append(QStringLiteral("Part %1. ").arg(i) +
                     QStringLiteral("The wall was dry and the cap sat flat on the concrete; the "
                                    "pressure fell slowly and evenly over the whole test. ")
                         .repeated(5));
    r.UserComment = CommentLinesToString(lines);
    TStringGrid grid;
    FillBasicGrid(grid, results, enUS, puKgCm2);
    TReportChoice single{TReportKind::Single, 1, 1, {}};
    TPreparedReport one(grid, results, single, enUS, reportGraph(r, enUS, puKgCm2), kCreated, {},
                        QStringLiteral("QEL-1.2 № A005"));
    const QString longComment = dir + QStringLiteral("/report-long-comment.png");
    if (!sideBySide(one.engine(), {0, 1}, 60).save(longComment))
        return 1;

    // Russian captions in mmHg and names of 15 wide letters, landscape.
    QList<TCalcQEL> table = makeArchive(6, 11, 40);
    for (TCalcQEL& t : table)
        t = TResultBuilder(t)
                .objectBytes("\xC6\xD8\xD9\xC6\xD8\xD9\xC6\xD8\xD9\xC6\xD8\xD9\xC6\xD8\xD9")
                .comment(CommentLinesToString(
                    {QStringLiteral("Трещина у шва"), QStringLiteral("повтор")}));
    TStringGrid ru;
    FillBasicGrid(ru, table, ruRU, puMmRtSt);
    TReportChoice comments{TReportKind::TableWithComments, 1, 6, {}};
    TPreparedReport wide(ru, table, comments, ruRU, {}, kCreated);
    const QImage page = wide.engine().pageImage(0, 150);
    const double k = 150 / 25.4;
    const QImage top = page.copy(0, 0, page.width(), int(75 * k));
    if (!top.save(dir + QStringLiteral("/report-captions.png")))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || (args[1] == QLatin1String("--pages") && args.size() < 3)) {
        std::fprintf(stderr, "usage: qel-preview-shot OUT.png [ru|en]\n"
                             "       qel-preview-shot --pages DIR\n");
        return 2;
    }
    if (args[1] == QLatin1String("--pages")) {
        const int rc = writePages(args[2]);
        if (rc != 0)
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(args[2]));
        return rc;
    }
    const TLang lang = args.value(2) == QLatin1String("ru") ? ruRU : enUS;
    QList<TCalcQEL> results = makeArchive(200, 11, 40);
    TStringGrid grid;
    FillBasicGrid(grid, results, lang, puKPa);
    TReportChoice c;
    c.kind = TReportKind::Table;
    c.First = 1;
    c.Count = int(results.size());
    TReportPreviewForm form(nullptr);
    form.ApplyLanguage(lang);
    form.resize(1000, 820);
    form.Execute(std::make_unique<TPreparedReport>(grid, results, c, lang, QImage(), kCreated));
    form.ActionPageWidthExecute();
    // A find, so that the picture shows a marked cell too.
    form.findBox()->setText(grid.cell(2, 6));
    form.ActionFindNextExecute();
    QApplication::processEvents();
    if (!form.grab().save(args[1])) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
