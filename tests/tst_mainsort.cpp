// The main table sorted by its headers and narrowed by the find bar, and the commands that
// work on the rows shown: the order and the rows are read back from what the window gives
// (cells, clipboard, report pages, files, the stand-in's requests), never from the proxy.
#include "FakePortSource.h"
#include "RecordingPrompter.h"
#include "ResultBuilder.h"
#include "TestSupport.h"
#include "data/CommentText.h"
#include "data/Views.h"
#include "device/Protocol.h"
#include "i18n/Messages.h"
#include "sim/QelSim.h"
#include "windows/ChartSink.h"
#include "windows/FindBar.h"
#include "windows/General.h"
#include "windows/ReportPreviewForm.h"
#include "windows/trans.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int kNumCol = 2; // the № column

class Prompter : public testsupport::TRecordingPrompter
{
public:
    bool ask(QWidget*, const QString&, const QString& question) override
    {
        questions.append(question);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    QString saveFileName(QWidget*, const QString&) override { return saveName; }
    QStringList questions;
    QList<bool> answers;
    bool defaultAnswer = false;
    QString saveName;
};

// Chosen so that the texts order otherwise than the values: days before years, 10.00
// before 9.50, № 100 before 9, "—" and NAN among numbers, names in both alphabets and
// cases, ties in m, Patm and t.
QList<TCalcQEL> typedFixture()
{
    auto r = [](TQelDateTime at, uint16_t num, uint32_t w, const char16_t* object,
                const char16_t* material, float m, uint8_t mode, float h, uint16_t air, float t,
                const char16_t* comment) {
        return TResultBuilder()
            .at(at)
            .number(num)
            .w(w)
            .object(QString::fromUtf16(object))
            .material(QString::fromUtf16(material))
            .m(m)
            .measMode(mode)
            .h(h)
            .air(air)
            .temperature(t)
            .series(8, 1)
            .ramp(8, uint16_t(3000 + num))
            .comment(QString::fromUtf16(comment))
            .build();
    };
    return {
        r({24, 3, 5, 10, 0}, 9, 10, u"Мост", u"beton", 10.0f, 1, 1.5f, 9900, 3.0f, u"Трещина"),
        r({23, 4, 1, 9, 30}, 10, 9, u"dam", u"Бетон", 9.5f, 0, 2.0f, 10130, -5.0f, u""),
        r({24, 12, 31, 8, 0}, 2, 100, u"Arch", u"steel", 0.0f, 1, 0.5f, 10132, kNaN,
          u"crack in ARCH"),
        r({24, 3, 5, 9, 59}, 100, 1, u"мост", u"B", 0.25f, 1, 12.0f, 10000, 21.0f, u""),
        r({25, 1, 2, 23, 59}, 1, 2, u"Zed", u"a", 2.0f, 1, kNaN, 9900, 3.0f, u""),
        // Fifteen letters: the whole name field, no terminating zero.
        r({22, 7, 7, 7, 7}, 55, 55, u"Железобетонный1", u"Бетон B25", 9.5f, 1, 3.0f, 10200, 3.0f,
          u"ёЛКА"),
    };
}

// The typed fixture with a = 1/m of 100, 10, 250, none, 99 and 1200: the table writes
// those of 99.5 and more in scientific notation.
QList<TCalcQEL> largeFlowFixture()
{
    QList<TCalcQEL> out = typedFixture();
    const float m[] = {0.01f, 0.1f, 0.004f, 0.0f, 0.0101f, 0.0008f};
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = TResultBuilder(out[i]).m(m[i]);
    return out;
}

// A window with `results` opened from a file at start.
struct Window
{
    explicit Window(const QList<TCalcQEL>& results, TLang lang = enUS)
    {
        qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
        // The library is off: its import beside the window would add to the status at a
        // moment of its own.
        testsupport::writeSettings(dir.filePath(QStringLiteral("QEL.ini")),
                                   {{QStringLiteral("Settings/Language"), int(lang)},
                                    {QStringLiteral("Settings/AutoClock"), 0},
                                    {QStringLiteral("Library/Keep"), 0}});
        const QString file = dir.filePath(QStringLiteral("a.qel1x"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(testsupport::archiveFileBytes(results));
        f.close();
        prompter.language = lang;
        form = std::make_unique<TMainForm>(&ports, &prompter, file);
        form->resize(1400, 700);
        form->show();
        form->activateWindow();
        shown = QTest::qWaitForWindowActive(form.get()) && form->resultViewsShown();
    }
    ~Window()
    {
        form.reset();
        qunsetenv("QEL_CONFIG_DIR");
    }
    QTemporaryDir dir;
    TFakePortSource ports;
    Prompter prompter;
    std::unique_ptr<TMainForm> form;
    bool shown = false;
};

QTableView* view(TMainForm& form)
{
    return form.basicGrid();
}

const QList<TCalcQEL>& held(TMainForm& form)
{
    return form.workspace().device()->archive();
}

// The results' numbers, as the table's rows show them from the top.
QList<int> shownNumbers(TMainForm& form)
{
    QList<int> out;
    const QAbstractItemModel* m = view(form)->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out.append(m->index(r, kNumCol).data().toInt());
    return out;
}

// The numbers of the rows chosen, ascending.
QList<int> selectedNumbers(TMainForm& form)
{
    QList<int> out;
    for (const QModelIndex& i : view(form)->selectionModel()->selectedRows(kNumCol))
        out.append(i.data().toInt());
    std::sort(out.begin(), out.end());
    return out;
}

// The workspace index of the result with number `num`.
int indexOfNumber(TMainForm& form, int num)
{
    const QList<TCalcQEL>& list = held(form);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].num() == num)
            return int(i);
    return -1;
}

QList<int> numbersOf(const QList<TCalcQEL>& results)
{
    QList<int> out;
    for (const TCalcQEL& c : results)
        out.append(c.num());
    return out;
}

void clickHeader(TMainForm& form, int column)
{
    QTableView* v = view(form);
    v->scrollTo(v->model()->index(0, column));
    QHeaderView* h = v->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2,
                    h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

// The comment box's text for a stored comment.
QString shownComment(const QString& stored)
{
    const QStringList lines = CommentStringToLines(stored);
    QString text = lines.join(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        text += u'\n';
    return text;
}

// Types text key by key, letters of any alphabet included.
void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Ctrl+F, as typed in the window.
void openFind(TMainForm& form)
{
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(form.findBar()->isVisible());
}

void trigger(TMainForm& form, const char* action)
{
    QAction* a = form.findChild<QAction*>(QString::fromLatin1(action));
    QVERIFY2(a, action);
    a->trigger();
}

// Selects the table's rows first..last as a user's drag would.
void selectRows(TMainForm& form, int first, int last)
{
    QTableView* t = view(form);
    QAbstractItemModel* m = t->model();
    t->selectionModel()->setCurrentIndex(m->index(first, 0), QItemSelectionModel::NoUpdate);
    t->selectionModel()->select(
        QItemSelection(m->index(first, 0), m->index(last, m->columnCount() - 1)),
        QItemSelectionModel::ClearAndSelect);
}

// A cell's value for ordering, read from its text as a user reads it; none for "—", NAN
// and the like.
struct Key
{
    std::optional<double> number;
    QString folded, exact;
    bool defined() const { return number.has_value() || !exact.isEmpty(); }
};

Key keyOfCells(const TStringGrid& grid, int column, int row)
{
    const QString text = grid.cell(column, row);
    Key k;
    switch (column) {
    case 0: {
        const QDateTime at(QDate::fromString(text, QStringLiteral("dd.MM.yyyy")),
                           QTime::fromString(grid.cell(1, row), QStringLiteral("hh:mm")));
        if (at.isValid())
            k.number = double(at.toSecsSinceEpoch());
        return k;
    }
    case 1: {
        const QTime t = QTime::fromString(text, QStringLiteral("hh:mm"));
        if (t.isValid())
            k.number = t.msecsSinceStartOfDay();
        return k;
    }
    case 4:
    case 5:
        k.folded = text.toCaseFolded();
        k.exact = text;
        return k;
    default: {
        // W shows its number after a letter.
        const QString digits = column == 3 ? text.mid(1) : text;
        bool ok = false;
        double v = QLocale().toDouble(digits, &ok);
        if (!ok)
            v = QLocale::c().toDouble(digits, &ok);
        if (ok && std::isfinite(v))
            k.number = v;
        return k;
    }
    }
}

// The expected order of the workspace's results under a sort: values in the direction,
// "—" last, equal values in the results' own order.
QList<int> expectedOrder(const TStringGrid& grid, int results, int column, bool ascending)
{
    QList<int> order;
    QList<Key> keys;
    for (int i = 0; i < results; ++i) {
        order.append(i);
        keys.append(keyOfCells(grid, column, i + 1));
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Key& ka = keys[a];
        const Key& kb = keys[b];
        if (ka.defined() != kb.defined())
            return ka.defined();
        if (!ka.defined())
            return false;
        if (ka.number) {
            if (*ka.number == *kb.number)
                return false;
            return ascending == (*ka.number < *kb.number);
        }
        if (ka.folded != kb.folded)
            return ascending == (ka.folded < kb.folded);
        if (ka.exact != kb.exact)
            return ascending == (ka.exact < kb.exact);
        return false;
    });
    return order;
}

// Results of an archive file as its bytes say: per result the record, the samples and
// the comment, after the identity and the count.
QList<TCalcQEL> readArchive(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    qsizetype at = qsizetype(sizeof(TQelInfo));
    auto i32 = [&] {
        int32_t v = 0;
        std::memcpy(&v, b.constData() + at, 4);
        at += 4;
        return qFromLittleEndian(v);
    };
    QList<TCalcQEL> out;
    for (int n = i32(); n > 0 && at < b.size(); --n) {
        TCalcQEL c;
        DecodeResult(c.model(), QByteArrayView(b.constData() + at, 88), c);
        at += 88;
        at += qsizetype(i32()) * 2;
        const int chars = i32();
        c.UserComment = QString(reinterpret_cast<const QChar*>(b.constData() + at), chars);
        at += qsizetype(chars) * 2;
        out.append(c);
    }
    return out;
}

} // namespace

class TestMainSort : public QObject
{
    Q_OBJECT
private slots:
    void headerClicksSortEveryColumnByValue_data();
    void headerClicksSortEveryColumnByValue();
    void findNarrowsTheRowsInBothAlphabets_data();
    void findNarrowsTheRowsInBothAlphabets();
    void commandsTakeTheRowsShownInTheirOrder_data();
    void commandsTakeTheRowsShownInTheirOrder();
    void localDeleteTakesExactlyTheSelectedResults();
    void ctrlClickTogglesSingleRows();
    void instrumentDeleteSendsOneBlockOrNothing_data();
    void instrumentDeleteSendsOneBlockOrNothing();
    void commentsStayWithTheirResultsThroughAnyFlow_data();
    void commentsStayWithTheirResultsThroughAnyFlow();
};

void TestMainSort::headerClicksSortEveryColumnByValue_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("largeFlows");
    for (int c = 0; c <= 10; ++c)
        QTest::addRow("column %d", c) << c << false;
    QTest::newRow("a of 99.5 and more") << 7 << true;
}

