// The main window's test protocol: the dialog filled and the PDF read back, the form
// remembered for the next protocol and across runs, the Verdict column and the statistics'
// verdicts following the requirements stated.
#include "FakePortSource.h"
#include "PdfText.h"
#include "RecordingPrompter.h"
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "data/ProtocolForm.h"
#include "data/StringGrid.h"
#include "i18n/Messages.h"
#include "library/Library.h"
#include "sim/SimArchive.h"
#include "windows/General.h"
#include "windows/ProtocolCommand.h"
#include "windows/ProtocolDialog.h"
#include "windows/StatisticsPanel.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace testsupport;

namespace {

using TProtocolPrompter = testsupport::TSavingPrompter;

// Two results of "Wall A" (m 12 and 8) and two of "Slab B" (m 3), in this order.
QList<TCalcQEL> fourResults()
{
    QList<TCalcQEL> r = makeArchive(4, 5, 40);
    const std::pair<const char16_t*, float> kinds[] = {
        {u"Wall A", 12.0f}, {u"Wall A", 8.0f}, {u"Slab B", 3.0f}, {u"Slab B", 3.0f}};
    for (int i = 0; i < 4; ++i)
        r[i] = TResultBuilder(r[i]).object(QStringView(kinds[i].first)).m(kinds[i].second);
    return r;
}

// A window started with the four results' file, its settings in a folder of their own;
// with `keep`, results are kept in the library beside the settings.
struct Window
{
    explicit Window(bool keep = false)
    {
        qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
        QVERIFY(writeSettings(dir.filePath(QStringLiteral("QEL.ini")),
                              {{QStringLiteral("Settings/Language"), int(enUS)},
                               {QStringLiteral("Library/Keep"), keep ? 1 : 0}}));
        QFile f(dir.filePath(QStringLiteral("site.qel1x")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(archiveFileBytes(fourResults()));
        f.close();
        form = std::make_unique<TMainForm>(&ports, &prompter, f.fileName());
        form->show();
    }
    ~Window() { qunsetenv("QEL_CONFIG_DIR"); }

    // Triggers the command; `fill` acts on the dialog once it is up.
    void protocol(const std::function<void(TProtocolDialog&)>& fill)
    {
        bool seen = false;
        QTimer::singleShot(0, form.get(), [&] {
            auto* d = qobject_cast<TProtocolDialog*>(QApplication::activeModalWidget());
            if (!d)
                return;
            seen = true;
            fill(*d);
            if (d->isVisible())
                d->reject();
        });
        form->findChild<QAction*>(QStringLiteral("ActionTestProtocol"))->trigger();
        QVERIFY(seen);
    }
    // The table's column headed `caption`; -1 when it has none.
    int column(const QString& caption) const
    {
        for (int c = 0; c < form->grid()->colCount(); ++c)
            if (form->grid()->cell(c, 0) == caption)
                return c;
        return -1;
    }

    QTemporaryDir dir;
    TFakePortSource ports;
    TProtocolPrompter prompter;
    std::unique_ptr<TMainForm> form;
};

using testsupport::pdfText;

// The requirement row of `object` in the dialog.
int requirementRow(const QTableWidget& t, const QString& object)
{
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.item(r, 0)->text() == object)
            return r;
    return -1;
}

} // namespace

class TstMainProtocol : public QObject
{
    Q_OBJECT
private slots:
    void issuesPdfAndRemembersTheForm();
    void cancelledLeavesNoTrace();
    void issuedProtocolsAreLibraryRecords();
    void issueDayIsTodayUnlessStillToCome_data();
    void issueDayIsTodayUnlessStillToCome();
    void fileNameIsTheNumberAFileCanHold_data();
    void fileNameIsTheNumberAFileCanHold();
};

void TstMainProtocol::fileNameIsTheNumberAFileCanHold_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"LAB-7"_qs << u"LAB-7.pdf"_qs;
    QTest::newRow("folders") << u"LAB-2026/117"_qs << u"LAB-2026-117.pdf"_qs;
    QTest::newRow("windows") << u"A\\B:C*D?\"E<F>G|H"_qs << u"A-B-C-D--E-F-G-H.pdf"_qs;
    QTest::newRow("cyrillic kept") << u"ПИ №5"_qs << u"ПИ №5.pdf"_qs;
    QTest::newRow("blank") << u"  "_qs << u"protocol.pdf"_qs;
}

void TstMainProtocol::fileNameIsTheNumberAFileCanHold()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QCOMPARE(ProtocolFileName(number), name);
}

