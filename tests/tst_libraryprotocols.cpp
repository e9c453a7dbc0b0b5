// The library window's requirements, verdicts and test protocols: the requirements edited in
// their dialog and kept in the library, the Verdict column following them, a protocol of the
// chosen results issued and kept, and the protocols kept given again byte for byte or amended.
#include "FakePortSource.h"
#include "ImportAs.h"
#include "LibraryResults.h"
#include "PdfText.h"
#include "RecordingPrompter.h"
#include "data/ResultColumns.h"
#include "data/StringGrid.h"
#include "library/Library.h"
#include "windows/General.h"
#include "windows/LibraryForm.h"
#include "windows/LibraryProtocolsForm.h"
#include "windows/LibraryRequirements.h"
#include "windows/ProtocolDialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>

namespace {

using TSavePrompter = testsupport::TSavingPrompter;

using testsupport::setName;

TCalcQEL result(int day, int num, const QString& object, float m)
{
    return testsupport::libraryResult(day, num, object, m);
}

using testsupport::pdfText;

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `act`, which opens a modal dialog of type D; `fill` acts on it once it is up, and it
// is closed after unless `fill` closed it. False when no such dialog came.
template <typename D>
bool onDialog(const std::function<void()>& act, const std::function<void(D&)>& fill)
{
    bool seen = false;
    QTimer::singleShot(0, qApp, [&] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = true;
        fill(*d);
        if (d->isVisible())
            d->reject();
    });
    act();
    return seen;
}

void setCell(QTableWidget* t, int row, int column, const QString& text)
{
    if (!t->item(row, column))
        t->setItem(row, column, new QTableWidgetItem);
    t->item(row, column)->setText(text);
}

// Bridge: m 4, 8, 12, 16 (days 1 to 4); Pier: m 2, 3 (days 10, 11). A window over them, the
// library beside the settings, in English, results kept in the library.
struct Fixture
{
    Fixture()
    {
        qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
        qputenv("QEL_LIBRARY", location().toLocal8Bit());
        {
            QSettings ini(dir.filePath(QStringLiteral("QEL.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Settings/Language"), int(enUS));
            ini.setValue(QStringLiteral("Settings/AutoClock"), 0);
            ini.setValue(QStringLiteral("Library/Keep"), 1);
        }
        TLibrary lib;
        QVERIFY(lib.open(location(), enUS));
        QList<TCalcQEL> all;
        for (int i = 0; i < 4; ++i)
            all << result(1 + i, i + 1, QStringLiteral("Bridge"), 4.0f * (i + 1));
        all << result(10, 10, QStringLiteral("Pier"), 2.0f)
            << result(11, 11, QStringLiteral("Pier"), 3.0f);
        TQelInfo info{};
        info.DevType = dev12;
        info.SerialNumber = 5;
        std::memcpy(info.SoftVersion, "1.07", 4);
        TLibraryImportCount c;
        QVERIFY(importAs(lib, info, all, QStringLiteral("site"), c));
        form = std::make_unique<TMainForm>(&ports, &prompter);
        form->show();
        form->findChild<QAction*>(QStringLiteral("ActionLibrary"))->trigger();
        w = form->libraryForm();
        QVERIFY(w);
    }
    ~Fixture()
    {
        form.reset();
        qunsetenv("QEL_CONFIG_DIR");
        qunsetenv("QEL_LIBRARY");
    }
    QString location() const { return dir.filePath(QStringLiteral("lib.sqlite")); }
    TRequirements requirements() const
    {
        TLibrary lib;
        return lib.open(location(), enUS) ? lib.requirements().value_or(TRequirements())
                                          : TRequirements();
    }
    // The verdicts the window shows, newest first; none without the column.
    QStringList verdicts() const
    {
        QStringList out;
        const int column = int(ColumnsFor(cuLibrary).size());
        if (w->model()->columnCount() <= column)
            return out;
        for (int row = 0; row < w->model()->rowCount(); ++row)
            out << w->model()->index(row, column).data().toString();
        return out;
    }
    // The main window's Verdict column; -1 when it has none.
    int mainVerdictColumn() const
    {
        for (int c = 0; c < form->grid()->colCount(); ++c)
            if (form->grid()->cell(c, 0) == QStringLiteral("Verdict"))
                return c;
        return -1;
    }
    void button(const char* name) { w->findChild<QPushButton*>(QLatin1String(name))->click(); }
    void filterObject(const QString& object)
    {
        w->findChild<QLineEdit*>(QStringLiteral("LibObject"))->setText(object);
        w->applyFilter();
    }
    // Issues the protocol of what the window has chosen, numbered `number`, into `file`.
    bool issue(const QString& number, const QString& file,
               const std::function<void(TProtocolDialog&)>& more = {})
    {
        prompter.saveNames = {dir.filePath(file)};
        return onDialog<TProtocolDialog>(
            [&] { button("LibProtocol"); },
            [&](TProtocolDialog& d) {
                d.numberEdit()->setText(number);
                if (more)
                    more(d);
                d.findChild<QPushButton*>(QStringLiteral("ProtocolPdf"))->click();
            });
    }

    QTemporaryDir dir;
    TFakePortSource ports;
    TSavePrompter prompter;
    std::unique_ptr<TMainForm> form;
    TLibraryForm* w = nullptr;
};

} // namespace