void TestMainSort::headerClicksSortEveryColumnByValue()
{
    QFETCH(int, column);
    QFETCH(bool, largeFlows);
    Window w(largeFlows ? largeFlowFixture() : typedFixture());
    QVERIFY(w.shown);
    TMainForm& form = *w.form;
    const QList<TCalcQEL> before = held(form);
    const int n = int(before.size());
    // The results' own order, newest first, is the order at start.
    QCOMPARE(shownNumbers(form), numbersOf(before));
    QVERIFY(!view(form)->horizontalHeader()->isSortIndicatorShown());

    // The row shown in the panel stays the current one whatever the order.
    selectRows(form, 2, 2);
    const int current = held(form)[2].num();
    for (bool ascending : {true, false, true}) {
        clickHeader(form, column);
        QList<int> expected;
        for (int i : expectedOrder(*form.grid(), n, column, ascending))
            expected.append(before[i].num());
        QCOMPARE(shownNumbers(form), expected);
        QHeaderView* h = view(form)->horizontalHeader();
        QVERIFY(h->isSortIndicatorShown());
        QCOMPARE(h->sortIndicatorSection(), column);
        QCOMPARE(h->sortIndicatorOrder(), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        QCOMPARE(view(form)->model()->index(view(form)->currentIndex().row(), kNumCol).data(),
                 QVariant(QString::number(current)));
        QCOMPARE(form.commentMemo()->toPlainText(), shownComment(before[2].UserComment));
    }
    // The workspace never moved; Default order brings its order back.
    QVERIFY(held(form) == before);
    trigger(form, "ActionDefaultOrder");
    QCOMPARE(shownNumbers(form), numbersOf(before));
    QVERIFY(!view(form)->horizontalHeader()->isSortIndicatorShown());
}

void TestMainSort::findNarrowsTheRowsInBothAlphabets_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("numbers"); // in the results' own order
    QTest::addColumn<QString>("count");
    for (TLang lang : {enUS, ruRU}) {
        const bool en = lang == enUS;
        const char* l = en ? "en" : "ru";
        QTest::addRow("%s: Cyrillic object, any case", l)
            << int(lang) << u"МОСТ"_qs << QList<int>{9, 100}
            << (en ? u"2 of 6 results"_qs : u"2 из 6 результатов"_qs);
        QTest::addRow("%s: Cyrillic material, any case", l)
            << int(lang) << u"бетон"_qs << QList<int>{10, 55}
            << (en ? u"2 of 6 results"_qs : u"2 из 6 результатов"_qs);
        QTest::addRow("%s: Latin in comment and object", l)
            << int(lang) << u"arch"_qs << QList<int>{2}
            << (en ? u"1 of 6 results"_qs : u"1 из 6 результатов"_qs);
        QTest::addRow("%s: comment with ё in another case", l)
            << int(lang) << u"Ёлка"_qs << QList<int>{55}
            << (en ? u"1 of 6 results"_qs : u"1 из 6 результатов"_qs);
        QTest::addRow("%s: the last letter of a 15-byte name", l)
            << int(lang) << u"тонный1"_qs << QList<int>{55}
            << (en ? u"1 of 6 results"_qs : u"1 из 6 результатов"_qs);
        QTest::addRow("%s: nothing", l) << int(lang) << u"zzz"_qs << QList<int>{}
                                        << (en ? u"0 of 6 results"_qs : u"0 из 6 результатов"_qs);
    }
}

