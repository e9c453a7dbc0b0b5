/*
 * Shows the results library in a window: a filter bar, a table whose model asks the library for
 * one page of results at a time, commands on the chosen rows, and a statistics pane. Every filter
 * change goes through applyFilter, which resets the model, recounts and asks for statistics.
 * Ordering is left to the library, except for verdicts, which the model judges itself. Statistics
 * are worked out on a thread of the window with its own library connection; each request is
 * numbered so only the latest is shown, and the destructor ends a running call before joining the
 * thread.
 */
#include "LibraryForm.h"

#include "app/ArchiveFolder.h"
#include "app/LibraryFile.h"
#include "app/LibraryService.h"
#include "app/Settings.h"
#include "data/ArchiveFile.h"
#include "data/CommentText.h"
#include "data/ResultColumns.h"
#include "data/Statistics.h"
#include "data/StringGrid.h"
#include "i18n/Messages.h"
#include "reports/ResultsReport.h"
#include "windows/DateField.h"
#include "windows/GridFit.h"
#include "windows/LibraryProtocolsForm.h"
#include "windows/Prompter.h"
#include "windows/TrendView.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QMutex>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace {

// The window's captions; the access keys differ per language.
enum : int
{
    // Indexes into kTexts below; the two must stay in the same order.
    tTitle,
    tSearch,
    tObject,
    tMaterial,
    tInstrument,
    tFrom,
    tTo,
    tFind,
    tGroupBy,
    tCopy,
    tOpen,
    tDelete,
    tExport,
    tAny,
    tByObject,
    tByMaterial,
    tByInstrument,
    tByDay,
    tCalendar,
    tUnreadableDate,
    tTrend,
    tRequirements,
    tProtocol,
    tProtocols,
};
// Each entry holds the Russian text and then the English one; calling an entry with a language
// picks one of them.
constexpr TBiText kTexts[] = {
    {"Библиотека результатов", "Results library"},
    {"&Поиск:", "&Search:"},
    {"&Объект:", "&Object:"},
    {"&Материал:", "&Material:"},
    {"П&рибор:", "&Instrument:"},
    {"&С:", "&From:"},
    {"&По:", "&To:"},
    {"&Найти", "&Find"},
    {"&Группы:", "&Groups:"},
    {"&Копировать", "&Copy"},
    {"Открыть в &рабочей области", "Open in &workspace"},
    {"&Удалить из библиотеки", "&Delete from library"},
    {"&Экспорт...", "&Export..."},
    {"любая", "any"},
    {"по объекту", "by object"},
    {"по материалу", "by material"},
    {"по прибору", "by instrument"},
    {"по дню", "by day"},
    {"Календарь", "Calendar"},
    {"Не дата: «%1». Дата пишется как ДД.ММ.ГГГГ или ГГГГ-ММ-ДД",
     "Not a date: “%1”. A date is written DD.MM.YYYY or YYYY-MM-DD"},
    {"&Тренд...", "Tre&nd..."},
    {"Тр&ебования...", "&Requirements..."},
    {"Протокол &испытаний...", "Test &protocol..."},
    {"Прото&колы...", "Protoco&ls..."},
};

// The window's columns, in order.
const QList<EResultColumn>& libraryColumns()
{
    // Built once, on first use, from the library's column set.
    static const QList<EResultColumn> columns = ColumnsFor(cuLibrary);
    return columns;
}

// The library column shown in a section; the Verdict column follows the others.
EResultColumn columnAt(int section)
{
    // One past the last library column is the Verdict column, which the model adds when it judges;
    // any other index out of range falls back to rcImported. With ten library columns, section 10
    // is the Verdict and section 12 reads as rcImported.
    return section == libraryColumns().size() ? rcVerdict
                                              : libraryColumns().value(section, rcImported);
}

// The requirements the trend marks its points by.
TRequirements trendRequirements(TLibrary& library)
{
    // A library without stored requirements gives default ones rather than none.
    return library.requirements().value_or(TRequirements());
}

