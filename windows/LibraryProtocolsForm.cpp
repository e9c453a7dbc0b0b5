// The protocols' window, and the library window's test protocol of its chosen results.
#include "LibraryProtocolsForm.h"

#include "LibraryForm.h"
#include "app/LibraryService.h"
#include "windows/Prompter.h"
#include "windows/ProtocolCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Each TBiText holds a Russian and an English text; calling it with a TLang, as in kTitle(lang),
// picks the one for that language.
constexpr TBiText kTitle{"Протоколы испытаний", "Test protocols"};
// The order here must match the cells built in refresh(): the constructor takes the table's column
// count from this array's size, and ApplyLanguage labels the header from it.
constexpr TBiText kColumns[] = {
    {"Номер", "Number"},      {"Дата выпуска", "Issued on"}, {"Заменяет", "Replaces"},
    {"Заказчик", "Customer"}, {"Результатов", "Results"},    {"Размер PDF", "PDF size"},
    {"Сохранён", "Kept on"},
};
constexpr TBiText kSave{"Сохранить &PDF...", "Save &PDF..."};
constexpr TBiText kAmend{"&Изменённый протокол...", "&Amended protocol..."};
constexpr TBiText kClose{"&Закрыть", "&Close"};
constexpr TBiText kNone{"Выберите протокол.", "Choose a protocol."};
// %1 is the protocol's number and %2 the path in the platform's own separators.
constexpr TBiText kSaved{"Протокол %1 сохранён в %2", "Protocol %1 saved to %2"};
constexpr TBiText kNotSaved{"Протокол не сохранён: %1", "The protocol was not saved: %1"};
constexpr TBiText kNoService{"Протоколы выпускаются из главного окна программы.",
                             "Protocols are issued from the program's main window."};

} // namespace

// The window keeps the library by reference and the prompter by pointer. The prompter may be null:
// savePdf then asks for no file name and does nothing. The constructor ends in ApplyLanguage,
// which also reads the list, so the window is filled as soon as it is made.
TLibraryProtocolsForm::TLibraryProtocolsForm(TLibrary& library, IPrompter* prompter, TLang lang,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window), fLibrary(library), fPrompter(prompter), fLang(lang)
{
    setObjectName(QStringLiteral("LibraryProtocols"));
    fTable = new QTableWidget(0, int(std::size(kColumns)), this);
    fTable->setObjectName(QStringLiteral("LibProtocolsTable"));
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because currentNumber, savePdf and amend each act on the current row
    // alone.
    fTable->setSelectionMode(QAbstractItemView::SingleSelection);
    fTable->verticalHeader()->hide();
    fTable->horizontalHeader()->setStretchLastSection(true);
    fSave = new QPushButton(this);
    fSave->setObjectName(QStringLiteral("LibProtocolPdf"));
    fAmend = new QPushButton(this);
    fAmend->setObjectName(QStringLiteral("LibProtocolAmend"));
    // An amended protocol is a new record: not in a library that is only read.
    fAmend->setEnabled(!library.isReadOnly());
    fClose = new QPushButton(this);
    connect(fSave, &QPushButton::clicked, this, &TLibraryProtocolsForm::savePdf);
    connect(fAmend, &QPushButton::clicked, this, &TLibraryProtocolsForm::amend);
    connect(fClose, &QPushButton::clicked, this, &QWidget::close);
    // A double-click saves the PDF of the row it lands on. savePdf reads the current row, which
    // the click has already set.
    connect(fTable, &QTableWidget::cellDoubleClicked, this, &TLibraryProtocolsForm::savePdf);
    // Ctrl+S saves the chosen PDF, F5 reads the list again.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this,
            &TLibraryProtocolsForm::savePdf);
    // F5 reads the list again, and the protocol that was chosen stays chosen.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this,
            &TLibraryProtocolsForm::refresh);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fSave);
    buttons->addWidget(fAmend);
    buttons->addStretch(1);
    buttons->addWidget(fClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fTable, 1);
    layout->addLayout(buttons);
    resize(760, 360);
    ApplyLanguage(lang);
}

// fLang is stored before refresh() runs, because refresh picks its locale from fLang for the
// counts and sizes.
void TLibraryProtocolsForm::ApplyLanguage(TLang lang)
{
    fLang = lang;
    setWindowTitle(kTitle(lang));
    QStringList header;
    for (const TBiText& c : kColumns)
        header << c(lang);
    fTable->setHorizontalHeaderLabels(header);
    fSave->setText(kSave(lang));
    fAmend->setText(kAmend(lang));
    fClose->setText(kClose(lang));
    // The list is read again, not only relabelled, because the Results and PDF size cells are
    // formatted in the language's locale.
    refresh();
}

