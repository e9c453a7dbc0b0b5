// The PDF writer read back by readers it did not write: pages drawn by poppler look as the
// same painting does in an image, pdftotext gives the texts back, pdffonts finds every font
// embedded as a subset with its map to characters, and a failed write is reported.
#include "reports/PdfWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kDpi = 300;
const QSizeF kA4(210, 297);

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QFont font(const char* family, double points, bool bold = false)
{
    QFont f(QString::fromLatin1(family));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// A page of what reports draw: fills, frames, a dashed line, a curve clipped to a box, a
// rotated caption, a picture with transparency and texts in two scripts.
void paintScene(QPainter& p, int page)
{
    p.fillRect(QRectF(200, 200, 600, 300), QColor(30, 90, 200));
    p.setPen(QPen(Qt::black, 6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(150, 150, 2000, 1200));
    p.setPen(QPen(Qt::darkGreen, 8, Qt::DashLine));
    p.drawLine(QPointF(200, 1300), QPointF(2100, 1300));
    p.save();
    p.setClipRect(QRectF(1000, 200, 600, 600));
    p.setPen(QPen(Qt::red, 10));
    QPainterPath curve;
    curve.moveTo(900, 900);
    curve.cubicTo(1100, 0, 1500, 1200, 1800, 100);
    p.drawPath(curve);
    p.setBrush(QColor(250, 200, 0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(1550, 750), 200, 200);
    p.restore();
    p.save();
    p.translate(300, 1150);
    p.rotate(-90);
    p.setFont(font("Liberation Sans", 14, true));
    p.setPen(Qt::black);
    p.drawText(QPointF(0, 0), QStringLiteral("Pressure"));
    p.restore();
    QImage picture(80, 40, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter ip(&picture);
        ip.fillRect(0, 0, 40, 40, Qt::magenta);
    }
    p.drawImage(QRectF(1700, 900, 400, 200), picture);
    p.setFont(font("Liberation Sans", 12));
    p.setPen(Qt::black);
    p.drawText(QPointF(400, 1700), QStringLiteral("Page %1 of the scene").arg(page + 1));
}

double blockDifference(const QImage& a, const QImage& b)
{
    // Averages over blocks of 16 pixels: edges smoothed by different rasterisers agree, a
    // missing or misplaced shape does not.
    const QSize s = a.size() / 16;
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8)
                         .scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8)
                         .scaled(s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double worst = 0;
    for (int r = 0; r < s.height(); ++r)
        for (int c = 0; c < s.width(); ++c)
            worst = std::max(
                worst, std::abs(double(x.constScanLine(r)[c]) - double(y.constScanLine(r)[c])));
    return worst;
}

// A device that takes `room` bytes and then fails, as a full disk does.
class TFullDevice : public QIODevice
{
public:
    explicit TFullDevice(qint64 room) : fRoom(room) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        if (len > fRoom)
            return -1;
        fRoom -= len;
        return len;
    }

private:
    qint64 fRoom;
};

} // namespace

class TestPdfWriter : public QObject
{
    Q_OBJECT
private slots:
    void pagesLookAsTheyArePainted();
    void textsReadBackAndFontsAreEmbeddedSubsets_data();
    void textsReadBackAndFontsAreEmbeddedSubsets();
    void aFailedWriteIsReported();
};