// The window's statistics side: it lives in the window's statistics thread, where its
// connection is opened, used and closed (a connection serves only the thread that opened it).
class TStatsWorker : public QObject
{
public:
    // Created and opened by the first request that reaches the thread, replaced when the library's
    // location changes, and reset on the thread when the thread finishes.
    std::unique_ptr<TLibrary> library;
    // The library while a call runs on it, so that the closing window ends that call
    // instead of waiting for it (a server that stopped answering).
    QMutex busyLock;
    // Set under busyLock before a call and cleared after it; the destructor reads it under the
    // same lock to interrupt that call.
    TLibrary* busy = nullptr;
    // Set by the destructor; a request that finds it set returns without touching the library.
    bool closing = false;
};

} // namespace

TLibraryModel::TLibraryModel(TLibrary& library, QObject* parent)
    : QAbstractTableModel(parent), fLibrary(library)
{}

void TLibraryModel::setFilter(const TLibraryFilter& filter)
{
    // A reset, because the row count, the cached pages and possibly the Verdict column all change.
    beginResetModel();
    fFilter = filter;
    fPages.clear();
    // A negative count shows as no rows, and a closed library counts nothing.
    fTotal = fLibrary.isOpen() ? std::max<qint64>(0, fLibrary.count(filter)) : 0;
    fJudged = fLibrary.isOpen() && judges();
    endResetModel();
}

void TLibraryModel::setLanguage(TLang lang, EPressureUnits unit)
{
    fLang = lang;
    fUnit = unit;
    // Captions and cell texts depend on the language and the pressure unit, so all headers change.
    // Cells are announced only when rows exist, since index(-1, …) would not be valid.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    if (fTotal > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

const TLibraryEntry* TLibraryModel::entry(int row) const
{
    if (row < 0 || row >= fTotal)
        return nullptr;
    // Rows come in pages of kPage: with pages of 100, row 250 is on page 2 at offset 50, fetched
    // as rows 200 to 299 in the current filter and order.
    const qint64 page = row / kPage;
    auto it = fPages.find(page);
    if (it == fPages.end()) {
        // Only the pages in view are kept, so that scrolling through a million results
        // holds a few pages at a time.
        if (fPages.size() > 64)
            fPages.clear();
        // Once more than 64 pages are held, the whole cache is dropped at once. A failed fetch
        // stores an empty page, so its rows read as null and are not asked for again until the
        // pages are cleared.
        auto rows = fLibrary.fetch(fFilter, page * kPage, kPage, false, fSort);
        it = fPages.insert(page, rows.value_or(QList<TLibraryEntry>{}));
    }
    const qsizetype i = row % kPage;
    // The last page can be short, and an empty failed page even more so; an offset past its end
    // gives null.
    return i < it->size() ? &it->at(i) : nullptr;
}

bool TLibraryModel::incomplete(int row) const
{
    const TLibraryEntry* e = entry(row);
    // A row that cannot be read is not marked.
    return e && e->seriesIncomplete();
}

void TLibraryModel::sort(int column, Qt::SortOrder order)
{
    // The verdicts are judged here, not kept by the library: it cannot order by them.
    if (column >= 0 && columnAt(column) == rcVerdict)
        return;
    // A column outside the table, or none at all, becomes -1, the library's own order. Otherwise
    // the library is given the result column, not the section.
    const TLibrarySort next{column < 0 || column >= columnCount() ? -1 : int(columnAt(column)),
                            order == Qt::DescendingOrder};
    // The same order again keeps the cached pages and the rows already shown.
    if (next.column == fSort.column && next.descending == fSort.descending)
        return;
    // A reset: which row each result moves to is known only to the library.
    beginResetModel();
    fSort = next;
    fPages.clear();
    endResetModel();
}

int TLibraryModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so an index with a parent has no rows. The view counts rows in int, so a
    // larger library shows its first INT_MAX results.
    return parent.isValid() ? 0 : int(std::min<qint64>(fTotal, INT_MAX));
}