void TLibraryProtocolsForm::refresh()
{
    // The chosen protocol is kept by its number, taken before the rows are replaced, so it is
    // chosen again even if its row has moved.
    const QString current = currentNumber();
    // A closed library gives an empty list with no message. An open one whose read fails reports
    // lastError through status, and the list is also left empty.
    const std::optional<QList<TProtocolRecord>> records =
        fLibrary.isOpen() ? fLibrary.protocols() : std::nullopt;
    if (!records && fLibrary.isOpen())
        emit status(fLibrary.lastError());
    // fRecords runs parallel to the table's rows, and currentNumber indexes it by row.
    fRecords = records.value_or(QList<TProtocolRecord>());
    // A count of 1234 results shows as "1 234" in Russian and as "1,234" in English.
    const QLocale locale(fLang == ruRU ? QLocale::Russian : QLocale::English);
    fTable->setRowCount(int(fRecords.size()));
    for (int row = 0; row < fRecords.size(); ++row) {
        const TProtocolRecord& r = fRecords[row];
        const QStringList cells{
            r.number,
            r.issued.toString(QStringLiteral("dd.MM.yyyy")),
            r.replaces,
            r.customer,
            locale.toString(r.results),
            locale.formattedDataSize(r.size),
            r.created.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")),
        };
        for (int c = 0; c < cells.size(); ++c)
            fTable->setItem(row, c, new QTableWidgetItem(cells[c]));
        if (r.number == current)
            fTable->selectRow(row);
    }
    fTable->resizeColumnsToContents();
}

// The current row is checked against fRecords as well as against -1, so a row with no record
// behind it gives an empty number.
QString TLibraryProtocolsForm::currentNumber() const
{
    const int row = fTable->currentRow();
    return row >= 0 && row < fRecords.size() ? fRecords[row].number : QString();
}

// The steps run in this order: a protocol must be chosen, then a path is asked for, then the
// stored bytes are read, and only then is the file written.
void TLibraryProtocolsForm::savePdf()
{
    const QString number = currentNumber();
    if (number.isEmpty()) {
        emit status(kNone(fLang));
        return;
    }
    // A missing prompter and a cancelled dialog both give an empty path, and savePdf returns with
    // no message. The suggested name comes from ProtocolFileName(number).
    QString path = fPrompter ? fPrompter->pdfFileName(this, ProtocolFileName(number)) : QString();
    if (path.isEmpty())
        return;
    // A name typed with no extension gets one: "report" becomes "report.pdf". "report.v2" keeps
    // its suffix "v2" and is left as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    // The very document issued, byte for byte.
    const std::optional<QByteArray> pdf = fLibrary.protocolPdf(number);
    if (!pdf) {
        emit status(kNotSaved(fLang).arg(fLibrary.lastError()));
        return;
    }
    // QSaveFile writes into a temporary file and only replaces the target on commit(). If the
    // write fails, any file already at that path is left as it was.
    QSaveFile file(path);
    // A short write counts as a failure. commit() is then never reached, and the uncommitted
    // temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(*pdf) != pdf->size() || !file.commit()) {
        emit status(kNotSaved(fLang).arg(file.errorString()));
        return;
    }
    emit status(kSaved(fLang).arg(number, QDir::toNativeSeparators(path)));
}

// amend() changes nothing itself. TLibraryForm connects amendRequested to amendProtocol, which
// issues the new protocol with this number as the one it replaces.
void TLibraryProtocolsForm::amend()
{
    const QString number = currentNumber();
    if (number.isEmpty())
        emit status(kNone(fLang));
    else
        emit amendRequested(number);
}

// Only one protocols window is made, on first use, and it is kept as a child of the library
// window. Later calls read its list again, since protocols may have been issued in the meantime.
void TLibraryForm::showProtocols()
{
    if (!fProtocols) {
        fProtocols = new TLibraryProtocolsForm(fLibrary, fPrompter, fLang, this);
        // The window's messages pass through the library window's own status signal.
        connect(fProtocols, &TLibraryProtocolsForm::status, this, &TLibraryForm::status);
        connect(fProtocols, &TLibraryProtocolsForm::amendRequested, this,
                &TLibraryForm::amendProtocol);
    } else {
        fProtocols->refresh();
    }
    // show, raise and activateWindow together bring a window that is already open, or hidden
    // behind others, to the front.
    fProtocols->show();
    fProtocols->raise();
    fProtocols->activateWindow();
}

// A new protocol is issued through the same path as an amendment, with an empty number for the one
// it replaces.
void TLibraryForm::testProtocol()
{
    amendProtocol({});
}

// This needs the service, which only the main window provides. It gathers every chosen result in
// the order the table shows them, lets IssueTestProtocol run the issue, and on acceptance follows
// any change to the requirements and reads the protocols list again.
void TLibraryForm::amendProtocol(const QString& replaces)
{
    if (!fService) {
        emit status(kNoService(fLang));
        return;
    }
    // The whole results, with their instruments, in the table's order.
    const TLibraryFilter f = chosen();
    QList<TCalcQEL> results;
    // With the library closed, results stays empty and the issue still goes ahead. The callback
    // returns true so that forEach visits every chosen entry; a false return from forEach means a
    // failed read, and its error is reported.
    if (fLibrary.isOpen() &&
        !fLibrary.forEach(f, fModel->order(), false, [&results](const TLibraryEntry& e) {
            results.append(e.result);
            return true;
        })) {
        emit status(fLibrary.lastError());
        return;
    }
    const TProtocolRun run = IssueTestProtocol(this, fPrompter, *fService, results, replaces);
    // Only an accepted issue touches the Verdict column and the protocols window, which is
    // refreshed only if it has already been made.
    if (run.accepted) {
        followRequirements();
        emit requirementsChanged();
        if (fProtocols)
            fProtocols->refresh();
    }
    // A run that was not accepted can still carry a message, and it is shown.
    if (!run.status.isEmpty())
        emit status(run.status);
}