void TestMainSort::findNarrowsTheRowsInBothAlphabets()
{
    QFETCH(int, lang);
    QFETCH(QString, typed);
    QFETCH(QList<int>, numbers);
    QFETCH(QString, count);
    Window w(typedFixture(), TLang(lang));
    QVERIFY(w.shown);
    TMainForm& form = *w.form;
    const QList<int> all = numbersOf(held(form));
    TFindBar* bar = form.findBar();
    QVERIFY(bar->isHidden());

    view(form)->setFocus();
    openFind(form);
    QTRY_VERIFY(bar->edit()->hasFocus());
    typeText(bar->edit(), typed);
    QList<int> expected;
    for (int num : all)
        if (numbers.contains(num))
            expected.append(num);
    QCOMPARE(shownNumbers(form), expected);
    QCOMPARE(bar->countText(), count);
    // Sorting keeps the rows found.
    clickHeader(form, kNumCol);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shownNumbers(form), expected);
    // The panel shows the current row's result, or none when no row is left.
    if (expected.isEmpty()) {
        QVERIFY(form.commentMemo()->isReadOnly());
        QVERIFY(form.chart()->points().isEmpty());
    } else {
        const int row = view(form)->currentIndex().row();
        QVERIFY(row >= 0);
        // The row the panel shows is the one chosen, for the commands that follow.
        const QModelIndexList chosen = view(form)->selectionModel()->selectedRows();
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().row(), row);
        const int num = view(form)->model()->index(row, kNumCol).data().toInt();
        QCOMPARE(form.commentMemo()->toPlainText(),
                 shownComment(held(form)[indexOfNumber(form, num)].UserComment));
    }

    // Escape closes the bar and every row comes back, in the order chosen.
    QTest::keyClick(bar->edit(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(bar->edit()->text().isEmpty());
    QList<int> sortedAll = all;
    std::sort(sortedAll.begin(), sortedAll.end());
    QCOMPARE(shownNumbers(form), sortedAll);
}

void TestMainSort::commandsTakeTheRowsShownInTheirOrder_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("selection"); // the selected rows, or every row shown
    for (TLang lang : {enUS, ruRU}) {
        const char* l = lang == enUS ? "en" : "ru";
        QTest::addRow("%s: copy selected", l) << int(lang) << u"ActionCopySelected"_qs << true;
        QTest::addRow("%s: copy table", l) << int(lang) << u"ActionCopyTable"_qs << false;
        QTest::addRow("%s: selected report", l) << int(lang) << u"ActionReportSel"_qs << true;
        QTest::addRow("%s: print, one row", l) << int(lang) << u"ActionReport"_qs << false;
    }
}