int TLibraryModel::columnCount(const QModelIndex& parent) const
{
    // The Verdict column exists only while the model judges, as setFilter decides through fJudged.
    return parent.isValid() ? 0 : int(libraryColumns().size()) + (fJudged ? 1 : 0);
}

QVariant TLibraryModel::data(const QModelIndex& index, int role) const
{
    const EResultColumn c = columnAt(index.column());
    // The comment on one line, whole in its tool tip, as in the results table.
    if (c == rcComment && (role == Qt::ToolTipRole || role == Qt::DisplayRole)) {
        const TLibraryEntry* e = entry(index.row());
        const QString comment = e ? e->result.UserComment : QString();
        if (role == Qt::DisplayRole)
            return CommentCellText(comment);
        // An empty tool tip falls through, so a comment without one still gets the short-series
        // note below.
        if (const QString tip = CommentToolTip(comment); !tip.isEmpty())
            return tip;
    }
    // Marked as the results table marks a series read short: its note and its colour.
    if (role == Qt::ToolTipRole)
        return incomplete(index.row()) ? QVariant(Msg(msgSeriesIncomplete, fLang)) : QVariant();
    if (role == Qt::BackgroundRole)
        return incomplete(index.row()) ? QVariant(TStringGrid::noteColour()) : QVariant();
    // UserRole gives raw values, such as the instrument's stored name and the import time as a
    // date, alongside the formatted text of DisplayRole.
    if (role != Qt::DisplayRole && role != Qt::UserRole)
        return {};
    const TLibraryEntry* e = entry(index.row());
    if (!e)
        return {};
    switch (c) {
    // Named in the window's language, as the main window names it; ordered as stored.
    case rcInstrument:
        return role == Qt::UserRole ? QVariant(e->instrument)
                                    : QVariant(DeviceDisplayName(e->info, fLang));
    case rcComment:
        return CommentWholeText(e->result.UserComment);
    case rcVerdict:
        // Judged now against the requirements held by the model, not read from the library.
        return VerdictText(ResultVerdict(e->result, fRequirements), fLang);
    case rcImported:
        break;
    default:
        return role == Qt::UserRole ? ColumnValue(c, e->result, fUnit)
                                    : QVariant(ColumnText(c, e->result, fUnit, fLang));
    }
    // The stored import time, shown in local time to the minute.
    const QDateTime local = e->imported.toLocalTime();
    return role == Qt::UserRole ? QVariant(local)
                                : QVariant(local.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QVariant TLibraryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Only the horizontal display captions come from the model; everything else comes from the
    // base class.
    return ColumnCaption(columnAt(section), fLang, fUnit);
}

TLibraryForm::TLibraryForm(TLibrary& library, IPrompter* prompter, QWidget* parent,
                           TLibraryService* service)
    : QWidget(parent, Qt::Window), fLibrary(library), fService(service), fPrompter(prompter)
{
    setObjectName(QStringLiteral("LibraryForm"));
    // The model comes first, because buildTable hands it to the view.
    fModel = new TLibraryModel(library, this);

    QHBoxLayout* bar = buildFilterBar();
    buildTable();
    QHBoxLayout* actions = buildActionsBar();
    QHBoxLayout* statsBar = buildStatsBar();
    layOut(bar, actions, statsBar);
    resize(1000, 640);

    // The statistics thread starts before applyFilter, whose refreshStats posts to its worker. The
    // requirements are also set before applyFilter, since setFilter decides the Verdict column
    // through judges().
    startStatsThread();
    ApplyLanguage(fLang);
    if (fLibrary.isOpen())
        fModel->setRequirements(fLibrary.requirements().value_or(TRequirements()));
    applyFilter();
}

QLineEdit* TLibraryForm::makeFilterEdit(const char* name)
{
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setClearButtonEnabled(true);
    // Enter in any field applies the whole bar, just as the Find button does.
    connect(e, &QLineEdit::returnPressed, this, &TLibraryForm::applyFilter);
    return e;
}

TDateField* TLibraryForm::makeDateFilter(const char* name)
{
    auto* d = new TDateField;
    d->setObjectName(QString::fromLatin1(name));
    d->edit()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Edit"));
    d->calendarButton()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Calendar"));
    connect(d, &TDateField::returnPressed, this, &TLibraryForm::applyFilter);
    return d;
}

QLabel* TLibraryForm::makeLabel(QWidget* buddy)
{
    auto* l = new QLabel;
    l->setBuddy(buddy);
    // Kept in creation order, because ApplyLanguage gives the labels their texts by position.
    fLabels << l;
    return l;
}

QPushButton* TLibraryForm::makeButton(const char* name, void (TLibraryForm::*slot)())
{
    auto* b = new QPushButton;
    b->setObjectName(QString::fromLatin1(name));
    connect(b, &QPushButton::clicked, this, slot);
    // Kept in creation order, because ApplyLanguage gives the buttons their texts by position.
    fButtons << b;
    return b;
}

QHBoxLayout* TLibraryForm::buildFilterBar()
{
    fSearch = makeFilterEdit("LibSearch");
    fObject = makeFilterEdit("LibObject");
    fMaterial = makeFilterEdit("LibMaterial");
    fInstrument = makeFilterEdit("LibInstrument");
    fFrom = makeDateFilter("LibFrom");
    fTo = makeDateFilter("LibTo");
    auto* bar = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{fSearch, fObject, fMaterial, fInstrument, fFrom, fTo}) {
        bar->addWidget(makeLabel(w));
        // The text fields share the spare width, while the date fields keep their own.
        bar->addWidget(w, qobject_cast<QLineEdit*>(w) ? 1 : 0);
    }
    bar->addWidget(makeButton("LibFind", &TLibraryForm::applyFilter));
    return bar;
}

