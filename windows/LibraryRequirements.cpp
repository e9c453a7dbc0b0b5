// The requirements dialog, and the library window's side of the requirements: editing them
// and the Verdict column they judge the table by.
#include "LibraryRequirements.h"

#include "LibraryForm.h"
#include "app/LibraryService.h"
#include "app/ProtocolMemory.h"
#include "data/ResultColumns.h"
#include "windows/Prompter.h"
#include "windows/ProtocolDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr TBiText kTitle{"Требования к объектам", "Requirements of the objects"};
constexpr TBiText kObject{"Объект", "Object"};
constexpr TBiText kMinW{"Мин. марка W", "Min. W grade"};
constexpr TBiText kMinM{"Мин. m, с/см³", "Min. m, s/cm³"};
constexpr TBiText kAdd{"&Добавить", "&Add"};
constexpr TBiText kRemove{"&Удалить", "&Remove"};
constexpr TBiText kCancel{"Отмена", "Cancel"};
constexpr TBiText kNoObject{"Строка %1: укажите объект.", "Row %1: name the object."};
constexpr TBiText kTwice{"Объект «%1» указан дважды.", "The object “%1” is listed twice."};
// %1 is the object's name and %2 the text typed for it.
constexpr TBiText kBadW{"Марка W объекта «%1» — целое число (например 6 или W6), а не «%2».",
                        "The W grade of “%1” is a whole number (such as 6 or W6), not “%2”."};
constexpr TBiText kBadM{"m объекта «%1» — число не меньше 0 (например 10,5 или 10.5), а не «%2».",
                        "The m of “%1” is a number from 0 (such as 10.5 or 10,5), not “%2”."};
constexpr TBiText kReadOnly{"Библиотека открыта только для чтения: требования в ней не изменить.",
                            "The library is read-only: its requirements cannot be changed."};
constexpr TBiText kNotSaved{"Требования не сохранены: %1", "The requirements were not saved: %1"};
constexpr TBiText kSaved{"Требования сохранены в библиотеке (объектов: %1).",
                         "Requirements saved in the library (objects: %1)."};

// An m as typed in the language: every digit it holds, a decimal comma in Russian.
QString mText(double v, TLang lang)
{
    // Fifteen significant digits show the stored value without visible rounding. 10.5 gives "10.5"
    // in English and "10,5" in Russian.
    QString s = QString::number(v, 'g', 15);
    if (lang == ruRU)
        s.replace(u'.', u',');
    return s;
}

// A cell with no item reads as empty. Text is trimmed, so a cell of spaces alone also counts as
// empty.
QString cellText(const QTableWidget* t, int row, int column)
{
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text().trimmed() : QString();
}

} // namespace

// The dialog has three columns: the object, its minimum W grade and its minimum m. Ok closes it
// only after check() passes.
TRequirementsDialog::TRequirementsDialog(TLang lang, QWidget* parent) : QDialog(parent), fLang(lang)
{
    setObjectName(QStringLiteral("RequirementsDialog"));
    setWindowTitle(kTitle(lang));
    fTable = new QTableWidget(0, 3, this);
    fTable->setObjectName(QStringLiteral("RequirementsTable"));
    fTable->setHorizontalHeaderLabels({kObject(lang), kMinW(lang), kMinM(lang)});
    fTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    fTable->verticalHeader()->hide();
    fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The minimum size is 60 average characters wide and 10 lines high, so it follows the font in
    // use.
    fTable->setMinimumSize(fontMetrics().averageCharWidth() * 60, fontMetrics().lineSpacing() * 10);

    fProblem = new QLabel(this);
    fProblem->setObjectName(QStringLiteral("RequirementsProblem"));
    fProblem->setStyleSheet(QStringLiteral("color: #b00020"));
    fProblem->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* add = buttons->addButton(kAdd(lang), QDialogButtonBox::ActionRole);
    add->setObjectName(QStringLiteral("RequirementsAdd"));
    QPushButton* remove = buttons->addButton(kRemove(lang), QDialogButtonBox::ActionRole);
    remove->setObjectName(QStringLiteral("RequirementsRemove"));
    // Only the button's clicked signal is connected, to finish. The box's accepted signal is left
    // unconnected, so Ok reaches accept() only after check() passes.
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("RequirementsOk"));
    // Cancel has the reject role, so it and Escape both end in reject(), connected below.
    buttons->addButton(kCancel(lang), QDialogButtonBox::RejectRole);
    connect(add, &QPushButton::clicked, this, &TRequirementsDialog::addRow);
    connect(remove, &QPushButton::clicked, this, &TRequirementsDialog::removeRows);
    connect(ok, &QPushButton::clicked, this, &TRequirementsDialog::finish);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Insert adds a row, Delete takes the chosen ones away (a cell being typed in keeps its
    // Delete key).
    auto* insert = new QShortcut(QKeySequence(Qt::Key_Insert), fTable);
    // With this context, Insert still adds a row while a cell editor inside the table has the
    // focus.
    insert->setContext(Qt::WidgetWithChildrenShortcut);
    connect(insert, &QShortcut::activated, this, &TRequirementsDialog::addRow);
    auto* del = new QShortcut(QKeySequence::Delete, fTable);
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &TRequirementsDialog::removeRows);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fTable, 1);
    layout->addWidget(fProblem);
    layout->addWidget(buttons);
}