class TestLibraryProtocols : public QObject
{
    Q_OBJECT

private slots:
    // Added, changed and removed in the dialog, kept in the library; the Verdict column shows
    // only while a result shown has a requirement, and follows each edit at once.
    void requirementsEditedAndJudged()
    {
        Fixture f;
        QCOMPARE(f.verdicts(), QStringList());
        // The main window's table judges by the library's requirements too.
        f.button("LibOpen");
        QVERIFY(f.form->workspace().device());
        QCOMPARE(f.mainVerdictColumn(), -1);
        QVERIFY(onDialog<TRequirementsDialog>(
            [&] { f.button("LibRequirements"); },
            [](TRequirementsDialog& d) {
                QCOMPARE(d.table()->rowCount(), 0);
                d.addRow();
                setCell(d.table(), 0, 0, QStringLiteral("Bridge"));
                // A decimal comma reads in any language.
                setCell(d.table(), 0, 2, QStringLiteral("8,5"));
                d.addRow(); // left empty: no requirement
                d.findChild<QPushButton*>(QStringLiteral("RequirementsOk"))->click();
            }));
        TRequirements expected{{QStringLiteral("Bridge"), TRequirement{std::nullopt, 8.5}}};
        QCOMPARE(f.requirements(), expected);
        // Newest first: Pier 3, 2; Bridge 16, 12, 8, 4.
        QCOMPARE(
            f.verdicts(),
            (QStringList{{}, {}, "conforms", "conforms", "does not conform", "does not conform"}));
        QVERIFY(f.mainVerdictColumn() > 0);
        QCOMPARE(f.w->model()->headerData(int(ColumnsFor(cuLibrary).size()), Qt::Horizontal,
                                          Qt::DisplayRole),
                 QVariant(QStringLiteral("Verdict")));
        // The library cannot order by a verdict: a click on its caption keeps the order.
        const auto header = f.w->table()->horizontalHeader();
        header->setSortIndicator(rcM, Qt::DescendingOrder);
        header->setSortIndicator(int(ColumnsFor(cuLibrary).size()), Qt::AscendingOrder);
        QCOMPARE(header->sortIndicatorSection(), int(rcM));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(f.w->model()->index(0, rcM).data(Qt::UserRole).toDouble(), 16.0);
        header->setSortIndicator(-1, Qt::AscendingOrder);
        // No column where no result shown has a requirement.
        f.filterObject(QStringLiteral("pier"));
        QCOMPARE(f.verdicts(), QStringList());
        f.filterObject({});

        // Changed: the decimal point, a W grade; the dialog shows what the library holds.
        QVERIFY(onDialog<TRequirementsDialog>(
            [&] { f.button("LibRequirements"); },
            [](TRequirementsDialog& d) {
                QCOMPARE(d.table()->rowCount(), 1);
                QCOMPARE(d.table()->item(0, 2)->text(), QStringLiteral("8.5"));
                setCell(d.table(), 0, 2, QStringLiteral("12.0"));
                d.addRow();
                setCell(d.table(), 1, 0, QStringLiteral("Pier"));
                setCell(d.table(), 1, 1, QStringLiteral("w4"));
                d.findChild<QPushButton*>(QStringLiteral("RequirementsOk"))->click();
            }));
        expected = {{QStringLiteral("Bridge"), TRequirement{std::nullopt, 12.0}},
                    {QStringLiteral("Pier"), TRequirement{4, std::nullopt}}};
        QCOMPARE(f.requirements(), expected);
        QCOMPARE(f.verdicts().mid(2),
                 (QStringList{"conforms", "conforms", "does not conform", "does not conform"}));
        QVERIFY(!f.verdicts().value(0).isEmpty());

        // Removed, every one: the column goes.
        QVERIFY(onDialog<TRequirementsDialog>(
            [&] { f.button("LibRequirements"); },
            [](TRequirementsDialog& d) {
                d.table()->selectAll();
                d.removeRows();
                QCOMPARE(d.table()->rowCount(), 0);
                d.findChild<QPushButton*>(QStringLiteral("RequirementsOk"))->click();
            }));
        QCOMPARE(f.requirements(), TRequirements());
        QCOMPARE(f.verdicts(), QStringList());
        QCOMPARE(f.mainVerdictColumn(), -1);
    }

