/*
 * Issues a test protocol from a set of results. IssueTestProtocol builds the input from the
 * service's settings and the results, lists each distinct object once, and fills a TProtocolDialog
 * with the form that NextProtocolForm proposes. Once the dialog is accepted, the form is
 * remembered and handed to savePdf or print, depending on the button pressed. Both helpers return
 * a status line for the caller, which is empty when the user backs out of the file or printer
 * prompt. ProtocolFileName turns a protocol number into the file name offered for its PDF.
 */
#include "ProtocolCommand.h"

#include "app/LibraryService.h"
#include "app/ProtocolMemory.h"
#include "reports/TestProtocol.h"
#include "windows/Prompter.h"
#include "windows/ProtocolDialog.h"
#include "windows/ReportHeader.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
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

// Returns empty when there is no prompter or the file prompt is cancelled, and a saved or
// not-saved message otherwise. The order is: make the PDF bytes, store them in the library, then
// write the file, so a PDF that cannot be made touches neither the library nor the disk.
QString savePdf(QWidget* parent, IPrompter* prompter, TLibraryService& service,
                const TProtocolInput& in)
{
    const TLang lang = in.lang;
    QString path =
        prompter ? prompter->pdfFileName(parent, ProtocolFileName(in.form.number)) : QString();
    if (path.isEmpty())
        return {};
    // A name with no suffix at all gets one, so "report" becomes "report.pdf", while "report.txt"
    // keeps its own suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".pdf");
    QString error;
    const QByteArray pdf = ProtocolPdf(in, error);
    if (pdf.isEmpty())
        return kNotSaved(lang).arg(error);
    // A protocol issued where results are kept is a record of the library; a number issued
    // already is refused before any file is written.
    if (service.keepsAutomatically() && !service.storeProtocol(in.form, in.results, pdf, error))
        return kNotSaved(lang).arg(error);
    // Written whole or not at all: a file cut short would pass for a protocol.
    QSaveFile file(path);
    // A short write is caught by comparing the byte count, and commit() replaces the target only
    // after everything was written.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        return kNotSaved(lang).arg(file.errorString());
    return kSaved(lang).arg(in.form.number, QDir::toNativeSeparators(path));
}

// A4 and the protocol number are set before the setup prompt, so the user starts from them. A
// failed or cancelled setup returns empty, and a paint result of zero or less is reported as the
// printer not taking the pages.
QString print(QWidget* parent, IPrompter* prompter, const TProtocolInput& in)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setDocName(in.form.number);
    if (!prompter || !prompter->printSetup(parent, printer, 0))
        return {};
    if (PaintProtocol(printer, in) <= 0)
        return kNotPrinted(in.lang).arg(kPrinterFailed(in.lang));
    return kPrinted(in.lang).arg(in.form.number);
}

} // namespace

TProtocolRun IssueTestProtocol(QWidget* parent, IPrompter* prompter, TLibraryService& service,
                               const QList<TCalcQEL>& results, const QString& replaces)
{
    TGuiConfig& config = service.config();
    TProtocolInput in;
    in.lang = config.Lang;
    in.letterhead = letterheadOf(config);
    in.results = results;
    // Empty results return before the dialog is shown, so nothing is remembered and accepted stays
    // false.
    if (in.results.isEmpty())
        return {false, kNoResults(in.lang)};
    // Objects are kept in first-seen order with duplicates dropped: results for A, B, A give the
    // rows A, B.
    QStringList objects;
    for (const TCalcQEL& r : results)
        if (const QString o = r.objectName(); !objects.contains(o))
            objects.append(o);
    const TProtocolForm started =
        NextProtocolForm(config, service.opened(), QDate::currentDate(), replaces);
    TProtocolDialog dialog(in.lang, parent);
    dialog.setForm(started, objects);
    // Cancelling yields the default run: not accepted, with no status.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    in.form = dialog.form();
    // The form is remembered before any output is attempted, so a failed or cancelled save or
    // print still reports accepted.
    RememberProtocol(config, in.form, started, objects);
    if (dialog.outcome() == TProtocolDialog::TOutcome::Pdf)
        return {true, savePdf(parent, prompter, service, in)};
    if (dialog.outcome() == TProtocolDialog::TOutcome::Print)
        return {true, print(parent, prompter, in)};
    return {true, {}};
}

QString ProtocolFileName(const QString& number)
{
    QString name = number.trimmed();
    // Path separators, wildcards, quotes, colons, angle brackets, the pipe and control characters
    // each become a dash: " A:1/2 " gives "A-1-2.pdf", and a blank number gives "protocol.pdf".
    for (QChar& c : name)
        if (QStringView(u"/\\:*?\"<>|").contains(c) || c.unicode() < 32)
            c = u'-';
    return (name.isEmpty() ? QStringLiteral("protocol") : name) + QStringLiteral(".pdf");
}