void TstMainProtocol::issuesPdfAndRemembersTheForm()
{
    Window w;
    QCOMPARE(w.form->grid()->rowCountAll(), 5);
    QCOMPARE(w.column(QStringLiteral("Verdict")), -1);
    const QString pdf = w.dir.filePath(QStringLiteral("out/LAB-7")); // no suffix: .pdf added
    QVERIFY(QDir().mkpath(w.dir.filePath(QStringLiteral("out"))));
    w.prompter.saveNames = {pdf};
    w.protocol([](TProtocolDialog& d) {
        QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("ProtocolNumber"))->text(), QString());
        QCOMPARE(d.form().issued, QDate::currentDate());
        d.findChild<QLineEdit*>(QStringLiteral("ProtocolNumber"))->setText(QStringLiteral("LAB-7"));
        d.findChild<QLineEdit*>(QStringLiteral("ProtocolCustomer"))
            ->setText(QStringLiteral("Stroy Ltd"));
        auto* t = d.findChild<QTableWidget*>(QStringLiteral("ProtocolRequirements"));
        QCOMPARE(t->rowCount(), 2); // one row per object of the results
        t->item(requirementRow(*t, QStringLiteral("Wall A")), 2)->setText(QStringLiteral("10"));
        d.findChild<QPushButton*>(QStringLiteral("ProtocolPdf"))->click();
    });
    QCOMPARE(w.prompter.shown, QStringList{QStringLiteral("LAB-7.pdf")});
    QVERIFY(QFile::exists(pdf + QStringLiteral(".pdf")));
    const QString text = pdfText(pdf + QStringLiteral(".pdf"));
    QVERIFY2(text.contains(QStringLiteral("LAB-7")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Stroy Ltd")));
    QVERIFY(text.contains(QStringLiteral("does not conform")));
    QVERIFY(w.form->statusText(0).contains(QStringLiteral("Protocol LAB-7 saved")));

    // The requirement stated judges the table: Wall A's results, and none of Slab B's.
    const int v = w.column(QStringLiteral("Verdict"));
    QVERIFY(v > 0);
    QCOMPARE(w.form->grid()->cell(v, 1), QStringLiteral("conforms"));
    QCOMPARE(w.form->grid()->cell(v, 2), QStringLiteral("does not conform"));
    QCOMPARE(w.form->grid()->cell(v, 3), QString());
    QCOMPARE(w.form->grid()->cell(v, 4), QString());
    // The statistics name the verdict of each judged object and the rule.
    w.form->findChild<QAction*>(QStringLiteral("ActionStatistics"))->trigger();
    const QString verdicts = w.form->findChild<TStatisticsPanel*>()->verdictText();
    QVERIFY2(verdicts.contains(QStringLiteral("Wall A: does not conform")), qPrintable(verdicts));
    QVERIFY(verdicts.contains(QStringLiteral("each result")));
    QVERIFY(!verdicts.contains(QStringLiteral("Slab B")));

    // The next protocol starts from this one's form.
    w.protocol([](TProtocolDialog& d) {
        QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("ProtocolNumber"))->text(),
                 QStringLiteral("LAB-7"));
        QCOMPARE(d.form().customer, QStringLiteral("Stroy Ltd"));
        QCOMPARE(d.form().requirements.value(QStringLiteral("Wall A")).minM.value_or(-1), 10.0);
    });
    // And so does the next run's.
    QVERIFY(w.form->close());
    w.form.reset();
    w.form = std::make_unique<TMainForm>(&w.ports, &w.prompter,
                                         w.dir.filePath(QStringLiteral("site.qel1x")));
    QVERIFY(w.column(QStringLiteral("Verdict")) > 0);
    w.protocol([](TProtocolDialog& d) {
        QCOMPARE(d.form().number, QStringLiteral("LAB-7"));
        QCOMPARE(d.form().issued, QDate::currentDate());
    });
}