    // A row that does not read keeps the dialog open with the reason, in the user's
    // language, and the library as it was.
    void requirementsThatDoNotReadAreRefused_data()
    {
        QTest::addColumn<bool>("russian");
        QTest::addColumn<QStringList>("rows"); // object, W, m of each row
        QTest::addColumn<QString>("why");
        const auto row = [](const char* o, const char* w, const char* m) {
            return QStringList{QString::fromUtf8(o), QString::fromUtf8(w), QString::fromUtf8(m)};
        };
        QTest::newRow("two points") << false << row("Bridge", "", "1.2.3")
                                    << "The m of “Bridge” is a number from 0 (such as 10.5 or "
                                       "10,5), not “1.2.3”.";
        QTest::newRow("two commas") << true << row("Bridge", "", "1,2,3")
                                    << "m объекта «Bridge» — число не меньше 0 (например 10,5 "
                                       "или 10.5), а не «1,2,3».";
        QTest::newRow("comma and point") << false << row("Bridge", "", "1,2.3")
                                         << "The m of “Bridge” is a number from 0 (such as 10.5 "
                                            "or 10,5), not “1,2.3”.";
        QTest::newRow("negative") << false << row("Bridge", "", "-1")
                                  << "The m of “Bridge” is a number from 0 (such as 10.5 or "
                                     "10,5), not “-1”.";
        QTest::newRow("W with decimals") << true << row("Bridge", "6,5", "")
                                         << "Марка W объекта «Bridge» — целое число (например 6 "
                                            "или W6), а не «6,5».";
        QTest::newRow("no object") << false << row("", "W6", "") << "Row 1: name the object.";
        QTest::newRow("twice") << false << (row("Pier", "W4", "") + row("Pier", "", "2"))
                               << "The object “Pier” is listed twice.";
    }
    void requirementsThatDoNotReadAreRefused()
    {
        QFETCH(bool, russian);
        QFETCH(QStringList, rows);
        QFETCH(QString, why);
        Fixture f;
        if (russian)
            f.form->findChild<QAction*>(QStringLiteral("smRU"))->trigger();
        QVERIFY(onDialog<TRequirementsDialog>(
            [&] { f.button("LibRequirements"); },
            [&](TRequirementsDialog& d) {
                for (int i = 0; i < rows.size() / 3; ++i) {
                    d.addRow();
                    for (int c = 0; c < 3; ++c)
                        setCell(d.table(), i, c, rows[i * 3 + c]);
                }
                d.findChild<QPushButton*>(QStringLiteral("RequirementsOk"))->click();
                QVERIFY(d.isVisible());
                QCOMPARE(d.problemLabel()->text(), why);
            }));
        QCOMPARE(f.requirements(), TRequirements());
        QCOMPARE(f.verdicts(), QStringList());
    }