void TestPdfWriter::pagesLookAsTheyArePainted()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scene.pdf"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        TPdfWriter pdf(&file, kA4, kDpi);
        QPainter p(&pdf);
        for (int page = 0; page < 2; ++page) {
            if (page > 0)
                QVERIFY(pdf.newPage());
            paintScene(p, page);
        }
        QVERIFY(p.end());
        QVERIFY(!pdf.failed());
    }
    constexpr int kShownDpi = 60;
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(kShownDpi), QStringLiteral("-png"), path,
         dir.filePath(QStringLiteral("p"))});
    for (int page = 0; page < 2; ++page) {
        const QImage shown(dir.filePath(QStringLiteral("p-%1.png").arg(page + 1)));
        QVERIFY(!shown.isNull());
        QImage painted(shown.size(), QImage::Format_RGB32);
        painted.fill(Qt::white);
        // Fonts in points take the writer's resolution; the painter scales it down.
        painted.setDotsPerMeterX(qRound(kDpi / 0.0254));
        painted.setDotsPerMeterY(qRound(kDpi / 0.0254));
        QPainter p(&painted);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(double(kShownDpi) / kDpi, double(kShownDpi) / kDpi);
        paintScene(p, page);
        p.end();
        QImage blank(shown.size(), QImage::Format_RGB32);
        blank.fill(Qt::white);
        // The scene is far from a blank page, and the PDF close to the painting.
        QVERIFY(blockDifference(painted, blank) > 100);
        const double diff = blockDifference(shown, painted);
        QVERIFY2(diff < 40,
                 qPrintable(QStringLiteral("page %1 differs by %2").arg(page + 1).arg(diff)));
    }
}

void TestPdfWriter::textsReadBackAndFontsAreEmbeddedSubsets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::addColumn<int>("times"); // by the writer's own lines and by QPainter's
    QTest::newRow("latin") << u"Wall 1, m 0.800 s/cm³ at 20.5 °C"_qs
                           << u"Wall 1, m 0.800 s/cm³ at 20.5 °C"_qs << 2;
    QTest::newRow("cyrillic") << u"Стена Б-2 № 14 — ёмкость"_qs << u"Стена Б-2 № 14 — ёмкость"_qs
                              << 2;
    // A tab is a blank in a line of the writer's; QPainter sets the next word at a tab stop.
    QTest::newRow("a tab") << u"left\tright"_qs << u"left right"_qs << 1;
    // A character of no font embedded is drawn in Qt's fallback as an outline; the rest of
    // the line stays text.
    QTest::newRow("other script") << u"note 漢 end"_qs << u"note end"_qs << 2;
}

void TestPdfWriter::textsReadBackAndFontsAreEmbeddedSubsets()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    QFETCH(int, times);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.pdf"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        TPdfWriter pdf(&file, kA4, kDpi);
        QPainter p(&pdf);
        const QFont regular = font("Liberation Sans", 12);
        pdf.drawPlainText(p.combinedTransform(), QPointF(200, 400), regular, text);
        p.setFont(font("Liberation Sans", 12, true));
        p.drawText(QPointF(200, 700), text);
        QVERIFY(p.end());
    }
    const QString shown = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    QCOMPARE(shown.count(readBack), times);
    const QStringList fonts =
        run(QStringLiteral("pdffonts"), {path}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    QVERIFY(fonts.size() >= 2);
    for (const QString& line : fonts) {
        const QStringList f = line.simplified().split(u' ');
        if (!f.first().contains(u'+'))
            continue; // a fallback font's glyphs are outlines, not a font
        // name type type encoding emb sub uni object generation
        QVERIFY2(f.size() >= 7, qPrintable(line));
        QCOMPARE(f.mid(f.size() - 5, 3), (QStringList{u"yes"_qs, u"yes"_qs, u"yes"_qs}));
    }
}

void TestPdfWriter::aFailedWriteIsReported()
{
    for (const qint64 room : {0, 100, 5000}) {
        TFullDevice device(room);
        TPdfWriter pdf(&device, kA4, kDpi);
        QPainter p(&pdf);
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                pdf.newPage();
            paintScene(p, page);
        }
        p.end();
        QVERIFY2(pdf.failed(), qPrintable(QString::number(room)));
    }
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    TPdfWriter pdf(&whole, kA4, kDpi);
    QPainter p(&pdf);
    paintScene(p, 0);
    p.end();
    QVERIFY(!pdf.failed());
    QVERIFY(whole.data().endsWith("%%EOF\n"));
}

QTEST_MAIN(TestPdfWriter)
#include "tst_pdfwriter.moc"