void TestMainSort::commandsTakeTheRowsShownInTheirOrder()
{
    QFETCH(int, lang);
    QFETCH(QString, command);
    QFETCH(bool, selection);
    Window w(typedFixture(), TLang(lang));
    QVERIFY(w.shown);
    TMainForm& form = *w.form;
    // m descending, narrowed to the results holding a Cyrillic "т": 9 (10.00), 10 and 55
    // (9.50, in their own order), 100 (0.25).
    clickHeader(form, 6);
    clickHeader(form, 6);
    openFind(form);
    form.findBar()->edit()->setText(u"т"_qs);
    const QList<int> shown{9, 10, 55, 100};
    QCOMPARE(shownNumbers(form), shown);
    // Rows 2 to 4 as shown: results 10, 55 and 100, not one block in the results' order.
    if (selection)
        selectRows(form, 1, 3);
    else
        selectRows(form, 1, 1);
    const QList<int> expected = selection ? shown.mid(1, 3) : shown;

    QGuiApplication::clipboard()->clear();
    trigger(form, command.toLatin1().constData());
    QList<int> got;
    if (command.startsWith(u"ActionCopy")) {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime && mime->hasText());
        QStringList lines = mime->text().split(u"\r\n"_qs);
        QCOMPARE(lines.takeLast(), QString());
        lines.removeFirst(); // the captions
        for (const QString& line : lines) {
            const QStringList fields = line.split(u'\t');
            got.append(fields.value(kNumCol).toInt());
            // The comment beside its own result's cells.
            QCOMPARE(fields.value(11),
                     QString(held(form)[indexOfNumber(form, got.last())].UserComment)
                         .replace(u'\r', u' '));
        }
        const QString note =
            Msg(msgViewSortedDown, TLang(lang)).arg(form.grid()->cell(6, 0)).arg(4).arg(6);
        QCOMPARE(form.statusText(0), Msg(msgResultsCopied, TLang(lang)) + u" ("_qs + note + u')');
        // The find closed, the status names the rows shown now, sorted but all of them.
        if (form.findBar()->isVisible()) {
            QTest::keyClick(form.findBar()->edit(), Qt::Key_Escape);
            QCOMPARE(form.statusText(0), Msg(msgResultsCopied, TLang(lang)) + u" ("_qs +
                                             Msg(msgViewSortedDown, TLang(lang))
                                                 .arg(form.grid()->cell(6, 0))
                                                 .arg(held(form).size())
                                                 .arg(held(form).size()) +
                                             u')');
        }
    } else {
        TReportPreviewForm* preview = form.reportPreview();
        QVERIFY(preview);
        TReportEngine& engine = preview->report()->engine();
        // The № column's cells under its caption, from the top of each page.
        const QString caption = form.grid()->cell(kNumCol, 0);
        for (int page = 0; page < engine.pageCount(); ++page) {
            const QList<TReportCell> cells = engine.pageCells(page);
            const auto head = std::find_if(cells.cbegin(), cells.cend(),
                                           [&](const TReportCell& c) { return c.text == caption; });
            QVERIFY(head != cells.cend());
            QList<TReportCell> column;
            for (const TReportCell& c : cells)
                if (qAbs(c.rect.left() - head->rect.left()) < 0.01 &&
                    c.rect.top() > head->rect.top())
                    column.append(c);
            std::sort(column.begin(), column.end(), [](const TReportCell& a, const TReportCell& b) {
                return a.rect.top() < b.rect.top();
            });
            for (const TReportCell& c : column)
                got.append(c.text.toInt());
        }
        QVERIFY(form.statusText(0).contains(form.grid()->cell(6, 0)));
    }
    QCOMPARE(got, expected);
}

