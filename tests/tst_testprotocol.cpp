// The test protocol read back with pdftotext: every item a testing laboratory's report
// must hold, the number and "page N of M" on every page, the end mark after the last line
// only, every result once; in both languages.
#include "ResultBuilder.h"
#include "data/ProtocolForm.h"
#include "reports/TestProtocol.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

TQelInfo instrument(uint16_t serial)
{
    // Zeroed device info carrying only the device type and the serial.
    TQelInfo i{};
    i.DevType = dev13;
    i.SerialNumber = serial;
    return i;
}

QList<TCalcQEL> results(int count)
{
    QList<TCalcQEL> out;
    for (int i = 0; i < count; ++i) {
        // Numbers 1000 + i are distinct, so each result can be counted in the output. Every third
        // result belongs to the Cyrillic object, and the rest to "Wall".
        TCalcQEL r = TResultBuilder()
                         .number(uint16_t(1000 + i))
                         .object(i % 3 == 0 ? QStringLiteral("Плита П-1") : QStringLiteral("Wall"))
                         .material(QStringLiteral("B25"))
                         .m(8.0f + float(i % 7))
                         .w(uint32_t(4 + i % 5))
                         .at({24, 5, int8_t(1 + i % 28), 10, int8_t(i % 60)});
        // Two instruments alternate between results.
        r.Instrument = instrument(i % 2 ? 5 : 29);
        out.append(r);
    }
    return out;
}

TProtocolForm form()
{
    // Every field is filled, so each must appear in the protocol.
    TProtocolForm f;
    f.number = QStringLiteral("LAB-2026/117");
    f.customer = QStringLiteral("Stroy Trust");
    f.customerContact = QStringLiteral("+7 495 000 00 00");
    f.site = QStringLiteral("Riverside block 4");
    f.method = QStringLiteral("Vacuum air permeability");
    f.received = QDate(2024, 4, 30);
    f.issued = QDate(2024, 6, 3);
    f.operatorName = QStringLiteral("I. Petrov");
    f.authorisedBy = QStringLiteral("A. Smirnova");
    f.authorisedFunction = QStringLiteral("Head of laboratory");
    f.deviations = QStringLiteral("Surface wetted");
    f.replaces = QStringLiteral("LAB-2026/101");
    f.rule = TDecisionRule::Mean;
    // Only "Wall" has a requirement, so the other object must come out with no verdict.
    f.requirements = {{QStringLiteral("Wall"), TRequirement{6u, 10.0}}};
    return f;
}