void TLibraryForm::buildTable()
{
    fTable = new QTableView;
    fTable->setObjectName(QStringLiteral("LibTable"));
    fTable->setModel(fModel);
    fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each row is one line of the font high, plus a little room.
    fTable->verticalHeader()->setDefaultSectionSize(fTable->fontMetrics().height() + 6);
    fTable->verticalHeader()->hide();
    // Until a header is clicked the newest come first; a click sorts through the library.
    fTable->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting makes the view call sort once with the indicator's column (-1), and again
    // on each header click.
    fTable->setSortingEnabled(true);
    // The verdicts are not an order of the library: a click there leaves the order shown.
    connect(fTable->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section) {
                // A click on any other column has already reached sort. A Verdict click was
                // ignored there, so only the indicator needs to be put back.
                if (section < 0 || columnAt(section) != rcVerdict)
                    return;
                const TLibrarySort& now = fModel->order();
                // Puts the indicator back on the column the model orders by. For the library's own
                // order (-1), indexOf finds nothing and no indicator is shown. Setting the
                // indicator emits this signal again, but for a section that is not the Verdict, so
                // the handler returns at once.
                fTable->horizontalHeader()->setSortIndicator(
                    int(libraryColumns().indexOf(EResultColumn(now.column))),
                    now.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            });
    KeepCaptionsWhole(fTable->horizontalHeader());
    // The statistics follow the selection: each change asks for new ones.
    connect(fTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TLibraryForm::refreshStats);
}