    // The protocol of the chosen results (else of all the filter takes): the same dialog as
    // the main window's, its PDF kept in the library with the requirements it states, and
    // the Verdict column judging by them at once.
    void protocolOfTheChosenResults()
    {
        Fixture f;
        auto* shortcut = f.w->findChild<QShortcut*>(QStringLiteral("LibProtocolShortcut"));
        QVERIFY(shortcut);
        QCOMPARE(shortcut->key(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        // Nothing chosen: every result the filter takes, each object a requirement row.
        QVERIFY(onDialog<TProtocolDialog>(
            [&] { emit shortcut->activated(); },
            [](TProtocolDialog& d) { QCOMPARE(d.requirementsTable()->rowCount(), 2); }));
        // The two newest Bridge results: 16 and 12.
        f.filterObject(QStringLiteral("Bridge"));
        f.w->table()->selectRow(0);
        f.w->table()->selectionModel()->select(
            f.w->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(f.issue(QStringLiteral("LIB-1"), QStringLiteral("lib-1"), [](TProtocolDialog& d) {
            QCOMPARE(d.requirementsTable()->rowCount(), 1);
            QCOMPARE(d.requirementsTable()->item(0, 0)->text(), QStringLiteral("Bridge"));
            d.findChild<QLineEdit*>(QStringLiteral("ProtocolCustomer"))
                ->setText(QStringLiteral("Stroy Ltd"));
            d.requirementsTable()->item(0, 2)->setText(QStringLiteral("14"));
        }));
        QCOMPARE(f.prompter.shown, QStringList{QStringLiteral("LIB-1.pdf")});
        const QString pdf = f.dir.filePath(QStringLiteral("lib-1.pdf"));
        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("LIB-1")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Stroy Ltd")));
        QVERIFY(text.contains(QStringLiteral("does not conform"))); // 12 < 14
        QVERIFY(f.form->statusText(0).contains(QStringLiteral("Protocol LIB-1 saved")));
        TLibrary lib;
        QVERIFY(lib.open(f.location(), enUS));
        const auto kept = lib.protocols();
        QVERIFY(kept && kept->size() == 1);
        QCOMPARE(kept->first().results, 2);
        QCOMPARE(lib.protocolPdf(QStringLiteral("LIB-1")).value_or(QByteArray()), fileBytes(pdf));
        QCOMPARE(f.requirements().value(QStringLiteral("Bridge")).minM, std::optional<double>(14));
        QCOMPARE(f.verdicts(), (QStringList{"conforms", "does not conform", "does not conform",
                                            "does not conform"}));
        // A number issued already is refused and writes no file.
        QVERIFY(f.issue(QStringLiteral("LIB-1"), QStringLiteral("again.pdf")));
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("again.pdf"))));
        QVERIFY(f.form->statusText(0).contains(QStringLiteral("LIB-1")));
    }

    // The protocols kept, listed; each given again byte for byte, and amended by a new one
    // that names it.
    void protocolsListedSavedAndAmended()
    {
        Fixture f;
        QVERIFY(
            f.issue(QStringLiteral("LIB-1"), QStringLiteral("first.pdf"), [](TProtocolDialog& d) {
                d.findChild<QLineEdit*>(QStringLiteral("ProtocolCustomer"))
                    ->setText(QStringLiteral("Stroy Ltd"));
            }));
        const QByteArray first = fileBytes(f.dir.filePath(QStringLiteral("first.pdf")));
        QVERIFY(!first.isEmpty());
        f.button("LibProtocols");
        TLibraryProtocolsForm* list = f.w->protocolsForm();
        QVERIFY(list && list->isVisible());
        QTableWidget* t = list->table();
        QCOMPARE(t->rowCount(), 1);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("LIB-1"));
        QCOMPARE(t->item(0, 1)->text(),
                 QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("Stroy Ltd"));
        QCOMPARE(t->item(0, 4)->text(), QStringLiteral("6"));

        t->selectRow(0);
        f.prompter.saveNames = {f.dir.filePath(QStringLiteral("copy"))};
        list->findChild<QPushButton*>(QStringLiteral("LibProtocolPdf"))->click();
        QCOMPARE(fileBytes(f.dir.filePath(QStringLiteral("copy.pdf"))), first);
        QVERIFY(f.form->statusText(0).contains(QStringLiteral("Protocol LIB-1 saved")));

        f.prompter.saveNames = {f.dir.filePath(QStringLiteral("amended.pdf"))};
        QVERIFY(onDialog<TProtocolDialog>(
            [&] { list->findChild<QPushButton*>(QStringLiteral("LibProtocolAmend"))->click(); },
            [](TProtocolDialog& d) {
                QCOMPARE(d.form().replaces, QStringLiteral("LIB-1"));
                QCOMPARE(d.form().number, QString());
                QCOMPARE(d.form().customer, QStringLiteral("Stroy Ltd"));
                d.numberEdit()->setText(QStringLiteral("LIB-2"));
                d.findChild<QPushButton*>(QStringLiteral("ProtocolPdf"))->click();
            }));
        QVERIFY(pdfText(f.dir.filePath(QStringLiteral("amended.pdf")))
                    .contains(QStringLiteral("LIB-1")));
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("LIB-2"));
        QCOMPARE(t->item(1, 2)->text(), QStringLiteral("LIB-1"));

        // The list follows the language.
        f.form->findChild<QAction*>(QStringLiteral("smRU"))->trigger();
        QCOMPARE(list->windowTitle(), QStringLiteral("Протоколы испытаний"));
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("Номер"));
    }
};

QTEST_MAIN(TestLibraryProtocols)
#include "tst_libraryprotocols.moc"
