// The main window's test protocol: the form remembered between protocols, the protocol as
// PDF or printed, and the requirements the table and the statistics judge by.
#include "General.h"

#include "Prompter.h"
#include "windows/ProtocolDialog.h"
#include "windows/ReportHeader.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPrinter>
#include <QSaveFile>

namespace {

constexpr TBiText kNoResults{"Нет результатов для протокола.", "There are no results to report."};
constexpr TBiText kSaved{"Протокол %1 сохранён в %2", "Protocol %1 saved to %2"};
constexpr TBiText kNotSaved{"Протокол не сохранён: %1", "The protocol was not saved: %1"};
constexpr TBiText kPrinted{"Протокол %1 напечатан", "Protocol %1 printed"};
constexpr TBiText kNotPrinted{"Протокол не напечатан: %1", "The protocol was not printed: %1"};
constexpr TBiText kPrinterFailed{"принтер не принял страницы",
                                 "the printer did not take the pages"};

} // namespace

std::optional<TProtocolForm> TMainForm::rememberedProtocol() const
{
    if (Config.ProtocolForm.isEmpty())
        return std::nullopt;
    // A form that no longer reads (written by another version) is as none.
    QString error;
    return ProtocolFormFromJson(Config.ProtocolForm, Config.Lang, error);
}

TRequirements TMainForm::requirementsInUse() const
{
    // The library's requirements where a library is open, those of the last protocol over
    // them: a form states what the laboratory last decided.
    TRequirements out;
    if (TLibrary* lib = fLibrary.opened())
        out = lib->requirements().value_or(TRequirements());
    if (const std::optional<TProtocolForm> form = rememberedProtocol())
        out.insert(form->requirements);
    return out;
}

void TMainForm::ActionTestProtocolExecute()
{
    keepTypedComment();
    const TQelBase* dev = fWorkspace.device();
    const QList<int> selected = selectedResults();
    const QList<int> rows = selected.size() > 1 ? selected : shownResults();
    TProtocolInput in;
    in.lang = Config.Lang;
    in.letterhead = letterheadOf(Config);
    QStringList objects;
    for (const int r : rows) {
        if (!dev || r < 0 || r >= dev->archive().size())
            continue;
        in.results.append(dev->archive()[r]);
        if (const QString o = in.results.last().objectName(); !objects.contains(o))
            objects.append(o);
    }
    if (in.results.isEmpty()) {
        setStatus(kNoResults(Config.Lang));
        return;
    }
    // A protocol is issued on the day it is made: a remembered day of issue only stays when
    // it is still to come.
    TProtocolForm form = rememberedProtocol().value_or(TProtocolForm());
    form.requirements = requirementsInUse();
    const QDate today = QDate::currentDate();
    if (!form.issued.isValid() || form.issued < today)
        form.issued = today;
    TProtocolDialog dialog(Config.Lang, this);
    dialog.setForm(form, objects);
    if (dialog.exec() != QDialog::Accepted)
        return;
    in.form = dialog.form();
    // The requirements of objects this protocol does not cover stay for the next one.
    TProtocolForm kept = in.form;
    for (auto it = form.requirements.cbegin(); it != form.requirements.cend(); ++it)
        if (!objects.contains(it.key()))
            kept.requirements.insert(it.key(), it.value());
    Config.ProtocolForm = QJsonDocument(ProtocolFormToJson(kept)).toJson(QJsonDocument::Compact);
    // The verdicts follow the requirements just stated.
    refreshKeepingSelection();
    if (dialog.outcome() == TProtocolDialog::TOutcome::Pdf)
        saveProtocolPdf(in);
    else if (dialog.outcome() == TProtocolDialog::TOutcome::Print)
        printProtocol(in);
}

void TMainForm::saveProtocolPdf(const TProtocolInput& in)
{
    const TLang lang = Config.Lang;
    QString path = fPrompter
                       ? fPrompter->saveFileName(this, in.form.number + QStringLiteral(".pdf"))
                       : QString();
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    QString error;
    const QByteArray pdf = ProtocolPdf(in, error);
    if (pdf.isEmpty()) {
        setStatus(kNotSaved(lang).arg(error));
        return;
    }
    // A protocol issued where results are kept is a record of the library; a number issued
    // already is refused before any file is written.
    if (fLibrary.keepsAutomatically() && !fLibrary.storeProtocol(in.form, in.results, pdf, error)) {
        setStatus(kNotSaved(lang).arg(error));
        return;
    }
    // Written whole or not at all: a file cut short would pass for a protocol.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        setStatus(kNotSaved(lang).arg(file.errorString()));
        return;
    }
    setStatus(kSaved(lang).arg(in.form.number, QDir::toNativeSeparators(path)));
}

void TMainForm::printProtocol(const TProtocolInput& in)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(in.form.number);
    if (!fPrompter || !fPrompter->printSetup(this, printer, 0))
        return;
    if (PaintProtocol(printer, in) <= 0) {
        setStatus(kNotPrinted(Config.Lang).arg(kPrinterFailed(Config.Lang)));
        return;
    }
    setStatus(kPrinted(Config.Lang).arg(in.form.number));
}