QHBoxLayout* TLibraryForm::buildActionsBar()
{
    fCount = new QLabel;
    fCount->setObjectName(QStringLiteral("LibCount"));
    // The commands on the results, and under them those of the requirements and protocols:
    // in two rows the window still fits the smallest screen.
    auto* results = new QHBoxLayout;
    results->addWidget(fCount, 1);
    results->addWidget(makeButton("LibOpen", &TLibraryForm::openChosen));
    results->addWidget(makeButton("LibExport", &TLibraryForm::exportChosen));
    // A read-only library (a file or folder the user may not write) is read, never changed.
    auto* remove = makeButton("LibDelete", &TLibraryForm::deleteChosen);
    remove->setEnabled(!fLibrary.isReadOnly());
    results->addWidget(remove);
    results->addWidget(makeButton("LibTrend", &TLibraryForm::showTrend));
    auto* records = new QHBoxLayout;
    records->addStretch(1);
    records->addWidget(makeButton("LibRequirements", &TLibraryForm::editRequirements));
    records->addWidget(makeButton("LibProtocol", &TLibraryForm::testProtocol));
    records->addWidget(makeButton("LibProtocols", &TLibraryForm::showProtocols));
    // As in the main window.
    auto* protocol = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    protocol->setObjectName(QStringLiteral("LibProtocolShortcut"));
    // QShortcut's default window context makes Ctrl+Shift+P work anywhere in this window.
    connect(protocol, &QShortcut::activated, this, &TLibraryForm::testProtocol);
    auto* rows = new QVBoxLayout;
    rows->addLayout(results);
    rows->addLayout(records);
    auto* actions = new QHBoxLayout;
    actions->addLayout(rows, 1);
    return actions;
}

QHBoxLayout* TLibraryForm::buildStatsBar()
{
    fGroup = new QComboBox;
    fGroup->setObjectName(QStringLiteral("LibGroup"));
    // Four empty items, which ApplyLanguage gives their texts. The current index is taken as a
    // TLibraryGroup, so the items must stay in the groups' order.
    for (int i = 0; i < 4; ++i)
        fGroup->addItem(QString());
    // Connected after the items are added, so filling the box asks for no statistics before the
    // thread exists.
    connect(fGroup, &QComboBox::currentIndexChanged, this, &TLibraryForm::refreshStats);
    fStats = new QTableWidget;
    fStats->setObjectName(QStringLiteral("LibStats"));
    fStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fStats->verticalHeader()->hide();
    auto* statsBar = new QHBoxLayout;
    statsBar->addWidget(makeLabel(fGroup));
    statsBar->addWidget(fGroup);
    statsBar->addStretch(1);
    statsBar->addWidget(makeButton("LibCopyStats", &TLibraryForm::copyStats));
    return statsBar;
}

void TLibraryForm::layOut(QHBoxLayout* bar, QHBoxLayout* actions, QHBoxLayout* statsBar)
{
    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addLayout(bar);
    topLayout->addWidget(fTable, 1);
    topLayout->addLayout(actions);
    auto* bottom = new QWidget;
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addLayout(statsBar);
    bottomLayout->addWidget(fStats, 1);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(top);
    split->addWidget(bottom);
    // The table gets three parts of the height and the statistics one.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
}

void TLibraryForm::startStatsThread()
{
    // Shared with the requests posted to the thread, which read it there without touching the
    // window.
    fStatsWanted = std::make_shared<std::atomic<quint64>>(0);
    fStatsThread = new QThread(this);
    fStatsThread->setObjectName(QStringLiteral("LibraryStats"));
    // The worker has no parent, since an object with a parent cannot be moved to another thread;
    // the destructor deletes it after the thread ends.
    auto* worker = new TStatsWorker;
    worker->moveToThread(fStatsThread);
    fStatsWorker = worker;
    // A direct connection runs in the statistics thread as its loop ends, so the library
    // connection is closed by the thread that opened it.
    connect(
        fStatsThread, &QThread::finished, worker, [worker] { worker->library.reset(); },
        Qt::DirectConnection);
    fStatsThread->start();
}

TLibraryForm::~TLibraryForm()
{
    // Requests still waiting are skipped; the one running is ended.
    fStatsWanted->store(0);
    {
        // Request numbers start at 1, so the 0 stored above matches none of them, and each queued
        // request returns at once. Under busyLock, closing keeps any request from starting a call,
        // and the running call is interrupted, so wait() below does not hang on a server that
        // stopped answering.
        auto* worker = static_cast<TStatsWorker*>(fStatsWorker);
        QMutexLocker busy(&worker->busyLock);
        worker->closing = true;
        if (worker->busy)
            worker->busy->interrupt();
    }
    fStatsThread->quit();
    fStatsThread->wait();
    // Deleted only after the thread has stopped, so nothing still runs on it.
    delete fStatsWorker;
}