void TestMainSort::localDeleteTakesExactlyTheSelectedResults()
{
    Window w(typedFixture());
    QVERIFY(w.shown);
    TMainForm& form = *w.form;
    const QList<TCalcQEL> before = held(form);
    // № ascending, narrowed to the results holding a Latin "a" (Zed's material, Arch, dam):
    // the first, second and fifth results in their own order.
    clickHeader(form, kNumCol);
    openFind(form);
    form.findBar()->edit()->setText(u"a"_qs);
    const QList<int> shown = shownNumbers(form);
    QCOMPARE(shown, (QList<int>{1, 2, 10}));
    // The first and last rows shown: results far apart in the results' order.
    QItemSelection sel;
    QAbstractItemModel* m = view(form)->model();
    sel.select(m->index(0, 0), m->index(0, m->columnCount() - 1));
    sel.select(m->index(2, 0), m->index(2, m->columnCount() - 1));
    view(form)->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    // Results of files go from the list only, under the command's usual name.
    QVERIFY(!form.findChild<QAction*>(u"ActionRemoveFromList"_qs)->isVisible());
    QCOMPARE(StripMnemonic(form.findChild<QAction*>(u"ActionRemove"_qs)->text()),
             u"Delete results"_qs);
    trigger(form, "ActionRemove");

    QList<TCalcQEL> left = before;
    left.removeIf([](const TCalcQEL& c) { return c.num() == 1 || c.num() == 10; });
    QVERIFY(held(form) == left);
    QVERIFY(w.prompter.questions.isEmpty());
    QCOMPARE(shownNumbers(form), QList<int>{2});
    // One undo brings both back where they were, comments and all, and the rows chosen are
    // exactly those brought back.
    trigger(form, "ActionUndo");
    QVERIFY(held(form) == before);
    QCOMPARE(selectedNumbers(form), (QList<int>{1, 10}));
    trigger(form, "ActionRedo");
    QVERIFY(held(form) == left);

    // Sorted by m, the top two deleted and brought back: those two chosen, no others.
    form.findBar()->edit()->clear();
    trigger(form, "ActionUndo");
    clickHeader(form, rcM);
    const QList<int> byM = shownNumbers(form);
    selectRows(form, 0, 1);
    trigger(form, "ActionRemove");
    trigger(form, "ActionUndo");
    QVERIFY(held(form) == before);
    QList<int> top{byM[0], byM[1]};
    std::sort(top.begin(), top.end());
    QCOMPARE(selectedNumbers(form), top);
}