// The text of each page.
QStringList pagesOf(const QByteArray& pdf, const QString& dir)
{
    // pdftotext reads only files, so the PDF is written to the temporary directory first. A failed
    // write returns no pages, and the page count check then fails.
    const QString path = dir + QStringLiteral("/p.pdf");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return {};
    f.close();
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // A run that does not finish within 60 seconds, including one that fails to start, aborts all
    // tests.
    if (!p.waitForFinished(60000))
        qFatal("pdftotext (poppler-utils) is needed to read the PDFs back");
    // pdftotext ends each page with a form feed, so the split leaves an empty piece after the last
    // page, which is dropped.
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

class TestTestProtocol : public QObject
{
    Q_OBJECT
private slots:
    void readsBackWhole_data()
    {
        QTest::addColumn<int>("lang");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("end");
        // Each item only has to appear somewhere in the whitespace-collapsed text. In head, %1 is
        // the page and %2 the total.
        QTest::newRow("en") << int(enUS)
                            << QStringList{"TEST PROTOCOL No. LAB-2026/117",
                                           "Laboratory",
                                           "Central Lab",
                                           "Place of testing",
                                           "Riverside block 4",
                                           "Customer",
                                           "Stroy Trust",
                                           "+7 495 000 00 00",
                                           "Test method",
                                           "Vacuum air permeability",
                                           "Items tested",
                                           "Date of receipt",
                                           "30.04.2024",
                                           "Dates of testing",
                                           "Date of issue",
                                           "03.06.2024",
                                           "Sampling plan",
                                           "not applicable",
                                           "Surface wetted",
                                           "LAB-2026/101",
                                           "external providers",
                                           "relate only to the items tested",
                                           "except in full",
                                           "A. Smirnova",
                                           "Head of laboratory",
                                           "I. Petrov",
                                           "mean:",
                                           "does not conform",
                                           "no verdict",
                                           "m, s/cm³"}
                            << "Test protocol No. LAB-2026/117 · page %1 of %2"
                            << "End of protocol";
        QTest::newRow("ru") << int(ruRU)
                            << QStringList{"ПРОТОКОЛ ИСПЫТАНИЙ № LAB-2026/117",
                                           "Лаборатория",
                                           "Место испытаний",
                                           "Заказчик",
                                           "Метод испытаний",
                                           "Объекты испытаний",
                                           "Даты испытаний",
                                           "Дата выпуска",
                                           "План отбора",
                                           "не применяется",
                                           "внешних поставщиков",
                                           "только к объектам",
                                           "не полностью",
                                           "Утвердил",
                                           "среднее:",
                                           "m, с/см³",
                                           "Плита П-1"}
                            << "Протокол испытаний № LAB-2026/117 · стр. %1 из %2"
                            << "Конец протокола";
    }
    void readsBackWhole()
    {
        QFETCH(int, lang);
        QFETCH(QStringList, items);
        QFETCH(QString, head);
        QFETCH(QString, end);
        QTemporaryDir dir;
        // The object "Wall" holds more results than one table of the protocol takes.
        TProtocolInput in{form(), results(650), {}, TLang(lang)};
        in.letterhead.lines = {QStringLiteral("Central Lab"), QStringLiteral("1 Test Street")};
        QString error;
        // An empty result means failure, with the reason in error.
        const QByteArray pdf = ProtocolPdf(in, error);
        QVERIFY2(!pdf.isEmpty(), qPrintable(error));
        const QStringList pages = pagesOf(pdf, dir.path());
        QVERIFY(pages.size() > 2);
        // simplified() collapses line breaks and runs of spaces, so an item wrapped across lines
        // still matches.
        const QString all = pages.join(u'\n').simplified(); // a cell may wrap a text
        for (const QString& item : items)
            QVERIFY2(all.contains(item), qPrintable(item));
        for (int i = 0; i < pages.size(); ++i) {
            // Every page must carry its own number and the total, counted from 1.
            QVERIFY2(pages[i].contains(head.arg(i + 1).arg(pages.size())), qPrintable(pages[i]));
            QCOMPARE(pages[i].contains(end), i == pages.size() - 1);
        }
        // The end mark is the last line.
        QVERIFY(pages.last().trimmed().endsWith(end));
        // Every result once: its number appears in exactly one table row.
        for (int i = 0; i < 650; ++i)
            QCOMPARE(all.count(QString::number(1000 + i)), 1);
    }

    // A form read from JSON gives back what was written; a bad form names what is wrong.
    void formsReadBack()
    {
        QString error;
        const TProtocolForm f = form();
        // Goes through JSON text, not only the object, as a file would.
        const auto back =
            ProtocolFormFromJson(QJsonDocument(ProtocolFormToJson(f)).toJson(), enUS, error);
        QVERIFY2(back, qPrintable(error));
        // Every field, the requirements included, must come back equal.
        QCOMPARE(*back, f);
        // Each bad form must fail, and its error must contain the phrase that names the key or
        // value at fault; a bad requirement names its object.
        const struct
        {
            const char* json;
            const char* says;
        } bad[] = {
            {"[]", "JSON object"},
            {R"({"issued":"2024-06-03"})", "\"number\""},
            {R"({"number":"1"})", "\"issued\""},
            {R"({"number":"1","issued":"2024-13-03"})", "not a date"},
            {R"({"number":"1","issued":"2024-06-03","rule":"all"})", "\"each\" or \"mean\""},
            {R"({"number":"1","issued":"2024-06-03","requirements":{"W":{"min_w":6.5}}})", "\"W\""},
            {R"({"number":"1","issued":"2024-06-03","requirements":{"W":{"min_m":"9"}}})", "\"W\""},
            {R"({"number":7,"issued":"2024-06-03"})", "\"number\""},
        };
        // error is reused, so each message checked is the one from that case.
        for (const auto& b : bad) {
            QVERIFY2(!ProtocolFormFromJson(b.json, enUS, error), b.json);
            QVERIFY2(error.contains(QString::fromUtf8(b.says)), qPrintable(error));
        }
    }
};

// Needs a full application object.
QTEST_MAIN(TestTestProtocol)
#include "tst_testprotocol.moc"