// All three cells always get an item, so an empty cell holds an empty item.
void TRequirementsDialog::appendRow(const QString& object, const QString& w, const QString& m)
{
    const int row = fTable->rowCount();
    fTable->insertRow(row);
    fTable->setItem(row, 0, new QTableWidgetItem(object));
    fTable->setItem(row, 1, new QTableWidgetItem(w));
    fTable->setItem(row, 2, new QTableWidgetItem(m));
}

// Any earlier rows are dropped first. A W minimum of 6 is shown as "W6", an m goes through mText
// in the dialog's language, and an unset minimum leaves its cell empty.
void TRequirementsDialog::setRequirements(const TRequirements& requirements)
{
    fTable->setRowCount(0);
    for (auto it = requirements.cbegin(); it != requirements.cend(); ++it)
        appendRow(it.key(), it->minW ? QStringLiteral("W%1").arg(*it->minW) : QString(),
                  it->minM ? mText(*it->minM, fLang) : QString());
}

// The new row is made current and its object cell is opened for typing. A row left wholly empty is
// skipped by check() and by requirements().
void TRequirementsDialog::addRow()
{
    appendRow({}, {}, {});
    const int row = fTable->rowCount() - 1;
    fTable->setCurrentCell(row, 0);
    fTable->setFocus();
    fTable->editItem(fTable->item(row, 0));
}

// Rows are removed from the highest index down. Removing rows 1 and 3 as 3, then 1 takes the right
// rows; in the order 1, then 3, the second removal would hit the row that used to be 4.
void TRequirementsDialog::removeRows()
{
    QList<int> rows;
    for (const QModelIndex& i : fTable->selectionModel()->selectedRows())
        rows.append(i.row());
    if (rows.isEmpty() && fTable->currentRow() >= 0)
        rows.append(fTable->currentRow());
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (const int row : rows)
        fTable->removeRow(row);
    // The message is cleared because the row it named may be gone.
    fProblem->clear();
}

// Each row's typed minimums are read, and a row is kept only if it names an object and sets at
// least one minimum.
TRequirements TRequirementsDialog::requirements() const
{
    TRequirements out;
    for (int row = 0; row < fTable->rowCount(); ++row) {
        TRequirement r;
        // The readers' results are not checked here, because check() has already turned down any
        // text they could not read.
        TProtocolDialog::readW(cellText(fTable, row, 1), r.minW);
        TProtocolDialog::readM(cellText(fTable, row, 2), r.minM);
        const QString object = cellText(fTable, row, 0);
        if (!object.isEmpty() && !r.isEmpty())
            out.insert(object, r);
    }
    return out;
}

// Rows are checked top to bottom, and the first bad cell wins. fail() shows its message under the
// table, moves the cursor to that cell and puts the focus on the table.
bool TRequirementsDialog::check(QString& why)
{
    const auto fail = [&](int row, int column, const QString& text) {
        why = text;
        fProblem->setText(text);
        fTable->setCurrentCell(row, column);
        fTable->setFocus();
        return false;
    };
    QSet<QString> named;
    for (int row = 0; row < fTable->rowCount(); ++row) {
        const QString object = cellText(fTable, row, 0);
        const QString w = cellText(fTable, row, 1);
        const QString m = cellText(fTable, row, 2);
        std::optional<uint32_t> minW;
        std::optional<double> minM;
        // A row with minimums but no object fails, and rows are counted from 1 in the message: row
        // index 0 reads "Row 1".
        if (object.isEmpty()) {
            if (w.isEmpty() && m.isEmpty())
                continue; // a row added and left empty
            return fail(row, 0, kNoObject(fLang).arg(row + 1));
        }
        // Names are compared as exact text, so "Bridge" and "bridge" count as two different
        // objects.
        if (named.contains(object))
            return fail(row, 0, kTwice(fLang).arg(object));
        named.insert(object);
        if (!TProtocolDialog::readW(w, minW))
            return fail(row, 1, kBadW(fLang).arg(object, w));
        if (!TProtocolDialog::readM(m, minM))
            return fail(row, 2, kBadM(fLang).arg(object, m));
    }
    fProblem->clear();
    why.clear();
    return true;
}