void TLibraryForm::ApplyLanguage(TLang lang)
{
    fLang = lang;
    // The read-only mark is added in the window's language, in parentheses after the title.
    setWindowTitle(fLibrary.isReadOnly() ? kTexts[tTitle](lang) + QStringLiteral(" (") +
                                               Msg(msgLibReadOnlyMark, lang) + u')'
                                         : kTexts[tTitle](lang));
    // The order follows the makeLabel calls: the six filter fields, then the group box.
    const int labels[] = {tSearch, tObject, tMaterial, tInstrument, tFrom, tTo, tGroupBy};
    for (int i = 0; i < fLabels.size(); ++i)
        fLabels[i]->setText(kTexts[labels[i]](lang));
    // The order follows the makeButton calls: Find in the filter bar, the seven action buttons in
    // their row order, then the statistics bar's copy button.
    const int buttons[] = {tFind,         tOpen,     tExport,    tDelete, tTrend,
                           tRequirements, tProtocol, tProtocols, tCopy};
    for (int i = 0; i < fButtons.size(); ++i)
        fButtons[i]->setText(kTexts[buttons[i]](lang));
    for (TDateField* d : {fFrom, fTo})
        d->setTexts(lang, kTexts[tAny](lang), kTexts[tUnreadableDate](lang),
                    kTexts[tCalendar](lang));
    const int groups[] = {tByObject, tByMaterial, tByInstrument, tByDay};
    for (int i = 0; i < 4; ++i)
        fGroup->setItemText(i, kTexts[groups[i]](lang));
    // Pressures in this window are in kilopascals, as in the statistics below.
    fModel->setLanguage(lang, puKPa);
    fCount->setText(countText());
    if (fTrend)
        fTrend->ApplyLanguage(lang);
    if (fProtocols)
        fProtocols->ApplyLanguage(lang);
    // Refilled from the statistics already held; no new request is made.
    fillStats();
}

std::optional<TLibraryFilter> TLibraryForm::barFilter() const
{
    TLibraryFilter f;
    f.search = fSearch->text().trimmed();
    f.object = fObject->text().trimmed();
    f.material = fMaterial->text().trimmed();
    f.instrument = fInstrument->text().trimmed();
    const std::optional<QDate> from = fFrom->date();
    const std::optional<QDate> to = fTo->date();
    // A date field that does not read as a date makes the whole bar unusable.
    if (!from || !to)
        return std::nullopt;
    f.from = *from;
    f.to = *to;
    return f;
}

TLibraryFilter TLibraryForm::chosen() const
{
    TLibraryFilter f = fModel->filter();
    // The model's filter, narrowed to the ids of the selected rows that can be read.
    for (const QModelIndex& i : fTable->selectionModel()->selectedRows())
        if (const TLibraryEntry* e = fModel->entry(i.row()))
            f.ids << e->id;
    return f;
}

QString TLibraryForm::countText() const
{
    const QLocale locale(fLang == ruRU ? QLocale::Russian : QLocale::English);
    // Two counts: the filter's, from the model, and the whole library's, from an empty filter; a
    // negative count shows as 0.
    const qint64 all = fLibrary.isOpen() ? fLibrary.count({}) : 0;
    return Msg(msgLibCountOf, fLang)
        .arg(locale.toString(fModel->total()), locale.toString(std::max<qint64>(0, all)));
}