void TestMainSort::ctrlClickTogglesSingleRows()
{
    Window w(typedFixture());
    QVERIFY(w.shown);
    TMainForm& form = *w.form;
    QTableView* table = view(form);
    const QList<int> shown = shownNumbers(form);
    const auto click = [table](int row, Qt::KeyboardModifiers keys) {
        const QRect cell = table->visualRect(table->model()->index(row, kNumCol));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, keys, cell.center());
    };
    click(0, Qt::NoModifier);
    click(2, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    click(2, Qt::ControlModifier); // picked again: left out again
    QList<int> picked{shown[0], shown[4]};
    std::sort(picked.begin(), picked.end());
    QCOMPARE(selectedNumbers(form), picked);
    // The commands take the scattered rows and no row between them.
    QGuiApplication::clipboard()->clear();
    trigger(form, "ActionCopySelected");
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3); // the caption and the two rows
}

void TestMainSort::instrumentDeleteSendsOneBlockOrNothing_data()
{
    QTest::addColumn<int>("lang");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QList<int>>("rows");    // rows selected, as shown
    QTest::addColumn<QList<int>>("deleted"); // results, in the instrument's order; none: refused
    // m ascending shows the results as 5 2 3 4 0 7 1 6 (in the instrument's order).
    for (TLang lang : {enUS, ruRU}) {
        const char* l = lang == enUS ? "en" : "ru";
        QTest::addRow("%s: sorted, a block", l)
            << int(lang) << QString() << QList<int>{1, 2, 3} << QList<int>{2, 3, 4};
        QTest::addRow("%s: sorted, one result", l)
            << int(lang) << QString() << QList<int>{5} << QList<int>{7};
        QTest::addRow("%s: sorted, a gap", l)
            << int(lang) << QString() << QList<int>{3, 4, 5} << QList<int>{};
        // Narrowed to the even results: next to each other as shown, apart in the instrument.
        QTest::addRow("%s: filtered, a gap", l)
            << int(lang) << u"even"_qs << QList<int>{0, 1} << QList<int>{};
        QTest::addRow("%s: filtered, one result", l)
            << int(lang) << u"even"_qs << QList<int>{1} << QList<int>{4};
    }
}