// Ok is routed through finish: a failed check() keeps the dialog open with the problem shown.
void TRequirementsDialog::finish()
{
    QString why;
    if (check(why))
        accept();
}

// The library is checked first and the held requirements read next, both before the dialog opens.
// After Ok the edited set is written, the protocol side is told to forget its requirements, and
// the Verdict column follows what the library now holds.
void TLibraryForm::editRequirements()
{
    // Refused before anything is typed: a read-only library keeps what it holds.
    if (fLibrary.isReadOnly()) {
        // The error box needs a prompter; the status message is sent either way.
        if (fPrompter)
            fPrompter->error(this, windowTitle(), kReadOnly(fLang));
        emit status(kReadOnly(fLang));
        return;
    }
    const std::optional<TRequirements> held = fLibrary.requirements();
    if (!held) {
        emit status(kNotSaved(fLang).arg(fLibrary.lastError()));
        return;
    }
    TRequirementsDialog dialog(fLang, this);
    dialog.setRequirements(*held);
    // Cancel leaves the library untouched.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // This is read only after an accepted exec(), so check() has passed for every row.
    const TRequirements edited = dialog.requirements();
    if (!fLibrary.setRequirements(edited)) {
        if (fPrompter)
            fPrompter->error(this, windowTitle(), kNotSaved(fLang).arg(fLibrary.lastError()));
        emit status(kNotSaved(fLang).arg(fLibrary.lastError()));
        return;
    }
    // This is done only when there is a service, and only after the library has taken the new set.
    if (fService)
        ForgetProtocolRequirements(fService->config());
    // The count is of objects kept: empty rows, and rows with no minimum, are not in edited.
    emit status(kSaved(fLang).arg(edited.size()));
    // The column follows the requirements as read back from the library, not the dialog's own
    // copy.
    followRequirements();
}

// If the requirements cannot be read, they count as none, and the Verdict column is then taken
// away.
void TLibraryForm::followRequirements()
{
    fModel->setRequirements(fLibrary.requirements().value_or(TRequirements()));
    emit requirementsChanged();
}

// True when an object with a requirement has at least one entry under the current filter. A filter
// on "bridge" still counts the key "Bridge", since the names are compared without case; a filter
// on "Bridge" skips the key "Road".
bool TLibraryModel::judges() const
{
    // Counted per object with a requirement: a handful of indexed counts, whatever the
    // library holds. The filter names one object at most.
    for (auto it = fRequirements.cbegin(); it != fRequirements.cend(); ++it) {
        if (it->isEmpty() ||
            (!fFilter.object.isEmpty() && fFilter.object.compare(it.key(), Qt::CaseInsensitive)))
            continue;
        // Each count is the current filter narrowed to one object, so it stays a single library
        // query per object.
        TLibraryFilter f = fFilter;
        f.object = it.key();
        if (fLibrary.count(f) > 0)
            return true;
    }
    return false;
}

// The Verdict column sits just after the library's own columns. It is inserted when the
// requirements start to judge something, removed when they stop, and otherwise repainted when the
// model has rows.
void TLibraryModel::setRequirements(const TRequirements& requirements)
{
    fRequirements = requirements;
    const bool show = fLibrary.isOpen() && judges();
    // With, say, 9 library columns at indexes 0 to 8, the Verdict column is index 9.
    const int column = int(ColumnsFor(cuLibrary).size());
    if (show && !fJudged) {
        // fJudged changes between the begin and end calls, so columnCount gives the old count
        // before the insert and the new count after it.
        beginInsertColumns({}, column, column);
        fJudged = true;
        endInsertColumns();
    } else if (!show && fJudged) {
        beginRemoveColumns({}, column, column);
        fJudged = false;
        endRemoveColumns();
    } else if (show && fTotal > 0) {
        // The whole column is repainted, from row 0 to the last row, since any of its verdicts may
        // have changed.
        emit dataChanged(index(0, column), index(rowCount() - 1, column));
    }
}
