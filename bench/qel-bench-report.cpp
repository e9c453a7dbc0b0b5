// Speed and memory figures of the reports. Not a test: it prints measurements for
// BENCHMARKS.md. Painting text needs a GUI application; it runs on the offscreen platform.
#include "data/CNumeric.h"
#include "data/CommentText.h"
#include "data/StringGrid.h"
#include "data/Views.h"
#include "reports/ReportChoice.h"
#include "reports/ReportEngine.h"
#include "reports/ReportExport.h"
#include "tests/ResultBuilder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A memory figure of the kernel's count for this process ("VmHWM:" the peak resident
// memory so far, "VmRSS:" the resident memory now), in bytes.
qint64 statusBytes(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

qint64 writtenBytes(TExportFormat format, const QString& path, int pages)
{
    qint64 bytes = 0;
    for (const QString& name :
         exportIsPicture(format) ? pictureFileNames(path, pages) : QStringList{path})
        bytes += QFile(name).size();
    return bytes;
}

void benchExport(TExportFormat format, TReportKind kind, const char* what,
                 const QList<TCalcQEL>& results, const TStringGrid& grid, const QString& dir)
{
    const int rows = int(results.size());
    const qint64 before = statusBytes("VmRSS:");
    QElapsedTimer t;
    t.start();
    TReportDataSet data(grid, results, enUS);
    data.ReportFirstLine = 1;
    data.ReportLinesTotal = rows;
    TReportEngine engine(layoutFor(kind), data);
    engine.paginate();
    const double paginated = double(t.nsecsElapsed()) / 1e9;
    const QString path = dir + QStringLiteral("/report.") + exportExtension(format);
    QString error;
    const bool ok = exportReport(engine, format, path, &error);
    const double total = double(t.nsecsElapsed()) / 1e9;
    const qint64 peak = statusBytes("VmHWM:");
    const qint64 bytes = writtenBytes(format, path, engine.pageCount());
    std::printf("%-4s of %d rows, %s: %s, %d pages, %.1f MB, pagination %.3f s, total %.2f s: "
                "%.0f rows/s; peak memory +%.1f MB\n",
                qPrintable(exportExtension(format).toUpper()), rows, what,
                ok ? "ok" : qPrintable(QStringLiteral("FAILED (%1)").arg(error)),
                engine.pageCount(), double(bytes) / 1e6, paginated, total, rows / total,
                double(peak - before) / 1e6);
    std::fflush(stdout);
    for (const QString& name : pictureFileNames(path, engine.pageCount()))
        QFile::remove(name);
}

// A report of three rows whose middle one holds a comment of 20,000 words: laid out over
// more than 20 pages, and each page shows a part of that one row.
void benchLongComment()
{
    QList<TCalcQEL> results = TableResults(3, QStringLiteral("A short note."));
    results[1].UserComment = CommentLinesToString({QStringLiteral("word ").repeated(20000)});
    TStringGrid grid;
    FillBasicGrid(grid, results, enUS, puKPa);
    QElapsedTimer t;
    t.start();
    TReportDataSet data(grid, results, enUS);
    data.ReportFirstLine = 1;
    data.ReportLinesTotal = 3;
    TReportEngine engine(layoutFor(TReportKind::TableWithComments), data);
    engine.paginate();
    const double paginated = double(t.nsecsElapsed()) / 1e6;
    engine.pageImage(0, 96);
    const double first = double(t.nsecsElapsed()) / 1e6;
    for (int i = 1; i < engine.pageCount(); ++i)
        engine.pageImage(i, 96);
    const double all = double(t.nsecsElapsed()) / 1e6;
    std::printf("a comment of 20,000 words in one row, table with comments: %d pages, "
                "pagination %.0f ms, first page painted at 96 dpi %.0f ms after the start, "
                "every page %.0f ms\n",
                engine.pageCount(), paginated, first, all);
    std::fflush(stdout);
}

QList<TCalcQEL> makeResults(int rows)
{
    return TableResults(rows, QStringLiteral("Sample taken near the north wall, second floor."));
}

} // namespace

// Each export runs in a process of its own, so that its peak memory is its own: memory that
// one export freed would hide the next one's growth.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qelfmt::keepCNumericLocale(); // the figures printed have a decimal point
    const QStringList args = app.arguments();
    if (args.size() < 3 || args[1] != QLatin1String("--only")) {
        for (const char* run : {"long-comment", "pdf", "pdf-comments", "html", "txt", "csv", "xlsx",
                                "bmp", "jpg", "gif"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(), {QStringLiteral("--only"), QLatin1String(run)});
            child.waitForFinished(-1);
        }
        return 0;
    }
    const QString run = args[2];
    if (run == QLatin1String("long-comment")) {
        benchLongComment();
        return 0;
    }
    // A full archive for the formats that grow with the rows; the pictures, one file per
    // page, with 100 pages (a full archive would be 1,286 files of several MB).
    constexpr int kRows = 65535;
    constexpr int kPictureRows = 47 + 99 * 51;
    const bool pictures =
        run == QLatin1String("bmp") || run == QLatin1String("jpg") || run == QLatin1String("gif");
    QList<TCalcQEL> results = makeResults(pictures ? kPictureRows : kRows);
    TStringGrid grid;
    FillBasicGrid(grid, results, enUS, puKPa);
    QTemporaryDir dir;
    const std::optional<TExportFormat> format =
        exportFormatForPath(QStringLiteral("r.") + run.section(u'-', 0, 0));
    if (!format)
        return 2;
    if (run == QLatin1String("pdf") || pictures)
        benchExport(*format, TReportKind::Table, "table", results, grid, dir.path());
    else
        benchExport(*format, TReportKind::TableWithComments, "table with comments", results, grid,
                    dir.path());
    return 0;
}