// Where results are kept, an issued protocol is a record of the library, its PDF byte for
// byte, and its number cannot be issued again: the second protocol writes no file.
void TstMainProtocol::issuedProtocolsAreLibraryRecords()
{
    Window w(true);
    QTRY_VERIFY_WITH_TIMEOUT(w.form->statusText(0).contains(Msg(msgLibKeptNew, enUS).arg(4)),
                             20000);
    const auto issue = [&](const QString& file) {
        w.prompter.saveNames = {w.dir.filePath(file)};
        w.protocol([](TProtocolDialog& d) {
            d.findChild<QLineEdit*>(QStringLiteral("ProtocolNumber"))
                ->setText(QStringLiteral("L-1"));
            auto* t = d.findChild<QTableWidget*>(QStringLiteral("ProtocolRequirements"));
            t->item(requirementRow(*t, QStringLiteral("Slab B")), 1)->setText(QStringLiteral("W8"));
            d.findChild<QPushButton*>(QStringLiteral("ProtocolPdf"))->click();
        });
    };
    issue(QStringLiteral("first.pdf"));
    QFile first(w.dir.filePath(QStringLiteral("first.pdf")));
    QVERIFY(first.open(QIODevice::ReadOnly));
    issue(QStringLiteral("second.pdf"));
    QVERIFY(!QFile::exists(w.dir.filePath(QStringLiteral("second.pdf"))));
    QVERIFY2(w.form->statusText(0).contains(QStringLiteral("L-1")),
             qPrintable(w.form->statusText(0)));
    QVERIFY(!w.form->statusText(0).contains(QStringLiteral("saved to")));
    TLibrary lib;
    QVERIFY(lib.open(w.dir.filePath(QStringLiteral("Library.sqlite")), enUS));
    const auto kept = lib.protocols();
    QVERIFY(kept);
    QCOMPARE(kept->size(), 1);
    QCOMPARE(lib.protocolPdf(QStringLiteral("L-1")).value_or(QByteArray()), first.readAll());
    // The requirement stated is the library's now.
    QCOMPARE(lib.requirements().value_or(TRequirements()).value(QStringLiteral("Slab B")).minW,
             std::optional<uint32_t>(8));
}

void TstMainProtocol::cancelledLeavesNoTrace()
{
    Window w;
    w.protocol([](TProtocolDialog& d) {
        auto* t = d.findChild<QTableWidget*>(QStringLiteral("ProtocolRequirements"));
        t->item(0, 2)->setText(QStringLiteral("10"));
        // A form that does not read is not issued: the dialog stays and says why.
        d.findChild<QPushButton*>(QStringLiteral("ProtocolPdf"))->click();
        QVERIFY(d.isVisible());
        QVERIFY(!d.findChild<QLabel*>(QStringLiteral("ProtocolProblem"))->text().isEmpty());
    });
    QVERIFY(w.prompter.shown.isEmpty());
    QVERIFY(w.form->config().ProtocolForm.isEmpty());
    QCOMPARE(w.column(QStringLiteral("Verdict")), -1);
}

void TstMainProtocol::issueDayIsTodayUnlessStillToCome_data()
{
    const QDate today = QDate::currentDate();
    QTest::addColumn<QDate>("remembered");
    QTest::addColumn<QDate>("shown");
    QTest::newRow("past") << today.addDays(-40) << today;
    QTest::newRow("today") << today << today;
    QTest::newRow("to come") << today.addDays(3) << today.addDays(3);
}

void TstMainProtocol::issueDayIsTodayUnlessStillToCome()
{
    QFETCH(QDate, remembered);
    QFETCH(QDate, shown);
    TProtocolForm last;
    last.number = QStringLiteral("LAB-1");
    last.issued = remembered;
    last.requirements.insert(QStringLiteral("Slab B"), TRequirement{std::nullopt, 5.0});
    Window w;
    w.form->close();
    w.form.reset();
    // The form as the settings keep it, read at the next start.
    QSettings ini(w.dir.filePath(QStringLiteral("QEL.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Protocol/Form"),
                 QString::fromLatin1(QJsonDocument(ProtocolFormToJson(last)).toJson().toBase64()));
    ini.sync();
    w.form = std::make_unique<TMainForm>(&w.ports, &w.prompter,
                                         w.dir.filePath(QStringLiteral("site.qel1x")));
    // Slab B's results (m 3) do not reach 5; Wall A has no requirement.
    const int v = w.column(QStringLiteral("Verdict"));
    QVERIFY(v > 0);
    QCOMPARE(w.form->grid()->cell(v, 1), QString());
    QCOMPARE(w.form->grid()->cell(v, 3), QStringLiteral("does not conform"));
    w.protocol([&](TProtocolDialog& d) {
        QCOMPARE(d.form().issued, shown);
        QCOMPARE(d.form().number, QStringLiteral("LAB-1"));
    });
}

QTEST_MAIN(TstMainProtocol)
#include "tst_mainprotocol.moc"