void TestMainSort::instrumentDeleteSendsOneBlockOrNothing()
{
    QFETCH(int, lang);
    QFETCH(QString, find);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, deleted);
    QTemporaryDir dir;
    qputenv("QEL_CONFIG_DIR", dir.path().toLocal8Bit());
    auto unset = qScopeGuard([] { qunsetenv("QEL_CONFIG_DIR"); });
    QVERIFY(testsupport::writeSettings(dir.filePath(QStringLiteral("QEL.ini")),
                                       {{QStringLiteral("Settings/Language"), lang},
                                        {QStringLiteral("Settings/AutoClock"), 0},
                                        {QStringLiteral("Library/Keep"), 0}}));
    // Newest first, as the instrument sends them; AbsIndex numbers that run neither way.
    const float m[] = {5, 7, 2, 3, 4, 1, 8, 6};
    const uint16_t abs[] = {40, 7, 12, 13, 3, 99, 100, 1};
    QList<TCalcQEL> archive;
    for (int i = 0; i < 8; ++i)
        archive.append(TResultBuilder()
                           .number(uint16_t(i + 1))
                           .absIndex(abs[i])
                           .at({24, 5, int8_t(20 - i), 12, 0})
                           .object(i % 2 ? u"odd" : u"even")
                           .m(m[i])
                           .measMode(1)
                           .air(10000)
                           .temperature(20)
                           .build());
    TQelSim sim;
    sim.setArchive(archive);
    sim.setLine(TQelSim::linePipe);
    QVERIFY(sim.start());
    TFakePortSource ports;
    TPortInfo port;
    port.Port = sim.slavePath();
    port.Forced = true;
    ports.plug(port);
    Prompter prompter;
    prompter.language = TLang(lang);
    TMainForm form(&ports, &prompter);
    // The stand-in sends nothing after its last reply: the download need not wait long for
    // late copies, and the settling of device changes is the device list's own to test.
    form.workspace().setQuietTimeout(5);
    form.deviceList().setChangeDelay(20);
    form.show();
    QVERIFY(testsupport::waitOn(&form.workspace(), &TWorkspace::statusChanged,
                                [&] { return form.resultViewsShown() && held(form).size() == 8; }));
    QCOMPARE(numbersOf(held(form)), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Both commands are offered, each under its own name.
    QAction* fromList = form.findChild<QAction*>(u"ActionRemoveFromList"_qs);
    QAction* remove = form.findChild<QAction*>(u"ActionRemove"_qs);
    QTRY_VERIFY(fromList->isVisible());
    QCOMPARE(StripMnemonic(fromList->text()),
             lang == enUS ? u"Remove from list"_qs : u"Убрать из списка"_qs);
    QCOMPARE(StripMnemonic(remove->text()),
             lang == enUS ? u"Delete in instrument..."_qs : u"Удалить в приборе..."_qs);

    clickHeader(form, 6);
    if (!find.isEmpty()) {
        openFind(form);
        form.findBar()->edit()->setText(find);
    }
    QItemSelection sel;
    QAbstractItemModel* model = view(form)->model();
    for (int r : rows)
        sel.select(model->index(r, 0), model->index(r, model->columnCount() - 1));
    view(form)->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    prompter.answers = {true};
    int removedEvents = 0;
    connect(&form.workspace(), &TWorkspace::completed, this,
            [&removedEvents](TOperationType op) { removedEvents += op == otResultDelete; });
    const int requestsBefore = int(sim.requests().size());
    trigger(form, "ActionRemove");

    if (deleted.isEmpty()) {
        QCOMPARE(form.statusText(0), Msg(msgNotOneBlock, TLang(lang)));
        QVERIFY(prompter.questions.isEmpty());
        QCOMPARE(sim.requestCount(dcResultDelete), 0);
        QCOMPARE(held(form).size(), 8);
        QCOMPARE(sim.archive().size(), 8);
        // The same rows can still leave the list alone: nothing is asked or sent, and undo
        // brings them back.
        const QList<TCalcQEL> before = held(form);
        trigger(form, "ActionRemoveFromList");
        QCOMPARE(held(form).size(), 8 - rows.size());
        QVERIFY(prompter.questions.isEmpty());
        QCOMPARE(sim.requestCount(dcResultDelete), 0);
        QCOMPARE(sim.archive().size(), 8);
        trigger(form, "ActionUndo");
        QVERIFY(held(form) == before);
        return;
    }
    QCOMPARE(
        prompter.questions,
        QStringList{MsgN(msgDeleteFromDevice, deleted.size(), TLang(lang)).arg(deleted.size())});
    // The instrument's answer to the request.
    QVERIFY(testsupport::waitOn(&form.workspace(), &TWorkspace::completed,
                                [&] { return removedEvents > 0; }));
    const QList<QByteArray> sent = sim.requests().mid(requestsBefore);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(uint8_t(sent[0][3]), uint8_t(dcResultDelete));
    QCOMPARE(qelproto::le16(sent[0].constData() + 4), abs[deleted.first()]);
    QCOMPARE(qelproto::le16(sent[0].constData() + 6), uint16_t(deleted.size()));
    // The instrument and the window both lost exactly those.
    QList<int> left;
    for (int i = 0; i < 8; ++i)
        if (!deleted.contains(i))
            left.append(i + 1);
    QCOMPARE(numbersOf(sim.archive()), left);
    QCOMPARE(numbersOf(held(form)), left);
}