void TLibraryForm::applyFilter()
{
    // A date that reads as no day keeps the results shown, never taken for "any": the field
    // is marked and says how a date is written.
    const std::optional<TLibraryFilter> filter = barFilter();
    if (!filter) {
        TDateField* first = nullptr;
        // check() runs on both fields, so each unreadable one is marked. The first of them gets
        // the focus, and its tool tip is sent as the status.
        for (TDateField* d : {fFrom, fTo})
            if (!d->check() && !first)
                first = d;
        if (first) {
            first->edit()->setFocus();
            emit status(first->edit()->toolTip());
        }
        return;
    }
    fModel->setFilter(*filter);
    fCount->setText(countText());
    // Once, from the first page: the columns fit their texts, the user's widths stay after.
    if (!fColumnsFitted && fModel->rowCount() > 0) {
        fTable->resizeColumnsToContents();
        // Long comments end in "…" rather than push the other columns away.
        const int comment = int(libraryColumns().indexOf(rcComment));
        fTable->setColumnWidth(
            comment, qMin(fTable->columnWidth(comment), CommentColumnMost(fTable->fontMetrics())));
        fColumnsFitted = true;
    }
    refreshStats();
}

// Asks for the statistics of the chosen results; the window goes on meanwhile and shows
// them when they come, unless the choice has changed again by then.
void TLibraryForm::refreshStats()
{
    // Every call takes a new number, and the thread compares it with wanted while showStats
    // compares it with fStatsAsked. If three quick changes ask 1, 2 and 3, requests 1 and 2 return
    // on reaching the thread once 3 is wanted, and any answer but the one to 3 is dropped.
    const quint64 request = ++fStatsAsked;
    fStatsWanted->store(request);
    // Greyed out until the answer comes.
    fStats->setEnabled(false);
    if (!fLibrary.isOpen()) {
        // A closed library shows empty statistics at once.
        showStats(request, std::nullopt);
        return;
    }
    const TLibraryFilter filter = chosen();
    const auto by = TLibraryGroup(fGroup->currentIndex());
    auto* worker = static_cast<TStatsWorker*>(fStatsWorker);
    // The request carries copies of all it needs (filter, grouping, location and language), so the
    // thread reads none of the window's widgets.
    QMetaObject::invokeMethod(
        worker,
        [this, worker, wanted = fStatsWanted, request, filter, by, location = fLibrary.location(),
         lang = fLang] {
            if (wanted->load() != request)
                return; // a newer choice waits behind this one
            auto& lib = worker->library;
            {
                QMutexLocker busy(&worker->busyLock);
                if (worker->closing)
                    return;
                // The thread keeps one connection and opens a new one only if it has none, its
                // connection is closed, or the window's library is at another location.
                if (!lib || !lib->isOpen() || lib->location() != location)
                    lib = std::make_unique<TLibrary>();
                // Published before the call, under the same lock that guards closing. The
                // destructor therefore either sees this call and interrupts it, or the request
                // sees closing and stops.
                worker->busy = lib.get();
            }
            // A library the thread cannot open is dropped, leaving no connection, and the request
            // counts as not opened.
            if (!lib->isOpen() && !lib->open(location, lang)) {
                QMutexLocker busy(&worker->busyLock);
                worker->busy = nullptr;
                lib.reset();
            }
            const bool opened = lib != nullptr;
            const auto groups = opened ? lib->stats(filter, by) : std::nullopt;
            {
                QMutexLocker busy(&worker->busyLock);
                worker->busy = nullptr;
            }
            // The answer goes back to the window's thread as a queued call.
            QMetaObject::invokeMethod(
                this,
                [this, request, opened, groups, filter, by] {
                    // A library this thread cannot reach again (e.g. one whose password
                    // was never kept) is summarised by the window's own connection.
                    showStats(request, opened ? groups : fLibrary.stats(filter, by));
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TLibraryForm::showStats(quint64 request,
                             const std::optional<QList<TLibraryGroupStats>>& groups)
{
    // An answer to an older request is dropped, because a newer one is still coming.
    if (request != fStatsAsked)
        return;
    fStatsShown = request;
    // A failed summary shows as no groups.
    fStatsGroups = groups.value_or(QList<TLibraryGroupStats>{});
    fStats->setEnabled(true);
    fillStats();
    emit statsReady();
}

void TLibraryForm::fillStats()
{
    const QList<QStringList> cells =
        StatisticsCells(LibraryStatGroups(fStatsGroups),
                        LibraryStatGrouping(TLibraryGroup(fGroup->currentIndex())), fLang, puKPa);
    fStats->clear();
    // The first row of cells is the header; the rest are the body.
    const QStringList header = cells.value(0);
    fStats->setColumnCount(header.size());
    fStats->setHorizontalHeaderLabels(header);
    fStats->setRowCount(int(cells.size()) - 1);
    for (int r = 1; r < cells.size(); ++r)
        for (int c = 0; c < cells[r].size(); ++c)
            fStats->setItem(r - 1, c, new QTableWidgetItem(cells[r][c]));
    fStats->resizeColumnsToContents();
}

QString TLibraryForm::statsText() const
{
    return StatisticsText(LibraryStatGroups(fStatsGroups),
                          LibraryStatGrouping(TLibraryGroup(fGroup->currentIndex())), fLang, puKPa);
}

void TLibraryForm::copyStats()
{
    // Both plain text and HTML are offered, so a pasting program takes the form it can use; the
    // clipboard takes ownership of the data.
    auto* mime = new QMimeData;
    mime->setText(statsText());
    mime->setHtml(StatisticsHtml(LibraryStatGroups(fStatsGroups),
                                 LibraryStatGrouping(TLibraryGroup(fGroup->currentIndex())), fLang,
                                 puKPa));
    QApplication::clipboard()->setMimeData(mime);
}

void TLibraryForm::closeEvent(QCloseEvent* event)
{
    // Emitted before the window closes.
    emit closing();
    QWidget::closeEvent(event);
}

void TLibraryForm::openChosen()
{
    // One temporary folder for the whole run, deleted at exit. The file name is the same each time
    // and the file is removed first, so each export starts from no file.
    static QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("library.qel1x"));
    QFile::remove(file);
    const TLibraryFilter f = chosen();
    if (!fLibrary.exportArchive(f, file)) {
        emit status(fLibrary.lastError());
        return;
    }
    // The opened archive comes with up to kMaxArchive of the chosen entries.
    emit openArchive(file, fLibrary.fetch(f, 0, kMaxArchive).value_or(QList<TLibraryEntry>{}));
}

void TLibraryForm::deleteChosen()
{
    const TLibraryFilter f = chosen();
    const qint64 n = fLibrary.count(f);
    // If nothing matches, nothing is asked.
    if (n <= 0)
        return;
    const QLocale locale(fLang == ruRU ? QLocale::Russian : QLocale::English);
    // Without a prompter nothing is deleted, and answering no leaves the library as it was.
    if (!fPrompter || !fPrompter->ask(this, windowTitle(),
                                      MsgN(msgLibDeleteAsk, n, fLang).arg(locale.toString(n))))
        return;
    const qint64 gone = fLibrary.remove(f);
    // A negative count means the removal failed, which is reported with the library's error.
    emit status(gone < 0 ? fLibrary.lastError() : Msg(msgLibDeleted, fLang).arg(gone));
    fTable->clearSelection();
    // Re-read with the same filter, so the table, the count and the statistics leave out what was
    // removed.
    applyFilter();
}

void TLibraryForm::showTrend()
{
    // Without the series: the trend needs the records alone.
    QList<TCalcQEL> results;
    // A closed library gives an empty trend rather than an error.
    if (fLibrary.isOpen() &&
        !fLibrary.forEach(fModel->filter(), {}, false, [&results](const TLibraryEntry& e) {
            results.append(e.result);
            // Returning true goes on to the next entry.
            return true;
        })) {
        emit status(fLibrary.lastError());
        return;
    }
    if (!fTrend)
        fTrend = new TTrendView(this);
    fTrend->setData(TrendData(results, trendRequirements(fLibrary)), fLang);
    fTrend->show();
    fTrend->raise();
}