void TestMainSort::commentsStayWithTheirResultsThroughAnyFlow_data()
{
    QTest::addColumn<int>("lang");
    QTest::newRow("en") << int(enUS);
    QTest::newRow("ru") << int(ruRU);
}

void TestMainSort::commentsStayWithTheirResultsThroughAnyFlow()
{
    QFETCH(int, lang);
    const QString longRu = QString(u'ж').repeated(2999) + u'!';
    const QString longEn = QStringLiteral("abc ").repeated(750);
    QList<TCalcQEL> results = typedFixture();
    for (int i = 0; i < 6; ++i) {
        TCalcQEL c = results[i];
        EditRecord(c, [&](TArchQEL& a) {
            a.Base.Num = uint16_t(200 + i);
            a.Base.DateTime.Hour = int8_t(i);
        });
        c.UserComment = i % 2 ? longRu : longEn;
        results.append(c);
    }
    Window w(results, TLang(lang));
    QVERIFY(w.shown);
    TMainForm& form = *w.form;
    QTableView* t = view(form);
    QPlainTextEdit* memo = form.commentMemo();
    QMap<int, QString> model; // by result number
    for (const TCalcQEL& c : held(form))
        model.insert(c.num(), c.UserComment);
    const QStringList finds{u"мост"_qs, u"E"_qs, u"ЖЕЛЕЗО"_qs, u"abc"_qs, u"zzz"_qs, u""_qs};
    const QList<const char*> units{"smKPa", "smAtm", "smKgs", "smMmHg"};
    QRandomGenerator rng(20240607);
    const QString saved = w.dir.filePath(QStringLiteral("saved.qel1x"));
    w.prompter.saveName = saved;
    w.prompter.defaultAnswer = true; // the file saved before is written over

    for (int step = 0; step < 160; ++step) {
        const int action = rng.bounded(7);
        switch (action) {
        case 0:
            clickHeader(form, rng.bounded(11));
            break;
        case 1:
            trigger(form, "ActionDefaultOrder");
            break;
        case 2: {
            if (form.findBar()->isHidden())
                openFind(form);
            form.findBar()->edit()->setText(finds[rng.bounded(int(finds.size()))]);
            if (rng.bounded(4) == 0)
                QTest::keyClick(form.findBar()->edit(), Qt::Key_Escape);
            break;
        }
        case 3: {
            const int rows = t->model()->rowCount();
            if (rows > 0)
                t->setCurrentIndex(t->model()->index(rng.bounded(rows), 0));
            break;
        }
        case 4: {
            if (memo->isReadOnly())
                break;
            const int row = t->currentIndex().row();
            QVERIFY(row >= 0);
            const int num = t->model()->index(row, kNumCol).data().toInt();
            const QString typed = QStringLiteral("step %1 ").arg(step) +
                                  (rng.bounded(2) ? longRu.left(rng.bounded(2990)) : u"Ёё"_qs);
            memo->selectAll();
            memo->insertPlainText(typed);
            model[num] = CommentLinesToString({typed});
            break;
        }
        case 5:
            trigger(form, units[rng.bounded(int(units.size()))]);
            break;
        case 6:
            trigger(form, "ActionSaveAs");
            QVERIFY(QFileInfo::exists(saved));
            break;
        }
        // The panel shows the current row's result: its comment, as typed or stored, and
        // its graph.
        const QModelIndex current = t->currentIndex();
        if (!current.isValid()) {
            QVERIFY2(memo->isReadOnly(),
                     qPrintable(QStringLiteral("step %1 action %2 rows %3 find %4")
                                    .arg(step)
                                    .arg(action)
                                    .arg(t->model()->rowCount())
                                    .arg(form.findBar()->edit()->text())));
            continue;
        }
        const int num = t->model()->index(current.row(), kNumCol).data().toInt();
        QCOMPARE(memo->toPlainText(), shownComment(model.value(num)));
        TRecordingSeries graph;
        form.workspace().device()->UpdateGraph(graph, indexOfNumber(form, num));
        QCOMPARE(form.chart()->points(), graph.points);
    }
    trigger(form, "ActionSaveAs");
    QMap<int, QString> stored;
    for (const TCalcQEL& c : held(form))
        stored.insert(c.num(), c.UserComment);
    QCOMPARE(stored, model);
    QMap<int, QString> inFile;
    for (const TCalcQEL& c : readArchive(saved))
        inFile.insert(c.num(), c.UserComment);
    QCOMPARE(inFile, model);
}

QTEST_MAIN(TestMainSort)
#include "tst_mainsort.moc"
